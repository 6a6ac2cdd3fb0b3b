// The smooth renderer's frame of a host request. A file of its own so that a
// host linking only the exact frames (the Windows module) links no smooth code.
#include "peel/peel_request.h"
#include "peel/render_peel_smooth.h"

namespace peel {

void PreparePeelRequestSmoothFrame(PeelSmoothFrame* frame, double* columnTable,
                                   size_t columnTableSize, const PeelRequest& request,
                                   const uint8_t* sourceA, const uint8_t* sourceB,
                                   uint8_t* destination, int32_t width, int32_t height,
                                   int32_t pixelBytes, int32_t stride) {
  const PeelRequestFrame f = RequestFrameOf(request, sourceA, sourceB);
  PreparePeelSmoothFrame(frame, columnTable, columnTableSize, f.outgoing, f.incoming,
                         destination, width, height, pixelBytes, stride, f.in.percent,
                         f.in.curlAngle, f.corner, request.backColour);
}

void PreparePeelRequestSmoothFrame(PeelSmoothFrame* frame, double* columnTable,
                                   size_t columnTableSize, const PeelRequest& request,
                                   const uint8_t* sourceA, const uint8_t* sourceB,
                                   uint8_t* destination, int32_t width, int32_t height,
                                   int32_t pixelBytes, int32_t stride, const PeelStyle& style) {
  const PeelRequestFrame f = RequestFrameOf(request, sourceA, sourceB);
  PreparePeelSmoothFrame(frame, columnTable, columnTableSize, f.outgoing, f.incoming,
                         destination, width, height, pixelBytes, stride, f.in.percent,
                         f.in.curlAngle, f.corner, request.backColour, style);
}

}  // namespace peel
