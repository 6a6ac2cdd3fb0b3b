// The per-frame entry: the host's record turned into the renderer's request,
// over the region the record names.
#include <cstring>

#include "peel/float_to_int.h"
#include "peel/peel_request.h"
#include "plugin/apply_effect.h"

namespace peel {

int32_t FrameStride(int32_t frameWidth) {
  // Adding 3 before the division rounds a positive row length up to a multiple of 4: width 5 gives
  // 18, then 16.
  const int32_t rowBytes = LowBits32(static_cast<int64_t>(frameWidth) * 3 + 3);
  return (rowBytes / 4) * 4;
}

PeelCorner CornerFromFlags(uint32_t cornerFlags) {
  // The first set bit in this order wins, so 0x30 gives 1.
  if (cornerFlags & 0x10u) return 1;
  if (cornerFlags & 0x20u) return 4;
  if (cornerFlags & 0x40u) return 3;
  if (cornerFlags & 0x80u) return 2;
  return 0;
}

PeelRequest RequestOf(const EffApplyParams& record) {
  PeelRequest request{};
  request.progress = record.progress;
  request.reverse = (record.directionFlags & 1u) != 0;
  request.corner = CornerFromFlags(record.cornerFlags);
  const uint32_t word = record.backColourWord;
  // Red is the lowest byte: 0x00FF8040 gives red 0x40, green 0x80, blue 0xFF.
  request.backColour = {static_cast<double>(word & 0xFFu),
                        static_cast<double>((word >> 8) & 0xFFu),
                        static_cast<double>((word >> 16) & 0xFFu)};
  return request;
}

}  // namespace peel

extern "C" int32_t PEEL_CDECL vxDLLApplyEffect(int32_t renderFlag, const EffApplyParams* record) {
  using namespace peel;
  // Must come before any use of record, which may be null when the flag is 0.
  if (renderFlag == 0) return 1;

  int32_t frameWidth;
  std::memcpy(&frameWidth, record->frameHeader + 4, sizeof frameWidth);
  const int32_t stride = FrameStride(frameWidth);
  // One offset serves all three frames, as they share a layout. For width 41 the stride is 124, so
  // region (3, 2) starts at 9 + 248 = 257.
  const ptrdiff_t offset = static_cast<ptrdiff_t>(static_cast<int64_t>(record->regionX) * 3 +
                                                  static_cast<int64_t>(record->regionY) * stride);
  RenderPeelRequest(RequestOf(*record), record->srcABits + offset, record->srcBBits + offset,
                    record->dstBits + offset, record->regionWidth, record->regionHeight, 3,
                    stride);
  return 1;
}
