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
#include "peel/square_bounds.h"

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

static_assert(kPeelSmoothThetaCells == kCells, "PeelSmoothFrame holds the theta table");

// Whether the bounds of a pixel's square hold for the frame; else every pixel
// of the box's rows is supersampled.
bool IsRegular(const SmoothFrame& f) { return f.bandDrawn && SquareBoundsHold(f.g); }

// Whether the samples move one way along a row in each half of the band, so
// the edge search holds: folds of 45 degrees and steeper (s >= c). Flatter
// folds test the bounds of every pixel of the band's columns instead.
bool IsMonotone(const SmoothFrame& f) { return f.g.foldSin >= f.g.foldCos; }

// Set bits of a 16-bit mask.
int CountBits16(unsigned m) {
  m = m - ((m >> 1) & 0x5555u);
  m = (m & 0x3333u) + ((m >> 2) & 0x3333u);
  m = (m + (m >> 4)) & 0x0F0Fu;
  return static_cast<int>((m + (m >> 8)) & 0x1Fu);
}

// The geometry of one frame as the edge search and the pixel classes need it.
class EdgeFrame : public SquareBoundsFrame {
 public:
  EdgeFrame(const SmoothFrame& f, const double* theta)
      : SquareBoundsFrame(f.g, theta, IsRegular(f)), f_(f) {}
  const SmoothFrame& Frame() const { return f_; }
  int64_t Last() const { return static_cast<int64_t>(f_.width) - 1; }

 private:
  const SmoothFrame& f_;
};

// The columns of one row whose square a class boundary may cross. Holds the
// last row's runs as guesses for the next; any row may come first.
class EdgeFinder {
 public:
  explicit EdgeFinder(const EdgeFrame& e) : e_(e), g_(e.Frame().g) {}

  // Spans of row i where a pixel may have sub-samples of more than one class;
  // returns how many were written into out (at most kMaxSpans).
  static constexpr int kMaxSpans = 16;
  int Row(int32_t i, Span* out) {
    count_ = 0;
    out_ = out;
    row_ = i;
    v_ = RowCoordinate(g_, i);
    rowTerm_ = FoldRowTerm(g_, v_);
    line_ = e_.Line(v_, rowTerm_);
    const double t = e_.Radius();
    const Span far = LineSpan(-2.0 * t), middle = LineSpan(-t), fold = LineSpan(0.0);
    if (!IsMonotone(e_.Frame())) {
      // The band's every column, from its far edge to the fold.
      Add({far.first, fold.last});
      return count_;
    }
    Add(far);
    Add(middle);
    Add(fold);
    const int64_t first = g_.firstPeelColumn > 0 ? g_.firstPeelColumn : 0;
    const Span farHalf{std::max(far.last + 1, first), std::min(middle.first - 1, e_.Last())};
    const Span nearHalf{std::max(middle.last + 1, first), std::min(fold.first - 1, e_.Last())};
    int search = 0;
    if (farHalf.last >= farHalf.first) {
      const SquareBounds lo = Over(farHalf.first), hi = Over(farHalf.last);
      for (const Coordinate q : {kBackX, kBackY}) {
        for (const double side : {-1.0, 1.0}) {
          Search(q, side, farHalf, lo, hi, &guesses_[search++]);
        }
      }
    }
    search = 4;
    if (nearHalf.last >= nearHalf.first) {
      const SquareBounds lo = Over(nearHalf.first), hi = Over(nearHalf.last);
      for (const Coordinate q : {kBackX, kBackY, kFrontX, kFrontY}) {
        for (const double side : {-1.0, 1.0}) {
          Search(q, side, nearHalf, lo, hi, &guesses_[search++]);
        }
      }
      Search(kFrontY, kFringeLimit, nearHalf, lo, hi, &guesses_[search++]);
    }
    return count_;
  }

 private:
  // A search's last run [first, after), the row it was found in, and how far
  // it moved from the row before.
  struct Guess {
    int64_t first, after, firstStep, afterStep;
    int32_t row;
  };

  SquareBounds Over(int64_t j) const { return e_.Over(j, line_); }

  void Add(Span s) {
    if (s.first < 0) s.first = 0;
    if (s.last > e_.Last()) s.last = e_.Last();
    if (s.last >= s.first && count_ < kMaxSpans) out_[count_++] = s;
  }

