// peel_geometry.h - the mathematics of the fold and the roll, no pixels.
//
// Usage:
//   PeelGeometry g = MakePeelGeometry(width, height, percent, curlAngle);
//   // or another fold and roll: MakePeelGeometry(..., curlAngle, 70.0, 2.0)
//   double v = RowCoordinate(g, i);          // once per canonical row i
//   double u = ColumnCoordinate(g, j);       // per canonical column j
//   IsRevealed(g, u, v)                      // first pass: beyond the fold?
//   double d = FoldDistance(g, u, v);        // second pass: in the band when
//                                            // -2t <= d <= 0
//   RollSample r = RollSamples(g, u, v);     // band pixels only
//
// Everything is in the canonical orientation: the peeled corner is canonical
// row 0 and column width - 1. u runs from -1 at column firstPeelColumn to +1 at
// column width - 1, v from -1 at row 0 to +1 at row lastPeelRow. All arithmetic
// is IEEE double, evaluated exactly in the order written: pixels on the fold
// line depend on it. Every function is pure.
#pragma once

#include <cstdint>

#include "peel/peel_types.h"

namespace peel {

struct PeelGeometry {
  double foldSin;           // s = sin(foldAngle)
  double foldCos;           // c = cos(foldAngle)
  int32_t lastPeelRow;      // R: the box holds canonical rows 0..R
  int32_t firstPeelColumn;  // o: first canonical column of the box, may be < 0
  int32_t peelColumnCount;  // n = width - o
  double curlRadius;        // t, in normalised units
  double foldRow;           // v where the fold meets column width - 1: 1 in the usual box
  double foldOffset;        // foldRow * c - s: c - s in the usual box
  double axisOffset;        // foldOffset + t
  bool usualFold;           // the 60-degree fold: the fast renderers' row splits hold
};

struct SamplePoint {
  double x;  // along the columns
  double y;  // along the rows
};

struct RollSample {
  double rollCosine;  // S, clamped to [-1, 1]
  double rollAngle;   // theta = arccos(S)
  SamplePoint backSample;
  SamplePoint frontSample;
};

struct PixelPosition {
  int32_t row;
  int32_t column;
};

// Angle constants take pi as 3.14159, as the effect always has.
constexpr double kDegreeFactor = 0.01745327777777778;        // 3.14159 / 180
constexpr double kFoldAngle = 60 * kDegreeFactor;            // 1.0471966666666668
constexpr double kQuarterTurn = 1.570795;                    // 3.14159 / 2
constexpr double kRadiusOffset = 0.5707949999999999;         // 1.570795 - 1
constexpr double kFringeLimit = -1.008;

// The fold's angle in degrees (15 to 75, from the box's side along row 0) and
// the roll's radius as a factor of the usual (0.25 to 3) are clamped; at 60 and
// 1 the geometry is the usual one, bit for bit. Another angle keeps the fold's
// sweep (it reaches the region's far corner at percent 100) and the roll's
// size on the screen; another fold or roll takes a larger box, large enough
// that its edges at column o and row R never cut the sheet or the roll.
PeelGeometry MakePeelGeometry(int32_t width, int32_t height, float percent, float curlAngle,
                              double foldAngle = kDefaultFoldAngle, double rollSize = 1.0);

double RowCoordinate(const PeelGeometry& g, int32_t i);
double ColumnCoordinate(const PeelGeometry& g, int32_t j);

// First pass. Strictly beyond the fold; never true when the box has no columns.
bool IsRevealed(const PeelGeometry& g, double u, double v);

// Second pass. The row term (foldRow - v) * c - s is held once per row.
double FoldRowTerm(const PeelGeometry& g, double v);
double FoldDistanceInRow(const PeelGeometry& g, double u, double rowTerm);
double FoldDistance(const PeelGeometry& g, double u, double v);
bool InCurlBand(const PeelGeometry& g, double d);

RollSample RollSamples(const PeelGeometry& g, double u, double v);

bool InUnitSquare(SamplePoint p);

// Canonical row and column of a sample; not yet compared with the region.
PixelPosition SampleToPixel(const PeelGeometry& g, SamplePoint p);

}  // namespace peel
