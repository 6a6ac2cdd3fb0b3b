// frame_requests.h - one table of frame requests, and the hash of each result.
//
//   for (size_t i = 0; i < FrameRequests().size(); ++i)
//     uint64_t h = HashOfRequest(FrameRequests()[i], i, vxDLLApplyEffect);
//
// The pictures are deterministic noise seeded by the request's index; the hash
// is FNV-1a over the whole destination buffer (guard bytes included) and the
// entry's result, so a byte written outside the region shows too. The native
// hash tool and the wine host share this file, so the 32-bit module is held
// to the native build frame by frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/effect_api.h"

namespace peel_test {

struct FrameRequest {
  int32_t frameWidth, rows;
  int32_t regionX, regionY, regionWidth, regionHeight;
  uint32_t progressBits, cornerFlags, directionFlags, backColourWord;
};

using ApplyEffectFn = int32_t(PEEL_CDECL*)(int32_t renderFlag, const EffApplyParams* record);

const std::vector<FrameRequest>& FrameRequests();
std::string Describe(const FrameRequest& request);
uint64_t HashOfRequest(const FrameRequest& request, size_t index, ApplyEffectFn apply);

// The golden frames (golden_frames.inc): whole-frame requests and the hash each
// has always had at its index in the table.
struct GoldenRequest {
  FrameRequest request;
  uint64_t hash;
};
const std::vector<GoldenRequest>& GoldenRequests();

}  // namespace peel_test
