#include "peel/peel_geometry.h"

#include "peel/float_to_int.h"
#include "peel/peel_math.h"

namespace peel {
namespace {

// Room past the measured reach of the roll: a few pixels of the larger boxes
// and the smooth edges' sub-samples.
constexpr double kBoxMargin = 1.05;

}  // namespace

PeelGeometry MakePeelGeometry(int32_t width, int32_t height, float percent, float curlAngle,
                              double foldAngle, double rollSize) {
  // The usual fold keeps its constants, so its frames keep every bit; NaN is
  // taken for the usual fold and the usual roll.
  const bool usualFold = foldAngle == kDefaultFoldAngle || !(foldAngle == foldAngle);
  if (!usualFold) {
    if (foldAngle < kMinFoldAngle) foldAngle = kMinFoldAngle;
    if (foldAngle > kMaxFoldAngle) foldAngle = kMaxFoldAngle;
  }
  if (!(rollSize == rollSize)) rollSize = 1.0;
  if (rollSize < kMinRollSize) rollSize = kMinRollSize;
  if (rollSize > kMaxRollSize) rollSize = kMaxRollSize;
  double s = kFoldSin, c = kFoldCos, tangent = kFoldTan;
  if (!usualFold) {
    PeelSinCos(foldAngle * kDegreeFactor, &s, &c);
    tangent = s / c;
  }
  const double T = tangent + 1.0;
  double E = T * static_cast<double>(percent);
  double t = (kFoldCos / (static_cast<double>(curlAngle) * kDegreeFactor + kRadiusOffset)) * 2.0;
  // Another fold scales the box by T: the roll keeps its size on the screen.
  if (!usualFold) t = t * ((kFoldTan + 1.0) / T);
  if (rollSize != 1.0) t = t * rollSize;
  // The usual box holds the line from (1, 1) to row 0 and the roll about it.
  // Another fold or roll takes a box scale times as large, the fold running
  // from (1, foldRow) to row 0 as before on the screen: the box then holds
  // the roll's every drawn pixel and every sheet point it shows (measured
  // for folds of 15 to 75 degrees: 2 / tan + t / s from the last column,
  // 2 + t / c from row 0, in units of the usual box's half side), so no edge
  // of the box cuts the sheet. Below 45 degrees the fold meets the usual
  // box's first column before row 0.
  double scale = 1.0;
  if (!usualFold || rollSize != 1.0) {
    const double across = (2.0 / tangent + t / s) * 0.5;
    const double down = (2.0 + t / c) * 0.5;
    scale = (across > down ? across : down) * kBoxMargin;
    // A direct caller's curl angle can make t negative, huge or NaN: no roll
    // to hold, the usual box.
    if (!(scale >= 1.0 && scale <= 1000.0)) scale = 1.0;
    E = E * scale;
    t = t / scale;
  }

  PeelGeometry g{};
  g.foldSin = s;
  g.foldCos = c;
  g.lastPeelRow = TruncToInt32((0.01 * E) * static_cast<double>(height));
  g.firstPeelColumn = TruncToInt32((E * (-0.01) + 1.0) * static_cast<double>(width));
  g.peelColumnCount = LowBits32(static_cast<int64_t>(width) - g.firstPeelColumn);
  g.curlRadius = t;
  g.usualFold = usualFold;
  g.foldRow = scale == 1.0 ? 1.0 : 2.0 / scale - 1.0;
  g.foldOffset = g.foldRow * c - s;
  g.axisOffset = g.foldOffset + g.curlRadius;
  return g;
}

double RowCoordinate(const PeelGeometry& g, int32_t i) {
  if (g.lastPeelRow == 0) return -1.0;
  return (static_cast<double>(i) / static_cast<double>(g.lastPeelRow)) * 2.0 - 1.0;
}

double ColumnCoordinate(const PeelGeometry& g, int32_t j) {
  // A single column would make span 0 and the division 0 / 0.
  if (g.peelColumnCount == 1) return -1.0;
  const double offset = static_cast<double>(static_cast<int64_t>(j) - g.firstPeelColumn);
  const double span = static_cast<double>(static_cast<int64_t>(g.peelColumnCount) - 1);
  return (offset / span) * 2.0 - 1.0;
}

bool IsRevealed(const PeelGeometry& g, double u, double v) {
  // With no columns in the box (percent at or below about 2e-15) nothing is uncovered.
  if (g.peelColumnCount <= 0) return false;
  // Algebraically FoldDistance > 0, but rounded in a different order, so swapping one for the
  // other can change pixels on the fold line.
  return (u * g.foldSin) + (-(v * g.foldCos)) > -g.foldOffset;
}

double FoldRowTerm(const PeelGeometry& g, double v) {
  return (g.foldRow - v) * g.foldCos - g.foldSin;
}

double FoldDistanceInRow(const PeelGeometry& g, double u, double rowTerm) {
  return (u * g.foldSin) + rowTerm;
}

double FoldDistance(const PeelGeometry& g, double u, double v) {
  return FoldDistanceInRow(g, u, FoldRowTerm(g, v));
}

bool InCurlBand(const PeelGeometry& g, double d) {
  return d <= 0.0 && (g.curlRadius * (-2.0)) <= d;
}

RollSample RollSamples(const PeelGeometry& g, double u, double v) {
  const double s = g.foldSin;
  const double c = g.foldCos;
  const double t = g.curlRadius;
  const double A = -((u * c) + (v * s));
  const double Pu = -((g.axisOffset * s) + (c * A));
  const double Pv = (g.axisOffset * c) - (A * s);
  const double Qu = -((s * g.foldOffset) + (c * A));
  const double Qv = (c * g.foldOffset) - (A * s);

  // P and Q are the pixel's feet on the roll axis and the fold line, t apart, so S equals (d + t)
  // / t: 1 at d = 0, -1 at d = -2t.
  double S = (((u - Pu) * (Qu - Pu)) + ((v - Pv) * (Qv - Pv))) * (1.0 / (t * t));
  // Rounding can carry S past 1 at the band's edges, where PeelArcCos returns NaN.
  if (S < -1.0) {
    S = -1.0;
  } else if (S > 1.0) {
    S = 1.0;
  }
  const double theta = PeelArcCos(S);

  RollSample r{};
  r.rollCosine = S;
  r.rollAngle = theta;
  // Arc length from P across the fold; at theta 0 it equals frontL, so both samples meet at the
  // fold.
  const double backL = (theta + kQuarterTurn) * t;
  r.backSample = {Pu + (s * backL), Pv - (c * backL)};
  const double frontL = (kQuarterTurn - theta) * t;
  r.frontSample = {Pu + (s * frontL), Pv - (c * frontL)};
  return r;
}

bool InUnitSquare(SamplePoint p) {
  return p.x >= -1.0 && p.y >= -1.0 && p.x <= 1.0 && p.y <= 1.0;
}

PixelPosition SampleToPixel(const PeelGeometry& g, SamplePoint p) {
  const double span = static_cast<double>(static_cast<int64_t>(g.peelColumnCount) - 1);
  // Truncation pulls x slightly below -1 onto the first column, so the result cannot replace
  // InUnitSquare.
  const int64_t column =
      static_cast<int64_t>(g.firstPeelColumn) + TruncToInt32(((1.0 + p.x) * span) * 0.5);
  PixelPosition pos{};
  pos.column = LowBits32(column);
  pos.row = TruncToInt32(((1.0 + p.y) * static_cast<double>(g.lastPeelRow)) * 0.5);
  return pos;
}

}  // namespace peel
