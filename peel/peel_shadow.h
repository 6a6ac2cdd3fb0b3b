// peel_shadow.h - the soft shadow of the lifted sheet, laid over a finished frame.
//
// Usage:
//   // destination holds a drawn frame (exact or smooth) of these arguments
//   PeelShadowFrame shadow;
//   PreparePeelShadowFrame(&shadow, destination, width, height, pixelBytes, stride,
//                          percent, curlAngle, corner, 0.6);
//   ShadeRows(shadow, 0, height);              // fast: only where the shadow reaches
//   ShadeRowsEveryPixel(shadow, 0, height);    // plain: the same bytes, every pixel asked
//
// Pixels are pixelBytes (3 or 4) bytes; bytes 0, 1 and 2 are the colour
// channels, a fourth byte is left alone. Memory row r lies at destination +
// r * stride; rows are canonical as in render_peel.h (row i is memory row i,
// or height - 1 - i where the corner mirrors rows). Ranges may be shaded in
// any order on any threads, each writing only its own rows. No allocation.
//
// The model. Let d be the fold distance of the peel geometry (peel_geometry.h)
// and t the roll's radius, both in the box's normalised units, so the shadow
// grows and moves with the roll. Each pixel of the box's rows is multiplied,
// every colour channel alike, by a factor 1 - p(d / t), where p is
//   - on the revealed side, a * (1 - x)^2 for x = d / (0.45 t): strongest at
//     the fold, nothing from 0.45 t on; inside the roll it falls the same way
//     to nothing 0.15 t from the fold, so the field has no step at the fold;
//   - nowhere else: past the roll's far edge (d < -2t) and beyond 0.45 t
//     pixels keep their bytes. The roll never holds sheet at its far edge in
//     a host's frame (peel_shadow.cpp, SheetAt), so nothing is cast there;
//   - a: shadow * 0.75 * e(progress) * f(v) * f(-u) * sheet: e rises from 0
//     at progress 0 and falls to 0 at progress 1 over a tenth of the
//     transition each; f fades the shadow out towards the box's far row
//     (v = 1) and first column (u = -1) over half a radius, so nothing ends in
//     a step where the box does; sheet (per row) fades it out over a quarter
//     radius where the roll holds no sheet at the fold.
// d is carried as a fixed-point level (1024 levels a radius, 16 fraction
// bits) that is exactly linear in the column, and the parts are integer
// polynomials of it: the same integers in both forms, and the columns each
// part reaches found from the row before. The factor is 8.8 fixed point: a
// channel c becomes (c * k + 128) >> 8 with k <= 256, so a pixel never gets
// brighter, and where p rounds to 0 it keeps its bytes. With shadow 0, an end
// frame, or a frame the renderers do not draw, nothing changes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "peel/peel_geometry.h"
#include "peel/peel_types.h"

namespace peel {

// What PreparePeelShadowFrame works out once per frame; the ranges only read it.
struct PeelShadowFrame {
  bool active;  // anything to darken
  bool mirrorRows;
  bool mirrorColumns;
  int32_t width;
  int32_t height;
  int32_t pixelBytes;
  int32_t stride;
  int32_t lastRow;     // last canonical row of the box inside the region
  int32_t fadeFirst;   // first column with u > -1: the column fade is 0 before it
  int32_t fadeEnd;     // first column where the column fade is 1
  bool avx2Factors;    // PeelShadowFactors' runs in AVX2 (x86 processors that run it)
  int64_t levelStep;   // fixed-point level per column
  double amplitude;    // shadow * 0.75 * e(progress)
  double levelScale;   // fixed-point levels per unit of d: 1024 * 65536 / t
  PeelGeometry g;
  uint8_t* destination;
};

void PreparePeelShadowFrame(PeelShadowFrame* frame, uint8_t* destination, int32_t width,
                            int32_t height, int32_t pixelBytes, int32_t stride, float percent,
                            float curlAngle, PeelCorner corner, double shadow);
// The shadow of the frame of another fold and roll (MakePeelGeometry).
void PreparePeelShadowFrame(PeelShadowFrame* frame, uint8_t* destination, int32_t width,
                            int32_t height, int32_t pixelBytes, int32_t stride, float percent,
                            float curlAngle, PeelCorner corner, double shadow, double foldAngle,
                            double rollSize);

// The factor ShadeRows gives canonical pixel (i, j), for hosts that shade a
// layout of their own (Y'CbCr planes): 8.8 fixed point, 256 where the shadow
// does not reach, so a channel c becomes (c * factor + 128) >> 8. The row is
// formed once per canonical row; the destination is not used.
struct PeelShadowRow {
  int64_t level0;
  uint32_t outer, inner;
  bool casts;  // anything in this row
};
PeelShadowRow PeelShadowRowOf(const PeelShadowFrame& frame, int32_t i);
uint32_t PeelShadowFactor(const PeelShadowFrame& frame, const PeelShadowRow& row, int32_t j);
// PeelShadowFactor of columns first .. first + count - 1 into factors[0..count);
// false when every one is 256.
bool PeelShadowFactors(const PeelShadowFrame& frame, const PeelShadowRow& row, int32_t first,
                       int32_t count, uint16_t* factors);

// Canonical rows [first, end), clipped to the region.
void ShadeRows(const PeelShadowFrame& frame, int32_t first, int32_t end);
void ShadeRowsEveryPixel(const PeelShadowFrame& frame, int32_t first, int32_t end);

}  // namespace peel
