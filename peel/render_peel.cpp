// The compositor, row by row. In each canonical row the revealed pixels and the
// curl band are runs of consecutive columns: u only grows (or only shrinks)
// with the column, and both tests only grow with u. So the ends of each run
// are found with the very tests the plain renderer asks of every pixel,
// revealed runs are copied whole, and only band pixels are evaluated, several
// at a time, by the same operations in the same order. Band rows are split
// further (RollPainter): the back-coloured pixels are one run, drawn from S
// alone, and the rest of the band's far half shows nothing. The frames are
// those of RenderPeelReference, byte for byte.
#include "peel/render_peel.h"

#include <climits>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "peel/back_look.h"
#include "peel/copy_bytes.h"
#include "peel/float_to_int.h"
#include "peel/peel_geometry.h"
#include "peel/render_peel_lanes.h"
#include "peel/roll_lanes.h"

namespace peel {
namespace {

// Canonical (row, column) to byte offsets inside the region, for one corner code.
struct CornerMap {
  bool mirrorRows;
  bool mirrorColumns;
  int32_t width;
  int32_t height;
  int32_t stride;

  ptrdiff_t RowOffset(int32_t i) const {
    const int64_t row = mirrorRows ? static_cast<int64_t>(height) - 1 - i : i;
    return static_cast<ptrdiff_t>(row * stride);
  }
  int32_t Column(int32_t j) const { return mirrorColumns ? width - 1 - j : j; }
};

bool MakeCornerMap(PeelCorner corner, int32_t width, int32_t height, int32_t stride,
                   CornerMap* map) {
  switch (corner) {
    case 1: *map = {false, false, width, height, stride}; return true;
    case 2: *map = {true, true, width, height, stride}; return true;
    case 3: *map = {false, true, width, height, stride}; return true;
    case 4: *map = {true, false, width, height, stride}; return true;
    default: return false;
  }
}

// First j in [lo, hi) where pred holds, hi if none, for a pred that is false
// and then true along [lo, hi). Gallops outward from guess (the answer of the
// row before), then halves the bracket: a few tests per row.
template <class Pred>
int32_t FirstTrue(int32_t lo, int32_t hi, int32_t guess, Pred pred) {
  int64_t falseAt;  // pred(falseAt) is false, or falseAt == lo - 1
  int64_t trueAt;   // pred(trueAt) is true, or trueAt == hi
  guess = guess < lo ? lo : (guess > hi ? hi : guess);
  if (guess < hi && !pred(guess)) {
    falseAt = guess;
    for (int64_t step = 1;; step *= 2) {
      const int64_t probe = falseAt + step;
      if (probe >= hi) { trueAt = hi; break; }
      if (pred(static_cast<int32_t>(probe))) { trueAt = probe; break; }
      falseAt = probe;
    }
  } else {
    trueAt = guess;
    for (int64_t step = 1;; step *= 2) {
      const int64_t probe = trueAt - step;
      if (probe < lo) { falseAt = static_cast<int64_t>(lo) - 1; break; }
      if (!pred(static_cast<int32_t>(probe))) { falseAt = probe; break; }
      trueAt = probe;
    }
  }
  while (trueAt - falseAt > 1) {
    const int64_t mid = falseAt + (trueAt - falseAt) / 2;
    if (pred(static_cast<int32_t>(mid))) trueAt = mid; else falseAt = mid;
  }
  return static_cast<int32_t>(trueAt);
}

// Columns [first, last) of one canonical row.
struct Run {
  int32_t first;
  int32_t last;
};

// Where the runs of each row begin and end, carried from row to row as guesses.
struct RowRuns {
  Run revealed;
  Run band;
};

// A test that grows with u, over columns where u grows (ascending) or shrinks.
// Returns the run of columns in [lo, hi) where it holds.
template <class Test>
Run RunWhere(int32_t lo, int32_t hi, bool ascending, Run guess, Test test) {
  if (ascending) return {FirstTrue(lo, hi, guess.first, test), hi};
  return {lo, FirstTrue(lo, hi, guess.last, [&](int32_t j) { return !test(j); })};
}

Run Intersect(Run a, Run b) {
  Run r{a.first > b.first ? a.first : b.first, a.last < b.last ? a.last : b.last};
  if (r.last < r.first) r.last = r.first;
  return r;
}

// RenderPeel's frames up to this wide keep the column coordinates in a table
// (32 KB of stack); callers of PreparePeelFrame hand in the table's storage.
constexpr int32_t kTableColumns = 4096;
static_assert(kPeelColumnTablePadding == kLaneGroup, "the table's padding is one lane group");

// ColumnCoordinate of every column, formed once per frame where the storage
// holds the table (width + kLaneGroup doubles): the searches then wait on a
// load rather than a division, and the lanes load their u. kLaneGroup entries
// of padding repeat the last column, so whole vectors read past it see
// ordinary values. Without such storage u is formed where it is needed.
class ColumnTable {
 public:
  ColumnTable(const PeelGeometry& g, int32_t width, double* storage, size_t capacity)
      : g_(g),
        table_(storage != nullptr && capacity >= PeelColumnTableSize(width) ? storage : nullptr) {
    if (table_ == nullptr) return;
    for (int32_t j = 0; j < width; ++j) storage[j] = ColumnCoordinate(g, j);
    for (int32_t j = width; j < width + kLaneGroup; ++j) storage[j] = storage[width - 1];
  }
  ColumnTable(const ColumnTable&) = delete;
  ColumnTable& operator=(const ColumnTable&) = delete;

