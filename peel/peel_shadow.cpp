// The lifted sheet's shadow over a drawn frame. Along a canonical row the
// fixed-point level of d grows by the same integer every column, so the
// columns each part of the shadow reaches are found by division and only they
// are visited; the plain form asks every pixel. Both take each pixel's factor
// from the same integers, so their bytes agree.
#include "peel/peel_shadow.h"

#include <cstring>
#include <initializer_list>

#include "peel/float_to_int.h"

namespace peel {
namespace {

constexpr int32_t kLevels = 4096;          // fixed-point levels a radius
constexpr int kFraction = 16;              // fraction bits of a level
constexpr int64_t kOne = int64_t{1} << kFraction;
constexpr int32_t kOuter = 1843;           // 0.45 t on the revealed side
constexpr int32_t kInner = 614;            // 0.15 t into the roll
constexpr int32_t kContactEdge = -2 * kLevels;  // the roll's far edge, d = -2t
constexpr int32_t kContactWidth = 1229;    // 0.3 t past it
constexpr double kDarkness = 0.75;         // the factor at the fold is 1 - 0.75 * shadow
constexpr double kProgressRamp = 0.1;      // e rises and falls over a tenth of the transition
constexpr double kFadeRadii = 0.5;         // the box-edge fades, in radii
constexpr double kSheetFadeRadii = 0.25;   // the fade where the sheet ends, in radii

// The levels that darken: [kTableFirst, kTableLast], the two parts and the gap between.
constexpr int32_t kMainFirst = -kInner + 1, kMainLast = kOuter - 1;
constexpr int32_t kContactFirst = kContactEdge - kContactWidth + 1, kContactLast = kContactEdge - 1;
constexpr int32_t kTableFirst = kContactFirst;
constexpr int32_t kTableSize = kMainLast - kTableFirst + 1;

// p(level) in 0..65535, from integers alone.
constexpr uint16_t ProfileAt(int32_t l) {
  if (l >= 0 && l < kOuter) {
    const uint64_t r = static_cast<uint64_t>(kOuter - l);
    return static_cast<uint16_t>(r * r * 65535u / (static_cast<uint64_t>(kOuter) * kOuter));
  }
  if (l < 0 && l > -kInner) {
    const uint64_t r = static_cast<uint64_t>(kInner + l);
    return static_cast<uint16_t>(r * r * 65535u / (static_cast<uint64_t>(kInner) * kInner));
  }
  if (l < kContactEdge && l > kContactEdge - kContactWidth) {
    // 0.4 * 27/4 * y * (1 - y)^2, y = (kContactEdge - l) / kContactWidth
    const uint64_t y = static_cast<uint64_t>(kContactEdge - l);
    const uint64_t rest = static_cast<uint64_t>(kContactWidth) - y;
    const uint64_t w = static_cast<uint64_t>(kContactWidth);
    return static_cast<uint16_t>(27u * 2u * y * rest * rest * 65535u / (20u * w * w * w));
  }
  return 0;
}

struct Profile {
  uint16_t at[kTableSize];
  constexpr Profile() : at() {
    for (int32_t k = 0; k < kTableSize; ++k) at[k] = ProfileAt(kTableFirst + k);
  }
};
constexpr Profile kProfile;

// 0 at x <= 0, 1 at x >= 1, smooth between; false for NaN too.
double SmoothStep(double x) {
  if (!(x > 0.0)) return 0.0;
  if (x >= 1.0) return 1.0;
  return (x * x) * (3.0 - 2.0 * x);
}

double ProgressEnvelope(float percent) {
  const double q = static_cast<double>(percent) * 0.01;
  const double nearer = q < 1.0 - q ? q : 1.0 - q;
  return SmoothStep(nearer / kProgressRamp);
}

// How far into the column fade column j lies: 0 at u = -1, 1 where it ends.
double ColumnFadeX(const PeelShadowFrame& f, int32_t j) {
  return (ColumnCoordinate(f.g, j) + 1.0) / (kFadeRadii * f.g.curlRadius);
}

// The column fade of column j as a 16-bit factor, 0..65536.
int64_t ColumnFade(const PeelShadowFrame& f, int32_t j) {
  return TruncToInt64(SmoothStep(ColumnFadeX(f, j)) * 65536.0);
}

// How far a sample lies inside the sheet, in radii (negative outside).
double InsideBy(SamplePoint p, double radius) {
  const double x = 1.0 - (p.x < 0.0 ? -p.x : p.x);
  const double y = 1.0 - (p.y < 0.0 ? -p.y : p.y);
  return (x < y ? x : y) / radius;
}

// Whether the roll holds the sheet where row v meets d = edge, 0 to 1: the
// shadow of each part fades out along the fold where the sheet ends.
double SheetAt(const PeelGeometry& g, double v, double rowTerm, double edge, bool front) {
  const double u = (edge - rowTerm) / g.foldSin;
  const RollSample r = RollSamples(g, u, v);
  double inside = InsideBy(r.backSample, g.curlRadius);
  if (front) {
    const double f = InsideBy(r.frontSample, g.curlRadius);
    if (f > inside) inside = f;
  }
  return SmoothStep(inside / kSheetFadeRadii);
}

// What a canonical row needs: the fixed-point level at column 0 and the amplitudes.
struct ShadowRow {
  int64_t level0;
  uint32_t main;     // 0..65536 * kDarkness, the revealed side's
  uint32_t contact;  // the contact shadow's
  uint8_t* pixels;   // the row's memory column 0
};

uint32_t Amplitude(double a) { return static_cast<uint32_t>(TruncToInt64(a * 65536.0)); }

ShadowRow RowOf(const PeelShadowFrame& f, int32_t i) {
  const double v = RowCoordinate(f.g, i);
  const double rowTerm = FoldRowTerm(f.g, v);
  const double d0 = FoldDistanceInRow(f.g, ColumnCoordinate(f.g, 0), rowTerm);
  const double a = f.amplitude * SmoothStep((1.0 - v) / (kFadeRadii * f.g.curlRadius));
  const int64_t row = f.mirrorRows ? static_cast<int64_t>(f.height) - 1 - i : i;
  ShadowRow r{TruncToInt64(d0 * f.levelScale), 0, 0,
              f.destination + static_cast<ptrdiff_t>(row * f.stride)};
  if (!(a > 0.0)) return r;
  r.main = Amplitude(a * SheetAt(f.g, v, rowTerm, 0.0, true));
  r.contact = Amplitude(a * SheetAt(f.g, v, rowTerm, f.g.curlRadius * -2.0, false));
  return r;
}

// The 16-bit strength at fixed-point position P, before the column fade.
inline uint32_t StrengthAt(int64_t position, uint32_t amplitude) {
  const int64_t l = position >> kFraction;  // floor: levels below 0 stay below
  if (l < kTableFirst || l > kMainLast) return 0;
  return (kProfile.at[l - kTableFirst] * amplitude) >> 16;
}

// Which part's amplitude a level takes.
inline uint32_t AmplitudeAt(const ShadowRow& row, int64_t position) {
  return (position >> kFraction) >= kMainFirst ? row.main : row.contact;
}

template <int kPixelBytes>
inline void Darken(uint8_t* pixel, uint32_t strength) {
  const uint32_t k = 65536u - strength;
  for (int c = 0; c < 3; ++c) pixel[c] = static_cast<uint8_t>((pixel[c] * k + 32768u) >> 16);
}

uint8_t* PixelOf(const PeelShadowFrame& f, const ShadowRow& row, int32_t j) {
  const int32_t column = f.mirrorColumns ? f.width - 1 - j : j;
  return row.pixels + static_cast<ptrdiff_t>(column) * f.pixelBytes;
}

template <int kPixelBytes>
void ShadePixel(const PeelShadowFrame& f, const ShadowRow& row, int32_t j) {
  const int64_t position = row.level0 + static_cast<int64_t>(j) * f.levelStep;
  uint32_t strength = StrengthAt(position, AmplitudeAt(row, position));
  if (strength == 0) return;
  strength = static_cast<uint32_t>((strength * ColumnFade(f, j)) >> 16);
  Darken<kPixelBytes>(PixelOf(f, row, j), strength);
}

template <int kPixelBytes>
void PlainRows(const PeelShadowFrame& f, int32_t first, int32_t end) {
  for (int32_t i = first; i < end; ++i) {
    const ShadowRow row = RowOf(f, i);
    for (int32_t j = 0; j < f.width; ++j) ShadePixel<kPixelBytes>(f, row, j);
  }
}

// Smallest j with a + j * step >= 0 for step > 0.
int64_t FirstReaching(int64_t a, int64_t step) {
  const int64_t need = -a;
  if (need <= 0) return 0;
  return (need + step - 1) / step;
}

struct Columns {
  int32_t first, last;
};

// Columns of [0, width) whose level lies in [lo, hi].
Columns ColumnsAt(const PeelShadowFrame& f, const ShadowRow& row, int32_t lo, int32_t hi) {
  const int64_t step = f.levelStep;
  if (step <= 0) {  // one level for the whole row
    const int64_t l = row.level0 >> kFraction;
    return l >= lo && l <= hi ? Columns{0, f.width} : Columns{0, 0};
  }
  const int64_t first = FirstReaching(row.level0 - lo * kOne, step);
  const int64_t end = FirstReaching(row.level0 - (static_cast<int64_t>(hi) + 1) * kOne, step);
  const auto clip = [&](int64_t j) {
    return static_cast<int32_t>(j < 0 ? 0 : (j > f.width ? f.width : j));
  };
  return {clip(first), clip(end)};
}

// Columns [first, last) that the column fade leaves whole: no fade per pixel.
template <int kPixelBytes>
void ShadeWhole(const PeelShadowFrame& f, const ShadowRow& row, int32_t first, int32_t last,
                uint32_t amplitude) {
  if (last <= first) return;
  int64_t position = row.level0 + static_cast<int64_t>(first) * f.levelStep;
  const int64_t step = f.levelStep;
  const ptrdiff_t pixelStep = f.mirrorColumns ? -kPixelBytes : kPixelBytes;
  uint8_t* pixel = PixelOf(f, row, first);
  for (int32_t j = first; j < last; ++j, position += step, pixel += pixelStep) {
    const uint32_t strength = StrengthAt(position, amplitude);
    Darken<kPixelBytes>(pixel, strength);
  }
}

template <int kPixelBytes>
void ShadeColumns(const PeelShadowFrame& f, const ShadowRow& row, Columns c,
                  uint32_t amplitude) {
  if (amplitude == 0) return;
  const int32_t first = c.first > f.fadeFirst ? c.first : f.fadeFirst;
  const int32_t fadeEnd = f.fadeEnd < c.last ? f.fadeEnd : c.last;
  for (int32_t j = first; j < fadeEnd; ++j) ShadePixel<kPixelBytes>(f, row, j);
  ShadeWhole<kPixelBytes>(f, row, fadeEnd > first ? fadeEnd : first, c.last, amplitude);
}

template <int kPixelBytes>
void FastRows(const PeelShadowFrame& f, int32_t first, int32_t end) {
  for (int32_t i = first; i < end; ++i) {
    const ShadowRow row = RowOf(f, i);
    ShadeColumns<kPixelBytes>(f, row, ColumnsAt(f, row, kContactFirst, kContactLast),
                              row.contact);
    ShadeColumns<kPixelBytes>(f, row, ColumnsAt(f, row, kMainFirst, kMainLast), row.main);
  }
}

// First j in [0, width) where pred holds, width if none; pred false then true.
template <class Pred>
int32_t FirstColumn(int32_t width, Pred pred) {
  int32_t lo = 0, hi = width;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (pred(mid)) hi = mid; else lo = mid + 1;
  }
  return lo;
}

// The rows to shade, clipped; false when there are none.
bool Clip(const PeelShadowFrame& f, int32_t* first, int32_t* end) {
  if (!f.active) return false;
  if (*first < 0) *first = 0;
  if (*end > f.lastRow + 1) *end = f.lastRow + 1;
  return *end > *first;
}

// d at a canonical pixel, as the rows form it.
double DistanceAt(const PeelGeometry& g, int32_t i, int32_t j) {
  return FoldDistanceInRow(g, ColumnCoordinate(g, j), FoldRowTerm(g, RowCoordinate(g, i)));
}

}  // namespace

