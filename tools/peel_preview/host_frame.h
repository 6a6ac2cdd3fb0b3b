// host_frame.h - pictures as the host hands them to the effect, and one frame
// of the peel rendered from them by the renderer's per-frame request, as the
// host's entry vxDLLApplyEffect renders it.
//
//   PeelRenderer r(from, to, PeelSettings{ScreenCorner::TopLeft, false, {255, 255, 255}});
//   Picture frame = r.Render(FrameProgress(k, frameCount));
//   PeelRenderer other(r);   // shares the sources, has its own destination:
//                            // one per thread, rendering at the same time
//
// Host frames are 24-bit device-independent bitmaps as a host keeps them:
// blue, green, red, each row padded to a multiple of 4 bytes, and the first
// row in memory is the BOTTOM row of the picture. Pictures (picture.h) are
// red, green, blue, top row first; the conversion turns both over.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "peel/peel_look.h"
#include "tools/peel_preview/picture.h"
#include "tools/peel_preview/preview_options.h"
#include "workers/worker_pool.h"

namespace peel_preview {

struct HostFrame {
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;         // bytes from one memory row to the next
  std::vector<uint8_t> bits;  // height * stride bytes
};

HostFrame ToHostFrame(const Picture& picture);
Picture FromHostFrame(const HostFrame& frame);

// Progress of frame `index` of `count`: 0 for the first, exactly 1 for the last.
float FrameProgress(int32_t index, int32_t count);

struct PeelSettings {
  ScreenCorner corner;
  bool reverse;
  Rgb backColour;
  int32_t rowWorkers = 1;  // threads that share each frame's rows (1: this thread alone)
  bool smooth = false;     // RenderPeelSmooth's frames instead of the exact ones
  double shadow = 0.0;     // the lifted sheet's shadow, 0 (none) to 1 (peel_shadow.h)
  double foldAngle = 60.0;  // the look controls (peel_look.h)
  double rollSize = 1.0;
  double seeThrough = 0.0;
  double light = 1.0;
};

// Holds the two sources and the destination in host form, so a frame costs
// one call of the renderer (and, for Render, one conversion back). Copies share the sources
// (read only) and each has a destination of its own.
class PeelRenderer {
 public:
  // `from` and `to` must have the same size; each is released once converted.
  PeelRenderer(Picture from, Picture to, PeelSettings settings);
  // With a picture of the same size on the sheet's back.
  PeelRenderer(Picture from, Picture to, Picture back, PeelSettings settings);
  PeelRenderer(const PeelRenderer& other);
  PeelRenderer(PeelRenderer&&) = default;
  PeelRenderer& operator=(const PeelRenderer&) = delete;
  // The frame in host form, valid until the next call on this renderer.
  const HostFrame& RenderFrame(float progress);
  Picture Render(float progress) { return FromHostFrame(RenderFrame(progress)); }

 private:
  std::shared_ptr<const HostFrame> from_;
  std::shared_ptr<const HostFrame> to_;
  std::shared_ptr<const HostFrame> back_;  // or null
  HostFrame destination_;
  PeelSettings settings_;
  // The frame's column table and, with rowWorkers > 1, the pool (its threads
  // start with the first frame), each copy its own.
  void StartPool();
  std::unique_ptr<peel_workers::WorkerPool> pool_;
  std::vector<double> columnTable_;
  std::unique_ptr<peel::PeelLookFrame> lookFrame_;  // too large for a stack
};

}  // namespace peel_preview