  double operator()(int32_t j) const {
    return table_ != nullptr ? table_[j] : ColumnCoordinate(g_, j);
  }
  // The lanes of columns [first, first + count).
  LaneColumns Lanes(int32_t first, int count) const {
    return {first, count, table_ != nullptr ? table_ + first : nullptr};
  }
  const PeelGeometry& Geometry() const { return g_; }

 private:
  const PeelGeometry& g_;
  const double* const table_;
};

// The revealed run of row v: IsRevealed over all columns.
Run RevealedRun(const ColumnTable& u, int32_t width, bool ascending, double v, Run guess) {
  const PeelGeometry& g = u.Geometry();
  return RunWhere(0, width, ascending, guess, [&](int32_t j) { return IsRevealed(g, u(j), v); });
}

// The band run of a row: InCurlBand is (t * -2) <= d and d <= 0, one test growing
// with d and one shrinking, and d grows with u.
Run BandRun(const ColumnTable& u, int32_t lo, int32_t width, bool ascending, double rowTerm,
            Run guess) {
  const PeelGeometry& g = u.Geometry();
  const auto distance = [&](int32_t j) { return FoldDistanceInRow(g, u(j), rowTerm); };
  const Run nearEdge = RunWhere(lo, width, ascending, guess, [&](int32_t j) {
    return (g.curlRadius * (-2.0)) <= distance(j);
  });
  // Its far end is where the band ends, at the last column ascending, the first descending.
  const int32_t end = ascending ? guess.last : guess.first;
  const Run beyond = RunWhere(lo, width, ascending, {end, end}, [&](int32_t j) {
    return !(distance(j) <= 0.0);
  });
  // Not beyond: the columns of [lo, width) outside the run where d > 0.
  const Run notBeyond = ascending ? Run{lo, beyond.first} : Run{beyond.last, width};
  return Intersect(nearEdge, notBeyond);
}

template <int kPixelBytes>
void CopyPixel(uint8_t* to, const uint8_t* from) {
  std::memcpy(to, from, kPixelBytes);
}

// Band pixels this close to either end of the band are always evaluated one by
// one: there S may be clamped and the arc cosine is steep.
constexpr int32_t kBandEdge = kLaneGroup;
// Narrower bands are not worth splitting.
constexpr int32_t kSplitWidth = 4 * kLaneGroup;

// Whether band rows may be split into the back-coloured run and the rest.
// Along a row, u grows by 2 / (n - 1) per column, and in exact arithmetic the
// back sample's x falls by at least half that and its y rises by at least
// 0.86 of it (dx/du = c^2 - s^2 / sin(theta), dy/du = s c (1 + 1 / sin(theta))).
// With these bounds on n - 1 and t those steps exceed the rounding of the
// computed sample a thousand times over away from the band's ends, so the four
// tests of InUnitSquare each change at most once along the row, and the
// back-coloured pixels form one run whose ends those tests find.
// The bounds are those of the usual fold: other folds evaluate every band pixel.
bool CanSplitRows(const PeelGeometry& g) {
  const int64_t span = static_cast<int64_t>(g.peelColumnCount) - 1;
  return g.usualFold && span >= 1 && span <= 100000 && g.curlRadius >= 0.05 && g.curlRadius <= 4.0;
}

// What every row of one frame shares, formed once per frame and only read by
// the rows: the geometry, the corner map, the column table, the lanes' view of
// the frame and the pictures. Rows may be drawn in any order, in ranges.
struct Frame {
  Frame(const LaneKernels& laneKernels, const PeelGeometry& geometry, const CornerMap& corners,
        const uint8_t* outgoingPixels, const uint8_t* incomingPixels, uint8_t* destinationPixels,
        const BackColour& backColour, const PeelStyle& peelStyle, int32_t pixelBytes,
        bool copyOutgoingFirst, double* tableStorage, size_t tableCapacity)
      : g(geometry), map(corners), columns(g, map.width, tableStorage, tableCapacity),
        roll(MakeRollFrame(g, backColour, pixelBytes, map.mirrorColumns)), kernels(laneKernels),
        outgoing(outgoingPixels), incoming(incomingPixels), destination(destinationPixels),
        colour(backColour), style(peelStyle), plainBack(HasPlainBack(peelStyle)),
        copyOutgoing(copyOutgoingFirst),
        lastRow(g.lastPeelRow < map.height ? g.lastPeelRow : map.height - 1),
        drawRoll(g.firstPeelColumn < map.width),
        firstColumn(g.firstPeelColumn > 0 ? g.firstPeelColumn : 0),
        // u = ((j - o) / (n - 1)) * 2 - 1 shrinks with j only when n - 1 is negative.
        ascending(g.peelColumnCount >= 1), colourFits(ColourFitsLanes(backColour)),
        split(CanSplitRows(g)) {}

