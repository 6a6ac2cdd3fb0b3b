// The fast smooth renderer: the exact frame, then the 16 sub-samples only where
// an edge can cross a pixel's square. In (A, d), A along the fold and d across
// it, a sample of the roll is (A, D(d)) turned by the fold angle, with D
// monotone in d; so over a pixel's square each sample coordinate lies between
// its values at two corners of the square's (A, d) box. Along a row, inside
// the band's two halves, those bounds move one way only (d x_back / du =
// c^2 - s^2 / sin(theta) < 0 and the like), so the pixels whose bounds straddle
// a side of the sheet form one run per side, whose ends a search finds. A
// search over bounds that are wider than the true ones can only widen that run.
#include "peel/render_peel_smooth.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <type_traits>

#include "peel/float_to_int.h"
#include "peel/peel_geometry.h"
#include "peel/peel_math.h"
#include "peel/roll_lanes.h"
#include "peel/smooth_model.h"

namespace peel {
namespace {

// Columns [first, last] of a canonical row; empty when last < first.
struct Span {
  int64_t first;
  int64_t last;
};

// First j in [lo, hi) where pred holds, hi if none, for a pred that is false and
// then true; galloping from guess. On any other pred it still returns a j where
// pred holds (or hi) right after one where it does not (or lo).
template <class Pred>
int64_t FirstTrue(int64_t lo, int64_t hi, int64_t guess, Pred pred) {
  if (lo >= hi) return hi;
  int64_t falseAt, trueAt;
  guess = guess < lo ? lo : (guess >= hi ? hi - 1 : guess);
  if (!pred(guess)) {
    falseAt = guess;
    for (int64_t step = 1;; step *= 2) {
      const int64_t probe = falseAt + step;
      if (probe >= hi) { trueAt = hi; break; }
      if (pred(probe)) { trueAt = probe; break; }
      falseAt = probe;
    }
  } else {
    trueAt = guess;
    for (int64_t step = 1;; step *= 2) {
      const int64_t probe = trueAt - step;
      if (probe < lo) { falseAt = lo - 1; break; }
      if (!pred(probe)) { falseAt = probe; break; }
      trueAt = probe;
    }
  }
  while (trueAt - falseAt > 1) {
    const int64_t mid = falseAt + (trueAt - falseAt) / 2;
    if (pred(mid)) trueAt = mid; else falseAt = mid;
  }
  return trueAt;
}

// theta = arccos((d + t) / t) at kCells + 1 points spread over the band, for
// bounds of theta over any d in it.
constexpr int kCells = 4096;
// Wider than any rounding of theta (near S = +-1, sqrt of the rounding of S).
constexpr double kThetaPad = 1e-7;
// Wider than any rounding of a sample coordinate.
constexpr double kSamplePad = 1e-6;

// Which of a sample's coordinates, and which way it moves along a row.
enum Coordinate { kBackX, kBackY, kFrontX, kFrontY };

struct Bounds {
  double lo;
  double hi;
};

static_assert(kPeelSmoothThetaCells == kCells, "PeelSmoothFrame holds the theta table");

// Whether the edge search's bounds hold for the frame; else every pixel of the
// box's rows is supersampled.
bool IsRegular(const SmoothFrame& f) {
  const PeelGeometry& g = f.g;
  const int64_t span = static_cast<int64_t>(g.peelColumnCount) - 1;
  return f.bandDrawn && span >= 2 && span <= 1000000 && g.lastPeelRow >= 2 &&
         g.lastPeelRow <= 1000000 && g.curlRadius >= 0.05 && g.curlRadius <= 4.0;
}

// theta over the band for a regular frame, kCells + 1 values: formed once per
// frame and only read by the rows.
void FillTheta(const PeelGeometry& g, double* theta) {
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

// The geometry of one frame as the edge search needs it; theta from FillTheta.
class EdgeFinder {
 public:
  EdgeFinder(const SmoothFrame& f, const double* theta) : f_(f), g_(f.g), theta_(theta) {
    regular_ = IsRegular(f);
    if (!regular_) return;
    s_ = g_.foldSin;
    c_ = g_.foldCos;
    t_ = g_.curlRadius;
    span_ = static_cast<double>(static_cast<int64_t>(g_.peelColumnCount) - 1);
    // The sub-samples' reach from the centre in u and v, a hair wider.
    const double reach = 2.0 * (0.375 + 1e-6);
    const double hu = reach / span_;
    const double hv = reach / static_cast<double>(g_.lastPeelRow);
    halfD_ = s_ * hu + c_ * hv;
    halfA_ = c_ * hu + s_ * hv;
    cell_ = (2.0 * t_) / kCells;
  }

  bool Regular() const { return regular_; }

  // Spans of row i where a pixel may have sub-samples of more than one class;
  // returns how many were written into out (at most kMaxSpans).
  static constexpr int kMaxSpans = 16;
  int Row(int32_t i, Span* out) {
    count_ = 0;
    out_ = out;
    v_ = RowCoordinate(g_, i);
    rowTerm_ = (1.0 - v_) * c_ - s_;
    const Span far = LineSpan(-2.0 * t_), middle = LineSpan(-t_), fold = LineSpan(0.0);
    Add(far);
    Add(middle);
    Add(fold);
    const int64_t first = g_.firstPeelColumn > 0 ? g_.firstPeelColumn : 0;
    const Span farHalf{std::max(far.last + 1, first), std::min(middle.first - 1, Last())};
    const Span nearHalf{std::max(middle.last + 1, first), std::min(fold.first - 1, Last())};
    int search = 0;
    for (const Coordinate q : {kBackX, kBackY}) {
      for (const double side : {-1.0, 1.0}) Search(q, side, farHalf, &guesses_[search++]);
    }
    for (const Coordinate q : {kBackX, kBackY, kFrontX, kFrontY}) {
      for (const double side : {-1.0, 1.0}) Search(q, side, nearHalf, &guesses_[search++]);
    }
    Search(kFrontY, kFringeLimit, nearHalf, &guesses_[search++]);
    return count_;
  }

 private:
  int64_t Last() const { return static_cast<int64_t>(f_.width) - 1; }

  void Add(Span s) {
    if (s.first < 0) s.first = 0;
    if (s.last > Last()) s.last = Last();
    if (s.last >= s.first && count_ < kMaxSpans) out_[count_++] = s;
  }

  // Columns whose square holds a point with d = tau, with a column to spare.
  Span LineSpan(double tau) const {
    const double at = static_cast<double>(g_.firstPeelColumn) +
                      span_ * 0.5 * ((tau - rowTerm_) / s_ + 1.0);
    const double half = halfD_ * span_ / (2.0 * s_) + 1e-3;
    const double limit = static_cast<double>(f_.width) + 2.0;
    const auto column = [&](double x) {
      return TruncToInt64(std::max(-2.0, std::min(limit, x)));
    };
    return {column(std::floor(at - half)), column(std::ceil(at + half))};
  }

  // theta over d in [d1, d2] of the band, widened.
  Bounds Theta(double d1, double d2) const {
    const auto cell = [&](double d) {
      const double k = std::floor((d + 2.0 * t_) / cell_);
      return k < 0.0 ? 0 : (k > kCells ? kCells : static_cast<int>(k));
    };
    const int hiCell = cell(d1) - 1, loCell = cell(d2) + 2;
    return {theta_[loCell > kCells ? kCells : loCell] - kThetaPad,
            theta_[hiCell < 0 ? 0 : hiCell] + kThetaPad};
  }

  // Bounds of a sample coordinate over the square of pixel j of the row.
  Bounds Over(Coordinate q, int64_t j) const {
    const double u = (static_cast<double>(j - g_.firstPeelColumn) / span_) * 2.0 - 1.0;
    const double a = -(u * c_ + v_ * s_);
    const double d = u * s_ + rowTerm_;
    const Bounds theta = Theta(d - halfD_, d + halfD_);
    const bool back = q == kBackX || q == kBackY;
    // D = L - axisOffset, L = (theta + q) t on the back and (q - theta) t on the front.
    const double dLo = (back ? theta.lo + kQuarterTurn : kQuarterTurn - theta.hi) * t_;
    const double dHi = (back ? theta.hi + kQuarterTurn : kQuarterTurn - theta.lo) * t_;
    const double aLo = a - halfA_, aHi = a + halfA_;
    Bounds b{};
    if (q == kBackX || q == kFrontX) {  // x = -c A + s D
      b = {-c_ * aHi + s_ * (dLo - g_.axisOffset), -c_ * aLo + s_ * (dHi - g_.axisOffset)};
    } else {  // y = -s A - c D
      b = {-s_ * aHi - c_ * (dHi - g_.axisOffset), -s_ * aLo - c_ * (dLo - g_.axisOffset)};
    }
    return {b.lo - kSamplePad, b.hi + kSamplePad};
  }

  // Flags the pixels of span whose bounds of q straddle tau. Back x and front y
  // fall along the row, back y and front x rise; both bounds move alike.
  void Search(Coordinate q, double tau, Span span, Span* guess) {
    if (span.last < span.first) return;
    const bool falls = q == kBackX || q == kFrontY;
    // reached(j): the bound that moves toward tau first has reached it.
    const auto reached = [&](int64_t j) {
      const Bounds b = Over(q, j);
      return falls ? b.lo <= tau : b.hi >= tau;
    };
    // passed(j): the other bound has gone past it too.
    const auto passed = [&](int64_t j) {
      const Bounds b = Over(q, j);
      return falls ? b.hi < tau : b.lo > tau;
    };
    const int64_t hi = span.last + 1;
    if (!reached(span.last) || passed(span.first)) return;
    const int64_t first = FirstTrue(span.first, hi, guess->first, reached);
    const int64_t after = FirstTrue(first, hi, guess->last, passed);
    *guess = {first, after};
    Add({first, after - 1});
  }

  const SmoothFrame& f_;
  const PeelGeometry& g_;
  bool regular_ = false;
  double s_ = 0, c_ = 0, t_ = 0, span_ = 0, halfD_ = 0, halfA_ = 0, cell_ = 0;
  double v_ = 0, rowTerm_ = 0;
  const double* theta_;
  Span guesses_[13] = {};
  Span* out_ = nullptr;
  int count_ = 0;
};

// The 16 sub-samples of runs of pixels of one row, in lanes: per sub-row the
// band's sub-samples of up to kChunk pixels make one batch, and the centres
// one more, for the back's shade and the front's pixel.
class Supersampler {
 public:
  Supersampler(const SmoothFrame& f, uint8_t* destination)
      : f_(f), g_(f.g), destination_(destination), kernels_(ChooseLaneKernels()),
        frame_(MakeRollFrame(f.g)), bandEdge_(f.g.curlRadius * (-2.0)),
        revealLimit_(-f.g.foldOffset) {}

  // Pixels [first, last] of row i, drawn by the next Flush at the latest.
  void Draw(int32_t i, Span span) {
    if (i != row_) Flush();
    row_ = i;
    for (int64_t j = span.first; j <= span.last; ++j) {
      columns_[count_++] = static_cast<int32_t>(j);
      if (count_ == kChunk) Flush();
    }
  }

  void Flush() {
    if (count_ > 0) Chunk(row_, columns_, count_);
    count_ = 0;
  }

 private:
  static constexpr int kChunk = kRollLanes / kSmoothGrid;

  // Pixels columns[0, count) of row i.
  void Chunk(int32_t i, const int32_t* columns, int count) {
    double u[kChunk][kSmoothGrid];
    int counts[kChunk][4] = {};
    for (int p = 0; p < count; ++p) {
      for (int b = 0; b < kSmoothGrid; ++b) {
        u[p][b] = SubColumnCoordinate(g_, columns[p], kSmoothOffsets[b]);
      }
    }
    double laneU[kRollLanes + kLaneGroup];
    uint8_t lanePixel[kRollLanes];
    RollLanes lanes;
    for (const double rowOffset : kSmoothOffsets) {
      const double v = SubRowCoordinate(g_, i, rowOffset);
      const double rowTerm = FoldRowTerm(g_, v);
      int n = 0;
      for (int p = 0; p < count; ++p) {
        const bool bandColumn = f_.bandDrawn && columns[p] >= g_.firstPeelColumn;
        for (int b = 0; b < kSmoothGrid; ++b) {
          const double x = u[p][b];
          // InCurlBand(FoldDistanceInRow(x, rowTerm)), written out.
          const double d = (x * g_.foldSin) + rowTerm;
          if (bandColumn && d <= 0.0 && bandEdge_ <= d) {
            laneU[n] = x;
            lanePixel[n++] = static_cast<uint8_t>(p);
          } else {
            ++counts[p][Revealed(x, v) ? kShowsIncoming : kShowsOutgoing];
          }
        }
      }
      if (n == 0) continue;
      for (int k = n; k < n + kLaneGroup; ++k) laneU[k] = laneU[n - 1];
      kernels_.roll(frame_, RollRow{v, rowTerm}, LaneColumns{columns[0], n, laneU}, &lanes);
      for (int k = 0; k < n; ++k) ++counts[lanePixel[k]][ClassOf(lanes, k, laneU[k], v)];
    }
    // The centres, for the shade of the back and the pixel of the front.
    const double v = RowCoordinate(g_, i);
    for (int p = 0; p < count; ++p) laneU[p] = ColumnCoordinate(g_, columns[p]);
    for (int k = count; k < count + kLaneGroup; ++k) laneU[k] = laneU[count - 1];
    kernels_.roll(frame_, RollRow{v, FoldRowTerm(g_, v)}, LaneColumns{columns[0], count, laneU},
                  &lanes);
    for (int p = 0; p < count; ++p) {
      const int32_t column = LowBits32(static_cast<int64_t>(g_.firstPeelColumn) + lanes.frontColumn[p]);
      const CentreSample centre{lanes.rollCosine[p], {lanes.frontRow[p], column}};
      MeanOfClasses(f_, counts[p], i, columns[p], centre, destination_ + f_.Offset(i, columns[p]));
    }
  }

  // SampleClass of a band sub-sample from its lane.
  SmoothClass ClassOf(const RollLanes& lanes, int k, double u, double v) const {
    const uint32_t bit = 1u << k;
    if (lanes.backInside & bit) return kShowsBack;
    if (!(lanes.farHalf & bit)) {
      if (lanes.frontInside & bit) return kShowsFront;
      const double y = lanes.frontY[k];
      if (y < -1.0 && y > kFringeLimit) return kShowsOutgoing;
      if (y < kFringeLimit) return kShowsIncoming;
    }
    return Revealed(u, v) ? kShowsIncoming : kShowsOutgoing;
  }

  // IsRevealed, written out: the regular frames served here have box columns.
  bool Revealed(double u, double v) const {
    return (u * g_.foldSin) + (-(v * g_.foldCos)) > revealLimit_;
  }

  const SmoothFrame& f_;
  const PeelGeometry& g_;
  uint8_t* destination_;
  const LaneKernels kernels_;
  const RollFrame frame_;
  const double bandEdge_;
  const double revealLimit_;
  int32_t row_ = 0;
  int32_t columns_[kChunk] = {};
  int count_ = 0;
};

void SmoothRows(const SmoothFrame& f, const double* theta, uint8_t* destination, int32_t first,
                int32_t end);

}  // namespace

int32_t RenderPeelSmooth(const uint8_t* outgoing, const uint8_t* incoming, uint8_t* destination,
                         int32_t width, int32_t height, int32_t pixelBytes, int32_t stride,
                         float percent, float curlAngle, PeelCorner corner,
                         BackColour backColour) {
  RenderPeelOverOutgoing(outgoing, incoming, destination, width, height, pixelBytes, stride,
                         percent, curlAngle, corner, backColour);
  SmoothFrame f{};
  if (!MakeSmoothFrame(outgoing, incoming, width, height, pixelBytes, stride, percent,
                       curlAngle, corner, backColour, &f)) {
    return 1;
  }
  double theta[kCells + 1];
  if (IsRegular(f)) FillTheta(f.g, theta);
  SmoothRows(f, theta, destination, 0, f.lastRow + 1);
  return 1;
}

namespace {

// What PreparePeelSmoothFrame keeps in PeelSmoothFrame::state.
struct SmoothRowFrame {
  bool smooth;  // f holds a frame with box rows to supersample
  uint8_t* destination;
  SmoothFrame f;
};
static_assert(sizeof(SmoothRowFrame) <= sizeof(PeelSmoothFrame::state), "state holds it");
static_assert(alignof(SmoothRowFrame) <= 16, "state aligns it");
static_assert(std::is_trivially_destructible<SmoothRowFrame>::value, "dropped as it is");

const SmoothRowFrame& SmoothRowFrameOf(const PeelSmoothFrame& frame) {
  return *std::launder(reinterpret_cast<const SmoothRowFrame*>(frame.state));
}

}  // namespace

void PreparePeelSmoothFrame(PeelSmoothFrame* frame, double* columnTable, size_t columnTableSize,
                            const uint8_t* outgoing, const uint8_t* incoming,
                            uint8_t* destination, int32_t width, int32_t height,
                            int32_t pixelBytes, int32_t stride, float percent, float curlAngle,
                            PeelCorner corner, BackColour backColour) {
  PreparePeelFrame(&frame->exact, columnTable, columnTableSize, outgoing, incoming, destination,
                   width, height, pixelBytes, stride, percent, curlAngle, corner, backColour);
  SmoothRowFrame* rows = new (frame->state) SmoothRowFrame{};
  rows->destination = destination;
  rows->smooth = MakeSmoothFrame(outgoing, incoming, width, height, pixelBytes, stride, percent,
                                 curlAngle, corner, backColour, &rows->f);
  if (rows->smooth && IsRegular(rows->f)) FillTheta(rows->f.g, frame->theta);
}

void RenderPeelSmoothRows(const PeelSmoothFrame& frame, int32_t first, int32_t end) {
  RenderPeelRows(frame.exact, first, end);
  const SmoothRowFrame& rows = SmoothRowFrameOf(frame);
  if (!rows.smooth) return;
  if (first < 0) first = 0;
  if (end > rows.f.lastRow + 1) end = rows.f.lastRow + 1;
  if (end > first) SmoothRows(rows.f, frame.theta, rows.destination, first, end);
}

namespace {

// Canonical rows [first, end) of the box (end <= lastRow + 1) over the exact frame.
void SmoothRows(const SmoothFrame& f, const double* theta, uint8_t* destination, int32_t first,
                int32_t end) {
  EdgeFinder edges(f, theta);
  if (!edges.Regular()) {
    // Too small or too odd for the bounds: every pixel of the box's rows.
    for (int32_t i = first; i < end; ++i) {
      for (int32_t j = 0; j < f.width; ++j) SmoothPixel(f, i, j, destination + f.Offset(i, j));
    }
    return;
  }
  Supersampler pixels(f, destination);
  Span spans[EdgeFinder::kMaxSpans];
  for (int32_t i = first; i < end; ++i) {
    const int count = edges.Row(i, spans);
    std::sort(spans, spans + count, [](Span a, Span b) { return a.first < b.first; });
    int64_t next = 0;  // first column not yet drawn in this row
    for (int k = 0; k < count; ++k) {
      const Span fresh{std::max(next, spans[k].first), spans[k].last};
      if (fresh.last >= fresh.first) pixels.Draw(i, fresh);
      next = std::max(next, spans[k].last + 1);
    }
  }
  pixels.Flush();
}

}  // namespace
}  // namespace peel
