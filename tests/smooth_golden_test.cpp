// Smooth frames pinned to their bits, as golden_frames_test.cpp pins the exact
// ones: the smooth model (its sub-sample grid, its rounding) is shared by both
// smooth renderers, so only fixed hashes show a change to it. And one pixel
// worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "peel/peel_request.h"
#include "peel/render_peel.h"
#include "peel/render_peel_smooth.h"
#include "peel/render_peel_smooth_reference.h"
#include "test_frames.h"

namespace peel_test {
namespace {

struct SmoothGolden {
  int32_t width, height, pixelBytes;
  uint32_t progressBits;
  peel::PeelCorner corner;
  int32_t reverse;
  uint32_t colour;  // 0xRRGGBB
  uint64_t hash;
};

// Noise sources and destination, rows padded by 3 bytes, 16 guard bytes before
// and after; the hash covers the whole destination buffer.
uint64_t SmoothHash(const SmoothGolden& c, uint32_t seed) {
  const int32_t stride = c.width * c.pixelBytes + 3;
  constexpr size_t kGuard = 16;
  const size_t size = static_cast<size_t>(stride) * c.height + 2 * kGuard;
  std::vector<uint8_t> a(size), b(size), out(size);
  uint32_t x = seed * 2654435761u + 1u;
  for (auto* bytes : {&a, &b, &out}) {
    for (auto& byte : *bytes) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      byte = static_cast<uint8_t>(x >> 24);
    }
  }
  const peel::PeelRequest request{FloatFromBits(c.progressBits), c.reverse != 0, c.corner,
                                  {static_cast<double>(c.colour >> 16 & 0xFF),
                                   static_cast<double>(c.colour >> 8 & 0xFF),
                                   static_cast<double>(c.colour & 0xFF)}};
  peel::RenderPeelRequest(request, a.data() + kGuard, b.data() + kGuard, out.data() + kGuard,
                          c.width, c.height, c.pixelBytes, stride, &peel::RenderPeelSmooth);
  return Fnv1a(out.data(), out.size());
}

TEST(SmoothGoldenFrames, FramesKeepTheirBits) {
  const SmoothGolden cases[] = {
#include "smooth_golden_frames.inc"
  };
  uint32_t seed = 0;
  for (const SmoothGolden& c : cases) {
    const uint64_t hash = SmoothHash(c, ++seed);
    EXPECT_EQ(hash, c.hash) << "{" << c.width << ", " << c.height << ", " << c.pixelBytes
                            << ", 0x" << std::hex << c.progressBits << ", " << std::dec
                            << c.corner << ", " << c.reverse << ", 0x" << std::hex << c.colour
                            << ", 0x" << hash << "},";
  }
}

// A 640 x 6 region at percent 25 (R = 4, o = 202, n = 438), flat pictures and a
// black back. At column 472, u = 2 (472 - 202) / 437 - 1 = 0.23570, and the fold
// u s - v c = s - c crosses it at v = (u s - s + c) / c = -0.32381, canonical
// row (v + 1) R / 2 = 1.3524; across the pixel's square it moves by under 0.01
// rows. So in row 1 the sub-sample rows 1 - 3/8, 1 - 1/8 and 1 + 1/8 lie above
// the fold (revealed: incoming) and the row 1 + 3/8 below it, on the back: 12 of
// 16 incoming. Incoming 170 gives (12 * 170 + 4 * 0) / 16 = 127.5, rounded up to
// 128; a fourth byte (back 255) (12 * 170 + 4 * 255) / 16 = 191.25, to 191.
TEST(SmoothGoldenFrames, AFoldAcrossAPixelGivesTheCoverageWeightedMean) {
  constexpr int32_t kWidth = 640, kHeight = 6, kRow = 1, kColumn = 472;
  using Renderer = int32_t (*)(const uint8_t*, const uint8_t*, uint8_t*, int32_t, int32_t,
                               int32_t, int32_t, float, float, peel::PeelCorner,
                               peel::BackColour);
  for (const int32_t pixelBytes : {3, 4}) {
    const int32_t stride = kWidth * pixelBytes;
    const std::vector<uint8_t> outgoing(static_cast<size_t>(stride) * kHeight, 250),
        incoming(outgoing.size(), 170);
    const auto at = [&](int32_t row) {
      return static_cast<size_t>(row) * stride + kColumn * pixelBytes;
    };
    std::vector<uint8_t> exact(outgoing.size());
    peel::RenderPeelOverOutgoing(outgoing.data(), incoming.data(), exact.data(), kWidth, kHeight,
                                 pixelBytes, stride, 25.0f, 95.0f, 1, {0, 0, 0});
    ASSERT_EQ(exact[at(kRow - 1)], 170);  // the exact frame: incoming above the fold,
    ASSERT_EQ(exact[at(kRow + 1)], 0);    // the black back below it
    for (const Renderer render : {&peel::RenderPeelSmooth, &peel::RenderPeelSmoothReference}) {
      std::vector<uint8_t> smooth(outgoing.size());
      render(outgoing.data(), incoming.data(), smooth.data(), kWidth, kHeight, pixelBytes,
             stride, 25.0f, 95.0f, 1, {0, 0, 0});
      const uint8_t* pixel = smooth.data() + at(kRow);
      EXPECT_EQ(pixel[0], 128);
      EXPECT_EQ(pixel[1], 128);
      EXPECT_EQ(pixel[2], 128);
      if (pixelBytes == 4) EXPECT_EQ(pixel[3], 191);
    }
  }
}

}  // namespace
}  // namespace peel_test
