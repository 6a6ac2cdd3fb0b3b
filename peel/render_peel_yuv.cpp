// The peel in Y'CbCr planes. Along a row d is linear in the column, so each
// row is split into three runs: the outgoing picture alone, a zone around the
// band (and the shadow's reach) evaluated site by site, and the incoming
// picture alone; the two outer runs are plain copies of the plane's bytes.
#include "peel/render_peel_yuv.h"

#include <cmath>
#include <cstring>

#include "peel/float_to_int.h"
#include "peel/smooth_model.h"

namespace peel {
namespace {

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

uint8_t* Writable(const YuvPlanes& p, int k, int32_t y) {
  // The destination's planes are the caller's writable buffers.
  return const_cast<uint8_t*>(p.plane[k]) + static_cast<ptrdiff_t>(y) * p.stride[k];
}

// What a site shows: counts of the 16 sub-samples per class (16 of one class
// where no edge crosses its square), the back's shade, the front pixel.
struct Site {
  int counts[4];
  double shade;
  bool frontInside;
  int32_t frontX, frontY;  // memory pixel of the outgoing picture
  uint32_t factor;         // the shadow, 8.8 fixed point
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

// The renderers' choice at a point of the band, given its roll samples.
SmoothClass RollClass(const PeelGeometry& g, const RollSample& r, double d, SmoothClass first) {
  if (InUnitSquare(r.backSample)) return kShowsBack;
  if (d < -g.curlRadius) return first;
  if (InUnitSquare(r.frontSample)) return kShowsFront;
  const double y = r.frontSample.y;
  if (y < -1.0 && y > kFringeLimit) return kShowsOutgoing;
  if (y < kFringeLimit) return kShowsIncoming;
  return first;
}

SmoothClass ClassAt(const PeelGeometry& g, bool bandColumn, double u, double v) {
  const SmoothClass first = IsRevealed(g, u, v) ? kShowsIncoming : kShowsOutgoing;
  if (!bandColumn) return first;
  const double d = FoldDistance(g, u, v);
  if (!InCurlBand(g, d)) return first;
  return RollClass(g, RollSamples(g, u, v), d, first);
}

// How far a sample lies inside the sheet (negative outside): its distance to
// the square's edge inside, a lower bound of it outside.
double InsideBy(SamplePoint p) {
  const double x = 1.0 - std::fabs(p.x);
  const double y = 1.0 - std::fabs(p.y);
  return x < y ? x : y;
}

// Whether the whole pixel square shows its centre's class. A sample moves at
// most (1 + 1 / sqrt(1 - S^2)) times as far as the point on screen, so a
// sample farther than that reach from every edge it is tested against keeps
// its side; where S nears +-1 across the square the bound fails, and so does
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
  if (!(gap > 4.0 * h / t)) return false;
  const double reach = 1.5 * (1.0 + 1.0 / std::sqrt(gap * (2.0 - gap))) * screenReach;
  const double back = InsideBy(r->backSample);
  if (std::fabs(back) <= reach) return false;
  if (back > 0.0 || d < -t) return true;
  const double front = InsideBy(r->frontSample);
  if (std::fabs(front) <= reach) return false;
  if (front > 0.0) return true;
  const double y = r->frontSample.y;
  return std::fabs(y + 1.0) > reach && std::fabs(y - kFringeLimit) > reach;
}

// The site at canonical (ci, cj), a row of the box.
void SiteAt(const PeelYuvFrame& f, double ci, double cj, double screenReach, Site* s) {
  const PeelGeometry& g = f.g;
  const double v = RowAt(g, ci);
  const double u = ColumnAt(g, cj);
  const double d = FoldDistance(g, u, v);
  const bool bandColumn = f.bandDrawn && cj >= static_cast<double>(g.firstPeelColumn);
  const SmoothClass first = IsRevealed(g, u, v) ? kShowsIncoming : kShowsOutgoing;
  RollSample r{};
  bool rolled = false;
  SmoothClass k = first;
  if (bandColumn && InCurlBand(g, d)) {
    r = RollSamples(g, u, v);
    rolled = true;
    k = RollClass(g, r, d, first);
  }
  s->counts[0] = s->counts[1] = s->counts[2] = s->counts[3] = 0;
  if (!f.smooth || Uniform(f, bandColumn, d, rolled ? &r : nullptr, screenReach)) {
    s->counts[k] = kSmoothGrid * kSmoothGrid;
  } else {
    for (const double rowOffset : kSmoothOffsets) {
      const double sv = RowAt(g, ci + rowOffset);
      for (const double columnOffset : kSmoothOffsets) {
        ++s->counts[ClassAt(g, bandColumn, ColumnAt(g, cj + columnOffset), sv)];
      }
    }
  }
  s->frontInside = false;
  if (s->counts[kShowsBack] + s->counts[kShowsFront] == 0) return;
  if (!rolled) r = RollSamples(g, u, v);
  const double S = r.rollCosine;
  s->shade = S < 0.0 ? 1.0 + S : 1.0 - S;
  const PixelPosition p = SampleToPixel(g, r.frontSample);
  if (p.column >= 0 && p.column < f.width && p.row >= 0 && p.row < f.height) {
    s->frontInside = true;
    s->frontY = f.mirrorRows ? f.height - 1 - p.row : p.row;
    s->frontX = f.mirrorColumns ? f.width - 1 - p.column : p.column;
  }
}

// x * factor / 256 rounded, halves away from zero, for either sign.
int32_t Scaled(int32_t x, uint32_t factor) {
  const uint32_t magnitude = static_cast<uint32_t>(x < 0 ? -x : x);
  const int32_t scaled = static_cast<int32_t>((magnitude * factor + 128u) >> 8);
  return x < 0 ? -scaled : scaled;
}

// Plane k's byte for a site at (sx, sy) of that plane; the front at (fx, fy).
uint8_t Mix(const PeelYuvFrame& f, const Site& s, int k, const Plane& out, const Plane& in,
            int32_t sx, int32_t sy, int32_t fx, int32_t fy) {
  const int32_t neutral = k == 0 ? (f.fullRange ? 0 : 16) : 128;
  int32_t sum = 0;
  if (s.counts[kShowsOutgoing] != 0) sum += s.counts[kShowsOutgoing] * out.At(sx, sy);
  if (s.counts[kShowsIncoming] != 0) sum += s.counts[kShowsIncoming] * in.At(sx, sy);
  if (s.counts[kShowsBack] != 0) {
    const double n = static_cast<double>(neutral);
    const double value = n + s.shade * (f.back[k] - n);
    const int32_t back = TruncToInt32(value + 0.5);
    sum += s.counts[kShowsBack] * (back < 0 ? 0 : back > 255 ? 255 : back);
  }
  if (s.counts[kShowsFront] != 0) {
    sum += s.counts[kShowsFront] * (s.frontInside ? out.At(fx, fy) : out.At(sx, sy));
  }
  int32_t value = (sum + 8) / 16;
  if (s.factor != 256) value = neutral + Scaled(value - neutral, s.factor);
  return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// The canonical columns [first, last] of a row that are evaluated site by
// site: the outgoing picture lies before them, the incoming one after.
struct Zone {
  int32_t first, last;
};

Zone ZoneOf(const PeelYuvFrame& f, double ci) {
  const PeelGeometry& g = f.g;
  const int32_t w = f.width;
  if (g.peelColumnCount < 2 || g.lastPeelRow <= 0 || !(g.foldSin > 0.0)) return {0, w - 1};
  const double rowTerm = FoldRowTerm(g, RowAt(g, ci));
  const double half = static_cast<double>(static_cast<int64_t>(g.peelColumnCount) - 1) * 0.5;
  const auto columnOf = [&](double d) {
    return static_cast<double>(g.firstPeelColumn) + ((d - rowTerm) / g.foldSin + 1.0) * half;
  };
  const auto clamp = [w](double j) {
    if (!(j > -2.0)) return -2.0;
    return j < static_cast<double>(w) + 2.0 ? j : static_cast<double>(w) + 2.0;
  };
  int32_t first = TruncToInt32(std::floor(clamp(columnOf(f.zoneBelow)))) - 1;
  int32_t last = TruncToInt32(std::ceil(clamp(columnOf(f.zoneAbove)))) + 1;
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
  const double hu =
      g.peelColumnCount > 1 ? 1.0 / static_cast<double>(g.peelColumnCount - 1) : 0.0;
  const double hv = g.lastPeelRow > 0 ? 1.0 / static_cast<double>(g.lastPeelRow) : 0.0;
  return std::sqrt(hu * hu + hv * hv);
}

double Canonical(bool mirror, int32_t size, double at) {
  return mirror ? static_cast<double>(size - 1) - at : at;
}

// A packed 4:2:2 row: Y', and Cb and Cr with every even pixel.
void PackedRow(const PeelYuvFrame& f, int32_t y) {
  const double ci = Canonical(f.mirrorRows, f.height, static_cast<double>(y));
  if (!f.draws || ci > static_cast<double>(f.lastRow)) {
    CopyRun(f, f.outgoing, 0, y, 0, f.width, 2);
    return;
  }
  MemoryRuns runs = RunsOf(f, ZoneOf(f, ci));
  // Whole pairs: a pair's chroma comes from one run.
  if (runs.last >= runs.first) {
    runs.first &= ~1;
    runs.last |= 1;
  } else if ((runs.first & 1) != 0) {
    runs.first -= 1;
    runs.last = runs.first + 1;
  }
  CopyRun(f, *runs.before, 0, y, 0, runs.first, 2);
  CopyRun(f, *runs.after, 0, y, runs.last + 1, f.width, 2);
  if (runs.last < runs.first) return;

  const Plane outY = PlaneOf(f, f.outgoing, 0), inY = PlaneOf(f, f.incoming, 0);
  const Plane outCb = PlaneOf(f, f.outgoing, 1), inCb = PlaneOf(f, f.incoming, 1);
  const Plane outCr = PlaneOf(f, f.outgoing, 2), inCr = PlaneOf(f, f.incoming, 2);
  uint8_t* row = Writable(f.destination, 0, y);
  const int32_t i = TruncToInt32(ci);
  const PeelShadowRow shadow = PeelShadowRowOf(f.shadow, i);
  const double reach = ScreenReach(f.g);
  int32_t evenCb = 0, evenCr = 0;
  for (int32_t x = runs.first; x <= runs.last; ++x) {
    const int32_t j = f.mirrorColumns ? f.width - 1 - x : x;
    Site s;
    SiteAt(f, ci, static_cast<double>(j), reach, &s);
    s.factor = PeelShadowFactor(f.shadow, shadow, j);
    uint8_t* pixel = row + static_cast<ptrdiff_t>(x) * 2;
    pixel[0] = Mix(f, s, 0, outY, inY, x, y, s.frontX, s.frontY);
    const int32_t fx = s.frontX >> 1;
    const uint8_t cb = Mix(f, s, 1, outCb, inCb, x >> 1, y, fx, s.frontY);
    const uint8_t cr = Mix(f, s, 2, outCr, inCr, x >> 1, y, fx, s.frontY);
    if ((x & 1) == 0) {
      evenCb = cb;
      evenCr = cr;
      continue;
    }
    // The pair's chroma is the mean of its two pixels', as RGB is subsampled.
    pixel[-1] = static_cast<uint8_t>((evenCb + cb + 1) >> 1);
    pixel[1] = static_cast<uint8_t>((evenCr + cr + 1) >> 1);
  }
}

// The memory runs of a pair of rows: the zone of either row that lies in the
// box, widened to whole pairs of columns so each chroma site comes from one run.
MemoryRuns PairRuns(const PeelYuvFrame& f, const double* ci, const bool* inBox, int rows) {
  MemoryRuns runs{f.width, -1, nullptr, nullptr};
  for (int k = 0; k < rows; ++k) {
    if (!inBox[k]) continue;
    const MemoryRuns r = RunsOf(f, ZoneOf(f, ci[k]));
    if (runs.before == nullptr || r.first < runs.first) runs.first = r.first;
    if (runs.before == nullptr || r.last > runs.last) runs.last = r.last;
    runs.before = r.before;
    runs.after = r.after;
  }
  if (runs.last >= runs.first) {
    runs.first &= ~1;
    runs.last |= 1;
  } else if ((runs.first & 1) != 0) {
    runs.first -= 1;
    runs.last = runs.first + 1;
  } else {
    runs.last = runs.first - 1;
  }
  return runs;
}

// Rows 2r and 2r + 1 of the 4:2:0 Y' plane and chroma row r: each chroma
// site is the mean of the four pixels it covers, as RGB is subsampled.
void PlanarPair(const PeelYuvFrame& f, int32_t r) {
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
  const MemoryRuns runs = PairRuns(f, ci, inBox, rows);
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
  if (runs.last < runs.first) return;
  const Plane outY = PlaneOf(f, f.outgoing, 0), inY = PlaneOf(f, f.incoming, 0);
  const Plane outCb = PlaneOf(f, f.outgoing, 1), inCb = PlaneOf(f, f.incoming, 1);
  const Plane outCr = PlaneOf(f, f.outgoing, 2), inCr = PlaneOf(f, f.incoming, 2);
  PeelShadowRow shadow[2];
  uint8_t* luma[2];
  for (int k = 0; k < rows; ++k) {
    shadow[k] = PeelShadowRowOf(f.shadow, inBox[k] ? TruncToInt32(ci[k]) : -1);
    luma[k] = Writable(f.destination, 0, y0 + k);
  }
  uint8_t* cb = chroma ? Writable(f.destination, 1, r) : nullptr;
  uint8_t* cr = chroma ? Writable(f.destination, 2, r) : nullptr;
  const double reach = ScreenReach(f.g);
  for (int32_t x0 = runs.first; x0 <= runs.last; x0 += 2) {
    const int32_t site = x0 >> 1;
    int32_t sumCb = 0, sumCr = 0, count = 0;
    for (int k = 0; k < rows; ++k) {
      for (int32_t x = x0; x <= x0 + 1; ++x) {
        const int32_t j = f.mirrorColumns ? f.width - 1 - x : x;
        Site s{};
        if (inBox[k]) {
          SiteAt(f, ci[k], static_cast<double>(j), reach, &s);
          s.factor = PeelShadowFactor(f.shadow, shadow[k], j);
        } else {
          s.counts[kShowsOutgoing] = kSmoothGrid * kSmoothGrid;
          s.factor = 256;
        }
        luma[k][x] = Mix(f, s, 0, outY, inY, x, y0 + k, s.frontX, s.frontY);
        if (!chroma) continue;
        int32_t fx = s.frontX >> 1, fy = s.frontY >> 1;
        if (fx > f.chromaWidth - 1) fx = f.chromaWidth - 1;
        if (fy > f.chromaHeight - 1) fy = f.chromaHeight - 1;
        sumCb += Mix(f, s, 1, outCb, inCb, site, r, fx, fy);
        sumCr += Mix(f, s, 2, outCr, inCr, site, r, fx, fy);
        ++count;
      }
    }
    if (!chroma) continue;
    cb[site] = static_cast<uint8_t>((sumCb + count / 2) / count);
    cr[site] = static_cast<uint8_t>((sumCr + count / 2) / count);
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
    case EndFrame::sourceA: f.outgoing = sourceA; return;
    case EndFrame::sourceB: f.outgoing = sourceB; return;
    case EndFrame::none: break;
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
  const double du =
      g.peelColumnCount > 1 ? 2.0 / static_cast<double>(g.peelColumnCount - 1) : 0.0;
  const double dv = g.lastPeelRow > 0 ? 2.0 / static_cast<double>(g.lastPeelRow) : 0.0;
  f.halfSquareD = 0.5 * (g.foldSin * du + g.foldCos * dv);
  PreparePeelShadowFrame(&f.shadow, nullptr, width, height, 4, width * 4, in.percent,
                         in.curlAngle, corner, look.shadow);
  const double t = g.curlRadius;
  const double shadowBelow = f.shadow.active ? 0.32 * t : 0.0;
  const double shadowAbove = f.shadow.active ? 0.47 * t : 0.0;
  f.zoneBelow = t * -2.0 - 2.0 * f.halfSquareD - shadowBelow;
  f.zoneAbove = 2.0 * f.halfSquareD + shadowAbove;
}

void RenderPeelYuvRows(const PeelYuvFrame& frame, int32_t first, int32_t end) {
  if (first < 0) first = 0;
  if (end > frame.height) end = frame.height;
  for (int32_t y = first; y < end; ++y) {
    if (frame.layout == YuvLayout::packed422) {
      PackedRow(frame, y);
    } else if ((y & 1) == 0) {
      PlanarPair(frame, y >> 1);
    }
  }
}

}  // namespace peel
