// The peel in Y'CbCr planes (render_peel_yuv.h) on small pictures in buffers
// of exactly their size: any slicing gives the one call's frame, end frames
// are their sources, the back colour's conversion, and sizes it refuses.
// Its frames against the frei0r plug-in's are held in melt
// (mlt_peel_test.cpp).
#include "peel/render_peel_yuv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "peel/screen_corner.h"

namespace {

using peel::YuvLayout;

size_t ImageBytes(YuvLayout layout, int32_t width, int32_t height) {
  const size_t luma = static_cast<size_t>(width) * height;
  return layout == YuvLayout::packed422 ? 2 * luma
                                        : luma + 2 * static_cast<size_t>(width / 2) * (height / 2);
}

std::vector<uint8_t> Picture(YuvLayout layout, int32_t width, int32_t height, uint32_t seed) {
  std::vector<uint8_t> p(ImageBytes(layout, width, height));
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : p) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(16 + (x >> 16) % 220);
  }
  return p;
}

struct Drawing {
  YuvLayout layout;
  int32_t width, height;
  float progress;
  peel::PeelCorner corner;
  bool rollDown;
  peel::PeelLook look;
  bool fullRange = false;
  peel::BackColour back = {255, 136, 0};
};

// The frame drawn in `slices` ranges of rows.
std::vector<uint8_t> Draw(const Drawing& d, int slices, const std::vector<uint8_t>& a,
                          const std::vector<uint8_t>& b) {
  std::vector<uint8_t> out(ImageBytes(d.layout, d.width, d.height), 7);
  const peel::PeelRequest request{d.progress, d.rollDown, d.corner, {}};
  peel::PeelYuvFrame frame;
  peel::PreparePeelYuvFrame(
      &frame, request, d.look,
      peel::BackColourToYuv(d.back, peel::YuvMatrix::bt709, d.fullRange), d.layout,
      peel::YuvPlanesOf(d.layout, a.data(), d.width, d.height),
      peel::YuvPlanesOf(d.layout, b.data(), d.width, d.height),
      peel::YuvPlanesOf(d.layout, out.data(), d.width, d.height), d.width, d.height, d.fullRange);
  // Uneven ranges, last first, so no range relies on another having run.
  for (int k = slices - 1; k >= 0; --k) {
    const int32_t first = static_cast<int32_t>(int64_t{d.height} * k * k / (slices * slices));
    const int32_t end =
        static_cast<int32_t>(int64_t{d.height} * (k + 1) * (k + 1) / (slices * slices));
    peel::RenderPeelYuvRows(frame, first, end);
  }
  return out;
}

TEST(RenderPeelYuv, AnySlicingGivesTheOneCallsFrame) {
  const Drawing cases[] = {
      {YuvLayout::packed422, 64, 36, 0.3f, 1, false, {true, 0.6}},
      {YuvLayout::packed422, 64, 37, 0.55f, 2, true, {false, 1.0}},
      {YuvLayout::planar420, 66, 40, 0.45f, 3, false, {true, 0.6}},
      {YuvLayout::planar420, 64, 35, 0.8f, 4, true, {true, 0.0}},
      {YuvLayout::planar420, 2, 2, 0.5f, 1, false, {true, 0.6}},
      {YuvLayout::packed422, 2, 1, 0.5f, 2, false, {true, 0.6}},
  };
  for (const Drawing& d : cases) {
    SCOPED_TRACE(testing::Message() << d.width << "x" << d.height << " corner " << d.corner
                                    << " progress " << d.progress);
    const auto a = Picture(d.layout, d.width, d.height, 1);
    const auto b = Picture(d.layout, d.width, d.height, 2);
    const auto whole = Draw(d, 1, a, b);
    EXPECT_NE(whole, a);
    EXPECT_NE(whole, b);
    for (const int slices : {2, 3, 7}) EXPECT_EQ(Draw(d, slices, a, b), whole) << slices;
  }
}