void PreparePeelShadowFrame(PeelShadowFrame* frame, uint8_t* destination, int32_t width,
                            int32_t height, int32_t pixelBytes, int32_t stride, float percent,
                            float curlAngle, PeelCorner corner, double shadow) {
  PeelShadowFrame& f = *frame;
  std::memset(&f, 0, sizeof f);
  if (!(shadow > 0.0) || width <= 0 || height <= 0) return;
  if (pixelBytes != 3 && pixelBytes != 4) return;
  if (corner < 1 || corner > 4) return;
  f.g = MakePeelGeometry(width, height, percent, curlAngle);
  const PeelGeometry& g = f.g;
  // A roll of ordinary size over a box of columns; nothing else casts a shadow.
  if (g.lastPeelRow < 0 || g.peelColumnCount < 2 || g.peelColumnCount > 1000000) return;
  if (!(g.curlRadius >= 0.05 && g.curlRadius <= 4.0)) return;
  f.amplitude = (shadow < 1.0 ? shadow : 1.0) * kDarkness * ProgressEnvelope(percent);
  if (!(f.amplitude > 0.0)) return;
  f.width = width;
  f.height = height;
  f.pixelBytes = pixelBytes;
  f.stride = stride;
  f.mirrorRows = corner == 2 || corner == 4;
  f.mirrorColumns = corner == 2 || corner == 3;
  f.lastRow = g.lastPeelRow < height ? g.lastPeelRow : height - 1;
  f.destination = destination;
  f.levelScale = (static_cast<double>(kLevels) * static_cast<double>(kOne)) / g.curlRadius;
  // d is linear in i and j: its corners bound it, and so the fixed-point levels.
  for (const int32_t i : {0, f.lastRow}) {
    for (const int32_t j : {0, width - 1}) {
      const double d = DistanceAt(g, i, j);
      if (!(d > -4096.0 && d < 4096.0)) return;
    }
  }
  const double span = static_cast<double>(static_cast<int64_t>(g.peelColumnCount) - 1);
  f.levelStep = TruncToInt64(((2.0 * g.foldSin) / span) * f.levelScale);
  // Both tests only grow with u, and u with j.
  f.fadeFirst = FirstColumn(width, [&](int32_t j) { return ColumnFadeX(f, j) > 0.0; });
  f.fadeEnd = FirstColumn(width, [&](int32_t j) { return ColumnFadeX(f, j) >= 1.0; });
  f.active = true;
}

void ShadeRows(const PeelShadowFrame& frame, int32_t first, int32_t end) {
  if (!Clip(frame, &first, &end)) return;
  if (frame.pixelBytes == 3) {
    FastRows<3>(frame, first, end);
  } else {
    FastRows<4>(frame, first, end);
  }
}

void ShadeRowsEveryPixel(const PeelShadowFrame& frame, int32_t first, int32_t end) {
  if (!Clip(frame, &first, &end)) return;
  if (frame.pixelBytes == 3) {
    PlainRows<3>(frame, first, end);
  } else {
    PlainRows<4>(frame, first, end);
  }
}

}  // namespace peel
