// CopyBytes against memcpy's contract, on both of its paths.
#include "peel/copy_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace peel {
namespace {

// Destinations 0 to 100 bytes past the source modulo 4 KB (1 to 63 take the
// block path once there is a block), lengths around the block size, guards
// on both sides of the destination left alone.
TEST(CopyBytes, CopiesExactlyTheBytesAskedAtEveryDistance) {
  constexpr size_t kGuard = 64;
  std::vector<uint8_t> from(8192 + 4096);
  for (size_t k = 0; k < from.size(); ++k) from[k] = static_cast<uint8_t>(k * 7 + 3);
  for (const size_t ahead : {0, 1, 15, 16, 32, 63, 64, 100}) {
    for (const size_t n : {0, 1, 63, 64, 65, 200, 4097}) {
      std::vector<uint8_t> buffer(8192 + 2 * 4096, 0xEE);
      const uint8_t* source = from.data() + 5;
      // The first destination at least kGuard in whose address lies `ahead` past the source's.
      const uintptr_t base = reinterpret_cast<uintptr_t>(buffer.data()) + kGuard;
      const uintptr_t want = (reinterpret_cast<uintptr_t>(source) + ahead - base) % 4096;
      uint8_t* to = buffer.data() + kGuard + want;
      CopyBytes(to, source, n);
      SCOPED_TRACE(testing::Message() << "ahead " << ahead << ", " << n << " bytes");
      for (size_t k = 0; k < n; ++k) ASSERT_EQ(to[k], source[k]) << k;
      for (uint8_t* p = buffer.data(); p < to; ++p) ASSERT_EQ(*p, 0xEE);
      for (uint8_t* p = to + n; p < buffer.data() + buffer.size(); ++p) ASSERT_EQ(*p, 0xEE);
    }
  }
}

}  // namespace
}  // namespace peel
