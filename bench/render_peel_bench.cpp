// Speed of the renderer against a plain copy of the region, measured in one run.
//
// Each iteration is a whole transition: progress 0.01 to 0.99 in steps of 0.01,
// forward, for corner codes 1 and 2, 198 frames. "frame_ms" is the mean time
// per frame. After the table a summary gives, per size, fast / copy and
// plain / fast.
//
//   build/release/bench/peel_bench                  # everything
//   build/release/bench/peel_bench --benchmark_filter=1920x1080
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "peel/render_peel.h"
#include "peel/render_peel_reference.h"

namespace {

struct Frame {
  float percent;
  float curlAngle;
  peel::PeelCorner corner;
};

// The frames of one transition, as the per-frame entry forms them.
std::vector<Frame> Transition() {
  std::vector<Frame> frames;
  for (const peel::PeelCorner corner : {1, 2}) {
    for (int k = 1; k <= 99; ++k) {
      const float progress = static_cast<float>(k) / 100.0f;
      const float percent = progress * 100.0f;
      frames.push_back({percent, percent + 70.0f, corner});
    }
  }
  return frames;
}

// Two noisy pictures and a destination holding the outgoing one, 24-bit rows.
struct Pictures {
  Pictures(int32_t w, int32_t h)
      : width(w), height(h), stride(((w * 3 + 3) / 4) * 4),
        outgoing(static_cast<size_t>(stride) * h), incoming(outgoing.size()) {
    uint32_t x = 12345u;
    for (auto* picture : {&outgoing, &incoming}) {
      for (auto& b : *picture) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
      }
    }
    destination = outgoing;
  }
  int32_t width, height, stride;
  std::vector<uint8_t> outgoing, incoming, destination;
};

using RenderFunction = decltype(&peel::RenderPeel);

void RunTransition(benchmark::State& state, RenderFunction render) {
  Pictures p(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  const std::vector<Frame> frames = Transition();
  for (auto _ : state) {
    for (const Frame& f : frames) {
      render(p.outgoing.data(), p.incoming.data(), p.destination.data(), p.width, p.height, 3,
             p.stride, f.percent, f.curlAngle, f.corner, {40, 120, 230});
    }
    benchmark::DoNotOptimize(p.destination.data());
    benchmark::ClobberMemory();
  }
  state.counters["frame_ms"] = benchmark::Counter(
      static_cast<double>(frames.size()) / 1000.0,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Fast(benchmark::State& state) { RunTransition(state, &peel::RenderPeel); }
void Plain(benchmark::State& state) { RunTransition(state, &peel::RenderPeelReference); }

// The base copy the frame entry makes anyway: each region row as one block.
void Copy(benchmark::State& state) {
  Pictures p(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  const size_t frameCount = Transition().size();
  for (auto _ : state) {
    for (size_t k = 0; k < frameCount; ++k) {
      for (int32_t r = 0; r < p.height; ++r) {
        const size_t at = static_cast<size_t>(r) * p.stride;
        std::memcpy(p.destination.data() + at, p.outgoing.data() + at,
                    static_cast<size_t>(p.width) * 3);
      }
      benchmark::DoNotOptimize(p.destination.data());
      benchmark::ClobberMemory();
    }
  }
  state.counters["frame_ms"] = benchmark::Counter(
      static_cast<double>(frameCount) / 1000.0,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

#define PEEL_SIZES Args({1920, 1080})->Args({720, 480})->Unit(benchmark::kMillisecond)
BENCHMARK(Copy)->PEEL_SIZES;
BENCHMARK(Fast)->PEEL_SIZES;
BENCHMARK(Plain)->PEEL_SIZES;

// The console table, then the ratios of the mean frames of each size.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.benchmark_name();  // e.g. "Fast/1920/1080"
      const size_t slash = name.find('/');
      const std::string size = name.substr(slash + 1);
      frameMs_[size][name.substr(0, slash)] = run.counters.at("frame_ms").value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [size, ms] : frameMs_) {
      std::string line = "summary " + size + ":";
      char part[96];
      for (const char* name : {"Copy", "Fast", "Plain"}) {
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
      std::printf("%s\n", line.c_str());
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> frameMs_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
