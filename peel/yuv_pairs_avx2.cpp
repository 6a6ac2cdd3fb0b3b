// The 4:2:2 pairs' kernels in AVX2: sixteen 16-bit words or four doubles a
// register. Runs of 8 or 24 lanes are common: past the last 16 the pairing
// and shadow go on as the SSE2 kernels' (yuv_pairs_x86.h), eight lanes at a
// time, and the last lanes by yuv_pairs.h's portable loops, as there. x86
// only; built with -mavx2 and run only where ProcessorHasAvx2
// (processor_x86.h) says the processor and the system can. The doubles go
// through a multiply and two adds in the portable loop's order:
// -ffp-contract=off keeps them from becoming fused.
#include <immintrin.h>

#include <cstdint>

#include "peel/processor_x86.h"
#include "peel/yuv_pair_sets.h"
#include "peel/yuv_pairs_x86.h"

namespace peel {
namespace {

// ShadowWords (yuv_pairs_x86.h) on sixteen words: |x| <= 255 and f <= 256,
// so |x| f + 128 < 2^16 is exact in unsigned 16-bit lanes.
inline __m256i ShadowWords(__m256i v, __m256i neutral, __m256i factor) {
  const __m256i x = _mm256_sub_epi16(v, neutral);
  const __m256i sign = _mm256_srai_epi16(x, 15);
  const __m256i magnitude = _mm256_sub_epi16(_mm256_xor_si256(x, sign), sign);
  const __m256i scaled = _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_mullo_epi16(magnitude, factor), _mm256_set1_epi16(128)), 8);
  return _mm256_add_epi16(_mm256_sub_epi16(_mm256_xor_si256(scaled, sign), sign), neutral);
}

// Word k to word 15 - k: within each half, then the halves swapped.
inline __m256i ReverseWords(__m256i v) {
  const __m256i inHalf = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1,
                                          14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
  return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, inHalf), _MM_SHUFFLE(1, 0, 3, 2));
}

inline __m256i SixteenBytes(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Sixteen lanes' bytes in 16-bit words, shadowed (with factors) and paired
// into 32 bytes at `to`: eight pairs, in memory order.
inline void StorePairWords(__m256i vy, __m256i vcb, __m256i vcr, const uint16_t* factors,
                           int32_t lumaNeutral, bool reversed, uint8_t* to) {
  if (factors != nullptr) {
    const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(factors));
    const __m256i chroma = _mm256_set1_epi16(128);
    vy = ShadowWords(vy, _mm256_set1_epi16(static_cast<short>(lumaNeutral)), f);
    vcb = ShadowWords(vcb, chroma, f);
    vcr = ShadowWords(vcr, chroma, f);
  }
  if (reversed) {
    vy = ReverseWords(vy);
    vcb = ReverseWords(vcb);
    vcr = ReverseWords(vcr);
  }
  // Each 32-bit lane is a pair: Y0 | Y1 << 16, and the chroma sums.
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i cbMean =
      _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(vcb, ones), one), 1);
  const __m256i crMean =
      _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(vcr, ones), one), 1);
  const __m256i pairs = _mm256_or_si256(
      vy, _mm256_or_si256(_mm256_slli_epi32(cbMean, 8), _mm256_slli_epi32(crMean, 24)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), pairs);
}

// PackPairsFunction sixteen lanes (eight pairs, one 32-byte store) at a time.
void PackPairsAvx2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                   const uint16_t* factors, int32_t lumaNeutral, int count, bool reversed,
                   uint8_t* to) {
  const int whole = count & ~15;
  for (int k = 0; k < whole; k += 16) {
    StorePairWords(SixteenBytes(y + k), SixteenBytes(cb + k), SixteenBytes(cr + k),
                   factors != nullptr ? factors + k : nullptr, lumaNeutral, reversed,
                   to + 2 * (reversed ? count - 16 - k : k));
  }
  // The lanes left, at the start of `to` when reversed.
  PackPairsX86(y + whole, cb + whole, cr + whole, factors != nullptr ? factors + whole : nullptr,
               lumaNeutral, count - whole, reversed, reversed ? to : to + 2 * whole);
}

