// The per-frame rules shared by every host: end frames, outgoing and incoming
// by direction, the single-precision percent and curl angle, then one pass of
// the base copy and the peel.
#include "peel/peel_request.h"

#include <cfloat>
#include <cstring>

#include "peel/copy_bytes.h"
#include "peel/render_peel.h"

// Each float operation below must round to 32 bits before the next one uses it.
static_assert(FLT_EVAL_METHOD == 0, "build with SSE math (-msse2 -mfpmath=sse), not x87");

namespace peel {
namespace {

uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

EndFrame EndFrameOf(float progress) {
  const uint32_t bits = FloatBits(progress);
  if ((bits & 0x7FFFFFFFu) == 0) return EndFrame::sourceA;
  if (bits == 0x3F800000u) return EndFrame::sourceB;
  return EndFrame::none;
}

PeelInputs PreparePeelInputs(const PeelRequest& request) {
  PeelInputs in{};
  in.percent = request.progress * 100.0f;
  if (request.reverse) in.percent = 100.0f - in.percent;
  in.curlAngle = in.percent + 70.0f;
  return in;
}

int32_t RenderPeelRequest(const PeelRequest& request, const uint8_t* sourceA,
                          const uint8_t* sourceB, uint8_t* destination, int32_t width,
                          int32_t height, int32_t pixelBytes, int32_t stride) {
  return RenderPeelRequest(request, sourceA, sourceB, destination, width, height, pixelBytes,
                           stride, &RenderPeelOverOutgoing);
}

int32_t RenderPeelRequest(const PeelRequest& request, const uint8_t* sourceA,
                          const uint8_t* sourceB, uint8_t* destination, int32_t width,
                          int32_t height, int32_t pixelBytes, int32_t stride,
                          PeelRenderer render) {
  switch (EndFrameOf(request.progress)) {
    case EndFrame::sourceA:
      CopyRegion(destination, sourceA, width, height, pixelBytes, stride);
      return 1;
    case EndFrame::sourceB:
      CopyRegion(destination, sourceB, width, height, pixelBytes, stride);
      return 1;
    case EndFrame::none: break;
  }
  const PeelInputs in = PreparePeelInputs(request);
  const uint8_t* const outgoing = request.reverse ? sourceB : sourceA;
  const uint8_t* const incoming = request.reverse ? sourceA : sourceB;
  // The base copy and the peel in one pass: each region row is written about once.
  // With no corner (0) it makes the copy alone.
  return render(outgoing, incoming, destination, width, height, pixelBytes, stride, in.percent,
                in.curlAngle, request.corner, request.backColour);
}

PeelRequestFrame RequestFrameOf(const PeelRequest& request, const uint8_t* sourceA,
                                const uint8_t* sourceB) {
  PeelRequestFrame f{request.reverse ? sourceB : sourceA, request.reverse ? sourceA : sourceB,
                     PreparePeelInputs(request), request.corner};
  // An end frame is a frame that draws nothing over its source: corner 0.
  switch (EndFrameOf(request.progress)) {
    case EndFrame::sourceA: f.outgoing = sourceA; f.corner = 0; break;
    case EndFrame::sourceB: f.outgoing = sourceB; f.corner = 0; break;
    case EndFrame::none: break;
  }
  return f;
}

void PreparePeelRequestFrame(PeelFrame* frame, double* columnTable, size_t columnTableSize,
                             const PeelRequest& request, const uint8_t* sourceA,
                             const uint8_t* sourceB, uint8_t* destination, int32_t width,
                             int32_t height, int32_t pixelBytes, int32_t stride) {
  const PeelRequestFrame f = RequestFrameOf(request, sourceA, sourceB);
  PreparePeelFrame(frame, columnTable, columnTableSize, f.outgoing, f.incoming, destination, width,
                   height, pixelBytes, stride, f.in.percent, f.in.curlAngle, f.corner,
                   request.backColour);
}

void PreparePeelRequestFrame(PeelFrame* frame, double* columnTable, size_t columnTableSize,
                             const PeelRequest& request, const uint8_t* sourceA,
                             const uint8_t* sourceB, uint8_t* destination, int32_t width,
                             int32_t height, int32_t pixelBytes, int32_t stride,
                             const PeelStyle& style) {
  const PeelRequestFrame f = RequestFrameOf(request, sourceA, sourceB);
  PreparePeelFrame(frame, columnTable, columnTableSize, f.outgoing, f.incoming, destination, width,
                   height, pixelBytes, stride, f.in.percent, f.in.curlAngle, f.corner,
                   request.backColour, style);
}

}  // namespace peel
