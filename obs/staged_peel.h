// staged_peel.h - one frame of the peel transition on OBS's graphics thread.
//
// Usage (inside an obs_transition_video_render callback, so the graphics
// context is held):
//   StagedPeel peel;                         // one per transition
//   peel.Draw(settings, a, b, t, cx, cy);    // draws the frame over (0,0)-(cx,cy)
//   peel.Release();                          // in the graphics context, before deletion
//
// Textures a (outgoing) and b (incoming) of 8-bit RGBA, cx x cy, are drawn
// 1:1 into render targets of the module's own, staged from there to memory,
// peeled by the project's renderer in the settings' look (smooth edges,
// shadow) with its rows on a worker pool, written into a dynamic RGBA texture
// and drawn as they are, point-sampled: the bytes of the frei0r plug-in's
// frame for the same pictures. A side whose texture is not cx x cy (OBS's
// placeholder for a missing source) is a transparent picture. Any other format
// (16-bit, HDR), or both sides missing, draws the nearer source as OBS's
// default effect draws it.
//
// Each frame stages the textures it is handed and maps them itself, so a
// frame shows exactly its own pictures: OBS may draw a transition for several
// views in one tick, and a source's picture may change between ticks.
#pragma once

#include <graphics/graphics.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "peel/peel_look.h"
#include "peel/peel_request.h"
#include "peel/screen_corner.h"

#include "obs/look_of.h"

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
  std::shared_ptr<peel_pictures::BackPicture> backPicture;  // or null: the outgoing picture seen through
};

// OBS's transition time as the peel's progress: clamped into 0..1, not-a-number 0.
float PeelProgress(float t);

// The request for an RGBA frame, rows top first.
peel::PeelRequest RequestFor(const PeelSettings& settings, float progress);

// The texture 1:1 over (0,0)-(cx,cy) with OBS's default effect, sRGB
// conversion off, through `point` (point sampling) when given: its bytes reach
// the target as they are. Graphics context held.
void DrawBytesAsTheyAre(gs_texture_t* texture, gs_samplerstate_t* point, uint32_t cx,
                        uint32_t cy);

class StagedPeel {
 public:
  StagedPeel();
  ~StagedPeel();
  StagedPeel(const StagedPeel&) = delete;
  StagedPeel& operator=(const StagedPeel&) = delete;

  void Draw(const PeelSettings& settings, gs_texture_t* a, gs_texture_t* b, float t, uint32_t cx,
            uint32_t cy);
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
  bool Prepare(uint32_t cx, uint32_t cy);
  bool Stage(int side, gs_texture_t* texture);
  bool PeelStaged(const PeelSettings& settings, float progress);
  const uint8_t* MapSide(int side, bool* mapped);
  void ReleaseFrames();
  void Render(const peel::PeelRequest& request, peel::PeelLook look, const Pictures& pictures);
  void DrawTexture(gs_texture_t* texture, uint32_t cx, uint32_t cy);

  uint32_t cx_ = 0, cy_ = 0;
  gs_texrender_t* copy_[2] = {nullptr, nullptr};   // [side]: the picture drawn
  gs_stagesurf_t* stage_[2] = {nullptr, nullptr};  // [side]: and staged from there
  bool staged_[2] = {false, false};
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
