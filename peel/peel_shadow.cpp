// The lifted sheet's shadow over a drawn frame. Along a canonical row the
// fixed-point level of d grows by the same integer every column, so the
// columns each part of the shadow reaches (either side of the fold) are found
// by a short search from the row before and only they are visited; the plain
// form asks every pixel. Both take each pixel's factor from the same integers,
// so their bytes agree.
#include "peel/peel_shadow.h"

#include <cstring>
#include <initializer_list>

#include "peel/float_to_int.h"

#if defined(__x86_64__) || defined(__i386__)
#define PEEL_SHADOW_AVX2 1
#include "peel/peel_shadow_avx2.h"
#include "peel/processor_x86.h"
#endif

namespace peel {
namespace {

constexpr int32_t kLevels = 1024;          // fixed-point levels a radius
constexpr int kFraction = 16;              // fraction bits of a level
constexpr int64_t kOne = int64_t{1} << kFraction;
constexpr int32_t kOuter = 461;            // 0.45 t on the revealed side
constexpr int32_t kInner = 154;            // 0.15 t into the roll
constexpr double kDarkness = 0.75;         // the factor at the fold is 1 - 0.75 * shadow
constexpr double kProgressRamp = 0.1;      // e rises and falls over a tenth of the transition
constexpr double kFadeRadii = 0.5;         // the box-edge fades, in radii
constexpr double kSheetFadeRadii = 0.25;   // the fade where the sheet ends, in radii

// The two parts, each a run of levels [first, last] along a row.
struct Part {
  int32_t first, last;
};
constexpr Part kInnerPart{-kInner + 1, -1};
constexpr Part kOuterPart{0, kOuter - 1};

// The strength of the level `at` levels into a part, 16-bit (65536 = black),
// from the row's scale of that part: (1 - x)^2, in integers that fit 32 bits.
struct OuterProfile {
  uint32_t scale;
  uint32_t operator()(uint32_t at) const {
    const uint32_t r = static_cast<uint32_t>(kOuter) - at;
    return (r * r * scale) >> 16;
  }
};
struct InnerProfile {
  uint32_t scale;
  uint32_t operator()(uint32_t at) const {
    const uint32_t r = at + 1;  // kInner + level
    return (r * r * scale) >> 16;
  }
};

// The row scales that give a part its peak, a * 65536 at the fold.
constexpr uint64_t kOuterPeak = static_cast<uint64_t>(kOuter) * kOuter;
constexpr uint64_t kInnerPeak = static_cast<uint64_t>(kInner) * kInner;
// With a peak of at most 0.75 * 65536 every product above stays below 2^32:
// 461^2 * 15157 and 153^2 * 135833.
static_assert(kOuterPeak == 212521 && kInnerPeak == 23716,
              "the profiles' bounds were worked out for these widths");

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "ShadeRun4 reads a pixel as a little-endian word"
#endif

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

// Whether the roll holds the sheet where row v meets the fold (d = 0), 0 to
// 1: the shadow fades out along the fold where the sheet ends. At the fold the
// roll's angle is 0, so the back and the front sample are one point, a
// quarter turn of the roll from the axis foot along (s, -c).
//
// Nothing is cast past the roll's far edge (d = -2t, angle pi): its back
// sample lies (pi + quarter turn) t from the axis foot, d = -t, so at
// d = (pi + quarter turn - 1) t, about 3.71 t. With the hosts' curl angle,
// percent + 70, t is at least 0.28 there, past d = 1.0, the sheet's peeled
// corner and its farthest point from the fold: the roll never holds sheet at
// its far edge.
double SheetAt(const PeelGeometry& g, double v, double rowTerm) {
  const double s = g.foldSin, c = g.foldCos, t = g.curlRadius;
  const double u = (0.0 - rowTerm) / s;
  const double A = -((u * c) + (v * s));
  const double Pu = -((g.axisOffset * s) + (c * A));
  const double Pv = (g.axisOffset * c) - (A * s);
  const double L = kQuarterTurn * t;
  return SmoothStep(InsideBy({Pu + (s * L), Pv - (c * L)}, t) / kSheetFadeRadii);
}

// What a canonical row needs: the fixed-point level at column 0 and each
// part's scale (0 where the part casts nothing in this row).
struct ShadowRow {
  int64_t level0;
  OuterProfile outer;
  InnerProfile inner;
  uint8_t* pixels;  // the row's memory column 0
};

uint32_t Scale(double a, uint64_t peak) {
  const uint64_t amplitude = static_cast<uint64_t>(TruncToInt64(a * 65536.0));
  return static_cast<uint32_t>((amplitude << 16) / peak);
}

// The row's level and scales; pixels is left for the caller.
ShadowRow ScalesOf(const PeelShadowFrame& f, int32_t i) {
  const double v = RowCoordinate(f.g, i);
  const double rowTerm = FoldRowTerm(f.g, v);
  const double d0 = FoldDistanceInRow(f.g, ColumnCoordinate(f.g, 0), rowTerm);
  const double a = f.amplitude * SmoothStep((1.0 - v) / (kFadeRadii * f.g.curlRadius));
  ShadowRow r{TruncToInt64(d0 * f.levelScale), {0}, {0}, nullptr};
  if (!(a > 0.0)) return r;
  const double main = a * SheetAt(f.g, v, rowTerm);
  r.outer.scale = Scale(main, kOuterPeak);
  r.inner.scale = Scale(main, kInnerPeak);
  return r;
}

ShadowRow RowOf(const PeelShadowFrame& f, int32_t i) {
  ShadowRow r = ScalesOf(f, i);
  const int64_t row = f.mirrorRows ? static_cast<int64_t>(f.height) - 1 - i : i;
  r.pixels = f.destination + static_cast<ptrdiff_t>(row * f.stride);
  return r;
}

// The 16-bit strength at fixed-point position P, before the column fade.
uint32_t StrengthAt(const ShadowRow& row, int64_t position) {
  const int64_t l = position >> kFraction;  // floor: levels below 0 stay below
  const auto into = [l](Part p) { return static_cast<uint32_t>(l - p.first); };
  if (l >= kOuterPart.first && l <= kOuterPart.last) return row.outer(into(kOuterPart));
  if (l >= kInnerPart.first && l <= kInnerPart.last) return row.inner(into(kInnerPart));
  return 0;
}

// A channel times the factor 1 - strength, as 8.8 fixed point: never brighter.
inline uint32_t FactorOf(uint32_t strength) { return 256u - ((strength + 128u) >> 8); }
inline uint8_t Scaled(uint8_t c, uint32_t factor) {
  return static_cast<uint8_t>((c * factor + 128u) >> 8);
}

void Darken(uint8_t* pixel, uint32_t strength) {
  const uint32_t factor = FactorOf(strength);
  for (int c = 0; c < 3; ++c) pixel[c] = Scaled(pixel[c], factor);
}

uint8_t* PixelOf(const PeelShadowFrame& f, const ShadowRow& row, int32_t j) {
  const int32_t column = f.mirrorColumns ? f.width - 1 - j : j;
  return row.pixels + static_cast<ptrdiff_t>(column) * f.pixelBytes;
}

void ShadePixel(const PeelShadowFrame& f, const ShadowRow& row, int32_t j) {
  const int64_t position = row.level0 + static_cast<int64_t>(j) * f.levelStep;
  uint32_t strength = StrengthAt(row, position);
  if (strength == 0) return;
  strength = static_cast<uint32_t>((strength * ColumnFade(f, j)) >> 16);
  Darken(PixelOf(f, row, j), strength);
}

void PlainRows(const PeelShadowFrame& f, int32_t first, int32_t end) {
  for (int32_t i = first; i < end; ++i) {
    const ShadowRow row = RowOf(f, i);
    for (int32_t j = 0; j < f.width; ++j) ShadePixel(f, row, j);
  }
}

struct Columns {
  int32_t first, last;
};

// Smallest j in [0, width] with a + j * step >= 0 (step > 0), width if none:
// from the guess (the row before's answer) outward, then halving.
int32_t FirstReaching(int64_t a, int64_t step, int32_t width, int32_t guess) {
  const auto reaches = [&](int64_t j) { return a + j * step >= 0; };
  int64_t no = -1, yes = width;  // reaches(yes) or yes == width; !reaches(no) or no == -1
  const int64_t g = guess < 0 ? 0 : (guess >= width ? width - 1 : guess);
  if (reaches(g)) {
    yes = g;
    for (int64_t d = 1; yes - d >= 0; d *= 2) {
      if (!reaches(yes - d)) { no = yes - d; break; }
      yes -= d;
    }
  } else {
    no = g;
    for (int64_t d = 1; no + d < width; d *= 2) {
      if (reaches(no + d)) { yes = no + d; break; }
      no += d;
    }
  }
  while (yes - no > 1) {
    const int64_t mid = no + (yes - no) / 2;
    if (reaches(mid)) yes = mid; else no = mid;
  }
  return static_cast<int32_t>(yes);
}

// Columns of [0, width) whose level lies in part p; guess: this part's columns
// in the row before.
Columns ColumnsAt(const PeelShadowFrame& f, const ShadowRow& row, Part p, Columns guess) {
  const int64_t step = f.levelStep;
  if (step <= 0) {  // one level for the whole row
    const int64_t l = row.level0 >> kFraction;
    return l >= p.first && l <= p.last ? Columns{0, f.width} : Columns{0, 0};
  }
  const int64_t from = row.level0 - static_cast<int64_t>(p.first) * kOne;
  const int64_t to = row.level0 - (static_cast<int64_t>(p.last) + 1) * kOne;
  return {FirstReaching(from, step, f.width, guess.first),
          FirstReaching(to, step, f.width, guess.last)};
}

// A part's factor at each of its levels for one scale, kept while the rows
// that follow have the same scale (most rows do).
constexpr int32_t kMostLevels = kOuter;
struct FactorTable {
  uint32_t scale = 0;  // 0: not formed (a part of scale 0 is never drawn)
  uint16_t at[kMostLevels];
};

template <class Profile>
const uint16_t* FactorsOf(Profile profile, int32_t levels, FactorTable* table) {
  if (table->scale != profile.scale) {
    for (int32_t k = 0; k < levels; ++k) {
      table->at[k] = static_cast<uint16_t>(FactorOf(profile(static_cast<uint32_t>(k))));
    }
    table->scale = profile.scale;
  }
  return table->at;
}

// count pixels from memory pixel `pixel` on, the first `at` fixed-point levels
// into its part and each next one `step` further, each darkened by its
// level's factor; the loops over bytes and words are left to the compiler's vectors.
void ShadeRun3(uint8_t* pixel, int32_t count, uint32_t at, int32_t step,
               const uint16_t* factorAt) {
  // In blocks: a factor for each byte of the block, then the bytes.
  constexpr int32_t kBlock = 128;
  uint16_t factors[kBlock * 3];
  for (int32_t done = 0; done < count; done += kBlock) {
    const int32_t n = count - done < kBlock ? count - done : kBlock;
    for (int32_t k = 0; k < n; ++k) {
      const uint32_t q =
          at + static_cast<uint32_t>(done + k) * static_cast<uint32_t>(step);
      const uint16_t factor = factorAt[q >> kFraction];
      factors[3 * k] = factor;
      factors[3 * k + 1] = factor;
      factors[3 * k + 2] = factor;
    }
    uint8_t* bytes = pixel + 3 * done;
    for (int32_t k = 0; k < 3 * n; ++k) bytes[k] = Scaled(bytes[k], factors[k]);
  }
}

// The same for 4-byte pixels, each as one little-endian word: bytes 0 and 2
// scaled side by side, byte 1 alone, byte 3 kept. The profile itself rather
// than the table: so the whole loop goes into vectors.
template <class Profile>
void ShadeRun4(uint8_t* pixel, int32_t count, uint32_t at, int32_t step, Profile profile) {
  for (int32_t k = 0; k < count; ++k, pixel += 4) {
    const uint32_t q = at + static_cast<uint32_t>(k) * static_cast<uint32_t>(step);
    const uint32_t factor = FactorOf(profile(q >> kFraction));
    uint32_t p;
    std::memcpy(&p, pixel, 4);
    const uint32_t outer = (((p & 0x00FF00FFu) * factor + 0x00800080u) >> 8) & 0x00FF00FFu;
    const uint32_t middle = ((((p >> 8) & 0xFFu) * factor + 0x80u) >> 8) << 8;
    p = (p & 0xFF000000u) | outer | middle;
    std::memcpy(pixel, &p, 4);
  }
}

// What FastRows carries from row to row for one part.
struct PartState {
  Columns guess{};  // the part's columns in the row before
  FactorTable factors;
};

// Canonical columns [first, last) of one part, past the column fade: in memory
// order, the fixed-point levels from the part's first level.
template <int kPixelBytes, class Profile>
void ShadeWhole(const PeelShadowFrame& f, const ShadowRow& row, int32_t first, int32_t last,
                Part part, Profile profile, PartState* state) {
  if (last <= first) return;
  if (f.levelStep >= (int64_t{1} << 30)) {  // a level step this large leaves runs of a pixel
    for (int32_t j = first; j < last; ++j) ShadePixel(f, row, j);
    return;
  }
  const int32_t lowest = f.mirrorColumns ? last - 1 : first;  // canonical column of the lowest
  const int64_t at = row.level0 + static_cast<int64_t>(lowest) * f.levelStep -
                     static_cast<int64_t>(part.first) * kOne;
  const int32_t step = static_cast<int32_t>(f.mirrorColumns ? -f.levelStep : f.levelStep);
  uint8_t* pixel = PixelOf(f, row, lowest);
  if (kPixelBytes == 3) {
    const uint16_t* factors = FactorsOf(profile, part.last - part.first + 1, &state->factors);
    ShadeRun3(pixel, last - first, static_cast<uint32_t>(at), step, factors);
  } else {
    ShadeRun4(pixel, last - first, static_cast<uint32_t>(at), step, profile);
  }
}

template <int kPixelBytes, class Profile>
void ShadePart(const PeelShadowFrame& f, const ShadowRow& row, Part part, Profile profile,
               PartState* state) {
  if (profile.scale == 0) return;
  const Columns c = ColumnsAt(f, row, part, state->guess);
  state->guess = c;
  const int32_t first = c.first > f.fadeFirst ? c.first : f.fadeFirst;
  const int32_t fadeEnd = f.fadeEnd < c.last ? f.fadeEnd : c.last;
  for (int32_t j = first; j < fadeEnd; ++j) ShadePixel(f, row, j);
  const int32_t whole = fadeEnd > first ? fadeEnd : first;
  if (c.last <= whole) return;
  ShadeWhole<kPixelBytes>(f, row, whole, c.last, part, profile, state);
}

template <int kPixelBytes>
void FastRows(const PeelShadowFrame& f, int32_t first, int32_t end) {
  PartState parts[2];
  for (int32_t i = first; i < end; ++i) {
    const ShadowRow row = RowOf(f, i);
    ShadePart<kPixelBytes>(f, row, kInnerPart, row.inner, &parts[0]);
    ShadePart<kPixelBytes>(f, row, kOuterPart, row.outer, &parts[1]);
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
  PreparePeelShadowFrame(frame, destination, width, height, pixelBytes, stride, percent,
                         curlAngle, corner, shadow, kDefaultFoldAngle, 1.0);
}

void PreparePeelShadowFrame(PeelShadowFrame* frame, uint8_t* destination, int32_t width,
                            int32_t height, int32_t pixelBytes, int32_t stride, float percent,
                            float curlAngle, PeelCorner corner, double shadow, double foldAngle,
                            double rollSize) {
  PeelShadowFrame& f = *frame;
  std::memset(&f, 0, sizeof f);
  if (!(shadow > 0.0) || width <= 0 || height <= 0) return;
  if (pixelBytes != 3 && pixelBytes != 4) return;
  if (corner < 1 || corner > 4) return;
  f.g = MakePeelGeometry(width, height, percent, curlAngle, foldAngle, rollSize);
  const PeelGeometry& g = f.g;
  // A roll of ordinary size over a box of columns; nothing else casts a shadow.
  if (g.lastPeelRow < 0 || g.peelColumnCount < 2 || g.peelColumnCount > 1000000) return;
  if (!(g.curlRadius >= 0.01 && g.curlRadius <= 4.0)) return;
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
#if PEEL_SHADOW_AVX2
  f.avx2Factors = ProcessorHasAvx2();
#endif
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

PeelShadowRow PeelShadowRowOf(const PeelShadowFrame& frame, int32_t i) {
  PeelShadowRow r{};
  if (!frame.active || i < 0 || i > frame.lastRow) return r;
  const ShadowRow row = ScalesOf(frame, i);
  r.level0 = row.level0;
  r.outer = row.outer.scale;
  r.inner = row.inner.scale;
  r.casts = r.outer != 0;
  return r;
}

uint32_t PeelShadowFactor(const PeelShadowFrame& frame, const PeelShadowRow& row, int32_t j) {
  if (!row.casts || j < 0 || j >= frame.width) return 256;
  const ShadowRow r{row.level0, {row.outer}, {row.inner}, nullptr};
  uint32_t strength = StrengthAt(r, row.level0 + static_cast<int64_t>(j) * frame.levelStep);
  if (strength == 0) return 256;
  // Past fadeEnd the column fade is whole (65536).
  if (j < frame.fadeEnd) strength = static_cast<uint32_t>((strength * ColumnFade(frame, j)) >> 16);
  return FactorOf(strength);
}

bool PeelShadowFactors(const PeelShadowFrame& frame, const PeelShadowRow& row, int32_t first,
                       int32_t count, uint16_t* factors) {
  // Every factor is written once: 256 here, or on the paths below.
  const auto none = [factors, count] {
    for (int32_t k = 0; k < count; ++k) factors[k] = 256;
    return false;
  };
  if (!row.casts || count <= 0) return none();
  // The levels are linear in the column: the run's ends bound them.
  const int64_t atFirst = (row.level0 + static_cast<int64_t>(first) * frame.levelStep) >> kFraction;
  const int64_t atLast =
      (row.level0 + static_cast<int64_t>(first + count - 1) * frame.levelStep) >> kFraction;
  const int64_t low = atFirst < atLast ? atFirst : atLast;
  const int64_t high = atFirst < atLast ? atLast : atFirst;
  if (high < kInnerPart.first || low > kOuterPart.last) return none();
  const ShadowRow r{row.level0, {row.outer}, {row.inner}, nullptr};
  // Most runs lie past the column fade inside one part: there each factor is
  // its level's profile alone, in 32 bits as in ShadeRun4, and the loop goes
  // into vectors (eight columns at a time in AVX2, the rest here).
  if (first >= 0 && first >= frame.fadeEnd && count <= frame.width - first &&
      frame.levelStep >= 0 && frame.levelStep < (int64_t{1} << 30)) {
    const int64_t start = row.level0 + static_cast<int64_t>(first) * frame.levelStep;
    const uint32_t step = static_cast<uint32_t>(frame.levelStep);
    const auto fill = [&](Part part, auto profile) {
      const uint32_t at = static_cast<uint32_t>(start - static_cast<int64_t>(part.first) * kOne);
      uint32_t all = 256;
      int32_t k = 0;
#if PEEL_SHADOW_AVX2
      if (frame.avx2Factors) {
        const bool outer = part.first == kOuterPart.first;
        all = PartFactorsAvx2(at, step, count, profile.scale,
                              outer ? static_cast<uint32_t>(kOuter) : 1u, outer, factors);
        k = count & ~7;
      }
#endif
      for (; k < count; ++k) {
        const uint32_t factor = FactorOf(profile((at + static_cast<uint32_t>(k) * step) >> kFraction));
        factors[k] = static_cast<uint16_t>(factor);
        all &= factor;
      }
      return all != 256;
    };
    if (low >= kOuterPart.first && high <= kOuterPart.last) return fill(kOuterPart, r.outer);
    if (low >= kInnerPart.first && high <= kInnerPart.last) return fill(kInnerPart, r.inner);
  }
  bool any = false;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = first + k;
    factors[k] = 256;
    if (j < 0 || j >= frame.width) continue;
    uint32_t strength = StrengthAt(r, row.level0 + static_cast<int64_t>(j) * frame.levelStep);
    if (strength == 0) continue;
    if (j < frame.fadeEnd) {
      strength = static_cast<uint32_t>((strength * ColumnFade(frame, j)) >> 16);
    }
    const uint32_t factor = FactorOf(strength);
    factors[k] = static_cast<uint16_t>(factor);
    any = any || factor != 256;
  }
  return any;
}

void ShadeRowsEveryPixel(const PeelShadowFrame& frame, int32_t first, int32_t end) {
  if (!Clip(frame, &first, &end)) return;
  PlainRows(frame, first, end);
}

}  // namespace peel