  // Columns whose square holds a point with d = tau: those whose centre lies
  // within half a square's reach in d of the line's crossing, a hair wider.
  Span LineSpan(double tau) const {
    const double span = e_.Span(), s = e_.Sin();
    const double at = static_cast<double>(g_.firstPeelColumn) +
                      span * 0.5 * ((tau - rowTerm_) / s + 1.0);
    const double half = e_.HalfD() * span / (2.0 * s) + 1e-3;
    const double limit = static_cast<double>(e_.Frame().width) + 2.0;
    const auto column = [&](double x) {
      return TruncToInt64(std::max(-2.0, std::min(limit, x)));
    };
    return {column(std::ceil(at - half)), column(std::floor(at + half))};
  }

  // Flags the pixels of span whose bounds of q straddle tau, given the bounds
  // at the span's two ends. Back x and front y fall along the row, back y and
  // front x rise; both bounds move alike.
  void Search(Coordinate q, double tau, Span span, const SquareBounds& atFirst,
              const SquareBounds& atLast, Guess* guess) {
    const bool falls = q == kBackX || q == kFrontY;
    // reached: the bound that moves toward tau first has reached it.
    const auto reachedBy = [&](const Bounds& b) { return falls ? b.lo <= tau : b.hi >= tau; };
    // passed: the other bound has gone past it too.
    const auto passedBy = [&](const Bounds& b) { return falls ? b.hi < tau : b.lo > tau; };
    if (!reachedBy(atLast.Of(q)) || passedBy(atFirst.Of(q))) return;
    const auto reached = [&](int64_t j) { return reachedBy(e_.OverOne(q, j, line_)); };
    const auto passed = [&](int64_t j) { return passedBy(e_.OverOne(q, j, line_)); };
    const int64_t hi = span.last + 1;
    // The run moves about as far from row to row as it did from the last one.
    const bool next = guess->row + 1 == row_;
    const int64_t first =
        FirstTrue(span.first, hi, guess->first + (next ? guess->firstStep : 0), reached);
    const int64_t after =
        FirstTrue(first, hi, guess->after + (next ? guess->afterStep : 0), passed);
    *guess = {first, after, next ? first - guess->first : 0, next ? after - guess->after : 0,
              row_};
    Add({first, after - 1});
  }

  const EdgeFrame& e_;
  const PeelGeometry& g_;
  double v_ = 0, rowTerm_ = 0;
  EdgeFrame::RowLine line_{};
  Guess guesses_[13] = {};
  int32_t row_ = 0;
  Span* out_ = nullptr;
  int count_ = 0;
};

// The flagged pixels of one row. Each sub-sample outside the band, and each
// band sub-sample whose class the square's bounds tell, is classed by the
// affine fold tests alone; the rest go through the roll lanes, per sub-row,
// in batches of pixels. The centres of pixels that show the roll take one
// more lane each, for the back's shade and the front's pixel.
class RowSampler {
 public:
  RowSampler(const EdgeFrame& e, const LaneKernels& kernels, uint8_t* destination)
      : e_(e), f_(e.Frame()), g_(f_.g), destination_(destination), kernels_(kernels),
        frame_(MakeRollFrame(f_.g)),
        bandEdge_(f_.g.curlRadius * (-2.0)), revealLimit_(-f_.g.foldOffset) {}

  // Pixels [first, last] of row i, drawn by the next Flush at the latest.
  void Draw(int32_t i, Span span) {
    if (i != row_) {
      Flush();
      StartRow(i);
    }
    for (int64_t j = span.first; j <= span.last; ++j) {
      Classify(static_cast<int32_t>(j));
      if (pending_ == kBatch) Flush();
    }
  }

  void Flush() {
    if (pending_ == 0) return;
    for (int r = 0; r < kSmoothGrid; ++r) RollQueue(r);
    Centres();
    for (int p = 0; p < pending_; ++p) {
      if (f_.pixelBytes == 4) {
        Write<4>(pixels_[p]);
      } else {
        Write<3>(pixels_[p]);
      }
    }
    pending_ = 0;
  }

 private:
  static constexpr int kBatch = 32;
  static constexpr int kQueue = kBatch * kSmoothGrid;
  static constexpr unsigned kAllSamples = (1u << (kSmoothGrid * kSmoothGrid)) - 1;
  static constexpr unsigned kSubRow = (1u << kSmoothGrid) - 1;

