// The look controls of the Linux hosts: the fold's angle, the roll's size, the
// sheet's back (colour, the outgoing picture seen through, a picture of its
// own) and its light, each against what it must do to a frame; and their
// defaults against the golden frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "frame_requests.h"
#include "look_entry.h"
#include "peel/back_look.h"
#include "peel/peel_geometry.h"
#include "peel/peel_look.h"
#include "peel/render_peel.h"
#include "plugin/apply_effect.h"

namespace peel_test {
namespace {

// Square frames, 3-byte pixels, corner 1: canonical rows and columns are memory ones.
constexpr int32_t kSize = 400, kStride = kSize * 3;

// Revealed pixels of canonical row 0 and of the last column.
struct Legs {
  int32_t along;  // columns of row 0
  int32_t down;   // rows of the last column
};
Legs RevealedLegs(double angle, float percent) {
  const peel::PeelGeometry g =
      peel::MakePeelGeometry(kSize, kSize, percent, percent + 70.0f, angle, 1.0);
  Legs legs{0, 0};
  const double top = peel::RowCoordinate(g, 0);
  for (int32_t j = 0; j < kSize; ++j) legs.along += peel::IsRevealed(g, peel::ColumnCoordinate(g, j), top);
  const double right = peel::ColumnCoordinate(g, kSize - 1);
  for (int32_t i = 0; i < kSize; ++i) legs.down += peel::IsRevealed(g, right, peel::RowCoordinate(g, i));
  return legs;
}

// Where the fold meets the box's sides: its legs along row 0 and down the last
// column are in the ratio of the angle's tangent, flat or steep, and the drawn
// frame shows the incoming picture there.
TEST(LookControls, FoldMeetsTheBoxAtItsAngle) {
  for (const double angle : {15.0, 20.0, 30.0, 45.0, 50.0, 55.0, 60.0, 67.5, 75.0}) {
    SCOPED_TRACE(angle);
    const float percent = static_cast<float>(20.0 / (std::tan(angle * 3.14159 / 180) + 1.0));
    const Legs legs = RevealedLegs(angle, percent);
    ASSERT_GT(legs.along, 10);
    const double slope = static_cast<double>(legs.down) / legs.along;
    EXPECT_NEAR(slope, std::tan(angle * 3.14159 / 180), 0.03 * slope + 0.05);
  }
  // The same legs in a drawn frame: incoming white from the corner to the fold.
  const std::vector<uint8_t> black(kStride * kSize, 0), white(kStride * kSize, 255);
  for (const double angle : {20.0, 70.0}) {
    SCOPED_TRACE(angle);
    std::vector<uint8_t> out(kStride * kSize);
    peel::PeelStyle style;
    style.foldAngle = angle;
    const float percent = 15.0f;
    peel::RenderPeelOverOutgoingStyled(black.data(), white.data(), out.data(), kSize, kSize, 3,
                                       kStride, percent, percent + 70.0f, 1, {0, 0, 0}, style);
    const Legs legs = RevealedLegs(angle, percent);
    ASSERT_GT(legs.along, 10);
    ASSERT_GT(legs.down, 10);
    for (int32_t j = kSize - legs.along; j < kSize; ++j) EXPECT_EQ(out[j * 3], 255) << j;
    for (int32_t i = 0; i < legs.down; ++i) EXPECT_EQ(out[i * kStride + (kSize - 1) * 3], 255) << i;
  }
  // The usual angle gives the usual legs.
  const peel::PeelGeometry usual = peel::MakePeelGeometry(kSize, kSize, 30.0f, 100.0f);
  const peel::PeelGeometry sixty = peel::MakePeelGeometry(kSize, kSize, 30.0f, 100.0f, 60.0, 1.0);
  EXPECT_EQ(std::memcmp(&usual, &sixty, sizeof usual), 0);
  // A direct caller's NaN is the usual fold; angles past the range clamp.
  const peel::PeelGeometry nan = peel::MakePeelGeometry(
      kSize, kSize, 30.0f, 100.0f, std::numeric_limits<double>::quiet_NaN(), 1.0);
  EXPECT_EQ(std::memcmp(&usual, &nan, sizeof usual), 0);
  const peel::PeelGeometry flat = peel::MakePeelGeometry(kSize, kSize, 30.0f, 100.0f, 5.0, 1.0);
  const peel::PeelGeometry fifteen =
      peel::MakePeelGeometry(kSize, kSize, 30.0f, 100.0f, 15.0, 1.0);
  EXPECT_EQ(std::memcmp(&flat, &fifteen, sizeof flat), 0);
  const peel::PeelGeometry steep = peel::MakePeelGeometry(kSize, kSize, 30.0f, 100.0f, 90.0, 1.0);
  const peel::PeelGeometry most = peel::MakePeelGeometry(kSize, kSize, 30.0f, 100.0f, 75.0, 1.0);
  EXPECT_EQ(std::memcmp(&steep, &most, sizeof steep), 0);
}

// Pixels of one canonical row inside the curl band. A thin roll (the curl
// angle of a direct caller) keeps even three times its band inside the box.
int32_t BandPixels(double size, int32_t row) {
  const peel::PeelGeometry g = peel::MakePeelGeometry(kSize, kSize, 30.0f, 300.0f, 60.0, size);
  const double rowTerm = peel::FoldRowTerm(g, peel::RowCoordinate(g, row));
  int32_t n = 0;
  for (int32_t j = 0; j < kSize; ++j) {
    n += peel::InCurlBand(g, peel::FoldDistanceInRow(g, peel::ColumnCoordinate(g, j), rowTerm));
  }
  return n;
}

// A roll twice the size lies over twice the band; a quarter over a quarter.
TEST(LookControls, RollSizeScalesTheBand) {
  for (const int32_t row : {0, 5, 10}) {
    const int32_t usual = BandPixels(1.0, row);
    ASSERT_GT(usual, 40);
    EXPECT_NEAR(BandPixels(2.0, row), 2 * usual, 2) << row;
    EXPECT_NEAR(BandPixels(3.0, row), 3 * usual, 3) << row;
    EXPECT_NEAR(BandPixels(0.25, row) * 4, usual, 8) << row;
  }
  // Out of range, clamped: 3 and 0.25.
  EXPECT_EQ(BandPixels(50.0, 5), BandPixels(3.0, 5));
  EXPECT_EQ(BandPixels(0.0, 5), BandPixels(0.25, 5));
}

// A picture that tells its pixels apart: byte 0 the column / 2, byte 1 the row / 2.
std::vector<uint8_t> Coordinates() {
  std::vector<uint8_t> p(kStride * kSize);
  for (int32_t i = 0; i < kSize; ++i) {
    for (int32_t j = 0; j < kSize; ++j) {
      uint8_t* px = p.data() + i * kStride + j * 3;
      px[0] = static_cast<uint8_t>(j / 2), px[1] = static_cast<uint8_t>(i / 2), px[2] = 77;
    }
  }
  return p;
}

// The back's pixels of a frame: where a back colour of blue 1 and one of blue 9 differ.
std::vector<bool> BackPixels(const std::vector<uint8_t>& out, const std::vector<uint8_t>& in,
                             float percent, peel::PeelStyle style) {
  std::vector<uint8_t> one(out.size()), nine(out.size());
  style.backPicture = nullptr;
  peel::RenderPeelOverOutgoingStyled(out.data(), in.data(), one.data(), kSize, kSize, 3, kStride,
                                     percent, percent + 70.0f, 1, {0, 0, 1}, style);
  peel::RenderPeelOverOutgoingStyled(out.data(), in.data(), nine.data(), kSize, kSize, 3, kStride,
                                     percent, percent + 70.0f, 1, {0, 0, 9}, style);
  std::vector<bool> back(static_cast<size_t>(kSize) * kSize);
  for (size_t k = 0; k < back.size(); ++k) back[k] = one[k * 3] != nine[k * 3];
  return back;
}

// The box's first column and last row are not the sheet's edges: whatever the
// fold and the roll, the frame keeps the outgoing picture there and on their
// far side, so neither the revealed area nor the roll (its back, its front,
// the fringe) is cut straight by them. Boxes inside the frame only; each case
// shows a roll of some size in one of its frames.
TEST(LookControls, RollStaysClearOfTheBoxEdges) {
  const std::vector<uint8_t> outgoing = Coordinates(), incoming(kStride * kSize, 250);
  const struct Case {
    double angle, size;
  } cases[] = {{15.0, 1.0}, {15.0, 3.0}, {20.0, 1.0}, {20.0, 0.25}, {30.0, 2.0}, {44.0, 1.0},
               {45.0, 1.0}, {50.0, 1.0}, {60.0, 3.0}, {60.0, 0.25}, {70.0, 1.0}, {75.0, 1.0},
               {75.0, 3.0}};
  for (const Case& c : cases) {
    int frames = 0, mostRolled = 0;
    for (float percent = 1.0f; percent <= 40.0f; percent += 1.5f) {
      SCOPED_TRACE(testing::Message() << "fold " << c.angle << ", roll " << c.size
                                      << ", percent " << percent);
      const peel::PeelGeometry g =
          peel::MakePeelGeometry(kSize, kSize, percent, percent + 70.0f, c.angle, c.size);
      const int32_t o = g.firstPeelColumn, R = g.lastPeelRow;
      if (o <= 0 || R >= kSize - 1 || R < 40) continue;
      ++frames;
      peel::PeelStyle style;
      style.foldAngle = c.angle;
      style.rollSize = c.size;
      std::vector<uint8_t> out(kStride * kSize);
      peel::RenderPeelOverOutgoingStyled(outgoing.data(), incoming.data(), out.data(), kSize,
                                         kSize, 3, kStride, percent, percent + 70.0f, 1,
                                         {0, 0, 0}, style);
      int rolled = 0;  // the roll's pixels: neither picture where they are
      for (int32_t i = 0; i < kSize; ++i) {
        for (int32_t j = 0; j < kSize; ++j) {
          const size_t at = static_cast<size_t>(i) * kStride + j * 3;
          const bool outgoingHere = std::memcmp(&out[at], &outgoing[at], 3) == 0;
          rolled += !outgoingHere && std::memcmp(&out[at], &incoming[at], 3) != 0;
          if (j > o && i < R) continue;
          ASSERT_TRUE(outgoingHere) << i << ", " << j;
        }
      }
      mostRolled = rolled > mostRolled ? rolled : mostRolled;
    }
    EXPECT_GE(frames, 3) << "fold " << c.angle << ", roll " << c.size;
    EXPECT_GT(mostRolled, 1000) << "fold " << c.angle << ", roll " << c.size;
  }
}

// Flat or steep, the fold starts at the corner and sweeps the whole frame; the
// end frames are the two pictures exactly, smooth or exact, with the shadow.
TEST(LookControls, EveryFoldSweepsTheFrameBetweenTheTwoPictures) {
  constexpr int32_t kWidth = 320, kHeight = 180, kRowBytes = kWidth * 4;
  std::vector<uint8_t> a(kRowBytes * kHeight), b(a.size());
  for (size_t k = 0; k < a.size(); ++k) {
    a[k] = static_cast<uint8_t>(k * 7 % 251);
    b[k] = static_cast<uint8_t>(k * 13 % 241 + 3);
  }
  for (const double angle : {15.0, 30.0, 45.0, 75.0}) {
    for (const bool smooth : {false, true}) {
      for (const bool reverse : {false, true}) {
        SCOPED_TRACE(testing::Message() << "fold " << angle << (smooth ? ", smooth" : "")
                                        << (reverse ? ", reverse" : ""));
        peel::PeelLook look{smooth, 0.6};
        look.foldAngle = angle;
        const auto frame = [&](float progress) {
          std::vector<uint8_t> out(a.size());
          const peel::PeelRequest request{progress, reverse, 2, {200, 30, 90}};
          peel::RenderPeelLookRequest(request, look, a.data(), b.data(), out.data(), kWidth,
                                      kHeight, 4, kRowBytes);
          return out;
        };
        EXPECT_EQ(frame(0.0f), a);
        EXPECT_EQ(frame(1.0f), b);
        // Just after the start the first picture, just before the end the
        // second one, but for a few pixels by a corner: forward the fold has
        // not left the peeled corner yet, and then has swept past the far one;
        // in reverse the other way round.
        const std::vector<uint8_t> start = frame(0.001f), end = frame(0.999f);
        int fromFirst = 0, fromLast = 0;
        for (size_t k = 0; k < a.size(); k += 4) {
          fromFirst += std::memcmp(&start[k], &a[k], 4) == 0;
          fromLast += std::memcmp(&end[k], &b[k], 4) == 0;
        }
        EXPECT_GT(fromFirst, kWidth * kHeight * 99 / 100);
        EXPECT_GT(fromLast, kWidth * kHeight * 99 / 100);
      }
    }
  }
}

// See-through 1, light flat: each back pixel is the outgoing picture at the
// sheet's point behind it, mirrored: along a row of the back the sheet runs
// the other way, from the corner's side back towards the fold.
TEST(LookControls, SeeThroughBackShowsTheOutgoingPictureMirrored) {
  const std::vector<uint8_t> outgoing = Coordinates(), incoming(kStride * kSize, 250);
  const float percent = 35.0f;
  peel::PeelStyle style;
  style.backMix = 1.0;
  style.light = 0.0;
  style.backPicture = outgoing.data();
  std::vector<uint8_t> out(kStride * kSize);
  peel::RenderPeelOverOutgoingStyled(outgoing.data(), incoming.data(), out.data(), kSize, kSize,
                                     3, kStride, percent, percent + 70.0f, 1, {0, 0, 0}, style);
  const std::vector<bool> back = BackPixels(outgoing, incoming, percent, style);
  const peel::PeelGeometry g = peel::MakePeelGeometry(kSize, kSize, percent, percent + 70.0f);
  int checked = 0, mirrored = 0, rows = 0;
  for (int32_t i = 0; i < kSize; i += 7) {
    int32_t firstColumn = -1, lastColumn = -1;
    for (int32_t j = 0; j < kSize; ++j) {
      if (!back[i * kSize + j]) continue;
      const peel::RollSample r =
          peel::RollSamples(g, peel::ColumnCoordinate(g, j), peel::RowCoordinate(g, i));
      const peel::PixelPosition p = peel::BackPicturePixel(g, r.backSample, kSize, kSize);
      const uint8_t* shown = out.data() + i * kStride + j * 3;
      ASSERT_EQ(shown[0], p.column / 2) << i << ", " << j;
      ASSERT_EQ(shown[1], p.row / 2) << i << ", " << j;
      ++checked;
      if (firstColumn < 0) firstColumn = j;
      lastColumn = j;
    }
    if (lastColumn - firstColumn < 20) continue;
    ++rows;
    const uint8_t* first = out.data() + i * kStride + firstColumn * 3;
    const uint8_t* last = out.data() + i * kStride + lastColumn * 3;
    mirrored += first[0] > last[0] && first[1] < last[1];
  }
  EXPECT_GT(checked, 1000);
  ASSERT_GT(rows, 5);
  EXPECT_EQ(mirrored, rows);
}

// A picture of its own: its corner block at the sheet's peeled corner shows on
// the back where the sheet's corner lies, and nowhere else.
TEST(LookControls, PictureBackShowsItsCornerAtTheSheetsCorner) {
  std::vector<uint8_t> picture(kStride * kSize, 40);
  constexpr int32_t kBlock = 6;
  for (int32_t i = 0; i < kBlock; ++i) {
    for (int32_t j = kSize - kBlock; j < kSize; ++j) picture[i * kStride + j * 3 + 2] = 240;
  }
  const std::vector<uint8_t> outgoing(kStride * kSize, 100), incoming(kStride * kSize, 160);
  const float percent = 20.0f;
  peel::PeelStyle style;
  style.backMix = 1.0;
  style.light = 0.0;
  style.backPicture = picture.data();
  std::vector<uint8_t> out(kStride * kSize);
  peel::RenderPeelOverOutgoingStyled(outgoing.data(), incoming.data(), out.data(), kSize, kSize,
                                     3, kStride, percent, percent + 70.0f, 1, {0, 0, 0}, style);
  const std::vector<bool> back = BackPixels(outgoing, incoming, percent, style);
  const peel::PeelGeometry g = peel::MakePeelGeometry(kSize, kSize, percent, percent + 70.0f);
  int corner = 0;
  for (int32_t i = 0; i < kSize; ++i) {
    for (int32_t j = 0; j < kSize; ++j) {
      if (!back[i * kSize + j]) continue;
      const uint8_t red = out[i * kStride + j * 3 + 2];
      const peel::RollSample r =
          peel::RollSamples(g, peel::ColumnCoordinate(g, j), peel::RowCoordinate(g, i));
      const peel::PixelPosition p = peel::BackPicturePixel(g, r.backSample, kSize, kSize);
      const bool atCorner = p.row < kBlock && p.column >= kSize - kBlock;
      EXPECT_EQ(red, atCorner ? 240 : 40) << i << ", " << j;
      corner += atCorner;
    }
  }
  EXPECT_GT(corner, 0);
}

// Light flat: the whole back is the colour itself; half light never darkens
// it below half; full light is the usual shading, black at the roll's edge.
TEST(LookControls, FlatLightGivesAUniformBack) {
  const std::vector<uint8_t> outgoing(kStride * kSize, 100), incoming(kStride * kSize, 160);
  const float percent = 45.0f;
  for (const double light : {0.0, 0.5, 1.0}) {
    SCOPED_TRACE(light);
    peel::PeelStyle style;
    style.light = light;
    std::vector<uint8_t> out(kStride * kSize);
    peel::RenderPeelOverOutgoingStyled(outgoing.data(), incoming.data(), out.data(), kSize, kSize,
                                       3, kStride, percent, percent + 70.0f, 1, {30, 120, 210},
                                       style);
    const std::vector<bool> back = BackPixels(outgoing, incoming, percent, style);
    int n = 0, darkest = 255;
    for (size_t k = 0; k < back.size(); ++k) {
      if (!back[k]) continue;
      ++n;
      const uint8_t* px = out.data() + k * 3;
      if (light == 0.0) {
        ASSERT_EQ(px[0], 210) << k;
        ASSERT_EQ(px[1], 120) << k;
        ASSERT_EQ(px[2], 30) << k;
      }
      darkest = px[0] < darkest ? px[0] : darkest;
    }
    EXPECT_GT(n, 1000);
    if (light == 0.5) EXPECT_GE(darkest, 105);
    if (light == 1.0) EXPECT_LT(darkest, 60);
  }
}

// The look entry with every control at its default, the back picture given
// but blended by 0, draws the golden frames, in one call and in row ranges.
template <bool kRows>
int32_t PEEL_CDECL ApplyWithDefaultControls(int32_t renderFlag, const EffApplyParams* record) {
  peel::PeelLook look;
  look.foldAngle = 60.0;
  look.rollSize = 1.0;
  look.seeThrough = 0.0;
  look.light = 1.0;
  return ApplyThroughLook(renderFlag, record, look, kRows, /*backIsIncoming=*/true);
}

TEST(LookControls, DefaultsKeepTheGoldenFrames) {
  const std::vector<GoldenRequest>& golden = GoldenRequests();
  for (size_t k = 0; k < golden.size(); ++k) {
    EXPECT_EQ(HashOfRequest(golden[k].request, k, ApplyWithDefaultControls<false>), golden[k].hash)
        << k;
    EXPECT_EQ(HashOfRequest(golden[k].request, k, ApplyWithDefaultControls<true>), golden[k].hash)
        << k;
  }
}

}  // namespace
}  // namespace peel_test
