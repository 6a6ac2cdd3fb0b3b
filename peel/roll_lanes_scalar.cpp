// The lane kernels in portable C++, one double a "vector": the set every target
// has, the only one where no faster set is built (64-bit ARM, for one). The
// same kernel template as the vector sets, so the same operations in the same
// order; masks are doubles of all-one or all-zero bits, as in a register.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "peel/float_to_int.h"
#include "peel/roll_lanes.h"
#include "peel/roll_lanes_kernel.h"

namespace peel {
namespace {

// Supplies the lane operations on a single double and runs the shared kernel template with them.
// Comparisons yield masks, and Select and the bitwise operations consume those masks, so a
// per-lane choice is made by bits and not by a branch. The free functions each fix how many
// one-lane vectors Side groups, then forward their arguments to one kernel entry. The table at the
// end gathers their addresses with a check for availability, so callers reach the kernels through
// function pointers.
struct Scalar {
  using V = double;
  static constexpr int kWidth = 1;
  static constexpr bool kShufflesBytes = false;

  // The bits are copied with memcpy because reading a double through an integer pointer would
  // break the aliasing rules.
  static uint64_t Bits(V x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
  }
  static V FromBits(uint64_t bits) {
    V x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
  }
  // All-one bits are a NaN, so a mask compared with == is false even against itself; use masks
  // only through the bitwise operations, Select or MoveMask.
  static V Mask(bool yes) { return FromBits(yes ? ~uint64_t{0} : 0); }

  static V Set(double x) { return x; }
  static V Load(const double* p) { return *p; }
  static void Store(double* p, V x) { *p = x; }
  static V Add(V a, V b) { return a + b; }
  static V Sub(V a, V b) { return a - b; }
  static V Mul(V a, V b) { return a * b; }
  static V Div(V a, V b) { return a / b; }
  static V Sqrt(V a) { return std::sqrt(a); }
  static V And(V a, V b) { return FromBits(Bits(a) & Bits(b)); }
  // The first operand is the one complemented, as in _mm_andnot_pd; Select relies on that order.
  static V AndNot(V a, V b) { return FromBits(~Bits(a) & Bits(b)); }
  static V Or(V a, V b) { return FromBits(Bits(a) | Bits(b)); }
  static V Xor(V a, V b) { return FromBits(Bits(a) ^ Bits(b)); }
  static V CmpEq(V a, V b) { return Mask(a == b); }
  // True when either operand is NaN, whereas the other comparisons are false then.
  static V CmpNeq(V a, V b) { return Mask(!(a == b)); }
  static V CmpLt(V a, V b) { return Mask(a < b); }
  static V CmpLe(V a, V b) { return Mask(a <= b); }
  static V CmpGt(V a, V b) { return Mask(a > b); }
  static V CmpGe(V a, V b) { return Mask(a >= b); }
  // Operand order matters: b is returned when either value is NaN or when both are zeros, matching
  // _mm_min_pd.
  static V Min(V a, V b) { return a < b ? a : b; }
  static V Max(V a, V b) { return a > b ? a : b; }
  static V Select(V mask, V yes, V no) { return Or(And(mask, yes), AndNot(mask, no)); }
  static void TruncStore(int32_t* p, V x) { *p = TruncToInt32Lane(x); }
  // Wraps and does not clamp: a lane truncated to 300 gives 44, and one truncated to -1 gives 255.
  static uint32_t LowByte(V x) { return static_cast<uint32_t>(TruncToInt32Lane(x)) & 0xFFu; }
  static void ColourStore(uint32_t* p, V blue, V green, V red) {
    *p = LowByte(blue) | LowByte(green) << 8 | LowByte(red) << 16;
  }
  // Four colours as pixels, lane 3 first when reversed; 255 in a fourth byte.
  static void StorePixels(uint8_t* to, const uint32_t* colour, int bytes, bool reversed) {
    for (int p = 0; p < kPixelGroup; ++p) {
      // Only the source index is mirrored; the destination still fills upwards, so with four
      // colours pixel 0 takes colour[3].
      const uint32_t c = colour[reversed ? kPixelGroup - 1 - p : p];
      uint8_t* pixel = to + p * bytes;
      pixel[0] = static_cast<uint8_t>(c);
      pixel[1] = static_cast<uint8_t>(c >> 8);
      pixel[2] = static_cast<uint8_t>(c >> 16);
      // At three bytes a pixel, pixel[3] is already the next pixel's first byte, or past the end
      // after the last one.
      if (bytes == 4) pixel[3] = 255;
    }
  }
  // Takes the sign bit alone, so a true mask gives 1, but so does -0.0 or another negative number.
  static uint32_t MoveMask(V a) { return static_cast<uint32_t>(Bits(a) >> 63); }
  static V HighWordMask() { return FromBits(0xFFFFFFFF00000000ull); }
};

// As many lanes side by side as the SSE2 set has.
constexpr int kScalarSide = 2 * kSideBySide;

void RollLanesScalar(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                     RollLanes* out) {
  RollKernel<Side<Scalar, kScalarSide>>::Run(frame, row, lanes, out);
}

void StyledBackLanesScalar(const RollFrame& frame, const BackStyleLanes& style,
                           const RollRow& row, LaneColumns lanes, BackLanes* out) {
  RunStyledBack<Side<Scalar, kScalarSide>, Side<Scalar, kPixelGroup>>(frame, style, row, lanes,
                                                                     out);
}

void FrontLanesScalar(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                      RollLanes* out) {
  RollKernel<Side<Scalar, kScalarSide>>::RunFront(frame, row, lanes, out);
}

void BackLanesScalar(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                     BackLanes* out) {
  RollKernel<Side<Scalar, kPixelGroup>>::RunBack(frame, row, lanes, out);
}

void CosineLanesScalar(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                      double* S) {
  RollKernel<Side<Scalar, kPixelGroup>>::RunCosines(frame, row, lanes, S);
}

void ProbeLanesScalar(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                      RollLanes* out) {
  // One lane per vector, so the vector count equals the lane count.
  RollKernel<Side<Scalar, kProbeLanes>>::Run(frame, row, lanes, out);
}

void ArcCosLanesScalar(const double* x, double* result, int count) {
  RollKernel<Side<Scalar, kScalarSide>>::ArcCosRun(x, result, count);
}

bool Always() { return true; }

}  // namespace

// The entries are positional. The roll, probe and front functions share one signature, so swapping
// them would still compile and call the wrong kernel.
const LaneSet kScalarLanes = {
    "scalar",
    {&RollLanesScalar, &BackLanesScalar, &ProbeLanesScalar, &FrontLanesScalar,
     &StyledBackLanesScalar},
    &CosineLanesScalar,
    &ArcCosLanesScalar,
    &Always};

}  // namespace peel
