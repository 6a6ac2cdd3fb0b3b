// square_bounds.h - bounds of the roll's sample coordinates over a pixel's
// square, for the smooth renderers' test of whether an edge can cross it.
// Internal to render_peel_smooth.cpp and render_peel_yuv.cpp.
//
//   double theta[kThetaCells + 1];
//   if (SquareBoundsHold(g)) FillTheta(g, theta);
//   const SquareBoundsFrame bounds(g, theta, SquareBoundsHold(g));
//   const auto line = bounds.Line(v, rowTerm);               // once per row
//   if (bounds.UniformClass(bounds.Over(j, line), bandColumn) != kMixed) ...
//
// In (A, d), A along the fold and d across it, a sample of the roll is
// (A, D(d)) turned by the fold angle, with D monotone in d; so over a pixel's
// square (its 16 sub-samples) each sample coordinate lies between its values
// at two corners of the square's (A, d) box, widened for rounding.
#pragma once

#include <cstdint>

#include "peel/float_to_int.h"
#include "peel/peel_geometry.h"
#include "peel/roll_lanes.h"
#include "peel/smooth_model.h"

namespace peel {

// theta = arccos((d + t) / t) at kCells + 1 points spread over the band, for
// bounds of theta over any d in it.
constexpr int kCells = 4096;
// Wider than any rounding of theta (near S = +-1, sqrt of the rounding of S,
// which grows as 1 / t: still below 1e-6 for rolls of a hundredth).
constexpr double kThetaPad = 1e-6;
// Wider than any rounding of a sample coordinate.
constexpr double kSamplePad = 1e-6;

// Which of a sample's coordinates, and which way it moves along a row.
enum Coordinate { kBackX, kBackY, kFrontX, kFrontY };

struct Bounds {
  double lo;
  double hi;
};

// theta over the band for a regular frame, kCells + 1 values: formed once per
// frame and only read by the rows.
inline void FillTheta(const PeelGeometry& g, double* theta) {
  const double t = g.curlRadius;
  const double cell = (2.0 * t) / kCells;
  const auto arcCos = ChooseLaneSet().arcCos;
  double S[kRollLanes];
  for (int k = 0; k <= kCells; k += kRollLanes) {
    const int count = kCells + 1 - k < kRollLanes ? kCells + 1 - k : kRollLanes;
    for (int m = 0; m < count; ++m) {
      const double x = (-2.0 * t + (k + m) * cell + t) / t;
      S[m] = x < -1.0 ? -1.0 : (x > 1.0 ? 1.0 : x);
    }
    arcCos(S, theta + k, count);
  }
}

// Whether a sample over a pixel's square is on the sheet: everywhere, nowhere
// or it cannot be told from its bounds.
enum Sheet : uint8_t { kOnSheet, kOffSheet, kEither };

inline Sheet OnSheet(Bounds x, Bounds y) {
  if (x.lo >= -1.0 && x.hi <= 1.0 && y.lo >= -1.0 && y.hi <= 1.0) return kOnSheet;
  if (x.hi < -1.0 || x.lo > 1.0 || y.hi < -1.0 || y.lo > 1.0) return kOffSheet;
  return kEither;
}

// Bounds of the four sample coordinates over one pixel's square.
struct SquareBounds {
  Bounds backX, backY, frontX, frontY;
  Bounds d;  // the fold distance
  const Bounds& Of(Coordinate q) const {
    return q == kBackX ? backX : q == kBackY ? backY : q == kFrontX ? frontX : frontY;
  }
};

// What the band's sub-samples of one pixel show, as far as its bounds tell:
// kMixed where only the roll mapping of each sub-sample can.
enum : uint8_t { kMixed = 4, kFirstClass = 5 };
struct BandClasses {
  uint8_t back;   // a band sub-sample: kShowsBack, kMixed, or (back off the sheet) kOffSheet
  uint8_t front;  // a near-half one with the back off the sheet: a class, kFirstClass or kMixed
};

// The geometry of one frame as the bounds of a pixel's square need it; formed
// once per frame, read-only afterwards. Only a frame whose bounds hold (regular)
// forms them.
class SquareBoundsFrame {
 public:
  SquareBoundsFrame(const PeelGeometry& g, const double* theta, bool regular)
      : g_(g), theta_(theta) {
    regular_ = regular;
    if (!regular_) return;
    s_ = g_.foldSin;
    c_ = g_.foldCos;
    t_ = g_.curlRadius;
    span_ = static_cast<double>(static_cast<int64_t>(g_.peelColumnCount) - 1);
    uStep_ = 2.0 / span_;
    // The sub-samples' reach from the centre in u and v, a hair wider.
    const double reach = 2.0 * (0.375 + 1e-6);
    const double hu = reach / span_;
    const double hv = reach / static_cast<double>(g_.lastPeelRow);
    halfD_ = s_ * hu + c_ * hv;
    halfA_ = c_ * hu + s_ * hv;
    cell_ = (2.0 * t_) / kCells;
    perCell_ = 1.0 / cell_;
  }

