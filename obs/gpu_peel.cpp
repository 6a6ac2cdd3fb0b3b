/*
 * Draws one transition frame with a shader effect, or one source unpeeled where the peel does not
 * apply. Draw loads the effect and its helper objects on first use, checks the two textures, sets
 * the effect's parameters and runs its passes. Release drops the objects and lets a later Draw
 * load them again.
 */
#include "obs/gpu_peel.h"

#include <obs-module.h>
#include <obs.h>

#include "obs/staged_peel.h"

namespace peel_obs {
namespace {

bool Fits(gs_texture_t* texture, uint32_t cx, uint32_t cy) {
  return texture != nullptr && gs_texture_get_width(texture) == cx &&
         gs_texture_get_height(texture) == cy;
}

// The shader's corner parameter counts the corners in this order.
static_assert(static_cast<int>(peel::ScreenCorner::BottomRight) == 0 &&
                  static_cast<int>(peel::ScreenCorner::BottomLeft) == 1 &&
                  static_cast<int>(peel::ScreenCorner::TopRight) == 2 &&
                  static_cast<int>(peel::ScreenCorner::TopLeft) == 3,
              "corner 0 bottom-right, 1 bottom-left, 2 top-right, 3 top-left");

bool EightBit(gs_texture_t* texture) {
  const gs_color_format format = gs_texture_get_color_format(texture);
  return format == GS_RGBA || format == GS_BGRA;
}

}  // namespace

bool GpuPeel::Load() {
  if (tried_) return effect_ != nullptr;
  // Set before the work, so a failed load is not repeated for every frame and the texture and
  // sampler below are not created a second time over the first.
  tried_ = true;
  char* path = obs_module_file("peel.effect");
  if (path == nullptr) {
    blog(LOG_ERROR, "[peel] peel.effect is not in the module's data folder");
    return false;
  }
  char* error = nullptr;
  effect_ = gs_effect_create_from_file(path, &error);
  if (effect_ == nullptr) {
    blog(LOG_ERROR, "[peel] %s does not compile: %s", path, error != nullptr ? error : "");
  }
  bfree(error);
  bfree(path);
  // One transparent pixel is enough for a missing side of any size, as the effect is told the
  // picture size separately.
  const uint8_t transparent[4] = {0, 0, 0, 0};
  const uint8_t* levels[1] = {transparent};
  clear_ = gs_texture_create(1, 1, GS_RGBA, 1, levels, 0);
  gs_sampler_info info{};
  info.filter = GS_FILTER_POINT;
  info.address_u = info.address_v = info.address_w = GS_ADDRESS_CLAMP;
  point_ = gs_samplerstate_create(&info);
  return effect_ != nullptr;
}

void GpuPeel::Release() {
  gs_effect_destroy(effect_);
  gs_texture_destroy(clear_);
  gs_samplerstate_destroy(point_);
  effect_ = nullptr;
  clear_ = nullptr;
  point_ = nullptr;
  tried_ = false;
}

bool GpuPeel::Draw(const PeelSettings& settings, gs_texture_t* a, gs_texture_t* b, float t,
                   uint32_t cx, uint32_t cy) {
  if (!Load()) return false;
  const float progress = PeelProgress(t);
  // At exactly 0.5 the incoming picture b counts as the nearer one.
  gs_texture_t* nearer = progress < 0.5f ? a : b;
  const bool hasA = Fits(a, cx, cy), hasB = Fits(b, cx, cy);
  // Only a side that fits has its format checked, since the other is replaced by clear_. With a an
  // 8-bit fit and b null the peel is drawn; with b a fitting 16-bit texture it is not, and with
  // neither side fitting it is not.
  const bool eightBit = (hasA || hasB) && (!hasA || EightBit(a)) && (!hasB || EightBit(b));
  if (progress == 0.0f || progress == 1.0f || !eightBit || cx == 0 || cy == 0) {
    DrawSource(nearer, cx, cy);
    return true;
  }
  // The parameters must be set before the gs_effect_loop below, which hands them to the shader as
  // each pass begins.
  gs_effect_set_texture(gs_effect_get_param_by_name(effect_, "tex_a"), hasA ? a : clear_);
  gs_effect_set_texture(gs_effect_get_param_by_name(effect_, "tex_b"), hasB ? b : clear_);
  gs_effect_set_float(gs_effect_get_param_by_name(effect_, "progress"), progress);
  // The cast relies on the order asserted above: TopRight reaches the shader as 2.
  gs_effect_set_int(gs_effect_get_param_by_name(effect_, "corner"),
                    static_cast<int>(settings.corner));
  gs_effect_set_bool(gs_effect_get_param_by_name(effect_, "reverse"), settings.reverse);
  vec3 back;
  // The settings hold the colour on a 0 to 255 scale and the shader takes 0 to 1, so 51 becomes
  // 0.2.
  vec3_set(&back, settings.red / 255.0f, settings.green / 255.0f, settings.blue / 255.0f);
  gs_effect_set_vec3(gs_effect_get_param_by_name(effect_, "backColor"), &back);
  gs_effect_set_bool(gs_effect_get_param_by_name(effect_, "smoothEdges"), settings.smooth);
  gs_effect_set_float(gs_effect_get_param_by_name(effect_, "shadow"),
                      static_cast<float>(settings.shadow));
  vec2 size;
  vec2_set(&size, static_cast<float>(cx), static_cast<float>(cy));
  gs_effect_set_vec2(gs_effect_get_param_by_name(effect_, "pictureSize"), &size);
  // The bytes as the shader writes them: no sRGB conversion on the way out.
  const bool srgb = gs_framebuffer_srgb_enabled();
  // This switch is state of the graphics context, not of the effect, so the value read above is
  // put back after the passes for whatever OBS draws next.
  gs_enable_framebuffer_srgb(false);
  while (gs_effect_loop(effect_, "Peel")) gs_draw_sprite(nullptr, 0, cx, cy);
  gs_enable_framebuffer_srgb(srgb);
  return true;
}

// A source 1:1 over (0,0)-(cx,cy), its bytes as they are, as the CPU path
// draws the frames it does not peel.
void GpuPeel::DrawSource(gs_texture_t* texture, uint32_t cx, uint32_t cy) {
  DrawBytesAsTheyAre(texture, point_, cx, cy);
}

}  // namespace peel_obs
