// frame_scaler.h - frames made smaller, and made into video frames, by libswscale.
//
//   Picture small = ShrinkPicture(frame, 800, 450);   // area average; a copy at the same size
//   Picture video = ShrinkHostFrame(host, 1920, 1080); // from host form (host_frame.h)
//   std::vector<uint8_t> yuv = ToVideoFrame(small);   // 4:2:0 planes, BT.709, even sides
//
// Pictures are RGB, top row first (picture.h). libswscale reads and writes a
// little past the end of a buffer; inputs without that room are copied first.
// Failures throw PreviewError.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/peel_preview/host_frame.h"
#include "tools/peel_preview/picture.h"

namespace peel_preview {

// Each output pixel the average of the frame's pixels it covers.
Picture ShrinkPicture(const Picture& picture, int32_t width, int32_t height);
// The same from a frame in host form (blue, green, red, bottom row first); at
// the frame's own size this is FromHostFrame.
Picture ShrinkHostFrame(const HostFrame& frame, int32_t width, int32_t height);

// Planar Y, then U and V at half size each way, limited range with BT.709
// coefficients, as libx264 takes it. Both sides of `picture` must be even.
std::vector<uint8_t> ToVideoFrame(const Picture& picture);

}  // namespace peel_preview
