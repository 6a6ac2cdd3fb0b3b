// frame_scaler.h - frames made smaller, and made into video frames, by libswscale.
//
//   Picture small = ShrinkPicture(frame, 800, 450);   // area average; a copy at the same size
//   std::vector<uint8_t> yuv = ToVideoFrame(small);   // 4:2:0 planes, BT.709, even sides
//
// Pictures are RGB, top row first (picture.h). Failures throw PreviewError.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/peel_preview/picture.h"

namespace peel_preview {

// Each output pixel the average of the frame's pixels it covers.
Picture ShrinkPicture(const Picture& picture, int32_t width, int32_t height);

// Planar Y, then U and V at half size each way, limited range with BT.709
// coefficients, as libx264 takes it. Both sides of `picture` must be even.
std::vector<uint8_t> ToVideoFrame(const Picture& picture);

}  // namespace peel_preview
