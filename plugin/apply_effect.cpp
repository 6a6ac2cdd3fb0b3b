// The per-frame entry: end frames, outgoing and incoming by direction, the
// single-precision percent and curl angle, the base copy, then the renderer.
#include <cfloat>
#include <cstring>

#include "peel/copy_bytes.h"
#include "peel/float_to_int.h"
#include "peel/render_peel.h"
#include "plugin/apply_effect.h"

// Each float operation below must round to 32 bits before the next one uses it.
static_assert(FLT_EVAL_METHOD == 0, "build with SSE math (-msse2 -mfpmath=sse), not x87");

namespace peel {

int32_t FrameStride(int32_t frameWidth) {
  const int32_t rowBytes = LowBits32(static_cast<int64_t>(frameWidth) * 3 + 3);
  return (rowBytes / 4) * 4;
}

namespace {

uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

void CopyRegion(uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
                int32_t stride) {
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  for (int32_t r = 0; r < height; ++r) {
    const ptrdiff_t at = static_cast<ptrdiff_t>(static_cast<int64_t>(r) * stride);
    CopyBytes(destination + at, source + at, rowBytes);
  }
}

}  // namespace

EndFrame EndFrameOf(float progress) {
  const uint32_t bits = FloatBits(progress);
  if ((bits & 0x7FFFFFFFu) == 0) return EndFrame::sourceA;
  if (bits == 0x3F800000u) return EndFrame::sourceB;
  return EndFrame::none;
}

PeelCorner CornerFromFlags(uint32_t cornerFlags) {
  if (cornerFlags & 0x10u) return 1;
  if (cornerFlags & 0x20u) return 4;
  if (cornerFlags & 0x40u) return 3;
  if (cornerFlags & 0x80u) return 2;
  return 0;
}

PeelInputs PreparePeelInputs(const EffApplyParams& record) {
  PeelInputs in{};
  const uint32_t word = record.backColourWord;
  in.backColour = {static_cast<double>(word & 0xFFu), static_cast<double>((word >> 8) & 0xFFu),
                   static_cast<double>((word >> 16) & 0xFFu)};
  in.reverse = (record.directionFlags & 1u) != 0;
  in.percent = record.progress * 100.0f;
  if (in.reverse) in.percent = 100.0f - in.percent;
  in.curlAngle = in.percent + 70.0f;
  in.corner = CornerFromFlags(record.cornerFlags);
  return in;
}

}  // namespace peel

extern "C" int32_t PEEL_CDECL vxDLLApplyEffect(int32_t renderFlag, const EffApplyParams* record) {
  using namespace peel;
  if (renderFlag == 0) return 1;

  int32_t frameWidth;
  std::memcpy(&frameWidth, record->frameHeader + 4, sizeof frameWidth);
  const int32_t stride = FrameStride(frameWidth);
  const ptrdiff_t offset = static_cast<ptrdiff_t>(static_cast<int64_t>(record->regionX) * 3 +
                                                  static_cast<int64_t>(record->regionY) * stride);
  uint8_t* const dst = record->dstBits + offset;
  const uint8_t* const srcA = record->srcABits + offset;
  const uint8_t* const srcB = record->srcBBits + offset;
  const int32_t width = record->regionWidth;
  const int32_t height = record->regionHeight;

  switch (EndFrameOf(record->progress)) {
    case EndFrame::sourceA: CopyRegion(dst, srcA, width, height, stride); return 1;
    case EndFrame::sourceB: CopyRegion(dst, srcB, width, height, stride); return 1;
    case EndFrame::none: break;
  }

  const PeelInputs in = PreparePeelInputs(*record);
  const uint8_t* const outgoing = in.reverse ? srcB : srcA;
  const uint8_t* const incoming = in.reverse ? srcA : srcB;
  // The base copy and the peel in one pass: each region row is written about once.
  // With no corner (0) it makes the copy alone.
  RenderPeelOverOutgoing(outgoing, incoming, dst, width, height, 3, stride, in.percent,
                         in.curlAngle, in.corner, in.backColour);
  return 1;
}