  const PeelGeometry g;
  const CornerMap map;
  const ColumnTable columns;
  const RollFrame roll;
  const LaneKernels kernels;
  const uint8_t* const outgoing;
  const uint8_t* const incoming;
  uint8_t* const destination;
  const BackColour colour;
  const PeelStyle style;
  const bool plainBack;  // HasPlainBack(style): the back from S and the colour alone
  // Each row's pixels outside its revealed run come from outgoing first, and
  // rows past the box whole, as if the whole region had been copied before.
  const bool copyOutgoing;
  const int32_t lastRow;      // the last canonical row the passes visit: min(R, height - 1)
  const bool drawRoll;        // o < width: the second pass has columns to visit
  const int32_t firstColumn;  // the second pass's first column: max(o, 0)
  const bool ascending;       // u grows with the column
  const bool colourFits;      // ColourFitsLanes(colour): back lanes hand back pixels
  const bool split;           // CanSplitRows(g)
};

// The back-run searches first look at this many columns around each predicted end.
constexpr int32_t kEndWindow = 4;
static_assert(4 * kEndWindow <= kRollLanes, "one batch holds the four windows");
static_assert(kEndWindow <= kSplitWidth - 2 * kBandEdge, "a window fits in the inner band");
static_assert(kProbeLanes <= kSplitWidth - 2 * kBandEdge, "a probe fits in the inner band");

// The back-coloured run of each band row: the columns of the inner band (the
// band less kBandEdge columns at either end) where InUnitSquare(backSample)
// holds. One band row, canonical columns ascending, d growing along it:
//
//   d        -2t ................... -t ........................... 0
//   band     [edge)[ far half, d < -t )[ near half, -t <= d <= 0   )[edge)
//   back run              [ends 0, 2 ................. ends 1, 3)
//   drawn     each  nothing | back colour from S alone | front only   each
//
// The run starts at the later of ends 0 and 2 (where x <= 1 and y >= -1 turn
// true) and stops at the earlier of ends 1 and 3 (where x >= -1 and y <= 1 turn
// false). Each end moves little from row to row: it is predicted from the two
// rows before, looked for in a window of kEndWindow lanes around the prediction
// (one batch for all four), and searched by probes only where its window misses.
class BackRunFinder {
 public:
  explicit BackRunFinder(const Frame& frame) : f_(frame) {}

  Run Find(const RollRow& row, Run inner) {
    probeFirst_ = INT32_MIN;
    int32_t firsts[4];
    double windowU[4 * kEndWindow + kLaneGroup];
    for (int which = 0; which < 4; ++which) {
      const int64_t predicted = static_cast<int64_t>(ends_[which]) + steps_[which];
      int64_t first = predicted - kEndWindow / 2;
      if (first > inner.last - kEndWindow) first = inner.last - kEndWindow;
      if (first < inner.first) first = inner.first;
      firsts[which] = static_cast<int32_t>(first);
      for (int k = 0; k < kEndWindow; ++k) {
        windowU[which * kEndWindow + k] = f_.columns(firsts[which] + k);
      }
    }
    for (int k = 4 * kEndWindow; k < 4 * kEndWindow + kLaneGroup; ++k) {
      windowU[k] = windowU[4 * kEndWindow - 1];
    }
    // Lane k of the batch is the column whose u is windowU[k].
    RollLanes batch;
    f_.kernels.roll(f_.roll, row, {0, 4 * kEndWindow, windowU}, &batch);
    for (int which = 0; which < 4; ++which) {
      int32_t end;
      if (!EndInWindow(which, batch, which * kEndWindow, firsts[which], inner, &end)) {
        end = FirstTrue(inner.first, inner.last, firsts[which] + kEndWindow / 2,
                        [&](int32_t j) {
                          int k;
                          const RollLanes& lanes = Probe(row, inner, j, &k);
                          return EndTest(which, lanes, k);
                        });
      }
      steps_[which] = end - ends_[which];
      ends_[which] = end;
    }
    const int32_t first = ends_[0] > ends_[2] ? ends_[0] : ends_[2];
    const int32_t last = ends_[1] < ends_[3] ? ends_[1] : ends_[3];
    return {first, last > first ? last : first};
  }

 private:
  // The back sample at column j (limits: the inner band), from a window of lanes
  // around it, kept while the searches of one row stay inside it.
  const RollLanes& Probe(const RollRow& row, Run limits, int32_t j, int* k) {
    if (!(probeFirst_ <= j && j < probeFirst_ + kProbeLanes)) {
      int32_t first = j - kProbeLanes / 2;
      if (first > limits.last - kProbeLanes) first = limits.last - kProbeLanes;
      if (first < limits.first) first = limits.first;
      probeFirst_ = first;
      f_.kernels.probe(f_.roll, row, f_.columns.Lanes(first, kProbeLanes), &probe_);
    }
    *k = j - probeFirst_;
    return probe_;
  }

