/*
 * Runs libobs without a window for the tests: it starts and stops OBS, registers a picture source
 * and a tone source, and reads rendered frames and mixed sound back. A frame read hands a request
 * from the test's thread, through one slot guarded by a mutex, to a render callback on the
 * graphics thread, which draws the source, copies the pixels out and wakes the reader. Tones run
 * on threads of their own, and a listener keeps the mix's last sample in an atomic. StartObs has
 * to succeed before sources, readers or listeners are made, and they have to be gone before
 * StopObs.
 */
#include "obs_host.h"

#include <X11/Xlib.h>
#include <obs-module.h>
#include <obs-nix-platform.h>
#include <util/base.h>
#include <util/platform.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace peel_obs_test {

namespace {

Display* gDisplay = nullptr;
std::atomic<uint64_t> gMainFrames{0};  // frames OBS's graphics thread has drawn

void CountMainFrame(void*, uint32_t, uint32_t) { gMainFrames.fetch_add(1); }

// A frame read asked of the graphics thread. libobs ticks the sources on that
// thread outside the graphics context, and a transition's tick and render only
// try its texture lock: a read from another thread that meets a tick draws a
// source as it is, or keeps last tick's pictures. Read in a main render
// callback, after the frame's tick, as OBS draws its own views.
struct ReadRequest {
  // The first six fields are filled by position in FrameReader::Read, so their order matters. The
  // request lives on that reader's stack.
  gs_texrender_t* target;
  gs_stagesurf_t* stage;
  uint32_t width, height;
  obs_source_t* source;
  std::vector<uint8_t>* frame;
  // Written under gReadMutex. taken means the graphics thread holds the pointer and the reader
  // must stay; done means it has finished with it; read is whether the drawing and mapping worked.
  bool taken = false, done = false, read = false;
  double seconds = 0.0;  // the read's time on the graphics thread
};

std::mutex gReadMutex;
// Signals two events, the slot becoming free and a request being done, so waiters test their own
// condition and wakers use notify_all.
std::condition_variable gReadDone;
ReadRequest* gRequest = nullptr;  // the one pending, under gReadMutex

// In the graphics context, the main texture its target.
bool DrawAndMap(const ReadRequest& r) {
  // A texrender refuses a second begin until it is reset, and a FrameReader uses the same one for
  // every frame.
  gs_texrender_reset(r.target);
  if (r.target == nullptr || r.stage == nullptr || !gs_texrender_begin(r.target, r.width, r.height))
    return false;
  // Pixels the source doesn't cover stay transparent black, which the tests of missing or smaller
  // sources compare against.
  vec4 zero{};
  gs_clear(GS_CLEAR_COLOR, &zero, 0.0f, 0);
  gs_ortho(0.0f, static_cast<float>(r.width), 0.0f, static_cast<float>(r.height), -100.0f, 100.0f);
  gs_blend_state_push();
  // Over the zero target this keeps the source's bytes: src * 1 + 0 * (1 - alpha) = src, alpha
  // included. A blend that multiplied by source alpha would darken translucent pixels.
  gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
  obs_source_video_render(r.source);
  gs_blend_state_pop();
  gs_texrender_end(r.target);
  gs_stage_texture(r.stage, gs_texrender_get_texture(r.target));
  uint8_t* data = nullptr;
  uint32_t linesize = 0;
  // Mapping waits until the GPU has finished the copy, so the time ServeRead takes includes the
  // GPU's drawing and not just the issuing of commands.
  if (!gs_stagesurface_map(r.stage, &data, &linesize)) return false;
  // The mapped rows may be padded, so each is copied by itself: a 333 pixel row is 1332 bytes in
  // the frame, while the next source row starts linesize bytes on.
  const size_t stride = static_cast<size_t>(r.width) * 4;
  r.frame->resize(stride * r.height);
  for (uint32_t row = 0; row < r.height; ++row) {
    std::memcpy(r.frame->data() + row * stride, data + static_cast<size_t>(row) * linesize, stride);
  }
  gs_stagesurface_unmap(r.stage);
  return true;
}

// Runs in each main frame and serves at most one request. The mutex is held only to take the
// request and to publish its result, not while drawing.
void ServeRead(void*, uint32_t, uint32_t) {
  ReadRequest* request;
  {
    std::lock_guard<std::mutex> lock(gReadMutex);
    request = gRequest;
    if (request == nullptr) return;
    // Marking it taken and emptying the slot under one lock leaves no moment when a reader could
    // withdraw a request that is about to be drawn. The next reader may queue from here on.
    request->taken = true;
    gRequest = nullptr;
  }
  const auto start = std::chrono::steady_clock::now();
  const bool read = DrawAndMap(*request);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  {
    std::lock_guard<std::mutex> lock(gReadMutex);
    request->read = read;
    request->seconds = seconds;
    // Once this is set and the lock is released, the reader may return and its request is gone, so
    // nothing after this block may touch request.
    request->done = true;
  }
  gReadDone.notify_all();
}

// The mutex covers picture and changed. The texture and sampler are used only inside the graphics
// context, in PictureRender and PictureDestroy.
struct PictureSource {
  std::mutex mutex;  // picture is set by the test thread, drawn on the graphics thread
  Picture picture;
  bool changed = true;
  gs_texture_t* texture = nullptr;
  gs_samplerstate_t* point = nullptr;
};

void* PictureCreate(obs_data_t*, obs_source_t*) { return new PictureSource; }

void PictureDestroy(void* data) {
  PictureSource* self = static_cast<PictureSource*>(data);
  obs_enter_graphics();
  gs_texture_destroy(self->texture);
  gs_samplerstate_destroy(self->point);
  obs_leave_graphics();
  delete self;
}

uint32_t PictureWidth(void* data) {
  PictureSource* self = static_cast<PictureSource*>(data);
  std::lock_guard<std::mutex> lock(self->mutex);
  return self->picture.width;
}

uint32_t PictureHeight(void* data) {
  PictureSource* self = static_cast<PictureSource*>(data);
  std::lock_guard<std::mutex> lock(self->mutex);
  return self->picture.height;
}

// Only the claimed colour space changes with hdr; the texture PictureRender makes is 8-bit RGBA
// either way.
gs_color_space PictureSpace(void* data, size_t, const gs_color_space*) {
  PictureSource* self = static_cast<PictureSource*>(data);
  std::lock_guard<std::mutex> lock(self->mutex);
  return self->picture.hdr ? GS_CS_SRGB_16F : GS_CS_SRGB;
}

// The picture's bytes, point-sampled, no blending, no sRGB conversion.
void PictureRender(void* data, gs_effect_t*) {
  PictureSource* self = static_cast<PictureSource*>(data);
  uint32_t width, height;
  {
    std::lock_guard<std::mutex> lock(self->mutex);
    // The upload waits for a render because SetPicture runs outside the graphics context. Several
    // SetPicture calls between two frames cost one upload, of the last picture.
    if (self->changed) {
      gs_texture_destroy(self->texture);
      self->texture = nullptr;
      // An empty picture leaves the texture null, and the render then returns without drawing.
      if (self->picture.width > 0 && self->picture.height > 0) {
        const uint8_t* planes[] = {self->picture.rgba.data()};
        self->texture =
            gs_texture_create(self->picture.width, self->picture.height, GS_RGBA, 1, planes, 0);
      }
      self->changed = false;
    }
    // Copied under the same lock as the upload, so the sprite's size fits the texture even if
    // SetPicture comes in before the draw.
    width = self->picture.width;
    height = self->picture.height;
  }
  if (self->texture == nullptr) return;
  if (self->point == nullptr) {
    gs_sampler_info info{};
    info.filter = GS_FILTER_POINT;
    info.address_u = info.address_v = info.address_w = GS_ADDRESS_CLAMP;
    self->point = gs_samplerstate_create(&info);
  }
  gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
  gs_eparam_t* image = gs_effect_get_param_by_name(effect, "image");
  gs_blend_state_push();
  gs_enable_blending(false);
  const bool srgb = gs_framebuffer_srgb_enabled();
  // With this on, the GPU would encode the values as sRGB on writing and change the bytes. The
  // earlier state is put back below for whoever draws next.
  gs_enable_framebuffer_srgb(false);
  gs_effect_set_texture(image, self->texture);
  gs_effect_set_next_sampler(image, self->point);
  while (gs_effect_loop(effect, "Draw")) gs_draw_sprite(self->texture, 0, width, height);
  gs_enable_framebuffer_srgb(srgb);
  gs_blend_state_pop();
}

const char* PictureName(void*) { return "peel test picture"; }

// A steady level on both channels, 10 ms of samples at a time from a thread of
// its own, timed by the clock as a capture device's would be.
struct ToneSource {
  obs_source_t* source = nullptr;
  std::atomic<bool> stop{false};
  std::thread thread;
};

constexpr uint32_t kToneRate = 48000, kToneFrames = 480;

void ToneRun(ToneSource* self, float level) {
  std::vector<float> samples(kToneFrames, level);
  const uint64_t start = os_gettime_ns();
  for (uint64_t block = 0; !self->stop.load(); ++block) {
    obs_source_audio audio{};
    audio.data[0] = audio.data[1] = reinterpret_cast<const uint8_t*>(samples.data());
    audio.frames = kToneFrames;
    audio.speakers = SPEAKERS_STEREO;
    audio.format = AUDIO_FORMAT_FLOAT_PLANAR;
    audio.samples_per_sec = kToneRate;
    // Computed from the start and the block number, not added up, so rounding and late wake-ups
    // don't accumulate: block 3 is stamped start + 3 * 480 * 1000000000 / 48000 = start + 30000000
    // ns.
    audio.timestamp = start + block * kToneFrames * 1000000000ull / kToneRate;
    obs_source_output_audio(self->source, &audio);
    const uint64_t next = start + (block + 1) * kToneFrames * 1000000000ull / kToneRate;
    const uint64_t now = os_gettime_ns();
    // A thread that has fallen behind skips the sleep and sends blocks back to back until it has
    // caught up.
    if (next > now) std::this_thread::sleep_for(std::chrono::nanoseconds(next - now));
  }
}

void* ToneCreate(obs_data_t* settings, obs_source_t* source) {
  ToneSource* self = new ToneSource;
  // Set before the thread starts, since ToneRun reads it without a lock.
  self->source = source;
  const float level = static_cast<float>(obs_data_get_double(settings, "level"));
  self->thread = std::thread(ToneRun, self, level);
  return self;
}

void ToneDestroy(void* data) {
  ToneSource* self = static_cast<ToneSource*>(data);
  self->stop.store(true);
  // The thread uses self until it ends, so the join has to come before the delete. It waits for
  // about one 10 ms block at most in normal running.
  self->thread.join();
  delete self;
}

const char* ToneName(void*) { return "peel test tone"; }

void RegisterToneSource() {
  obs_source_info info{};
  info.id = "peel_test_tone";
  info.type = OBS_SOURCE_TYPE_INPUT;
  info.output_flags = OBS_SOURCE_AUDIO;
  info.get_name = ToneName;
  info.create = ToneCreate;
  info.destroy = ToneDestroy;
  obs_register_source(&info);
}

// Called by OBS's audio output; param is the listener's last_, an atomic because the test thread
// reads it meanwhile. Empty blocks leave the earlier value.
void KeepLastSample(void* param, size_t, audio_data* data) {
  if (data->frames == 0 || data->data[0] == nullptr) return;
  const float* samples = reinterpret_cast<const float*>(data->data[0]);
  static_cast<std::atomic<float>*>(param)->store(samples[data->frames - 1]);
}

void RegisterPictureSource() {
  obs_source_info info{};
  info.id = "peel_test_picture";
  info.type = OBS_SOURCE_TYPE_INPUT;
  // Custom draw tells libobs that the source runs its own effect loop, as PictureRender does.
  info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW;
  info.get_name = PictureName;
  info.create = PictureCreate;
  info.destroy = PictureDestroy;
  info.get_width = PictureWidth;
  info.get_height = PictureHeight;
  info.video_render = PictureRender;
  info.video_get_color_space = PictureSpace;
  obs_register_source(&info);
}

// A variable set to the empty string counts as unset.
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

bool LoadModule(const std::string& file, const std::string& data, std::string* error) {
  obs_module_t* module = nullptr;
  if (obs_open_module(&module, file.c_str(), data.c_str()) != MODULE_SUCCESS) {
    *error = "cannot open the OBS module " + file;
    return false;
  }
  if (!obs_init_module(module)) {
    *error = "the OBS module " + file + " failed to load";
    return false;
  }
  return true;
}

std::mutex gWarningsMutex;
std::vector<std::string> gWarnings;

// libobs's log on stderr: warnings and errors, everything with PEEL_OBS_LOG
// set; the warnings and errors are kept for WarningsSoFar.
void LogToStderr(int level, const char* format, va_list args, void*) {
  static const bool all = std::getenv("PEEL_OBS_LOG") != nullptr;
  // libobs's levels grow as the severity falls, so greater than LOG_WARNING means info and debug
  // lines.
  if (level > LOG_WARNING && !all) return;
  va_list copy;
  va_copy(copy, args);
  // Longer messages are cut to 1023 characters, both on stderr and in gWarnings.
  char line[1024];
  std::vsnprintf(line, sizeof line, format, copy);
  va_end(copy);
  std::fprintf(stderr, "%s\n", line);
  if (level > LOG_WARNING) return;
  const std::lock_guard<std::mutex> hold(gWarningsMutex);
  gWarnings.push_back(line);
}

}  // namespace

