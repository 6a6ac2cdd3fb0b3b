// A host request in the Linux hosts' look: the exact or smooth frame, then the
// shadow over the same rows. Each range is drawn in one call: a call of the
// renderers sets up its searches and asks the processor for its lane set.
// A file of its own, apart from the exact frames: the Windows module links
// none of it.
#include "peel/peel_look.h"

#include "peel/copy_bytes.h"
#include "peel/render_peel_reference.h"
#include "peel/render_peel_smooth_reference.h"

namespace peel {
namespace {

// The shadow of the frame a request draws (none for an end frame: corner 0).
void PrepareShadow(PeelShadowFrame* shadow, const PeelRequest& request, PeelLook look,
                   uint8_t* destination, int32_t width, int32_t height, int32_t pixelBytes,
                   int32_t stride) {
  const PeelRequestFrame f = RequestFrameOf(request, nullptr, nullptr);
  PreparePeelShadowFrame(shadow, destination, width, height, pixelBytes, stride, f.in.percent,
                         f.in.curlAngle, f.corner, look.shadow, look.foldAngle, look.rollSize);
}

void DrawRows(const PeelLookFrame& frame, int32_t first, int32_t end) {
  if (frame.useSmooth) {
    RenderPeelSmoothRows(frame.smooth, first, end);
  } else {
    RenderPeelRows(frame.smooth.exact, first, end);
  }
}

}  // namespace

PeelStyle StyleOfLook(const PeelLook& look, const PeelRequestFrame& frame) {
  PeelStyle style;
  style.foldAngle = look.foldAngle;
  style.rollSize = look.rollSize;
  style.backMix = look.seeThrough;
  style.backPicture = look.backPicture != nullptr ? look.backPicture : frame.outgoing;
  style.light = look.light;
  return style;
}

void PreparePeelLookFrame(PeelLookFrame* frame, double* columnTable, size_t columnTableSize,
                          const PeelRequest& request, PeelLook look, const uint8_t* sourceA,
                          const uint8_t* sourceB, uint8_t* destination, int32_t width,
                          int32_t height, int32_t pixelBytes, int32_t stride) {
  frame->useSmooth = look.smooth;
  const PeelStyle style = StyleOfLook(look, RequestFrameOf(request, sourceA, sourceB));
  if (look.smooth) {
    PreparePeelRequestSmoothFrame(&frame->smooth, columnTable, columnTableSize, request, sourceA,
                                  sourceB, destination, width, height, pixelBytes, stride, style);
  } else {
    PreparePeelRequestFrame(&frame->smooth.exact, columnTable, columnTableSize, request, sourceA,
                            sourceB, destination, width, height, pixelBytes, stride, style);
  }
  PrepareShadow(&frame->shadow, request, look, destination, width, height, pixelBytes, stride);
}

int32_t PeelLookFrameRows(const PeelLookFrame& frame) { return PeelFrameRows(frame.smooth.exact); }

void RenderPeelLookRows(const PeelLookFrame& frame, int32_t first, int32_t end) {
  DrawRows(frame, first, end);
  ShadeRows(frame.shadow, first, end);
}

int32_t RenderPeelLookRequest(const PeelRequest& request, PeelLook look, const uint8_t* sourceA,
                              const uint8_t* sourceB, uint8_t* destination, int32_t width,
                              int32_t height, int32_t pixelBytes, int32_t stride) {
  PeelShadowFrame shadow;
  PrepareShadow(&shadow, request, look, destination, width, height, pixelBytes, stride);
  const PeelStyle style = StyleOfLook(look, RequestFrameOf(request, sourceA, sourceB));
  if (!shadow.active && IsDefaultStyle(style)) {
    return RenderPeelRequest(request, sourceA, sourceB, destination, width, height, pixelBytes,
                             stride, look.smooth ? &RenderPeelSmooth : &RenderPeelOverOutgoing);
  }
  // The column table as RenderPeel keeps it, on the stack, for frames up to this wide.
  constexpr int32_t kTableColumns = 4096;
  double table[PeelColumnTableSize(kTableColumns)];
  return RenderPeelLookRequest(request, look, sourceA, sourceB, destination, width, height,
                               pixelBytes, stride, table,
                               width <= kTableColumns ? PeelColumnTableSize(width) : 0);
}

int32_t RenderPeelLookRequest(const PeelRequest& request, PeelLook look, const uint8_t* sourceA,
                              const uint8_t* sourceB, uint8_t* destination, int32_t width,
                              int32_t height, int32_t pixelBytes, int32_t stride,
                              double* columnTable, size_t columnTableSize) {
  // The rows in one range, then the shadow over them.
  PeelLookFrame frame;
  PreparePeelLookFrame(&frame, columnTable, columnTableSize, request, look, sourceA, sourceB,
                       destination, width, height, pixelBytes, stride);
  RenderPeelLookRows(frame, 0, PeelLookFrameRows(frame));
  return 1;
}

int32_t RenderPeelLookReference(const PeelRequest& request, PeelLook look,
                                const uint8_t* sourceA, const uint8_t* sourceB,
                                uint8_t* destination, int32_t width, int32_t height,
                                int32_t pixelBytes, int32_t stride) {
  const PeelRequestFrame f = RequestFrameOf(request, sourceA, sourceB);
  const PeelStyle style = StyleOfLook(look, f);
  if (look.smooth) {
    RenderPeelSmoothReferenceStyled(f.outgoing, f.incoming, destination, width, height, pixelBytes,
                              stride, f.in.percent, f.in.curlAngle, f.corner,
                              request.backColour, style);
  } else {
    if (width > 0 && height > 0 && pixelBytes > 0) {
      CopyRegion(destination, f.outgoing, width, height, pixelBytes, stride);
    }
    RenderPeelReferenceStyled(f.outgoing, f.incoming, destination, width, height, pixelBytes, stride,
                        f.in.percent, f.in.curlAngle, f.corner, request.backColour, style);
  }
  PeelShadowFrame shadow;
  PrepareShadow(&shadow, request, look, destination, width, height, pixelBytes, stride);
  ShadeRowsEveryPixel(shadow, 0, height);
  return 1;
}

}  // namespace peel
