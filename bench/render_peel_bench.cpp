// Speed of the renderer against a plain copy of the region, measured in one run.
//
// Each iteration is a whole transition (transition.h): progress 0.01 to 0.99 in
// steps of 0.01, forward, for corner codes 1 and 2, 198 frames; "frames" is the
// rate of frames. Copy is the region copy the frame entry makes anyway, Fast is
// RenderPeel, Plain the reference renderer, Lanes/<set> RenderPeel with each set
// of lanes this processor runs. ExactShadow and SmoothShadow are the Linux
// hosts' entry (peel_look.h) with the editors' default shadow, beside Exact
// and Smooth. Where the frei0r plug-in is built,
// Frei0r is its whole f0r_update2 (base copy included) on RGBA frames and
// CopyRgba a plain copy of such a frame. Each case is repeated (kRepetitions,
// fewer for the slow plain renderer) and the summary that closes the run takes
// each case's fastest repetition: on a shared machine the other tenants only
// ever add time. It gives that mean frame of each case and the ratios
// fast/copy, plain/fast, smooth/exact, ExactShadow/Exact, SmoothShadow/Smooth,
// frei0r/copy. Yuv422 and Yuv420 are the native MLT transition's renderer
// (render_peel_yuv.h) in its default look (smooth edges, the shadow 0.6) on
// packed 4:2:2 and planar 4:2:0 frames, one call a frame, beside CopyYuv422
// and CopyYuv420, a plain copy of such a frame's bytes (summary: yuv/copy);
// PlainYuv422 is the same frames by its plain path, every pixel near the band
// on its own (summary: plain-yuv422/yuv422, what the fast path saves).
// The Wide cases are the same entry on one thread just inside and
// just past the 4096 columns of its table on the stack, 4096x2160 and
// 4104x2160, without (Stack) and with (Table) the caller's column table as
// the hosts keep it; the summary gives their cost per pixel at 4104 columns
// over that at 4096 (1.00: a pixel costs the same).
//
//   build/release/bench/peel_bench
//   build/release/bench/peel_bench --benchmark_filter=1920
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "peel/peel_look.h"
#include "peel/render_peel.h"
#include "peel/render_peel_lanes.h"
#include "peel/render_peel_reference.h"
#include "peel/render_peel_smooth.h"
#include "peel/render_peel_yuv.h"
#include "console_output.h"
#include "transition.h"

#ifdef PEEL_FREI0R_MODULE
#include <dlfcn.h>
extern "C" {
#include <frei0r.h>
}
#endif

