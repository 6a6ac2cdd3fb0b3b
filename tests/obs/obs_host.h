// obs_host.h - a headless libobs host for the OBS module's tests and benchmark.
//
// Usage:
//   std::string error;
//   if (!peel_obs_test::StartObs(1280, 720, &error)) { ...error says why... }
//   obs_source_t* a = peel_obs_test::CreatePicture("a", picture);  // an RGBA test source
//   std::vector<uint8_t> frame = peel_obs_test::ReadFrame(transition, 1280, 720);
//   peel_obs_test::StopObs();
//
// The host opens the X display of DISPLAY (Xvfb in the tests) for OpenGL on
// EGL, loads the build's peel-obs module (or PEEL_OBS_MODULE_DIR's, with its
// data in PEEL_OBS_DATA_DIR) and the system's obs-transitions. Pictures are
// RGBA bytes, rows top first, packed (stride width * 4); test sources draw them
// unchanged, with no colour management, and a picture marked hdr claims a
// 16-bit colour space, so transitions get 16-bit textures. libobs logs its
// warnings and errors on stderr (everything when PEEL_OBS_LOG is set). Test
// tones play a steady level, and a MixListener follows OBS's main audio mix.
#pragma once

#include <obs.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace peel_obs_test {

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // width * 4 * height bytes
  bool hdr = false;
};

// Deterministic pseudo-random bytes in every channel, alpha included.
Picture NoisePicture(uint32_t width, uint32_t height, uint32_t seed);

bool StartObs(uint32_t width, uint32_t height, std::string* error);
void StopObs();

// Every warning and error libobs has logged since StartObs, in order.
std::vector<std::string> WarningsSoFar();

// A private test source showing `picture`; release with obs_source_release.
obs_source_t* CreatePicture(const char* name, const Picture& picture);
// Shows another picture from the next frame on (its size may change).
void SetPicture(obs_source_t* source, const Picture& picture);

// The source drawn into a cleared width x height RGBA target as OBS draws a
// transition, read back: rows top first, packed. The read is done on libobs's
// graphics thread within its next frame (in a main render callback, after that
// frame's tick), so it never meets a tick; Read waits for it. A FrameReader
// keeps its target and staging surface for many frames (the benchmark's).
class FrameReader {
 public:
  FrameReader(uint32_t width, uint32_t height);
  ~FrameReader();
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;
  // False when the target cannot be drawn or read.
  bool Read(obs_source_t* source, std::vector<uint8_t>* frame);
  // How long the last successful Read took on the graphics thread: drawing,
  // staging and mapping, without the wait for the frame.
  double LastReadSeconds() const { return seconds_; }

 private:
  uint32_t width_, height_;
  double seconds_ = 0.0;
  gs_texrender_t* target_;
  gs_stagesurf_t* stage_;
};
std::vector<uint8_t> ReadFrame(obs_source_t* source, uint32_t width, uint32_t height);

// A private test source playing `level` on both channels (48 kHz float);
// release with obs_source_release.
obs_source_t* CreateTone(const char* name, float level);

// The last sample of channel 0 of OBS's main audio mix, as the mix goes on.
class MixListener {
 public:
  MixListener();
  ~MixListener();
  MixListener(const MixListener&) = delete;
  MixListener& operator=(const MixListener&) = delete;
  float Last() const { return last_.load(); }
  // True once the mix's last sample is exactly `level`.
  bool WaitFor(float level, std::chrono::milliseconds timeout);

 private:
  std::atomic<float> last_{-1.0f};
};

// Sets a manual transition's time and waits until the graphics thread has
// taken it and finished that tick (false after two seconds without), so the
// next frame read draws the sources afresh.
bool SetTransitionTime(obs_source_t* transition, float t);

}  // namespace peel_obs_test
