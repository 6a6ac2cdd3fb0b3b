// Fuzz target: the fast renderer against the plain reference, byte for byte.
//
// Input, little-endian from the front (missing bytes read as 0):
//   u8   options: bit 0 pixelBytes 4 (else 3), bit 1 percent from raw bits
//        (else spread over 0..100), bit 2 curlAngle from raw bits (else
//        percent + 70 in single precision, as the entry forms it), bits 3-7
//        the row-range renderer's ranges: 1 + value rows
//   u16  width  = 1 + value % 700
//   u16  height = 1 + value % 300
//   u8   stride padding: 4 * (value & 3) bytes after each row
//   u32  percent (raw bits, or value / 2^32 * 100), u32 curlAngle bits
//   u8   corner: 1 + (value & 3)
//   3 x u8 colour red, green, blue
//   u8   look: with bit 7 clear the usual look; else four more bytes, each 0
//        for its default: fold angle 10 + value * 70 / 255 degrees (outside 15 to 75
//        clamped), roll size value / 64, back mix value / 200 (past 1
//        clamped), light value / 250; and look bits 0-1 the back's picture:
//        0 none, 1 the outgoing one, 2 or 3 a picture of its own (the rest
//        read from its end)
//   rest picture bytes
//
// Both renderers start from the same destination (the outgoing copy) and must
// leave every byte of it, padding included, the same: the fast one as it
// chooses its lanes and with every set of lanes this processor runs.
// RenderPeelOverOutgoing, started from other bytes, must give the same region,
// and so must its frame drawn by RenderPeelRows in ranges, the last range
// first. The fast smooth renderer must give the plain smooth one's bytes
// (smooth_identity.h), and the fast shadow over the exact or the smooth frame
// the plain shadow's (shadow_identity.h): shadow ((red ^ green) & 15) / 12,
// so 0 (none) and above 1 (clamped) come up too, over the smooth frame when
// blue is odd.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "shadow_identity.h"
#include "smooth_identity.h"
#include "peel/render_peel.h"
#include "peel/render_peel_lanes.h"
#include "peel/render_peel_reference.h"

