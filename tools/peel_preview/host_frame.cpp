#include "tools/peel_preview/host_frame.h"

#include <cstring>

#include "plugin/effect_api.h"

namespace peel_preview {

HostFrame ToHostFrame(const Picture& picture) {
  HostFrame frame;
  frame.width = picture.width;
  frame.height = picture.height;
  frame.stride = peel::FrameStride(picture.width);
  frame.bits.assign(static_cast<size_t>(frame.stride) * static_cast<size_t>(frame.height), 0);
  for (int32_t row = 0; row < picture.height; ++row) {
    uint8_t* out = frame.bits.data() + static_cast<size_t>(picture.height - 1 - row) * frame.stride;
    const uint8_t* in = picture.Pixel(row, 0);
    for (int32_t column = 0; column < picture.width; ++column, in += 3, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  }
  return frame;
}

Picture FromHostFrame(const HostFrame& frame) {
  Picture picture(frame.width, frame.height);
  for (int32_t row = 0; row < frame.height; ++row) {
    const uint8_t* in =
        frame.bits.data() + static_cast<size_t>(frame.height - 1 - row) * frame.stride;
    uint8_t* out = picture.Pixel(row, 0);
    for (int32_t column = 0; column < frame.width; ++column, in += 3, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  }
  return picture;
}

uint32_t CornerFlagsFor(ScreenCorner corner) {
  // Bit -> corner code -> peeled corner in memory, with memory row 0 at the bottom:
  // 0x10 -> 1 (row 0, last column), 0x80 -> 2 (last row, column 0),
  // 0x40 -> 3 (row 0, column 0),    0x20 -> 4 (last row, last column).
  switch (corner) {
    case ScreenCorner::BottomRight: return 0x10;
    case ScreenCorner::TopLeft: return 0x80;
    case ScreenCorner::BottomLeft: return 0x40;
    case ScreenCorner::TopRight: return 0x20;
  }
  return 0x10;
}

float FrameProgress(int32_t index, int32_t count) {
  if (index >= count - 1) return 1.0f;
  return static_cast<float>(static_cast<double>(index) / static_cast<double>(count - 1));
}

PeelRenderer::PeelRenderer(const Picture& from, const Picture& to, PeelSettings settings)
    : from_(ToHostFrame(from)), to_(ToHostFrame(to)), destination_(from_), settings_(settings) {
  const int32_t headerSize = 40;
  std::memcpy(header_.data(), &headerSize, 4);
  std::memcpy(header_.data() + 4, &from.width, 4);
  std::memcpy(header_.data() + 8, &from.height, 4);  // positive: bottom row first
  const uint16_t planes = 1, bitCount = 24;
  std::memcpy(header_.data() + 12, &planes, 2);
  std::memcpy(header_.data() + 14, &bitCount, 2);
}

Picture PeelRenderer::Render(float progress) {
  EffApplyParams record{};
  record.dstBits = destination_.bits.data();
  record.frameHeader = header_.data();
  record.srcABits = from_.bits.data();
  record.srcBBits = to_.bits.data();
  record.cornerFlags = CornerFlagsFor(settings_.corner);
  record.directionFlags = settings_.reverse ? 1u : 0u;
  const Rgb c = settings_.backColour;
  record.backColourWord = static_cast<uint32_t>(c.red) | static_cast<uint32_t>(c.green) << 8 |
                          static_cast<uint32_t>(c.blue) << 16;
  record.progress = progress;
  record.regionX = 0;
  record.regionY = 0;
  record.regionWidth = destination_.width;
  record.regionHeight = destination_.height;
  vxDLLApplyEffect(1, &record);
  return FromHostFrame(destination_);
}

}  // namespace peel_preview