  // The four tests of the back run, each false and then true along the row: x <= 1
  // and y >= -1 turn true, x >= -1 and y <= 1 turn false.
  static bool EndTest(int which, const RollLanes& lanes, int k) {
    switch (which) {
      case 0: return lanes.backX[k] <= 1.0;
      case 1: return !(lanes.backX[k] >= -1.0);
      case 2: return lanes.backY[k] >= -1.0;
      default: return !(lanes.backY[k] <= 1.0);
    }
  }

  // First true column of test which in [first, first + kEndWindow), when the
  // window shows it: a true lane after a false one (or at the band's start), or
  // no true lane up to the band's end.
  static bool EndInWindow(int which, const RollLanes& lanes, int lane0, int32_t first,
                          Run inner, int32_t* end) {
    for (int k = 0; k < kEndWindow; ++k) {
      if (!EndTest(which, lanes, lane0 + k)) continue;
      if (k == 0 && first > inner.first) return false;
      *end = first + k;
      return true;
    }
    if (first + kEndWindow < inner.last) return false;
    *end = inner.last;
    return true;
  }

  const Frame& f_;
  // Each end of the row before and how far it moved from the one before that.
  int32_t ends_[4] = {0, 0, 0, 0};
  int32_t steps_[4] = {0, 0, 0, 0};
  int32_t probeFirst_ = INT32_MIN;
  RollLanes probe_{};
};

// All lanes of a batch of count (<= kRollLanes) lanes.
constexpr uint32_t AllLanes(int count) {
  return count >= kRollLanes ? ~0u >> (32 - kRollLanes) : (1u << count) - 1u;
}

// The frame's style as the lanes paint the back: a picture only where it
// shows (WriteStyledBack's test), at CornerMap's offsets.
BackStyleLanes BackStyleOf(const Frame& f, ptrdiff_t rowBase, ptrdiff_t rowStep,
                           ptrdiff_t columnBase, ptrdiff_t columnStep) {
  const bool picture = f.style.backPicture != nullptr && f.style.backMix != 0.0;
  return {picture ? f.style.backPicture : nullptr, f.style.backMix, f.style.light, rowBase,
          rowStep, columnBase, columnStep, f.map.width, f.map.height};
}

// Draws the roll, one band row at a time.
template <int kPixelBytes>
class RollPainter {
 public:
  explicit RollPainter(const Frame& frame)
      : f_(frame), backRun_(frame),
        rowBase_(f_.map.mirrorRows ? static_cast<ptrdiff_t>(f_.map.height - 1) * f_.map.stride
                                   : 0),
        rowStep_(f_.map.mirrorRows ? -static_cast<ptrdiff_t>(f_.map.stride) : f_.map.stride),
        columnBase_(f_.map.mirrorColumns
                        ? static_cast<ptrdiff_t>(f_.map.width - 1) * kPixelBytes
                        : 0),
        columnStep_(f_.map.mirrorColumns ? -kPixelBytes : kPixelBytes),
        backStyle_(BackStyleOf(frame, rowBase_, rowStep_, columnBase_, columnStep_)) {}

  void DrawRow(int32_t i, const RollRow& row, Run band) {
    row_ = row;
    rowOffset_ = f_.map.RowOffset(i);
    if (!f_.split || band.last - band.first < kSplitWidth) return DrawEach(band);
    const Run inner{band.first + kBandEdge, band.last - kBandEdge};
    DrawEach({band.first, inner.first});
    DrawEach({inner.last, band.last});
    // d < -t grows false along the row: the far half is a run at its start.
    farEnd_ = FirstTrue(inner.first, inner.last, farEnd_, [&](int32_t j) {
      return !(FoldDistanceInRow(f_.g, f_.columns(j), row.rowTerm) < -f_.g.curlRadius);
    });
    const Run near{farEnd_, inner.last};
    const Run back = backRun_.Find(row, inner);
    DrawBack(back);
    // The far half shows nothing but the back; the rest of the near half needs
    // only the front sample.
    DrawEach(Intersect(near, {inner.first, back.first}), f_.kernels.front);
    DrawEach(Intersect(near, {back.last, inner.last}), f_.kernels.front);
  }

 private:
  ptrdiff_t At(int32_t j) const {
    return rowOffset_ + static_cast<ptrdiff_t>(f_.map.Column(j)) * kPixelBytes;
  }

  void WriteBack(ptrdiff_t at, double S) const {
    uint8_t* pixel = f_.destination + at;
    const double f = S < 0.0 ? 1.0 + S : 1.0 - S;
    pixel[0] = TruncToByte(f_.colour.blue * f);
    pixel[1] = TruncToByte(f_.colour.green * f);
    pixel[2] = TruncToByte(f_.colour.red * f);
    if (kPixelBytes == 4) pixel[3] = 255;  // the sheet's back is opaque
  }

