// peel_frames.h - the peel between two output frames, drawn as the frei0r plug-in draws it.
//
//   RgbaConverter rgba(1280, 720, AVCOL_SPC_BT709);
//   rgba.ToRgba(*outgoingYuv, *a);  rgba.ToRgba(*incomingYuv, *b);
//   PeelRenderer renderer(1280, 720, 0);                       // workers: 0 automatic
//   renderer.Render(JoinRequest(options, join, k, frames), LookOf(options), *a, *b, *out);
//   FramePtr yuv = rgba.ToYuv(*out);
//
// RGBA frames are bytes R, G, B, A, the top row first, rows frame.linesize[0]
// apart; the three frames of a Render share size and stride. The renderer and
// its rules are the frei0r plug-in's, so a frame equals the editors' frame of
// the same pictures and progress. Throws JoinError when out of memory.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "peel/peel_look.h"
#include "peel/peel_request.h"
#include "tools/peel_join/av_handles.h"
#include "tools/peel_join/join_options.h"
#include "workers/worker_pool.h"

namespace peel_join {

// The progress of frame k of a join of `frames` frames: k / (frames - 1), in 0..1.
float JoinProgress(int64_t k, int64_t frames);

// Frame k of join `join` (0: the first) as the renderer takes it, top row first.
peel::PeelRequest JoinRequest(const JoinOptions& options, size_t join, int64_t k, int64_t frames);

// An RGBA frame of this size, its rows 64-byte aligned.
FramePtr NewRgbaFrame(int32_t width, int32_t height);

// yuv420p (limited range) and RGBA at one size, both ways, by libswscale on a
// few threads, with the same matrix both ways, so a pixel the peel leaves
// alone comes back as it was.
class RgbaConverter {
 public:
  RgbaConverter(int32_t width, int32_t height, AVColorSpace matrix);
  void ToRgba(const AVFrame& yuv, AVFrame& rgba);
  FramePtr ToYuv(const AVFrame& rgba);

 private:
  SwsPtr toRgba_;
  SwsPtr toYuv_;
  int32_t width_;
  int32_t height_;
};

class PeelRenderer {
 public:
  PeelRenderer(int32_t width, int32_t height, int32_t workers);
  // One frame of the peel from `outgoing` to `incoming` into `out` in `look`, rows on the pool.
  void Render(const peel::PeelRequest& request, peel::PeelLook look, const AVFrame& outgoing,
              const AVFrame& incoming, AVFrame& out);

 private:
  int32_t width_;
  int32_t height_;
  std::vector<double> columnTable_;
  std::unique_ptr<peel::PeelLookFrame> lookFrame_;  // about 33 KB: not on the stack
  peel_workers::WorkerPool pool_;
};

}  // namespace peel_join
