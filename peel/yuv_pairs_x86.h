// yuv_pairs_x86.h - the 4:2:2 pairs' kernels in integer SSE2 (yuv_pair_sets.h),
// finishing a run's tail with yuv_pairs.h's portable loops. x86 only;
// internal to yuv_pairs_x86.cpp.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "peel/yuv_pairs.h"

namespace peel {
namespace {

// Bytes in 16-bit lanes shadowed: neutral + sign(x) ((|x| f + 128) >> 8),
// x = v - neutral. |x| <= 255 and f <= 256, so |x| f + 128 < 2^16: the low
// half of the product and the sum are exact as unsigned 16-bit values.
inline __m128i ShadowWords(__m128i v, __m128i neutral, __m128i factor) {
  const __m128i x = _mm_sub_epi16(v, neutral);
  const __m128i sign = _mm_srai_epi16(x, 15);
  const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(x, sign), sign);
  const __m128i scaled = _mm_srli_epi16(
      _mm_add_epi16(_mm_mullo_epi16(magnitude, factor), _mm_set1_epi16(128)), 8);
  return _mm_add_epi16(_mm_sub_epi16(_mm_xor_si128(scaled, sign), sign), neutral);
}

inline __m128i ReverseWords(__m128i v) {
  v = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
  v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
  return _mm_shufflehi_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
}

inline __m128i EightBytes(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                           _mm_setzero_si128());
}

// Eight lanes' bytes in 16-bit words, shadowed (with factors) and paired
// into 16 bytes at `to`: four pairs, in memory order.
inline void StorePairWords(__m128i vy, __m128i vcb, __m128i vcr, const uint16_t* factors,
                           int32_t lumaNeutral, bool reversed, uint8_t* to) {
  if (factors != nullptr) {
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(factors));
    const __m128i chroma = _mm_set1_epi16(128);
    vy = ShadowWords(vy, _mm_set1_epi16(static_cast<short>(lumaNeutral)), f);
    vcb = ShadowWords(vcb, chroma, f);
    vcr = ShadowWords(vcr, chroma, f);
  }
  if (reversed) {
    vy = ReverseWords(vy);
    vcb = ReverseWords(vcb);
    vcr = ReverseWords(vcr);
  }
  // Each 32-bit lane is a pair: Y0 | Y1 << 16, and the chroma sums.
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i one = _mm_set1_epi32(1);
  const __m128i cbMean = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(vcb, ones), one), 1);
  const __m128i crMean = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(vcr, ones), one), 1);
  const __m128i pairs =
      _mm_or_si128(vy, _mm_or_si128(_mm_slli_epi32(cbMean, 8), _mm_slli_epi32(crMean, 24)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), pairs);
}

// PackPairsFunction eight lanes (four pairs, one 16-byte store) at a time.
inline void PackPairsX86(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                         const uint16_t* factors, int32_t lumaNeutral, int count, bool reversed,
                         uint8_t* to) {
  const int whole = count & ~7;
  for (int k = 0; k < whole; k += 8) {
    StorePairWords(EightBytes(y + k), EightBytes(cb + k), EightBytes(cr + k),
                   factors != nullptr ? factors + k : nullptr, lumaNeutral, reversed,
                   to + 2 * (reversed ? count - 8 - k : k));
  }
  PackPairsPortable(y, cb, cr, factors, lumaNeutral, whole, count, reversed, to);
}

