#include "obs/staged_peel.h"

#include <obs.h>
#include <util/platform.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "peel/render_peel.h"
#include "workers/peel_look_pool.h"
#include "workers/worker_pool.h"

namespace peel_obs {

namespace {

bool EightBit(gs_color_format format) { return format == GS_RGBA || format == GS_BGRA; }

bool Fits(gs_texture_t* texture, uint32_t cx, uint32_t cy) {
  return texture != nullptr && gs_texture_get_width(texture) == cx &&
         gs_texture_get_height(texture) == cy;
}

// The format both sides are peeled in; GS_UNKNOWN when they cannot be.
gs_color_format PairFormat(gs_texture_t* a, gs_texture_t* b, uint32_t cx, uint32_t cy) {
  const bool hasA = Fits(a, cx, cy), hasB = Fits(b, cx, cy);
  if (!hasA && !hasB) return GS_UNKNOWN;
  const gs_color_format format = gs_texture_get_color_format(hasA ? a : b);
  if (!EightBit(format)) return GS_UNKNOWN;
  if (hasA && hasB && gs_texture_get_color_format(b) != format) return GS_UNKNOWN;
  return format;
}

// The renderer's sizes are 32-bit, with a stride of width * 4.
constexpr uint64_t kFreshPairNs = 100000000;  // 100 ms

bool RendererSize(uint32_t cx, uint32_t cy) {
  constexpr uint32_t kMax = std::numeric_limits<int32_t>::max() / 4;
  return cx > 0 && cy > 0 && cx <= kMax && cy <= kMax;
}

}  // namespace

float PeelProgress(float t) {
  if (!(t > 0.0f)) return 0.0f;
  return t < 1.0f ? t : 1.0f;
}

peel::PeelRequest RequestFor(const PeelSettings& settings, float progress, bool redFirst) {
  peel::PeelRequest request{};
  request.progress = progress;
  request.reverse = settings.reverse;
  request.corner = peel::CornerCode(settings.corner, peel::RowOrder::topRowFirst);
  // The renderer writes backColour.blue into byte 0.
  const double red = settings.red, green = settings.green, blue = settings.blue;
  request.backColour =
      redFirst ? peel::BackColour{blue, green, red} : peel::BackColour{red, green, blue};
  return request;
}

StagedPeel::StagedPeel() {
  const char* staging = std::getenv("PEEL_OBS_STAGING");
  doubleBuffered_ = staging == nullptr || std::strcmp(staging, "single") != 0;
}

StagedPeel::~StagedPeel() = default;

void StagedPeel::Release() {
  ReleaseFrames();
  gs_samplerstate_destroy(point_);
  point_ = nullptr;
}

void StagedPeel::ReleaseFrames() {
  for (auto& pair : stage_) {
    for (gs_stagesurf_t*& surface : pair) {
      gs_stagesurface_destroy(surface);
      surface = nullptr;
    }
  }
  gs_texture_destroy(output_);
  output_ = nullptr;
  cx_ = cy_ = 0;
  format_ = GS_UNKNOWN;
}

void StagedPeel::Draw(const PeelSettings& settings, gs_texture_t* a, gs_texture_t* b, float t,
                      uint32_t cx, uint32_t cy) {
  const float progress = PeelProgress(t);
  gs_texture_t* nearer = progress < 0.5f ? a : b;
  const gs_color_format format = PairFormat(a, b, cx, cy);
  // The end frames are the sources themselves, as the renderer would copy them.
  if (progress == 0.0f || progress == 1.0f || format == GS_UNKNOWN || !RendererSize(cx, cy) ||
      !Prepare(cx, cy, format)) {
    previousStaged_ = false;  // the next peeled frame must not show older pictures
    DrawTexture(nearer, cx, cy);
    return;
  }
  // A pair staged longer ago than a frame or two (drawing paused) is not shown.
  const uint64_t now = os_gettime_ns();
  if (restart_.exchange(false) || now - stagedAt_ > kFreshPairNs) previousStaged_ = false;
  stagedAt_ = now;
  const int slot = frame_ & 1;
  frame_ ^= 1;
  gs_texture_t* const sides[2] = {a, b};
  for (int side = 0; side < 2; ++side) {
    staged_[slot][side] = Fits(sides[side], cx, cy);
    if (staged_[slot][side]) gs_stage_texture(stage_[slot][side], sides[side]);
  }
  const int read = doubleBuffered_ && previousStaged_ ? slot ^ 1 : slot;
  previousStaged_ = true;
  if (!PeelStaged(settings, progress, read, format == GS_RGBA)) {
    DrawTexture(nearer, cx, cy);
    return;
  }
  DrawTexture(output_, cx, cy);
}

// Surfaces, output texture and buffers for frames of this size and format.
bool StagedPeel::Prepare(uint32_t cx, uint32_t cy, gs_color_format format) {
  if (cx == cx_ && cy == cy_ && format == format_) return true;
  ReleaseFrames();
  previousStaged_ = false;
  const int32_t width = static_cast<int32_t>(cx), height = static_cast<int32_t>(cy);
  try {
    blank_.assign(static_cast<size_t>(width) * 4 * static_cast<size_t>(height), 0);
    columnTable_.resize(peel::PeelColumnTableSize(width));
    if (lookFrame_ == nullptr) lookFrame_.reset(new peel::PeelLookFrame);
  } catch (const std::bad_alloc&) {
    return false;
  }
  bool made = true;
  for (auto& pair : stage_) {
    for (gs_stagesurf_t*& surface : pair) {
      surface = gs_stagesurface_create(cx, cy, format);
      made = made && surface != nullptr;
    }
  }
  output_ = gs_texture_create(cx, cy, format, 1, nullptr, GS_DYNAMIC);
  if (!made || output_ == nullptr) {
    ReleaseFrames();
    return false;
  }
  cx_ = cx;
  cy_ = cy;
  format_ = format;
  return true;
}

// The side's staged rows, packed (copied when the map pads them, then
// unmapped at once; *mapped tells whether it is still mapped); the blank
// picture for a side not staged; nullptr when the map fails.
const uint8_t* StagedPeel::MapSide(int slot, int side, bool* mapped) {
  *mapped = false;
  if (!staged_[slot][side]) return blank_.data();
  uint8_t* data = nullptr;
  uint32_t linesize = 0;
  if (!gs_stagesurface_map(stage_[slot][side], &data, &linesize)) return nullptr;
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
  gs_stagesurface_unmap(stage_[slot][side]);
  return copy.data();
}

// Maps the pair `slot`, peels it into the output texture and unmaps.
bool StagedPeel::PeelStaged(const PeelSettings& settings, float progress, int slot, bool redFirst) {
  bool mappedSide[2];
  const uint8_t* a = MapSide(slot, 0, &mappedSide[0]);
  const uint8_t* b = MapSide(slot, 1, &mappedSide[1]);
  uint8_t* out = nullptr;
  uint32_t linesize = 0;
  const bool mapped = a != nullptr && b != nullptr && gs_texture_map(output_, &out, &linesize);
  if (mapped) {
    const int32_t stride = static_cast<int32_t>(cx_) * 4;
    const bool packed = linesize == static_cast<uint32_t>(stride);
    if (!packed) packed_.resize(blank_.size());
    const int32_t width = static_cast<int32_t>(cx_), height = static_cast<int32_t>(cy_);
    const Pictures pictures{a, b, packed ? out : packed_.data(), width, height, stride};
    const peel::PeelLook look = LookOf(settings, width, height, redFirst);
    Render(RequestFor(settings, progress, redFirst), look, pictures);
    for (uint32_t row = 0; !packed && row < cy_; ++row) {
      std::memcpy(out + static_cast<size_t>(row) * linesize,
                  packed_.data() + static_cast<size_t>(row) * stride, stride);
    }
    gs_texture_unmap(output_);
  }
  for (int side = 0; side < 2; ++side) {
    if (mappedSide[side]) gs_stagesurface_unmap(stage_[slot][side]);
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
  gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
  gs_eparam_t* image = gs_effect_get_param_by_name(effect, "image");
  const bool srgb = gs_framebuffer_srgb_enabled();
  gs_enable_framebuffer_srgb(false);
  gs_effect_set_texture(image, texture);
  if (point_ != nullptr) gs_effect_set_next_sampler(image, point_);
  while (gs_effect_loop(effect, "Draw")) gs_draw_sprite(texture, 0, cx, cy);
  gs_enable_framebuffer_srgb(srgb);
}

}  // namespace peel_obs
