// render_peel_yuv.h - the peel drawn in a Y'CbCr frame's own planes, with no
// conversion of the frame to RGB: 4:2:2 packed (bytes Y0 Cb Y1 Cr) or 4:2:0
// planar (a Y plane, then Cb and Cr halved in both directions).
//
// Usage:
//   const YuvColour back = BackColourToYuv({255, 136, 0}, YuvMatrix::bt709, false);
//   PeelYuvFrame frame;
//   PreparePeelYuvFrame(&frame, request, look, back, YuvLayout::packed422, a, b, out,
//                       width, height);
//   RenderPeelYuvRows(frame, 0, height);          // on one thread
//   // or ranges of memory rows covering [0, height) once, on any threads
//
// The pictures are given as YuvPlanes (YuvPlanesOf below). Rows are top first
// (the corner is the one seen on screen). The request's backColour is not
// used: the back is `back`, converted once from RGB.
//
// The model is that of the RGB renderers (render_peel_smooth.h, peel_shadow.h)
// evaluated at each pixel: its class (incoming, outgoing, back, folded front)
// is a function of its position; with smooth edges, a pixel whose square an
// edge may cross takes the 16 sub-samples' counts. Each plane's byte is the
// classes' weighted mean of that plane's bytes: the pixel's own site of the
// outgoing or incoming plane, the back colour shaded toward black (Y' toward
// black's level, Cb and Cr toward neutral, by the RGB shade), or the outgoing
// plane's site of the front pixel; the shadow then multiplies Y' above black
// and Cb, Cr about neutral by the RGB factor. A chroma site is the mean of
// what the pixels it covers give (two in 4:2:2, four in 4:2:0), as an RGB
// frame is subsampled. So frames match the RGB renderers' converted to
// Y'CbCr up to rounding and the chroma filters. End frames are their
// sources. No allocation. A range writes its own rows, in 4:2:0 whole pairs
// of rows (with their chroma row), each drawn by the range holding its even
// row; so any slicing gives the same frame.
#pragma once

#include <cstdint>

#include "peel/peel_geometry.h"
#include "peel/peel_look.h"
#include "peel/peel_request.h"
#include "peel/peel_shadow.h"
#include "peel/peel_types.h"
#include "peel/roll_lanes.h"
#include "peel/yuv_pair_sets.h"

namespace peel {

enum class YuvLayout { packed422, planar420 };

// The colour matrices of MLT's colorspace values.
enum class YuvMatrix { bt601, bt709, bt2020 };

struct YuvColour {
  double y, cb, cr;
};

// RGB 0..255 (red, green, blue as named) to Y'CbCr: limited range (Y' 16..235,
// Cb and Cr 16..240) unless fullRange.
YuvColour BackColourToYuv(BackColour rgb, YuvMatrix matrix, bool fullRange);

// Y, Cb and Cr: the first byte of each plane and its row stride in bytes.
struct YuvPlanes {
  const uint8_t* plane[3];
  int32_t stride[3];
};

// One picture in a single buffer as MLT lays it out: 4:2:2 packed rows of
// width * 2 bytes; 4:2:0 the Y plane, then Cb and Cr of width / 2 by height / 2.
YuvPlanes YuvPlanesOf(YuvLayout layout, const uint8_t* image, int32_t width, int32_t height);

// The theta table of the bounds of a pixel's square, held in the frame, and
// the columns' u for the lanes of frames up to kPeelYuvTableColumns wide.
constexpr int kPeelYuvThetaCells = 4096;
constexpr int kPeelYuvTableColumns = 8192;
constexpr int kPeelYuvTableRows = 4320;

// About 170 KB with its tables: formed once per frame, only read by the ranges.
struct PeelYuvFrame {
  YuvLayout layout;
  bool draws;  // false: the frame is a copy of `outgoing`
  bool smooth;
  bool mirrorRows;
  bool mirrorColumns;
  bool bandDrawn;
  bool fullRange;
  bool bounded;  // a square's bounds (theta) tell its class
  int32_t width, height;
  int32_t chromaWidth, chromaHeight;
  int32_t lastRow;                      // last canonical row of the box inside the picture
  double halfSquareD;                   // how far d changes across half a pixel square
  double zoneBelow;                     // d below which a row is the outgoing picture alone
  double zoneAbove;                     // d above which it is the incoming picture alone
  double shadowGapFirst, shadowGapEnd;  // d between them: no shadow (inside the roll)
  double back[3];                       // the back colour's Y', Cb, Cr
  double screenReach;                   // half a pixel square's diagonal in (u, v)
  double inverseSpan;                   // 1 / (n - 1), 0 for fewer columns
  double smallestGap;                   // 1 - |S| below which a square is supersampled
  double largestReach;                  // how far a sample moves over a square at most, there
  PeelGeometry g;
  LaneKernels kernels;
  PairKernels pairs;
  CosineLanesFunction cosines;
  RollFrame rollFrame;
  PeelShadowFrame shadow;
  YuvPlanes outgoing, incoming;
  YuvPlanes destination;  // written through
  double theta[kPeelYuvThetaCells + 1];
  bool tabled;  // columnU holds every column's u, padded past the last
  double columnU[kPeelYuvTableColumns + kLaneGroup];
  int32_t tabledRows;  // canonical rows [0, tabledRows) have their v and row term below
  double rowV[kPeelYuvTableRows];
  double rowTerm[kPeelYuvTableRows];
};

// The width must be even, both sizes positive and a 4:2:0 picture at least two
// rows high; otherwise nothing is drawn.
void PreparePeelYuvFrame(PeelYuvFrame* frame, const PeelRequest& request, PeelLook look,
                         YuvColour back, YuvLayout layout, const YuvPlanes& sourceA,
                         const YuvPlanes& sourceB, const YuvPlanes& destination, int32_t width,
                         int32_t height, bool fullRange = false);

// Memory rows [first, end), clipped to the picture.
void RenderPeelYuvRows(const PeelYuvFrame& frame, int32_t first, int32_t end);

// The same bytes, every pixel near the band evaluated on its own (each with
// its own smooth test and sub-samples): the plain path the fast one is held to.
void RenderPeelYuvRowsReference(const PeelYuvFrame& frame, int32_t first, int32_t end);

}  // namespace peel