// BackPairsFunction: the shades four lanes a register, the bytes sixteen
// lanes of 16-bit words, paired as PackPairsAvx2 pairs them.
bool BackPairsAvx2(const double* S, int count, const double* back, int32_t lumaNeutral,
                   const uint16_t* factors, bool reversed, uint8_t* to) {
  for (int p = 0; p < 3; ++p) {
    if (!(back[p] >= 0.0 && back[p] <= 255.0)) return false;
  }
  const __m256d signBit = _mm256_set1_pd(-0.0), one = _mm256_set1_pd(1.0),
                zero = _mm256_setzero_pd();
  const auto shadeAt = [&](int k) {
    return _mm256_sub_pd(one, _mm256_andnot_pd(signBit, _mm256_loadu_pd(S + k)));
  };
  // Not >= 0 or not <= 1: NaN too. Four lanes at a time, then the last two.
  __m256d outside = _mm256_setzero_pd();
  const int quads = count & ~3;
  for (int k = 0; k < quads; k += 4) {
    const __m256d s = shadeAt(k);
    outside = _mm256_or_pd(outside, _mm256_or_pd(_mm256_cmp_pd(s, zero, _CMP_NGE_US),
                                                 _mm256_cmp_pd(s, one, _CMP_NLE_US)));
  }
  if (quads < count) {
    const __m128d s = _mm_sub_pd(_mm256_castpd256_pd128(one),
                                 _mm_andnot_pd(_mm256_castpd256_pd128(signBit),
                                               _mm_loadu_pd(S + quads)));
    const __m128d out = _mm_or_pd(_mm_cmp_pd(s, _mm256_castpd256_pd128(zero), _CMP_NGE_US),
                                  _mm_cmp_pd(s, _mm256_castpd256_pd128(one), _CMP_NLE_US));
    outside = _mm256_or_pd(outside, _mm256_castpd128_pd256(out));
  }
  if (_mm256_movemask_pd(outside) != 0) return false;
  const double n[3] = {static_cast<double>(lumaNeutral), 128.0, 128.0};
  __m256d neutral[3], span[3];
  for (int p = 0; p < 3; ++p) {
    neutral[p] = _mm256_set1_pd(n[p]);
    span[p] = _mm256_set1_pd(back[p] - n[p]);
  }
  const __m256d half = _mm256_set1_pd(0.5);
  // Four lanes' bytes of plane p: n + shade * (back - n) + 0.5, truncated.
  const auto bytesOf = [&](__m256d shade, int p) {
    return _mm256_cvttpd_epi32(
        _mm256_add_pd(_mm256_add_pd(neutral[p], _mm256_mul_pd(shade, span[p])), half));
  };
  const int whole = count & ~15;
  for (int k = 0; k < whole; k += 16) {
    const __m256d shade[4] = {shadeAt(k), shadeAt(k + 4), shadeAt(k + 8), shadeAt(k + 12)};
    __m256i words[3];
    for (int p = 0; p < 3; ++p) {
      words[p] = _mm256_set_m128i(_mm_packs_epi32(bytesOf(shade[2], p), bytesOf(shade[3], p)),
                                  _mm_packs_epi32(bytesOf(shade[0], p), bytesOf(shade[1], p)));
    }
    StorePairWords(words[0], words[1], words[2], factors != nullptr ? factors + k : nullptr,
                   lumaNeutral, reversed, to + 2 * (reversed ? count - 16 - k : k));
  }
  int done = whole;
  if (count - done >= 8) {  // eight lanes: the doubles still four a register
    const __m256d shade[2] = {shadeAt(done), shadeAt(done + 4)};
    __m128i words[3];
    for (int p = 0; p < 3; ++p) {
      words[p] = _mm_packs_epi32(bytesOf(shade[0], p), bytesOf(shade[1], p));
    }
    StorePairWords(words[0], words[1], words[2], factors != nullptr ? factors + done : nullptr,
                   lumaNeutral, reversed, to + 2 * (reversed ? count - 8 - done : done));
    done += 8;
  }
  BackPairsPortable(S, back, lumaNeutral, factors, done, count, reversed, to);
  return true;
}

