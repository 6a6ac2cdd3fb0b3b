// The cost of the look controls, measured in one run: whole transitions
// (transition.h) with the usual back colour, then the same frames with a
// picture on the back (a picture of its own, blended in whole), with the
// outgoing picture seen through (half blended), with the light flat and with
// a flat and a steep fold, exact and smooth. Prints the fastest mean frame of each and its ratio to the
// colour back's frame.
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

// Mean milliseconds a frame: the fastest of five runs of whole transitions of
// at least `least` seconds each, after one that is not counted.
double MeanFrameMs(const std::function<void(const TransitionFrame&)>& frame, double least) {
  const std::vector<TransitionFrame> frames = Transition();
  for (const TransitionFrame& f : frames) frame(f);
  using Clock = std::chrono::steady_clock;
  double best = 0.0;
  for (int r = 0; r < 5; ++r) {
    const Clock::time_point start = Clock::now();
    long counted = 0;
    double seconds = 0.0;
    do {
      for (const TransitionFrame& f : frames) frame(f);
      counted += static_cast<long>(frames.size());
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
    } while (seconds < least);
    const double ms = seconds * 1000.0 / static_cast<double>(counted);
    if (r == 0 || ms < best) best = ms;
  }
  return best;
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
  const Case cases[] = {{"picture back", picture}, {"see-through 0.5", seeThrough},
                        {"flat light", flat},       {"fold 20", flatFold},
                        {"fold 75", steepFold}};
  for (const bool smooth : {false, true}) {
    const auto render = [&](const peel::PeelStyle& style) {
      return [&, style](const TransitionFrame& f) {
        (smooth ? peel::RenderPeelSmoothStyled : peel::RenderPeelOverOutgoingStyled)(
            p.outgoing.data(), p.incoming.data(), p.destination.data(), width, height, 3,
            p.stride, f.percent, f.curlAngle, f.corner, colour, style);
      };
    };
    const double base = MeanFrameMs(render(peel::PeelStyle{}), 0.3);
    std::printf("%dx%d %s: colour back %.3f ms", width, height, smooth ? "smooth" : "exact", base);
    for (const Case& c : cases) {
      const double ms = MeanFrameMs(render(c.style), 0.3);
      std::printf(", %s %.3f ms (%.2fx)", c.name, ms, ms / base);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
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
