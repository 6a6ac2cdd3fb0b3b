// The smooth renderer: the fast one against the plain one byte for byte, and
// what its edges look like.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "identity_requests.h"
#include "peel/render_peel.h"
#include "peel/render_peel_smooth.h"
#include "peel/render_peel_smooth_reference.h"

namespace peel_test {
namespace {

// Both smooth renderers into copies of one noisy buffer (guards included);
// "" when every byte agrees and the plain one kept the guards.
std::string SmoothDifference(const IdentityRequest& q) {
  const auto [outgoing, incoming, frame, at] = NoisyBuffers(q);
  const std::vector<uint8_t> own = OwnBackPicture(q);
  const peel::PeelStyle style = StyleOf(q, outgoing, own, at);
  std::vector<uint8_t> fast = frame, plain = frame;
  peel::RenderPeelSmoothStyled(outgoing.data() + at, incoming.data() + at, fast.data() + at,
                               q.width, q.height, q.pixelBytes, q.stride, q.percent, q.curlAngle,
                               q.corner, q.colour, style);
  peel::RenderPeelSmoothReferenceStyled(outgoing.data() + at, incoming.data() + at,
                                        plain.data() + at, q.width, q.height, q.pixelBytes,
                                        q.stride, q.percent, q.curlAngle, q.corner, q.colour,
                                        style);
  // The same frame by ranges of rows, the last range first: 1 row, or a few.
  std::vector<uint8_t> ranged = frame;
  const int32_t rangeRows = q.seed % 2 == 0 ? 1 : 1 + static_cast<int32_t>(q.seed % 23);
  std::vector<double> table(q.seed % 5 == 0 ? 0 : peel::PeelColumnTableSize(q.width));
  peel::PeelSmoothFrame rows;
  peel::PreparePeelSmoothFrame(&rows, table.data(), table.size(), outgoing.data() + at,
                               incoming.data() + at, ranged.data() + at, q.width, q.height,
                               q.pixelBytes, q.stride, q.percent, q.curlAngle, q.corner, q.colour,
                               style);
  for (int32_t end = peel::PeelFrameRows(rows.exact); end > 0; end -= rangeRows) {
    peel::RenderPeelSmoothRows(rows, end - rangeRows, end);
  }
  const std::string guards = GuardDifference(q, plain, at);
  if (!guards.empty()) return "the plain smooth renderer: " + guards;
  if (fast == plain && ranged != plain) return Describe(q) + ": the row ranges differ";
  if (fast == plain) return "";
  size_t k = 0;
  while (fast[k] == plain[k]) ++k;
  const long inFrame = static_cast<long>(k) - static_cast<long>(kRequestGuard);
  char where[128];
  std::snprintf(where, sizeof where, ": differs at frame byte %ld (row %ld): %d, plain %d",
                inFrame, inFrame >= 0 ? inFrame / q.stride : -1L, fast[k], plain[k]);
  return Describe(q) + where;
}

void ExpectIdentical(const std::vector<IdentityRequest>& table) {
  int failures = 0;
  for (const IdentityRequest& q : table) {
    const std::string difference = SmoothDifference(q);
    if (difference.empty()) continue;
    ADD_FAILURE() << difference;
    if (++failures == 5) return;
  }
}

// Frames as large as the products draw, where the fast one skips the most.
std::vector<IdentityRequest> LargeRequests() {
  std::vector<IdentityRequest> table;
  uint32_t seed = 500;
  for (const float progress : {0.04f, 0.3f, 0.55f, 0.68f}) {
    for (const peel::PeelCorner corner : {1, 2}) {
      IdentityRequest q{1280, 720, corner == 2 ? 4 : 3, 0, 0, 720};
      q.stride = 1280 * q.pixelBytes;
      q.percent = progress * 100.0f;
      q.curlAngle = q.percent + 70.0f;
      q.corner = corner;
      q.colour = {240, 200, 20};
      q.seed = ++seed;
      table.push_back(q);
    }
  }
  return table;
}

TEST(RenderPeelSmooth, FastMatchesPlainOnARandomTable) {
  // Every third random request: the plain renderer is slow.
  const std::vector<IdentityRequest> random = RandomRequests();
  std::vector<IdentityRequest> some;
  for (size_t k = 0; k < random.size(); k += 3) some.push_back(random[k]);
  ExpectIdentical(some);
}

TEST(RenderPeelSmooth, FastMatchesPlainAcrossLooks) { ExpectIdentical(LookRequests()); }

TEST(RenderPeelSmooth, FastMatchesPlainOnEdgeSizes) {
  // Up to 700 wide: the wider ones only test the exact renderer's column table.
  std::vector<IdentityRequest> table;
  for (const IdentityRequest& q : EdgeSizeRequests()) {
    if (q.width <= 700) table.push_back(q);
  }
  ExpectIdentical(table);
}

TEST(RenderPeelSmooth, FastMatchesPlainOnDirectArguments) {
  ExpectIdentical(DirectArgumentRequests());
}

TEST(RenderPeelSmooth, FastMatchesPlainOnLargeFrames) { ExpectIdentical(LargeRequests()); }

// R = height - 1, height and height + 1, with guards before, after and beside
// the region that neither renderer may touch.
TEST(RenderPeelSmooth, FastMatchesPlainWhereTheBoxEndsAtTheLastRow) {
  ExpectIdentical(LastRowRequests());
}

// Front samples one column left of the region, with guards beside the rows.
TEST(RenderPeelSmooth, FastMatchesPlainWhereFrontSamplesLeaveTheRegion) {
  ExpectIdentical(OverhangRequests());
}

// One- and two-column boxes and R = 1: frames the edge search leaves to the
// plain supersampling of every pixel.
TEST(RenderPeelSmooth, FastMatchesPlainOnNarrowBoxes) { ExpectIdentical(NarrowBoxRequests()); }

// Two flat pictures, a 3-byte 160 x 120 region.
struct FlatPair {
  static constexpr int32_t kWidth = 160, kHeight = 120, kStride = 480;
  std::vector<uint8_t> outgoing = std::vector<uint8_t>(kStride * kHeight, 200);
  std::vector<uint8_t> incoming = std::vector<uint8_t>(kStride * kHeight, 10);
  std::vector<uint8_t> Smooth(float percent) const {
    std::vector<uint8_t> out(outgoing.size(), 0x5A);
    peel::RenderPeelSmooth(outgoing.data(), incoming.data(), out.data(), kWidth, kHeight, 3,
                           kStride, percent, percent + 70.0f, 1, {0, 0, 0});
    return out;
  }
  std::vector<uint8_t> Exact(float percent) const {
    std::vector<uint8_t> out(outgoing.size(), 0x5A);
    peel::RenderPeelOverOutgoing(outgoing.data(), incoming.data(), out.data(), kWidth, kHeight,
                                 3, kStride, percent, percent + 70.0f, 1, {0, 0, 0});
    return out;
  }
};

TEST(RenderPeelSmooth, EndsOfTheTransitionAreTheSources) {
  FlatPair p;
  std::mt19937 noise(7);
  for (auto* bytes : {&p.outgoing, &p.incoming}) {
    for (auto& b : *bytes) b = static_cast<uint8_t>(noise());
  }
  EXPECT_EQ(p.Smooth(0.0f), p.outgoing);
  EXPECT_EQ(p.Smooth(100.0f), p.incoming);
}

TEST(RenderPeelSmooth, FarFromEveryEdgeEqualsTheExactFrame) {
  FlatPair p;
  std::mt19937 noise(9);
  for (auto* bytes : {&p.outgoing, &p.incoming}) {
    for (auto& b : *bytes) b = static_cast<uint8_t>(noise());
  }
  const std::vector<uint8_t> smooth = p.Smooth(30.0f), exact = p.Exact(30.0f);
  // Deep in the revealed corner, on the flat sheet, and in the middle of the back.
  for (const auto& pixel : {std::pair<int, int>{2, 157}, {110, 10}, {40, 110}}) {
    const size_t at = pixel.first * FlatPair::kStride + pixel.second * 3;
    EXPECT_EQ(0, std::memcmp(smooth.data() + at, exact.data() + at, 3))
        << "row " << pixel.first << " column " << pixel.second;
  }
}

TEST(RenderPeelSmooth, TheFoldStepsThroughIntermediateLevels) {
  // Along the fold a black back meets incoming 10: two levels in the exact frame.
  FlatPair p;
  const std::vector<uint8_t> smooth = p.Smooth(30.0f), exact = p.Exact(30.0f);
  std::set<int> exactLevels, between;
  int rows = 0;
  for (int32_t row = 10; row < 60; ++row) {
    const uint8_t* e = exact.data() + row * FlatPair::kStride;
    const uint8_t* m = smooth.data() + row * FlatPair::kStride;
    int32_t j = FlatPair::kWidth - 1;
    while (j > 0 && e[j * 3] == 10) --j;  // last column left of the revealed run
    ASSERT_EQ(e[j * 3], 0) << "row " << row;
    bool twoLevels = true;
    for (int32_t k = j - 2; k <= j + 2; ++k) twoLevels = twoLevels && (e[k * 3] % 10) == 0 && e[k * 3] <= 10;
    if (!twoLevels) continue;  // the folded front reaches the fold here
    ++rows;
    for (int32_t k = j - 2; k <= j + 2; ++k) {
      exactLevels.insert(e[k * 3]);
      if (m[k * 3] > 0 && m[k * 3] < 10) between.insert(m[k * 3]);
    }
  }
  EXPECT_GE(rows, 10);
  EXPECT_EQ(exactLevels, (std::set<int>{0, 10}));
  EXPECT_GE(between.size(), 3u);
}

}  // namespace
}  // namespace peel_test