namespace {

using peel_bench::Pictures;
using peel_bench::Transition;
using peel_bench::TransitionFrame;

void CountFrames(benchmark::State& state, size_t framesPerIteration) {
  state.counters["frames"] = benchmark::Counter(static_cast<double>(framesPerIteration),
                                                benchmark::Counter::kIsIterationInvariantRate);
}

template <class Render>
void RunTransition(benchmark::State& state, Render render) {
  Pictures p(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  const std::vector<TransitionFrame> frames = Transition();
  for (auto _ : state) {
    for (const TransitionFrame& f : frames) {
      render(p.outgoing.data(), p.incoming.data(), p.destination.data(), p.width, p.height, 3,
             p.stride, f.percent, f.curlAngle, f.corner, peel::BackColour{40, 120, 230});
    }
    benchmark::DoNotOptimize(p.destination.data());
    benchmark::ClobberMemory();
  }
  CountFrames(state, frames.size());
}

void Fast(benchmark::State& state) { RunTransition(state, &peel::RenderPeel); }
void Plain(benchmark::State& state) { RunTransition(state, &peel::RenderPeelReference); }
// The smooth renderer against the exact one it is drawn over (both write the whole region).
void Exact(benchmark::State& state) { RunTransition(state, &peel::RenderPeelOverOutgoing); }
void Smooth(benchmark::State& state) { RunTransition(state, &peel::RenderPeelSmooth); }

// The Linux hosts' entry in a look, for the same frames: the shadow's cost
// beside Exact and Smooth (the same entry without it draws their frames).
void RunLook(benchmark::State& state, peel::PeelLook look) {
  Pictures p(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  const std::vector<TransitionFrame> frames = Transition();
  for (auto _ : state) {
    for (const TransitionFrame& f : frames) {
      peel::RenderPeelLookRequest({f.progress, false, f.corner, {40, 120, 230}}, look,
                                  p.outgoing.data(), p.incoming.data(), p.destination.data(),
                                  p.width, p.height, 3, p.stride);
    }
    benchmark::DoNotOptimize(p.destination.data());
    benchmark::ClobberMemory();
  }
  CountFrames(state, frames.size());
}
void ExactShadow(benchmark::State& state) { RunLook(state, {false, peel::kDefaultShadow}); }
void SmoothShadow(benchmark::State& state) { RunLook(state, {true, peel::kDefaultShadow}); }

// The entry on one thread with the caller's column table, or without it.
void RunWideLook(benchmark::State& state, peel::PeelLook look, bool hostTable) {
  Pictures p(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  std::vector<double> table(peel::PeelColumnTableSize(p.width));
  const std::vector<TransitionFrame> frames = Transition();
  for (auto _ : state) {
    for (const TransitionFrame& f : frames) {
      const peel::PeelRequest request{f.progress, false, f.corner, {40, 120, 230}};
      if (hostTable) {
        peel::RenderPeelLookRequest(request, look, p.outgoing.data(), p.incoming.data(),
                                    p.destination.data(), p.width, p.height, 3, p.stride,
                                    table.data(), table.size());
      } else {
        peel::RenderPeelLookRequest(request, look, p.outgoing.data(), p.incoming.data(),
                                    p.destination.data(), p.width, p.height, 3, p.stride);
      }
    }
    benchmark::DoNotOptimize(p.destination.data());
    benchmark::ClobberMemory();
  }
  CountFrames(state, frames.size());
}
constexpr peel::PeelLook kExact{false, 0.0}, kExactShadow{false, peel::kDefaultShadow},
    kSmoothShadow{true, peel::kDefaultShadow};
void WideExactStack(benchmark::State& state) { RunWideLook(state, kExact, false); }
void WideExactTable(benchmark::State& state) { RunWideLook(state, kExact, true); }
void WideExactShadowStack(benchmark::State& state) { RunWideLook(state, kExactShadow, false); }
void WideExactShadowTable(benchmark::State& state) { RunWideLook(state, kExactShadow, true); }
void WideSmoothShadowStack(benchmark::State& state) { RunWideLook(state, kSmoothShadow, false); }
void WideSmoothShadowTable(benchmark::State& state) { RunWideLook(state, kSmoothShadow, true); }

// RenderPeel with one set of lanes of the renderer's list (registered in main
// for every set this processor runs, as "Lanes/<set>").
void Lanes(benchmark::State& state, const peel::LaneSet* set) {
  RunTransition(state, [set](auto... args) {
    return peel::RenderPeelWithLanes(set->kernels, args...);
  });
}

// The base copy the frame entry makes anyway: each region row as one block.
void Copy(benchmark::State& state) {
  Pictures p(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  const size_t frameCount = Transition().size();
  for (auto _ : state) {
    for (size_t k = 0; k < frameCount; ++k) {
      p.CopyRegion();
      benchmark::DoNotOptimize(p.destination.data());
      benchmark::ClobberMemory();
    }
  }
  CountFrames(state, frameCount);
}

constexpr int kRepetitions = 7;
#define PEEL_SIZES                                                                 \
  Args({1920, 1080})->Args({720, 480})->Unit(benchmark::kMillisecond)->MinTime(0.3) \
      ->Repetitions(kRepetitions)
BENCHMARK(Copy)->PEEL_SIZES;
BENCHMARK(Fast)->PEEL_SIZES;
BENCHMARK(Plain)->PEEL_SIZES->Repetitions(3);
BENCHMARK(Exact)->PEEL_SIZES;
BENCHMARK(Smooth)->PEEL_SIZES;
BENCHMARK(ExactShadow)->PEEL_SIZES;
BENCHMARK(SmoothShadow)->PEEL_SIZES;

constexpr int32_t kStackColumns = 4096;  // the stack's column table
#define PEEL_WIDE_SIZES                                                                    \
  Args({kStackColumns, 2160})->Args({kStackColumns + 8, 2160})->Unit(benchmark::kMillisecond) \
      ->MinTime(0.1)->Repetitions(5)
BENCHMARK(WideExactStack)->PEEL_WIDE_SIZES;
BENCHMARK(WideExactTable)->PEEL_WIDE_SIZES;
BENCHMARK(WideExactShadowStack)->PEEL_WIDE_SIZES;
BENCHMARK(WideExactShadowTable)->PEEL_WIDE_SIZES;
BENCHMARK(WideSmoothShadowStack)->PEEL_WIDE_SIZES;
BENCHMARK(WideSmoothShadowTable)->PEEL_WIDE_SIZES;

// A Y'CbCr frame's bytes: packed 4:2:2, or planar 4:2:0 with its halved chroma.
size_t YuvBytes(peel::YuvLayout layout, int32_t width, int32_t height) {
  const size_t luma = static_cast<size_t>(width) * height;
  return layout == peel::YuvLayout::packed422
             ? 2 * luma
             : luma + 2 * static_cast<size_t>(width / 2) * (height / 2);
}

struct YuvPictures {
  YuvPictures(peel::YuvLayout l, int32_t w, int32_t h)
      : layout(l), width(w), height(h), outgoing(YuvBytes(l, w, h)), incoming(outgoing.size()) {
    uint32_t x = 12345u;
    for (auto* picture : {&outgoing, &incoming}) {
      for (auto& b : *picture) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(16 + (x >> 24) % 220);
      }
    }
    destination = outgoing;
  }
  peel::YuvLayout layout;
  int32_t width, height;
  std::vector<uint8_t> outgoing, incoming, destination;
};

void RunYuv(benchmark::State& state, peel::YuvLayout layout, bool plain = false) {
  YuvPictures p(layout, static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  const std::vector<TransitionFrame> frames = Transition();
  const peel::YuvColour back =
      peel::BackColourToYuv({40, 120, 230}, peel::YuvMatrix::bt709, false);
  const peel::YuvPlanes a = peel::YuvPlanesOf(layout, p.outgoing.data(), p.width, p.height);
  const peel::YuvPlanes b = peel::YuvPlanesOf(layout, p.incoming.data(), p.width, p.height);
  const peel::YuvPlanes out = peel::YuvPlanesOf(layout, p.destination.data(), p.width, p.height);
  for (auto _ : state) {
    for (const TransitionFrame& f : frames) {
      peel::PeelYuvFrame frame;
      peel::PreparePeelYuvFrame(&frame, peel::PeelRequest{f.progress, false, f.corner, {}},
                                peel::PeelLook{true, peel::kDefaultShadow}, back, layout, a, b,
                                out, p.width, p.height);
      if (plain) {
        peel::RenderPeelYuvRowsReference(frame, 0, p.height);
      } else {
        peel::RenderPeelYuvRows(frame, 0, p.height);
      }
    }
    benchmark::DoNotOptimize(p.destination.data());
    benchmark::ClobberMemory();
  }
  CountFrames(state, frames.size());
}

void RunYuvCopy(benchmark::State& state, peel::YuvLayout layout) {
  YuvPictures p(layout, static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  const size_t frameCount = Transition().size();
  for (auto _ : state) {
    for (size_t k = 0; k < frameCount; ++k) {
      std::memcpy(p.destination.data(), p.outgoing.data(), p.outgoing.size());
      benchmark::DoNotOptimize(p.destination.data());
      benchmark::ClobberMemory();
    }
  }
  CountFrames(state, frameCount);
}

void Yuv422(benchmark::State& state) { RunYuv(state, peel::YuvLayout::packed422); }
void Yuv420(benchmark::State& state) { RunYuv(state, peel::YuvLayout::planar420); }
void PlainYuv422(benchmark::State& state) { RunYuv(state, peel::YuvLayout::packed422, true); }
void CopyYuv422(benchmark::State& state) { RunYuvCopy(state, peel::YuvLayout::packed422); }
void CopyYuv420(benchmark::State& state) { RunYuvCopy(state, peel::YuvLayout::planar420); }
BENCHMARK(CopyYuv422)->PEEL_SIZES;
BENCHMARK(Yuv422)->PEEL_SIZES;
BENCHMARK(PlainYuv422)->PEEL_SIZES->Repetitions(3);
BENCHMARK(CopyYuv420)->PEEL_SIZES;
BENCHMARK(Yuv420)->PEEL_SIZES;

#ifdef PEEL_FREI0R_MODULE
// peel.so as a frei0r host drives it: loaded with dlopen, one instance per size.
class Frei0rModule {
 public:
  Frei0rModule() : handle_(dlopen(PEEL_FREI0R_MODULE, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) return;
    init_ = Symbol<int (*)()>("f0r_init");
    construct_ = Symbol<f0r_instance_t (*)(unsigned, unsigned)>("f0r_construct");
    destruct_ = Symbol<void (*)(f0r_instance_t)>("f0r_destruct");
    setParam_ = Symbol<void (*)(f0r_instance_t, f0r_param_t, int)>("f0r_set_param_value");
    update2_ = Symbol<decltype(&f0r_update2)>("f0r_update2");
    if (init_ && construct_ && destruct_ && setParam_ && update2_) init_();
  }
  ~Frei0rModule() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  bool Loaded() const { return update2_ != nullptr; }

  f0r_instance_t Construct(int32_t w, int32_t h) const {
    return construct_(static_cast<unsigned>(w), static_cast<unsigned>(h));
  }
  void Destruct(f0r_instance_t instance) const { destruct_(instance); }
  // Parameters 0 progress and 1 corner, as the plug-in lists them.
  void Set(f0r_instance_t instance, double progress, const char* corner) const {
    setParam_(instance, &progress, 0);
    f0r_param_string name = const_cast<char*>(corner);
    setParam_(instance, &name, 1);
  }
  void Update(f0r_instance_t instance, const uint32_t* a, const uint32_t* b, uint32_t* out) const {
    update2_(instance, 0.0, a, b, nullptr, out);
  }

 private:
  template <class F>
  F Symbol(const char* name) const {
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  void* handle_;
  int (*init_)() = nullptr;
  f0r_instance_t (*construct_)(unsigned, unsigned) = nullptr;
  void (*destruct_)(f0r_instance_t) = nullptr;
  void (*setParam_)(f0r_instance_t, f0r_param_t, int) = nullptr;
  decltype(&f0r_update2) update2_ = nullptr;
};

const Frei0rModule& Frei0r() {
  static const Frei0rModule module;
  return module;
}

struct RgbaFrames {
  RgbaFrames(int32_t w, int32_t h) : a(static_cast<size_t>(w) * h), b(a.size()), out(a.size()) {
    uint32_t x = 777u;
    for (auto* frame : {&a, &b}) {
      for (auto& p : *frame) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p = x;
      }
    }
  }
  std::vector<uint32_t> a, b, out;
};

// The plug-in's whole frame: progress and corner set, then f0r_update2.
void Frei0rFrame(benchmark::State& state) {
  const Frei0rModule& module = Frei0r();
  if (!module.Loaded()) return state.SkipWithError("peel.so did not load");
  const int32_t w = static_cast<int32_t>(state.range(0));
  const int32_t h = static_cast<int32_t>(state.range(1));
  RgbaFrames frames(w, h);
  f0r_instance_t instance = module.Construct(w, h);
  const std::vector<TransitionFrame> transition = Transition();
  for (auto _ : state) {
    for (const TransitionFrame& f : transition) {
      module.Set(instance, f.progress, peel::ScreenCornerName(f.screenCorner));
      module.Update(instance, frames.a.data(), frames.b.data(), frames.out.data());
    }
    benchmark::DoNotOptimize(frames.out.data());
    benchmark::ClobberMemory();
  }
  module.Destruct(instance);
  CountFrames(state, transition.size());
}

// A plain copy of one RGBA frame, the cost the plug-in is measured against.
void CopyRgba(benchmark::State& state) {
  RgbaFrames frames(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  const size_t frameCount = Transition().size();
  for (auto _ : state) {
    for (size_t k = 0; k < frameCount; ++k) {
      std::memcpy(frames.out.data(), frames.a.data(), frames.a.size() * 4);
      benchmark::DoNotOptimize(frames.out.data());
      benchmark::ClobberMemory();
    }
  }
  CountFrames(state, frameCount);
}

BENCHMARK(CopyRgba)->PEEL_SIZES;
BENCHMARK(Frei0rFrame)->PEEL_SIZES;
#endif

// The console table, then the ratios of the fastest mean frames of each size.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string& size = run.run_name.args;  // e.g. "1920/1080"
      const double ms = 1000.0 / run.counters.at("frames").value;
      auto [best, added] = frameMs_[size].emplace(run.run_name.function_name, ms);
      if (!added && ms < best->second) best->second = ms;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const std::string inside = std::to_string(kStackColumns) + "/2160";
    const std::string past = std::to_string(kStackColumns + 8) + "/2160";
    for (const auto& [size, ms] : frameMs_) {
      if (size == inside || size == past) continue;  // the Wide cases, below
      std::string line = "summary " + size + ":";
      char part[96];
      for (const char* name : {"Copy", "Fast", "Plain", "Exact", "Smooth", "ExactShadow",
                               "SmoothShadow", "CopyRgba", "Frei0rFrame", "CopyYuv422", "Yuv422",
                               "PlainYuv422", "CopyYuv420", "Yuv420"}) {
        if (!ms.count(name)) continue;
        std::snprintf(part, sizeof part, " %s %.3f ms", name, ms.at(name));
        line += part;
      }
      if (ms.count("Fast") && ms.count("Copy")) {
        std::snprintf(part, sizeof part, ", fast/copy %.2f", ms.at("Fast") / ms.at("Copy"));
        line += part;
      }
      if (ms.count("Fast") && ms.count("Plain")) {
        std::snprintf(part, sizeof part, ", plain/fast %.1f", ms.at("Plain") / ms.at("Fast"));
        line += part;
      }
      if (ms.count("Smooth") && ms.count("Exact")) {
        std::snprintf(part, sizeof part, ", smooth/exact %.2f", ms.at("Smooth") / ms.at("Exact"));
        line += part;
      }
      for (const auto& [shaded, plain] : {std::pair<const char*, const char*>{"ExactShadow", "Exact"},
                                          {"SmoothShadow", "Smooth"}}) {
        if (!ms.count(shaded) || !ms.count(plain)) continue;
        std::snprintf(part, sizeof part, ", %s/%s %.2f", shaded, plain,
                      ms.at(shaded) / ms.at(plain));
        line += part;
      }
      for (const auto& [name, lanesMs] : ms) {
        if (name.rfind("Lanes/", 0) != 0 || !ms.count("Copy")) continue;
        std::snprintf(part, sizeof part, ", %s/copy %.2f", name.c_str() + 6,
                      lanesMs / ms.at("Copy"));
        line += part;
      }
      for (const char* layout : {"422", "420"}) {
        const std::string yuv = std::string("Yuv") + layout, copy = "CopyYuv" + std::string(layout);
        if (!ms.count(yuv) || !ms.count(copy)) continue;
        std::snprintf(part, sizeof part, ", yuv%s/copy %.2f", layout, ms.at(yuv) / ms.at(copy));
        line += part;
      }
      if (ms.count("PlainYuv422") && ms.count("Yuv422")) {
        std::snprintf(part, sizeof part, ", plain-yuv422/yuv422 %.2f",
                      ms.at("PlainYuv422") / ms.at("Yuv422"));
        line += part;
      }
      if (ms.count("Frei0rFrame") && ms.count("CopyRgba")) {
        std::snprintf(part, sizeof part, ", frei0r/rgba-copy %.2f",
                      ms.at("Frei0rFrame") / ms.at("CopyRgba"));
        line += part;
      }
      std::printf("%s\n", line.c_str());
    }
    if (!frameMs_.count(inside) || !frameMs_.count(past)) return;
    for (const auto& [name, insideMs] : frameMs_.at(inside)) {
      if (!frameMs_.at(past).count(name)) continue;
      const double pastMs = frameMs_.at(past).at(name);
      std::printf("summary %s: %s %.3f ms, %s %.3f ms, per pixel %d/%d %.3f\n", name.c_str(),
                  inside.c_str(), insideMs, past.c_str(), pastMs, kStackColumns + 8,
                  kStackColumns, (pastMs / (kStackColumns + 8)) / (insideMs / kStackColumns));
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> frameMs_;
};

}  // namespace

int main(int argc, char** argv) {
  const benchmark::ConsoleReporter::OutputOptions options = peel_bench::ConsoleOptions(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (const peel::LaneSet* set : peel::AllLaneSets()) {
    if (!set->available()) continue;
    benchmark::RegisterBenchmark((std::string("Lanes/") + set->name).c_str(), Lanes, set)
        ->PEEL_SIZES;
  }
  RatioReporter reporter(options);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
