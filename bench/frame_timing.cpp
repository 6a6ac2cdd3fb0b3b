// The speed measurement of the 32-bit Windows build, run under wine. Google
// Benchmark is not built for it, so this times the cases of peel_bench with
// the standard clock: the region copy, the fast renderer, the plain reference
// renderer, and peel.dll's vxDLLApplyEffect (base copy and renderer, loaded
// with LoadLibrary as a host does), each over whole transitions (transition.h).
//
//   scripts/wine-run build/windows-i686/peel_frame_timing.exe [--no-plain] [peel.dll]
//
// Prints the fastest mean frame of each case (of several runs; one for the
// plain renderer) and the ratios fast/copy, plain/fast and module/copy, one
// line per size. --no-plain leaves out the plain renderer, which takes most of
// the run (over 100 ms a frame at 1920x1080).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "peel/render_peel.h"
#include "peel/render_peel_reference.h"
#include "plugin/effect_api.h"
#include "tests/host_record.h"
#include "transition.h"

namespace {

using peel_bench::Pictures;
using peel_bench::Transition;
using peel_bench::TransitionFrame;

// Mean milliseconds per frame: whole transitions until at least `least` seconds
// have passed, after one transition that is not counted; the fastest of
// `repetitions` such runs, since on a shared machine other tenants only add time.
double MeanFrameMs(const std::function<void(const TransitionFrame&)>& frame, double least,
                   int repetitions = 5) {
  const std::vector<TransitionFrame> frames = Transition();
  for (const TransitionFrame& f : frames) frame(f);
  using Clock = std::chrono::steady_clock;
  double best = 0.0;
  for (int r = 0; r < repetitions; ++r) {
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

using ApplyEffect = int32_t(PEEL_CDECL*)(int32_t, const EffApplyParams*);

void MeasureSize(int32_t width, int32_t height, ApplyEffect module, bool withPlain) {
  Pictures p(width, height);
  const peel::BackColour colour{40, 120, 230};
  const double copy = MeanFrameMs([&](const TransitionFrame&) { p.CopyRegion(); }, 0.3);
  const double fast = MeanFrameMs(
      [&](const TransitionFrame& f) {
        peel::RenderPeel(p.outgoing.data(), p.incoming.data(), p.destination.data(), width,
                         height, 3, p.stride, f.percent, f.curlAngle, f.corner, colour);
      },
      0.3);
  const double plain = !withPlain ? 0.0 : MeanFrameMs(
      [&](const TransitionFrame& f) {
        peel::RenderPeelReference(p.outgoing.data(), p.incoming.data(), p.destination.data(),
                                  width, height, 3, p.stride, f.percent, f.curlAngle, f.corner,
                                  colour);
      },
      0.1, 1);
  std::printf("%dx%d: copy %.3f ms, fast %.3f ms", width, height, copy, fast);
  if (withPlain) std::printf(", plain %.3f ms", plain);
  double entry = 0.0;
  if (module != nullptr) {
    const peel_test::BitmapHeader header(width);
    EffApplyParams record = peel_test::HostRecord(
        {p.destination.data(), p.outgoing.data(), p.incoming.data()}, header,
        {0.0f, 0, 0, peel_test::ColourWord(230, 120, 40), 0, 0, width, height});
    entry = MeanFrameMs(
        [&](const TransitionFrame& f) {
          record.progress = f.progress;
          record.cornerFlags = peel_test::CornerFlagOf(f.corner);
          module(1, &record);
        },
        0.3);
    std::printf(", module %.3f ms", entry);
  }
  std::printf("; fast/copy %.2f", fast / copy);
  if (withPlain) std::printf(", plain/fast %.1f", plain / fast);
  if (module != nullptr) std::printf(", module/copy %.2f", entry / copy);
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  bool withPlain = true;
  const char* dll = "peel.dll";
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--no-plain") == 0) {
      withPlain = false;
    } else {
      dll = argv[k];
    }
  }
  HMODULE handle = LoadLibraryA(dll);
  ApplyEffect module = nullptr;
  if (handle != nullptr) {
    module = reinterpret_cast<ApplyEffect>(GetProcAddress(handle, "vxDLLApplyEffect"));
  }
  if (module == nullptr) std::printf("%s not loaded: the module case is left out\n", dll);
  MeasureSize(1920, 1080, module, withPlain);
  MeasureSize(720, 480, module, withPlain);
  return 0;
}
