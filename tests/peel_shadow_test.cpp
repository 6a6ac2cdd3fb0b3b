// The lifted sheet's shadow: the fast shadow against the plain one byte for
// byte over exact and smooth frames, whole and in row ranges; no shadow keeps
// today's frames; and what the shadow does to a picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame_requests.h"
#include "identity_requests.h"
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
  const uint8_t* out = outgoing.data() + at;
  const uint8_t* in = incoming.data() + at;
  const double shadow = ShadowOf(q.seed);
  // Three copies of the same noise. Since whole buffers are compared at the end, a byte that one
  // path writes outside the picture or leaves undrawn shows up as well as a wrong pixel.
  std::vector<uint8_t> plain = frame, fast = frame, ranged = frame;
  const size_t offset = at;  // a lambda may not name a structured binding
  // Fills in *s for one buffer; the ShadeRows calls afterwards reach the pixels through s alone,
  // so it must be prepared again before another buffer is shaded.
  const auto shade = [&](std::vector<uint8_t>& bytes, peel::PeelShadowFrame* s) {
    peel::PreparePeelShadowFrame(s, bytes.data() + offset, q.width, q.height, q.pixelBytes, q.stride,
                                 q.percent, q.curlAngle, q.corner, shadow);
  };
  peel::PeelShadowFrame s;
  if (smooth) {
    peel::RenderPeelSmoothReference(out, in, plain.data() + at, q.width, q.height, q.pixelBytes,
                                    q.stride, q.percent, q.curlAngle, q.corner, q.colour);
  } else {
    // The exact reference is given a frame that already holds the outgoing picture, to match
    // RenderPeelOverOutgoing below; the smooth reference gets no such copy. The width and pixel
    // size are tested first because a negative one would turn into a huge length in the memcpy.
    for (int32_t r = 0; r < q.height && q.width > 0 && q.pixelBytes > 0; ++r) {
      const size_t row = at + static_cast<size_t>(r) * q.stride;
      std::memcpy(plain.data() + row, outgoing.data() + row,
                  static_cast<size_t>(q.width) * q.pixelBytes);
    }
    peel::RenderPeelReference(out, in, plain.data() + at, q.width, q.height, q.pixelBytes,
                              q.stride, q.percent, q.curlAngle, q.corner, q.colour);
  }
  shade(plain, &s);
  peel::ShadeRowsEveryPixel(s, 0, q.height);

  (smooth ? peel::RenderPeelSmooth : peel::RenderPeelOverOutgoing)(
      out, in, fast.data() + at, q.width, q.height, q.pixelBytes, q.stride, q.percent,
      q.curlAngle, q.corner, q.colour);
  shade(fast, &s);
  peel::ShadeRows(s, 0, q.height);

  const int32_t rangeRows = 1 + static_cast<int32_t>(q.seed % 19);
  std::vector<double> table(peel::PeelColumnTableSize(q.width));
  // The smooth frame holds an exact one, and the exact mode fills in just that part, so the loop
  // below can take its row count from rows.exact in both modes.
  peel::PeelSmoothFrame rows;
  if (smooth) {
    peel::PreparePeelSmoothFrame(&rows, table.data(), table.size(), out, in, ranged.data() + at,
                                 q.width, q.height, q.pixelBytes, q.stride, q.percent,
                                 q.curlAngle, q.corner, q.colour);
  } else {
    peel::PreparePeelFrame(&rows.exact, table.data(), table.size(), out, in, ranged.data() + at,
                           q.width, q.height, q.pixelBytes, q.stride, q.percent, q.curlAngle,
                           q.corner, q.colour);
  }
  shade(ranged, &s);
  // Runs from the last range to the first. The start may fall below zero and the row functions
  // have to cope with that: 20 rows in ranges of 8 are drawn as 12 to 20, 4 to 12 and -4 to 4. No
  // rows means no call.
  for (int32_t end = peel::PeelFrameRows(rows.exact); end > 0; end -= rangeRows) {
    if (smooth) {
      peel::RenderPeelSmoothRows(rows, end - rangeRows, end);
    } else {
      peel::RenderPeelRows(rows.exact, end - rangeRows, end);
    }
    // Each range is shaded while the rows before it are still undrawn noise, so a shadow that
    // depended on those rows would show as a difference.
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

TEST(PeelShadow, FastMatchesPlainOverSmoothFrames) {
  // The plain smooth renderer is slow: a part of each table.
  ExpectIdentical(RandomRequests(), 6, true);
  ExpectIdentical(UpTo700Wide(EdgeSizeRequests()), 3, true);
  ExpectIdentical(DirectArgumentRequests(), 2, true);
}

// The host entry's three forms against its plain one, end frames included;
// with no shadow, the frames RenderPeelRequest draws today.
TEST(PeelShadow, LookEntryMatchesItsPlainFormAndKeepsTodaysFramesWithoutShadow) {
  const float progresses[] = {0.0f, 1.0f, 0.02f, 0.3f, 0.5f, 0.68f, 0.97f};
  int32_t seed = 0;
  for (const float progress : progresses) {
    for (const peel::PeelCorner corner : {1, 2, 3, 4}) {
      for (const double shadow : {0.0, 0.6, 1.0}) {
        // The running count varies the mode, the direction and the pixel size without more loops:
        // 1 is exact, forward and 4-byte, 12 is smooth, reversed and 3-byte.
        const bool smooth = (++seed % 2) == 0, reverse = seed % 3 == 0;
        IdentityRequest q{293, 171, seed % 4 == 0 ? 3 : 4, 2, 1, 174};
        q.stride = (q.width + 4) * q.pixelBytes;
        q.seed = static_cast<uint32_t>(seed);
        const auto [outgoing, incoming, frame, at] = NoisyBuffers(q);
        const uint8_t* a = outgoing.data() + at;
        const uint8_t* b = incoming.data() + at;
        const peel::PeelRequest request{progress, reverse, corner, {250, 120, 3}};
        const peel::PeelLook look{smooth, shadow};
        std::vector<uint8_t> plain = frame, one = frame, rows = frame;
        peel::RenderPeelLookReference(request, look, a, b, plain.data() + at, q.width, q.height,
                                      q.pixelBytes, q.stride);
        peel::RenderPeelLookRequest(request, look, a, b, one.data() + at, q.width, q.height,
                                    q.pixelBytes, q.stride);
        std::vector<double> table(peel::PeelColumnTableSize(q.width));
        peel::PeelLookFrame f;
        peel::PreparePeelLookFrame(&f, table.data(), table.size(), request, look, a, b,
                                   rows.data() + at, q.width, q.height, q.pixelBytes, q.stride);
        for (int32_t first = 0; first < peel::PeelLookFrameRows(f); first += 45) {
          peel::RenderPeelLookRows(f, first, first + 45);
        }
        SCOPED_TRACE(testing::Message() << "progress " << progress << ", corner " << corner
                                        << ", shadow " << shadow << (smooth ? ", smooth" : ""));
        EXPECT_EQ(FirstByte(one, plain, q.stride), "");
        EXPECT_EQ(FirstByte(rows, plain, q.stride), "");
        // Frames with a shadow have no counterpart in RenderPeelRequest, which takes no look;
        // below, the renderer is passed in to match the mode.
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

// The Windows entry's frames drawn through the look without shadow, whole and
// in ranges of rows: the golden hashes.
template <bool kRows>
int32_t PEEL_CDECL ApplyWithoutShadow(int32_t renderFlag, const EffApplyParams* record) {
  if (renderFlag == 0) return 1;
  int32_t frameWidth;
  std::memcpy(&frameWidth, record->frameHeader + 4, sizeof frameWidth);
  const int32_t stride = peel::FrameStride(frameWidth);
  // Offset of the region's first pixel, worked out in 64 bits so that a large regionY times stride
  // does not overflow 32: x 10 and y 2 with a stride of 1920 give 30 + 3840 = 3870.
  const ptrdiff_t offset = static_cast<ptrdiff_t>(static_cast<int64_t>(record->regionX) * 3 +
                                                  static_cast<int64_t>(record->regionY) * stride);
  const peel::PeelRequest request = peel::RequestOf(*record);
  const uint8_t* a = record->srcABits + offset;
  const uint8_t* b = record->srcBBits + offset;
  uint8_t* out = record->dstBits + offset;
  const int32_t width = record->regionWidth, height = record->regionHeight;
  // The empty braces take PeelLook's default values, so the golden hashes also hold those defaults
  // to a look without shadow.
  if (!kRows) return peel::RenderPeelLookRequest(request, {}, a, b, out, width, height, 3, stride);
  std::vector<double> table(peel::PeelColumnTableSize(width));
  peel::PeelLookFrame f;
  peel::PreparePeelLookFrame(&f, table.data(), table.size(), request, {}, a, b, out, width,
                             height, 3, stride);
  for (int32_t first = 0; first < peel::PeelLookFrameRows(f); first += 16) {
    peel::RenderPeelLookRows(f, first, first + 16);
  }
  return 1;
}

TEST(PeelShadow, NoShadowKeepsTheGoldenFrames) {
  // The field order is that of the initialisers in golden_frames.inc, so the two change together.
  struct GoldenCase {
    int32_t width, height;
    uint32_t progressBits;
    uint32_t cornerFlags, directionFlags, colour;
    uint64_t hash;
  };
  const GoldenCase cases[] = {
#include "golden_frames.inc"
  };
  size_t index = 0;
  for (const GoldenCase& c : cases) {
    const FrameRequest q{c.width, c.height, 0, 0, c.width, c.height,
                         c.progressBits, c.cornerFlags, c.directionFlags, c.colour};
    EXPECT_EQ(HashOfRequest(q, index, ApplyWithoutShadow<false>), c.hash) << index;
    EXPECT_EQ(HashOfRequest(q, index, ApplyWithoutShadow<true>), c.hash) << index;
    ++index;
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

}  // namespace
}  // namespace peel_test
