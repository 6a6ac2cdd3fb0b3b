// The plain smooth renderer: every pixel of the box's rows from its 16
// sub-samples, the rows past the box copied from outgoing.
#include "peel/render_peel_smooth_reference.h"

#include <cstddef>
#include <cstring>

#include "peel/smooth_model.h"

namespace peel {

// Renders the smooth peel by brute force, with no search for edges, so its output can serve as the
// yardstick for a faster renderer. The first entry point forwards to the styled one with a default
// style; that one builds a frame once, then visits pixels independently, so their order does not
// affect the result.
int32_t RenderPeelSmoothReference(const uint8_t* outgoing, const uint8_t* incoming,
                                  uint8_t* destination, int32_t width, int32_t height,
                                  int32_t pixelBytes, int32_t stride, float percent,
                                  float curlAngle, PeelCorner corner, BackColour backColour) {
  return RenderPeelSmoothReferenceStyled(outgoing, incoming, destination, width, height, pixelBytes,
                                   stride, percent, curlAngle, corner, backColour, PeelStyle{});
}

int32_t RenderPeelSmoothReferenceStyled(const uint8_t* outgoing, const uint8_t* incoming,
                                  uint8_t* destination, int32_t width, int32_t height,
                                  int32_t pixelBytes, int32_t stride, float percent,
                                  float curlAngle, PeelCorner corner, BackColour backColour,
                                  const PeelStyle& style) {
  SmoothFrame f{};
  // The frame must be built before the loops, which take their row limit and offsets from it; on
  // failure the delegate's return value is passed on.
  if (!MakeSmoothFrame(outgoing, incoming, width, height, pixelBytes, stride, percent,
                       curlAngle, corner, backColour, &f, style)) {
    // Nothing is drawn: the outgoing copy, as the exact renderer leaves it.
    return RenderPeelOverOutgoingStyled(outgoing, incoming, destination, width, height, pixelBytes,
                                  stride, percent, curlAngle, corner, backColour, style);
  }
  for (int32_t i = 0; i < height; ++i) {
    for (int32_t j = 0; j < width; ++j) {
      // One offset serves both buffers, so outgoing and destination must share stride and pixel
      // layout.
      const ptrdiff_t at = f.Offset(i, j);
      // The limit is inclusive: with lastRow 5 and height 8, rows 0 to 5 are sampled and 6 and 7
      // copied.
      if (i > f.lastRow) {
        std::memcpy(destination + at, outgoing + at, static_cast<size_t>(pixelBytes));
      } else {
        SmoothPixel(f, i, j, destination + at);
      }
    }
  }
  return 1;
}

}  // namespace peel