Picture NoisePicture(uint32_t width, uint32_t height, uint32_t seed) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.rgba.resize(static_cast<size_t>(width) * 4 * height);
  // The + 1 keeps seed 0 from starting at zero. The top byte is used because the low bits of such
  // a generator repeat after short periods. With seed 0 the state goes from 1 to 1015568748, whose
  // top byte is 60.
  uint32_t state = seed * 2654435761u + 1;
  for (uint8_t& byte : picture.rgba) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return picture;
}

std::vector<std::string> WarningsSoFar() {
  const std::lock_guard<std::mutex> hold(gWarningsMutex);
  return gWarnings;
}

bool StartObs(uint32_t width, uint32_t height, std::string* error) {
  gDisplay = XOpenDisplay(nullptr);
  if (gDisplay == nullptr) {
    *error = "cannot open the X display (DISPLAY); the tests run under Xvfb";
    return false;
  }
  // Installed before obs_startup so that warnings from the start-up itself are kept too.
  base_set_log_handler(LogToStderr, nullptr);
  // The platform and display have to be known before obs_reset_video, which creates the graphics
  // device on them.
  obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
  obs_set_nix_platform_display(gDisplay);
  if (!obs_startup("en-US", nullptr, nullptr)) {
    *error = "obs_startup failed";
    return false;
  }
  obs_video_info video{};
  video.graphics_module = "libobs-opengl";
  video.fps_num = 60;
  video.fps_den = 1;
  // Base and output sizes are equal, so OBS doesn't scale its own output.
  video.base_width = video.output_width = width;
  video.base_height = video.output_height = height;
  video.output_format = VIDEO_FORMAT_RGBA;
  video.colorspace = VIDEO_CS_SRGB;
  video.range = VIDEO_RANGE_FULL;
  video.gpu_conversion = true;
  video.scale_type = OBS_SCALE_POINT;
  const int reset = obs_reset_video(&video);
  if (reset != OBS_VIDEO_SUCCESS) {
    *error = "obs_reset_video failed (" + std::to_string(reset) + ")";
    return false;
  }
  obs_audio_info audio{};
  audio.samples_per_sec = 48000;
  audio.speakers = SPEAKERS_STEREO;
  if (!obs_reset_audio(&audio)) {
    *error = "obs_reset_audio failed";
    return false;
  }
  obs_add_main_render_callback(CountMainFrame, nullptr);
  obs_add_main_render_callback(ServeRead, nullptr);
  RegisterPictureSource();
  RegisterToneSource();
  const std::string module = EnvOr("PEEL_OBS_MODULE_DIR", PEEL_OBS_BUILD_MODULE_DIR);
  const std::string data = EnvOr("PEEL_OBS_DATA_DIR", PEEL_OBS_BUILD_DATA_DIR);
  if (!LoadModule(module + "/peel-obs.so", data, error)) return false;
  return LoadModule(PEEL_OBS_SYSTEM_MODULE_DIR "/obs-transitions.so",
                    PEEL_OBS_SYSTEM_DATA_DIR "/obs-transitions", error);
}

