// yuv_pairs.h - packed 4:2:2 pairs (bytes Y0 Cb Y1 Cr) from pixels' bytes, with
// the shadow's 8.8 factors on them: the portable loops whose bytes every lane
// set's kernels (roll_lanes.h: PackPairsFunction, BackPairsFunction and
// ShadePairsFunction) give, and that the vector sets finish a run's tail
// with. Internal to the lane sets and the YUV renderer.
#pragma once

#include <cmath>
#include <cstdint>

#include "peel/float_to_int.h"

namespace peel {
namespace {

// neutral + (value - neutral) * factor / 256, rounded half away from zero.
// With factor <= 256 and value a byte the result lies between value and
// neutral, a byte too, and (|x| * factor + 128) fits in 16 bits.
inline int32_t ShadowedByte(int32_t value, int32_t neutral, uint32_t factor) {
  const int32_t x = value - neutral;
  const uint32_t magnitude = static_cast<uint32_t>(x < 0 ? -x : x);
  const int32_t scaled = static_cast<int32_t>((magnitude * factor + 128u) >> 8);
  return neutral + (x < 0 ? -scaled : scaled);
}

// Lanes [first, count) (first and count even) paired as PackPairsFunction
// pairs them, bytesOf(k, bytes) giving lane k's Y', Cb and Cr.
template <typename BytesOf>
inline void PairsPortable(const BytesOf& bytesOf, const uint16_t* factors, int32_t lumaNeutral,
                          int first, int count, bool reversed, uint8_t* to) {
  for (int k = first; k < count; k += 2) {
    // Lanes k and k + 1 are one memory pair, in either order.
    const int left = reversed ? k + 1 : k, right = reversed ? k : k + 1;
    int32_t bytes[2][3];
    bytesOf(left, bytes[0]);
    bytesOf(right, bytes[1]);
    if (factors != nullptr) {
      for (int s = 0; s < 2; ++s) {
        const uint32_t f = factors[s == 0 ? left : right];
        bytes[s][0] = ShadowedByte(bytes[s][0], lumaNeutral, f);
        bytes[s][1] = ShadowedByte(bytes[s][1], 128, f);
        bytes[s][2] = ShadowedByte(bytes[s][2], 128, f);
      }
    }
    uint8_t* pair = to + 2 * (reversed ? count - 2 - k : k);
    pair[0] = static_cast<uint8_t>(bytes[0][0]);
    pair[1] = static_cast<uint8_t>((bytes[0][1] + bytes[1][1] + 1) / 2);
    pair[2] = static_cast<uint8_t>(bytes[1][0]);
    pair[3] = static_cast<uint8_t>((bytes[0][2] + bytes[1][2] + 1) / 2);
  }
}

inline void PackPairsPortable(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                              const uint16_t* factors, int32_t lumaNeutral, int first, int count,
                              bool reversed, uint8_t* to) {
  const auto bytesOf = [y, cb, cr](int k, int32_t* bytes) {
    bytes[0] = y[k];
    bytes[1] = cb[k];
    bytes[2] = cr[k];
  };
  PairsPortable(bytesOf, factors, lumaNeutral, first, count, reversed, to);
}

// Whether BackPairsFunction draws these lanes: every back byte and shade
// 1 - |S| in range, so n + shade * (back - n) + 0.5 lies in [0.5, 255.5].
inline bool BackPairsFit(const double* S, int count, const double* back) {
  for (int p = 0; p < 3; ++p) {
    if (!(back[p] >= 0.0 && back[p] <= 255.0)) return false;
  }
  for (int k = 0; k < count; ++k) {
    const double shade = 1.0 - std::fabs(S[k]);
    if (!(shade >= 0.0 && shade <= 1.0)) return false;
  }
  return true;
}

// Lanes [first, count) of BackPairsFunction, BackPairsFit known.
inline void BackPairsPortable(const double* S, const double* back, int32_t lumaNeutral,
                              const uint16_t* factors, int first, int count, bool reversed,
                              uint8_t* to) {
  const double n[3] = {static_cast<double>(lumaNeutral), 128.0, 128.0};
  const double span[3] = {back[0] - n[0], back[1] - n[1], back[2] - n[2]};
  const auto bytesOf = [&](int k, int32_t* bytes) {
    const double shade = 1.0 - std::fabs(S[k]);
    for (int p = 0; p < 3; ++p) bytes[p] = TruncToInt32(n[p] + shade * span[p] + 0.5);
  };
  PairsPortable(bytesOf, factors, lumaNeutral, first, count, reversed, to);
}

// Memory pixels [first, count) of ShadePairsFunction (first and count even).
inline void ShadePairsPortable(const uint8_t* from, const uint16_t* factors, int32_t lumaNeutral,
                               int first, int count, uint8_t* to) {
  for (int k = first; k < count; k += 2) {
    const uint8_t* a = from + 2 * k;
    uint8_t* b = to + 2 * k;
    const uint32_t left = factors[k], right = factors[k + 1];
    b[0] = static_cast<uint8_t>(ShadowedByte(a[0], lumaNeutral, left));
    b[1] = static_cast<uint8_t>(
        (ShadowedByte(a[1], 128, left) + ShadowedByte(a[1], 128, right) + 1) / 2);
    b[2] = static_cast<uint8_t>(ShadowedByte(a[2], lumaNeutral, right));
    b[3] = static_cast<uint8_t>(
        (ShadowedByte(a[3], 128, left) + ShadowedByte(a[3], 128, right) + 1) / 2);
  }
}

}  // namespace
}  // namespace peel
