// staged_peel.h - one frame of the peel transition on OBS's graphics thread.
//
// Usage (inside an obs_transition_video_render callback, so the graphics
// context is held):
//   StagedPeel peel;                         // one per transition
//   peel.Draw(settings, a, b, t, cx, cy);    // draws the frame over (0,0)-(cx,cy)
//   peel.Release();                          // in the graphics context, before deletion
//
// Textures a (outgoing) and b (incoming) of 8-bit RGBA or BGRA, cx x cy, are
// staged to memory, peeled by the project's renderer in the settings' look
// (smooth edges, shadow) with its rows on a worker pool, written into a
// dynamic texture of their format and drawn as they are, point-sampled: the
// bytes of the frei0r plug-in's frame for the same pictures. A side whose
// texture is not cx x cy (OBS's placeholder for a missing source) is a
// transparent picture. Any other format (16-bit, HDR), or both sides missing,
// draws the nearer source as OBS's default effect draws it.
//
// Staging is double-buffered: each frame stages both sides into one pair of
// surfaces and maps the pair staged by the frame before, so the map does not
// wait for this frame's copy; the first frame of a run (after Restart, a size
// or format change, a frame drawn without the peel, a pause over 100 ms) maps
// its own pair. PEEL_OBS_STAGING=single in the
// environment maps every frame's own pair (for measuring the difference).
#pragma once

#include <graphics/graphics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "peel/peel_look.h"
#include "peel/peel_request.h"
#include "peel/screen_corner.h"

#include "obs/back_picture.h"

namespace peel_workers {
class WorkerPool;
}

namespace peel_obs {

struct PeelSettings {
  peel::ScreenCorner corner = peel::ScreenCorner::BottomRight;
  bool reverse = false;
  uint8_t red = 255, green = 255, blue = 255;
  bool smooth = true;
  double shadow = peel::kDefaultShadow;  // 0 none .. 1 the darkest
  // The look controls (peel_look.h); the renderer clamps them.
  double foldAngle = peel::kDefaultFoldAngle;
  double rollSize = 1.0;
  double seeThrough = 0.0;
  double light = 1.0;
  std::shared_ptr<BackPicture> backPicture;  // or null: the outgoing picture seen through
};

// OBS's transition time as the peel's progress: clamped into 0..1, not-a-number 0.
float PeelProgress(float t);

// The request for a frame whose byte 0 is red (RGBA) or blue (BGRA); rows top first.
peel::PeelRequest RequestFor(const PeelSettings& settings, float progress, bool redFirst);

class StagedPeel {
 public:
  StagedPeel();
  ~StagedPeel();
  StagedPeel(const StagedPeel&) = delete;
  StagedPeel& operator=(const StagedPeel&) = delete;

  void Draw(const PeelSettings& settings, gs_texture_t* a, gs_texture_t* b, float t, uint32_t cx,
            uint32_t cy);
  // The next frame maps its own pictures (a new transition starts); any thread.
  void Restart() { restart_.store(true); }
  // Frees the GPU objects; graphics context held.
  void Release();

 private:
  struct Pictures {
    const uint8_t* a;
    const uint8_t* b;
    uint8_t* out;
    int32_t width;
    int32_t height;
    int32_t stride;
  };
  bool Prepare(uint32_t cx, uint32_t cy, gs_color_format format);
  bool PeelStaged(const PeelSettings& settings, float progress, int slot, bool redFirst);
  const uint8_t* MapSide(int slot, int side, bool* mapped);
  void ReleaseFrames();
  void Render(const peel::PeelRequest& request, peel::PeelLook look, const Pictures& pictures);
  void DrawTexture(gs_texture_t* texture, uint32_t cx, uint32_t cy);

  std::atomic<bool> restart_{true};
  bool doubleBuffered_;
  bool previousStaged_ = false;  // the other pair holds the frame before's pictures
  uint64_t stagedAt_ = 0;        // os_gettime_ns of the last staging
  int frame_ = 0;
  uint32_t cx_ = 0, cy_ = 0;
  gs_color_format format_ = GS_UNKNOWN;
  gs_stagesurf_t* stage_[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};  // [pair][side]
  bool staged_[2][2] = {{false, false}, {false, false}};
  gs_texture_t* output_ = nullptr;
  gs_samplerstate_t* point_ = nullptr;
  std::vector<uint8_t> blank_;    // a missing side: transparent
  std::vector<uint8_t> rows_[2];  // a side whose mapped rows are not packed
  std::vector<uint8_t> packed_;   // the frame when the output's rows are not packed
  std::vector<double> columnTable_;
  std::unique_ptr<peel::PeelLookFrame> lookFrame_;  // about 33 KB
  std::unique_ptr<peel_workers::WorkerPool> pool_;
};

}  // namespace peel_obs
