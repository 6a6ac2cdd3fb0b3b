// render_peel_lanes.h - RenderPeel with a chosen set of lane kernels, so tests
// and the benchmark can hold every instruction set to the reference.
//
//   RenderPeelWithLanes(kernels, outgoing, incoming, destination, width, height,
//                       3, stride, percent, curlAngle, corner, colour);
//
// Arguments, pixel order and return value as RenderPeel's (render_peel.h); the
// kernels must be ones this processor can run.
#pragma once

#include <cstdint>

#include "peel/peel_types.h"
#include "peel/roll_lanes.h"

namespace peel {

int32_t RenderPeelWithLanes(const LaneKernels& kernels, const uint8_t* outgoing,
                            const uint8_t* incoming, uint8_t* destination, int32_t width,
                            int32_t height, int32_t pixelBytes, int32_t stride, float percent,
                            float curlAngle, PeelCorner corner, BackColour backColour);
int32_t RenderPeelWithLanes(const LaneKernels& kernels, const uint8_t* outgoing,
                            const uint8_t* incoming, uint8_t* destination, int32_t width,
                            int32_t height, int32_t pixelBytes, int32_t stride, float percent,
                            float curlAngle, PeelCorner corner, BackColour backColour,
                            const PeelStyle& style);

}  // namespace peel
