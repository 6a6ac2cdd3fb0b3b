#include "obs/staged_peel.h"

#include <obs.h>

#include <cstring>
#include <limits>
#include <new>

#include "peel/render_peel.h"
#include "workers/peel_look_pool.h"
#include "workers/worker_pool.h"

namespace peel_obs {

namespace {

// A texture of another size counts as absent, because the renderer takes one size for both
// pictures.
bool Fits(gs_texture_t* texture, uint32_t cx, uint32_t cy) {
  return texture != nullptr && gs_texture_get_width(texture) == cx &&
         gs_texture_get_height(texture) == cy;
}

// Whether the pair can be peeled: 8-bit RGBA where a side is there, and one
// side at least. libobs renders a transition's sources into RGBA or, for
// 16-bit and HDR spaces, RGBA16F targets (gs_get_format_from_space), and its
// placeholder is RGBA: a transition is never handed BGRA.
bool PeelableRgba(gs_texture_t* a, gs_texture_t* b, uint32_t cx, uint32_t cy) {
  const bool hasA = Fits(a, cx, cy), hasB = Fits(b, cx, cy);
  if (!hasA && !hasB) return false;
  return (!hasA || gs_texture_get_color_format(a) == GS_RGBA) &&
         (!hasB || gs_texture_get_color_format(b) == GS_RGBA);
}

// The renderer's sizes are 32-bit, with a stride of width * 4.
bool RendererSize(uint32_t cx, uint32_t cy) {
  // 2147483647 / 4 = 536870911, and four times that is 2147483644, so the stride still fits in an
  // int32_t.
  constexpr uint32_t kMax = std::numeric_limits<int32_t>::max() / 4;
  return cx > 0 && cy > 0 && cx <= kMax && cy <= kMax;
}

}  // namespace

float PeelProgress(float t) {
  // Written as a negation so that NaN, which fails every comparison, also gives 0.
  if (!(t > 0.0f)) return 0.0f;
  return t < 1.0f ? t : 1.0f;
}

peel::PeelRequest RequestFor(const PeelSettings& settings, float progress) {
  peel::PeelRequest request{};
  request.progress = progress;
  request.reverse = settings.reverse;
  request.corner = peel::CornerCode(settings.corner, peel::RowOrder::topRowFirst);
  // The renderer writes backColour.blue into byte 0, which is red in RGBA.
  request.backColour = peel::BackColour{static_cast<double>(settings.blue),
                                        static_cast<double>(settings.green),
                                        static_cast<double>(settings.red)};
  return request;
}

StagedPeel::StagedPeel() = default;
StagedPeel::~StagedPeel() = default;

void StagedPeel::Release() {
  ReleaseFrames();
  gs_samplerstate_destroy(point_);
  point_ = nullptr;
}

void StagedPeel::ReleaseFrames() {
  for (int side = 0; side < 2; ++side) {
    gs_stagesurface_destroy(stage_[side]);
    stage_[side] = nullptr;
    gs_texrender_destroy(copy_[side]);
    copy_[side] = nullptr;
  }
  gs_texture_destroy(output_);
  output_ = nullptr;
  cx_ = cy_ = 0;
}

void StagedPeel::Draw(const PeelSettings& settings, gs_texture_t* a, gs_texture_t* b, float t,
                      uint32_t cx, uint32_t cy) {
  const float progress = PeelProgress(t);
  gs_texture_t* nearer = progress < 0.5f ? a : b;
  // The end frames are the sources themselves, as the renderer would copy them.
  if (progress == 0.0f || progress == 1.0f || !PeelableRgba(a, b, cx, cy) ||
      !RendererSize(cx, cy) || !Prepare(cx, cy)) {
    DrawTexture(nearer, cx, cy);
    return;
  }
  // The pictures this frame was handed, mapped in this frame: never an older frame's.
  gs_texture_t* const sides[2] = {a, b};
  for (int side = 0; side < 2; ++side) {
    staged_[side] = Fits(sides[side], cx, cy);
    if (staged_[side] && !Stage(side, sides[side])) {
      DrawTexture(nearer, cx, cy);
      return;
    }
  }
  if (!PeelStaged(settings, progress)) {
    DrawTexture(nearer, cx, cy);
    return;
  }
  DrawTexture(output_, cx, cy);
}

// Surfaces, output texture and buffers for RGBA frames of this size.
bool StagedPeel::Prepare(uint32_t cx, uint32_t cy) {
  if (cx == cx_ && cy == cy_) return true;
  ReleaseFrames();
  const int32_t width = static_cast<int32_t>(cx), height = static_cast<int32_t>(cy);
  try {
    blank_.assign(static_cast<size_t>(width) * 4 * static_cast<size_t>(height), 0);
    columnTable_.resize(peel::PeelColumnTableSize(width));
    if (lookFrame_ == nullptr) lookFrame_.reset(new peel::PeelLookFrame);
  } catch (const std::bad_alloc&) {
    return false;
  }
  bool made = true;
  for (int side = 0; side < 2; ++side) {
    stage_[side] = gs_stagesurface_create(cx, cy, GS_RGBA);
    copy_[side] = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
    made = made && stage_[side] != nullptr && copy_[side] != nullptr;
  }
  output_ = gs_texture_create(cx, cy, GS_RGBA, 1, nullptr, GS_DYNAMIC);
  if (!made || output_ == nullptr) {
    ReleaseFrames();
    return false;
  }
  cx_ = cx;
  cy_ = cy;
  return true;
}

// The side drawn 1:1 into a target of the module's own and staged from it.
// Staging the transition's texture itself, right after OBS drew the source
// into it, could read 64x64 tiles of its older content (zeros when it was just
// made) with Mesa's llvmpipe once the texture had been drawn from in an
// earlier frame; a target drawn here and staged at once reads what was drawn.
bool StagedPeel::Stage(int side, gs_texture_t* texture) {
  gs_texrender_t* copy = copy_[side];
  gs_texrender_reset(copy);
  if (!gs_texrender_begin(copy, cx_, cy_)) return false;
  gs_ortho(0.0f, static_cast<float>(cx_), 0.0f, static_cast<float>(cy_), -100.0f, 100.0f);
  gs_blend_state_push();
  gs_enable_blending(false);
  DrawTexture(texture, cx_, cy_);
  gs_blend_state_pop();
  gs_texrender_end(copy);
  gs_texture_t* drawn = gs_texrender_get_texture(copy);
  if (drawn == nullptr) return false;
  gs_stage_texture(stage_[side], drawn);
  return true;
}

// The side's staged rows, packed (copied when the map pads them, then
// unmapped at once; *mapped tells whether it is still mapped); the blank
// picture for a side not staged; nullptr when the map fails.
const uint8_t* StagedPeel::MapSide(int side, bool* mapped) {
  *mapped = false;
  if (!staged_[side]) return blank_.data();
  uint8_t* data = nullptr;
  uint32_t linesize = 0;
  if (!gs_stagesurface_map(stage_[side], &data, &linesize)) return nullptr;
  const size_t stride = static_cast<size_t>(cx_) * 4;
  if (linesize == stride) {
    *mapped = true;
    return data;
  }
  std::vector<uint8_t>& copy = rows_[side];
  copy.resize(blank_.size());
  for (uint32_t row = 0; row < cy_; ++row) {
    std::memcpy(copy.data() + row * stride, data + static_cast<size_t>(row) * linesize, stride);
  }
  gs_stagesurface_unmap(stage_[side]);
  return copy.data();
}

// Maps the staged pair, peels it into the output texture and unmaps.
bool StagedPeel::PeelStaged(const PeelSettings& settings, float progress) {
  bool mappedSide[2];
  const uint8_t* a = MapSide(0, &mappedSide[0]);
  const uint8_t* b = MapSide(1, &mappedSide[1]);
  uint8_t* out = nullptr;
  uint32_t linesize = 0;
  const bool mapped = a != nullptr && b != nullptr && gs_texture_map(output_, &out, &linesize);
  if (mapped) {
    const int32_t stride = static_cast<int32_t>(cx_) * 4;
    const bool packed = linesize == static_cast<uint32_t>(stride);
    if (!packed) packed_.resize(blank_.size());
    const int32_t width = static_cast<int32_t>(cx_), height = static_cast<int32_t>(cy_);
    const Pictures pictures{a, b, packed ? out : packed_.data(), width, height, stride};
    peel_pictures::BackPicture::Scaled held;
    const peel::PeelLook look = LookOf(settings, width, height, &held);
    Render(RequestFor(settings, progress), look, pictures);
    for (uint32_t row = 0; !packed && row < cy_; ++row) {
      std::memcpy(out + static_cast<size_t>(row) * linesize,
                  packed_.data() + static_cast<size_t>(row) * stride, stride);
    }
    gs_texture_unmap(output_);
  }
  for (int side = 0; side < 2; ++side) {
    if (mappedSide[side]) gs_stagesurface_unmap(stage_[side]);
  }
  return mapped;
}

// The one frame of the renderer in the look, its rows shared by the pool.
void StagedPeel::Render(const peel::PeelRequest& request, peel::PeelLook look, const Pictures& p) {
  const int workers = peel_workers::WorkersFor(0, p.width, p.height);
  if (workers > 1 && (pool_ == nullptr || pool_->Workers() != workers)) {
    pool_.reset(new (std::nothrow) peel_workers::WorkerPool(workers));
  }
  if (workers <= 1 || pool_ == nullptr) {
    peel::RenderPeelLookRequest(request, look, p.a, p.b, p.out, p.width, p.height, 4, p.stride,
                                columnTable_.data(), columnTable_.size());
    return;
  }
  peel_workers::RenderPeelLookOnPool(*pool_, lookFrame_.get(), columnTable_.data(),
                                     columnTable_.size(), request, look, p.a, p.b, p.out, p.width,
                                     p.height, 4, p.stride);
}

// The texture 1:1 over (0,0)-(cx,cy), its bytes as they are, under OBS's
// transition blending.
void StagedPeel::DrawTexture(gs_texture_t* texture, uint32_t cx, uint32_t cy) {
  if (texture == nullptr) return;
  if (point_ == nullptr) {
    gs_sampler_info info{};
    info.filter = GS_FILTER_POINT;
    info.address_u = info.address_v = info.address_w = GS_ADDRESS_CLAMP;
    point_ = gs_samplerstate_create(&info);
  }
  DrawBytesAsTheyAre(texture, point_, cx, cy);
}

void DrawBytesAsTheyAre(gs_texture_t* texture, gs_samplerstate_t* point, uint32_t cx,
                        uint32_t cy) {
  if (texture == nullptr) return;
  gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
  gs_eparam_t* image = gs_effect_get_param_by_name(effect, "image");
  const bool srgb = gs_framebuffer_srgb_enabled();
  gs_enable_framebuffer_srgb(false);
  gs_effect_set_texture(image, texture);
  if (point != nullptr) gs_effect_set_next_sampler(image, point);
  while (gs_effect_loop(effect, "Draw")) gs_draw_sprite(texture, 0, cx, cy);
  gs_enable_framebuffer_srgb(srgb);
}

}  // namespace peel_obs
