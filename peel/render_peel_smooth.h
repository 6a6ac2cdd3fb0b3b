// render_peel_smooth.h - the peel with smooth (anti-aliased) edges.
//
// Usage:
//   // destination may hold anything; the whole region is written
//   RenderPeelSmooth(outgoing, incoming, destination, width, height, 3, stride,
//                    percent, percent + 70.0f, corner, BackColour{red, green, blue});
//
// Arguments, pixel order (blue, green, red; a fourth byte with pixelBytes 4),
// stride and the return value (1) are those of RenderPeelOverOutgoing
// (render_peel.h). No allocation, no state between calls.
//
// The model. Each pixel of the box's rows (canonical row i <= lastPeelRow) is
// the mean of 16 sub-samples at offsets -3/8, -1/8, 1/8 and 3/8 of a pixel in
// rows and in columns from its centre. A sub-sample at fractional canonical
// row i + a and column j + b takes u and v from the exact renderer's formulas
// with i + a and j + b in place of i and j, and from them the exact renderer's
// choice (its tests, in its order): the pixel's own incoming pixel, its own
// outgoing pixel, the shaded back or the folded front. Which rows are visited
// and which columns hold the band stay the pixel's own (i and j). Each of
// those four classes has one colour per pixel, evaluated once at the pixel
// centre exactly as the exact renderer evaluates it there (the shade from S at
// the centre, the front pixel at the centre's front sample). Every byte is
// the mean of its 16 class colours rounded to nearest, halves up; the fourth
// byte too (255 on the back). So a pixel whose sub-samples all fall in one
// class is exactly that class's single evaluation, and a pixel far from every
// edge equals the exact renderer's. Rows past the box keep the outgoing pixel.
//
// RenderPeelSmooth draws the exact frame and supersamples only pixels whose
// square an edge can cross: for each row, the columns where the fold, the
// band's two edges and its middle line cross the pixel's square, and the
// columns where the back or front sample's bounds over the square straddle a
// side of the sheet or the fringe line, found by searches along the row. Of
// those, a pixel whose square the bounds show to hold one class keeps the
// exact pixel; the others take each sub-sample's class from the fold tests
// and the bounds where they tell it, from the roll lanes where not. Its
// frames are byte for byte those of RenderPeelSmoothReference
// (render_peel_smooth_reference.h), which supersamples every pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "peel/render_peel.h"

namespace peel {

int32_t RenderPeelSmooth(const uint8_t* outgoing, const uint8_t* incoming, uint8_t* destination,
                         int32_t width, int32_t height, int32_t pixelBytes, int32_t stride,
                         float percent, float curlAngle, PeelCorner corner,
                         BackColour backColour);
// The same with a fold, roll and back of the style's (peel_types.h).
int32_t RenderPeelSmoothStyled(const uint8_t* outgoing, const uint8_t* incoming, uint8_t* destination,
                         int32_t width, int32_t height, int32_t pixelBytes, int32_t stride,
                         float percent, float curlAngle, PeelCorner corner,
                         BackColour backColour, const PeelStyle& style);

// RenderPeelSmooth in ranges of canonical rows, as PreparePeelFrame and
// RenderPeelRows (render_peel.h) give RenderPeelOverOutgoing: ranges covering
// [0, PeelFrameRows(frame->exact)) once, in any order on any threads, write the
// bytes of one RenderPeelSmooth call. The frame (about 33 KB) is formed once
// and only read by the ranges; it is not to be copied.
//   PeelSmoothFrame frame;
//   PreparePeelSmoothFrame(&frame, table, tableSize, outgoing, incoming, destination, ...);
//   RenderPeelSmoothRows(frame, 0, 540); RenderPeelSmoothRows(frame, 540, 1080);
constexpr int kPeelSmoothThetaCells = 4096;
struct PeelSmoothFrame {
  PeelSmoothFrame() = default;
  PeelSmoothFrame(const PeelSmoothFrame&) = delete;
  PeelSmoothFrame& operator=(const PeelSmoothFrame&) = delete;
  PeelFrame exact;
  alignas(16) unsigned char state[256];
  double theta[kPeelSmoothThetaCells + 1];
};

void PreparePeelSmoothFrame(PeelSmoothFrame* frame, double* columnTable, size_t columnTableSize,
                            const uint8_t* outgoing, const uint8_t* incoming,
                            uint8_t* destination, int32_t width, int32_t height,
                            int32_t pixelBytes, int32_t stride, float percent, float curlAngle,
                            PeelCorner corner, BackColour backColour);
void PreparePeelSmoothFrame(PeelSmoothFrame* frame, double* columnTable, size_t columnTableSize,
                            const uint8_t* outgoing, const uint8_t* incoming,
                            uint8_t* destination, int32_t width, int32_t height,
                            int32_t pixelBytes, int32_t stride, float percent, float curlAngle,
                            PeelCorner corner, BackColour backColour, const PeelStyle& style);

void RenderPeelSmoothRows(const PeelSmoothFrame& frame, int32_t first, int32_t end);

}  // namespace peel
