/*
 * Checks the fold constants, the arc cosine and the sine and cosine against the standard library,
 * with a tolerance suited to each: exact equality, one representable step, or a small absolute
 * error.
 */
#include "peel/peel_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "peel/peel_geometry.h"

namespace peel {
namespace {

// Maps doubles to integers in numeric order, so adjacent doubles differ by 1. Negative values are
// reflected: -0.0 has the bits INT64_MIN and becomes 0, like +0.0, and the smallest negative
// subnormal becomes -1.
int64_t OrderedBits(double x) {
  int64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits < 0 ? INT64_MIN - bits : bits;
}

TEST(PeelMath, FoldConstantsAreTheCorrectlyRoundedValues) {
  EXPECT_EQ(kFoldSin, std::sin(kFoldAngle));
  EXPECT_EQ(kFoldCos, std::cos(kFoldAngle));
  EXPECT_EQ(kFoldTan, std::tan(kFoldAngle));
  EXPECT_EQ(kFoldAngle, 1.0471966666666668);
}

TEST(PeelMath, ArcCosIsFaithfulAcrossItsDomain) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> any(-1.0, 1.0);
  std::uniform_real_distribution<double> nearOne(0.0, 1e-6);
  for (int k = 0; k < 2000000; ++k) {
    double x = any(rng);
    // Three of every four samples go where uniform ones seldom fall: within 1e-6 of either end, or
    // scaled by 2^-3 to 2^-59 around zero.
    if (k % 4 == 1) x = 1.0 - nearOne(rng);
    if (k % 4 == 2) x = -1.0 + nearOne(rng);
    if (k % 4 == 3) x = std::ldexp(any(rng), -(k % 60));
    const double mine = PeelArcCos(x);
    const double libm = std::acos(x);
    ASSERT_LE(std::llabs(OrderedBits(mine) - OrderedBits(libm)), 1) << std::hexfloat << x;
  }
}

TEST(PeelMath, ArcCosEndPoints) {
  EXPECT_EQ(PeelArcCos(1.0), 0.0);
  EXPECT_EQ(PeelArcCos(-1.0), std::acos(-1.0));
  EXPECT_EQ(PeelArcCos(0.0), std::acos(0.0));
  EXPECT_EQ(PeelArcCos(-0.0), std::acos(-0.0));
  EXPECT_EQ(PeelArcCos(0.5), std::acos(0.5));
  EXPECT_TRUE(std::isnan(PeelArcCos(std::nan(""))));
  // The next double above 1, just outside the domain.
  EXPECT_TRUE(std::isnan(PeelArcCos(1.0000000000000002)));
}

}  // namespace
}  // namespace peel

// The fold angle's sine and cosine, written out for every target: within a
// few units in the last place of the library's over the angles a fold takes
// (and past them).
TEST(PeelSinCos, FollowsTheLibraryOverTheFoldAngles) {
  for (double degrees = 10.0; degrees <= 80.0; degrees += 0.37) {
    // Radians with pi taken as 3.14159, so 60 degrees gives kFoldAngle's 1.04719666.
    const double x = degrees * 0.01745327777777778;
    double s = 0, c = 0;
    peel::PeelSinCos(x, &s, &c);
    EXPECT_NEAR(s, std::sin(x), 4 * std::numeric_limits<double>::epsilon()) << degrees;
    EXPECT_NEAR(c, std::cos(x), 4 * std::numeric_limits<double>::epsilon()) << degrees;
  }
}
