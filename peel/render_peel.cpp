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

// ColumnCoordinate of column j, from the frame's table where there is one: the
// searches then wait on a load rather than a division.
struct ColumnU {
  const PeelGeometry& g;
  const double* table;
  double operator()(int32_t j) const {
    return table != nullptr ? table[j] : ColumnCoordinate(g, j);
  }
};

// The revealed run of row v: IsRevealed over all columns.
Run RevealedRun(const ColumnU& u, int32_t width, bool ascending, double v, Run guess) {
  return RunWhere(0, width, ascending, guess, [&](int32_t j) { return IsRevealed(u.g, u(j), v); });
}

// The band run of a row: InCurlBand is (t * -2) <= d and d <= 0, one test growing
// with d and one shrinking, and d grows with u.
Run BandRun(const ColumnU& u, int32_t lo, int32_t width, bool ascending, double rowTerm,
            Run guess) {
  const auto distance = [&](int32_t j) { return FoldDistanceInRow(u.g, u(j), rowTerm); };
  const Run nearEdge = RunWhere(lo, width, ascending, guess, [&](int32_t j) {
    return (u.g.curlRadius * (-2.0)) <= distance(j);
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

// Frames up to this wide keep the column coordinates in a table (32 KB of stack).
constexpr int32_t kTableColumns = 4096;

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
bool CanSplitRows(const PeelGeometry& g) {
  const int64_t span = static_cast<int64_t>(g.peelColumnCount) - 1;
  return span >= 1 && span <= 100000 && g.curlRadius >= 0.05 && g.curlRadius <= 4.0;
}

// Guesses for the ends of the runs of one band row, from the row before.
struct SplitGuesses {
  int32_t farEnd = 0;
  int32_t backEnds[4] = {0, 0, 0, 0};
  int32_t backSteps[4] = {0, 0, 0, 0};  // how far each end moved from the row before
};

// The back-run searches first look at this many columns around each predicted end.
constexpr int32_t kEndWindow = 4;
static_assert(4 * kEndWindow <= kRollLanes, "one batch holds the four windows");
static_assert(kEndWindow <= kSplitWidth - 2 * kBandEdge, "a window fits in the inner band");

// Draws the roll, one band row at a time.
template <int kPixelBytes>
class RollPainter {
 public:
  RollPainter(const LaneKernels& kernels, const PeelGeometry& g, const CornerMap& map,
              const uint8_t* outgoing, const uint8_t* incoming, uint8_t* destination,
              const BackColour& colour, const double* columnU)
      : g_(g), columnU_(columnU), map_(map), outgoing_(outgoing), incoming_(incoming),
        destination_(destination), colour_(colour), kernels_(kernels),
        colourFits_(ColourFitsLanes(colour)), split_(CanSplitRows(g)),
        rowBase_(map.mirrorRows ? static_cast<ptrdiff_t>(map.height - 1) * map.stride : 0),
        rowStep_(map.mirrorRows ? -static_cast<ptrdiff_t>(map.stride) : map.stride),
        columnBase_(map.mirrorColumns ? static_cast<ptrdiff_t>(map.width - 1) * kPixelBytes : 0),
        columnStep_(map.mirrorColumns ? -kPixelBytes : kPixelBytes) {}

  void DrawRow(int32_t i, double v, double rowTerm, Run band) {
    row_ = MakeRollRow(g_, v, rowTerm, colour_);
    row_.columnU = columnU_;
    row_.pixelBytes = kPixelBytes;
    row_.reversed = map_.mirrorColumns;
    rowOffset_ = map_.RowOffset(i);
    if (!split_ || band.last - band.first < kSplitWidth) return DrawEach(band);
    const Run inner{band.first + kBandEdge, band.last - kBandEdge};
    DrawEach({band.first, inner.first});
    DrawEach({inner.last, band.last});
    // d < -t grows false along the row: the far half is a run at its start.
    guesses_.farEnd = FirstTrue(inner.first, inner.last, guesses_.farEnd, [&](int32_t j) {
      return !(FoldDistanceInRow(g_, U(j), rowTerm) < -g_.curlRadius);
    });
    const Run near{guesses_.farEnd, inner.last};
    const Run back = BackRun(inner);
    DrawBack(back);
    // The far half shows nothing but the back; the rest of the near half needs
    // only the front sample.
    DrawEach(Intersect(near, {inner.first, back.first}), kernels_.front);
    DrawEach(Intersect(near, {back.last, inner.last}), kernels_.front);
  }

 private:
  ptrdiff_t At(int32_t j) const {
    return rowOffset_ + static_cast<ptrdiff_t>(map_.Column(j)) * kPixelBytes;
  }

  void WriteBack(ptrdiff_t at, double S) const {
    uint8_t* pixel = destination_ + at;
    const double f = S < 0.0 ? 1.0 + S : 1.0 - S;
    pixel[0] = TruncToByte(colour_.blue * f);
    pixel[1] = TruncToByte(colour_.green * f);
    pixel[2] = TruncToByte(colour_.red * f);
    if (kPixelBytes == 4) pixel[3] = 255;  // the sheet's back is opaque
  }

  // The front of the roll: the outgoing pixel at the front sample, or at the
  // pixel's own position when rounding put the sample outside the region.
  void WriteFront(ptrdiff_t at, const RollLanes& lanes, int k) const {
    const int32_t row = lanes.frontRow[k];
    const int32_t column =
        LowBits32(static_cast<int64_t>(g_.firstPeelColumn) + lanes.frontColumn[k]);
    const bool inside = column >= 0 && column < map_.width && row >= 0 && row < map_.height;
    const ptrdiff_t from =
        inside ? map_.RowOffset(row) + static_cast<ptrdiff_t>(map_.Column(column)) * kPixelBytes
               : at;
    CopyPixel<kPixelBytes>(destination_ + at, outgoing_ + from);
  }

  void DrawPixel(int32_t j, const RollLanes& lanes, int k) const {
    const uint32_t bit = 1u << k;
    const ptrdiff_t at = At(j);
    if (lanes.backInside & bit) return WriteBack(at, lanes.rollCosine[k]);
    if (lanes.farHalf & bit) return;  // flat sheet under the roll's far half
    if (lanes.frontInside & bit) return WriteFront(at, lanes, k);
    const double y = lanes.frontY[k];
    if (y < -1.0 && y > kFringeLimit) {
      CopyPixel<kPixelBytes>(destination_ + at, outgoing_ + at);
    } else if (y < kFringeLimit) {
      CopyPixel<kPixelBytes>(destination_ + at, incoming_ + at);
    }
  }

  // Lanes [0, count) all showing the front of the roll, lane 0 at column j:
  // WriteFront without a branch per pixel. Row and column are compared
  // unsigned, so negative ones count as outside too.
  void DrawFront(int32_t j, const RollLanes& lanes, int count) const {
    // Held in locals: the pixel stores may alias the painter's own fields.
    const ptrdiff_t rowBase = rowBase_, rowStep = rowStep_;
    const ptrdiff_t columnBase = columnBase_, columnStep = columnStep_;
    const uint32_t width = static_cast<uint32_t>(map_.width);
    const uint32_t height = static_cast<uint32_t>(map_.height);
    const int64_t firstPeelColumn = g_.firstPeelColumn;
    const uint8_t* const outgoing = outgoing_;
    uint8_t* const destination = destination_;
    const ptrdiff_t step = map_.mirrorColumns ? -kPixelBytes : kPixelBytes;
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
  // part of it (kernels_.front) where the back sample is known to be off the sheet.
  void DrawEach(Run run) const { DrawEach(run, kernels_.roll); }
  void DrawEach(Run run, RollLanesFunction compute) const {
    RollLanes lanes;
    for (int32_t j = run.first; j < run.last; j += kRollLanes) {
      const int32_t count = run.last - j < kRollLanes ? run.last - j : kRollLanes;
      compute(row_, j, count, &lanes);
      const uint32_t all = count == 32 ? ~0u : (1u << count) - 1u;
      if ((lanes.frontInside & ~(lanes.backInside | lanes.farHalf) & all) == all) {
        DrawFront(j, lanes, count);
        continue;
      }
      for (int k = 0; k < count; ++k) DrawPixel(j + k, lanes, k);
    }
  }

  // A run known to show the back: only S is needed. The lanes hand back the
  // pixels in memory order, so each batch is one copy.
  void DrawBack(Run run) const {
    BackLanes lanes;
    for (int32_t j = run.first; j < run.last; j += kBackLanes) {
      const int32_t count = run.last - j < kBackLanes ? run.last - j : kBackLanes;
      kernels_.back(row_, j, count, &lanes);
      if (!colourFits_) {
        for (int k = 0; k < count; ++k) WriteBack(At(j + k), lanes.rollCosine[k]);
        continue;
      }
      const int32_t lowest = map_.mirrorColumns ? j + count - 1 : j;
      CopyBytes(destination_ + At(lowest), lanes.pixels + BackLanes::kPixelsFirst,
                static_cast<size_t>(count) * kPixelBytes);
    }
  }

  // The back sample at column j (limits: the inner band), from a window of lanes
  // around it, kept while the searches of one row stay inside it.
  const RollLanes& Probe(Run limits, int32_t j, int* k) {
    if (!(probeFirst_ <= j && j < probeFirst_ + kProbeLanes)) {
      int32_t first = j - kProbeLanes / 2;
      if (first > limits.last - kProbeLanes) first = limits.last - kProbeLanes;
      if (first < limits.first) first = limits.first;
      probeFirst_ = first;
      kernels_.probe(row_, first, kProbeLanes, &probe_);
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

  // The run of InUnitSquare(backSample) inside the band. Its ends move little
  // from row to row, so one batch of lanes around each end, predicted from the
  // two rows before, mostly settles all four; a search settles the rest.
  Run BackRun(Run inner) {
    probeFirst_ = INT32_MIN;
    int32_t* ends = guesses_.backEnds;
    int32_t* steps = guesses_.backSteps;
    int32_t firsts[4];
    double windowU[4 * kEndWindow + kLaneGroup];
    for (int which = 0; which < 4; ++which) {
      const int64_t predicted = static_cast<int64_t>(ends[which]) + steps[which];
      int64_t first = predicted - kEndWindow / 2;
      if (first > inner.last - kEndWindow) first = inner.last - kEndWindow;
      if (first < inner.first) first = inner.first;
      firsts[which] = static_cast<int32_t>(first);
      for (int k = 0; k < kEndWindow; ++k) windowU[which * kEndWindow + k] = U(firsts[which] + k);
    }
    for (int k = 4 * kEndWindow; k < 4 * kEndWindow + kLaneGroup; ++k) {
      windowU[k] = windowU[4 * kEndWindow - 1];
    }
    // Lane k of the batch is column windowU[k]: a row whose column table is the windows.
    RollRow windows = row_;
    windows.columnU = windowU;
    RollLanes batch;
    kernels_.roll(windows, 0, 4 * kEndWindow, &batch);
    for (int which = 0; which < 4; ++which) {
      int32_t end;
      if (!EndInWindow(which, batch, which * kEndWindow, firsts[which], inner, &end)) {
        end = FirstTrue(inner.first, inner.last, firsts[which] + kEndWindow / 2,
                        [&](int32_t j) {
                          int k;
                          const RollLanes& lanes = Probe(inner, j, &k);
                          return EndTest(which, lanes, k);
                        });
      }
      steps[which] = end - ends[which];
      ends[which] = end;
    }
    const int32_t first = ends[0] > ends[2] ? ends[0] : ends[2];
    const int32_t last = ends[1] < ends[3] ? ends[1] : ends[3];
    return {first, last > first ? last : first};
  }

  double U(int32_t j) const { return ColumnU{g_, columnU_}(j); }

  const PeelGeometry& g_;
  const double* columnU_;
  const CornerMap& map_;
  const uint8_t* outgoing_;
  const uint8_t* incoming_;
  uint8_t* destination_;
  const BackColour& colour_;
  const LaneKernels kernels_;
  const bool colourFits_;
  const bool split_;
  // CornerMap's offsets as base + index * step, for DrawFront.
  const ptrdiff_t rowBase_;
  const ptrdiff_t rowStep_;
  const ptrdiff_t columnBase_;
  const ptrdiff_t columnStep_;
  RollRow row_{};
  ptrdiff_t rowOffset_ = 0;
  SplitGuesses guesses_;
  int32_t probeFirst_ = INT32_MIN;
  RollLanes probe_{};
};

// Memory columns [first, last) of the row at rowOffset, from source.
template <int kPixelBytes>
void CopyColumns(uint8_t* destination, const uint8_t* source, ptrdiff_t rowOffset, int32_t first,
                 int32_t last) {
  if (last <= first) return;
  const ptrdiff_t at = rowOffset + static_cast<ptrdiff_t>(first) * kPixelBytes;
  CopyBytes(destination + at, source + at, static_cast<size_t>(last - first) * kPixelBytes);
}

// With copyOutgoing, each row's pixels outside its revealed run are copied from
// outgoing first, and rows past the box whole, so that the frame is that of a
// full outgoing copy followed by the passes, with each pixel copied once.
template <int kPixelBytes>
void Render(const LaneKernels& kernels, const PeelGeometry& g, const CornerMap& map,
            const uint8_t* outgoing, const uint8_t* incoming, uint8_t* destination,
            const BackColour& colour, bool copyOutgoing) {
  const int32_t lastRow = g.lastPeelRow < map.height ? g.lastPeelRow : map.height - 1;
  const bool drawRoll = g.firstPeelColumn < map.width;
  const int32_t firstColumn = g.firstPeelColumn > 0 ? g.firstPeelColumn : 0;
  // u = ((j - o) / (n - 1)) * 2 - 1 shrinks with j only when n - 1 is negative.
  const bool ascending = g.peelColumnCount >= 1;
  // u of every column, formed once per frame where the table fits on the stack.
  double columnU[kTableColumns + kLaneGroup];
  const double* table = nullptr;
  if (map.width <= kTableColumns) {
    for (int32_t j = 0; j < map.width; ++j) columnU[j] = ColumnCoordinate(g, j);
    for (int32_t j = map.width; j < map.width + kLaneGroup; ++j) {
      columnU[j] = columnU[map.width - 1];
    }
    table = columnU;
  }
  const ColumnU columns{g, table};
  RollPainter<kPixelBytes> roll(kernels, g, map, outgoing, incoming, destination, colour, table);
  RowRuns runs{{0, map.width}, {firstColumn, map.width}};
  for (int32_t i = 0; i <= lastRow; ++i) {
    const double v = RowCoordinate(g, i);
    runs.revealed = RevealedRun(columns, map.width, ascending, v, runs.revealed);
    const ptrdiff_t rowOffset = map.RowOffset(i);
    const Run& run = runs.revealed;
    // The revealed run in memory columns; an empty one sits at the row's end.
    Run shown{map.width, map.width};
    if (run.last > run.first) {
      shown.first = map.mirrorColumns ? map.width - run.last : run.first;
      shown.last = shown.first + (run.last - run.first);
    }
    if (copyOutgoing) {
      CopyColumns<kPixelBytes>(destination, outgoing, rowOffset, 0, shown.first);
      CopyColumns<kPixelBytes>(destination, outgoing, rowOffset, shown.last, map.width);
    }
    CopyColumns<kPixelBytes>(destination, incoming, rowOffset, shown.first, shown.last);
    if (!drawRoll) continue;
    const double rowTerm = FoldRowTerm(g, v);
    runs.band = BandRun(columns, firstColumn, map.width, ascending, rowTerm, runs.band);
    if (runs.band.last > runs.band.first) roll.DrawRow(i, v, rowTerm, runs.band);
  }
  if (!copyOutgoing) return;
  for (int32_t i = lastRow + 1; i < map.height; ++i) {
    CopyColumns<kPixelBytes>(destination, outgoing, map.RowOffset(i), 0, map.width);
  }
}

// RenderPeel, after a full copy of the outgoing region when copyOutgoing.
int32_t Draw(const LaneKernels& kernels, const uint8_t* outgoing, const uint8_t* incoming,
             uint8_t* destination, int32_t width, int32_t height, int32_t pixelBytes,
             int32_t stride, float percent, float curlAngle, PeelCorner corner,
             BackColour backColour, bool copyOutgoing) {
  CornerMap map{};
  if (width <= 0 || height <= 0) return 1;
  const bool drawn = (pixelBytes == 3 || pixelBytes == 4) &&
                     MakeCornerMap(corner, width, height, stride, &map);
  const PeelGeometry g = MakePeelGeometry(width, height, percent, curlAngle);
  if (!drawn || g.lastPeelRow < 0) {
    if (copyOutgoing && pixelBytes > 0) {
      CopyRegion(destination, outgoing, width, height, pixelBytes, stride);
    }
    return 1;
  }
  if (pixelBytes == 3) {
    Render<3>(kernels, g, map, outgoing, incoming, destination, backColour, copyOutgoing);
  } else {
    Render<4>(kernels, g, map, outgoing, incoming, destination, backColour, copyOutgoing);
  }
  return 1;
}

}  // namespace

int32_t RenderPeelWithLanes(const LaneKernels& kernels, const uint8_t* outgoing,
                            const uint8_t* incoming, uint8_t* destination, int32_t width,
                            int32_t height, int32_t pixelBytes, int32_t stride, float percent,
                            float curlAngle, PeelCorner corner, BackColour backColour) {
  return Draw(kernels, outgoing, incoming, destination, width, height, pixelBytes, stride,
              percent, curlAngle, corner, backColour, false);
}

int32_t RenderPeel(const uint8_t* outgoing, const uint8_t* incoming, uint8_t* destination,
                   int32_t width, int32_t height, int32_t pixelBytes, int32_t stride,
                   float percent, float curlAngle, PeelCorner corner, BackColour backColour) {
  return Draw(ChooseLaneKernels(), outgoing, incoming, destination, width, height, pixelBytes,
              stride, percent, curlAngle, corner, backColour, false);
}

int32_t RenderPeelOverOutgoing(const uint8_t* outgoing, const uint8_t* incoming,
                               uint8_t* destination, int32_t width, int32_t height,
                               int32_t pixelBytes, int32_t stride, float percent, float curlAngle,
                               PeelCorner corner, BackColour backColour) {
  return Draw(ChooseLaneKernels(), outgoing, incoming, destination, width, height, pixelBytes,
              stride, percent, curlAngle, corner, backColour, true);
}

}  // namespace peel
