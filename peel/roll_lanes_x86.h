// roll_lanes_x86.h - what the SSE2 and AVX lane sets share: four packed colours
// placed as pixels by one 16-byte store, and the question whether the
// processor runs AVX. x86 only; internal to roll_lanes_sse2.cpp,
// roll_lanes_avx.cpp and processor_x86.cpp (which asks it before AVX2).
// The helpers have internal linkage, so each file keeps its own build of them.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace peel {

// Asks the processor and the system (cpuid, xgetbv) on every call; keeps nothing.
// Defined in roll_lanes_sse2.cpp, which is built without AVX.
bool ProcessorHasAvx();

namespace {

// Four colours of lanes as pixels: 12 bytes (3-byte pixels, in a 16-byte
// store whose last 4 are spare) or 16 with the fourth byte 255, lane 3 first
// when reversed.
inline void StoreFourPixels(uint8_t* to, const uint32_t* colour, int bytes, bool reversed) {
  __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour));
  if (reversed) c = _mm_shuffle_epi32(c, _MM_SHUFFLE(0, 1, 2, 3));
  if (bytes == 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                     _mm_or_si128(c, _mm_set1_epi32(static_cast<int>(0xFF000000u))));
    return;
  }
  // In each 64-bit half a | b << 32 becomes a | b << 24, then the high half's
  // six bytes move down next to the low half's.
  const __m128i pairs =
      _mm_or_si128(_mm_and_si128(c, _mm_set1_epi64x(0xFFFFFF)),
                   _mm_and_si128(_mm_srli_epi64(c, 8), _mm_set1_epi64x(0xFFFFFF000000)));
  const __m128i lowSix = _mm_set_epi64x(0, 0xFFFFFFFFFFFF);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                   _mm_or_si128(_mm_and_si128(pairs, lowSix),
                                _mm_andnot_si128(lowSix, _mm_srli_si128(pairs, 2))));
}

}  // namespace
}  // namespace peel
