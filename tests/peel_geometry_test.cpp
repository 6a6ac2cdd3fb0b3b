/*
 * Checks the box, fold and curl values that MakePeelGeometry derives from a picture size, a
 * percentage and an angle, and the helpers that use them. Each test builds its own geometry, so
 * none depends on another. Pixels inside the box map to coordinates from -1 to 1, in which the
 * fold and curl tests work. Rules that must hold exactly are compared without tolerance, and
 * rounded results with a small one.
 */
#include "peel/peel_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace peel {
namespace {

TEST(PeelGeometry, BoxExtentFollowsPercent) {
  struct Case {
    int32_t width, height;
    float percent, curlAngle;
    // In every row n is width - o, as the box ends at the last column: 160 - 116 = 44, and 160 +
    // 58 = 218 when o is -58. The box may thus begin left of the picture, and R may lie below its
    // last row.
    int32_t R, o, n;
  };
  const Case cases[] = {
      {160, 120, 10.0f, 80.0f, 32, 116, 44},
      {160, 120, 30.000001907348633f, 100.0f, 98, 28, 132},
      {160, 120, 50.0f, 120.0f, 163, -58, 218},
      {160, 120, 70.0f, 140.0f, 229, -145, 305},
      {160, 120, 90.0f, 160.0f, 295, -233, 393},
      {64, 48, 36.6f, 106.6f, 47, 0, 64},
      {64, 48, 36.61f, 106.61f, 48, 0, 64},
      {64, 48, 37.0f, 107.0f, 48, 0, 64},  // product about -0.69 truncates to 0, not -1
      {64, 48, 100.0f, 170.0f, 131, -110, 174},
      {64, 40, 20.0f, 90.0f, 21, 29, 35},
      {64, 40, 45.0f, 115.0f, 49, -14, 78},
      {64, 1, 36.5f, 106.5f, 0, 0, 64},
      {1, 1, 5.0f, 75.0f, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.percent);
    const PeelGeometry g = MakePeelGeometry(c.width, c.height, c.percent, c.curlAngle);
    EXPECT_EQ(g.lastPeelRow, c.R);
    EXPECT_EQ(g.firstPeelColumn, c.o);
    EXPECT_EQ(g.peelColumnCount, c.n);
  }
}

TEST(PeelGeometry, CurlRadiusShrinksFromStartToEnd) {
  EXPECT_NEAR(MakePeelGeometry(64, 48, 0.0f, 70.0f).curlRadius, 0.5579, 1e-4);
  EXPECT_NEAR(MakePeelGeometry(64, 48, 100.0f, 170.0f).curlRadius, 0.2827, 1e-4);
  const PeelGeometry g = MakePeelGeometry(64, 48, 30.0f, 100.0f);
  EXPECT_EQ(g.foldOffset, g.foldCos - g.foldSin);
  EXPECT_EQ(g.axisOffset, (g.foldCos - g.foldSin) + g.curlRadius);
}

TEST(PeelGeometry, DegenerateBoxesUseFixedCoordinates) {
  // With R = 0 there is no span to scale by, so the coordinate is fixed at -1. The same goes for a
  // single column below.
  const PeelGeometry flat = MakePeelGeometry(64, 1, 20.0f, 90.0f);  // R = 0
  ASSERT_EQ(flat.lastPeelRow, 0);
  EXPECT_EQ(RowCoordinate(flat, 0), -1.0);

  const PeelGeometry narrow = MakePeelGeometry(1, 40, 20.0f, 90.0f);  // n = 1
  ASSERT_EQ(narrow.peelColumnCount, 1);
  EXPECT_EQ(ColumnCoordinate(narrow, 0), -1.0);
  for (int32_t i = 0; i <= narrow.lastPeelRow; ++i) {
    EXPECT_FALSE(IsRevealed(narrow, ColumnCoordinate(narrow, 0), RowCoordinate(narrow, i)));
  }
}

TEST(PeelGeometry, NothingIsRevealedWhenTheBoxHasNoColumns) {
  const PeelGeometry g = MakePeelGeometry(64, 48, 1e-16f, 70.0f);
  // The first column lies past the last one, 63, so the box is empty. The helpers must still give
  // usable answers for the columns before it.
  ASSERT_GE(g.firstPeelColumn, 64);
  for (int32_t j = 0; j < 64; ++j) {
    EXPECT_FALSE(IsRevealed(g, ColumnCoordinate(g, j), RowCoordinate(g, 0)));
  }
}

TEST(PeelGeometry, NormalisationSpansTheBox) {
  const PeelGeometry g = MakePeelGeometry(64, 40, 20.0f, 90.0f);
  // The box spans columns 29 to 63 and rows 0 to 21, as in the table above.
  EXPECT_EQ(ColumnCoordinate(g, g.firstPeelColumn), -1.0);
  EXPECT_EQ(ColumnCoordinate(g, 63), 1.0);
  EXPECT_EQ(RowCoordinate(g, 0), -1.0);
  EXPECT_EQ(RowCoordinate(g, g.lastPeelRow), 1.0);
  // SampleToPixel inverts it at the box edges.
  const PixelPosition far = SampleToPixel(g, {1.0, 1.0});
  EXPECT_EQ(far.column, 63);
  EXPECT_EQ(far.row, g.lastPeelRow);
  const PixelPosition near = SampleToPixel(g, {-1.0, -1.0});
  EXPECT_EQ(near.column, g.firstPeelColumn);
  EXPECT_EQ(near.row, 0);
}

TEST(PeelGeometry, FoldPassesThroughTheBoxCorner) {
  const PeelGeometry g = MakePeelGeometry(64, 40, 20.0f, 90.0f);
  EXPECT_FALSE(IsRevealed(g, 1.0, 1.0));
  EXPECT_TRUE(IsRevealed(g, 1.0, -1.0));
  EXPECT_NEAR(FoldDistance(g, 1.0, -1.0), 2 * g.foldCos, 1e-12);
  // The band is closed at both ends.
  EXPECT_TRUE(InCurlBand(g, 0.0));
  EXPECT_TRUE(InCurlBand(g, g.curlRadius * -2.0));
  // The ends have no tolerance: the tiniest positive distance is already outside, as is the next
  // double below -2 radii.
  EXPECT_FALSE(InCurlBand(g, 1e-300));
  EXPECT_FALSE(InCurlBand(g, std::nextafter(g.curlRadius * -2.0, -1.0)));
  EXPECT_TRUE(InUnitSquare({1.0, -1.0}));
  EXPECT_FALSE(InUnitSquare({1.0, std::nextafter(-1.0, -2.0)}));
}

TEST(PeelGeometry, RollAtTheFoldLineIsClampedToTheCrestEdge) {
  const PeelGeometry g = MakePeelGeometry(64, 40, 20.0f, 90.0f);
  // A point on the fold line (d = 0) through the box corner.
  const RollSample r = RollSamples(g, 1.0, 1.0);
  // Rounding could lift the cosine just above 1, where PeelArcCos gives not-a-number, so the limit
  // is strict.
  EXPECT_LE(r.rollCosine, 1.0);
  EXPECT_NEAR(r.rollCosine, 1.0, 1e-14);
  // Near 1 the angle is about the square root of 2(1 - cosine), so an error of 1e-16 already gives
  // 1.4e-8.
  EXPECT_LT(r.rollAngle, 1e-7);
  const double reach = kQuarterTurn * g.curlRadius;
  EXPECT_NEAR(r.backSample.x, r.frontSample.x, 1e-6);
  EXPECT_NEAR(r.backSample.y, r.frontSample.y, 1e-6);
  // Both lie about a quarter turn of roll past the axis foot, along (s, -c).
  const double A = -((1.0 * g.foldCos) + (1.0 * g.foldSin));
  const double Pu = -((g.axisOffset * g.foldSin) + (g.foldCos * A));
  EXPECT_NEAR(r.backSample.x - Pu, g.foldSin * reach, 1e-6);
}

}  // namespace
}  // namespace peel
