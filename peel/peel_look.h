// peel_look.h - one frame of a host's request in the look the Linux hosts
// offer: smooth edges and the lifted sheet's shadow, on one thread or in rows.
//
// Usage:
//   PeelLook look{true, 0.6};   // smooth edges, shadow 0.6
//   RenderPeelLookRequest(request, look, sourceA, sourceB, destination, width, height, 4, stride);
//
//   // or with the caller's column table, kept for frames of this width
//   std::vector<double> table(PeelColumnTableSize(width));
//   RenderPeelLookRequest(request, look, sourceA, sourceB, destination, width, height, 4, stride,
//                         table.data(), table.size());
//
//   // or shared among threads: the frame (about 33 KB) is formed once
//   PeelLookFrame frame;
//   PreparePeelLookFrame(&frame, table, tableSize, request, look, a, b, out, width, height,
//                        4, stride);
//   RenderPeelLookRows(frame, 0, 540);                          // on one thread
//   RenderPeelLookRows(frame, 540, PeelLookFrameRows(frame));   // on another
//
// Arguments, pixel order, stride and the return value (1) are those of
// RenderPeelRequest (peel_request.h); the table as in PreparePeelFrame
// (render_peel.h). The frame is the exact or the smooth one
// (render_peel_smooth.h), darkened by the shadow (peel_shadow.h) where it
// reaches. With shadow 0 the bytes are those of RenderPeelRequest with
// RenderPeelOverOutgoing or RenderPeelSmooth; end frames stay their sources.
// Ranges covering [0, PeelLookFrameRows(frame)) once, in any order on any
// threads, write the bytes of one RenderPeelLookRequest call. No allocation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "peel/peel_request.h"
#include "peel/peel_shadow.h"
#include "peel/render_peel_smooth.h"

namespace peel {

// The editors' default shadow: clear beside the fold, soft, never heavy.
constexpr double kDefaultShadow = 0.6;

// The controls' defaults leave every frame as it was; other values are
// clamped into their ranges (peel_types.h).
struct PeelLook {
  bool smooth = false;  // smooth (anti-aliased) edges
  double shadow = 0.0;  // 0 none .. 1 the darkest
  double foldAngle = kDefaultFoldAngle;  // degrees from the box's side, 15 .. 75
  double rollSize = 1.0;                 // the roll's radius as a factor, 0.25 .. 3
  // The back: the colour blended with a picture by seeThrough (0 the colour ..
  // 1 the picture). The picture is backPicture (the frame's size, pixel bytes
  // and stride, memory rows as the sources'), or the outgoing picture where
  // it is null: the sheet seen from behind, mirrored as its back shows it.
  double seeThrough = 0.0;
  const uint8_t* backPicture = nullptr;
  double light = 1.0;  // the roll's shading: 1 black edges .. 0 flat
};

// The renderers' style for a request's frame in this look.
PeelStyle StyleOfLook(const PeelLook& look, const PeelRequestFrame& frame);

struct PeelLookFrame {
  PeelLookFrame() = default;
  PeelLookFrame(const PeelLookFrame&) = delete;
  PeelLookFrame& operator=(const PeelLookFrame&) = delete;
  PeelSmoothFrame smooth;  // its exact frame alone without smooth edges
  PeelShadowFrame shadow;
  bool useSmooth = false;
};

void PreparePeelLookFrame(PeelLookFrame* frame, double* columnTable, size_t columnTableSize,
                          const PeelRequest& request, PeelLook look, const uint8_t* sourceA,
                          const uint8_t* sourceB, uint8_t* destination, int32_t width,
                          int32_t height, int32_t pixelBytes, int32_t stride);

int32_t PeelLookFrameRows(const PeelLookFrame& frame);

// Canonical rows [first, end), clipped: drawn, then shaded.
void RenderPeelLookRows(const PeelLookFrame& frame, int32_t first, int32_t end);

// On the calling thread. The column table (render_peel.h) is kept on the
// stack for frames up to 4096 columns; wider ones form each column's u where
// it is needed, which costs a wide frame a tenth to a quarter more.
int32_t RenderPeelLookRequest(const PeelRequest& request, PeelLook look, const uint8_t* sourceA,
                              const uint8_t* sourceB, uint8_t* destination, int32_t width,
                              int32_t height, int32_t pixelBytes, int32_t stride);

// The same bytes with the caller's column table, for a host that keeps one
// per size: every width takes the table. The table as in PreparePeelLookFrame
// (one shorter than PeelColumnTableSize(width) is not used); it is written, and
// must not be shared with a frame drawn at the same time.
int32_t RenderPeelLookRequest(const PeelRequest& request, PeelLook look, const uint8_t* sourceA,
                              const uint8_t* sourceB, uint8_t* destination, int32_t width,
                              int32_t height, int32_t pixelBytes, int32_t stride,
                              double* columnTable, size_t columnTableSize);

// The same frame from the plain renderers and the plain shadow, every pixel
// evaluated: slow, for tests and the benchmark.
int32_t RenderPeelLookReference(const PeelRequest& request, PeelLook look,
                                const uint8_t* sourceA, const uint8_t* sourceB,
                                uint8_t* destination, int32_t width, int32_t height,
                                int32_t pixelBytes, int32_t stride);

}  // namespace peel
