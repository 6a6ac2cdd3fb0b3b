// peel_shadow_avx2.h - PeelShadowFactors' runs inside one part of the shadow
// in AVX2, eight columns a register. x86 only; internal to peel_shadow.cpp
// and peel_shadow_avx2.cpp (built with -mavx2, called only where
// ProcessorHasAvx2 says so).
#pragma once

#include <cstdint>

namespace peel {

// Columns [0, count & ~7) of a run: column k's level l = (at + k * step) >> 16
// in wrapping 32-bit arithmetic, r = reach - l (falling) or reach + l, and its
// factor 256 - ((((r * r * scale) >> 16) + 128) >> 8) into factors[k]; the
// products must fit 32 bits. Gives the AND of the factors written, 256 where
// none is (or every one is 256).
uint32_t PartFactorsAvx2(uint32_t at, uint32_t step, int32_t count, uint32_t scale,
                         uint32_t reach, bool falling, uint16_t* factors);

}  // namespace peel
