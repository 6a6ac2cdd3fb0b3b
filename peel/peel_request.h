// peel_request.h - one frame of the transition as any host asks for it.
//
// Usage:
//   PeelRequest request{progress, reverse, corner, BackColour{red, green, blue}};
//   RenderPeelRequest(request, sourceA, sourceB, destination, width, height, 3, stride);
//
// Pixels are pixelBytes (3 or 4) bytes; backColour.blue goes into byte 0,
// green into byte 1, red into byte 2, so a host whose byte 0 is red hands the
// colour with red and blue swapped. The region's memory row r lies at its
// address + r * stride in all three buffers, and destination overlaps neither
// source. Progress +0 and -0 copy source A's region, exactly 1.0 source B's
// (by bit pattern alone); anything else peels the outgoing source over the
// incoming one. Returns 1 always. No allocation, no state between calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "peel/peel_types.h"
#include "peel/render_peel.h"

namespace peel {

struct PeelSmoothFrame;  // render_peel_smooth.h

struct PeelRequest {
  float progress;         // 0 shows source A, 1 source B
  bool reverse;           // source B is the sheet and rolls back down over A
  PeelCorner corner;      // 1..4; 0 (none) leaves the outgoing copy alone
  BackColour backColour;  // channel intensities 0..255, in the frame's byte order
};

// Which frame a progress value asks for, from its bit pattern alone:
// +0 and -0 show source A, exactly 1.0 shows source B, anything else peels.
enum class EndFrame { none, sourceA, sourceB };
EndFrame EndFrameOf(float progress);

// The renderer's two angles, each single-precision step rounded to 32 bits.
struct PeelInputs {
  float percent;    // progress * 100, or 100 - that in reverse
  float curlAngle;  // percent + 70
};
PeelInputs PreparePeelInputs(const PeelRequest& request);

// What the renderer draws for a request: an end frame is its source with no
// corner (0), so it is drawn as a plain copy.
struct PeelRequestFrame {
  const uint8_t* outgoing;
  const uint8_t* incoming;
  PeelInputs in;
  PeelCorner corner;
};
PeelRequestFrame RequestFrameOf(const PeelRequest& request, const uint8_t* sourceA,
                                const uint8_t* sourceB);

int32_t RenderPeelRequest(const PeelRequest& request, const uint8_t* sourceA,
                          const uint8_t* sourceB, uint8_t* destination, int32_t width,
                          int32_t height, int32_t pixelBytes, int32_t stride);

// RenderPeelRequest's frame for RenderPeelRows (render_peel.h), end frames
// included: ranges covering [0, PeelFrameRows(*frame)) write its bytes.
//   PreparePeelRequestFrame(&frame, table, size, request, a, b, out, width, height, 4, stride);
void PreparePeelRequestFrame(PeelFrame* frame, double* columnTable, size_t columnTableSize,
                             const PeelRequest& request, const uint8_t* sourceA,
                             const uint8_t* sourceB, uint8_t* destination, int32_t width,
                             int32_t height, int32_t pixelBytes, int32_t stride);
// With a fold, roll and back of the style's (peel_types.h).
void PreparePeelRequestFrame(PeelFrame* frame, double* columnTable, size_t columnTableSize,
                             const PeelRequest& request, const uint8_t* sourceA,
                             const uint8_t* sourceB, uint8_t* destination, int32_t width,
                             int32_t height, int32_t pixelBytes, int32_t stride,
                             const PeelStyle& style);
// The same for the smooth renderer: ranges by RenderPeelSmoothRows give the
// frame of RenderPeelRequest with RenderPeelSmooth (render_peel_smooth.h;
// defined in peel_request_smooth.cpp, apart from the exact frames).
void PreparePeelRequestSmoothFrame(PeelSmoothFrame* frame, double* columnTable,
                                   size_t columnTableSize, const PeelRequest& request,
                                   const uint8_t* sourceA, const uint8_t* sourceB,
                                   uint8_t* destination, int32_t width, int32_t height,
                                   int32_t pixelBytes, int32_t stride);
void PreparePeelRequestSmoothFrame(PeelSmoothFrame* frame, double* columnTable,
                                   size_t columnTableSize, const PeelRequest& request,
                                   const uint8_t* sourceA, const uint8_t* sourceB,
                                   uint8_t* destination, int32_t width, int32_t height,
                                   int32_t pixelBytes, int32_t stride, const PeelStyle& style);

// The same with another renderer of RenderPeelOverOutgoing's arguments (the
// smooth one, render_peel_smooth.h) in its place; the end frames stay copies.
using PeelRenderer = int32_t (*)(const uint8_t* outgoing, const uint8_t* incoming,
                                 uint8_t* destination, int32_t width, int32_t height,
                                 int32_t pixelBytes, int32_t stride, float percent,
                                 float curlAngle, PeelCorner corner, BackColour backColour);
int32_t RenderPeelRequest(const PeelRequest& request, const uint8_t* sourceA,
                          const uint8_t* sourceB, uint8_t* destination, int32_t width,
                          int32_t height, int32_t pixelBytes, int32_t stride,
                          PeelRenderer render);

}  // namespace peel