  // What the back and front classes take from the centre: its roll sample,
  // or colours known without it.
  enum : uint8_t { kKnownBack = 1, kKnownFront = 2 };
  struct Centre {
    uint8_t known;    // kKnownBack: back holds the back's colour; kKnownFront: the
                      // exact frame's pixel is the front's colour
    uint8_t back[4];
    CentreSample sample;  // from the lanes, for the colours not known
  };
  struct Pending {
    int32_t column;
    int counts[4];
    Centre centre;
  };
  // A band sub-sample left to the lanes.
  struct Queue {
    int count = 0;
    double u[kQueue + kLaneGroup];
    uint8_t pixel[kQueue];
    bool revealed[kQueue];
  };

  void StartRow(int32_t i) {
    row_ = i;
    for (int r = 0; r < kSmoothGrid; ++r) {
      v_[r] = SubRowCoordinate(g_, i, kSmoothOffsets[r]);
      rowTerm_[r] = FoldRowTerm(g_, v_[r]);
      revealTerm_[r] = -(v_[r] * g_.foldCos);
    }
    centreV_ = RowCoordinate(g_, i);
    centreTerm_ = FoldRowTerm(g_, centreV_);
    line_ = e_.Line(centreV_, centreTerm_);
  }

  // The 16 sub-samples of pixel j: counted, or queued for the lanes. A pixel
  // whose square holds one class everywhere keeps the exact frame's value.
  void Classify(int32_t j) {
    const SquareBounds bounds = e_.Over(j, line_);
    const bool bandColumn = f_.bandDrawn && j >= g_.firstPeelColumn;
    if (e_.UniformClass(bounds, bandColumn) != kMixed) return;
    double x[kSmoothGrid], xs[kSmoothGrid];
    for (int b = 0; b < kSmoothGrid; ++b) {
      x[b] = SubColumnCoordinate(g_, j, kSmoothOffsets[b]);
      xs[b] = x[b] * g_.foldSin;
    }
    // Bit kSmoothGrid * r + b of each mask: the sub-sample in sub-row r and
    // sub-column b. A mask is formed only where a line crosses the square.
    const Bounds d = bounds.d;
    const double t = g_.curlRadius;
    const auto crosses = [&](double line) { return d.lo <= line && d.hi >= line; };
    const unsigned revealed = crosses(0.0) ? RevealedMask(xs) : (d.lo > 0.0 ? kAllSamples : 0);
    unsigned band = 0;
    if (!bandColumn) {
    } else if (crosses(0.0) || crosses(-2.0 * t)) {
      // Only the tests of the lines that cross the square can fail.
      if (d.lo > -2.0 * t) {
        band = BandMask<true, false>(xs);
      } else if (d.hi < 0.0) {
        band = BandMask<false, true>(xs);
      } else {
        band = BandMask<true, true>(xs);
      }
    } else if (d.lo > -2.0 * t && d.hi < 0.0) {
      band = kAllSamples;
    }
    const unsigned far = crosses(-t) ? FarMask(xs) : (d.hi < -t ? kAllSamples : 0);
    unsigned shows[4] = {0, 0, 0, 0};
    unsigned first = ~band & kAllSamples;
    const BandClasses classes = band != 0 ? EdgeFrame::Classes(bounds) : BandClasses{};
    unsigned lanes = band != 0 ? Decide(classes, band, far, shows, &first) : 0;
    Pending& q = pixels_[pending_];
    const uint8_t p = static_cast<uint8_t>(pending_++);
    q.column = j;
    q.centre = KnownCentre(j, d, band != 0 ? classes : BandClasses{kMixed, kMixed});
    shows[kShowsIncoming] |= first & revealed;
    shows[kShowsOutgoing] |= first & ~revealed;
    for (int k = 0; k < 4; ++k) q.counts[k] = CountBits16(shows[k]);
    for (int r = 0; r < kSmoothGrid && lanes != 0; ++r, lanes >>= kSmoothGrid) {
      if ((lanes & kSubRow) == 0) continue;
      Queue& lane = queues_[r];
      int n = lane.count;
      for (int b = 0; b < kSmoothGrid; ++b) {
        if (((lanes >> b) & 1u) == 0) continue;
        lane.u[n] = x[b];
        lane.pixel[n] = p;
        lane.revealed[n++] = (revealed >> (kSmoothGrid * r + b)) & 1u;
      }
      lane.count = n;
    }
  }

