// render_peel_smooth_reference.h - the plain smooth renderer, kept as the reference.
//
//   RenderPeelSmoothReference(outgoing, incoming, destination, width, height, 3, stride,
//                             percent, curlAngle, corner, BackColour{red, green, blue});
//
// Same arguments, pixels and result as RenderPeelSmooth (render_peel_smooth.h),
// every pixel of the box's rows taken from all its sub-samples. Slow; used by
// tests and the benchmark to check and measure RenderPeelSmooth.
#pragma once

#include <cstdint>

#include "peel/render_peel.h"

namespace peel {

int32_t RenderPeelSmoothReference(const uint8_t* outgoing, const uint8_t* incoming,
                                  uint8_t* destination, int32_t width, int32_t height,
                                  int32_t pixelBytes, int32_t stride, float percent,
                                  float curlAngle, PeelCorner corner, BackColour backColour);
int32_t RenderPeelSmoothReferenceStyled(const uint8_t* outgoing, const uint8_t* incoming,
                                  uint8_t* destination, int32_t width, int32_t height,
                                  int32_t pixelBytes, int32_t stride, float percent,
                                  float curlAngle, PeelCorner corner, BackColour backColour,
                                  const PeelStyle& style);

}  // namespace peel
