// The lane kernels on AVX, four lanes per register. x86 only; built with -mavx
// and run only where ProcessorHasAvx (roll_lanes_sse2.cpp, built without it)
// says the processor and the system can.
#include <immintrin.h>

#include "peel/roll_lanes.h"
#include "peel/roll_lanes_kernel.h"
#include "peel/roll_lanes_x86.h"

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
  static void StorePixels(uint8_t* to, const uint32_t* colour, int bytes, bool reversed) {
    StoreFourPixels(to, colour, bytes, reversed);
  }
  // Where pixel bytes come from in the narrowed [b0..b3 g0..g3 r0..r3 r0..r3]
  // of StorePackedPixels; -1 gives 0, and alpha then sets 255 in the fourth byte
  // of 4-byte pixels.
  struct Order {
    __m128i shuffle;
    __m128i alpha;
  };
  static Order PixelOrder(int bytes, bool reversed) {
    const __m128i shuffle =
        bytes == 3 ? (reversed ? _mm_setr_epi8(3, 7, 11, 2, 6, 10, 1, 5, 9, 0, 4, 8, -1, -1, -1, -1)
                               : _mm_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1))
                   : (reversed ? _mm_setr_epi8(3, 7, 11, -1, 2, 6, 10, -1, 1, 5, 9, -1, 0, 4, 8, -1)
                               : _mm_setr_epi8(0, 4, 8, -1, 1, 5, 9, -1, 2, 6, 10, -1, 3, 7, 11, -1));
    const __m128i alpha =
        bytes == 4 ? _mm_set1_epi32(static_cast<int>(0xFF000000u)) : _mm_setzero_si128();
    return {shuffle, alpha};
  }
  // Four lanes of byte-sized products as pixels in one 16-byte store:
  // truncated, narrowed (saturating, so the 0x80000000 of a NaN becomes 0, its
  // low byte), then placed by order.
  static void StorePackedPixels(uint8_t* to, V blue, V green, V red, const Order& order) {
    const __m128i reds = _mm256_cvttpd_epi32(red);
    const __m128i channels = _mm_packus_epi16(
        _mm_packs_epi32(_mm256_cvttpd_epi32(blue), _mm256_cvttpd_epi32(green)),
        _mm_packs_epi32(reds, reds));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                     _mm_or_si128(_mm_shuffle_epi8(channels, order.shuffle), order.alpha));
  }
  static uint32_t MoveMask(V a) { return static_cast<uint32_t>(_mm256_movemask_pd(a)); }
  static V HighWordMask() {
    return _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(0xFFFFFFFF00000000ull)));
  }
};

void RollLanesAvx(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                  RollLanes* out) {
  RollKernel<Side<Avx, 1 * kSideBySide>>::Run(frame, row, lanes, out);
}

void StyledBackLanesAvx(const RollFrame& frame, const BackStyleLanes& style,
                        const RollRow& row, LaneColumns lanes, BackLanes* out) {
  RunStyledBack<Side<Avx, 1 * kSideBySide>, Side<Avx, 1>>(frame, style, row, lanes, out);
}

void FrontLanesAvx(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                   RollLanes* out) {
  RollKernel<Side<Avx, 1 * kSideBySide>>::RunFront(frame, row, lanes, out);
}

void BackLanesAvx(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                  BackLanes* out) {
  RollKernel<Side<Avx, 1>>::RunBack(frame, row, lanes, out);
}

void CosineLanesAvx(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                      double* S) {
  RollKernel<Side<Avx, 1>>::RunCosines(frame, row, lanes, S);
}

void ProbeLanesAvx(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                   RollLanes* out) {
  RollKernel<Side<Avx, kProbeLanes / 4>>::Run(frame, row, lanes, out);
}

void ArcCosLanesAvx(const double* x, double* result, int count) {
  RollKernel<Side<Avx, 1 * kSideBySide>>::ArcCosRun(x, result, count);
}

}  // namespace

const LaneSet kAvxLanes = {
    "AVX",
    {&RollLanesAvx, &BackLanesAvx, &ProbeLanesAvx, &FrontLanesAvx,
     &StyledBackLanesAvx},
    &CosineLanesAvx,
    &ArcCosLanesAvx,
    &ProcessorHasAvx};

}  // namespace peel
