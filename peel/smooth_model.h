// smooth_model.h - the smooth renderers' model of one pixel. Internal to
// render_peel_smooth*.cpp; the definition is in render_peel_smooth.h.
//
//   SmoothFrame f;
//   if (MakeSmoothFrame(outgoing, incoming, width, height, pixelBytes, stride,
//                       percent, curlAngle, corner, colour, &f)) {
//     SmoothPixel(f, i, j, destination + f.Offset(i, j));   // canonical i <= R
//   }
#pragma once

#include <cstddef>
#include <cstdint>

#include "peel/peel_geometry.h"
#include "peel/render_peel.h"

namespace peel {

// Sub-sample offsets from the pixel centre, in rows and in columns: a 4 x 4 grid.
constexpr int kSmoothGrid = 4;
constexpr double kSmoothOffsets[kSmoothGrid] = {-0.375, -0.125, 0.125, 0.375};

// What a sub-sample shows: the pixel's own incoming or outgoing pixel, the
// shaded back or the folded front.
enum SmoothClass : uint8_t { kShowsOutgoing, kShowsIncoming, kShowsBack, kShowsFront };

struct SmoothFrame {
  PeelGeometry g;
  bool mirrorRows;
  bool mirrorColumns;
  bool bandDrawn;  // firstPeelColumn < width: the second pass runs
  int32_t width;
  int32_t height;
  int32_t stride;
  int32_t pixelBytes;
  int32_t lastRow;  // last canonical row of the box inside the region
  const uint8_t* outgoing;
  const uint8_t* incoming;
  BackColour colour;
  PeelStyle style;  // clamped
  bool plainBack;   // HasPlainBack(style)

  ptrdiff_t Offset(int32_t i, int32_t j) const {
    const int64_t row = mirrorRows ? static_cast<int64_t>(height) - 1 - i : i;
    const int64_t column = mirrorColumns ? static_cast<int64_t>(width) - 1 - j : j;
    return static_cast<ptrdiff_t>(row * stride + column * pixelBytes);
  }
};

// False where the exact renderer draws nothing over its copy (bad sizes,
// pixel size or corner, no box rows): the smooth frame is then that copy.
bool MakeSmoothFrame(const uint8_t* outgoing, const uint8_t* incoming, int32_t width,
                     int32_t height, int32_t pixelBytes, int32_t stride, float percent,
                     float curlAngle, PeelCorner corner, BackColour colour, SmoothFrame* f,
                     const PeelStyle& style = PeelStyle{});

// RowCoordinate and ColumnCoordinate at a fractional offset from a pixel centre;
// offset 0 gives their own bits.
inline double SubRowCoordinate(const PeelGeometry& g, int32_t i, double offset) {
  if (g.lastPeelRow == 0) return -1.0;
  return ((static_cast<double>(i) + offset) / static_cast<double>(g.lastPeelRow)) * 2.0 - 1.0;
}

inline double SubColumnCoordinate(const PeelGeometry& g, int32_t j, double offset) {
  if (g.peelColumnCount == 1) return -1.0;
  const double from = static_cast<double>(static_cast<int64_t>(j) - g.firstPeelColumn);
  const double span = static_cast<double>(static_cast<int64_t>(g.peelColumnCount) - 1);
  return ((from + offset) / span) * 2.0 - 1.0;
}

// The exact renderer's choice at the point (u, v) of the pixel in column j.
// Which rows are visited and which columns are in the box is the pixel's.
SmoothClass SampleClass(const SmoothFrame& f, int32_t j, double u, double v);

// What the back and front classes take from the pixel centre: RollSamples'
// rollCosine there and SampleToPixel of its frontSample.
struct CentreSample {
  double rollCosine;
  PixelPosition front;
  PixelPosition back;  // SampleToPixel of its backSample, for a picture on the back
};
CentreSample CentreOf(const PeelGeometry& g, int32_t i, int32_t j);

// The colour a class gives pixel (i, j), evaluated once at its centre:
// pixelBytes bytes into out (4 written for the back).
void ClassColour(const SmoothFrame& f, SmoothClass k, int32_t i, int32_t j,
                 const CentreSample& centre, uint8_t* out);

// Mean of the class colours over counts[k] sub-samples of each class (16 in all),
// every byte rounded to nearest (halves up).
void MeanOfClasses(const SmoothFrame& f, const int counts[4], int32_t i, int32_t j,
                   const CentreSample& centre, uint8_t* out);

// The smooth pixel (i, j) from its 16 sub-samples, evaluated one by one.
void SmoothPixel(const SmoothFrame& f, int32_t i, int32_t j, uint8_t* out);

}  // namespace peel
