// render_peel_reference.h - the plain renderer, kept as the reference.
//
//   RenderPeelReference(outgoing, incoming, destination, width, height, 3, stride,
//                       percent, curlAngle, corner, BackColour{red, green, blue});
//
// Same arguments, pixels and result as RenderPeel (render_peel.h), evaluated
// pixel by pixel over both passes of the whole peel box. Slow; used by tests
// and the benchmark to check and measure RenderPeel, never by the products.
#pragma once

#include <cstdint>

#include "peel/render_peel.h"

namespace peel {

int32_t RenderPeelReference(const uint8_t* outgoing, const uint8_t* incoming,
                            uint8_t* destination, int32_t width, int32_t height,
                            int32_t pixelBytes, int32_t stride, float percent, float curlAngle,
                            PeelCorner corner, BackColour backColour);

// The same with a fold, roll and back of the style's (peel_types.h).
int32_t RenderPeelReferenceStyled(const uint8_t* outgoing, const uint8_t* incoming,
                            uint8_t* destination, int32_t width, int32_t height,
                            int32_t pixelBytes, int32_t stride, float percent, float curlAngle,
                            PeelCorner corner, BackColour backColour, const PeelStyle& style);

}  // namespace peel
