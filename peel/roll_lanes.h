// roll_lanes.h - the roll mapping of RollSamples for several band pixels of one
// row at once. Internal to the renderer (render_peel.cpp); tests use it too.
//
//   const LaneKernels kernels = ChooseLaneKernels();        // once per frame
//   const RollFrame frame = MakeRollFrame(g, colour);        // once per frame
//   RollLanes out;
//   kernels.roll(frame, RollRow{v, rowTerm}, {first, count, u}, &out);  // count <= kRollLanes
//
// Lane k is canonical column first + k. Every value is the one the geometry
// functions give for that pixel, bit for bit: the same IEEE double operations
// in the same order, several lanes wide.
#pragma once

#include <cstdint>

#include "peel/peel_geometry.h"
#include "peel/peel_types.h"

namespace peel {

// Lanes are computed in groups of kLaneGroup (two or four per register) and
// handed out in batches of up to kRollLanes, so the long divisions and square
// roots of one group overlap with the next.
constexpr int kLaneGroup = 8;
constexpr int kRollLanes = 4 * kLaneGroup;

// What the lanes need of one frame: its geometry, its pixels and its colour.
struct RollFrame {
  double foldSin;
  double foldCos;
  double curlRadius;
  double foldOffset;
  double axisOffset;
  double inverseRadiusSquared;  // 1.0 / (t * t), as RollSamples forms it
  double columnSpan;            // n - 1
  double unitColumn;            // nonzero when n == 1: every u is -1
  double lastPeelRow;           // R
  int32_t firstPeelColumn;      // o
  int32_t pixelBytes;           // 3 or 4, for BackLanes::pixels
  bool reversed;                // canonical columns run down memory (mirrored columns)
  BackColour colour;
  // Every channel of colour in [0, 255], so each product colour * f (f in [0, 1])
  // truncates to a byte.
  bool byteColour;
};

RollFrame MakeRollFrame(const PeelGeometry& g, const BackColour& colour = {0.0, 0.0, 0.0},
                        int32_t pixelBytes = 3, bool reversed = false);

// One band row.
struct RollRow {
  double v;        // RowCoordinate of the row
  double rowTerm;  // FoldRowTerm of the row
};

// The lanes of one call: lane k < count is canonical column first + k. Its u is
// columnU[k] when columnU is set (readable up to count + kLaneGroup - 1 entries,
// the padding holding ordinary values), else formed from its column.
struct LaneColumns {
  int32_t first;
  int count;
  const double* columnU;
};

// True when truncating colour * f in lanes (32-bit) gives the low byte that
// TruncToByte gives for every f in [0, 1]: no finite channel of 2^31 or more.
bool ColourFitsLanes(const BackColour& colour);

struct RollLanes {
  double rollCosine[kRollLanes];   // S, clamped
  double backX[kRollLanes];        // the backSample
  double backY[kRollLanes];
  double frontY[kRollLanes];       // y of the frontSample
  // SampleToPixel of the frontSample, truncated in 32 bits: the same as
  // TruncToInt32 wherever the sample is in the unit square (0 <= values <= n, R).
  int32_t frontColumn[kRollLanes];  // trunc(((1 + x) * (n - 1)) * 0.5)
  int32_t frontRow[kRollLanes];     // trunc(((1 + y) * R) * 0.5)
  uint32_t backInside;             // bit k: InUnitSquare(backSample)
  uint32_t frontInside;            // bit k: InUnitSquare(frontSample)
  uint32_t farHalf;                // bit k: d < -t
};

// Pixels known to show the sheet's back need S and the shaded colour only, and
// come in longer batches.
constexpr int kBackLanes = 8 * kRollLanes;

struct BackLanes {
  double rollCosine[kBackLanes];  // S, clamped
  // Bytes 0, 1, 2: the low bytes of trunc(blue * f), trunc(green * f) and
  // trunc(red * f), f = 1 - |S|; byte 3 is 0. Valid when ColourFitsLanes.
  uint32_t colour[kBackLanes];
  // The same colours as the row's pixels (RollFrame::pixelBytes each, 255 in a
  // fourth byte) in memory order, from pixels + kPixelsFirst on: lane 0 first,
  // or last when the row is reversed. The rest is room for whole-vector stores.
  static constexpr int kPixelsFirst = 16;
  uint8_t pixels[kPixelsFirst + 4 * kBackLanes + 16];
};

using RollLanesFunction = void (*)(const RollFrame& frame, const RollRow& row,
                                   LaneColumns lanes, RollLanes* out);
using BackLanesFunction = void (*)(const RollFrame& frame, const RollRow& row,
                                   LaneColumns lanes, BackLanes* out);

// SSE2 runs everywhere; AVX only where ProcessorHasAvx says so.
void ComputeRollLanesSse2(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                          RollLanes* out);
void ComputeRollLanesAvx(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                          RollLanes* out);
void ComputeBackLanesSse2(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                          BackLanes* out);
void ComputeBackLanesAvx(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                          BackLanes* out);

// Asks the processor and the system (cpuid, xgetbv) on every call; keeps nothing.
bool ProcessorHasAvx();

// ComputeRollLanes in a single vector of kProbeLanes lanes (count <= kProbeLanes),
// for the renderer's searches, which look at a pixel or two at a time.
constexpr int kProbeLanes = 4;
void ComputeRollProbeSse2(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                          RollLanes* out);
void ComputeRollProbeAvx(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                          RollLanes* out);

// ComputeRollLanes for lanes known to lie in the near half of the band (d >= -t)
// with the back sample off the sheet: only rollCosine, frontY, frontColumn,
// frontRow and frontInside are formed; backInside and farHalf are 0.
void ComputeFrontLanesSse2(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                          RollLanes* out);
void ComputeFrontLanesAvx(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                          RollLanes* out);

struct LaneKernels {
  RollLanesFunction roll;
  BackLanesFunction back;
  RollLanesFunction probe;
  RollLanesFunction front;
};
LaneKernels ChooseLaneKernels();

// PeelArcCos lane by lane (count <= kRollLanes); the same bits for every input.
void ArcCosLanesSse2(const double* x, double* result, int count);
void ArcCosLanesAvx(const double* x, double* result, int count);

}  // namespace peel
