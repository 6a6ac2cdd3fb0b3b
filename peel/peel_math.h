// peel_math.h - the transcendental functions the renderer uses, in one place.
//
// PeelArcCos(x): principal arc cosine in [0, pi] of x in [-1, 1]; NaN for NaN.
// kFoldSin/kFoldCos/kFoldTan: sin, cos and tan of the 60-degree fold angle,
// correctly rounded, so every target starts every frame from the same bits.
#pragma once

namespace peel {

constexpr double kFoldSin = 0x1.bb679fae7d1a3p-1;  // sin(1.0471966666666668)
constexpr double kFoldCos = 0x1.000019b41b37ep-1;  // cos(1.0471966666666668)
constexpr double kFoldTan = 0x1.bb6773296ef98p+0;  // tan(1.0471966666666668)

double PeelArcCos(double x);

}  // namespace peel