void StopObs() {
  // A callback is removed by the same function and parameter it was added with.
  obs_remove_main_render_callback(ServeRead, nullptr);
  obs_remove_main_render_callback(CountMainFrame, nullptr);
  obs_shutdown();
  // Closed after obs_shutdown, because the graphics device uses this connection until then.
  if (gDisplay != nullptr) XCloseDisplay(gDisplay);
  gDisplay = nullptr;
}

obs_source_t* CreatePicture(const char* name, const Picture& picture) {
  obs_source_t* source = obs_source_create_private("peel_test_picture", name, nullptr);
  if (source != nullptr) SetPicture(source, picture);
  return source;
}

// The source must be a peel_test_picture: its data is cast without a check.
void SetPicture(obs_source_t* source, const Picture& picture) {
  PictureSource* self = static_cast<PictureSource*>(obs_obj_get_data(source));
  std::lock_guard<std::mutex> lock(self->mutex);
  self->picture = picture;
  self->changed = true;
}

FrameReader::FrameReader(uint32_t width, uint32_t height) : width_(width), height_(height) {
  obs_enter_graphics();
  target_ = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
  stage_ = gs_stagesurface_create(width, height, GS_RGBA);
  obs_leave_graphics();
}

FrameReader::~FrameReader() {
  obs_enter_graphics();
  gs_stagesurface_destroy(stage_);
  gs_texrender_destroy(target_);
  obs_leave_graphics();
}

