// The lane kernels on SSE2, the baseline of every x86 target, two lanes per
// register; and the processor query of the AVX set. x86 only.
#include <cpuid.h>
#include <emmintrin.h>

#include "peel/roll_lanes.h"
#include "peel/roll_lanes_kernel.h"
#include "peel/roll_lanes_x86.h"

namespace peel {
namespace {

// Maps the lane operations onto SSE2 intrinsics, two doubles at a time, and runs the shared kernel
// template with them. The free functions choose how many registers Side groups and forward to a
// kernel entry, and a table exposes them through function pointers. Apart from these, a processor
// query tells whether AVX code can run, asking first the processor and then the operating system.
struct Sse2 {
  using V = __m128d;
  static constexpr int kWidth = 2;
  static constexpr bool kShufflesBytes = false;  // no byte shuffle before SSSE3
  static V Set(double x) { return _mm_set1_pd(x); }
  // The unaligned form puts no 16-byte alignment demand on the caller's arrays; the same holds for
  // Store.
  static V Load(const double* p) { return _mm_loadu_pd(p); }
  static void Store(double* p, V x) { _mm_storeu_pd(p, x); }
  static V Add(V a, V b) { return _mm_add_pd(a, b); }
  static V Sub(V a, V b) { return _mm_sub_pd(a, b); }
  static V Mul(V a, V b) { return _mm_mul_pd(a, b); }
  static V Div(V a, V b) { return _mm_div_pd(a, b); }
  static V Sqrt(V a) { return _mm_sqrt_pd(a); }
  static V And(V a, V b) { return _mm_and_pd(a, b); }
  static V AndNot(V a, V b) { return _mm_andnot_pd(a, b); }
  static V Or(V a, V b) { return _mm_or_pd(a, b); }
  static V Xor(V a, V b) { return _mm_xor_pd(a, b); }
  static V CmpEq(V a, V b) { return _mm_cmpeq_pd(a, b); }
  static V CmpNeq(V a, V b) { return _mm_cmpneq_pd(a, b); }
  static V CmpLt(V a, V b) { return _mm_cmplt_pd(a, b); }
  static V CmpLe(V a, V b) { return _mm_cmple_pd(a, b); }
  static V CmpGt(V a, V b) { return _mm_cmpgt_pd(a, b); }
  static V CmpGe(V a, V b) { return _mm_cmpge_pd(a, b); }
  // As the instruction defines it, the second operand is returned when either is NaN or both are
  // zeros, so the arguments can't be exchanged freely.
  static V Min(V a, V b) { return _mm_min_pd(a, b); }
  static V Max(V a, V b) { return _mm_max_pd(a, b); }
  // Built from three bitwise steps because SSE2 has no blend instruction; each lane of the mask
  // must be all ones or all zeros, or bits of both values would mix.
  static V Select(V mask, V yes, V no) {
    return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
  }
  static void TruncStore(int32_t* p, V x) {
    // The conversion leaves its two integers in the low half of the register, and this store
    // writes just those 8 bytes; a full store would overrun the next two elements. NaN or
    // out-of-range lanes become 0x80000000.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_cvttpd_epi32(x));
  }
  // Truncated to 32 bits, low bytes packed blue, green, red.
  static __m128i Packed(__m128i blue, __m128i green, __m128i red) {
    // Masking comes before shifting so that high bits can't spill into a neighbouring colour: a
    // blue of -1 contributes 0xFF, not ones across the whole pixel.
    const __m128i low = _mm_set1_epi32(0xFF);
    return _mm_or_si128(_mm_and_si128(blue, low),
                        _mm_or_si128(_mm_slli_epi32(_mm_and_si128(green, low), 8),
                                     _mm_slli_epi32(_mm_and_si128(red, low), 16)));
  }
  static void ColourStore(uint32_t* p, V blue, V green, V red) {
    const __m128i packed =
        Packed(_mm_cvttpd_epi32(blue), _mm_cvttpd_epi32(green), _mm_cvttpd_epi32(red));
    // Writes two packed colours, one per lane, so p needs room for two elements.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
  }
  static void StorePixels(uint8_t* to, const uint32_t* colour, int bytes, bool reversed) {
    StoreFourPixels(to, colour, bytes, reversed);
  }
  // Lane 0 lands in bit 0 and lane 1 in bit 1, so a mask true only in the upper lane gives 2.
  static uint32_t MoveMask(V a) { return static_cast<uint32_t>(_mm_movemask_pd(a)); }
  static V HighWordMask() {
    // The cast keeps the bit pattern; a numeric conversion would yield a different double.
    return _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(0xFFFFFFFF00000000ull)));
  }
};

void RollLanesSse2(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                   RollLanes* out) {
  RollKernel<Side<Sse2, 2 * kSideBySide>>::Run(frame, row, lanes, out);
}

void StyledBackLanesSse2(const RollFrame& frame, const BackStyleLanes& style,
                         const RollRow& row, LaneColumns lanes, BackLanes* out) {
  RunStyledBack<Side<Sse2, 2 * kSideBySide>, Side<Sse2, 2>>(frame, style, row, lanes, out);
}

void FrontLanesSse2(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                    RollLanes* out) {
  RollKernel<Side<Sse2, 2 * kSideBySide>>::RunFront(frame, row, lanes, out);
}

void BackLanesSse2(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                   BackLanes* out) {
  RollKernel<Side<Sse2, 2>>::RunBack(frame, row, lanes, out);
}

void CosineLanesSse2(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                      double* S) {
  RollKernel<Side<Sse2, 2>>::RunCosines(frame, row, lanes, S);
}

void ProbeLanesSse2(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                    RollLanes* out) {
  // Side counts registers, and each holds two lanes, hence the halving; an odd kProbeLanes would
  // lose a lane to integer division.
  RollKernel<Side<Sse2, kProbeLanes / 2>>::Run(frame, row, lanes, out);
}

void ArcCosLanesSse2(const double* x, double* result, int count) {
  RollKernel<Side<Sse2, 2 * kSideBySide>>::ArcCosRun(x, result, count);
}

// Every x86 target this project builds for has SSE2 (-msse2 on 32-bit x86).
bool Always() { return true; }

}  // namespace

// Entries are matched by position, and three of them share a signature, so the compiler won't
// catch a swapped pair.
const LaneSet kSse2Lanes = {
    "SSE2",
    {&RollLanesSse2, &BackLanesSse2, &ProbeLanesSse2, &FrontLanesSse2,
     &StyledBackLanesSse2},
    &CosineLanesSse2,
    &ArcCosLanesSse2,
    &Always};

// True covers AVX alone; AVX2 and FMA have feature bits of their own that are not read here.
bool ProcessorHasAvx() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // The call returns 0 when the processor doesn't offer leaf 1, which counts as no AVX.
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const unsigned kOsSavesState = 1u << 27;
  const unsigned kAvx = 1u << 28;
  // Both bits must be set, and this test must precede xgetbv, which raises an invalid-opcode fault
  // where the system hasn't enabled it.
  if ((ecx & (kOsSavesState | kAvx)) != (kOsSavesState | kAvx)) return false;
  // The system must save the vector registers' upper halves on a task switch.
  unsigned low = 0, high = 0;
  // A zero in ecx selects XCR0, returned in edx:eax; only the low half is needed.
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  // Bits 1 and 2 stand for the SSE and AVX state: 7 & 6 is 6 and passes, while 3 & 6 is 2 and
  // fails.
  return (low & 6u) == 6u;
}

}  // namespace peel