namespace {

using peel_fuzz::ByteReader;
using peel_fuzz::Fail;
using peel_fuzz::FillPicture;

float PercentFrom(uint32_t bits, bool raw) {
  if (raw) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  return static_cast<float>(static_cast<double>(bits) * (100.0 / 4294967296.0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const uint8_t options = in.U8();
  const int32_t pixelBytes = (options & 1) ? 4 : 3;
  const int32_t width = 1 + in.U16() % 700;
  const int32_t height = 1 + in.U16() % 300;
  const int32_t padding = 4 * (in.U8() & 3);
  const float percent = PercentFrom(in.U32(), options & 2);
  const uint32_t curlBits = in.U32();
  float curlAngle = percent + 70.0f;
  if (options & 4) std::memcpy(&curlAngle, &curlBits, sizeof curlAngle);
  const peel::PeelCorner corner = 1 + (in.U8() & 3);
  peel::BackColour colour{};
  colour.red = in.U8();
  colour.green = in.U8();
  colour.blue = in.U8();
  peel::PeelStyle style;
  const uint8_t look = in.U8();
  int backPicture = 0;
  if (look & 0x80) {
    const uint8_t angle = in.U8(), size = in.U8(), mix = in.U8(), light = in.U8();
    if (angle != 0) style.foldAngle = 10.0 + angle * (70.0 / 255.0);
    if (size != 0) style.rollSize = size / 64.0;
    style.backMix = mix / 200.0;
    if (light != 0) style.light = light / 250.0;
    backPicture = look & 3;
  }

  const int32_t rowBytes = width * pixelBytes;
  const int32_t stride = (rowBytes + 3) / 4 * 4 + padding;
  const size_t bytes = static_cast<size_t>(stride) * height;
  std::vector<uint8_t> outgoing(bytes), incoming(bytes);
  FillPicture(outgoing.data(), bytes, in.Rest(), in.RestSize(), 0);
  FillPicture(incoming.data(), bytes, in.Rest(), in.RestSize(), in.RestSize() / 2 + 7);
  std::vector<uint8_t> own(bytes);
  FillPicture(own.data(), bytes, in.Rest(), in.RestSize(), in.RestSize() / 3 + 11);
  if (backPicture == 1) style.backPicture = outgoing.data();
  if (backPicture >= 2) style.backPicture = own.data();
  std::vector<uint8_t> fast = outgoing, plain = outgoing;

  peel::RenderPeelReferenceStyled(outgoing.data(), incoming.data(), plain.data(), width, height,
                                  pixelBytes, stride, percent, curlAngle, corner, colour, style);
  if (peel::IsDefaultStyle(style)) {
    peel::RenderPeel(outgoing.data(), incoming.data(), fast.data(), width, height, pixelBytes,
                     stride, percent, curlAngle, corner, colour);
  } else {
    peel::RenderPeelWithLanes(peel::ChooseLaneKernels(), outgoing.data(), incoming.data(),
                              fast.data(), width, height, pixelBytes, stride, percent, curlAngle,
                              corner, colour, style);
  }
  if (fast != plain) Fail("the fast renderer differs from the reference");
  for (const peel::LaneSet* set : peel::AllLaneSets()) {
    if (!set->available()) continue;
    std::vector<uint8_t> lanes = outgoing;
    peel::RenderPeelWithLanes(set->kernels, outgoing.data(), incoming.data(), lanes.data(), width,
                              height, pixelBytes, stride, percent, curlAngle, corner, colour,
                              style);
    if (lanes != plain) {
      Fail((std::string("the renderer with the ") + set->name + " lanes differs from the reference")
               .c_str());
    }
  }
  // The one-pass form starts from a destination that holds something else.
  std::vector<uint8_t> over(bytes, 0x5A);
  peel::RenderPeelOverOutgoingStyled(outgoing.data(), incoming.data(), over.data(), width,
                                     height, pixelBytes, stride, percent, curlAngle, corner,
                                     colour, style);
  for (int32_t r = 0; r < height; ++r) {
    const size_t at = static_cast<size_t>(r) * stride;
    if (std::memcmp(over.data() + at, plain.data() + at, static_cast<size_t>(rowBytes)) != 0) {
      Fail("the one-pass renderer differs from a copy and the reference");
    }
  }
  const int32_t rangeRows = 1 + (options >> 3);
  std::vector<uint8_t> ranged(bytes, 0xA5);
  std::vector<double> table(peel::PeelColumnTableSize(width));
  peel::PeelFrame frame;
  peel::PreparePeelFrame(&frame, table.data(), table.size(), outgoing.data(), incoming.data(),
                         ranged.data(), width, height, pixelBytes, stride, percent, curlAngle,
                         corner, colour, style);
  for (int32_t end = peel::PeelFrameRows(frame); end > 0; end -= rangeRows) {
    peel::RenderPeelRows(frame, end - rangeRows, end);
  }
  for (int32_t r = 0; r < height; ++r) {
    const size_t at = static_cast<size_t>(r) * stride;
    if (std::memcmp(ranged.data() + at, plain.data() + at, static_cast<size_t>(rowBytes)) != 0) {
      Fail("the row-range renderer differs from a copy and the reference");
    }
  }
  peel_fuzz::CheckSmoothIdentity(outgoing.data(), incoming.data(), bytes, width, height,
                                 pixelBytes, stride, percent, curlAngle, corner, colour,
                                 rangeRows, style);
  const double shadow = static_cast<double>((static_cast<int>(colour.red) ^
                                             static_cast<int>(colour.green)) & 15) / 12.0;
  peel_fuzz::CheckShadowIdentity(outgoing.data(), incoming.data(), bytes, width, height,
                                 pixelBytes, stride, percent, curlAngle, corner, colour,
                                 rangeRows, shadow, (static_cast<int>(colour.blue) & 1) != 0,
                                 style);
  return 0;
}