// Puts a request in the slot and sleeps until ServeRead has filled frame. Must not be called on
// the graphics thread, which would wait for itself.
bool FrameReader::Read(obs_source_t* source, std::vector<uint8_t>* frame) {
  ReadRequest request{target_, stage_, width_, height_, source, frame};
  std::unique_lock<std::mutex> lock(gReadMutex);
  // One reader at a time; the graphics thread takes the request at its next frame.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The five seconds cover both this wait for a free slot and the next one for the drawing.
  if (!gReadDone.wait_until(lock, deadline, [] { return gRequest == nullptr; })) return false;
  gRequest = &request;
  gReadDone.wait_until(lock, deadline, [&] { return request.done; });
  if (!request.taken) {  // no frame drawn in time: withdrawn before the graphics thread saw it
    // The slot would otherwise keep a pointer into this stack frame after the return. Emptying it
    // also lets a waiting reader in, hence the notify.
    gRequest = nullptr;
    lock.unlock();
    gReadDone.notify_all();
    return false;
  }
  // No deadline here: the graphics thread is writing to request and frame, and returning early
  // would pull both from under it.
  gReadDone.wait(lock, [&] { return request.done; });  // taken: frame is being written
  seconds_ = request.seconds;
  return request.read;
}

std::vector<uint8_t> ReadFrame(obs_source_t* source, uint32_t width, uint32_t height) {
  std::vector<uint8_t> frame;
  FrameReader reader(width, height);
  // A failed read gives an empty vector, which callers can tell from a frame by its size.
  if (!reader.Read(source, &frame)) frame.clear();
  return frame;
}