// A byte shuffle taking words w[0..7] of each 128-bit half into its words 0..7.
inline __m256i WordsOfEachHalf(const int (&w)[8]) {
  const auto lo = [&w](int k) { return static_cast<char>(2 * w[k]); };
  const auto hi = [&w](int k) { return static_cast<char>(2 * w[k] + 1); };
  return _mm256_setr_epi8(lo(0), hi(0), lo(1), hi(1), lo(2), hi(2), lo(3), hi(3), lo(4), hi(4),
                          lo(5), hi(5), lo(6), hi(6), lo(7), hi(7), lo(0), hi(0), lo(1), hi(1),
                          lo(2), hi(2), lo(3), hi(3), lo(4), hi(4), lo(5), hi(5), lo(6), hi(6),
                          lo(7), hi(7));
}

// ShadePairsFunction sixteen pixels (32 bytes) at a time, as ShadePairsX86
// does eight: each byte shadowed by the factors of both pixels of its pair,
// (left, left, right, left) and (left, right, right, right), and the two
// rounded up to their mean.
void ShadePairsAvx2(const uint8_t* from, const uint16_t* factors, int32_t lumaNeutral, int count,
                    uint8_t* to) {
  const short l = static_cast<short>(lumaNeutral);
  const __m256i neutral =
      _mm256_setr_epi16(l, 128, l, 128, l, 128, l, 128, l, 128, l, 128, l, 128, l, 128);
  const __m256i zero = _mm256_setzero_si256();
  // Unpacked within each 128-bit half, the low words hold pixels 0-3 and
  // 8-11, the high words 4-7 and 12-15: factor words 0-3 and 4-7 of the
  // same halves of the factors.
  const __m256i lowFirst = WordsOfEachHalf({0, 0, 1, 0, 2, 2, 3, 2});
  const __m256i lowSecond = WordsOfEachHalf({0, 1, 1, 1, 2, 3, 3, 3});
  const __m256i highFirst = WordsOfEachHalf({4, 4, 5, 4, 6, 6, 7, 6});
  const __m256i highSecond = WordsOfEachHalf({4, 5, 5, 5, 6, 7, 7, 7});
  const auto mean = [neutral](__m256i words, __m256i a, __m256i b) {
    return _mm256_avg_epu16(ShadowWords(words, neutral, a), ShadowWords(words, neutral, b));
  };
  const int whole = count & ~15;
  for (int k = 0; k < whole; k += 16) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 2 * k));
    const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(factors + k));
    const __m256i low = mean(_mm256_unpacklo_epi8(bytes, zero), _mm256_shuffle_epi8(f, lowFirst),
                             _mm256_shuffle_epi8(f, lowSecond));
    const __m256i high =
        mean(_mm256_unpackhi_epi8(bytes, zero), _mm256_shuffle_epi8(f, highFirst),
             _mm256_shuffle_epi8(f, highSecond));
    // Packed within each half again: pixels 0-7, then 8-15.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 2 * k), _mm256_packus_epi16(low, high));
  }
  ShadePairsX86(from + 2 * whole, factors + whole, lumaNeutral, count - whole, to + 2 * whole);
}

}  // namespace

const PairSet kAvx2Pairs = {
    "AVX2", {&PackPairsAvx2, &ShadePairsAvx2, &BackPairsAvx2}, &ProcessorHasAvx2};

}  // namespace peel
