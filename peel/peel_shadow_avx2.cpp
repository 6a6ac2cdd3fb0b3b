// PeelShadowFactors' runs inside one part in AVX2: the same 32-bit integers
// as its portable loop, eight columns a register. r * r is a 16-bit product
// (r <= 461) and takes one multiply-add; only the scale needs 32 bits.
#include "peel/peel_shadow_avx2.h"

#include <immintrin.h>

namespace peel {

uint32_t PartFactorsAvx2(uint32_t at, uint32_t step, int32_t count, uint32_t scale,
                         uint32_t reach, bool falling, uint16_t* factors) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  // Wrapping as the portable loop's at + k * step does.
  __m256i q = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(at)),
                               _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int>(step))));
  const __m256i advance = _mm256_set1_epi32(static_cast<int>(step * 8u));
  const __m256i r0 = _mm256_set1_epi32(static_cast<int>(reach));
  const __m256i s = _mm256_set1_epi32(static_cast<int>(scale));
  const __m256i full = _mm256_set1_epi32(256), round = _mm256_set1_epi32(128);
  __m256i all = full;
  const int32_t whole = count & ~7;
  for (int32_t k = 0; k < whole; k += 8) {
    const __m256i level = _mm256_srli_epi32(q, 16);
    // r < 2^15 in the low word of each 32-bit lane, 0 in the high one.
    const __m256i r = falling ? _mm256_sub_epi32(r0, level) : _mm256_add_epi32(r0, level);
    const __m256i strength = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_madd_epi16(r, r), s), 16);
    const __m256i factor =
        _mm256_sub_epi32(full, _mm256_srli_epi32(_mm256_add_epi32(strength, round), 8));
    all = _mm256_and_si256(all, factor);
    const __m128i words =
        _mm_packus_epi32(_mm256_castsi256_si128(factor), _mm256_extracti128_si256(factor, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(factors + k), words);
    q = _mm256_add_epi32(q, advance);
  }
  __m128i half = _mm_and_si128(_mm256_castsi256_si128(all), _mm256_extracti128_si256(all, 1));
  half = _mm_and_si128(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(1, 0, 3, 2)));
  half = _mm_and_si128(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(half));
}

}  // namespace peel
