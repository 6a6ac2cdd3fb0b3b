// render_peel.h - draws one frame of the peel over the outgoing copy.
//
// Usage:
//   // destination already holds a copy of the outgoing region
//   RenderPeel(outgoing, incoming, destination, width, height, 3, stride,
//              percent, percent + 70.0f, corner, BackColour{red, green, blue});
//
// Pixels are 3 bytes, blue, green, red; the pixel in memory row r and column k
// of a region lies at its address + r * stride + k * 3. pixelBytes 4 is also
// drawn (a fourth byte travels with every copied pixel and is 255 on the
// sheet's back); any other value draws nothing. The three regions share
// width, height and stride, and destination overlaps neither source. Only
// destination is written, and only inside the region; pixels not written keep
// the outgoing copy. Returns 1 always. No allocation, no state between calls.
//
// It copies the revealed part of each row whole and evaluates the roll only
// where it is, in SSE2 lanes, or AVX where the processor offers it (asked on
// every call); the frames are byte for byte those of the plain reference
// renderer, RenderPeelReference (render_peel_reference.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "peel/peel_types.h"

namespace peel {

int32_t RenderPeel(const uint8_t* outgoing, const uint8_t* incoming, uint8_t* destination,
                   int32_t width, int32_t height, int32_t pixelBytes, int32_t stride,
                   float percent, float curlAngle, PeelCorner corner, BackColour backColour);

// The outgoing copy and RenderPeel in one pass, for a destination that holds
// anything: the same bytes as copying every region row (width * pixelBytes
// bytes) from outgoing and then calling RenderPeel, but the revealed part of
// each row is written once, from incoming. The copy is made whenever width,
// height and pixelBytes are positive, even if nothing is drawn.
int32_t RenderPeelOverOutgoing(const uint8_t* outgoing, const uint8_t* incoming,
                               uint8_t* destination, int32_t width, int32_t height,
                               int32_t pixelBytes, int32_t stride, float percent, float curlAngle,
                               PeelCorner corner, BackColour backColour);

// The same with a fold, roll and back of the style's (peel_types.h); the
// default style gives the call above's bytes. The frames are those of
// RenderPeelReference with the style.
int32_t RenderPeelOverOutgoingStyled(const uint8_t* outgoing, const uint8_t* incoming,
                               uint8_t* destination, int32_t width, int32_t height,
                               int32_t pixelBytes, int32_t stride, float percent, float curlAngle,
                               PeelCorner corner, BackColour backColour, const PeelStyle& style);

// RenderPeelOverOutgoing's frame in ranges of canonical rows, for a caller that
// shares one frame among threads:
//
//   std::vector<double> table(PeelColumnTableSize(width));   // the caller's storage
//   PeelFrame frame;
//   PreparePeelFrame(&frame, table.data(), table.size(), outgoing, incoming, destination,
//                    width, height, pixelBytes, stride, percent, curlAngle, corner, colour);
//   RenderPeelRows(frame, 0, 540);                       // on one thread
//   RenderPeelRows(frame, 540, PeelFrameRows(frame));    // on another
//
// Ranges that cover [0, PeelFrameRows(frame)) once, drawn in any order on any
// threads, write the bytes of one RenderPeelOverOutgoing call with the same
// arguments. PreparePeelFrame writes only the frame and the table; the ranges
// only read them, and each writes only its own rows (canonical row i is memory
// row i, or height - 1 - i where the corner mirrors rows). A table shorter than
// PeelColumnTableSize(width) is not used: u is then formed where it is needed.
// The frame points into the table and the pictures; it is not to be copied.
constexpr size_t kPeelColumnTablePadding = 8;
constexpr size_t PeelColumnTableSize(int32_t width) {
  return width > 0 ? static_cast<size_t>(width) + kPeelColumnTablePadding : 0;
}

struct PeelFrame {
  PeelFrame() = default;
  PeelFrame(const PeelFrame&) = delete;
  PeelFrame& operator=(const PeelFrame&) = delete;
  alignas(16) unsigned char state[512];  // formed by PreparePeelFrame
};

void PreparePeelFrame(PeelFrame* frame, double* columnTable, size_t columnTableSize,
                      const uint8_t* outgoing, const uint8_t* incoming, uint8_t* destination,
                      int32_t width, int32_t height, int32_t pixelBytes, int32_t stride,
                      float percent, float curlAngle, PeelCorner corner, BackColour backColour);
void PreparePeelFrame(PeelFrame* frame, double* columnTable, size_t columnTableSize,
                      const uint8_t* outgoing, const uint8_t* incoming, uint8_t* destination,
                      int32_t width, int32_t height, int32_t pixelBytes, int32_t stride,
                      float percent, float curlAngle, PeelCorner corner, BackColour backColour,
                      const PeelStyle& style);

// The rows to cover: the region's height, or 0 when it has no pixels.
int32_t PeelFrameRows(const PeelFrame& frame);

// Canonical rows [first, end), clipped to [0, PeelFrameRows(frame)).
void RenderPeelRows(const PeelFrame& frame, int32_t first, int32_t end);

}  // namespace peel
