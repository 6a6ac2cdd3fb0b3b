// The C library's copy of a few kilobytes and up (rep movsb) runs about ten
// times slower on some processors when the destination lies less than a cache
// line past the source modulo 4 KB, since every load then seems to hit the
// store just made. Frames a host allocates one after another often sit so.
// Those copies go through 64-byte blocks of loads followed by their stores.
#include "peel/copy_bytes.h"

#include <cstring>

namespace peel {
namespace {

constexpr uintptr_t kPage = 4096;
constexpr uintptr_t kBlock = 64;

// 16 bytes, one vector register on every target (SSE2, NEON): no intrinsics.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));

bool JustAhead(const uint8_t* to, const uint8_t* from) {
  const uintptr_t ahead =
      (reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from)) % kPage;
  return ahead != 0 && ahead < kBlock;
}

}  // namespace

void CopyBytes(uint8_t* to, const uint8_t* from, size_t n) {
  if (n < kBlock || !JustAhead(to, from)) {
    std::memcpy(to, from, n);
    return;
  }
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    // Four loads, then four stores: a store may alias any later load as far as
    // the compiler knows, so it keeps this order.
    Bytes16 a, b, c, d;
    std::memcpy(&a, from + i, 16);
    std::memcpy(&b, from + i + 16, 16);
    std::memcpy(&c, from + i + 32, 16);
    std::memcpy(&d, from + i + 48, 16);
    std::memcpy(to + i, &a, 16);
    std::memcpy(to + i + 16, &b, 16);
    std::memcpy(to + i + 32, &c, 16);
    std::memcpy(to + i + 48, &d, 16);
  }
  std::memcpy(to + i, from + i, n - i);
}

void CopyRegion(uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
                int32_t pixelBytes, int32_t stride) {
  if (width <= 0 || pixelBytes <= 0) return;
  const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(pixelBytes);
  for (int32_t r = 0; r < height; ++r) {
    const ptrdiff_t at = static_cast<ptrdiff_t>(static_cast<int64_t>(r) * stride);
    CopyBytes(destination + at, source + at, rowBytes);
  }
}

}  // namespace peel
