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

#include <cstddef>
#include <cstdint>

#include "peel/peel_geometry.h"
#include "peel/peel_types.h"

namespace peel {

// Lanes are computed in groups of kLaneGroup (two or four per register) and
// handed out in batches of up to kRollLanes, so the long divisions and square
// roots of one group overlap with the next.
//
// What depends on each lane constant (checked by the static_asserts below, in
// roll_lanes_kernel.h and in render_peel.cpp):
//   kLaneGroup   every kernel's vector width divides it; LaneIndex holds that
//                many offsets; the u of LaneColumns, the renderer's column table
//                and its back-run windows are padded by that many entries; the
//                renderer's band edges (kBandEdge) and narrowest split band
//                (kSplitWidth) are counted in it.
//   kRollLanes   a whole number of groups; a LaneMask has a bit for each lane
//                (AllLanes in render_peel.cpp); the four end windows of the
//                back-run search fit one batch (4 * kEndWindow).
//   kProbeLanes  at most one batch; fits inside the inner band of a split row.
//   kBackLanes   a whole number of groups and of pixel groups (kPixelGroup).
//   BackLanes::kPixelsFirst and the slack after 4 * kBackLanes bytes: room for
//                the 16-byte stores of a pixel group, up to kPixelGroup - 1
//                pixels before lane 0's place in a reversed row.
constexpr int kLaneGroup = 8;
constexpr int kRollLanes = 4 * kLaneGroup;

// Bit k: lane k.
using LaneMask = uint32_t;
static_assert(kRollLanes % kLaneGroup == 0, "batches are whole groups");
static_assert(kRollLanes <= 8 * static_cast<int>(sizeof(LaneMask)), "a mask bit per lane");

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
  LaneMask backInside;             // bit k: InUnitSquare(backSample)
  LaneMask frontInside;            // bit k: InUnitSquare(frontSample)
  LaneMask farHalf;                // bit k: d < -t
};

// Pixels known to show the sheet's back need S and the shaded colour only, and
// come in longer batches.
constexpr int kBackLanes = 8 * kRollLanes;

// Back-coloured pixels are placed in groups of four, each by one 16-byte store.
constexpr int kPixelGroup = 4;
constexpr int kMaxPixelBytes = 4;

struct BackLanes {
  double rollCosine[kBackLanes];  // S, clamped
  // Bytes 0, 1, 2: the low bytes of trunc(blue * f), trunc(green * f) and
  // trunc(red * f), f = 1 - |S|; byte 3 is 0. Valid when ColourFitsLanes.
  uint32_t colour[kBackLanes];
  // The same colours as the row's pixels (RollFrame::pixelBytes each, 255 in a
  // fourth byte) in memory order, from pixels + kPixelsFirst on: lane 0 first,
  // or last when the row is reversed. The rest is room for whole-vector stores.
  static constexpr int kPixelsFirst = 16;
  uint8_t pixels[kPixelsFirst + kMaxPixelBytes * kBackLanes + 16];
};

static_assert(kBackLanes % kLaneGroup == 0 && kBackLanes % kPixelGroup == 0,
              "back batches are whole groups of lanes and of pixels");
// A reversed row places its last, partial group first, up to three pixels
// before lane 0's place: (count - kPixelGroup - g) * pixelBytes >= -12.
static_assert(BackLanes::kPixelsFirst >= (kPixelGroup - 1) * kMaxPixelBytes,
              "room for the negative stores of reversed rows");
static_assert(sizeof(BackLanes::pixels) >=
                  BackLanes::kPixelsFirst + (kBackLanes - kPixelGroup) * kMaxPixelBytes + 16,
              "room for the 16-byte store of the last group");

using RollLanesFunction = void (*)(const RollFrame& frame, const RollRow& row,
                                   LaneColumns lanes, RollLanes* out);
using BackLanesFunction = void (*)(const RollFrame& frame, const RollRow& row,
                                   LaneColumns lanes, BackLanes* out);

// A style's back (back_look.h) as the lanes paint it: the frame's colour,
// blended with a picture, in a light.
struct BackStyleLanes {
  const uint8_t* picture;  // null for the colour alone
  double mix;              // the picture's share, above 0 with a picture
  double light;            // 1 shades as the plain back does
  // The picture's pixel of canonical (row, column), rows and columns held
  // inside the region: picture + rowBase + row * rowStep + columnBase +
  // column * columnStep.
  ptrdiff_t rowBase, rowStep, columnBase, columnStep;
  int32_t width, height;
};

using StyledBackFunction = void (*)(const RollFrame& frame, const BackStyleLanes& style,
                                    const RollRow& row, LaneColumns lanes, BackLanes* out);

// The roll mapping in a single vector of kProbeLanes lanes (count <= kProbeLanes),
// for the renderer's searches, which look at a pixel or two at a time.
constexpr int kProbeLanes = 4;
static_assert(kProbeLanes <= kRollLanes, "a probe is one batch");

// One instruction set's kernels. Every value they give is the one the scalar
// geometry gives, bit for bit.
struct LaneKernels {
  // The whole roll mapping: every field of RollLanes.
  RollLanesFunction roll;
  // Lanes known to show the sheet's back: S and the shaded colour.
  BackLanesFunction back;
  // roll in kProbeLanes lanes.
  RollLanesFunction probe;
  // Lanes known to lie in the near half of the band (d >= -t) with the back
  // sample off the sheet: only rollCosine, frontY, frontColumn, frontRow and
  // frontInside are formed; backInside and farHalf are 0.
  RollLanesFunction front;
  // Lanes known to show the sheet's back in a style's look: the pixels of
  // BackLanes, the bytes WriteStyledBack gives, where ColourFitsLanes; the
  // rest of BackLanes is scratch.
  StyledBackFunction styledBack;
};

// BackLanes::rollCosine of lanes known to show the back, alone, into S
// (room for count rounded up to kLaneGroup).
using CosineLanesFunction = void (*)(const RollFrame& frame, const RollRow& row,
                                     LaneColumns lanes, double* S);

// A set of kernels for one instruction set, in a chain from the fastest to the
// portable one that runs everywhere.
struct LaneSet {
  const char* name;
  LaneKernels kernels;
  // S alone, for the Y'CbCr renderer's back (kept out of LaneKernels, which
  // the smooth renderer holds in a small state).
  CosineLanesFunction cosines;
  // PeelArcCos lane by lane (count <= kRollLanes), for the tests.
  void (*arcCos)(const double* x, double* result, int count);
  // Whether this processor and system run it; asks on every call, keeps nothing.
  bool (*available)();
};

// Every set built for this target, fastest first; the last one is portable C++.
struct LaneSetList {
  const LaneSet* const* sets;
  int count;
  const LaneSet* const* begin() const { return sets; }
  const LaneSet* const* end() const { return sets + count; }
};
LaneSetList AllLaneSets();

// The first available set of the list, asked on every call.
const LaneSet& ChooseLaneSet();
inline LaneKernels ChooseLaneKernels() { return ChooseLaneSet().kernels; }

// The sets, each defined in its own file; the x86 ones are built only for x86.
extern const LaneSet kScalarLanes;  // roll_lanes_scalar.cpp
#if defined(__x86_64__) || defined(__i386__)
extern const LaneSet kSse2Lanes;  // roll_lanes_sse2.cpp
extern const LaneSet kAvxLanes;   // roll_lanes_avx.cpp
#endif

}  // namespace peel