obs_source_t* CreateTone(const char* name, float level) {
  obs_data_t* settings = obs_data_create();
  obs_data_set_double(settings, "level", level);
  obs_source_t* source = obs_source_create_private("peel_test_tone", name, settings);
  obs_data_release(settings);
  return source;
}

MixListener::MixListener() {
  // Listens to mix 0. The null conversion leaves the samples in the mix's own format, which
  // KeepLastSample reads as floats.
  audio_output_connect(obs_get_audio(), 0, nullptr, KeepLastSample, &last_);
}

MixListener::~MixListener() {
  audio_output_disconnect(obs_get_audio(), 0, KeepLastSample, &last_);
}

bool MixListener::WaitFor(float level, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Exact equality suits levels that binary floats hold exactly: tones of 0.5 and 0.25 at t =
    // 0.25 mix to 0.375 + 0.0625 = 0.4375.
    if (last_.load() == level) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

bool SetTransitionTime(obs_source_t* transition, float t) {
  obs_transition_set_manual_time(transition, t);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  uint64_t taken = 0;  // the main frames drawn when the time was seen taken
  bool seen = false;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!seen) {
      const float now = obs_transition_get_time(transition);
      // Compared by bits, because 0.0f == -0.0f would count a change between them as taken before
      // any tick. Not-a-number never equals itself, so any two of them match.
      seen = std::memcmp(&now, &t, sizeof t) == 0 || (std::isnan(now) && std::isnan(t));
      // Read after the time, and again on each pass until the time is seen. With 100 frames
      // counted at that point, the function returns once the count has moved on, to 101 or more.
      taken = gMainFrames.load();
    }
    // The tick sets the time before it resets the transition's pictures; a
    // main frame drawn after it comes after the whole tick.
    if (seen && gMainFrames.load() != taken) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace peel_obs_test
