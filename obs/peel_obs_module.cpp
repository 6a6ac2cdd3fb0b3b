// The OBS Studio module: registers the transition "peel_transition" (Page
// Peel). Its settings are corner, reverse, color (OBS's 0xAABBGGRR), smooth,
// shadow (0..1) and the look controls (fold_angle in degrees, roll_size,
// see_through, back_picture a file, light); its frames are drawn on the GPU
// by GpuPeel, or by StagedPeel on the CPU with cpu_frames on, where the effect
// fails, or where a look control is not at its default (the shader draws the
// usual look only); its audio is OBS's crossfade.
#include <obs-module.h>

#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "obs/gpu_peel.h"
#include "obs/staged_peel.h"
#include "peel/screen_corner.h"

// Connects the page peel to OBS: loading the module fills one table of callbacks and registers it,
// and OBS then drives each transition through that table. Settings arrive through Update, which
// parses them into a plain struct and stores it under a mutex. Each video frame copies that struct
// under the same mutex and hands the copy, with the two source textures, to the StagedPeel that
// draws. Teardown has a fixed order: the peel's graphics objects go first, inside the graphics
// context, and then the transition itself.
OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("peel-obs", "en-US")

MODULE_EXPORT const char* obs_module_description(void) { return "Page peel scene transition"; }

