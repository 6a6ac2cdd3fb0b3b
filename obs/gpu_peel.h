// gpu_peel.h - one frame of the peel transition drawn on OBS's GPU.
//
// Usage (inside an obs_transition_video_render callback, so the graphics
// context is held):
//   GpuPeel peel;                                   // one per transition
//   if (!peel.Draw(settings, a, b, t, cx, cy)) {}   // false: draw it another way
//   peel.Release();                                 // in the graphics context
//
// The effect peel.effect (made from glsl/peel.glsl) draws the frame straight
// from textures a (outgoing) and b (incoming) over (0,0)-(cx,cy): nothing is
// copied to memory. Its frames are the smooth CPU frames to a level or two
// (the exact ones with smooth edges off). As on the CPU path, the end frames
// are the sources themselves, a side whose texture is not cx x cy is a
// transparent picture, and 16-bit or HDR sources are drawn without the peel
// (the nearer one). Draw returns false only when the effect cannot be loaded.
#pragma once

#include <graphics/graphics.h>

#include <cstdint>

#include "obs/staged_peel.h"

namespace peel_obs {

class GpuPeel {
 public:
  GpuPeel() = default;
  GpuPeel(const GpuPeel&) = delete;
  GpuPeel& operator=(const GpuPeel&) = delete;

  bool Draw(const PeelSettings& settings, gs_texture_t* a, gs_texture_t* b, float t, uint32_t cx,
            uint32_t cy);
  // Frees the GPU objects; graphics context held.
  void Release();

 private:
  bool Load();
  void DrawSource(gs_texture_t* texture, uint32_t cx, uint32_t cy);

  bool tried_ = false;  // the effect is loaded once; a failure is not retried
  gs_effect_t* effect_ = nullptr;
  gs_texture_t* clear_ = nullptr;  // 1 x 1 transparent: a missing side
  gs_samplerstate_t* point_ = nullptr;
};

}  // namespace peel_obs