// FNV-1a over a frame's bytes.
uint64_t HashOf(const std::vector<uint8_t>& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (const uint8_t b : bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}

// The frames as the pixel-by-pixel renderer drew them: its shortcuts (runs
// copied whole, a pixel of one class drawn from its lane, the smooth test's
// bounds, rows without shadow) must not change a byte. Odd heights, every
// corner, both directions, smooth edges on and off, the shadow none to full.
TEST(RenderPeelYuv, FramesKeepTheirBytes) {
  struct Case {
    Drawing d;
    uint64_t hash;
  };
  const Case cases[] = {
    {{YuvLayout::packed422, 322, 181, 0.07f, 1, false, {true, 0.6}}, 0x92436b568c1e3fc3ull},
    {{YuvLayout::packed422, 322, 181, 0.3f, 2, false, {true, 0.6}}, 0xa6938a57a2e29650ull},
    {{YuvLayout::packed422, 322, 181, 0.5f, 3, true, {true, 0.0}}, 0xcac3e067266263b1ull},
    {{YuvLayout::packed422, 322, 181, 0.75f, 4, false, {false, 0.6}}, 0x550c3c84fff3772cull},
    {{YuvLayout::packed422, 322, 181, 0.93f, 1, true, {false, 0.0}}, 0xf1dc6e5f9c48dfdeull},
    {{YuvLayout::packed422, 640, 360, 0.45f, 2, false, {true, 1.0}}, 0x7edd732fe8bfa881ull},
    {{YuvLayout::planar420, 322, 181, 0.1f, 3, false, {true, 0.6}}, 0x17f9831cbfa57dbfull},
    {{YuvLayout::planar420, 322, 181, 0.4f, 4, true, {true, 0.6}}, 0x30cc6f1d9c2ad6bdull},
    {{YuvLayout::planar420, 322, 181, 0.6f, 1, false, {false, 0.6}}, 0xaf8719c7eab19a77ull},
    {{YuvLayout::planar420, 322, 181, 0.85f, 2, false, {true, 0.0}}, 0x5f5c8d613356c3d0ull},
    {{YuvLayout::planar420, 640, 360, 0.55f, 3, false, {true, 0.6}}, 0x30cd67325f0508cdull},
    {{YuvLayout::planar420, 66, 37, 0.5f, 4, false, {true, 0.6}}, 0x7602eaa60d646956ull},
  };
  for (const Case& c : cases) {
    const Drawing& d = c.d;
    SCOPED_TRACE(testing::Message() << (d.layout == YuvLayout::packed422 ? "4:2:2 " : "4:2:0 ")
                                    << d.width << "x" << d.height << " corner " << d.corner
                                    << " progress " << d.progress);
    const auto a = Picture(d.layout, d.width, d.height, 1);
    const auto b = Picture(d.layout, d.width, d.height, 2);
    EXPECT_EQ(HashOf(Draw(d, 1, a, b)), c.hash);
  }
}

// The frame with every pixel near the band evaluated on its own.
std::vector<uint8_t> DrawPlain(const Drawing& d, const std::vector<uint8_t>& a,
                               const std::vector<uint8_t>& b) {
  std::vector<uint8_t> out(ImageBytes(d.layout, d.width, d.height), 7);
  peel::PeelYuvFrame frame;
  peel::PreparePeelYuvFrame(
      &frame, {d.progress, d.rollDown, d.corner, {}}, d.look,
      peel::BackColourToYuv(d.back, peel::YuvMatrix::bt709, d.fullRange), d.layout,
      peel::YuvPlanesOf(d.layout, a.data(), d.width, d.height),
      peel::YuvPlanesOf(d.layout, b.data(), d.width, d.height),
      peel::YuvPlanesOf(d.layout, out.data(), d.width, d.height), d.width, d.height, d.fullRange);
  peel::RenderPeelYuvRowsReference(frame, 0, d.height);
  return out;
}

// The fast path (whole batches of one class, their smooth test settled by
// their end pixels, the mixed pixels' sub-samples formed together) gives the
// plain path's every byte: pictures wide enough for whole batches in the band
// and narrow or short ones that leave only partial batches, odd heights, both
// layouts, every corner (so both mirrors), both directions, full range,
// smooth edges and the shadow on and off, from just after the start to just
// before the end.
TEST(RenderPeelYuv, FastPathGivesThePlainPathsBytes) {
  struct Size {
    YuvLayout layout;
    int32_t width, height;
  };
  const Size sizes[] = {
      {YuvLayout::packed422, 642, 361}, {YuvLayout::planar420, 642, 361},
      {YuvLayout::packed422, 1282, 41}, {YuvLayout::planar420, 1282, 41},
      {YuvLayout::packed422, 98, 301},  {YuvLayout::planar420, 4, 7},
  };
  const peel::PeelLook looks[] = {{true, 0.6}, {false, 0.6}, {true, 0.0}, {false, 0.0}};
  for (const Size& size : sizes) {
    const auto a = Picture(size.layout, size.width, size.height, 11);
    const auto b = Picture(size.layout, size.width, size.height, 12);
    for (peel::PeelCorner corner = 1; corner <= 4; ++corner) {
      for (const float progress : {0.004f, 0.2f, 0.45f, 0.7f, 0.93f, 0.996f}) {
        for (const peel::PeelLook& look : looks) {
          const Drawing d{size.layout, size.width, size.height, progress, corner,
                          corner == 2 || corner == 3, look, corner == 4};
          const auto fast = Draw(d, 1, a, b);
          const auto plain = DrawPlain(d, a, b);
          size_t at = 0;
          while (at < fast.size() && fast[at] == plain[at]) ++at;
          EXPECT_EQ(at, fast.size())
              << (size.layout == YuvLayout::packed422 ? "4:2:2 " : "4:2:0 ") << size.width << "x"
              << size.height << " corner " << corner << " progress " << progress << " smooth "
              << look.smooth << " shadow " << look.shadow << ": byte " << at << " is "
              << int{fast[at < fast.size() ? at : 0]} << ", plainly "
              << int{plain[at < plain.size() ? at : 0]};
        }
      }
    }
  }
}

// Back colours whose bytes lie past the range (full-range pure blue's Cb is
// 255.5; channels past 0 and 255 go far beyond) or at its ends: the back's
// batches clamp them as the plain path does, shadowed or not, in both
// layouts and every corner.
TEST(RenderPeelYuv, BackBytesPastTheRangeAreThePlainPaths) {
  const peel::BackColour colours[] = {
      {0, 0, 255}, {400, -60, 0}, {-90, 300, 500}, {255, 255, 255}, {0, 0, 0}};
  for (const YuvLayout layout : {YuvLayout::packed422, YuvLayout::planar420}) {
    const auto a = Picture(layout, 322, 181, 21);
    const auto b = Picture(layout, 322, 181, 22);
    for (const peel::BackColour& colour : colours) {
      for (peel::PeelCorner corner = 1; corner <= 4; ++corner) {
        for (const float progress : {0.3f, 0.6f}) {
          const Drawing d{layout, 322, 181, progress, corner, false,
                          {corner % 2 == 1, corner <= 2 ? 0.6 : 0.0}, true, colour};
          EXPECT_EQ(Draw(d, 1, a, b), DrawPlain(d, a, b))
              << (layout == YuvLayout::packed422 ? "4:2:2 " : "4:2:0 ") << "colour "
              << colour.red << "," << colour.green << "," << colour.blue << " corner " << corner
              << " progress " << progress;
        }
      }
    }
  }
}

// Progress 0 and 1 draw the sources' bytes, whatever else is asked; the
// roll-down direction starts from B.
TEST(RenderPeelYuv, EndFramesAreTheSources) {
  for (const YuvLayout layout : {YuvLayout::packed422, YuvLayout::planar420}) {
    const auto a = Picture(layout, 48, 30, 3);
    const auto b = Picture(layout, 48, 30, 4);
    for (const bool rollDown : {false, true}) {
      Drawing d{layout, 48, 30, 0.0f, 2, rollDown, {true, 1.0}};
      EXPECT_EQ(Draw(d, 1, a, b), a);
      d.progress = 1.0f;
      EXPECT_EQ(Draw(d, 1, a, b), b);
    }
  }
}

// An odd width (its pairs of columns are not whole) and empty sizes leave
// the destination as it was.
TEST(RenderPeelYuv, RefusedSizesDrawNothing) {
  const auto a = Picture(YuvLayout::packed422, 4, 4, 5);
  for (const auto& [w, h] : {std::pair<int32_t, int32_t>{3, 4}, {0, 4}, {4, 0}, {-2, 4}}) {
    std::vector<uint8_t> out(a.size(), 7);
    peel::PeelYuvFrame frame;
    const auto planes = peel::YuvPlanesOf(YuvLayout::packed422, a.data(), 4, 4);
    peel::PreparePeelYuvFrame(&frame, {0.5f, false, 1, {}}, {true, 0.6}, {235, 128, 128},
                              YuvLayout::packed422, planes, planes,
                              peel::YuvPlanesOf(YuvLayout::packed422, out.data(), 4, 4), w, h);
    peel::RenderPeelYuvRows(frame, 0, 4);
    EXPECT_EQ(out, std::vector<uint8_t>(a.size(), 7)) << w << "x" << h;
  }
}

TEST(RenderPeelYuv, BackColourInTheFramesMatrix) {
  struct Case {
    peel::BackColour rgb;
    peel::YuvMatrix matrix;
    bool full;
    double y, cb, cr;
  };
  const Case cases[] = {
      {{255, 255, 255}, peel::YuvMatrix::bt709, false, 235.0, 128.0, 128.0},
      {{0, 0, 0}, peel::YuvMatrix::bt601, false, 16.0, 128.0, 128.0},
      {{255, 0, 0}, peel::YuvMatrix::bt709, false, 62.56, 102.34, 240.0},
      {{255, 0, 0}, peel::YuvMatrix::bt601, false, 81.48, 90.20, 240.0},
      {{0, 0, 255}, peel::YuvMatrix::bt2020, false, 28.99, 240.0, 118.99},
      {{255, 255, 255}, peel::YuvMatrix::bt601, true, 255.0, 128.0, 128.0},
  };
  for (const Case& c : cases) {
    const peel::YuvColour got = peel::BackColourToYuv(c.rgb, c.matrix, c.full);
    EXPECT_NEAR(got.y, c.y, 0.1);
    EXPECT_NEAR(got.cb, c.cb, 0.1);
    EXPECT_NEAR(got.cr, c.cr, 0.1);
  }
}

}  // namespace
