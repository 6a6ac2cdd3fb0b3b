// float_to_int.h - the one way the renderer turns a double into an integer.
//
//   int64_t  w = TruncToInt64(x);   // toward zero; NaN or |x| >= 2^63 gives 0
//   int32_t  k = TruncToInt32(x);   // low 32 bits of TruncToInt64(x)
//   uint8_t  b = TruncToByte(x);    // low 8 bits of TruncToInt64(x)
//   int32_t  l = TruncToInt32Lane(x);  // as a 32-bit vector lane: INT32_MIN out of range
//
// A plain cast is undefined behaviour for NaN and out-of-range values; these
// are defined for every input and give the same bits on every target.
#pragma once

#include <cstdint>

#if defined(__FAST_MATH__)
#error "the peel renderer must not be built with fast-math"
#endif

namespace peel {

inline int64_t TruncToInt64(double x) {
  // Both comparisons are false for NaN; -2^63 itself is excluded on purpose.
  if (!(x > -9223372036854775808.0 && x < 9223372036854775808.0)) return 0;
  return static_cast<int64_t>(x);
}

// Low 32 bits of a 64-bit value, as a signed 32-bit integer (two's complement).
inline int32_t LowBits32(int64_t value) {
  const uint32_t bits = static_cast<uint32_t>(static_cast<uint64_t>(value));
  return bits < 0x80000000u ? static_cast<int32_t>(bits)
                            : static_cast<int32_t>(bits - 0x80000000u) + INT32_MIN;
}

inline int32_t TruncToInt32(double x) { return LowBits32(TruncToInt64(x)); }

inline uint8_t TruncToByte(double x) {
  return static_cast<uint8_t>(static_cast<uint64_t>(TruncToInt64(x)) & 0xFFu);
}

// As one lane of the processors' vector conversions to 32 bits truncates:
// toward zero, and INT32_MIN (0x80000000) for NaN and wherever the result does
// not fit. The portable lane set uses it so that its lanes match the others'.
inline int32_t TruncToInt32Lane(double x) {
  if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(x);
}

}  // namespace peel
