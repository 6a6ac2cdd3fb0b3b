// test_frames.h - small frame buffers with guard bytes, and picture fills, for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace peel_test {

// A 24-bit frame with `guard` bytes before and after, filled with a pattern.
struct TestFrame {
  TestFrame(int32_t frameWidth, int32_t rows, int32_t guard = 64, uint8_t fill = 0xA5);
  uint8_t* Bits() { return bytes.data() + guard; }
  const uint8_t* Bits() const { return bytes.data() + guard; }
  uint8_t* Pixel(int32_t row, int32_t column) { return Bits() + row * stride + column * 3; }
  const uint8_t* Pixel(int32_t row, int32_t column) const {
    return Bits() + row * stride + column * 3;
  }
  int32_t frameWidth;
  int32_t rows;
  int32_t stride;
  int32_t guard;
  std::vector<uint8_t> bytes;
};

// Deterministic pseudo-random bytes over the whole buffer, guards included.
void FillNoise(TestFrame& frame, uint32_t seed);

// Bit patterns of floating-point values, and back.
inline float FloatFromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
inline uint32_t BitsOf(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}
inline uint64_t BitsOf(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// FNV-1a over a byte range.
uint64_t Fnv1a(const uint8_t* data, size_t size);

}  // namespace peel_test
