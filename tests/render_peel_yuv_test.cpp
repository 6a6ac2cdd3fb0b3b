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
};

// The frame drawn in `slices` ranges of rows.
std::vector<uint8_t> Draw(const Drawing& d, int slices, const std::vector<uint8_t>& a,
                          const std::vector<uint8_t>& b) {
  std::vector<uint8_t> out(ImageBytes(d.layout, d.width, d.height), 7);
  const peel::PeelRequest request{d.progress, d.rollDown, d.corner, {}};
  peel::PeelYuvFrame frame;
  peel::PreparePeelYuvFrame(
      &frame, request, d.look, peel::BackColourToYuv({255, 136, 0}, peel::YuvMatrix::bt709, false),
      d.layout, peel::YuvPlanesOf(d.layout, a.data(), d.width, d.height),
      peel::YuvPlanesOf(d.layout, b.data(), d.width, d.height),
      peel::YuvPlanesOf(d.layout, out.data(), d.width, d.height), d.width, d.height);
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
