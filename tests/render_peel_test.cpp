/*
 * Runs one set of checks against two renderers that draw a page peel from an outgoing and an
 * incoming picture into a destination. Sources hold either tagged pixels, which tell where a drawn
 * pixel came from so that Classify can sort a frame into areas, or noise for byte-for-byte
 * comparison. Destinations are filled before each call, because a renderer may leave pixels
 * untouched and many tests depend on which ones. Later tests cover mirrored corners, writes
 * outside the region, requests that must draw nothing, and four-byte pixels.
 */
#include "peel/render_peel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "peel/peel_geometry.h"
#include "peel/render_peel_reference.h"
#include "test_frames.h"

namespace peel {
namespace {

using peel_test::FillNoise;
using peel_test::TestFrame;

// Every behaviour here holds for the fast renderer and for the reference alike.
using RenderFunction = decltype(&RenderPeel);
struct Renderer {
  const char* name;
  RenderFunction render;
};
// Names the renderer in test names rather than printing its pointer bytes.
void PrintTo(const Renderer& r, std::ostream* os) { *os << r.name; }

class RenderPeelTest : public testing::TestWithParam<Renderer> {};

// Pairs the fixture's TEST_P bodies with both renderers. googletest does the pairing when the
// program starts, so tests defined further down are included too.
INSTANTIATE_TEST_SUITE_P(Both, RenderPeelTest,
                         testing::Values(Renderer{"Fast", &RenderPeel},
                                         Renderer{"Reference", &RenderPeelReference}),
                         [](const testing::TestParamInfo<Renderer>& info) {
                           // Becomes the last part of the test name, as in
                           // Both/RenderPeelTest.X/Fast, so a Renderer name must keep to letters,
                           // digits and underscores.
                           return std::string(info.param.name);
                         });

// These three values differ from each other and from 0, the first byte of a red back pixel, so the
// first byte alone separates the four kinds.
constexpr uint8_t kUnwritten = 50;
constexpr uint8_t kOutgoingTag = 100;
constexpr uint8_t kIncomingTag = 200;

// Pictures whose pixels name their source and position: (tag, row, column).
void FillTagged(TestFrame& f, uint8_t tag) {
  for (int32_t r = 0; r < f.rows; ++r) {
    for (int32_t c = 0; c < f.frameWidth; ++c) {
      uint8_t* p = f.Pixel(r, c);
      p[0] = tag;
      // Positions wrap at 256: row 300 is stored as 44. Pictures passed to Classify must therefore
      // have at most 256 rows and columns.
      p[1] = static_cast<uint8_t>(r);
      p[2] = static_cast<uint8_t>(c);
    }
  }
}

// Classify raises exactly one counter per pixel, so the counters add up to width times height.
struct PixelCounts {
  int incoming = 0;       // incoming at its own position
  int back = 0;           // back colour (red only)
  int frontMoved = 0;     // outgoing taken from another position
  int outgoingSame = 0;   // outgoing at its own position
  int unwritten = 0;
  int other = 0;
};

// Sorts pixels by their bytes alone. Incoming content counts only at its own position; a shifted
// incoming pixel lands in other, which the tests expect to be 0. Outgoing content may legitimately
// come from elsewhere, so it gets two counters.
PixelCounts Classify(const TestFrame& dst) {
  PixelCounts n;
  for (int32_t r = 0; r < dst.rows; ++r) {
    for (int32_t c = 0; c < dst.frameWidth; ++c) {
      const uint8_t* p = dst.Pixel(r, c);
      const bool here = p[1] == r && p[2] == c;
      if (p[0] == kUnwritten && p[1] == kUnwritten && p[2] == kUnwritten) ++n.unwritten;
      else if (p[0] == kIncomingTag && here) ++n.incoming;
      else if (p[0] == 0 && p[1] == 0) ++n.back;
      else if (p[0] == kOutgoingTag) ++(here ? n.outgoingSame : n.frontMoved);
      else ++n.other;
    }
  }
  return n;
}

struct Scene {
  Scene(RenderFunction renderer, int32_t width, int32_t height)
      : render(renderer),
        out(width, height), in(width, height), dst(width, height, 64, kUnwritten) {
    FillTagged(out, kOutgoingTag);
    FillTagged(in, kIncomingTag);
  }
  void Render(float percent, float curlAngle, PeelCorner corner = 1,
              BackColour colour = {255, 0, 0}) {
    // A single stride, taken from out, describes all three pictures, so the frames must agree in
    // row length.
    render(out.Bits(), in.Bits(), dst.Bits(), out.frameWidth, out.rows, 3, out.stride, percent,
           curlAngle, corner, colour);
  }
  RenderFunction render;
  TestFrame out, in, dst;
};

// Counts revealed pixels from the geometry, without any renderer, so a failure can be traced to
// one or the other. The peel box may reach below the picture, hence the second bound on the row.
int CountRevealed(int32_t width, int32_t height, float percent, float curlAngle) {
  const PeelGeometry g = MakePeelGeometry(width, height, percent, curlAngle);
  int count = 0;
  for (int32_t i = 0; i <= g.lastPeelRow && i < height; ++i) {
    for (int32_t j = 0; j < width; ++j) {
      count += IsRevealed(g, ColumnCoordinate(g, j), RowCoordinate(g, i)) ? 1 : 0;
    }
  }
  return count;
}

TEST_P(RenderPeelTest, WritesTheKnownPixelCountsOfEachArea) {
  struct Case {
    float percent, curlAngle;
    int firstPass, back, front, pastEdge, fringe;
  };
  // At percent 10 the areas are 425 + 85 + 313 + 6 + 8 = 837 pixels, which leaves 19200 - 837 =
  // 18363 unwritten. At 90 they are 18797 + 403 = 19200, so nothing is left. The odd
  // 30.000001907348633f is the float just above 30.
  const Case cases[] = {
      {10.0f, 80.0f, 425, 85, 313, 6, 8},
      {30.000001907348633f, 100.0f, 3793, 1052, 2123, 26, 22},
      {50.0f, 120.0f, 9606, 3508, 2335, 47, 24},
      {70.0f, 140.0f, 15474, 3714, 0, 0, 0},
      {90.0f, 160.0f, 18797, 403, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    Scene scene(GetParam().render, 160, 120);  // rows and columns fit the tag bytes
    scene.Render(c.percent, c.curlAngle);
    const PixelCounts n = Classify(scene.dst);
    EXPECT_EQ(CountRevealed(160, 120, c.percent, c.curlAngle), c.firstPass);
    // More incoming pixels appear than the geometry reveals, by pastEdge: 425 + 6 = 431 at percent
    // 10. The outgoing count likewise includes the fringe, 313 + 8 = 321.
    EXPECT_EQ(n.incoming, c.firstPass + c.pastEdge);
    EXPECT_EQ(n.back, c.back);
    EXPECT_EQ(n.frontMoved + n.outgoingSame, c.front + c.fringe);
    EXPECT_EQ(n.other, 0);
    const int written = c.firstPass + c.back + c.front + c.pastEdge + c.fringe;
    EXPECT_EQ(n.unwritten, 160 * 120 - written);
  }
}

TEST_P(RenderPeelTest, FirstRowShowsIncomingFringeAndNothingPastTheBox) {
  Scene scene(GetParam().render, 64, 40);
  scene.Render(20.0f, 90.0f);  // R = 21, o = 29
  for (int32_t c = 40; c < 64; ++c) EXPECT_EQ(scene.dst.Pixel(0, c)[0], kIncomingTag) << c;
  // Next to the revealed part, columns 35 to 39 show outgoing pixels from their own column.
  for (int32_t c = 35; c < 40; ++c) {
    const uint8_t* p = scene.dst.Pixel(0, c);
    EXPECT_EQ(p[0], kOutgoingTag) << c;
    EXPECT_EQ(p[2], c);
  }
  // The box covers columns 29 to 63 and rows 0 to 21, so this is its last pixel. Lying exactly on
  // the fold, it must stay untouched.
  EXPECT_EQ(scene.dst.Pixel(21, 63)[0], kUnwritten);  // the box corner lies on the fold
  for (int32_t r = 22; r < 40; ++r) {
    for (int32_t c = 0; c < 64; ++c) ASSERT_EQ(scene.dst.Pixel(r, c)[0], kUnwritten);
  }
}

TEST_P(RenderPeelTest, OverhangingBoxSkipsRowsPastTheRegion) {
  Scene scene(GetParam().render, 64, 40);
  // The box begins 14 columns left of the picture and R = 49 exceeds its 40 rows, so both ends
  // need clipping.
  scene.Render(45.0f, 115.0f);  // o = -14, R = 49
  const PixelCounts n = Classify(scene.dst);
  EXPECT_EQ(n.other, 0);
  EXPECT_GT(n.back, 0);
  EXPECT_GT(n.incoming, 0);
}

TEST_P(RenderPeelTest, FullPercentShowsOnlyIncoming) {
  // Sizes above 256 are fine here although the tags wrap, because rows are compared with the
  // incoming picture and not classified.
  for (const auto size : {std::pair<int32_t, int32_t>{320, 240}, {720, 480}}) {
    Scene scene(GetParam().render, size.first, size.second);
    scene.Render(100.0f, 170.0f);
    for (int32_t r = 0; r < size.second; ++r) {
      ASSERT_EQ(0, std::memcmp(scene.dst.Pixel(r, 0), scene.in.Pixel(r, 0), size.first * 3));
    }
  }
}

TEST_P(RenderPeelTest, OutgoingIsGoneFromAboutSeventyOnePercent) {
  for (const auto size : {std::pair<int32_t, int32_t>{160, 120}, {90, 200}, {250, 40}}) {
    Scene scene(GetParam().render, size.first, size.second);
    scene.Render(71.5f, 141.5f);
    const PixelCounts n = Classify(scene.dst);
    // Counts cannot be negative, so a zero sum means each is zero: every pixel is incoming or
    // back.
    EXPECT_EQ(n.frontMoved + n.outgoingSame + n.unwritten + n.other, 0);
  }
}

TEST_P(RenderPeelTest, BackColourIsShadedAndChannelsStayInPlace) {
  Scene scene(GetParam().render, 160, 120);
  scene.Render(50.0f, 120.0f, 1, {255, 0, 0});
  int brightest = 0;
  for (int32_t r = 0; r < 120; ++r) {
    for (int32_t c = 0; c < 160; ++c) {
      const uint8_t* p = scene.dst.Pixel(r, c);
      // Red given first in BackColour is expected in the third byte. Were it written to the first,
      // no bright pixel would pass this condition and brightest would stay too low.
      if (p[0] == 0 && p[1] == 0) brightest = std::max<int>(brightest, p[2]);
    }
  }
  EXPECT_GE(brightest, 250);  // the crest shows nearly the full colour
}

// Mirror a region's rows and/or columns.
TestFrame Mirrored(const TestFrame& f, bool rows, bool columns) {
  // Whole pixels move, so channel order is kept. Mirroring twice with the same flags restores the
  // picture, which lets the corner test map its result back.
  TestFrame m(f.frameWidth, f.rows);
  for (int32_t r = 0; r < f.rows; ++r) {
    for (int32_t c = 0; c < f.frameWidth; ++c) {
      const int32_t rr = rows ? f.rows - 1 - r : r;
      const int32_t cc = columns ? f.frameWidth - 1 - c : c;
      std::memcpy(m.Pixel(rr, cc), f.Pixel(r, c), 3);
    }
  }
  return m;
}

TEST_P(RenderPeelTest, EachCornerIsAMirroringOfTheFirst) {
  struct Case {
    PeelCorner corner;
    bool rows, columns;
  };
  const Case cases[] = {{2, true, true}, {3, false, true}, {4, true, false}};
  for (const Case& c : cases) {
    for (const float percent : {12.5f, 30.0f, 55.0f}) {
      SCOPED_TRACE(testing::Message() << "corner " << c.corner << " at " << percent);
      TestFrame a(37, 23), b(37, 23);
      FillNoise(a, 1);
      FillNoise(b, 2);
      // Both destinations start as their outgoing picture, since pixels the renderer skips are
      // compared too.
      TestFrame dst = a;
      const RenderFunction render = GetParam().render;
      render(a.Bits(), b.Bits(), dst.Bits(), 37, 23, 3, a.stride, percent, percent + 70.0f,
             c.corner, {10, 200, 90});

      // Mirrors the sources, draws corner 1, then mirrors the result back. For corner 3, pixel (0,
      // 0) corresponds to (0, 36) in the corner 1 drawing.
      const TestFrame ma = Mirrored(a, c.rows, c.columns);
      const TestFrame mb = Mirrored(b, c.rows, c.columns);
      TestFrame mdst = ma;
      render(ma.Bits(), mb.Bits(), mdst.Bits(), 37, 23, 3, a.stride, percent, percent + 70.0f, 1,
             {10, 200, 90});
      const TestFrame back = Mirrored(mdst, c.rows, c.columns);
      for (int32_t r = 0; r < 23; ++r) {
        ASSERT_EQ(0, std::memcmp(back.Pixel(r, 0), dst.Pixel(r, 0), 37 * 3)) << "row " << r;
      }
    }
  }
}

TEST_P(RenderPeelTest, WritesOnlyInsideTheRegion) {
  struct Case {
    int32_t width, height;
    float percent, curlAngle;
    PeelCorner corner;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Includes percents below 0, above 100 and NaN. What is drawn inside the region is not checked,
  // just that nothing outside it changes.
  const Case cases[] = {
      {1, 1, 50.0f, 120.0f, 1},   {5, 3, 30.0f, 100.0f, 2},   {33, 17, 60.0f, 130.0f, 3},
      {33, 17, 99.99999f, 170.0f, 4}, {20, 9, 100.0f, 170.0f, 2}, {20, 9, 150.0f, 220.0f, 1},
      {20, 9, -5.0f, 65.0f, 1},   {20, 9, nan, nan, 3},       {20, 9, 1e-16f, 70.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.percent);
    // The region sits inside a larger frame with 3 columns free on the left, 4 on the right, and 2
    // rows above and below.
    const int32_t frameWidth = c.width + 7, frameRows = c.height + 4, x = 3, y = 2;
    TestFrame a(frameWidth, frameRows), b(frameWidth, frameRows), dst(frameWidth, frameRows);
    FillNoise(a, 3);
    FillNoise(b, 4);
    FillNoise(dst, 5);
    const TestFrame before = dst;
    GetParam().render(a.Pixel(y, x), b.Pixel(y, x), dst.Pixel(y, x), c.width, c.height, 3,
                      a.stride, c.percent, c.curlAngle, c.corner, {255, 255, 255});
    for (size_t k = 0; k < dst.bytes.size(); ++k) {
      // Offsets count from the first pixel, so leading guard bytes are negative and get row -1.
      // Columns are in bytes: a region one pixel wide at x = 3 owns bytes 9 to 11 of its rows. Row
      // padding and the trailing guard fall outside as well.
      const ptrdiff_t at = static_cast<ptrdiff_t>(k) - dst.guard;
      const ptrdiff_t row = at >= 0 ? at / dst.stride : -1;
      const ptrdiff_t column = at >= 0 ? at % dst.stride : -1;
      const bool inside = row >= y && row < y + c.height && column >= 3 * x &&
                          column < 3 * (x + c.width);
      if (!inside) ASSERT_EQ(dst.bytes[k], before.bytes[k]) << "byte " << at;
    }
  }
}

TEST_P(RenderPeelTest, DrawsNothingForEmptySizesOrUnknownCorners) {
  struct Case {
    int32_t width, height;
    PeelCorner corner;
    float percent;
  };
  // The last two cases have a valid size and corner; there the percent, negative or tiny, is what
  // must leave the frame unchanged.
  const Case cases[] = {{0, 10, 1, 50.0f},  {10, 0, 1, 50.0f}, {-3, 10, 1, 50.0f},
                        {10, -3, 1, 50.0f}, {10, 10, 0, 50.0f}, {10, 10, 5, 50.0f},
                        {10, 10, -1, 50.0f}, {10, 10, INT32_MIN, 50.0f},
                        {10, 10, INT32_MAX, 50.0f}, {10, 10, 1, 1e-16f}, {10, 10, 1, -1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " corner " << c.corner);
    // Frames stay 10 x 10 whatever size is requested, so zero and negative sizes reach just the
    // renderer.
    TestFrame a(10, 10), b(10, 10), dst(10, 10);
    FillNoise(a, 6);
    FillNoise(b, 7);
    FillNoise(dst, 8);
    const TestFrame before = dst;
    GetParam().render(a.Bits(), b.Bits(), dst.Bits(), c.width, c.height, 3, a.stride,
                      c.percent, c.percent + 70.0f, c.corner, {1, 2, 3});
    EXPECT_EQ(dst.bytes, before.bytes);
  }
}

}  // namespace
}  // namespace peel

namespace peel {
namespace {

// Four-byte pixels draw the same colours; the fourth byte travels with the pixel shown.
TEST_P(RenderPeelTest, FourBytePixelsCarryTheirFourthByte) {
  const int32_t w = 45, h = 31;
  for (const PeelCorner corner : {1, 2, 3, 4}) {
    for (const float percent : {8.0f, 33.0f, 61.0f}) {
      SCOPED_TRACE(testing::Message() << "corner " << corner << " at " << percent);
      TestFrame a3(w, h), b3(w, h);
      FillNoise(a3, 21);
      FillNoise(b3, 22);
      std::vector<uint8_t> a4(w * h * 4), b4(w * h * 4);
      for (int32_t r = 0; r < h; ++r) {
        for (int32_t c = 0; c < w; ++c) {
          for (int k = 0; k < 3; ++k) {
            a3.Pixel(r, c)[k] &= 0xFE;  // byte 0 never 255, so it can stand for the alpha
            b3.Pixel(r, c)[k] &= 0xFE;
            a4[(r * w + c) * 4 + k] = a3.Pixel(r, c)[k];
            b4[(r * w + c) * 4 + k] = b3.Pixel(r, c)[k];
          }
          // The fourth byte repeats the first, so a pixel taken from either picture, even a moved
          // one, has p[3] equal to p[0].
          a4[(r * w + c) * 4 + 3] = a3.Pixel(r, c)[0];
          b4[(r * w + c) * 4 + 3] = b3.Pixel(r, c)[0];
        }
      }
      TestFrame d3 = a3;
      std::vector<uint8_t> d4 = a4;
      const BackColour colour{230, 0, 0};
      const RenderFunction render = GetParam().render;
      render(a3.Bits(), b3.Bits(), d3.Bits(), w, h, 3, a3.stride, percent, percent + 70.0f,
             corner, colour);
      // The four-byte rows are packed without padding, 45 * 4 = 180 bytes, so this call has its
      // own stride.
      render(a4.data(), b4.data(), d4.data(), w, h, 4, w * 4, percent, percent + 70.0f, corner,
             colour);
      int opaque = 0;
      for (int32_t r = 0; r < h; ++r) {
        for (int32_t c = 0; c < w; ++c) {
          const uint8_t* p = &d4[(r * w + c) * 4];
          ASSERT_EQ(0, std::memcmp(p, d3.Pixel(r, c), 3));
          // Source bytes are at most 254, so 255 marks a back pixel, whose first two bytes are 0
          // for this red colour.
          if (p[3] == 255) {
            ++opaque;
            EXPECT_EQ(p[0], 0);
            EXPECT_EQ(p[1], 0);
          } else {
            EXPECT_EQ(p[3], p[0]);
          }
        }
      }
      // Guards against a run with no back pixels, which would leave the opaque branch untested.
      EXPECT_GT(opaque, 0);
    }
  }
}

}  // namespace
}  // namespace peel
