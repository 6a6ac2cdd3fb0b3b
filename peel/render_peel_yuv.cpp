// The peel in Y'CbCr planes. Along a row d is linear in the column, so each
// row is split into three runs: the outgoing picture alone, a zone around the
// band (and the shadow's reach), and the incoming picture alone; the two
// outer runs are plain copies of the plane's bytes. The zone goes in batches
// of columns: a batch of one class that no edge crosses is drawn whole from
// its class, anything else pixel by pixel (DrawLanes, the plain path).
#include "peel/render_peel_yuv.h"

#include <cmath>
#include <cstring>

#include "peel/float_to_int.h"
#include "peel/roll_lanes.h"
#include "peel/smooth_model.h"
#include "peel/square_bounds.h"
#include "peel/yuv_pairs.h"

namespace peel {
namespace {

static_assert(kPeelYuvThetaCells == kThetaCells, "PeelYuvFrame holds the theta table");

// One plane of a picture: byte (x, y) lies at base + y * stride + x * step.
struct Plane {
  const uint8_t* base;
  int32_t stride;
  int32_t step;
  uint8_t At(int32_t x, int32_t y) const {
    return base[static_cast<ptrdiff_t>(y) * stride + static_cast<ptrdiff_t>(x) * step];
  }
};

Plane PlaneOf(const PeelYuvFrame& f, const YuvPlanes& p, int k) {
  const int32_t step = f.layout == YuvLayout::planar420 ? 1 : (k == 0 ? 2 : 4);
  return {p.plane[k], p.stride[k], step};
}

// Lanes of canonical columns [first, first + count) of the picture, their u
// from the frame's table where it has one.
LaneColumns LanesOf(const PeelYuvFrame& f, int32_t first, int count) {
  return {first, count, f.tabled ? f.columnU + first : nullptr};
}

uint8_t* Writable(const YuvPlanes& p, int k, int32_t y) {
  // The destination's planes are the caller's writable buffers.
  return const_cast<uint8_t*>(p.plane[k]) + static_cast<ptrdiff_t>(y) * p.stride[k];
}

// The whole roll mapping of lanes.count lanes: a few in one vector (the
// probe's), the same values as the batch kernel's.
inline void RollLanesOf(const PeelYuvFrame& f, const RollRow& row, LaneColumns lanes,
                        RollLanes* out) {
  if (lanes.count <= kProbeLanes) {
    f.kernels.probe(f.rollFrame, row, lanes, out);
  } else {
    f.kernels.roll(f.rollFrame, row, lanes, out);
  }
}

// What a site shows: counts of the 16 sub-samples per class (16 of one class
// where no edge crosses its square), the back's shade, the front pixel.
struct Site {
  int counts[4];
  double shade;
  bool frontInside;
  int32_t frontX, frontY;  // memory pixel of the outgoing picture
  uint32_t factor;         // the shadow, 8.8 fixed point
  int single;              // the one class of all 16, or -1
  double d;                // the fold distance at the centre
};

double RowAt(const PeelGeometry& g, double i) {
  if (g.lastPeelRow == 0) return -1.0;
  return (i / static_cast<double>(g.lastPeelRow)) * 2.0 - 1.0;
}

double ColumnAt(const PeelGeometry& g, double j) {
  if (g.peelColumnCount == 1) return -1.0;
  const double span = static_cast<double>(static_cast<int64_t>(g.peelColumnCount) - 1);
  return ((j - static_cast<double>(g.firstPeelColumn)) / span) * 2.0 - 1.0;
}

// The geometry's own expressions, inline for the per-pixel loops.
inline double DistanceInRow(const PeelGeometry& g, double u, double rowTerm) {
  return (u * g.foldSin) + rowTerm;
}
inline bool InBand(const PeelGeometry& g, double d) {
  return d <= 0.0 && (g.curlRadius * (-2.0)) <= d;
}
inline double ColumnU(const PeelGeometry& g, int32_t j) {
  if (g.peelColumnCount == 1) return -1.0;
  const double offset = static_cast<double>(static_cast<int64_t>(j) - g.firstPeelColumn);
  const double span = static_cast<double>(static_cast<int64_t>(g.peelColumnCount) - 1);
  return (offset / span) * 2.0 - 1.0;
}
inline double RowV(const PeelGeometry& g, int32_t i) {
  if (g.lastPeelRow == 0) return -1.0;
  return (static_cast<double>(i) / static_cast<double>(g.lastPeelRow)) * 2.0 - 1.0;
}
inline double RowTerm(const PeelGeometry& g, double v) { return (1.0 - v) * g.foldCos - g.foldSin; }

// RowV and RowTerm of canonical row i, from the frame's table where it has one.
struct RowLineOf {
  double v, rowTerm;
};
inline RowLineOf RowOf(const PeelYuvFrame& f, int32_t i) {
  if (i >= 0 && i < f.tabledRows) return {f.rowV[i], f.rowTerm[i]};
  const double v = RowV(f.g, i);
  return {v, RowTerm(f.g, v)};
}

// How far a sample lies inside the sheet (negative outside): its distance to
// the square's edge inside, a lower bound of it outside.
double InsideBy(SamplePoint p) {
  const double x = 1.0 - std::fabs(p.x);
  const double y = 1.0 - std::fabs(p.y);
  return x < y ? x : y;
}

// Whether the whole pixel square shows its centre's class. S = 1 + d / t, and
// a sample moves at most (1 + 1 / sqrt(1 - S^2)) times as far as the point on
// screen, so a sample farther than twice that reach from every edge it is
// tested against keeps its side (twice: S changes across the square too);
// where 1 - |S| is within two half squares of 0 the bound fails, and so does
// the test.
bool Uniform(const PeelYuvFrame& f, bool bandColumn, double d, const RollSample* r,
             double screenReach) {
  const double h = f.halfSquareD;
  const double t = f.g.curlRadius;
  const auto near = [h](double value, double edge) {
    return !(value < edge - h || value > edge + h);
  };
  if (near(d, 0.0)) return false;
  if (!bandColumn) return true;
  if (near(d, -t) || near(d, t * -2.0)) return false;
  if (r == nullptr) return true;  // the square lies beside the band
  const double S = r->rollCosine;
  const double gap = 1.0 - std::fabs(S);
  if (!(gap > f.smallestGap)) return false;
  const double back = InsideBy(r->backSample);
  const double front = InsideBy(r->frontSample);
  const double y = r->frontSample.y;
  // Most squares lie far from every edge even at the largest reach.
  const double most = f.largestReach;
  if (std::fabs(back) > most && std::fabs(front) > most && std::fabs(y + 1.0) > most &&
      std::fabs(y - kFringeLimit) > most) {
    return true;
  }
  // The reach lies between 4 screen reaches (1 / sqrt(.) >= 1) and the
  // largest (widened for rounding): most squares are settled by those
  // bounds, in the order of the tests below, without the square root.
  const double least = 3.999 * screenReach;
  const double above = most * 1.000001;
  const double backBy = std::fabs(back);
  if (backBy <= least) return false;
  if (backBy > above) {
    if (back > 0.0 || d < -t) return true;
    const double frontBy = std::fabs(front);
    if (frontBy <= least) return false;
    if (frontBy > above) {
      if (front > 0.0) return true;
      const double lower = std::fabs(y + 1.0), upper = std::fabs(y - kFringeLimit);
      if (!(lower > least) || !(upper > least)) return false;
      if (lower > above && upper > above) return true;
    }
  }
  const double reach = 2.0 * (1.0 + 1.0 / std::sqrt(gap * (2.0 - gap))) * screenReach;
  if (std::fabs(back) <= reach) return false;
  if (back > 0.0 || d < -t) return true;
  if (std::fabs(front) <= reach) return false;
  if (front > 0.0) return true;
  return std::fabs(y + 1.0) > reach && std::fabs(y - kFringeLimit) > reach;
}

// The class of a lane of the roll mapping at a point with fold distance d.
SmoothClass LaneClass(const PeelGeometry& g, const RollLanes& lanes, int lane, bool bandColumn,
                      double d) {
  const SmoothClass first = g.peelColumnCount > 0 && d > 0.0 ? kShowsIncoming : kShowsOutgoing;
  if (!bandColumn || !InBand(g, d)) return first;
  const LaneMask bit = LaneMask{1} << lane;
  if ((lanes.backInside & bit) != 0) return kShowsBack;
  if ((lanes.farHalf & bit) != 0) return first;
  if ((lanes.frontInside & bit) != 0) return kShowsFront;
  const double y = lanes.frontY[lane];
  if (y < -1.0 && y > kFringeLimit) return kShowsOutgoing;
  if (y < kFringeLimit) return kShowsIncoming;
  return first;
}

// The 16 sub-samples' classes of pixel (i, j), a row of four at a time in
// the lane kernels' probe.
void SubSampleCounts(const PeelYuvFrame& f, int32_t i, int32_t j, bool bandColumn, int counts[4]) {
  const PeelGeometry& g = f.g;
  const double ci = static_cast<double>(i), cj = static_cast<double>(j);
  // Room for the lanes' padding, held at ordinary values.
  double columnU[kProbeLanes + kLaneGroup];
  for (int k = 0; k < kProbeLanes + kLaneGroup; ++k) {
    columnU[k] = ColumnAt(g, cj + kSmoothOffsets[k < kSmoothGrid ? k : kSmoothGrid - 1]);
  }
  RollLanes lanes;
  for (const double rowOffset : kSmoothOffsets) {
    const double v = RowAt(g, ci + rowOffset);
    const double rowTerm = RowTerm(g, v);
    double d[kSmoothGrid];
    bool rolls = false;
    for (int k = 0; k < kSmoothGrid; ++k) {
      d[k] = DistanceInRow(g, columnU[k], rowTerm);
      rolls = rolls || (bandColumn && InBand(g, d[k]));
    }
    // The mapping only where a sample lies in the band: elsewhere its class
    // is its side of the fold.
    if (rolls) {
      f.kernels.probe(f.rollFrame, RollRow{v, rowTerm}, LaneColumns{j, kProbeLanes, columnU},
                      &lanes);
    }
    for (int k = 0; k < kSmoothGrid; ++k) ++counts[LaneClass(g, lanes, k, bandColumn, d[k])];
  }
}

// The class of a band sub-sample at fold distance d as the bounds of its
// pixel's square tell it (LaneClass's tests in its order), or -1.
int KnownClass(const BandClasses& known, double d, double t) {
  if (known.back == kShowsBack) return kShowsBack;
  if (known.back != kOffSheet) return -1;
  // At the middle line itself the lanes' own test decides.
  if (!(std::fabs(d + t) > 1e-9 * t)) return -1;
  if (d < -t) return kShowsOutgoing;
  switch (known.front) {
    case kShowsFront:
      return kShowsFront;
    case kShowsIncoming:
      return kShowsIncoming;
    case kShowsOutgoing:
    case kFirstClass:
      return kShowsOutgoing;
    default:
      return -1;
  }
}

// SubSampleCounts of several pixels of row i at once (columns[p], p < m <=
// kRollLanes): the sub-samples of each row of them that lie in the band
// gathered into whole batches of lanes; the others' class is their side, or
// what their square's bounds tell where given.
void SubSampleCountsTogether(const PeelYuvFrame& f, int32_t i, const int32_t* columns,
                             const bool* bandColumn, int m, int (*counts)[4],
                             const BandClasses* given = nullptr) {
  const PeelGeometry& g = f.g;
  const double ci = static_cast<double>(i);
  BandClasses known[kRollLanes];
  for (int p = 0; p < m; ++p) {
    known[p] = given != nullptr && bandColumn[p] ? given[p] : BandClasses{kMixed, kMixed};
  }
  constexpr int kMost = kRollLanes * kSmoothGrid;
  double columnU[kMost];
  const int samples = m * kSmoothGrid;
  for (int p = 0; p < m; ++p) {
    const double cj = static_cast<double>(columns[p]);
    for (int k = 0; k < kSmoothGrid; ++k) {
      columnU[p * kSmoothGrid + k] = ColumnAt(g, cj + kSmoothOffsets[k]);
    }
  }
  for (const double rowOffset : kSmoothOffsets) {
    const double v = RowAt(g, ci + rowOffset);
    const double rowTerm = RowTerm(g, v);
    // The band's sub-samples: their u and where they came from.
    double bandU[kMost + kLaneGroup];
    double bandD[kMost];
    int from[kMost];
    int n = 0;
    for (int k = 0; k < samples; ++k) {
      const int p = k / kSmoothGrid;
      const double d = DistanceInRow(g, columnU[k], rowTerm);
      if (bandColumn[p] && InBand(g, d)) {
        const int c = KnownClass(known[p], d, g.curlRadius);
        if (c >= 0) {
          ++counts[p][c];
          continue;
        }
        bandU[n] = columnU[k];
        bandD[n] = d;
        from[n++] = p;
      } else {
        ++counts[p][g.peelColumnCount > 0 && d > 0.0 ? kShowsIncoming : kShowsOutgoing];
      }
    }
    if (n == 0) continue;
    for (int k = n; k < n + kLaneGroup; ++k) bandU[k] = bandU[n - 1];
    for (int first = 0; first < n; first += kRollLanes) {
      const int count = n - first < kRollLanes ? n - first : kRollLanes;
      RollLanes rolled;
      RollLanesOf(f, RollRow{v, rowTerm}, LaneColumns{0, count, bandU + first}, &rolled);
      for (int k = 0; k < count; ++k) {
        ++counts[from[first + k]][LaneClass(g, rolled, k, true, bandD[first + k])];
      }
    }
  }
}

// The pixel at canonical row i and column j, from its lane of the roll
// mapping (formed for every lane, whether in the band or not).
void SiteAt(const PeelYuvFrame& f, int32_t i, int32_t j, double v, double rowTerm,
            const RollLanes* rolled, int lane, double screenReach, Site* s,
            const int* sampled = nullptr) {
  const PeelGeometry& g = f.g;
  // u and d as the geometry forms them but for rounding (one product for the
  // division): the frames need not be bit for bit the RGB renderers'.
  const double u =
      g.peelColumnCount == 1
          ? -1.0
          : (static_cast<double>(static_cast<int64_t>(j) - g.firstPeelColumn) * f.inverseSpan) *
                    2.0 -
                1.0;
  const double d = (u * g.foldSin) + rowTerm;
  const bool bandColumn = f.bandDrawn && j >= g.firstPeelColumn;
  // Without lanes the pixel lies beside the band, more than a square from it.
  RollLanes one;
  const RollLanes& lanes = rolled != nullptr ? *rolled : one;
  const bool inBand = rolled != nullptr && bandColumn && InBand(g, d);
  const SmoothClass k = rolled != nullptr
                            ? LaneClass(g, lanes, lane, bandColumn, d)
                            : (g.peelColumnCount > 0 && d > 0.0 ? kShowsIncoming : kShowsOutgoing);
  s->counts[0] = s->counts[1] = s->counts[2] = s->counts[3] = 0;
  // Sub-samples given: the caller's smooth test found the square crossed.
  bool uniform = !f.smooth && sampled == nullptr;
  if (!uniform && sampled == nullptr) {
    RollSample r{};
    if (inBand) {
      r.rollCosine = lanes.rollCosine[lane];
      r.backSample = {lanes.backX[lane], lanes.backY[lane]};
      // The lanes give the front column truncated: its middle, and the reach widened.
      r.frontSample = {((lanes.frontColumn[lane] + 0.5) * f.inverseSpan) * 2.0 - 1.0,
                       lanes.frontY[lane]};
      screenReach += 2.0 * f.inverseSpan;
    }
    uniform = Uniform(f, bandColumn, d, inBand ? &r : nullptr, screenReach);
  }
  s->d = d;
  s->single = uniform ? static_cast<int>(k) : -1;
  if (uniform) {
    s->counts[k] = kSmoothGrid * kSmoothGrid;
  } else if (sampled != nullptr) {
    for (int c = 0; c < 4; ++c) s->counts[c] = sampled[c];
  } else {
    SubSampleCounts(f, i, j, bandColumn, s->counts);
  }
  s->frontInside = false;
  s->frontX = s->frontY = 0;
  s->shade = 0.0;
  if (s->counts[kShowsBack] + s->counts[kShowsFront] == 0) return;
  if (rolled == nullptr) {
    // Cannot happen beside the band; formed anyway rather than read unset.
    f.kernels.probe(f.rollFrame, RollRow{v, rowTerm}, LaneColumns{j, 1, nullptr}, &one);
    lane = 0;
  }
  const double S = lanes.rollCosine[lane];
  s->shade = S < 0.0 ? 1.0 + S : 1.0 - S;
  const int64_t column = static_cast<int64_t>(g.firstPeelColumn) + lanes.frontColumn[lane];
  const int32_t row = lanes.frontRow[lane];
  if (column >= 0 && column < f.width && row >= 0 && row < f.height) {
    s->frontInside = true;
    s->frontY = f.mirrorRows ? f.height - 1 - row : row;
    const int32_t c = static_cast<int32_t>(column);
    s->frontX = f.mirrorColumns ? f.width - 1 - c : c;
  }
}

// The back colour's byte of plane k at a shade.
uint8_t ShadedBack(const PeelYuvFrame& f, double shade, int k) {
  const double n = k == 0 ? (f.fullRange ? 0.0 : 16.0) : 128.0;
  const int32_t back = TruncToInt32(n + shade * (f.back[k] - n) + 0.5);
  return static_cast<uint8_t>(back < 0 ? 0 : back > 255 ? 255 : back);
}

// A byte darkened by the shadow's factor about its neutral value.
uint8_t Shadowed(uint8_t value, int32_t neutral, uint32_t factor) {
  const int32_t v = ShadowedByte(value, neutral, factor);
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Plane k's byte for a site at (sx, sy) of that plane; the front at (fx, fy).
inline uint8_t Mix(const PeelYuvFrame& f, const Site& s, int k, const Plane& out, const Plane& in,
                   int32_t sx, int32_t sy, int32_t fx, int32_t fy) {
  const int32_t neutral = k == 0 ? (f.fullRange ? 0 : 16) : 128;
  // The common cases: one picture's byte, no shadow.
  if (s.factor == 256) {
    if (s.counts[kShowsOutgoing] == 16) return out.At(sx, sy);
    if (s.counts[kShowsIncoming] == 16) return in.At(sx, sy);
  }
  int32_t sum = 0;
  if (s.counts[kShowsOutgoing] != 0) sum += s.counts[kShowsOutgoing] * out.At(sx, sy);
  if (s.counts[kShowsIncoming] != 0) sum += s.counts[kShowsIncoming] * in.At(sx, sy);
  if (s.counts[kShowsBack] != 0) sum += s.counts[kShowsBack] * ShadedBack(f, s.shade, k);
  if (s.counts[kShowsFront] != 0) {
    sum += s.counts[kShowsFront] * (s.frontInside ? out.At(fx, fy) : out.At(sx, sy));
  }
  int32_t value = (sum + 8) / 16;
  if (s.factor != 256) value = ShadowedByte(value, neutral, s.factor);
  return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// The canonical columns [first, last] of a row that are evaluated site by
// site: the outgoing picture lies before them, the incoming one after.
struct Zone {
  int32_t first, last;
};

Zone ZoneOf(const PeelYuvFrame& f, double ci, double below, double above) {
  const PeelGeometry& g = f.g;
  const int32_t w = f.width;
  if (g.peelColumnCount < 2 || g.lastPeelRow <= 0 || !(g.foldSin > 0.0)) return {0, w - 1};
  const double rowTerm = RowTerm(g, RowAt(g, ci));
  const double half = static_cast<double>(static_cast<int64_t>(g.peelColumnCount) - 1) * 0.5;
  const auto columnOf = [&](double d) {
    return static_cast<double>(g.firstPeelColumn) + ((d - rowTerm) / g.foldSin + 1.0) * half;
  };
  const auto clamp = [w](double j) {
    if (!(j > -2.0)) return -2.0;
    return j < static_cast<double>(w) + 2.0 ? j : static_cast<double>(w) + 2.0;
  };
  int32_t first = TruncToInt32(std::floor(clamp(columnOf(below)))) - 1;
  int32_t last = TruncToInt32(std::ceil(clamp(columnOf(above)))) + 1;
  first = first < 0 ? 0 : first > w ? w : first;
  last = last > w - 1 ? w - 1 : last < first - 1 ? first - 1 : last;
  return {first, last};
}

// The row's zone in memory columns [first, last] (possibly empty), and the
// pictures before and after it.
struct MemoryRuns {
  int32_t first, last;
  const YuvPlanes* before;
  const YuvPlanes* after;
};

MemoryRuns RunsOf(const PeelYuvFrame& f, const Zone& z) {
  if (!f.mirrorColumns) return {z.first, z.last, &f.outgoing, &f.incoming};
  return {f.width - 1 - z.last, f.width - 1 - z.first, &f.incoming, &f.outgoing};
}

void CopyRun(const PeelYuvFrame& f, const YuvPlanes& from, int k, int32_t y, int32_t first,
             int32_t end, int32_t bytesPerSite) {
  if (end <= first) return;
  const uint8_t* src = from.plane[k] + static_cast<ptrdiff_t>(y) * from.stride[k] +
                       static_cast<ptrdiff_t>(first) * bytesPerSite;
  std::memcpy(Writable(f.destination, k, y) + static_cast<ptrdiff_t>(first) * bytesPerSite, src,
              static_cast<size_t>(end - first) * static_cast<size_t>(bytesPerSite));
}

double ScreenReach(const PeelGeometry& g) {
  const double hu = g.peelColumnCount > 1 ? 1.0 / static_cast<double>(g.peelColumnCount - 1) : 0.0;
  const double hv = g.lastPeelRow > 0 ? 1.0 / static_cast<double>(g.lastPeelRow) : 0.0;
  return std::sqrt(hu * hu + hv * hv);
}

double Canonical(bool mirror, int32_t size, double at) {
  return mirror ? static_cast<double>(size - 1) - at : at;
}

// What one pixel gives each plane, chroma before it is averaged.
struct PixelBytes {
  uint8_t y, cb, cr;
};

// Shadowed for a batch's bytes: a factor of 256 keeps them (|x| * 256 + 128
// >> 8 is |x|), and a factor of at most 256 keeps them in 0..255, so every
// pixel takes the same steps.
void ShadowBatch(int32_t lumaNeutral, const uint16_t* factors, int count, PixelBytes* out) {
  const auto shadowed = [](int32_t value, int32_t neutral, uint32_t factor) {
    return static_cast<uint8_t>(ShadowedByte(value, neutral, factor));
  };
  for (int k = 0; k < count; ++k) {
    const uint32_t factor = factors[k];
    out[k].y = shadowed(out[k].y, lumaNeutral, factor);
    out[k].cb = shadowed(out[k].cb, 128, factor);
    out[k].cr = shadowed(out[k].cr, 128, factor);
  }
}

// Canonical row i's pixels in canonical columns [first, first + count) (count
// <= kRollLanes), memory row y, into out[0..count).
// With `together`, the sub-samples of the pixels an edge may cross are
// formed for them all at once (the same counts).
void DrawLanes(const PeelYuvFrame& f, int32_t i, int32_t y, int32_t first, int count,
               const PeelShadowRow& shadow, PixelBytes* out, bool together = false,
               const SquareBoundsFrame* bounds = nullptr) {
  const PeelGeometry& g = f.g;
  const RowLineOf place = RowOf(f, i);
  const double v = place.v;
  const double rowTerm = place.rowTerm;
  const SquareBoundsFrame::RowLine line =
      bounds != nullptr ? bounds->Line(v, rowTerm) : SquareBoundsFrame::RowLine{};
  // The roll mapping only for batches that meet the band: d grows along the
  // row, so its ends bound it (the shadow's reach beside the band needs none).
  const auto distance = [&](int32_t j) {
    return (ColumnAt(g, static_cast<double>(j)) * g.foldSin) + rowTerm;
  };
  const double margin = 4.0 * f.halfSquareD;
  const bool beside =
      g.peelColumnCount > 1 &&
      (distance(first) > margin || distance(first + count - 1) < g.curlRadius * -2.0 - margin);
  RollLanes lanes;
  if (!beside) {
    RollLanesOf(f, RollRow{v, rowTerm}, LanesOf(f, first, count), &lanes);
  }
  const bool planar = f.layout == YuvLayout::planar420;
  const Plane outY = PlaneOf(f, f.outgoing, 0), inY = PlaneOf(f, f.incoming, 0);
  const Plane outCb = PlaneOf(f, f.outgoing, 1), inCb = PlaneOf(f, f.incoming, 1);
  const Plane outCr = PlaneOf(f, f.outgoing, 2), inCr = PlaneOf(f, f.incoming, 2);
  // An odd height's last row has no chroma row of its own: its chroma bytes
  // are read from the last one and not written.
  const int32_t cy = planar ? ((y >> 1) < f.chromaHeight ? y >> 1 : f.chromaHeight - 1) : y;
  const double t = g.curlRadius;
  const bool anyColumn = g.peelColumnCount > 0;
  const bool oneColumn = g.peelColumnCount == 1;
  const int32_t fullNeutral = f.fullRange ? 0 : 16;
  // The pixel's centre, as SiteAt forms it, and whether an edge may cross its square.
  struct Centre {
    double d;
    bool bandColumn;
    SmoothClass c;
    bool uniform;
    BandClasses known;  // what the square's bounds tell its band sub-samples
  };
  const auto centreOf = [&](int k) {
    const int32_t j = first + k;
    const double u =
        oneColumn ? -1.0
                  : (static_cast<double>(static_cast<int64_t>(j) - g.firstPeelColumn) *
                     f.inverseSpan) *
                            2.0 -
                        1.0;
    const double d = (u * g.foldSin) + rowTerm;
    const bool bandColumn = f.bandDrawn && j >= g.firstPeelColumn;
    const bool inBand = !beside && bandColumn && d <= 0.0 && (t * (-2.0)) <= d;
    const SmoothClass plain = anyColumn && d > 0.0 ? kShowsIncoming : kShowsOutgoing;
    const SmoothClass c = inBand ? LaneClass(g, lanes, k, true, d) : plain;
    bool uniform = !f.smooth;
    BandClasses known{kMixed, kMixed};
    if (!uniform && bounds != nullptr) {
      // The square's bounds, where they tell one class, tell it for its every
      // sub-sample; else the sub-samples do.
      const SquareBounds square = bounds->Over(j, line);
      uniform = bounds->UniformClass(square, bandColumn) == c;
      if (!uniform && bandColumn) known = SquareBoundsFrame::Classes(square);
    } else if (!uniform) {
      RollSample r{};
      double screenReach = f.screenReach;
      if (inBand) {
        r.rollCosine = lanes.rollCosine[k];
        r.backSample = {lanes.backX[k], lanes.backY[k]};
        r.frontSample = {((lanes.frontColumn[k] + 0.5) * f.inverseSpan) * 2.0 - 1.0,
                         lanes.frontY[k]};
        screenReach += 2.0 * f.inverseSpan;
      }
      uniform = Uniform(f, bandColumn, d, inBand ? &r : nullptr, screenReach);
    }
    return Centre{d, bandColumn, c, uniform, known};
  };
  uint16_t factors[kRollLanes];
  const bool shaded = PeelShadowFactors(f.shadow, shadow, first, count, factors);
  Centre centres[kRollLanes];
  int sampled[kRollLanes][4];
  if (together) {
    int32_t columns[kRollLanes];
    bool bandColumns[kRollLanes];
    BandClasses known[kRollLanes];
    int mixed[kRollLanes];
    int m = 0;
    for (int k = 0; k < count; ++k) {
      centres[k] = centreOf(k);
      if (centres[k].uniform) continue;
      columns[m] = first + k;
      bandColumns[m] = centres[k].bandColumn;
      known[m] = centres[k].known;
      mixed[m++] = k;
    }
    int counts[kRollLanes][4];
    for (int p = 0; p < m; ++p) counts[p][0] = counts[p][1] = counts[p][2] = counts[p][3] = 0;
    if (m > 0) {
      SubSampleCountsTogether(f, i, columns, bandColumns, m, counts,
                              bounds != nullptr ? known : nullptr);
    }
    for (int p = 0; p < m; ++p) {
      for (int c = 0; c < 4; ++c) sampled[mixed[p]][c] = counts[p][c];
    }
  }
  for (int k = 0; k < count; ++k) {
    const int32_t j = first + k;
    const int32_t x = f.mirrorColumns ? f.width - 1 - j : j;
    if (!together) centres[k] = centreOf(k);
    const double d = centres[k].d;
    const SmoothClass c = centres[k].c;
    const bool uniform = centres[k].uniform;
    // The shadow lies within 0.47 t of the fold, outside the roll's gap.
    const uint32_t factor =
        shaded && !(d > f.shadowGapFirst && d < f.shadowGapEnd) ? factors[k] : 256u;
    if (!uniform) {
      Site s;
      SiteAt(f, i, j, v, rowTerm, beside ? nullptr : &lanes, k, f.screenReach, &s,
             together ? sampled[k] : nullptr);
      s.factor = factor;
      int32_t fx = s.frontX >> 1, fy = planar ? s.frontY >> 1 : s.frontY;
      if (fy > f.chromaHeight - 1) fy = f.chromaHeight - 1;
      const int32_t cx = x >> 1;
      out[k].y = Mix(f, s, 0, outY, inY, x, y, s.frontX, s.frontY);
      out[k].cb = Mix(f, s, 1, outCb, inCb, cx, cy, fx, fy);
      out[k].cr = Mix(f, s, 2, outCr, inCr, cx, cy, fx, fy);
      continue;
    }
    // One class: its bytes (a front off the picture shows the pixel's own
    // outgoing bytes), shadowed where the shadow reaches.
    PixelBytes b;
    const int32_t cx = x >> 1;
    if (c == kShowsBack) {
      const double S = lanes.rollCosine[k];
      const double shade = S < 0.0 ? 1.0 + S : 1.0 - S;
      b = {ShadedBack(f, shade, 0), ShadedBack(f, shade, 1), ShadedBack(f, shade, 2)};
    } else if (c == kShowsIncoming) {
      b = {inY.At(x, y), inCb.At(cx, cy), inCr.At(cx, cy)};
    } else {
      int32_t sx = x, sy = y, fx = cx, fy = cy;
      if (c == kShowsFront) {
        const int64_t column = static_cast<int64_t>(g.firstPeelColumn) + lanes.frontColumn[k];
        const int32_t row = lanes.frontRow[k];
        if (column >= 0 && column < f.width && row >= 0 && row < f.height) {
          sy = f.mirrorRows ? f.height - 1 - row : row;
          const int32_t cc = static_cast<int32_t>(column);
          sx = f.mirrorColumns ? f.width - 1 - cc : cc;
          fx = sx >> 1;
          fy = planar ? sy >> 1 : sy;
          if (fy > f.chromaHeight - 1) fy = f.chromaHeight - 1;
        }
      }
      b = {outY.At(sx, sy), outCb.At(fx, fy), outCr.At(fx, fy)};
    }
    if (factor != 256) {
      b.y = Shadowed(b.y, fullNeutral, factor);
      b.cb = Shadowed(b.cb, 128, factor);
      b.cr = Shadowed(b.cr, 128, factor);
    }
    out[k] = b;
  }
}

// Batches of one class. Along a band row of the usual fold, in exact
// arithmetic, S = 1 + d / t is linear in the column and the back and front
// samples' coordinates are monotone (render_peel.cpp, CanSplitRows): x of the
// back falls and y rises, x of the front rises and y falls. So over a batch
// of columns the tests of InUnitSquare that hold at both ends hold between
// them, and 1 - |S|, 1 - |x| and 1 - |y| are least at an end: the square
// test of Uniform is settled for the whole batch by its two end pixels. Each
// drawn byte is the one DrawLanes gives the pixel; anything else falls back
// to it.

// The reach of Uniform for a band pixel at gap 1 - |S|.
double BandReach(const PeelYuvFrame& f, double gap) {
  return 2.0 * (1.0 + 1.0 / std::sqrt(gap * (2.0 - gap))) * (f.screenReach + 2.0 * f.inverseSpan);
}

// Rounding of the computed samples is far below this, relative to the reach.
constexpr double kReachMargin = 1.000001;

// How far a sample lies on the failing side of the square test that fails
// at both ends (a lower bound of -InsideBy between them), or 0.
double OutsideBy(SamplePoint a, SamplePoint b) {
  double by = 0.0;
  const auto take = [&by](double ea, double eb) {
    const double m = ea < eb ? ea : eb;
    if (m > by) by = m;
  };
  take(a.x - 1.0, b.x - 1.0);
  take(-1.0 - a.x, -1.0 - b.x);
  take(a.y - 1.0, b.y - 1.0);
  take(-1.0 - a.y, -1.0 - b.y);
  return by;
}

enum class BatchClass { none, incoming, outgoing, back, front };

// A batch's class and the fold distance at its ends.
struct Batch {
  BatchClass c;
  double dA, dB;
};

// The fold distance at canonical column j of a row, as a batch's ends take it.
double DistanceAt(const PeelYuvFrame& f, double rowTerm, int32_t j) {
  const PeelGeometry& g = f.g;
  const double u =
      (static_cast<double>(static_cast<int64_t>(j) - g.firstPeelColumn) * f.inverseSpan) * 2.0 -
      1.0;
  return (u * g.foldSin) + rowTerm;
}

// The one class every pixel of canonical columns [first, last] shows, drawn
// whole (no sub-samples), or none.
Batch ClassOfBatch(const PeelYuvFrame& f, double rowTerm, double v, int32_t first, int32_t last,
                   const SquareBoundsFrame* bounds) {
  const PeelGeometry& g = f.g;
  if (g.peelColumnCount < 2 || !(g.foldSin > 0.0)) return {BatchClass::none, 0.0, 0.0};
  const double dA = DistanceAt(f, rowTerm, first), dB = DistanceAt(f, rowTerm, last);
  const auto is = [dA, dB](BatchClass c) { return Batch{c, dA, dB}; };
  const double h = f.halfSquareD, t = g.curlRadius;
  // Beside the band, a square's class is its side of the fold.
  if (dA > h) return is(BatchClass::incoming);
  const bool noBandColumn = !f.bandDrawn || last < g.firstPeelColumn;
  if (dB < (noBandColumn ? -h : t * -2.0 - h)) return is(BatchClass::outgoing);
  if (!f.bandDrawn || first < g.firstPeelColumn) return is(BatchClass::none);
  if (bounds != nullptr && bounds->Regular()) {
    // The squares' bounds together: one class for them all, or none.
    switch (bounds->UniformClass(bounds->OverColumns(first, last, bounds->Line(v, rowTerm)), true)) {
      case kShowsIncoming:
        return is(BatchClass::incoming);
      case kShowsOutgoing:
        return is(BatchClass::outgoing);
      case kShowsBack:
        return is(BatchClass::back);
      case kShowsFront:
        return is(BatchClass::front);
      default:
        return is(BatchClass::none);
    }
  }
  // Inside the band, clear of its ends (where the samples' steps shrink
  // toward their rounding) and of its middle.
  const double clear = 16.0 * h;
  if (!(dA > t * -2.0 + clear) || !(dB < -clear)) return is(BatchClass::none);
  const bool farHalf = dB < -t - h;
  if (!farHalf && !(dA > -t + h)) return is(BatchClass::none);
  const int64_t span = static_cast<int64_t>(g.peelColumnCount) - 1;
  if (!g.usualFold || span > 100000 || t < 0.05 || t > 4.0) return is(BatchClass::none);
  double columnU[kProbeLanes + kLaneGroup];
  columnU[0] = ColumnU(g, first);
  for (int k = 1; k < kProbeLanes + kLaneGroup; ++k) columnU[k] = ColumnU(g, last);
  RollLanes ends;
  f.kernels.probe(f.rollFrame, RollRow{v, rowTerm}, LaneColumns{first, 2, columnU}, &ends);
  const double gapA = 1.0 - std::fabs(ends.rollCosine[0]);
  const double gapB = 1.0 - std::fabs(ends.rollCosine[1]);
  const double gap = gapA < gapB ? gapA : gapB;
  if (f.smooth && !(gap > f.smallestGap)) return is(BatchClass::none);
  const double reach = f.smooth ? BandReach(f, gap) * kReachMargin : 0.0;
  const SamplePoint backA{ends.backX[0], ends.backY[0]}, backB{ends.backX[1], ends.backY[1]};
  const LaneMask both = 3;
  if ((ends.backInside & both) == both) {
    const double a = InsideBy(backA), b = InsideBy(backB);
    return is((a < b ? a : b) > reach ? BatchClass::back : BatchClass::none);
  }
  if ((ends.backInside & both) != 0 || !(OutsideBy(backA, backB) > reach)) {
    return is(BatchClass::none);
  }
  if (farHalf) {
    return is((ends.farHalf & both) == both ? BatchClass::outgoing : BatchClass::none);
  }
  if ((ends.farHalf & both) != 0 || (ends.frontInside & both) != both) {
    return is(BatchClass::none);
  }
  const auto frontX = [&](int k) {
    return ((ends.frontColumn[k] + 0.5) * f.inverseSpan) * 2.0 - 1.0;
  };
  const double a = InsideBy({frontX(0), ends.frontY[0]});
  const double b = InsideBy({frontX(1), ends.frontY[1]});
  return is((a < b ? a : b) > reach ? BatchClass::front : BatchClass::none);
}

// The mean of count bytes summed, halves rounded up.
uint8_t MeanOf(int32_t sum, int32_t count) {
  return static_cast<uint8_t>((sum + count / 2) / count);
}

// Canonical columns [first, first + count) of a packed row (first and count
// even): each pair's chroma is the mean of its two pixels', as an RGB frame is
// subsampled.
void PackPairs(const PeelYuvFrame& f, uint8_t* row, int32_t first, int count,
               const PixelBytes* px) {
  for (int k = 0; k < count; k += 2) {
    const int32_t j = first + k;
    // Lanes k and k + 1 are one memory pair, in either order.
    const int32_t x = f.mirrorColumns ? f.width - 2 - j : j;
    const PixelBytes& left = px[f.mirrorColumns ? k + 1 : k];
    const PixelBytes& right = px[f.mirrorColumns ? k : k + 1];
    uint8_t* pair = row + static_cast<ptrdiff_t>(x) * 2;
    pair[0] = left.y;
    pair[1] = MeanOf(left.cb + right.cb, 2);
    pair[2] = right.y;
    pair[3] = MeanOf(left.cr + right.cr, 2);
  }
}

// A batch's bytes plane by plane, lane k canonical column first + k.
struct BatchBytes {
  uint8_t y[kRollLanes], cb[kRollLanes], cr[kRollLanes];
  void Put(int k, uint8_t yk, uint8_t cbk, uint8_t crk) {
    y[k] = yk;
    cb[k] = cbk;
    cr[k] = crk;
  }
};

// The same bytes pixel by pixel.
struct PixelsOut {
  PixelBytes* px;
  void Put(int k, uint8_t yk, uint8_t cbk, uint8_t crk) { px[k] = {yk, cbk, crk}; }
};

// ShadedBack of the shades of count lanes' S. Where every shade lies in
// [0, 1] and the back's bytes in [0, 255], n + shade * (back - n) + 0.5 lies
// in [0.5, 255.5]: a plain conversion truncates as TruncToInt32 does and the
// clamp never bites, so the loops go into vectors.
void BackBytes(const PeelYuvFrame& f, const double* S, int count, PixelBytes* out) {
  double shade[kRollLanes];
  bool inRange = true;
  for (int k = 0; k < count; ++k) {
    shade[k] = S[k] < 0.0 ? 1.0 + S[k] : 1.0 - S[k];
    inRange = inRange && shade[k] >= 0.0 && shade[k] <= 1.0;
  }
  for (int p = 0; p < 3; ++p) inRange = inRange && f.back[p] >= 0.0 && f.back[p] <= 255.0;
  if (!inRange) {
    for (int k = 0; k < count; ++k) {
      out[k] = {ShadedBack(f, shade[k], 0), ShadedBack(f, shade[k], 1), ShadedBack(f, shade[k], 2)};
    }
    return;
  }
  int32_t bytes[3][kRollLanes];
  for (int p = 0; p < 3; ++p) {
    const double n = p == 0 ? (f.fullRange ? 0.0 : 16.0) : 128.0;
    const double b = f.back[p] - n;
    for (int k = 0; k < count; ++k) bytes[p][k] = static_cast<int32_t>(n + shade[k] * b + 0.5);
  }
  for (int k = 0; k < count; ++k) {
    out[k] = {static_cast<uint8_t>(bytes[0][k]), static_cast<uint8_t>(bytes[1][k]),
              static_cast<uint8_t>(bytes[2][k])};
  }
}

// The front's bytes: each lane's pixel of the outgoing picture, where the
// front sample lands on it, else the lane's own pixel's. The picture's rows
// and columns run as memory's, mirrored or not, from one base and step.
template <bool kPlanar, class Out>
void FrontBytes(const PeelYuvFrame& f, const RollLanes& lanes, int32_t y, int32_t cy,
                int32_t first, int count, Out* out) {
  const YuvPlanes& p = f.outgoing;
  const bool mirror = f.mirrorColumns;
  const int32_t columnBase = mirror ? f.width - 1 : 0, columnStep = mirror ? -1 : 1;
  const int32_t rowBase = f.mirrorRows ? f.height - 1 : 0, rowStep = f.mirrorRows ? -1 : 1;
  const uint32_t width = static_cast<uint32_t>(f.width), height = static_cast<uint32_t>(f.height);
  const int32_t lastChromaRow = f.chromaHeight - 1;
  const int64_t firstColumn = f.g.firstPeelColumn;
  for (int k = 0; k < count; ++k) {
    const int64_t column = firstColumn + lanes.frontColumn[k];
    const int32_t row = lanes.frontRow[k];
    // column lies in [0, width) as a 64-bit unsigned value, or not at all.
    const bool inside =
        static_cast<uint64_t>(column) < width && static_cast<uint32_t>(row) < height;
    const int32_t own = columnBase + columnStep * (first + k);
    const int32_t sx = inside ? columnBase + columnStep * static_cast<int32_t>(column) : own;
    const int32_t sy = inside ? rowBase + rowStep * row : y;
    if (kPlanar) {
      const int32_t half = sy >> 1;
      const int32_t fy = inside ? (half < lastChromaRow ? half : lastChromaRow) : cy;
      const ptrdiff_t c = static_cast<ptrdiff_t>(fy) * p.stride[1] + (sx >> 1);
      out->Put(k, p.plane[0][static_cast<ptrdiff_t>(sy) * p.stride[0] + sx], p.plane[1][c],
               p.plane[2][static_cast<ptrdiff_t>(fy) * p.stride[2] + (sx >> 1)]);
    } else {
      const ptrdiff_t pair = static_cast<ptrdiff_t>(sx >> 1) * 4;
      const ptrdiff_t luma =
          static_cast<ptrdiff_t>(sy) * p.stride[0] + static_cast<ptrdiff_t>(sx) * 2;
      out->Put(k, p.plane[0][luma], p.plane[1][static_cast<ptrdiff_t>(sy) * p.stride[1] + pair],
               p.plane[2][static_cast<ptrdiff_t>(sy) * p.stride[2] + pair]);
    }
  }
}

// A batch's factors where no shadow falls on it.
struct UnshadedFactors {
  uint16_t at[kRollLanes];
  constexpr UnshadedFactors() : at() {
    for (uint16_t& factor : at) factor = 256;
  }
};
constexpr UnshadedFactors kUnshaded;

// A batch's class and its shadow's factors (shaded: any but 256).
struct ClassedBatch {
  Batch batch;
  bool shaded;
  uint16_t factors[kRollLanes];
};

// The shadow's factors of a batch of one class (out->batch set).
void ShadowOf(const PeelYuvFrame& f, double rowTerm, int32_t first, int count,
              const PeelShadowRow& shadow, ClassedBatch* out) {
  out->shaded = false;
  if (out->batch.c == BatchClass::none) return;
  const Batch& batch = out->batch;
  // The shadow where it may fall: d is monotone, so a batch's ends tell
  // whether it lies inside the roll's unshaded gap, outside it, or across it.
  if (!shadow.casts || (batch.dA > f.shadowGapFirst && batch.dB < f.shadowGapEnd)) return;
  uint16_t* factors = out->factors;
  if (!PeelShadowFactors(f.shadow, shadow, first, count, factors)) return;
  out->shaded = true;
  if (!(batch.dB <= f.shadowGapFirst || batch.dA >= f.shadowGapEnd)) {  // across the gap
    for (int k = 0; k < count; ++k) {
      const double d = DistanceAt(f, rowTerm, first + k);
      if (d > f.shadowGapFirst && d < f.shadowGapEnd) factors[k] = 256;
    }
  }
}

void Classify(const PeelYuvFrame& f, int32_t i, int32_t first, int count,
              const PeelShadowRow& shadow, ClassedBatch* out, const SquareBoundsFrame* bounds) {
  const RowLineOf place = RowOf(f, i);
  const double v = place.v;
  const double rowTerm = place.rowTerm;
  out->batch = ClassOfBatch(f, rowTerm, v, first, first + count - 1, bounds);
  ShadowOf(f, rowTerm, first, count, shadow, out);
}

// Classify for columns [first, first + count) of a row known to show class c.
void ClassifyAs(const PeelYuvFrame& f, double rowTerm, BatchClass c, int32_t first, int count,
                const PeelShadowRow& shadow, ClassedBatch* out) {
  out->batch = {c, DistanceAt(f, rowTerm, first), DistanceAt(f, rowTerm, first + count - 1)};
  ShadowOf(f, rowTerm, first, count, shadow, out);
}

// Whether a classed batch shows one picture's bytes unchanged.
inline bool IsPictureRun(const ClassedBatch& b) {
  return !b.shaded && (b.batch.c == BatchClass::incoming || b.batch.c == BatchClass::outgoing);
}

// DrawLanes for a batch of one class, false where it has none. A packed row
// given as packedRow takes the batch straight into its pairs (a picture's run
// with no shadow on it as a copy of its bytes), and `copied` tells; else the
// pixels go to out.
bool DrawOneClass(const PeelYuvFrame& f, int32_t i, int32_t y, int32_t first, int count,
                  const ClassedBatch& classed, PixelBytes* out, uint8_t* packedRow = nullptr,
                  bool* copied = nullptr) {
  const RowLineOf place = RowOf(f, i);
  const double v = place.v;
  const double rowTerm = place.rowTerm;
  const BatchClass c = classed.batch.c;
  if (c == BatchClass::none) return false;
  const bool planar = f.layout == YuvLayout::planar420;
  const int32_t cy = planar ? ((y >> 1) < f.chromaHeight ? y >> 1 : f.chromaHeight - 1) : y;
  const YuvPlanes& picture = c == BatchClass::incoming ? f.incoming : f.outgoing;
  const Plane pY = PlaneOf(f, picture, 0), pCb = PlaneOf(f, picture, 1),
              pCr = PlaneOf(f, picture, 2);
  const bool mirror = f.mirrorColumns;
  const int32_t w1 = f.width - 1;
  if (packedRow != nullptr && IsPictureRun(classed)) {
    const int32_t x = mirror ? f.width - first - count : first;
    const uint8_t* from = picture.plane[0] + static_cast<ptrdiff_t>(y) * picture.stride[0] +
                          static_cast<ptrdiff_t>(x) * 2;
    uint8_t* to = packedRow + static_cast<ptrdiff_t>(x) * 2;
    // A whole batch as a copy of known size: a few vector moves, no rep movs.
    if (count == kRollLanes) {
      std::memcpy(to, from, 2 * kRollLanes);
    } else {
      std::memcpy(to, from, static_cast<size_t>(count) * 2);
    }
    *copied = true;
    return true;
  }
  if (packedRow != nullptr && (c == BatchClass::incoming || c == BatchClass::outgoing)) {
    // A shaded run of one picture, pair by pair in memory: what the bytes,
    // ShadowBatch and PackPairs give, with no pixels between.
    const int32_t x = mirror ? f.width - first - count : first;
    const uint8_t* from =
        picture.plane[0] + static_cast<ptrdiff_t>(y) * picture.stride[0] + static_cast<ptrdiff_t>(x) * 2;
    uint8_t* to = packedRow + static_cast<ptrdiff_t>(x) * 2;
    uint16_t at[kRollLanes];  // the factor of memory pixel x + k
    for (int k = 0; k < count; ++k) at[k] = classed.factors[mirror ? count - 1 - k : k];
    f.pairs.shade(from, at, f.fullRange ? 0 : 16, count, to);
    *copied = true;
    return true;
  }
  if (c == BatchClass::back) {
    double S[kRollLanes + kLaneGroup];
    f.cosines(f.rollFrame, RollRow{v, rowTerm}, LanesOf(f, first, count), S);
    // S to the back's bytes, shadowed and paired, in one pass into the row.
    if (packedRow != nullptr &&
        f.pairs.back(S, count, f.back, f.fullRange ? 0 : 16,
                     classed.shaded ? classed.factors : nullptr, mirror,
                     packedRow +
                         static_cast<ptrdiff_t>(mirror ? f.width - first - count : first) * 2)) {
      *copied = true;
      return true;
    }
    // Otherwise ShadedBack's clamps, pixel by pixel (paired by the caller).
    BackBytes(f, S, count, out);
  } else if (c == BatchClass::front) {
    RollLanes lanes;
    f.kernels.front(f.rollFrame, RollRow{v, rowTerm}, LanesOf(f, first, count), &lanes);
    if (packedRow != nullptr) {
      // Gathered plane by plane, then shadowed and paired straight into the row.
      BatchBytes bytes;
      FrontBytes<false>(f, lanes, y, cy, first, count, &bytes);
      const int32_t x = mirror ? f.width - first - count : first;
      f.pairs.pack(bytes.y, bytes.cb, bytes.cr, classed.shaded ? classed.factors : nullptr,
                   f.fullRange ? 0 : 16, count, mirror, packedRow + static_cast<ptrdiff_t>(x) * 2);
      *copied = true;
      return true;
    }
    PixelsOut pixels{out};
    if (planar) {
      FrontBytes<true>(f, lanes, y, cy, first, count, &pixels);
    } else {
      FrontBytes<false>(f, lanes, y, cy, first, count, &pixels);
    }
  } else {
    const uint8_t* rowY = pY.base + static_cast<ptrdiff_t>(y) * pY.stride;
    const uint8_t* rowCb = pCb.base + static_cast<ptrdiff_t>(cy) * pCb.stride;
    const uint8_t* rowCr = pCr.base + static_cast<ptrdiff_t>(cy) * pCr.stride;
    const int32_t stepY = pY.step, stepC = pCb.step;
    for (int k = 0; k < count; ++k) {
      const int32_t j = first + k;
      const int32_t x = mirror ? w1 - j : j;
      const ptrdiff_t cx = static_cast<ptrdiff_t>(x >> 1) * stepC;
      out[k] = {rowY[static_cast<ptrdiff_t>(x) * stepY], rowCb[cx], rowCr[cx]};
    }
  }
  if (classed.shaded) ShadowBatch(f.fullRange ? 0 : 16, classed.factors, count, out);
  return true;
}

// A batch of up to kRollLanes pixels: whole where it shows one class, else in
// eighths, each whole or pixel by pixel.
// Where a row was drawn pixel by pixel: the canonical first columns of those
// parts, ascending. The next row of a range looks for its edges there first.
constexpr int kMemoryMost = 32;
struct RowMemory {
  int count = 0;
  int32_t at[kMemoryMost];
  void Add(int32_t j) {
    if (count < kMemoryMost) at[count++] = j;
  }
};

// Whether the batch was one class. The parts drawn pixel by pixel go into record.
bool DrawBatch(const PeelYuvFrame& f, const SquareBoundsFrame& bounds, int32_t i, int32_t y,
               int32_t first, int count, const PeelShadowRow& shadow, PixelBytes* out,
               uint8_t* packedRow = nullptr, const ClassedBatch* given = nullptr,
               RowMemory* record = nullptr) {
  bool copied = false;
  ClassedBatch classed;
  if (given == nullptr) Classify(f, i, first, count, shadow, &classed, &bounds);
  if (DrawOneClass(f, i, y, first, count, given != nullptr ? *given : classed, out, packedRow,
                   &copied)) {
    if (packedRow != nullptr && !copied) PackPairs(f, packedRow, first, count, out);
    return true;
  }
  constexpr int kPart = kRollLanes / 4;
  for (int k = 0; k < count; k += kPart) {
    const int n = count - k < kPart ? count - k : kPart;
    copied = false;
    Classify(f, i, first + k, n, shadow, &classed, &bounds);
    if (DrawOneClass(f, i, y, first + k, n, classed, out + k, packedRow, &copied)) {
      if (packedRow != nullptr && !copied) PackPairs(f, packedRow, first + k, n, out + k);
      continue;
    }
    // With the squares' bounds a test costs little: halves of a quarter too
    // (the lanes of a half are one vector).
    const int half = bounds.Regular() && n == kPart ? kPart / 2 : n;
    for (int h = k; h < k + n; h += half) {
      copied = false;
      if (half == n ||
          (Classify(f, i, first + h, half, shadow, &classed, &bounds),
           !DrawOneClass(f, i, y, first + h, half, classed, out + h, packedRow, &copied))) {
        DrawLanes(f, i, y, first + h, half, shadow, out + h, true,
                  bounds.Regular() ? &bounds : nullptr);
        if (record != nullptr) record->Add(first + h);
      }
      if (packedRow != nullptr && !copied) PackPairs(f, packedRow, first + h, half, out + h);
    }
  }
  return false;
}

// The longest run tried as one class: four batches (longer ones seldom are).
constexpr int kLongestSpan = 4 * kRollLanes;

// How long a run of one class is tried next: longer after each one found,
// shorter after each miss, down to a batch.
struct RunTries {
  int tried = kRollLanes;
  bool Worth(int left) const { return tried > kRollLanes && left > kRollLanes; }
  int Span(int left) const { return left < tried ? left : tried; }
  void Found() { tried = 2 * tried < kLongestSpan ? 2 * tried : kLongestSpan; }
  void Missed() { tried /= 2; }
  // After a batch: whole, or drawn in parts.
  void Batch(bool whole) { tried = whole ? 2 * kRollLanes : kRollLanes; }
};

// Canonical columns [first, first + count) of a packed row whose squares show
// one class together (count even), drawn batch by batch with no test of their own.
void DrawKnownSpan(const PeelYuvFrame& f, int32_t i, int32_t y, int32_t first, int count,
                   BatchClass c, const PeelShadowRow& shadow, PixelBytes* px, uint8_t* row) {
  const double rowTerm = RowOf(f, i).rowTerm;
  for (int k = 0; k < count; k += kRollLanes) {
    const int n = count - k < kRollLanes ? count - k : kRollLanes;
    ClassedBatch classed;
    ClassifyAs(f, rowTerm, c, first + k, n, shadow, &classed);
    bool copied = false;
    DrawOneClass(f, i, y, first + k, n, classed, px, row, &copied);
    if (!copied) PackPairs(f, row, first + k, n, px);
  }
}

// Columns [first, first + count) of a packed row (count even, at most a
// half of a quarter): whole where one class, else pixel by pixel; the class,
// none for pixel by pixel.
BatchClass DrawHalf(const PeelYuvFrame& f, const SquareBoundsFrame& bounds, int32_t i, int32_t y,
                   int32_t first, int count, const PeelShadowRow& shadow, PixelBytes* px,
                   uint8_t* row) {
  ClassedBatch classed;
  Classify(f, i, first, count, shadow, &classed, &bounds);
  bool copied = false;
  if (!DrawOneClass(f, i, y, first, count, classed, px, row, &copied)) {
    DrawLanes(f, i, y, first, count, shadow, px, true, &bounds);
  }
  if (!copied) PackPairs(f, row, first, count, px);
  return classed.batch.c;
}

// Where the next row looks for an edge the last row had at column j: the
// halves from j - kLookBefore on, kLookHalves of them.
constexpr int kLookBefore = 4;
constexpr int kLookHalves = 3;

// The zone of a row (or of a pair of rows) in canonical columns, widened to
// whole pairs of memory columns: [first, last] with first even and last odd,
// or empty (last = first - 1) on a pair boundary. Where no shadow falls on
// the rows (each in the box), the zone is the band's alone: beside it the
// pixels are their own side's bytes, which the copies give.
Zone PairZone(const PeelYuvFrame& f, const double* ci, const bool* inBox, int rows,
              const PeelShadowRow* shadow) {
  bool shaded = false;
  for (int k = 0; k < rows; ++k) shaded = shaded || !inBox[k] || shadow[k].casts;
  const double below = shaded ? f.zoneBelow : f.g.curlRadius * -2.0 - 2.0 * f.halfSquareD;
  const double above = shaded ? f.zoneAbove : 2.0 * f.halfSquareD;
  Zone z{f.width, -1};
  bool any = false;
  for (int k = 0; k < rows; ++k) {
    if (!inBox[k]) continue;
    const Zone r = ZoneOf(f, ci[k], below, above);
    if (!any || r.first < z.first) z.first = r.first;
    if (!any || r.last > z.last) z.last = r.last;
    any = true;
  }
  // The width is even, so memory pairs are canonical pairs (even, odd) too.
  if (z.last >= z.first) {
    z.first &= ~1;
    z.last |= 1;
  } else if ((z.first & 1) != 0) {
    z.first -= 1;
    z.last = z.first + 1;
  } else {
    z.last = z.first - 1;
  }
  return z;
}

// A packed 4:2:2 row: each pair's chroma is the mean of its two pixels', as
// an RGB frame is subsampled.
void PackedRow(const PeelYuvFrame& f, int32_t y, bool plain, const RowMemory& last,
               RowMemory* next) {
  next->count = 0;
  const double ci = Canonical(f.mirrorRows, f.height, static_cast<double>(y));
  const bool inBox = f.draws && ci <= static_cast<double>(f.lastRow);
  if (!inBox) {
    CopyRun(f, f.outgoing, 0, y, 0, f.width, 2);
    return;
  }
  const int32_t i = TruncToInt32(ci);
  const PeelShadowRow shadow = PeelShadowRowOf(f.shadow, i);
  const Zone z = PairZone(f, &ci, &inBox, 1, &shadow);
  const MemoryRuns runs = RunsOf(f, z);
  CopyRun(f, *runs.before, 0, y, 0, runs.first, 2);
  CopyRun(f, *runs.after, 0, y, runs.last + 1, f.width, 2);
  uint8_t* row = Writable(f.destination, 0, y);
  const SquareBoundsFrame bounds(f.g, f.theta, f.bounded);
  PixelBytes px[kRollLanes];
  const RowLineOf place = RowOf(f, i);
  const double v = place.v;
  const double rowTerm = place.rowTerm;
  // Where the last row was drawn pixel by pixel this one looks first: the run
  // up to there in one test, then halves. Elsewhere runs of one class are
  // tried longer after each one found, shorter after each miss, down to a batch.
  constexpr int kHalf = kRollLanes / 8;
  int m = 0;
  RunTries tries;
  for (int32_t j0 = z.first; j0 <= z.last;) {
    const int left = z.last - j0 + 1;
    if (!plain && bounds.Regular()) {
      while (m < last.count && last.at[m] - kLookBefore + kLookHalves * kHalf <= j0) ++m;
      if (m < last.count) {
        const int32_t look = last.at[m] - kLookBefore;  // even, as every part's column
        if (j0 < look) {
          const int span = look - j0 < kLongestSpan ? look - j0 : kLongestSpan;
          const Batch b = ClassOfBatch(f, rowTerm, v, j0, j0 + span - 1, &bounds);
          if (b.c != BatchClass::none) {
            DrawKnownSpan(f, i, y, j0, span, b.c, shadow, px, row);
            j0 += span;
            continue;
          }
          ++m;  // not where it was: found as below
        } else {
          // The halves where the edge was: the first drawn pixel by pixel, or
          // else the first where the class changes, is where it is now.
          bool found = false;
          BatchClass before = BatchClass::none;
          for (int h = 0; h < kLookHalves && j0 <= z.last; ++h) {
            const int n = z.last - j0 + 1 < kHalf ? z.last - j0 + 1 : kHalf;
            const BatchClass c = DrawHalf(f, bounds, i, y, j0, n, shadow, px, row);
            if (!found && (c == BatchClass::none || (h > 0 && c != before))) {
              next->Add(j0);
              found = true;
            }
            before = c;
            j0 += n;
          }
          ++m;
          tries.Batch(false);
          continue;
        }
      }
    }
    if (!plain && bounds.Regular() && tries.Worth(left)) {
      const int span = tries.Span(left);
      const Batch b = ClassOfBatch(f, rowTerm, v, j0, j0 + span - 1, &bounds);
      if (b.c == BatchClass::none) {
        tries.Missed();
        continue;
      }
      DrawKnownSpan(f, i, y, j0, span, b.c, shadow, px, row);
      j0 += span;
      tries.Found();
      continue;
    }
    const int count = left < kRollLanes ? left : kRollLanes;
    if (plain) {
      DrawLanes(f, i, y, j0, count, shadow, px);
      PackPairs(f, row, j0, count, px);
    } else {
      tries.Batch(DrawBatch(f, bounds, i, y, j0, count, shadow, px, row, nullptr, next));
    }
    j0 += count;
  }
}

// Canonical columns [j0, j0 + count) (j0 and count even) of the rows of a
// 4:2:0 pair that all show one picture, row k's pixels shadowed by
// factors[k] (lane l canonical column j0 + l): each Y' byte its own shadowed,
// each chroma byte of row r the mean of its site's shadowed ones, as the
// pixels' bytes, ShadowBatch and the pair's means give them.
void ShadedPlanarRun(const PeelYuvFrame& f, const YuvPlanes& picture, int rows, int32_t y0,
                     int32_t r, bool chroma, int32_t j0, int count,
                     const uint16_t* const* factors) {
  const bool mirror = f.mirrorColumns;
  const int32_t x0 = mirror ? f.width - j0 - count : j0;
  const int32_t lumaNeutral = f.fullRange ? 0 : 16;
  // The factor of memory column x0 + m in row k.
  const auto factorAt = [&](int k, int m) { return factors[k][mirror ? count - 1 - m : m]; };
  for (int k = 0; k < rows; ++k) {
    const uint8_t* from = picture.plane[0] + static_cast<ptrdiff_t>(y0 + k) * picture.stride[0] + x0;
    uint8_t* to = Writable(f.destination, 0, y0 + k) + x0;
    for (int m = 0; m < count; ++m) {
      to[m] = static_cast<uint8_t>(ShadowedByte(from[m], lumaNeutral, factorAt(k, m)));
    }
  }
  if (!chroma) return;
  for (int p = 1; p <= 2; ++p) {
    const uint8_t* from = picture.plane[p] + static_cast<ptrdiff_t>(r) * picture.stride[p] + x0 / 2;
    uint8_t* to = Writable(f.destination, p, r) + x0 / 2;
    for (int m = 0; m < count; m += 2) {
      const int32_t c = from[m / 2];
      int32_t sum = 0;
      for (int k = 0; k < rows; ++k) {
        sum += ShadowedByte(c, 128, factorAt(k, m)) + ShadowedByte(c, 128, factorAt(k, m + 1));
      }
      to[m / 2] = rows == 2 ? static_cast<uint8_t>((sum + 2) >> 2) : static_cast<uint8_t>((sum + 1) >> 1);
    }
  }
}

// Rows 2r and 2r + 1 of the 4:2:0 Y' plane and chroma row r: each chroma
// site is the mean of the four pixels it covers.
void PlanarPair(const PeelYuvFrame& f, int32_t r, bool plain) {
  const int32_t y0 = 2 * r;
  const int rows = y0 + 1 < f.height ? 2 : 1;
  const bool chroma = r < f.chromaHeight;
  double ci[2];
  bool inBox[2] = {false, false};
  for (int k = 0; k < rows; ++k) {
    ci[k] = Canonical(f.mirrorRows, f.height, static_cast<double>(y0 + k));
    inBox[k] = f.draws && ci[k] <= static_cast<double>(f.lastRow);
  }
  if (!inBox[0] && !inBox[1]) {
    for (int k = 0; k < rows; ++k) CopyRun(f, f.outgoing, 0, y0 + k, 0, f.width, 1);
    if (chroma) {
      CopyRun(f, f.outgoing, 1, r, 0, f.chromaWidth, 1);
      CopyRun(f, f.outgoing, 2, r, 0, f.chromaWidth, 1);
    }
    return;
  }
  PeelShadowRow shadow[2];
  for (int k = 0; k < rows; ++k)
    shadow[k] = PeelShadowRowOf(f.shadow, inBox[k] ? TruncToInt32(ci[k]) : -1);
  const Zone z = PairZone(f, ci, inBox, rows, shadow);
  const MemoryRuns runs = RunsOf(f, z);
  for (int k = 0; k < rows; ++k) {
    CopyRun(f, *runs.before, 0, y0 + k, 0, runs.first, 1);
    CopyRun(f, *runs.after, 0, y0 + k, runs.last + 1, f.width, 1);
  }
  if (chroma) {
    for (int k = 1; k <= 2; ++k) {
      CopyRun(f, *runs.before, k, r, 0, runs.first >> 1, 1);
      CopyRun(f, *runs.after, k, r, (runs.last + 1) >> 1, f.chromaWidth, 1);
    }
  }
  uint8_t* luma[2] = {Writable(f.destination, 0, y0),
                      rows == 2 ? Writable(f.destination, 0, y0 + 1) : nullptr};
  uint8_t* cb = chroma ? Writable(f.destination, 1, r) : nullptr;
  uint8_t* cr = chroma ? Writable(f.destination, 2, r) : nullptr;
  const Plane outY = PlaneOf(f, f.outgoing, 0);
  const Plane outCb = PlaneOf(f, f.outgoing, 1), outCr = PlaneOf(f, f.outgoing, 2);
  const int32_t cr0 = chroma ? r : f.chromaHeight - 1;  // a row to read chroma from
  PixelBytes px[2][kRollLanes];
  const SquareBoundsFrame bounds(f.g, f.theta, f.bounded);
  double v[2] = {0.0, 0.0}, rowTerm[2] = {0.0, 0.0};
  for (int k = 0; k < rows; ++k) {
    if (!inBox[k]) continue;
    const RowLineOf place = RowOf(f, TruncToInt32(ci[k]));
    v[k] = place.v;
    rowTerm[k] = place.rowTerm;
  }
  // A batch of up to kRollLanes columns from j0, each row's class known
  // (known) or asked here; whether every row's batch was one class.
  const auto drawBatch = [&](int32_t j0, int count, const BatchClass* known) {
    ClassedBatch classed[2];
    bool whole = true;
    if (!plain) {
      // Where both rows show one picture unchanged (a row past the box shows
      // the outgoing one), the Y' and chroma bytes are its own: a chroma
      // site's four pixels all read it.
      const YuvPlanes* same = nullptr;
      // Whether every row is in the box and shows one picture, shadowed or not.
      const YuvPlanes* shadedSame = nullptr;
      bool anyShaded = false;
      for (int k = 0; k < rows; ++k) {
        const YuvPlanes* picture = &f.outgoing;
        const YuvPlanes* shown = nullptr;
        if (inBox[k]) {
          if (known != nullptr) {
            ClassifyAs(f, rowTerm[k], known[k], j0, count, shadow[k], &classed[k]);
          } else {
            Classify(f, TruncToInt32(ci[k]), j0, count, shadow[k], &classed[k], &bounds);
          }
          const BatchClass c = classed[k].batch.c;
          shown = c == BatchClass::incoming   ? &f.incoming
                  : c == BatchClass::outgoing ? &f.outgoing
                                              : nullptr;
          picture = classed[k].shaded ? nullptr : shown;
          anyShaded = anyShaded || classed[k].shaded;
        }
        same = k == 0 || picture == same ? picture : nullptr;
        shadedSame = k == 0 || shown == shadedSame ? shown : nullptr;
      }
      if (same == nullptr && shadedSame != nullptr && anyShaded) {
        const uint16_t* factors[2];
        for (int k = 0; k < rows; ++k) {
          factors[k] = classed[k].shaded ? classed[k].factors : kUnshaded.at;
        }
        ShadedPlanarRun(f, *shadedSame, rows, y0, r, chroma, j0, count, factors);
        return true;
      }
      if (same != nullptr) {
        const int32_t x = f.mirrorColumns ? f.width - j0 - count : j0;
        for (int k = 0; k < rows; ++k) CopyRun(f, *same, 0, y0 + k, x, x + count, 1);
        if (chroma) {
          CopyRun(f, *same, 1, r, x >> 1, (x + count) >> 1, 1);
          CopyRun(f, *same, 2, r, x >> 1, (x + count) >> 1, 1);
        }
        return true;
      }
    }
    for (int k = 0; k < rows; ++k) {
      if (inBox[k]) {
        if (plain) {
          DrawLanes(f, TruncToInt32(ci[k]), y0 + k, j0, count, shadow[k], px[k]);
        } else {
          whole = DrawBatch(f, bounds, TruncToInt32(ci[k]), y0 + k, j0, count, shadow[k], px[k],
                            nullptr, &classed[k]) &&
                  whole;
        }
        continue;
      }
      // A row past the box keeps the outgoing picture.
      for (int l = 0; l < count; ++l) {
        const int32_t j = j0 + l;
        const int32_t x = f.mirrorColumns ? f.width - 1 - j : j;
        px[k][l] = {outY.At(x, y0 + k), outCb.At(x >> 1, cr0), outCr.At(x >> 1, cr0)};
      }
    }
    for (int l = 0; l < count; l += 2) {
      const int32_t j = j0 + l;
      const int32_t x = f.mirrorColumns ? f.width - 2 - j : j;
      const int left = f.mirrorColumns ? l + 1 : l, right = f.mirrorColumns ? l : l + 1;
      int32_t sumCb = 0, sumCr = 0;
      for (int k = 0; k < rows; ++k) {
        luma[k][x] = px[k][left].y;
        luma[k][x + 1] = px[k][right].y;
        sumCb += px[k][left].cb + px[k][right].cb;
        sumCr += px[k][left].cr + px[k][right].cr;
      }
      if (!chroma) continue;
      // The sums are never negative: a shift halves them as the mean's division does.
      cb[x >> 1] = rows == 2 ? MeanOf(sumCb, 4) : MeanOf(sumCb, 2);
      cr[x >> 1] = rows == 2 ? MeanOf(sumCr, 4) : MeanOf(sumCr, 2);
    }
    return whole;
  };
  // Runs of one class in both rows at once.
  RunTries tries;
  for (int32_t j0 = z.first; j0 <= z.last;) {
    const int left = z.last - j0 + 1;
    if (!plain && bounds.Regular() && tries.Worth(left)) {
      const int span = tries.Span(left);
      BatchClass known[2] = {BatchClass::none, BatchClass::none};
      bool all = true;
      for (int k = 0; k < rows && all; ++k) {
        if (!inBox[k]) continue;
        known[k] = ClassOfBatch(f, rowTerm[k], v[k], j0, j0 + span - 1, &bounds).c;
        all = known[k] != BatchClass::none;
      }
      if (!all) {
        tries.Missed();
        continue;
      }
      for (int c = 0; c < span; c += kRollLanes) {
        drawBatch(j0 + c, span - c < kRollLanes ? span - c : kRollLanes, known);
      }
      j0 += span;
      tries.Found();
      continue;
    }
    const int count = left < kRollLanes ? left : kRollLanes;
    tries.Batch(drawBatch(j0, count, nullptr));
    j0 += count;
  }
}

}  // namespace

YuvColour BackColourToYuv(BackColour rgb, YuvMatrix matrix, bool fullRange) {
  double kr = 0.299, kb = 0.114;
  if (matrix == YuvMatrix::bt709) {
    kr = 0.2126;
    kb = 0.0722;
  } else if (matrix == YuvMatrix::bt2020) {
    kr = 0.2627;
    kb = 0.0593;
  }
  const double r = rgb.red / 255.0, g = rgb.green / 255.0, b = rgb.blue / 255.0;
  const double e = kr * r + (1.0 - kr - kb) * g + kb * b;
  const double pb = (b - e) / (2.0 * (1.0 - kb));
  const double pr = (r - e) / (2.0 * (1.0 - kr));
  if (fullRange) return {255.0 * e, 128.0 + 255.0 * pb, 128.0 + 255.0 * pr};
  return {16.0 + 219.0 * e, 128.0 + 224.0 * pb, 128.0 + 224.0 * pr};
}

YuvPlanes YuvPlanesOf(YuvLayout layout, const uint8_t* image, int32_t width, int32_t height) {
  if (layout == YuvLayout::packed422) {
    const int32_t stride = width * 2;
    return {{image, image + 1, image + 3}, {stride, stride, stride}};
  }
  const ptrdiff_t luma = static_cast<ptrdiff_t>(width) * height;
  const ptrdiff_t chroma = static_cast<ptrdiff_t>(width / 2) * (height / 2);
  return {{image, image + luma, image + luma + chroma}, {width, width / 2, width / 2}};
}

void PreparePeelYuvFrame(PeelYuvFrame* frame, const PeelRequest& request, PeelLook look,
                         YuvColour back, YuvLayout layout, const YuvPlanes& sourceA,
                         const YuvPlanes& sourceB, const YuvPlanes& destination, int32_t width,
                         int32_t height, bool fullRange) {
  PeelYuvFrame& f = *frame;
  std::memset(&f, 0, sizeof f);
  f.layout = layout;
  if (width <= 0 || height <= 0) return;
  if ((width & 1) != 0) return;
  if (layout == YuvLayout::planar420 && height < 2) return;  // no chroma row
  f.width = width;
  f.height = height;
  f.chromaWidth = width / 2;
  f.chromaHeight = layout == YuvLayout::packed422 ? height : height / 2;
  f.smooth = look.smooth;
  f.fullRange = fullRange;
  f.back[0] = back.y;
  f.back[1] = back.cb;
  f.back[2] = back.cr;
  f.destination = destination;
  f.outgoing = request.reverse ? sourceB : sourceA;
  f.incoming = request.reverse ? sourceA : sourceB;
  switch (EndFrameOf(request.progress)) {
    case EndFrame::sourceA:
      f.outgoing = sourceA;
      return;
    case EndFrame::sourceB:
      f.outgoing = sourceB;
      return;
    case EndFrame::none:
      break;
  }
  const PeelCorner corner = request.corner;
  if (corner < 1 || corner > 4) return;
  const PeelInputs in = PreparePeelInputs(request);
  f.g = MakePeelGeometry(width, height, in.percent, in.curlAngle);
  const PeelGeometry& g = f.g;
  if (g.lastPeelRow < 0) return;
  f.draws = true;
  f.mirrorRows = corner == 2 || corner == 4;
  f.mirrorColumns = corner == 2 || corner == 3;
  f.bandDrawn = g.firstPeelColumn < width;
  f.lastRow = g.lastPeelRow < height ? g.lastPeelRow : height - 1;
  const double du = g.peelColumnCount > 1 ? 2.0 / static_cast<double>(g.peelColumnCount - 1) : 0.0;
  const double dv = g.lastPeelRow > 0 ? 2.0 / static_cast<double>(g.lastPeelRow) : 0.0;
  f.halfSquareD = 0.5 * (g.foldSin * du + g.foldCos * dv);
  f.screenReach = ScreenReach(g);
  f.inverseSpan = g.peelColumnCount > 1 ? 1.0 / static_cast<double>(g.peelColumnCount - 1) : 0.0;
  f.smallestGap = 2.0 * f.halfSquareD / g.curlRadius;
  {
    const double q = f.smallestGap * (2.0 - f.smallestGap);
    // The widest reach: the sample's speed where the gap is smallest, and the
    // front column's truncation.
    f.largestReach = q > 0.0
                         ? 2.0 * (1.0 + 1.0 / std::sqrt(q)) * (f.screenReach + 2.0 * f.inverseSpan)
                         : HUGE_VAL;
  }
  const LaneSet& lanes = ChooseLaneSet();
  f.kernels = lanes.kernels;
  f.pairs = ChoosePairKernels();
  f.cosines = lanes.cosines;
  f.tabled = width <= kPeelYuvTableColumns;
  if (f.tabled) {
    for (int32_t j = 0; j < width + kLaneGroup; ++j) {
      f.columnU[j] = ColumnCoordinate(g, j < width ? j : width - 1);
    }
  }
  f.tabledRows = f.lastRow + 1 <= kPeelYuvTableRows ? f.lastRow + 1 : 0;
  for (int32_t i = 0; i < f.tabledRows; ++i) {
    f.rowV[i] = RowV(g, i);
    f.rowTerm[i] = RowTerm(g, f.rowV[i]);
  }
  f.bounded = f.bandDrawn && SquareBoundsHold(g);
  if (f.bounded) FillTheta(g, f.theta);
  f.rollFrame = MakeRollFrame(g);
  f.rollFrame.byteColour = false;  // the back lanes hand back S
  PreparePeelShadowFrame(&f.shadow, nullptr, width, height, 4, width * 4, in.percent, in.curlAngle,
                         corner, look.shadow);
  const double t = g.curlRadius;
  // The shadow falls from 0.15 t inside the roll to 0.45 t beyond the fold
  // (peel_shadow.h), never past the roll's far edge: below, the zone is the band's.
  const double shadowAbove = f.shadow.active ? 0.47 * t : 0.0;
  f.zoneBelow = t * -2.0 - 2.0 * f.halfSquareD;
  f.shadowGapFirst = t * -2.0 + 2.0 * f.halfSquareD + 0.01 * t;
  f.shadowGapEnd = t * -0.17 - 2.0 * f.halfSquareD;
  f.zoneAbove = 2.0 * f.halfSquareD + shadowAbove;
}

namespace {

void RenderRows(const PeelYuvFrame& frame, int32_t first, int32_t end, bool plain) {
  if (first < 0) first = 0;
  if (end > frame.height) end = frame.height;
  RowMemory memory[2];
  for (int32_t y = first; y < end; ++y) {
    if (frame.layout == YuvLayout::packed422) {
      PackedRow(frame, y, plain, memory[y & 1], &memory[(y & 1) ^ 1]);
    } else if ((y & 1) == 0) {
      PlanarPair(frame, y >> 1, plain);
    }
  }
}

}  // namespace

void RenderPeelYuvRows(const PeelYuvFrame& frame, int32_t first, int32_t end) {
  RenderRows(frame, first, end, false);
}

void RenderPeelYuvRowsReference(const PeelYuvFrame& frame, int32_t first, int32_t end) {
  RenderRows(frame, first, end, true);
}

}  // namespace peel
