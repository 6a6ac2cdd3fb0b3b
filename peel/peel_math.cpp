// Arc cosine of our own, so the Linux build and the 32-bit Windows module
// (whose C libraries differ in the last bit) render the very same frames.
// Classic rational approximation of asin around 0, error below one ulp.
#include "peel/peel_math.h"

#include "peel/arc_cos_terms.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace peel {
namespace {

using namespace arc_cos_terms;

// r(z) with asin(x) = x + x * r(x * x) near 0.
double AsinRatio(double z) {
  const double p = z * (kP0 + z * (kP1 + z * (kP2 + z * (kP3 + z * (kP4 + z * kP5)))));
  const double q = 1.0 + z * (kQ1 + z * (kQ2 + z * (kQ3 + z * kQ4)));
  return p / q;
}

double ClearLowWord(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits &= 0xFFFFFFFF00000000ull;
  std::memcpy(&x, &bits, sizeof bits);
  return x;
}

}  // namespace

double PeelArcCos(double x) {
  if (x != x) return x;
  const double ax = std::fabs(x);
  if (ax >= 1.0) {
    if (x == 1.0) return 0.0;
    if (x == -1.0) return kPi + 2.0 * kHalfPiLo;
    return std::nan("");
  }
  if (ax < 0.5) {
    if (ax <= kTinyLimit) return kHalfPiHi + kHalfPiLo;
    const double r = AsinRatio(x * x);
    return kHalfPiHi - (x - (kHalfPiLo - x * r));
  }
  if (x < 0.0) {
    const double z = (1.0 + x) * 0.5;
    const double s = std::sqrt(z);
    const double w = AsinRatio(z) * s - kHalfPiLo;
    return kPi - 2.0 * (s + w);
  }
  const double z = (1.0 - x) * 0.5;
  const double s = std::sqrt(z);
  const double df = ClearLowWord(s);
  const double c = (z - df * df) / (s + df);
  const double w = AsinRatio(z) * s + c;
  return 2.0 * (df + w);
}

void PeelSinCos(double x, double* sine, double* cosine) {
  // Terms up to x^25 and x^24: below 1e-18 of the sum for |x| <= 2.
  const double x2 = x * x;
  double s = 0.0, c = 0.0;
  double sTerm = x, cTerm = 1.0;
  for (int k = 1; k <= 13; ++k) {
    s = s + sTerm;
    c = c + cTerm;
    sTerm = -(sTerm * x2) / static_cast<double>((2 * k) * (2 * k + 1));
    cTerm = -(cTerm * x2) / static_cast<double>((2 * k - 1) * (2 * k));
  }
  *sine = s;
  *cosine = c;
}

}  // namespace peel
