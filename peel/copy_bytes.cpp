// The C library's copy of a few kilobytes and up (rep movsb) runs about ten
// times slower on some processors when the destination lies less than a cache
// line past the source modulo 4 KB, since every load then seems to hit the
// store just made. Frames a host allocates one after another often sit so.
// Those copies go through 64-byte blocks of loads followed by their stores.
#include "peel/copy_bytes.h"

#include <emmintrin.h>

#include <cstring>

namespace peel {
namespace {

constexpr uintptr_t kPage = 4096;
constexpr uintptr_t kBlock = 64;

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
    const __m128i* in = reinterpret_cast<const __m128i*>(from + i);
    const __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1);
    const __m128i c = _mm_loadu_si128(in + 2), d = _mm_loadu_si128(in + 3);
    __m128i* out = reinterpret_cast<__m128i*>(to + i);
    _mm_storeu_si128(out, a);
    _mm_storeu_si128(out + 1, b);
    _mm_storeu_si128(out + 2, c);
    _mm_storeu_si128(out + 3, d);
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
