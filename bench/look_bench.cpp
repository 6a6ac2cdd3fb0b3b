// The cost of the look controls, measured in one run: whole transitions
// (transition.h) with the usual back colour, then the same frames with a
// picture on the back (a picture of its own, blended in whole), with the
// outgoing picture seen through (half blended), with the light flat and with
// a flat (20) and a steep (75) fold, exact and smooth, the cases taking
// turns. Prints the fastest mean frame of each and its ratio to the colour
// back's frame of the same renderer.
//
//   build/release/bench/peel_look_bench [WIDTHxHEIGHT ...]   # default 1920x1080 1280x720
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "peel/render_peel.h"
#include "peel/render_peel_smooth.h"
#include "transition.h"

namespace {

using peel_bench::Pictures;
using peel_bench::Transition;
using peel_bench::TransitionFrame;

// One timed run: whole transitions for at least `least` seconds; the mean
// milliseconds a frame.
double RunMs(const std::function<void(const TransitionFrame&)>& frame,
             const std::vector<TransitionFrame>& frames, double least) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  long counted = 0;
  double seconds = 0.0;
  do {
    for (const TransitionFrame& f : frames) frame(f);
    counted += static_cast<long>(frames.size());
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  } while (seconds < least);
  return seconds * 1000.0 / static_cast<double>(counted);
}

void MeasureSize(int32_t width, int32_t height) {
  Pictures p(width, height);
  Pictures other(width, height);  // its incoming picture is the back's own picture
  const peel::BackColour colour{40, 120, 230};
  struct Case {
    const char* name;
    peel::PeelStyle style;
  };
  peel::PeelStyle picture, seeThrough, flat, flatFold, steepFold;
  picture.backPicture = other.incoming.data();
  picture.backMix = 1.0;
  seeThrough.backPicture = p.outgoing.data();
  seeThrough.backMix = 0.5;
  flat.light = 0.0;
  flatFold.foldAngle = 20.0;
  steepFold.foldAngle = 75.0;
  const Case cases[] = {{"colour back", peel::PeelStyle{}},
                        {"picture back", picture},
                        {"see-through 0.5", seeThrough},
                        {"flat light", flat},
                        {"fold 20", flatFold},
                        {"fold 75", steepFold}};
  constexpr int kCases = sizeof cases / sizeof cases[0];
  const auto render = [&](bool smooth, const peel::PeelStyle& style) {
    return [&, smooth, style](const TransitionFrame& f) {
      (smooth ? peel::RenderPeelSmoothStyled : peel::RenderPeelOverOutgoingStyled)(
          p.outgoing.data(), p.incoming.data(), p.destination.data(), width, height, 3,
          p.stride, f.percent, f.curlAngle, f.corner, colour, style);
    };
  };
  // Every case once a round, in turn, so a change of the machine's load
  // reaches them all alike; each keeps its fastest round, after one round
  // that is not counted.
  const std::vector<TransitionFrame> frames = Transition();
  double best[2][kCases] = {};
  for (int round = 0; round <= 5; ++round) {
    for (int smooth = 0; smooth < 2; ++smooth) {
      for (int c = 0; c < kCases; ++c) {
        const double ms = RunMs(render(smooth != 0, cases[c].style), frames, round ? 0.3 : 0.0);
        if (round == 1 || (round > 1 && ms < best[smooth][c])) best[smooth][c] = ms;
      }
    }
  }
  for (int smooth = 0; smooth < 2; ++smooth) {
    const double base = best[smooth][0];
    std::printf("%dx%d %s: %s %.3f ms", width, height, smooth ? "smooth" : "exact", cases[0].name,
                base);
    for (int c = 1; c < kCases; ++c) {
      std::printf(", %s %.3f ms (%.2fx)", cases[c].name, best[smooth][c],
                  best[smooth][c] / base);
    }
    std::printf("\n");
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<int32_t, int32_t>> sizes;
  for (int k = 1; k < argc; ++k) {
    int w = 0, h = 0;
    if (std::sscanf(argv[k], "%dx%d", &w, &h) != 2 || w < 1 || h < 1 || w > 8192 || h > 8192) {
      std::fprintf(stderr, "peel_look_bench: a size is WIDTHxHEIGHT, not '%s'\n", argv[k]);
      return 2;
    }
    sizes.push_back({w, h});
  }
  if (sizes.empty()) sizes = {{1920, 1080}, {1280, 720}};
  for (const auto& [w, h] : sizes) MeasureSize(w, h);
  return 0;
}