  // The back of a style's: its picture at the back sample, its light.
  void WriteStyledBackAt(ptrdiff_t at, double S, double x, double y) const {
    const uint8_t* picture = nullptr;
    if (f_.style.backPicture != nullptr) {
      const PixelPosition p = BackPicturePixel(f_.g, {x, y}, f_.map.width, f_.map.height);
      picture = f_.style.backPicture + f_.map.RowOffset(p.row) +
                static_cast<ptrdiff_t>(f_.map.Column(p.column)) * kPixelBytes;
    }
    peel::WriteStyledBack(f_.destination + at, kPixelBytes, f_.colour, f_.style, S, picture);
  }

  // The front of the roll: the outgoing pixel at the front sample, or at the
  // pixel's own position when rounding put the sample outside the region.
  void WriteFront(ptrdiff_t at, const RollLanes& lanes, int k) const {
    const CornerMap& map = f_.map;
    const int32_t row = lanes.frontRow[k];
    const int32_t column =
        LowBits32(static_cast<int64_t>(f_.g.firstPeelColumn) + lanes.frontColumn[k]);
    const bool inside = column >= 0 && column < map.width && row >= 0 && row < map.height;
    const ptrdiff_t from =
        inside ? map.RowOffset(row) + static_cast<ptrdiff_t>(map.Column(column)) * kPixelBytes
               : at;
    CopyPixel<kPixelBytes>(f_.destination + at, f_.outgoing + from);
  }

  void DrawPixel(int32_t j, const RollLanes& lanes, int k) const {
    const uint32_t bit = 1u << k;
    const ptrdiff_t at = At(j);
    if (lanes.backInside & bit) {
      if (f_.plainBack) return WriteBack(at, lanes.rollCosine[k]);
      return WriteStyledBackAt(at, lanes.rollCosine[k], lanes.backX[k], lanes.backY[k]);
    }
    if (lanes.farHalf & bit) return;  // flat sheet under the roll's far half
    if (lanes.frontInside & bit) return WriteFront(at, lanes, k);
    const double y = lanes.frontY[k];
    if (y < -1.0 && y > kFringeLimit) {
      CopyPixel<kPixelBytes>(f_.destination + at, f_.outgoing + at);
    } else if (y < kFringeLimit) {
      CopyPixel<kPixelBytes>(f_.destination + at, f_.incoming + at);
    }
  }

  // Lanes [0, count) all showing the front of the roll, lane 0 at column j:
  // WriteFront without a branch per pixel. Row and column are compared
  // unsigned, so negative ones count as outside too.
  void DrawFront(int32_t j, const RollLanes& lanes, int count) const {
    // Held in locals: the pixel stores may alias the frame's and painter's fields.
    const ptrdiff_t rowBase = rowBase_, rowStep = rowStep_;
    const ptrdiff_t columnBase = columnBase_, columnStep = columnStep_;
    const uint32_t width = static_cast<uint32_t>(f_.map.width);
    const uint32_t height = static_cast<uint32_t>(f_.map.height);
    const int64_t firstPeelColumn = f_.g.firstPeelColumn;
    const uint8_t* const outgoing = f_.outgoing;
    uint8_t* const destination = f_.destination;
    const ptrdiff_t step = f_.map.mirrorColumns ? -kPixelBytes : kPixelBytes;
    ptrdiff_t at = At(j);
    for (int k = 0; k < count; ++k, at += step) {
      const int32_t row = lanes.frontRow[k];
      const int32_t column = LowBits32(firstPeelColumn + lanes.frontColumn[k]);
      const bool inside =
          static_cast<uint32_t>(column) < width && static_cast<uint32_t>(row) < height;
      const ptrdiff_t sample = rowBase + row * rowStep + columnBase + column * columnStep;
      CopyPixel<kPixelBytes>(destination + at, outgoing + (inside ? sample : at));
    }
  }

  // Every pixel of the run, by the whole roll mapping, or by the front sample's
  // part of it (kernels.front) where the back sample is known to be off the sheet.
  void DrawEach(Run run) const { DrawEach(run, f_.kernels.roll); }
  void DrawEach(Run run, RollLanesFunction compute) const {
    RollLanes lanes;
    for (int32_t j = run.first; j < run.last; j += kRollLanes) {
      const int32_t count = run.last - j < kRollLanes ? run.last - j : kRollLanes;
      compute(f_.roll, row_, f_.columns.Lanes(j, count), &lanes);
      const uint32_t all = AllLanes(count);
      if ((lanes.frontInside & ~(lanes.backInside | lanes.farHalf) & all) == all) {
        DrawFront(j, lanes, count);
        continue;
      }
      const uint32_t back = lanes.backInside & all;
      if (f_.plainBack || back == 0) {
        for (int k = 0; k < count; ++k) DrawPixel(j + k, lanes, k);
        continue;
      }
      // A style's back: each run of back lanes painted by the back lanes.
      for (int k = 0; k < count;) {
        if (!((back >> k) & 1u)) {
          DrawPixel(j + k, lanes, k);
          ++k;
          continue;
        }
        int end = k + 1;
        while (end < count && ((back >> end) & 1u)) ++end;
        DrawStyledBack({j + k, j + end});
        k = end;
      }
    }
  }

