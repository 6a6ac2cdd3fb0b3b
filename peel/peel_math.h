// peel_math.h - the transcendental functions the renderer uses, in one place.
//
// PeelArcCos(x): principal arc cosine in [0, pi] of x in [-1, 1]; NaN for NaN.
// PeelSinCos(x, &s, &c): sine and cosine of another fold's angle.
// kFoldSin/kFoldCos/kFoldTan: sin, cos and tan of the 60-degree fold angle,
// correctly rounded, so every target starts every frame from the same bits.
#pragma once

namespace peel {

constexpr double kFoldSin = 0x1.bb679fae7d1a3p-1;  // sin(1.0471966666666668)
constexpr double kFoldCos = 0x1.000019b41b37ep-1;  // cos(1.0471966666666668)
constexpr double kFoldTan = 0x1.bb6773296ef98p+0;  // tan(1.0471966666666668)

double PeelArcCos(double x);

// Sine and cosine of x (radians, |x| <= 2) by their series, in double
// arithmetic written out: the same bits on every target, and no x87 code in
// the Windows module. Within a few units in the last place.
void PeelSinCos(double x, double* sine, double* cosine);

}  // namespace peel