  // MeanOfClasses, written out for the row's own pixels.
  // The colours of the back and the front that pixel j's centre gives without
  // its roll sample: where the square's bounds put the centre on the back or
  // the front, the exact frame already holds that colour; past the fold (by
  // far more than any rounding of S) S clamps to 1 and the back is black.
  Centre KnownCentre(int32_t j, const Bounds& d, const BandClasses& classes) const {
    Centre c{0, {0, 0, 0, 255}, {}};
    // The centre's fold distance, to far better than the margins below.
    const double centre = d.lo + (d.hi - d.lo) * 0.5;
    const double t = g_.curlRadius, margin = 1e-6;
    if (centre > margin) {
      // Black only on the plain back; a style's back is asked of the centre.
      if (f_.plainBack) c.known = kKnownBack;
    } else if (f_.bandDrawn && j >= g_.firstPeelColumn && centre < -margin &&
               centre > -2.0 * t + margin) {
      if (classes.back == kShowsBack) {
        c.known = kKnownBack;
        const uint8_t* exact = destination_ + f_.Offset(row_, j);
        for (int b = 0; b < f_.pixelBytes; ++b) c.back[b] = exact[b];
      } else if (classes.back == kOffSheet && centre > -t + margin &&
                 classes.front == kShowsFront) {
        c.known = kKnownFront;
      }
    }
    return c;
  }

  template <int kBytes>
  void Write(const Pending& q) const {
    const ptrdiff_t at = f_.Offset(row_, q.column);
    uint8_t* out = destination_ + at;
    int sums[kBytes] = {};
    const auto add = [&](const uint8_t* colour, int n) {
      for (int b = 0; b < kBytes; ++b) sums[b] += n * colour[b];
    };
    if (q.counts[kShowsOutgoing] != 0) add(f_.outgoing + at, q.counts[kShowsOutgoing]);
    if (q.counts[kShowsIncoming] != 0) add(f_.incoming + at, q.counts[kShowsIncoming]);
    if (q.counts[kShowsBack] != 0) {
      uint8_t colour[4] = {0, 0, 0, 255};
      if (q.centre.known & kKnownBack) {
        for (int b = 0; b < kBytes; ++b) colour[b] = q.centre.back[b];
      } else {
        ClassColour(f_, kShowsBack, row_, q.column, q.centre.sample, colour);
      }
      add(colour, q.counts[kShowsBack]);
    }
    if (q.counts[kShowsFront] != 0) {
      uint8_t colour[4] = {0, 0, 0, 0};
      if (q.centre.known & kKnownFront) {
        for (int b = 0; b < kBytes; ++b) colour[b] = out[b];
      } else {
        ClassColour(f_, kShowsFront, row_, q.column, q.centre.sample, colour);
      }
      add(colour, q.counts[kShowsFront]);
    }
    constexpr int kSamples = kSmoothGrid * kSmoothGrid;
    for (int b = 0; b < kBytes; ++b) {
      out[b] = static_cast<uint8_t>((sums[b] + kSamples / 2) / kSamples);
    }
  }

  // IsRevealed of each sub-sample, written out (the regular frames served
  // here have box columns); xs holds each sub-column's u * s.
  unsigned RevealedMask(const double xs[kSmoothGrid]) const {
    unsigned mask = 0;
    for (int r = 0; r < kSmoothGrid; ++r) {
      for (int b = 0; b < kSmoothGrid; ++b) {
        mask |= static_cast<unsigned>(xs[b] + revealTerm_[r] > revealLimit_)
                << (kSmoothGrid * r + b);
      }
    }
    return mask;
  }

  // InCurlBand(FoldDistanceInRow(u, rowTerm)) of each sub-sample, written out;
  // its test against the fold (kFold) or the band's far edge (kEdge) left out
  // where the square's bounds show it holds.
  template <bool kFold, bool kEdge>
  unsigned BandMask(const double xs[kSmoothGrid]) const {
    unsigned mask = 0;
    for (int r = 0; r < kSmoothGrid; ++r) {
      for (int b = 0; b < kSmoothGrid; ++b) {
        const double d = xs[b] + rowTerm_[r];
        const bool inside = (!kFold || d <= 0.0) && (!kEdge || bandEdge_ <= d);
        mask |= static_cast<unsigned>(inside) << (kSmoothGrid * r + b);
      }
    }
    return mask;
  }

  // d < -t for each sub-sample: the band's far half.
  unsigned FarMask(const double xs[kSmoothGrid]) const {
    unsigned mask = 0;
    for (int r = 0; r < kSmoothGrid; ++r) {
      for (int b = 0; b < kSmoothGrid; ++b) {
        mask |= static_cast<unsigned>(xs[b] + rowTerm_[r] < -g_.curlRadius)
                << (kSmoothGrid * r + b);
      }
    }
    return mask;
  }

