// ComputeRollLanes on AVX, four lanes per register. Built with -mavx and called
// only after the processor and the system have been asked (roll_lanes.cpp).
#include <immintrin.h>

#include "peel/roll_lanes.h"
#include "peel/roll_lanes_kernel.h"

namespace peel {
namespace {

struct Avx {
  using V = __m256d;
  static constexpr int kWidth = 4;
  static constexpr bool kShufflesBytes = true;
  static V Set(double x) { return _mm256_set1_pd(x); }
  static V Load(const double* p) { return _mm256_loadu_pd(p); }
  static void Store(double* p, V x) { _mm256_storeu_pd(p, x); }
  static V Add(V a, V b) { return _mm256_add_pd(a, b); }
  static V Sub(V a, V b) { return _mm256_sub_pd(a, b); }
  static V Mul(V a, V b) { return _mm256_mul_pd(a, b); }
  static V Div(V a, V b) { return _mm256_div_pd(a, b); }
  static V Sqrt(V a) { return _mm256_sqrt_pd(a); }
  static V And(V a, V b) { return _mm256_and_pd(a, b); }
  static V AndNot(V a, V b) { return _mm256_andnot_pd(a, b); }
  static V Or(V a, V b) { return _mm256_or_pd(a, b); }
  static V Xor(V a, V b) { return _mm256_xor_pd(a, b); }
  // Ordered and quiet like the scalar comparisons, except != which is true for NaN.
  static V CmpEq(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
  static V CmpNeq(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_NEQ_UQ); }
  static V CmpLt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OS); }
  static V CmpLe(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LE_OS); }
  static V CmpGt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GT_OS); }
  static V CmpGe(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GE_OS); }
  static V Min(V a, V b) { return _mm256_min_pd(a, b); }
  static V Max(V a, V b) { return _mm256_max_pd(a, b); }
  static V Select(V mask, V yes, V no) {
    return _mm256_or_pd(_mm256_and_pd(mask, yes), _mm256_andnot_pd(mask, no));
  }
  static void TruncStore(int32_t* p, V x) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_cvttpd_epi32(x));
  }
  // Truncated to 32 bits, low bytes packed blue, green, red.
  static void ColourStore(uint32_t* p, V blue, V green, V red) {
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i b = _mm_and_si128(_mm256_cvttpd_epi32(blue), low);
    const __m128i g = _mm_and_si128(_mm256_cvttpd_epi32(green), low);
    const __m128i r = _mm_and_si128(_mm256_cvttpd_epi32(red), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_or_si128(b, _mm_or_si128(_mm_slli_epi32(g, 8), _mm_slli_epi32(r, 16))));
  }
  // Four lanes of byte-sized products as pixels: truncated, narrowed to
  // [b0..b3 g0..g3 r0..r3 r0..r3] (saturating, so the 0x80000000 of a NaN
  // becomes 0, its low byte), then placed by order.
  static __m128i PackedPixels(V blue, V green, V red, __m128i order) {
    const __m128i reds = _mm256_cvttpd_epi32(red);
    const __m128i channels = _mm_packus_epi16(
        _mm_packs_epi32(_mm256_cvttpd_epi32(blue), _mm256_cvttpd_epi32(green)),
        _mm_packs_epi32(reds, reds));
    return _mm_shuffle_epi8(channels, order);
  }
  static uint32_t MoveMask(V a) { return static_cast<uint32_t>(_mm256_movemask_pd(a)); }
  static V HighWordMask() {
    return _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(0xFFFFFFFF00000000ull)));
  }
};

}  // namespace

void ComputeRollLanesAvx(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                          RollLanes* out) {
  RollKernel<Side<Avx, 1 * kSideBySide>>::Run(frame, row, lanes, out);
}

void ComputeFrontLanesAvx(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                          RollLanes* out) {
  RollKernel<Side<Avx, 1 * kSideBySide>>::RunFront(frame, row, lanes, out);
}

void ComputeBackLanesAvx(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                          BackLanes* out) {
  RollKernel<Side<Avx, 1>>::RunBack(frame, row, lanes, out);
}

void ComputeRollProbeAvx(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                          RollLanes* out) {
  RollKernel<Side<Avx, kProbeLanes / 4>>::Run(frame, row, lanes, out);
}

void ArcCosLanesAvx(const double* x, double* result, int count) {
  RollKernel<Side<Avx, 1 * kSideBySide>>::ArcCosRun(x, result, count);
}

}  // namespace peel
