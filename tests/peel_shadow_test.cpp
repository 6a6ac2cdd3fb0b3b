// The lifted sheet's shadow: the fast shadow against the plain one byte for
// byte over exact and smooth frames, whole and in row ranges; no shadow keeps
// today's frames; and what the shadow does to a picture, against the model
// worked out here rather than the library's shadow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "frame_requests.h"
#include "identity_requests.h"
#include "look_entry.h"
#include "peel/peel_geometry.h"
#include "peel/peel_look.h"
#include "peel/peel_shadow.h"
#include "peel/render_peel_reference.h"
#include "peel/render_peel_smooth_reference.h"
#include "plugin/apply_effect.h"

namespace peel_test {
namespace {

// A shadow for each request: the darkest, the editors' default, a trace, and others.
double ShadowOf(uint32_t seed) {
  const double shadows[] = {1.0, 0.6, 0.013, 0.37, 2.0};
  // The strength depends on the seed alone, so a request that fails is shaded the same way when
  // run again; seed 7, for example, takes index 2 and gets 0.013.
  return shadows[seed % 5];
}

// Returns an empty string for equal buffers, otherwise the place and the two values of the first
// differing byte. Both buffers must be of equal length: the scan has no bound of its own and
// relies on the failed comparison for a byte to stop at.
std::string FirstByte(const std::vector<uint8_t>& fast, const std::vector<uint8_t>& plain,
                      int32_t stride) {
  if (fast == plain) return "";
  size_t k = 0;
  while (fast[k] == plain[k]) ++k;
  // Signed, so a difference ahead of the frame gives a negative offset and is printed as row -1.
  // With a stride of 100, offset 250 is row 2.
  const long inFrame = static_cast<long>(k) - static_cast<long>(kRequestGuard);
  char where[128];
  std::snprintf(where, sizeof where, " differ at frame byte %ld (row %ld): %d, plain %d", inFrame,
                inFrame >= 0 ? inFrame / stride : -1L, fast[k], plain[k]);
  return where;
}

// The plain frame with the plain shadow; the fast one with the fast shadow, in
// one call and by ranges of rows drawn then shaded, the last range first.
std::string ShadowDifference(const IdentityRequest& q, bool smooth) {
  const auto [outgoing, incoming, frame, at] = NoisyBuffers(q);
  const std::vector<uint8_t> own = OwnBackPicture(q);
  const peel::PeelStyle style = StyleOf(q, outgoing, own, at);
  const uint8_t* out = outgoing.data() + at;
  const uint8_t* in = incoming.data() + at;
  const double shadow = ShadowOf(q.seed);
  std::vector<uint8_t> plain = frame, fast = frame, ranged = frame;
  const size_t offset = at;  // a lambda may not name a structured binding
  const auto shade = [&](std::vector<uint8_t>& bytes, peel::PeelShadowFrame* s) {
    peel::PreparePeelShadowFrame(s, bytes.data() + offset, q.width, q.height, q.pixelBytes, q.stride,
                                 q.percent, q.curlAngle, q.corner, shadow, q.look.foldAngle,
                                 q.look.rollSize);
  };
  peel::PeelShadowFrame s;
  if (smooth) {
    peel::RenderPeelSmoothReferenceStyled(out, in, plain.data() + at, q.width, q.height,
                                          q.pixelBytes, q.stride, q.percent, q.curlAngle,
                                          q.corner, q.colour, style);
  } else {
    for (int32_t r = 0; r < q.height && q.width > 0 && q.pixelBytes > 0; ++r) {
      const size_t row = at + static_cast<size_t>(r) * q.stride;
      std::memcpy(plain.data() + row, outgoing.data() + row,
                  static_cast<size_t>(q.width) * q.pixelBytes);
    }
    peel::RenderPeelReferenceStyled(out, in, plain.data() + at, q.width, q.height, q.pixelBytes,
                                    q.stride, q.percent, q.curlAngle, q.corner, q.colour, style);
  }
  shade(plain, &s);
  peel::ShadeRowsEveryPixel(s, 0, q.height);

  (smooth ? peel::RenderPeelSmoothStyled : peel::RenderPeelOverOutgoingStyled)(
      out, in, fast.data() + at, q.width, q.height, q.pixelBytes, q.stride, q.percent,
      q.curlAngle, q.corner, q.colour, style);
  shade(fast, &s);
  peel::ShadeRows(s, 0, q.height);

  const int32_t rangeRows = 1 + static_cast<int32_t>(q.seed % 19);
  std::vector<double> table(peel::PeelColumnTableSize(q.width));
  peel::PeelSmoothFrame rows;
  if (smooth) {
    peel::PreparePeelSmoothFrame(&rows, table.data(), table.size(), out, in, ranged.data() + at,
                                 q.width, q.height, q.pixelBytes, q.stride, q.percent,
                                 q.curlAngle, q.corner, q.colour, style);
  } else {
    peel::PreparePeelFrame(&rows.exact, table.data(), table.size(), out, in, ranged.data() + at,
                           q.width, q.height, q.pixelBytes, q.stride, q.percent, q.curlAngle,
                           q.corner, q.colour, style);
  }
  shade(ranged, &s);
  for (int32_t end = peel::PeelFrameRows(rows.exact); end > 0; end -= rangeRows) {
    if (smooth) {
      peel::RenderPeelSmoothRows(rows, end - rangeRows, end);
    } else {
      peel::RenderPeelRows(rows.exact, end - rangeRows, end);
    }
    peel::ShadeRows(s, end - rangeRows, end);
  }
  std::string why = FirstByte(fast, plain, q.stride);
  if (why.empty()) why = FirstByte(ranged, plain, q.stride);
  if (why.empty()) return "";
  char mode[64];
  std::snprintf(mode, sizeof mode, ", shadow %g%s:", shadow, smooth ? ", smooth" : "");
  return Describe(q) + mode + why;
}

// Compares the requests 0, every, 2 * every and so on of one table; every must be at least 1 or
// the loop would not advance.
void ExpectIdentical(const std::vector<IdentityRequest>& table, size_t every, bool smooth) {
  int failures = 0;
  for (size_t k = 0; k < table.size(); k += every) {
    const std::string difference = ShadowDifference(table[k], smooth);
    if (difference.empty()) continue;
    ADD_FAILURE() << difference;
    // Five differences end this table, not the test: ADD_FAILURE does not stop it, so the caller
    // goes on to its next table.
    if (++failures == 5) return;
  }
}

std::vector<IdentityRequest> UpTo700Wide(const std::vector<IdentityRequest>& table) {
  std::vector<IdentityRequest> some;
  for (const IdentityRequest& q : table) {
    if (q.width <= 700) some.push_back(q);
  }
  return some;
}

TEST(PeelShadow, FastMatchesPlainOverExactFrames) {
  ExpectIdentical(RandomRequests(), 2, false);
  ExpectIdentical(EdgeSizeRequests(), 1, false);
  ExpectIdentical(DirectArgumentRequests(), 1, false);
}

TEST(PeelShadow, FastMatchesPlainAcrossLooks) {
  ExpectIdentical(LookRequests(), 2, false);
  ExpectIdentical(LookRequests(), 3, true);
}

TEST(PeelShadow, FastMatchesPlainOverSmoothFrames) {
  // The plain smooth renderer is slow: a part of each table.
  ExpectIdentical(RandomRequests(), 6, true);
  ExpectIdentical(UpTo700Wide(EdgeSizeRequests()), 3, true);
  ExpectIdentical(DirectArgumentRequests(), 2, true);
}

// The host entry's four forms (on one thread with and without the caller's
// column table, in rows) against its plain one, end frames included, and a
// frame wider than the stack's table; with no shadow, the frames
// RenderPeelRequest draws today.
TEST(PeelShadow, LookEntryMatchesItsPlainFormAndKeepsTodaysFramesWithoutShadow) {
  const float progresses[] = {0.0f, 1.0f, 0.02f, 0.3f, 0.5f, 0.68f, 0.97f};
  int32_t seed = 0;
  for (const auto [width, height] : {std::pair<int32_t, int32_t>{293, 171}, {4105, 23}}) {
    for (const float progress : progresses) {
      for (const peel::PeelCorner corner : {1, 2, 3, 4}) {
        for (const double shadow : {0.0, 0.6, 1.0}) {
          const bool smooth = (++seed % 2) == 0, reverse = seed % 3 == 0;
          IdentityRequest q{width, height, seed % 4 == 0 ? 3 : 4, 2, 1, height + 3};
          q.stride = (q.width + 4) * q.pixelBytes;
          q.seed = static_cast<uint32_t>(seed);
          const auto [outgoing, incoming, frame, at] = NoisyBuffers(q);
          const uint8_t* a = outgoing.data() + at;
          const uint8_t* b = incoming.data() + at;
          const peel::PeelRequest request{progress, reverse, corner, {250, 120, 3}};
          const peel::PeelLook look{smooth, shadow};
          std::vector<uint8_t> plain = frame, one = frame, tabled = frame, rows = frame;
          peel::RenderPeelLookReference(request, look, a, b, plain.data() + at, q.width, q.height,
                                        q.pixelBytes, q.stride);
          peel::RenderPeelLookRequest(request, look, a, b, one.data() + at, q.width, q.height,
                                      q.pixelBytes, q.stride);
          std::vector<double> table(peel::PeelColumnTableSize(q.width));
          peel::RenderPeelLookRequest(request, look, a, b, tabled.data() + at, q.width, q.height,
                                      q.pixelBytes, q.stride, table.data(), table.size());
          peel::PeelLookFrame f;
          peel::PreparePeelLookFrame(&f, table.data(), table.size(), request, look, a, b,
                                     rows.data() + at, q.width, q.height, q.pixelBytes, q.stride);
          for (int32_t first = 0; first < peel::PeelLookFrameRows(f); first += 45) {
            peel::RenderPeelLookRows(f, first, first + 45);
          }
          SCOPED_TRACE(testing::Message() << width << "x" << height << ", progress " << progress
                                          << ", corner " << corner << ", shadow " << shadow
                                          << (smooth ? ", smooth" : ""));
          EXPECT_EQ(FirstByte(one, plain, q.stride), "");
          EXPECT_EQ(FirstByte(tabled, plain, q.stride), "");
          EXPECT_EQ(FirstByte(rows, plain, q.stride), "");
          if (shadow != 0.0) continue;
          std::vector<uint8_t> today = frame;
          peel::RenderPeelRequest(request, a, b, today.data() + at, q.width, q.height,
                                  q.pixelBytes, q.stride,
                                  smooth ? &peel::RenderPeelSmooth : &peel::RenderPeelOverOutgoing);
          EXPECT_EQ(FirstByte(one, today, q.stride), "");
        }
      }
    }
  }
}

// The Windows entry's frames drawn through the look without shadow, whole and
// in ranges of rows: the golden hashes.
template <bool kRows>
int32_t PEEL_CDECL ApplyWithoutShadow(int32_t renderFlag, const EffApplyParams* record) {
  return ApplyThroughLook(renderFlag, record, {}, kRows, /*backIsIncoming=*/false);
}

TEST(PeelShadow, NoShadowKeepsTheGoldenFrames) {
  const std::vector<GoldenRequest>& golden = GoldenRequests();
  for (size_t k = 0; k < golden.size(); ++k) {
    EXPECT_EQ(HashOfRequest(golden[k].request, k, ApplyWithoutShadow<false>), golden[k].hash)
        << k;
    EXPECT_EQ(HashOfRequest(golden[k].request, k, ApplyWithoutShadow<true>), golden[k].hash)
        << k;
  }
}

// Two flat grey pictures, 3-byte pixels, corner 1 (canonical rows are memory rows).
struct Flat {
  static constexpr int32_t kWidth = 640, kHeight = 360, kStride = kWidth * 3;
  // The two greys differ, so a pixel's value tells which picture it comes from: 200 outgoing, 160
  // incoming.
  std::vector<uint8_t> outgoing = std::vector<uint8_t>(kStride * kHeight, 200);
  std::vector<uint8_t> incoming = std::vector<uint8_t>(kStride * kHeight, 160);
  std::vector<uint8_t> Frame(float progress, peel::PeelLook look) const {
    std::vector<uint8_t> out(outgoing.size());
    peel::RenderPeelLookRequest({progress, false, 1, {255, 255, 255}}, look, outgoing.data(),
                                incoming.data(), out.data(), kWidth, kHeight, 3, kStride);
    return out;
  }
};

TEST(PeelShadow, EndFramesAreTheSources) {
  Flat p;
  for (size_t k = 0; k < p.outgoing.size(); ++k) {
    p.outgoing[k] = static_cast<uint8_t>(k * 7);
    p.incoming[k] = static_cast<uint8_t>(k * 13 + 5);
  }
  for (const bool smooth : {false, true}) {
    EXPECT_EQ(p.Frame(0.0f, {smooth, 1.0}), p.outgoing);
    // Negative zero equals 0.0f but has other bits, so a start test on the bits would miss it.
    EXPECT_EQ(p.Frame(-0.0f, {smooth, 1.0}), p.outgoing);
    EXPECT_EQ(p.Frame(1.0f, {smooth, 1.0}), p.incoming);
  }
}

// On the revealed side (the incoming grey), walking from the far side towards
// the fold: never brighter than the picture, darker step by step up to the
// fold with no step larger than a few levels, the same in every channel.
TEST(PeelShadow, RevealedSideDarkensTowardsTheFoldAndNeverBrightens) {
  const Flat p;
  for (const float progress : {0.15f, 0.4f, 0.6f}) {
    for (const bool smooth : {false, true}) {
      SCOPED_TRACE(testing::Message() << "progress " << progress << (smooth ? " smooth" : ""));
      const std::vector<uint8_t> plain = p.Frame(progress, {smooth, 0.0});
      const std::vector<uint8_t> shaded = p.Frame(progress, {smooth, 1.0});
      const float percent = progress * 100.0f;
      // Must be the geometry the frames were drawn with, or IsRevealed would judge other pixels;
      // the curl angle is the percentage plus 70, so progress 0.4 gives 40 and 110.
      const peel::PeelGeometry g =
          peel::MakePeelGeometry(Flat::kWidth, Flat::kHeight, percent, percent + 70.0f);
      int darkest = 255, darkened = 0;
      for (int32_t r = 0; r < Flat::kHeight; r += 7) {
        const uint8_t* before = plain.data() + r * Flat::kStride;
        const uint8_t* after = shaded.data() + r * Flat::kStride;
        const double v = peel::RowCoordinate(g, r);
        // Asks for both the untouched grey and the geometry, so pixels that the smooth mode blends
        // at an edge end the walk instead of breaking the step limits.
        const auto revealed = [&](int32_t j) {
          return before[j * 3] == 160 && peel::IsRevealed(g, peel::ColumnCoordinate(g, j), v);
        };
        int last = 160;  // the far end of the row is the flat incoming picture or beyond
        // Walks left from the right edge and stops at the first pixel that is not revealed; a row
        // with none leaves last at 160 and adds no darkness.
        for (int32_t j = Flat::kWidth - 1; j >= 0 && revealed(j); --j) {
          const uint8_t* px = after + j * 3;
          ASSERT_EQ(px[0], px[1]);
          ASSERT_EQ(px[0], px[2]);
          ASSERT_LE(px[0], last) << "row " << r << " column " << j;
          ASSERT_LE(last - px[0], 10) << "row " << r << " column " << j;
          last = px[0];
          darkened += px[0] < 160;
        }
        if (last < darkest) darkest = last;
      }
      EXPECT_GT(darkened, 0);
      // Half is a loose bound: 160 * 0.25 = 40 right at the fold, but pixel positions need not
      // fall on it.
      EXPECT_LT(darkest, 160 / 2);  // 1 - 0.75 at the fold
      for (size_t k = 0; k < plain.size(); ++k) ASSERT_LE(shaded[k], plain[k]) << k;
    }
  }
}

// A row segment's factors (PeelShadowFactors, for hosts that shade runs of
// their own layout) are PeelShadowFactor's, pixel by pixel: over the column
// fade, the fold and both parts, segments of any length and start (past the
// row's ends too), rows past the box, folds of other angles, by the AVX2
// runs where the processor has them and by the portable loop; and it says
// false exactly when every factor is 256.
TEST(PeelShadow, RunOfFactorsIsEachPixelsFactor) {
  struct Case {
    int32_t width, height;
    float percent;
    double shadow, foldAngle;
  };
  const Case cases[] = {
      {320, 180, 5.0f, 0.6, peel::kDefaultFoldAngle},  // the progress ramp
      {320, 180, 30.0f, 1.0, peel::kDefaultFoldAngle},
      {1920, 1080, 55.0f, 0.6, peel::kDefaultFoldAngle},
      {64, 36, 45.0f, 0.013, peel::kDefaultFoldAngle},
      {641, 359, 70.0f, 0.6, 20.0},
      {400, 300, 40.0f, 1.0, 70.0},
  };
  int shaded = 0;
  for (const Case& c : cases) {
    for (const peel::PeelCorner corner : {1, 3}) {
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.percent
                                      << " fold " << c.foldAngle << " corner " << corner);
      peel::PeelShadowFrame f;
      peel::PreparePeelShadowFrame(&f, nullptr, c.width, c.height, 4, c.width * 4, c.percent,
                                   c.percent + 70.0f, corner, c.shadow, c.foldAngle, 1.0);
      ASSERT_TRUE(f.active);
      std::vector<uint16_t> run(static_cast<size_t>(c.width) + 16);
      for (const bool avx2 : {true, false}) {
        if (avx2 && !f.avx2Factors) continue;
        f.avx2Factors = avx2;
        SCOPED_TRACE(avx2 ? "AVX2" : "portable");
        for (int32_t i = 0; i <= f.lastRow + 1; i += (i % 7 == 3 ? 1 : 5)) {
          const peel::PeelShadowRow row = peel::PeelShadowRowOf(f, i);
          // 21: eight columns a register twice, then five.
          for (const int32_t length : {1, 7, 21, 32, c.width + 6}) {
            for (int32_t first = -3; first < c.width;
                 first += (length < 32 ? 3 * length + 1 : 29)) {
              const bool any = peel::PeelShadowFactors(f, row, first, length, run.data());
              bool expected = false;
              for (int32_t k = 0; k < length; ++k) {
                const uint32_t factor = peel::PeelShadowFactor(f, row, first + k);
                expected = expected || factor != 256;
                ASSERT_EQ(run[k], factor) << "row " << i << " column " << first + k;
              }
              ASSERT_EQ(any, expected) << "row " << i << " from " << first << ", " << length;
              shaded += any ? 1 : 0;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(shaded, 100);  // the cases do reach the shadow
}

// Inside the roll the shadow grows towards the fold, and under a roll this
// wide a level spans columns: a run of 32 lying there can have only its last
// column shaded, one lane of eight below 256 when the factors go eight a
// register. Each start along rows of such a frame, by both loops, still says
// true exactly when a factor is below 256.
TEST(PeelShadow, RunShadedOnlyAtItsEndSaysSo) {
  peel::PeelShadowFrame f;
  peel::PreparePeelShadowFrame(&f, nullptr, 1920, 1080, 4, 1920 * 4, 55.0f, 125.0f, 1, 0.6,
                               peel::kDefaultFoldAngle, 2.0);
  ASSERT_TRUE(f.active);
  int lastAlone = 0;
  for (const bool avx2 : {true, false}) {
    if (avx2 && !f.avx2Factors) continue;
    f.avx2Factors = avx2;
    SCOPED_TRACE(avx2 ? "AVX2" : "portable");
    for (int32_t i = 0; i <= f.lastRow; i += 5) {
      const peel::PeelShadowRow row = peel::PeelShadowRowOf(f, i);
      for (int32_t first = 0; first + 32 <= f.width; ++first) {
        uint16_t run[32];
        const bool any = peel::PeelShadowFactors(f, row, first, 32, run);
        int shaded = 0;
        for (int32_t k = 0; k < 32; ++k) {
          ASSERT_EQ(run[k], peel::PeelShadowFactor(f, row, first + k))
              << "row " << i << " column " << first + k;
          shaded += run[k] != 256 ? 1 : 0;
        }
        ASSERT_EQ(any, shaded > 0) << "row " << i << " from " << first;
        lastAlone += shaded == 1 && run[31] != 256 ? 1 : 0;
      }
    }
  }
  EXPECT_GT(lastAlone, 0);  // the rows do hold such runs
}

// The roll's far edge (d = -2t) casts nothing: in every host frame the pixels
// just past it, on the flat outgoing picture, are those of the frame without
// shadow, and the outgoing grey itself.
TEST(PeelShadow, NothingIsCastPastTheRollsFarEdge) {
  const Flat p;
  // Later the roll's far edge has left the frame.
  for (const float progress : {0.03f, 0.1f, 0.2f, 0.35f, 0.45f}) {
    for (const bool smooth : {false, true}) {
      SCOPED_TRACE(testing::Message() << "progress " << progress << (smooth ? " smooth" : ""));
      const std::vector<uint8_t> plain = p.Frame(progress, {smooth, 0.0});
      const std::vector<uint8_t> shaded = p.Frame(progress, {smooth, 1.0});
      const float percent = progress * 100.0f;
      const peel::PeelGeometry g =
          peel::MakePeelGeometry(Flat::kWidth, Flat::kHeight, percent, percent + 70.0f);
      const double t = g.curlRadius;
      // A pixel's width in d, so that smooth edges at the far edge are left out.
      const double pixel = 2.0 * g.foldSin / (g.peelColumnCount - 1) +
                           2.0 * g.foldCos / (g.lastPeelRow > 0 ? g.lastPeelRow : 1);
      int past = 0;
      for (int32_t r = 0; r <= g.lastPeelRow && r < Flat::kHeight; ++r) {
        const double v = peel::RowCoordinate(g, r);
        for (int32_t j = 0; j < Flat::kWidth; ++j) {
          const double d = peel::FoldDistance(g, peel::ColumnCoordinate(g, j), v);
          if (!(d < -2.0 * t - 2.0 * pixel && d > -2.4 * t)) continue;
          const size_t at = static_cast<size_t>(r) * Flat::kStride + static_cast<size_t>(j) * 3;
          for (size_t k = at; k < at + 3; ++k) {
            ASSERT_EQ(shaded[k], plain[k]) << "row " << r << " column " << j;
            ASSERT_EQ(shaded[k], 200) << "row " << r << " column " << j;
          }
          ++past;
        }
      }
      EXPECT_GT(past, 20);
    }
  }
}

// The shadow's model as its description gives it (peel_shadow.h), worked out
// here from the geometry: the strength p of canonical pixel (i, j), 0 to 1,
// with d counted in whole levels of t / 1024 (the level the pixel lies in;
// `nudge` takes the one beside it). A pixel's channel c becomes c * (1 - p)
// to within the 8.8 factor's rounding.
double SmoothStepOf(double x) { return x <= 0.0 ? 0.0 : x >= 1.0 ? 1.0 : x * x * (3.0 - 2.0 * x); }

double ModelStrength(const peel::PeelGeometry& g, float percent, double shadow, int32_t i,
                     int32_t j, int nudge) {
  const double s = g.foldSin, c = g.foldCos, t = g.curlRadius;
  if (i > g.lastPeelRow) return 0.0;
  const double v = g.lastPeelRow == 0 ? -1.0 : 2.0 * i / g.lastPeelRow - 1.0;
  const double u = 2.0 * (j - g.firstPeelColumn) / (g.peelColumnCount - 1) - 1.0;
  const double q = static_cast<double>(percent) / 100.0;
  const double envelope = SmoothStepOf(std::min(q, 1.0 - q) / 0.1);  // a tenth at each end
  const double rowFade = SmoothStepOf((1.0 - v) / (0.5 * t));       // towards the far row
  const double columnFade = SmoothStepOf((u + 1.0) / (0.5 * t));    // towards the first column
  // The sheet the roll holds at this row's fold: at the fold the roll shows
  // the point a quarter turn from the axis foot (d = -t), so (pi/2 - 1) t past
  // the fold along its normal (s, -c).
  const double foldU = (s - (1.0 - v) * c) / s;
  const double beyond = (1.570795 - 1.0) * t;
  const double x = foldU + beyond * s, y = v - beyond * c;
  const double inside = std::min(1.0 - std::fabs(x), 1.0 - std::fabs(y)) / t;
  const double sheet = SmoothStepOf(inside / 0.25);
  const double d = u * s + (1.0 - v) * c - s;
  const double level = std::floor(d / t * 1024.0) + nudge;
  double profile = 0.0;  // 0.45 t = 461 levels on the revealed side, 0.15 t = 154 in the roll
  if (level >= 0.0 && level < 461.0) profile = std::pow((461.0 - level) / 461.0, 2.0);
  if (level < 0.0 && level > -154.0) profile = std::pow((154.0 + level) / 154.0, 2.0);
  return std::min(shadow, 1.0) * 0.75 * envelope * rowFade * sheet * columnFade * profile;
}

// Flat pictures at the start, the middle and the end of a transition, the box
// inside the frame and past its last row, corners that mirror rows and
// columns: every channel is the unshaded frame's times 1 - p, to within the
// rounding of the 8.8 factor and of the product, and that rounding is to
// nearest (no bias), the fourth byte kept.
TEST(PeelShadow, FlatFramesFollowTheModelWorkedOutHere) {
  constexpr int32_t kWidth = 320, kHeight = 180;
  struct Case {
    float progress;
    peel::PeelCorner corner;
    int32_t pixelBytes;
    double shadow;
  };
  const Case cases[] = {{0.05f, 1, 3, 1.0}, {0.15f, 2, 4, 1.0}, {0.5f, 3, 3, 0.6},
                        {0.5f, 1, 4, 1.0},  {0.95f, 4, 4, 1.0}, {0.95f, 2, 3, 0.8}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "progress " << k.progress << ", corner " << k.corner
                                    << ", shadow " << k.shadow);
    const int32_t stride = kWidth * k.pixelBytes;
    const std::vector<uint8_t> outgoing(static_cast<size_t>(stride) * kHeight, 255);
    const std::vector<uint8_t> incoming(outgoing.size(), 231);
    const peel::PeelRequest request{k.progress, false, k.corner, {250, 250, 250}};
    const auto frame = [&](double shadow) {
      std::vector<uint8_t> out(outgoing.size());
      peel::RenderPeelLookRequest(request, {false, shadow}, outgoing.data(), incoming.data(),
                                  out.data(), kWidth, kHeight, k.pixelBytes, stride);
      return out;
    };
    const std::vector<uint8_t> plain = frame(0.0), shaded = frame(k.shadow);
    const float percent = k.progress * 100.0f;
    const peel::PeelGeometry g = peel::MakePeelGeometry(kWidth, kHeight, percent, percent + 70.0f);
    const bool mirrorRows = k.corner == 2 || k.corner == 4;
    const bool mirrorColumns = k.corner == 2 || k.corner == 3;
    double errors = 0.0, worst = 0.0, worstBeyond = 0.0;
    std::string worstAt;
    int shadedChannels = 0, shadedInLastRow = 0, shadedNearCorner = 0;
    for (int32_t i = 0; i < kHeight; ++i) {
      const int32_t row = mirrorRows ? kHeight - 1 - i : i;
      const bool nearCorner = peel::RowCoordinate(g, i) + 1.0 < 0.5 * g.curlRadius;
      for (int32_t j = 0; j < kWidth; ++j) {
        const int32_t column = mirrorColumns ? kWidth - 1 - j : j;
        const size_t at =
            static_cast<size_t>(row) * stride + static_cast<size_t>(column) * k.pixelBytes;
        const double level = peel::FoldDistance(g, peel::ColumnCoordinate(g, j),
                                                peel::RowCoordinate(g, i)) /
                             g.curlRadius * 1024.0;
        const double fraction = level - std::floor(level);
        for (int32_t b = 0; b < 3; ++b) {
          const double c = plain[at + b];
          // Nearer than a hundredth of a level to the next, the pixel may lie in either.
          double error = 1e9;
          for (const int nudge : {0, fraction < 0.01 ? -1 : 0, fraction > 0.99 ? 1 : 0}) {
            const double e =
                shaded[at + b] - c * (1.0 - ModelStrength(g, percent, k.shadow, i, j, nudge));
            if (std::fabs(e) < std::fabs(error)) error = e;
          }
          // The factor to the nearest 1/256 (and the strength's 16-bit
          // truncations), the product to the nearest byte.
          const double beyond = std::fabs(error) - (0.5 + c * 0.52 / 256.0);
          if (beyond > worstBeyond) {
            worstBeyond = beyond;
            worstAt = "row " + std::to_string(i) + " column " + std::to_string(j) + ": " +
                      std::to_string(shaded[at + b]) + " from " + std::to_string(plain[at + b]) +
                      ", off by " + std::to_string(error);
          }
          if (shaded[at + b] == plain[at + b]) continue;
          errors += error;
          worst = std::max(worst, std::fabs(error));
          ++shadedChannels;
          shadedInLastRow += i == kHeight - 1;
          shadedNearCorner += nearCorner;
        }
        if (k.pixelBytes == 4) ASSERT_EQ(shaded[at + 3], plain[at + 3]);
      }
    }
    // The cases reach the rows where faults would show: within half a radius
    // of the peeled corner's row (until the fold meets them left of the
    // frame) and, where the box passes the frame's edge, the frame's last row.
    EXPECT_EQ(worstAt, "");
    EXPECT_GT(shadedChannels, 100);
    if (k.progress <= 0.5f) EXPECT_GT(shadedNearCorner, 0);
    if (g.lastPeelRow >= kHeight) EXPECT_GT(shadedInLastRow, 0);
    EXPECT_LT(std::fabs(errors / shadedChannels), 0.1) << "mean of " << shadedChannels;
    EXPECT_GT(worst, 0.0);
  }
}

}  // namespace
}  // namespace peel_test
