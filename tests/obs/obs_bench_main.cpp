// ms a 1920x1080 frame of the peel transition, on the GPU and on the CPU, and
// of OBS's fade_transition,
// measured in one run in the headless host (Xvfb): each frame, on OBS's
// graphics thread after its tick, renders both sources, the transition and
// reads the result back, as OBS does for an output. Rounds alternate the transitions; the figure is each one's median.
// The peel at t = 0 draws its source A unchanged: the frame's cost outside
// the transition's own work.
//   peel_obs_bench [--frames N] [--rounds R]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "obs_host.h"

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

struct Case {
  const char* label;
  const char* id;
  bool smooth;
  double shadow;
  bool atStart;         // t = 0 only: the sources drawn, no peel (the host's share)
  obs_source_t* transition = nullptr;
  std::vector<double> msPerFrame;
  bool gpu = false;  // the peel's default drawing; else cpu_frames
};

obs_source_t* MakeTransition(const Case& c, obs_source_t* a, obs_source_t* b) {
  obs_data_t* settings = obs_data_create();
  obs_data_set_bool(settings, "smooth", c.smooth);
  obs_data_set_double(settings, "shadow", c.shadow);
  obs_data_set_bool(settings, "cpu_frames", !c.gpu);
  obs_source_t* transition = obs_source_create_private(c.id, c.label, settings);
  obs_data_release(settings);
  if (transition == nullptr) return nullptr;
  obs_transition_set(transition, a);
  obs_transition_set_manual_torque(transition, 0.0f, 0.0f);
  obs_transition_start(transition, OBS_TRANSITION_MODE_MANUAL, 1000, b);
  return transition;
}

// ms a frame over `frames` frames at a few times of the transition.
double TimeFrames(Case& c, peel_obs_test::FrameReader& reader, int frames) {
  std::vector<uint8_t> frame;
  double seconds = 0.0;
  const std::vector<float> times =
      c.atStart ? std::vector<float>{0.0f, 0.0f, 0.0f} : std::vector<float>{0.25f, 0.5f, 0.75f};
  for (const float t : times) {
    if (!peel_obs_test::SetTransitionTime(c.transition, t)) return -1.0;
    reader.Read(c.transition, &frame);  // the first frame after a change of t is not timed
    // Each read is one frame of the graphics thread's, timed there: the wait
    // for the frame is OBS's pacing, not work.
    for (int i = 0; i < frames; ++i) {
      if (!reader.Read(c.transition, &frame)) return -1.0;
      seconds += reader.LastReadSeconds();
    }
  }
  return seconds * 1000.0 / (3.0 * frames);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 40, rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const int value = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--frames") == 0 && value > 0) {
      frames = value;
    } else if (std::strcmp(argv[i], "--rounds") == 0 && value > 0) {
      rounds = value;
    } else {
      std::fprintf(stderr, "peel_obs_bench: usage: peel_obs_bench [--frames N] [--rounds R]\n");
      return 2;
    }
  }
  std::string error;
  if (!peel_obs_test::StartObs(kWidth, kHeight, &error)) {
    std::fprintf(stderr, "peel_obs_bench: %s\n", error.c_str());
    return 1;
  }
  int status = 0;
  {
    obs_source_t* a =
        peel_obs_test::CreatePicture("a", peel_obs_test::NoisePicture(kWidth, kHeight, 1));
    obs_source_t* b =
        peel_obs_test::CreatePicture("b", peel_obs_test::NoisePicture(kWidth, kHeight, 2));
    std::vector<Case> cases = {
        {"fade_transition", "fade_transition", false, 0.0, false},
        {"peel on the GPU, smooth edges, shadow 0.6", "peel_transition", true, 0.6, false,
         nullptr, {}, true},
        {"peel on the GPU, exact edges, shadow 0.6", "peel_transition", false, 0.6, false,
         nullptr, {}, true},
        {"peel on the CPU, smooth edges, shadow 0.6", "peel_transition", true, 0.6, false},
        {"peel on the CPU, smooth edges, no shadow", "peel_transition", true, 0.0, false},
        {"peel on the CPU, exact edges, shadow 0.6", "peel_transition", false, 0.6, false},
        {"peel at t = 0 (sources and read-back only)", "peel_transition", true, 0.6, true},
    };
    for (Case& c : cases) c.transition = MakeTransition(c, a, b);
    peel_obs_test::FrameReader reader(kWidth, kHeight);
    for (int round = 0; round < rounds && status == 0; ++round) {
      for (Case& c : cases) {
        const double ms = c.transition != nullptr ? TimeFrames(c, reader, frames) : -1.0;
        if (ms < 0.0) {
          std::fprintf(stderr, "peel_obs_bench: %s did not render\n", c.label);
          status = 1;
          break;
        }
        c.msPerFrame.push_back(ms);
      }
    }
    if (status == 0) {
      const double fade = Median(cases[0].msPerFrame);
      std::printf(
          "1920x1080, %d rounds of 3 x %d frames, median ms a frame "
          "(sources, transition, read-back):\n",
          rounds, frames);
      for (const Case& c : cases) {
        const double ms = Median(c.msPerFrame);
        std::printf("  %-44s %6.2f ms  %.2fx the fade\n", c.label, ms, ms / fade);
      }
    }
    for (Case& c : cases) {
      if (c.transition != nullptr) {
        obs_transition_clear(c.transition);
        obs_source_release(c.transition);
      }
    }
    obs_source_release(a);
    obs_source_release(b);
  }
  peel_obs_test::StopObs();
  return status;
}