// BackPairsFunction: the shades two lanes a register, the bytes eight lanes
// of 16-bit words, paired as PackPairsX86 pairs them.
inline bool BackPairsX86(const double* S, int count, const double* back, int32_t lumaNeutral,
                         const uint16_t* factors, bool reversed, uint8_t* to) {
  for (int p = 0; p < 3; ++p) {
    if (!(back[p] >= 0.0 && back[p] <= 255.0)) return false;
  }
  const __m128d signBit = _mm_set1_pd(-0.0), one = _mm_set1_pd(1.0), zero = _mm_setzero_pd();
  const auto shadeAt = [&](int k) {
    return _mm_sub_pd(one, _mm_andnot_pd(signBit, _mm_loadu_pd(S + k)));
  };
  __m128d outside = _mm_setzero_pd();
  for (int k = 0; k < count; k += 2) {
    const __m128d s = shadeAt(k);
    // Not >= 0 or not <= 1: NaN too.
    outside = _mm_or_pd(outside, _mm_or_pd(_mm_cmpnge_pd(s, zero), _mm_cmpnle_pd(s, one)));
  }
  if (_mm_movemask_pd(outside) != 0) return false;
  const double n[3] = {static_cast<double>(lumaNeutral), 128.0, 128.0};
  __m128d neutral[3], span[3];
  for (int p = 0; p < 3; ++p) {
    neutral[p] = _mm_set1_pd(n[p]);
    span[p] = _mm_set1_pd(back[p] - n[p]);
  }
  const __m128d half = _mm_set1_pd(0.5);
  const int whole = count & ~7;
  for (int k = 0; k < whole; k += 8) {
    const __m128d shade[4] = {shadeAt(k), shadeAt(k + 2), shadeAt(k + 4), shadeAt(k + 6)};
    __m128i words[3];
    for (int p = 0; p < 3; ++p) {
      __m128i q[4];
      for (int h = 0; h < 4; ++h) {
        q[h] = _mm_cvttpd_epi32(
            _mm_add_pd(_mm_add_pd(neutral[p], _mm_mul_pd(shade[h], span[p])), half));
      }
      words[p] = _mm_packs_epi32(_mm_unpacklo_epi64(q[0], q[1]), _mm_unpacklo_epi64(q[2], q[3]));
    }
    StorePairWords(words[0], words[1], words[2], factors != nullptr ? factors + k : nullptr,
                   lumaNeutral, reversed, to + 2 * (reversed ? count - 8 - k : k));
  }
  BackPairsPortable(S, back, lumaNeutral, factors, whole, count, reversed, to);
  return true;
}

// ShadePairsFunction eight pixels (16 bytes) at a time: each byte shadowed by
// the factors of both pixels of its pair, (left, left, right, left) and
// (left, right, right, right), and the two rounded up to their mean, which
// is the byte itself where both factors are the same pixel's.
inline void ShadePairsX86(const uint8_t* from, const uint16_t* factors, int32_t lumaNeutral,
                          int count, uint8_t* to) {
  const short l = static_cast<short>(lumaNeutral);
  const __m128i neutral = _mm_set_epi16(128, l, 128, l, 128, l, 128, l);
  const __m128i zero = _mm_setzero_si128();
  const auto half = [neutral](__m128i bytes, __m128i pairFactors) {
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(pairFactors, _MM_SHUFFLE(0, 1, 0, 0)),
                                          _MM_SHUFFLE(0, 1, 0, 0));
    const __m128i b = _mm_shufflehi_epi16(_mm_shufflelo_epi16(pairFactors, _MM_SHUFFLE(1, 1, 1, 0)),
                                          _MM_SHUFFLE(1, 1, 1, 0));
    return _mm_avg_epu16(ShadowWords(bytes, neutral, a), ShadowWords(bytes, neutral, b));
  };
  const int whole = count & ~7;
  for (int k = 0; k < whole; k += 8) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * k));
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(factors + k));
    // Words f0 f1 f0 f1 f2 f3 f2 f3: each pair's two factors twice.
    const __m128i low = half(_mm_unpacklo_epi8(bytes, zero), _mm_unpacklo_epi32(f, f));
    const __m128i high = half(_mm_unpackhi_epi8(bytes, zero), _mm_unpackhi_epi32(f, f));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * k), _mm_packus_epi16(low, high));
  }
  ShadePairsPortable(from, factors, lumaNeutral, whole, count, to);
}

}  // namespace
}  // namespace peel
