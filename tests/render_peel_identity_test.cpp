// RenderPeel, and each set of lanes it may choose, against the plain reference
// renderer: byte for byte, guard bytes and the frame around the region included.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>

#include "identity_requests.h"
#include "peel/peel_geometry.h"
#include "peel/render_peel_reference.h"

namespace peel_test {
namespace {

void ExpectIdentical(const std::vector<IdentityRequest>& table) {
  const std::vector<FastVariant> variants = FastVariants();
  int failures = 0;
  for (const IdentityRequest& q : table) {
    const std::string difference = FirstDifference(q, variants);
    if (difference.empty()) continue;
    ADD_FAILURE() << difference;
    if (++failures == 5) return;  // a few reports are enough to go on
  }
}

TEST(RenderPeelIdentity, MatchesTheReferenceOnARandomTable) { ExpectIdentical(RandomRequests()); }

TEST(RenderPeelIdentity, MatchesTheReferenceAcrossLooks) { ExpectIdentical(LookRequests()); }

TEST(RenderPeelIdentity, MatchesTheReferenceOnEdgeSizes) { ExpectIdentical(EdgeSizeRequests()); }

TEST(RenderPeelIdentity, MatchesTheReferenceOnDirectArguments) {
  ExpectIdentical(DirectArgumentRequests());
}

// Memory row and column of canonical (i, j) in a region of q's corner.
std::pair<int32_t, int32_t> MemoryPixel(const IdentityRequest& q, int32_t i, int32_t j) {
  const bool rows = q.corner == 2 || q.corner == 4, columns = q.corner == 2 || q.corner == 3;
  return {rows ? q.height - 1 - i : i, columns ? q.width - 1 - j : j};
}

TEST(RenderPeelIdentity, MatchesTheReferenceWhereTheBoxEndsAtTheLastRow) {
  const std::vector<IdentityRequest> table = LastRowRequests();
  // The table holds R = height - 1, height and height + 1 for every size.
  std::set<std::pair<int32_t, int32_t>> reached;
  for (const IdentityRequest& q : table) {
    const int32_t R = peel::MakePeelGeometry(q.width, q.height, q.percent, q.curlAngle).lastPeelRow;
    reached.insert({q.height, R - q.height});
  }
  for (const int32_t height : {1, 3, 5, 20, 41, 48, 121, 2, 200, 37}) {
    for (const int32_t past : {-1, 0, 1}) {
      EXPECT_EQ(reached.count({height, past}), 1u)
          << "height " << height << ", R - height " << past;
    }
  }
  ExpectIdentical(table);
}

// A front sample lies beyond the fold from its own pixel, toward the peeled
// corner: never on a later row. So those of a box past the region reach its
// last row and never the row past it; the front copy's bound there is never
// met. Left of the region, rounding does put a few (OverhangRequests). The
// tables reach both, and every variant must take them as the reference does.
TEST(RenderPeelIdentity, FrontSamplesOfABoxPastTheRegion) {
  std::vector<IdentityRequest> table = LastRowRequests();
  for (const IdentityRequest& q : OverhangRequests()) table.push_back(q);
  int onLastRow = 0, leftOfRegion = 0;
  for (const IdentityRequest& q : table) {
    const peel::PeelGeometry g = peel::MakePeelGeometry(q.width, q.height, q.percent, q.curlAngle);
    if (g.lastPeelRow < q.height) continue;
    for (int32_t i = 0; i < q.height; ++i) {
      const double v = peel::RowCoordinate(g, i);
      for (int32_t j = g.firstPeelColumn > 0 ? g.firstPeelColumn : 0; j < q.width; ++j) {
        const double u = peel::ColumnCoordinate(g, j);
        const double d = peel::FoldDistance(g, u, v);
        if (!peel::InCurlBand(g, d) || d < -g.curlRadius) continue;
        const peel::RollSample r = peel::RollSamples(g, u, v);
        if (peel::InUnitSquare(r.backSample) || !peel::InUnitSquare(r.frontSample)) continue;
        const peel::PixelPosition p = peel::SampleToPixel(g, r.frontSample);
        EXPECT_LE(p.row, i) << Describe(q) << " at " << i << ", " << j;
        if (p.row == q.height - 1 && p.column >= 0) ++onLastRow;
        if (p.column < 0) ++leftOfRegion;
      }
    }
  }
  EXPECT_GE(onLastRow, 50);
  EXPECT_GE(leftOfRegion, 5);
  ExpectIdentical(OverhangRequests());
}

TEST(RenderPeelIdentity, MatchesTheReferenceWhereTheFoldMeetsTheLastColumn) {
  const std::vector<IdentityRequest> table = FoldEndRequests();
  for (const IdentityRequest& q : table) {
    // d is exactly 0 at canonical (R, width - 1): u = v = 1, so u s + (1 - v) c - s = 0.
    const peel::PeelGeometry g = peel::MakePeelGeometry(q.width, q.height, q.percent, q.curlAngle);
    ASSERT_LT(g.lastPeelRow, q.height) << Describe(q);
    const double u = peel::ColumnCoordinate(g, q.width - 1);
    const double v = peel::RowCoordinate(g, g.lastPeelRow);
    EXPECT_EQ(peel::FoldDistance(g, u, v), 0.0) << Describe(q);
    // And the reference draws that pixel over what the destination held.
    auto [outgoing, incoming, frame, at] = NoisyBuffers(q);
    std::vector<uint8_t> drawn = frame;
    peel::RenderPeelReference(outgoing.data() + at, incoming.data() + at, drawn.data() + at,
                              q.width, q.height, q.pixelBytes, q.stride, q.percent, q.curlAngle,
                              q.corner, q.colour);
    const auto [row, column] = MemoryPixel(q, g.lastPeelRow, q.width - 1);
    const size_t pixel = at + static_cast<size_t>(row) * q.stride + column * q.pixelBytes;
    EXPECT_NE(0, std::memcmp(drawn.data() + pixel, frame.data() + pixel, q.pixelBytes))
        << Describe(q);
  }
  ExpectIdentical(table);
}

TEST(RenderPeelIdentity, MatchesTheReferenceOnNarrowBoxes) {
  const std::vector<IdentityRequest> table = NarrowBoxRequests();
  bool oneColumn = false, twoColumns = false, twoRows = false;
  for (const IdentityRequest& q : table) {
    const peel::PeelGeometry g = peel::MakePeelGeometry(q.width, q.height, q.percent, q.curlAngle);
    oneColumn = oneColumn || (g.peelColumnCount == 1 && g.lastPeelRow >= 2);
    twoColumns = twoColumns || (g.peelColumnCount == 2 && g.lastPeelRow >= 2);
    twoRows = twoRows || (g.lastPeelRow == 1 && g.peelColumnCount >= 3);
  }
  EXPECT_TRUE(oneColumn && twoColumns && twoRows);
  ExpectIdentical(table);
}

}  // namespace
}  // namespace peel_test