  // A run known to show the back: only S is needed. The lanes hand back the
  // pixels in memory order, so each batch is one copy.
  void DrawBack(Run run) const {
    if (!f_.plainBack) return DrawStyledBack(run);
    BackLanes lanes;
    for (int32_t j = run.first; j < run.last; j += kBackLanes) {
      const int32_t count = run.last - j < kBackLanes ? run.last - j : kBackLanes;
      f_.kernels.back(f_.roll, row_, f_.columns.Lanes(j, count), &lanes);
      if (!f_.colourFits) {
        for (int k = 0; k < count; ++k) WriteBack(At(j + k), lanes.rollCosine[k]);
        continue;
      }
      const int32_t lowest = f_.map.mirrorColumns ? j + count - 1 : j;
      CopyBytes(f_.destination + At(lowest), lanes.pixels + BackLanes::kPixelsFirst,
                static_cast<size_t>(count) * kPixelBytes);
    }
  }

  // DrawBack for a style's back: the lanes paint it whole, as DrawBack's.
  void DrawStyledBack(Run run) const {
    if (!f_.colourFits) return DrawStyledBackEach(run);
    BackLanes lanes;
    for (int32_t j = run.first; j < run.last; j += kBackLanes) {
      const int32_t count = run.last - j < kBackLanes ? run.last - j : kBackLanes;
      f_.kernels.styledBack(f_.roll, backStyle_, row_, f_.columns.Lanes(j, count), &lanes);
      const int32_t lowest = f_.map.mirrorColumns ? j + count - 1 : j;
      CopyBytes(f_.destination + At(lowest), lanes.pixels + BackLanes::kPixelsFirst,
                static_cast<size_t>(count) * kPixelBytes);
    }
  }

  // DrawStyledBack pixel by pixel, for a colour the lanes cannot truncate.
  void DrawStyledBackEach(Run run) const {
    if (backStyle_.picture == nullptr) return DrawLitBack(run);
    RollLanes lanes;
    for (int32_t j = run.first; j < run.last; j += kRollLanes) {
      const int32_t count = run.last - j < kRollLanes ? run.last - j : kRollLanes;
      f_.kernels.roll(f_.roll, row_, f_.columns.Lanes(j, count), &lanes);
      for (int k = 0; k < count; ++k) {
        WriteStyledBackAt(At(j + k), lanes.rollCosine[k], lanes.backX[k], lanes.backY[k]);
      }
    }
  }

  // The colour alone in another light: S from the back lanes, the shade here.
  void DrawLitBack(Run run) const {
    BackLanes lanes;
    RollFrame frame = f_.roll;
    frame.byteColour = false;  // the lanes hand back S
    for (int32_t j = run.first; j < run.last; j += kBackLanes) {
      const int32_t count = run.last - j < kBackLanes ? run.last - j : kBackLanes;
      f_.kernels.back(frame, row_, f_.columns.Lanes(j, count), &lanes);
      for (int k = 0; k < count; ++k) {
        peel::WriteStyledBack(f_.destination + At(j + k), kPixelBytes, f_.colour, f_.style,
                              lanes.rollCosine[k], nullptr);
      }
    }
  }