  bool Regular() const { return regular_; }
  double Sin() const { return s_; }
  double Cos() const { return c_; }
  double Radius() const { return t_; }
  double Span() const { return span_; }
  double HalfD() const { return halfD_; }

  // Bounds of every sample coordinate over the square of pixel j of the row
  // whose v and row term are given. u is formed by a multiplication: the
  // reach's spare hair covers far more than its rounding.
  // What Over needs of one row: A and d at column o, and their steps per
  // column, from its v and row term.
  struct RowLine {
    double a0, aStep, d0, dStep;
  };
  RowLine Line(double v, double rowTerm) const {
    // u = (j - o) * uStep - 1; A = -(u c + v s), d = u s + rowTerm.
    return {-(-c_ + v * s_), -c_ * uStep_, -s_ + rowTerm, s_ * uStep_};
  }

  // Bounds of every sample coordinate over the square of pixel j of the row.
  // A and d are formed by multiplications: the reach's spare hair covers far
  // more than their rounding.
  SquareBounds Over(int64_t j, const RowLine& row) const {
    const double k = static_cast<double>(j - g_.firstPeelColumn);
    const double a = row.a0 + k * row.aStep;
    const double d = row.d0 + k * row.dStep;
    return OverBox(a - halfA_, a + halfA_, d - halfD_, d + halfD_);
  }

  // Bounds over the squares of columns [first, last] of the row together: A and
  // d are linear along it, so their ends bound them, and each sample
  // coordinate is bounded from theirs as over one square.
  SquareBounds OverColumns(int64_t first, int64_t last, const RowLine& row) const {
    const double k0 = static_cast<double>(first - g_.firstPeelColumn);
    const double k1 = static_cast<double>(last - g_.firstPeelColumn);
    const double a0 = row.a0 + k0 * row.aStep, a1 = row.a0 + k1 * row.aStep;
    const double d0 = row.d0 + k0 * row.dStep, d1 = row.d0 + k1 * row.dStep;
    return OverBox((a0 < a1 ? a0 : a1) - halfA_, (a0 < a1 ? a1 : a0) + halfA_,
                   (d0 < d1 ? d0 : d1) - halfD_, (d0 < d1 ? d1 : d0) + halfD_);
  }

  // Over(j, row).Of(q) alone, for the searches.
  Bounds OverOne(Coordinate q, int64_t j, const RowLine& row) const {
    const double k = static_cast<double>(j - g_.firstPeelColumn);
    const double a = row.a0 + k * row.aStep;
    const double d = row.d0 + k * row.dStep;
    const Bounds theta = Theta(d - halfD_, d + halfD_);
    const bool back = q == kBackX || q == kBackY;
    const double lo = (back ? (theta.lo + kQuarterTurn) : (kQuarterTurn - theta.hi)) * t_ -
                      g_.axisOffset;
    const double hi = (back ? (theta.hi + kQuarterTurn) : (kQuarterTurn - theta.lo)) * t_ -
                      g_.axisOffset;
    const double aLo = a - halfA_, aHi = a + halfA_;
    if (q == kBackX || q == kFrontX) {
      return {(-c_ * aHi - kSamplePad) + s_ * lo, (-c_ * aLo + kSamplePad) + s_ * hi};
    }
    return {(-s_ * aHi - kSamplePad) - c_ * hi, (-s_ * aLo + kSamplePad) - c_ * lo};
  }

