/*
 * Runs one table of doubles through the three conversions; the 32-bit and byte results are the low
 * bits of the 64-bit one.
 */
#include "peel/float_to_int.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace peel {
namespace {

TEST(FloatToInt, TruncatesTowardZeroAndMapsUnrepresentableToZero) {
  struct Case {
    double x;
    int64_t wide;
    int32_t low32;
    uint8_t byte;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // For -3.99 the whole part is -3, whose low byte is 256 - 3 = 253. For 2^63 - 1024 the low 32
  // bits are 0xFFFFFC00, which reads as -1024, and the low byte is 0.
  const Case cases[] = {
      {0.0, 0, 0, 0},
      {-0.0, 0, 0, 0},
      {3.99, 3, 3, 3},
      {-3.99, -3, -3, 253},
      {-0.7, 0, 0, 0},
      {255.9, 255, 255, 255},
      {256.5, 256, 256, 0},
      {4294967301.0, 4294967301LL, 5, 5},          // 2^32 + 5: low bits
      {2147483648.0, 2147483648LL, INT32_MIN, 0},  // 2^31 wraps
      {-9223372036854775808.0, 0, 0, 0},           // -2^63
      {9223372036854775808.0, 0, 0, 0},            // 2^63
      {9223372036854774784.0, 9223372036854774784LL, -1024, 0},  // largest below 2^63
      {inf, 0, 0, 0},
      {-inf, 0, 0, 0},
      {std::nan(""), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(TruncToInt64(c.x), c.wide);
    EXPECT_EQ(TruncToInt32(c.x), c.low32);
    EXPECT_EQ(TruncToByte(c.x), c.byte);
  }
}

}  // namespace
}  // namespace peel