namespace {

constexpr const char* kCorner = "corner";
constexpr const char* kReverse = "reverse";
constexpr const char* kColor = "color";
constexpr const char* kSmooth = "smooth";
constexpr const char* kShadow = "shadow";
constexpr const char* kCpuFrames = "cpu_frames";
constexpr const char* kFoldAngle = "fold_angle";
constexpr const char* kRollSize = "roll_size";
constexpr const char* kSeeThrough = "see_through";
constexpr const char* kBackPicture = "back_picture";
constexpr const char* kLight = "light";

// Locale keys of the corners, in the order of peel::kScreenCorners.
constexpr const char* kCornerText[] = {"Corner.BottomRight", "Corner.BottomLeft", "Corner.TopRight",
                                       "Corner.TopLeft"};
// Checks the count only; the order must be kept by hand, because GetProperties pairs the two
// arrays by index.
static_assert(sizeof(kCornerText) / sizeof(kCornerText[0]) ==
                  sizeof(peel::kScreenCorners) / sizeof(peel::kScreenCorners[0]),
              "a readable name for every corner");

struct PeelTransition {
  obs_source_t* source;
  std::mutex settingsMutex;  // update() runs on the UI thread, frames on the graphics thread
  peel_obs::PeelSettings settings;
  bool cpuFrames;  // the editors' bytes, drawn on the CPU
  peel_obs::StagedPeel peel;
  peel_obs::GpuPeel gpu;
  std::string unreadablePath;  // said once in OBS's log, until another path is set
};

peel_obs::PeelSettings SettingsOf(obs_data_t* data) {
  peel_obs::PeelSettings settings;
  peel::ScreenCorner corner = settings.corner;  // an unknown name keeps the default
  if (peel::ParseScreenCorner(obs_data_get_string(data, kCorner), &corner)) {
    settings.corner = corner;
  }
  settings.reverse = obs_data_get_bool(data, kReverse);
  const long long colour = obs_data_get_int(data, kColor);
  settings.red = static_cast<uint8_t>(colour & 0xff);
  settings.green = static_cast<uint8_t>((colour >> 8) & 0xff);
  settings.blue = static_cast<uint8_t>((colour >> 16) & 0xff);
  settings.smooth = obs_data_get_bool(data, kSmooth);
  settings.shadow = obs_data_get_double(data, kShadow);  // the renderer clamps it into 0..1
  settings.foldAngle = obs_data_get_double(data, kFoldAngle);  // and these into their ranges
  settings.rollSize = obs_data_get_double(data, kRollSize);
  settings.seeThrough = obs_data_get_double(data, kSeeThrough);
  settings.light = obs_data_get_double(data, kLight);
  return settings;
}

const char* GetName(void*) { return obs_module_text("PagePeel"); }

void Update(void* data, obs_data_t* settings) {
  PeelTransition* self = static_cast<PeelTransition*>(data);
  peel_obs::PeelSettings parsed = SettingsOf(settings);
  const bool cpuFrames = obs_data_get_bool(settings, kCpuFrames);
  const char* path = obs_data_get_string(settings, kBackPicture);
  const std::string backPath = path != nullptr ? path : "";
  std::shared_ptr<peel_pictures::BackPicture> picture;
  {
    std::lock_guard<std::mutex> lock(self->settingsMutex);
    picture = self->settings.backPicture;
  }
  // Decoded once a file, here on the UI thread.
  if (picture == nullptr || picture->Path() != backPath) {
    std::string why;
    picture = peel_pictures::BackPicture::Load(backPath, &why);
    if (picture == nullptr && !backPath.empty() && backPath != self->unreadablePath) {
      blog(LOG_WARNING, "[peel] cannot read the back picture %s (%s): drawn as with none",
           backPath.c_str(), why.c_str());
    }
    self->unreadablePath = picture == nullptr ? backPath : std::string();
  }
  parsed.backPicture = picture;
  std::lock_guard<std::mutex> lock(self->settingsMutex);
  self->settings = parsed;
  self->cpuFrames = cpuFrames;
}

void* Create(obs_data_t* settings, obs_source_t* source) {
  PeelTransition* self = new (std::nothrow) PeelTransition{source, {}, {}, false, {}, {}, {}};
  if (self != nullptr) Update(self, settings);
  return self;
}

void Destroy(void* data) {
  PeelTransition* self = static_cast<PeelTransition*>(data);
  obs_enter_graphics();
  self->peel.Release();
  self->gpu.Release();
  obs_leave_graphics();
  delete self;
}

void GetDefaults(obs_data_t* settings) {
  obs_data_set_default_string(settings, kCorner,
                              peel::ScreenCornerName(peel::ScreenCorner::BottomRight));
  obs_data_set_default_bool(settings, kReverse, false);
  obs_data_set_default_int(settings, kColor, 0xffffffff);
  obs_data_set_default_bool(settings, kSmooth, true);
  obs_data_set_default_double(settings, kShadow, peel::kDefaultShadow);
  obs_data_set_default_bool(settings, kCpuFrames, false);
  obs_data_set_default_double(settings, kFoldAngle, peel::kDefaultFoldAngle);
  obs_data_set_default_double(settings, kRollSize, 1.0);
  obs_data_set_default_double(settings, kSeeThrough, 0.0);
  obs_data_set_default_string(settings, kBackPicture, "");
  obs_data_set_default_double(settings, kLight, 1.0);
}

obs_properties_t* GetProperties(void*) {
  obs_properties_t* props = obs_properties_create();
  obs_property_t* corner = obs_properties_add_list(props, kCorner, obs_module_text("Corner"),
                                                   OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
  size_t index = 0;
  for (const peel::NamedScreenCorner& named : peel::kScreenCorners) {
    obs_property_list_add_string(corner, obs_module_text(kCornerText[index++]), named.name);
  }
  obs_properties_add_bool(props, kReverse, obs_module_text("Reverse"));
  obs_properties_add_color(props, kColor, obs_module_text("BackColour"));
  obs_properties_add_bool(props, kSmooth, obs_module_text("Smooth"));
  obs_properties_add_float_slider(props, kShadow, obs_module_text("Shadow"), 0.0, 1.0, 0.01);
  obs_properties_add_bool(props, kCpuFrames, obs_module_text("CpuFrames"));
  obs_properties_add_float_slider(props, kFoldAngle, obs_module_text("FoldAngle"),
                                  peel::kMinFoldAngle, peel::kMaxFoldAngle, 0.5);
  obs_properties_add_float_slider(props, kRollSize, obs_module_text("RollSize"),
                                  peel::kMinRollSize, peel::kMaxRollSize, 0.05);
  obs_properties_add_float_slider(props, kSeeThrough, obs_module_text("SeeThrough"), 0.0, 1.0,
                                  0.01);
  obs_properties_add_path(props, kBackPicture, obs_module_text("BackPicture"), OBS_PATH_FILE,
                          "Images (*.png *.jpg *.jpeg)", nullptr);
  obs_properties_add_float_slider(props, kLight, obs_module_text("Light"), 0.0, 1.0, 0.01);
  return props;
}

void RenderCallback(void* data, gs_texture_t* a, gs_texture_t* b, float t, uint32_t cx,
                    uint32_t cy) {
  PeelTransition* self = static_cast<PeelTransition*>(data);
  peel_obs::PeelSettings settings;
  bool cpuFrames;
  {
    std::lock_guard<std::mutex> lock(self->settingsMutex);
    settings = self->settings;
    cpuFrames = self->cpuFrames;
  }
  // The shader draws the usual look; the look controls are drawn on the CPU.
  if (!cpuFrames && peel_obs::HasUsualLook(settings) && self->gpu.Draw(settings, a, b, t, cx, cy)) {
    return;
  }
  self->peel.Draw(settings, a, b, t, cx, cy);
}

void VideoRender(void* data, gs_effect_t*) {
  obs_transition_video_render(static_cast<PeelTransition*>(data)->source, RenderCallback);
}

// The two gains add up to 1 at every t: at t = 0.25 the outgoing sound has 0.75 and the incoming
// 0.25.
float MixA(void*, float t) { return 1.0f - t; }
float MixB(void*, float t) { return t; }

bool AudioRender(void* data, uint64_t* ts_out, obs_source_audio_mix* audio, uint32_t mixers,
                 size_t channels, size_t sample_rate) {
  return obs_transition_audio_render(static_cast<PeelTransition*>(data)->source, ts_out, audio,
                                     mixers, channels, sample_rate, MixA, MixB);
}

// The sources' own space: 16-bit and HDR pictures reach Draw as they are (and
// are drawn without the peel) rather than squeezed into 8 bits.
gs_color_space ColorSpace(void* data, size_t, const gs_color_space*) {
  return obs_transition_video_get_color_space(static_cast<PeelTransition*>(data)->source);
}

// The source's own settings object, read afresh: OBS's properties dialog
// previews with a clone sharing that object, and its Defaults button clears it
// without calling update (and video sources' updates wait for the next tick).
void TransitionStart(void* data) {
  PeelTransition* self = static_cast<PeelTransition*>(data);
  obs_data_t* settings = obs_source_get_settings(self->source);
  if (settings == nullptr) return;
  Update(self, settings);
  obs_data_release(settings);
}

obs_source_info TransitionInfo() {
  // Value-initialised, so callbacks not set below are null rather than garbage.
  obs_source_info info{};
  info.id = "peel_transition";
  info.type = OBS_SOURCE_TYPE_TRANSITION;
  info.get_name = GetName;
  info.create = Create;
  info.destroy = Destroy;
  info.update = Update;
  info.get_defaults = GetDefaults;
  info.get_properties = GetProperties;
  info.video_render = VideoRender;
  info.audio_render = AudioRender;
  info.video_get_color_space = ColorSpace;
  info.transition_start = TransitionStart;
  return info;
}

}  // namespace

bool obs_module_load(void) {
  const obs_source_info info = TransitionInfo();
  obs_register_source(&info);
  return true;
}