  // The classes of the band sub-samples in mask band as the bounds tell them,
  // added to shows (or first); returns the mask of those they do not tell.
  static unsigned Decide(const BandClasses& classes, unsigned band, unsigned far,
                         unsigned shows[4], unsigned* first) {
    if (classes.back == kShowsBack) {
      shows[kShowsBack] |= band;
      return 0;
    }
    if (classes.back == kMixed) return band;
    *first |= band & far;
    const unsigned near = band & ~far;
    if (classes.front == kMixed) return near;
    if (classes.front == kFirstClass) {
      *first |= near;
    } else {
      shows[classes.front] |= near;
    }
    return 0;
  }

  // The queued sub-samples of sub-row r through the lanes.
  void RollQueue(int r) {
    Queue& lane = queues_[r];
    RollLanes out;
    for (int start = 0; start < lane.count; start += kRollLanes) {
      const int n = std::min(kRollLanes, lane.count - start);
      // Past the last batch, ordinary values for the lanes' padding.
      if (start + n == lane.count) {
        for (int k = n; k < n + kLaneGroup; ++k) lane.u[start + k] = lane.u[start + n - 1];
      }
      // A pixel or so: one vector does.
      const RollLanesFunction roll = n <= kProbeLanes ? kernels_.probe : kernels_.roll;
      roll(frame_, RollRow{v_[r], rowTerm_[r]}, LaneColumns{0, n, lane.u + start}, &out);
      for (int k = 0; k < n; ++k) {
        ++pixels_[lane.pixel[start + k]].counts[ClassOf(out, k, lane.revealed[start + k])];
      }
    }
    lane.count = 0;
  }

  // Centres of the pending pixels that show the back or the front.
  void Centres() {
    double u[kBatch + kLaneGroup];
    uint8_t pixel[kBatch];
    int n = 0;
    for (int p = 0; p < pending_; ++p) {
      const Pending& q = pixels_[p];
      const bool back = q.counts[kShowsBack] != 0 && !(q.centre.known & kKnownBack);
      const bool front = q.counts[kShowsFront] != 0 && !(q.centre.known & kKnownFront);
      if (!back && !front) continue;
      u[n] = ColumnCoordinate(g_, q.column);
      pixel[n++] = static_cast<uint8_t>(p);
    }
    if (n == 0) return;
    for (int k = n; k < n + kLaneGroup; ++k) u[k] = u[n - 1];
    RollLanes out;
    const RollLanesFunction roll = n <= kProbeLanes ? kernels_.probe : kernels_.roll;
    roll(frame_, RollRow{centreV_, centreTerm_}, LaneColumns{0, n, u}, &out);
    for (int k = 0; k < n; ++k) {
      const int32_t column =
          LowBits32(static_cast<int64_t>(g_.firstPeelColumn) + out.frontColumn[k]);
      pixels_[pixel[k]].centre.sample =
          CentreSample{out.rollCosine[k], {out.frontRow[k], column},
                       SampleToPixel(g_, {out.backX[k], out.backY[k]})};
    }
  }

  // SampleClass of a band sub-sample from its lane.
  static SmoothClass ClassOf(const RollLanes& lanes, int k, bool revealed) {
    const uint32_t bit = 1u << k;
    if (lanes.backInside & bit) return kShowsBack;
    if (!(lanes.farHalf & bit)) {
      if (lanes.frontInside & bit) return kShowsFront;
      const double y = lanes.frontY[k];
      if (y < -1.0 && y > kFringeLimit) return kShowsOutgoing;
      if (y < kFringeLimit) return kShowsIncoming;
    }
    return revealed ? kShowsIncoming : kShowsOutgoing;
  }

  const EdgeFrame& e_;
  const SmoothFrame& f_;
  const PeelGeometry& g_;
  uint8_t* destination_;
  const LaneKernels kernels_;
  const RollFrame frame_;
  const double bandEdge_;
  const double revealLimit_;
  int32_t row_ = -1;
  double v_[kSmoothGrid] = {}, rowTerm_[kSmoothGrid] = {}, revealTerm_[kSmoothGrid] = {};
  double centreV_ = 0, centreTerm_ = 0;
  EdgeFrame::RowLine line_{};
  Pending pixels_[kBatch] = {};
  int pending_ = 0;
  Queue queues_[kSmoothGrid];
};