  const Frame& f_;
  BackRunFinder backRun_;
  // CornerMap's offsets as base + index * step, for DrawFront.
  const ptrdiff_t rowBase_;
  const ptrdiff_t rowStep_;
  const ptrdiff_t columnBase_;
  const ptrdiff_t columnStep_;
  // The style's back for the lanes, its picture at the same offsets.
  const BackStyleLanes backStyle_;
  int32_t farEnd_ = 0;  // where the far half ended in the row before
  // The row being drawn.
  RollRow row_{};
  ptrdiff_t rowOffset_ = 0;
};

// Memory columns [first, last) of the row at rowOffset, from source.
template <int kPixelBytes>
void CopyColumns(uint8_t* destination, const uint8_t* source, ptrdiff_t rowOffset, int32_t first,
                 int32_t last) {
  if (last <= first) return;
  const ptrdiff_t at = rowOffset + static_cast<ptrdiff_t>(first) * kPixelBytes;
  CopyBytes(destination + at, source + at, static_cast<size_t>(last - first) * kPixelBytes);
}

// Canonical rows [first, end) of the frame (0 <= first <= end <= height), both
// passes row by row: the revealed run copied from incoming, then the band.
// Rows past the box are only copied, and only with copyOutgoing. Each call
// starts its guesses afresh; they only speed the searches up.
template <int kPixelBytes>
void RenderRows(const Frame& f, int32_t first, int32_t end) {
  const CornerMap& map = f.map;
  RollPainter<kPixelBytes> roll(f);
  RowRuns runs{{0, map.width}, {f.firstColumn, map.width}};
  const int32_t boxEnd = f.lastRow + 1 < end ? f.lastRow + 1 : end;
  for (int32_t i = first; i < boxEnd; ++i) {
    const double v = RowCoordinate(f.g, i);
    runs.revealed = RevealedRun(f.columns, map.width, f.ascending, v, runs.revealed);
    const ptrdiff_t rowOffset = map.RowOffset(i);
    const Run& run = runs.revealed;
    // The revealed run in memory columns; an empty one sits at the row's end.
    Run shown{map.width, map.width};
    if (run.last > run.first) {
      shown.first = map.mirrorColumns ? map.width - run.last : run.first;
      shown.last = shown.first + (run.last - run.first);
    }
    if (f.copyOutgoing) {
      CopyColumns<kPixelBytes>(f.destination, f.outgoing, rowOffset, 0, shown.first);
      CopyColumns<kPixelBytes>(f.destination, f.outgoing, rowOffset, shown.last, map.width);
    }
    CopyColumns<kPixelBytes>(f.destination, f.incoming, rowOffset, shown.first, shown.last);
    if (!f.drawRoll) continue;
    const double rowTerm = FoldRowTerm(f.g, v);
    runs.band = BandRun(f.columns, f.firstColumn, map.width, f.ascending, rowTerm, runs.band);
    if (runs.band.last > runs.band.first) roll.DrawRow(i, RollRow{v, rowTerm}, runs.band);
  }
  if (!f.copyOutgoing) return;
  for (int32_t i = boxEnd > first ? boxEnd : first; i < end; ++i) {
    CopyColumns<kPixelBytes>(f.destination, f.outgoing, map.RowOffset(i), 0, map.width);
  }
}

// RenderPeel, after a full copy of the outgoing region when copyOutgoing.
int32_t Draw(const LaneKernels& kernels, const uint8_t* outgoing, const uint8_t* incoming,
             uint8_t* destination, int32_t width, int32_t height, int32_t pixelBytes,
             int32_t stride, float percent, float curlAngle, PeelCorner corner,
             BackColour backColour, const PeelStyle& given, bool copyOutgoing) {
  const PeelStyle style = ClampedStyle(given);
  CornerMap map{};
  if (width <= 0 || height <= 0) return 1;
  const bool drawn = (pixelBytes == 3 || pixelBytes == 4) &&
                     MakeCornerMap(corner, width, height, stride, &map);
  const PeelGeometry g =
      MakePeelGeometry(width, height, percent, curlAngle, style.foldAngle, style.rollSize);
  if (!drawn || g.lastPeelRow < 0) {
    if (copyOutgoing && pixelBytes > 0) {
      CopyRegion(destination, outgoing, width, height, pixelBytes, stride);
    }
    return 1;
  }
  double table[kTableColumns + kLaneGroup];
  const Frame frame(kernels, g, map, outgoing, incoming, destination, backColour, style,
                    pixelBytes, copyOutgoing, table, sizeof table / sizeof table[0]);
  if (pixelBytes == 3) {
    RenderRows<3>(frame, 0, height);
  } else {
    RenderRows<4>(frame, 0, height);
  }
  return 1;
}

// What PreparePeelFrame keeps in PeelFrame::state: a frame to draw, or a region
// to copy whole (the frames RenderPeelOverOutgoing does not draw).
struct RowFrame {
  int32_t rows;        // PeelFrameRows
  int32_t pixelBytes;  // 3 or 4 when drawn
  bool drawn;          // frame holds a Frame
  const uint8_t* outgoing;
  uint8_t* destination;
  int32_t width;
  int32_t stride;
  alignas(Frame) unsigned char frame[sizeof(Frame)];

