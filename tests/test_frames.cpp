/*
 * Builds the pixel buffers that tests render into, fills them with repeatable noise and reduces
 * byte ranges to one comparable hash.
 */
#include "test_frames.h"

namespace peel_test {

// Rows are padded to a multiple of 4 bytes: width 5 needs 15, so stride is 16.
TestFrame::TestFrame(int32_t width, int32_t rowCount, int32_t guardBytes, uint8_t fill)
    : frameWidth(width),
      rows(rowCount),
      stride(((width * 3 + 3) / 4) * 4),
      guard(guardBytes),
      bytes(static_cast<size_t>(stride) * rowCount + 2 * guardBytes, fill) {}

void FillNoise(TestFrame& frame, uint32_t seed) {
  uint32_t x = seed * 2654435761u + 1u;
  for (auto& b : frame.bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x >> 24);
  }
}

uint64_t Fnv1a(const uint8_t* data, size_t size) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace peel_test
