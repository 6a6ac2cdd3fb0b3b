// look_entry.h - the Windows entry's request drawn by the look entry instead,
// for tests that hold the look to the golden frames.
//
//   int32_t PEEL_CDECL Apply(int32_t flag, const EffApplyParams* r) {
//     return peel_test::ApplyThroughLook(flag, r, {}, /*rows=*/true, /*backIsIncoming=*/false);
//   }
//
// 3-byte pixels in the region the record names; `rows` draws it in ranges of
// 16 rows through a prepared frame, else in one call; `backIsIncoming` gives
// the look the incoming picture as its back picture. Returns the entry's result.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "peel/peel_look.h"
#include "plugin/apply_effect.h"

namespace peel_test {

inline int32_t ApplyThroughLook(int32_t renderFlag, const EffApplyParams* record,
                                peel::PeelLook look, bool rows, bool backIsIncoming) {
  if (renderFlag == 0) return 1;
  int32_t frameWidth;
  std::memcpy(&frameWidth, record->frameHeader + 4, sizeof frameWidth);
  const int32_t stride = peel::FrameStride(frameWidth);
  const ptrdiff_t offset = static_cast<ptrdiff_t>(static_cast<int64_t>(record->regionX) * 3 +
                                                  static_cast<int64_t>(record->regionY) * stride);
  const peel::PeelRequest request = peel::RequestOf(*record);
  const uint8_t* a = record->srcABits + offset;
  const uint8_t* b = record->srcBBits + offset;
  uint8_t* out = record->dstBits + offset;
  if (backIsIncoming) look.backPicture = b;
  const int32_t width = record->regionWidth, height = record->regionHeight;
  if (!rows) return peel::RenderPeelLookRequest(request, look, a, b, out, width, height, 3, stride);
  std::vector<double> table(peel::PeelColumnTableSize(width));
  peel::PeelLookFrame f;
  peel::PreparePeelLookFrame(&f, table.data(), table.size(), request, look, a, b, out, width,
                             height, 3, stride);
  for (int32_t first = 0; first < peel::PeelLookFrameRows(f); first += 16) {
    peel::RenderPeelLookRows(f, first, first + 16);
  }
  return 1;
}

}  // namespace peel_test