  const Frame& Drawn() const { return *std::launder(reinterpret_cast<const Frame*>(frame)); }
};
static_assert(sizeof(RowFrame) <= sizeof(PeelFrame::state), "PeelFrame holds the row frame");
static_assert(alignof(RowFrame) <= alignof(PeelFrame), "PeelFrame aligns the row frame");
static_assert(std::is_trivially_destructible<RowFrame>::value &&
                  std::is_trivially_destructible<Frame>::value,
              "PeelFrame is dropped without a destructor");

const RowFrame& RowFrameOf(const PeelFrame& frame) {
  return *std::launder(reinterpret_cast<const RowFrame*>(frame.state));
}

}  // namespace

int32_t RenderPeelWithLanes(const LaneKernels& kernels, const uint8_t* outgoing,
                            const uint8_t* incoming, uint8_t* destination, int32_t width,
                            int32_t height, int32_t pixelBytes, int32_t stride, float percent,
                            float curlAngle, PeelCorner corner, BackColour backColour) {
  return Draw(kernels, outgoing, incoming, destination, width, height, pixelBytes, stride,
              percent, curlAngle, corner, backColour, PeelStyle{}, false);
}

int32_t RenderPeelWithLanes(const LaneKernels& kernels, const uint8_t* outgoing,
                            const uint8_t* incoming, uint8_t* destination, int32_t width,
                            int32_t height, int32_t pixelBytes, int32_t stride, float percent,
                            float curlAngle, PeelCorner corner, BackColour backColour,
                            const PeelStyle& style) {
  return Draw(kernels, outgoing, incoming, destination, width, height, pixelBytes, stride,
              percent, curlAngle, corner, backColour, style, false);
}

int32_t RenderPeel(const uint8_t* outgoing, const uint8_t* incoming, uint8_t* destination,
                   int32_t width, int32_t height, int32_t pixelBytes, int32_t stride,
                   float percent, float curlAngle, PeelCorner corner, BackColour backColour) {
  return Draw(ChooseLaneKernels(), outgoing, incoming, destination, width, height, pixelBytes,
              stride, percent, curlAngle, corner, backColour, PeelStyle{}, false);
}

int32_t RenderPeelOverOutgoing(const uint8_t* outgoing, const uint8_t* incoming,
                               uint8_t* destination, int32_t width, int32_t height,
                               int32_t pixelBytes, int32_t stride, float percent, float curlAngle,
                               PeelCorner corner, BackColour backColour) {
  return Draw(ChooseLaneKernels(), outgoing, incoming, destination, width, height, pixelBytes,
              stride, percent, curlAngle, corner, backColour, PeelStyle{}, true);
}

int32_t RenderPeelOverOutgoingStyled(const uint8_t* outgoing, const uint8_t* incoming,
                               uint8_t* destination, int32_t width, int32_t height,
                               int32_t pixelBytes, int32_t stride, float percent, float curlAngle,
                               PeelCorner corner, BackColour backColour, const PeelStyle& style) {
  return Draw(ChooseLaneKernels(), outgoing, incoming, destination, width, height, pixelBytes,
              stride, percent, curlAngle, corner, backColour, style, true);
}

void PreparePeelFrame(PeelFrame* frame, double* columnTable, size_t columnTableSize,
                      const uint8_t* outgoing, const uint8_t* incoming, uint8_t* destination,
                      int32_t width, int32_t height, int32_t pixelBytes, int32_t stride,
                      float percent, float curlAngle, PeelCorner corner, BackColour backColour) {
  PreparePeelFrame(frame, columnTable, columnTableSize, outgoing, incoming, destination, width,
                   height, pixelBytes, stride, percent, curlAngle, corner, backColour,
                   PeelStyle{});
}

void PreparePeelFrame(PeelFrame* frame, double* columnTable, size_t columnTableSize,
                      const uint8_t* outgoing, const uint8_t* incoming, uint8_t* destination,
                      int32_t width, int32_t height, int32_t pixelBytes, int32_t stride,
                      float percent, float curlAngle, PeelCorner corner, BackColour backColour,
                      const PeelStyle& given) {
  const PeelStyle style = ClampedStyle(given);
  RowFrame* rows = new (frame->state) RowFrame{};
  if (width <= 0 || height <= 0) return;  // no rows
  rows->rows = height;
  rows->pixelBytes = pixelBytes;
  rows->outgoing = outgoing;
  rows->destination = destination;
  rows->width = width;
  rows->stride = stride;
  // As Draw decides: what it does not draw, it copies (when pixelBytes > 0).
  CornerMap map{};
  const bool drawn = (pixelBytes == 3 || pixelBytes == 4) &&
                     MakeCornerMap(corner, width, height, stride, &map);
  const PeelGeometry g =
      MakePeelGeometry(width, height, percent, curlAngle, style.foldAngle, style.rollSize);
  if (!drawn || g.lastPeelRow < 0) return;
  rows->drawn = true;
  new (rows->frame) Frame(ChooseLaneKernels(), g, map, outgoing, incoming, destination,
                          backColour, style, pixelBytes, true, columnTable, columnTableSize);
}

int32_t PeelFrameRows(const PeelFrame& frame) { return RowFrameOf(frame).rows; }

void RenderPeelRows(const PeelFrame& frame, int32_t first, int32_t end) {
  const RowFrame& rows = RowFrameOf(frame);
  if (first < 0) first = 0;
  if (end > rows.rows) end = rows.rows;
  if (end <= first) return;
  if (!rows.drawn) {
    if (rows.pixelBytes <= 0) return;
    const ptrdiff_t at = static_cast<ptrdiff_t>(static_cast<int64_t>(first) * rows.stride);
    CopyRegion(rows.destination + at, rows.outgoing + at, rows.width, end - first,
               rows.pixelBytes, rows.stride);
  } else if (rows.pixelBytes == 3) {
    RenderRows<3>(rows.Drawn(), first, end);
  } else {
    RenderRows<4>(rows.Drawn(), first, end);
  }
}

}  // namespace peel