void SmoothRows(const SmoothFrame& f, const double* theta, const LaneKernels& kernels,
                uint8_t* destination, int32_t first, int32_t end);

}  // namespace

int32_t RenderPeelSmooth(const uint8_t* outgoing, const uint8_t* incoming, uint8_t* destination,
                         int32_t width, int32_t height, int32_t pixelBytes, int32_t stride,
                         float percent, float curlAngle, PeelCorner corner,
                         BackColour backColour) {
  return RenderPeelSmoothStyled(outgoing, incoming, destination, width, height, pixelBytes, stride,
                          percent, curlAngle, corner, backColour, PeelStyle{});
}

int32_t RenderPeelSmoothStyled(const uint8_t* outgoing, const uint8_t* incoming, uint8_t* destination,
                         int32_t width, int32_t height, int32_t pixelBytes, int32_t stride,
                         float percent, float curlAngle, PeelCorner corner,
                         BackColour backColour, const PeelStyle& style) {
  RenderPeelOverOutgoingStyled(outgoing, incoming, destination, width, height, pixelBytes, stride,
                         percent, curlAngle, corner, backColour, style);
  SmoothFrame f{};
  if (!MakeSmoothFrame(outgoing, incoming, width, height, pixelBytes, stride, percent,
                       curlAngle, corner, backColour, &f, style)) {
    return 1;
  }
  double theta[kCells + 1];
  if (IsRegular(f)) FillTheta(f.g, theta);
  SmoothRows(f, theta, ChooseLaneKernels(), destination, 0, f.lastRow + 1);
  return 1;
}

namespace {

// What PreparePeelSmoothFrame keeps in PeelSmoothFrame::state.
struct SmoothRowFrame {
  bool smooth;  // f holds a frame with box rows to supersample
  uint8_t* destination;
  LaneKernels kernels;  // chosen once a frame: asking the processor costs each range dearly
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
  PreparePeelSmoothFrame(frame, columnTable, columnTableSize, outgoing, incoming, destination,
                         width, height, pixelBytes, stride, percent, curlAngle, corner,
                         backColour, PeelStyle{});
}

void PreparePeelSmoothFrame(PeelSmoothFrame* frame, double* columnTable, size_t columnTableSize,
                            const uint8_t* outgoing, const uint8_t* incoming,
                            uint8_t* destination, int32_t width, int32_t height,
                            int32_t pixelBytes, int32_t stride, float percent, float curlAngle,
                            PeelCorner corner, BackColour backColour, const PeelStyle& style) {
  PreparePeelFrame(&frame->exact, columnTable, columnTableSize, outgoing, incoming, destination,
                   width, height, pixelBytes, stride, percent, curlAngle, corner, backColour,
                   style);
  SmoothRowFrame* rows = new (frame->state) SmoothRowFrame{};
  rows->destination = destination;
  rows->kernels = ChooseLaneKernels();
  rows->smooth = MakeSmoothFrame(outgoing, incoming, width, height, pixelBytes, stride, percent,
                                 curlAngle, corner, backColour, &rows->f, style);
  if (rows->smooth && IsRegular(rows->f)) FillTheta(rows->f.g, frame->theta);
}

void RenderPeelSmoothRows(const PeelSmoothFrame& frame, int32_t first, int32_t end) {
  RenderPeelRows(frame.exact, first, end);
  const SmoothRowFrame& rows = SmoothRowFrameOf(frame);
  if (!rows.smooth) return;
  if (first < 0) first = 0;
  if (end > rows.f.lastRow + 1) end = rows.f.lastRow + 1;
  if (end > first) SmoothRows(rows.f, frame.theta, rows.kernels, rows.destination, first, end);
}

namespace {

// Canonical rows [first, end) of the box (end <= lastRow + 1) over the exact frame.
void SmoothRows(const SmoothFrame& f, const double* theta, const LaneKernels& kernels,
                uint8_t* destination, int32_t first, int32_t end) {
  const EdgeFrame frame(f, theta);
  if (!frame.Regular()) {
    // Too small or too odd for the bounds: every pixel of the box's rows.
    for (int32_t i = first; i < end; ++i) {
      for (int32_t j = 0; j < f.width; ++j) SmoothPixel(f, i, j, destination + f.Offset(i, j));
    }
    return;
  }
  EdgeFinder edges(frame);
  RowSampler pixels(frame, kernels, destination);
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