  // The class of every point of a square with these bounds, or kMixed where
  // they do not tell. Fold distances above 0 are revealed, below not: the
  // reveal test is the fold distance written another way.
  uint8_t UniformClass(const SquareBounds& b, bool bandColumn) const {
    if (b.d.lo > 0.0) return kShowsIncoming;
    if (b.d.hi < 0.0 && (!bandColumn || b.d.hi < -2.0 * t_)) return kShowsOutgoing;
    if (!bandColumn || b.d.lo < -2.0 * t_ || b.d.hi > 0.0) return kMixed;
    const BandClasses classes = Classes(b);
    if (classes.back != kOffSheet) return classes.back;
    if (b.d.hi < -t_) return kShowsOutgoing;
    if (b.d.lo < -t_) return kMixed;
    return classes.front == kFirstClass ? uint8_t{kShowsOutgoing} : classes.front;
  }

  // What the band's sub-samples of a square with these bounds show.
  static BandClasses Classes(const SquareBounds& b) {
    const Sheet back = OnSheet(b.backX, b.backY);
    if (back == kOnSheet) return {kShowsBack, kMixed};
    if (back == kEither) return {kMixed, kMixed};
    const Sheet front = OnSheet(b.frontX, b.frontY);
    if (front == kOnSheet) return {kOffSheet, kShowsFront};
    if (front == kEither) return {kOffSheet, kMixed};
    const Bounds y = b.frontY;
    if (y.lo >= -1.0) return {kOffSheet, kFirstClass};
    if (y.hi < -1.0 && y.lo > kFringeLimit) return {kOffSheet, kShowsOutgoing};
    if (y.hi < kFringeLimit) return {kOffSheet, kShowsIncoming};
    return {kOffSheet, kMixed};
  }

  // The sample coordinates' bounds over the (A, d) box [aLo, aHi] x [dLo, dHi].
  SquareBounds OverBox(double aLo, double aHi, double dLo, double dHi) const {
    const Bounds theta = Theta(dLo, dHi);
    // D = L - axisOffset, L = (theta + q) t on the back and (q - theta) t on the front.
    const double backLo = (theta.lo + kQuarterTurn) * t_ - g_.axisOffset;
    const double backHi = (theta.hi + kQuarterTurn) * t_ - g_.axisOffset;
    const double frontLo = (kQuarterTurn - theta.hi) * t_ - g_.axisOffset;
    const double frontHi = (kQuarterTurn - theta.lo) * t_ - g_.axisOffset;
    // x = -c A + s D rises with D; y = -s A - c D falls.
    const double xLo = -c_ * aHi - kSamplePad, xHi = -c_ * aLo + kSamplePad;
    const double yLo = -s_ * aHi - kSamplePad, yHi = -s_ * aLo + kSamplePad;
    return {{xLo + s_ * backLo, xHi + s_ * backHi},
            {yLo - c_ * backHi, yHi - c_ * backLo},
            {xLo + s_ * frontLo, xHi + s_ * frontHi},
            {yLo - c_ * frontHi, yHi - c_ * frontLo},
            {dLo, dHi}};
  }

 private:
  // theta over d in [d1, d2] of the band: between the table's points at or
  // just outside both ends (a millionth of a cell for the rounding of the index).
  Bounds Theta(double d1, double d2) const {
    const auto cell = [&](double d, double nudge) {
      const double k = (d + 2.0 * t_) * perCell_ + nudge;
      return k < 0.0 ? int64_t{0} : (k > kCells ? int64_t{kCells} : TruncToInt64(k));
    };
    const int64_t hiCell = cell(d1, -1e-6), loCell = cell(d2, 1e-6) + 1;
    return {theta_[loCell > kCells ? kCells : loCell] - kThetaPad, theta_[hiCell] + kThetaPad};
  }

  const PeelGeometry& g_;
  bool regular_ = false;
  double s_ = 0, c_ = 0, t_ = 0, span_ = 0, uStep_ = 0, halfD_ = 0, halfA_ = 0, cell_ = 0,
         perCell_ = 0;
  const double* theta_;
};

// Whether a frame's geometry keeps the bounds' padding above their rounding.
// Small rolls in the large boxes of flat folds come down to a radius of about
// 0.036.
inline bool SquareBoundsHold(const PeelGeometry& g) {
  const int64_t span = static_cast<int64_t>(g.peelColumnCount) - 1;
  return span >= 2 && span <= 1000000 && g.lastPeelRow >= 2 && g.lastPeelRow <= 1000000 &&
         g.curlRadius >= 0.01 && g.curlRadius <= 4.0;
}

constexpr int kThetaCells = kCells;

}  // namespace peel
