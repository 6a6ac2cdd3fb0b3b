// yuv_pairs.h - packed 4:2:2 pairs (bytes Y0 Cb Y1 Cr) from pixels' bytes, with
// the shadow's 8.8 factors on them: the portable loops every lane set's
// kernels (roll_lanes.h, PackPairsFunction and ShadePairsFunction) give the
// bytes of, and that the vector sets finish a run's tail with. Internal to
// the lane sets and the YUV renderer.
#pragma once

#include <cstdint>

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

// Lanes [first, count) of PackPairsFunction (first and count even).
inline void PackPairsPortable(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                              const uint16_t* factors, int32_t lumaNeutral, int first, int count,
                              bool reversed, uint8_t* to) {
  for (int k = first; k < count; k += 2) {
    // Lanes k and k + 1 are one memory pair, in either order.
    const int left = reversed ? k + 1 : k, right = reversed ? k : k + 1;
    int32_t bytes[2][3] = {{y[left], cb[left], cr[left]}, {y[right], cb[right], cr[right]}};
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
