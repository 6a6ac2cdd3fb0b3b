// The frei0r plug-in's frame with its rows shared by 1, 2, 4 and 8 workers and
// automatic, beside a plain copy of one RGBA frame on one thread and spread
// over the same number of threads, measured in one run; and the plug-in's
// frame that is only the outgoing copy (progress 0), on the same threads.
//
// 1920x1080 RGBA frames, the exact renderer (smooth off) and, as SmoothRows,
// the smooth one. "memory": each frame
// of the transition (transition.h, 198 frames) takes the next of kMemorySets
// sets of first input, second input and output, 8.3 MB each, so that a frame's
// pictures have left the last-level cache by the time they come round again;
// "cache": one set for every frame. The threaded copy copies each chunk the
// pool hands out with one memcpy. Every case is repeated and the summary
// takes each case's fastest repetition (other tenants of the machine only
// ever add time): the mean frame of each case, rows/copy of the same thread
// count and the speed-up over one worker.
//
//   build/release/bench/peel_rows_bench
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#include "console_output.h"
#include "transition.h"
#include "workers/worker_pool.h"

namespace {

using peel_bench::Transition;
using peel_bench::TransitionFrame;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int kMemorySets = 8;  // 200 MB of pictures
constexpr int kCacheSets = 1;
// The plug-in's parameter indices.
enum { kProgress = 0, kCorner = 1, kSmooth = 4, kWorkers = 5 };

struct FrameSet {
  std::vector<uint32_t> a, b, out;
};

// The sets, made once: noise in every byte.
std::vector<FrameSet>& Sets() {
  static std::vector<FrameSet> sets = [] {
    std::vector<FrameSet> made(kMemorySets);
    uint32_t x = 777u;
    for (FrameSet& set : made) {
      for (auto* frame : {&set.a, &set.b, &set.out}) {
        frame->resize(static_cast<size_t>(kWidth) * kHeight);
        for (auto& p : *frame) {
          x ^= x << 13;
          x ^= x >> 17;
          x ^= x << 5;
          p = x;
        }
      }
    }
    return made;
  }();
  return sets;
}

class Frei0rModule {
 public:
  Frei0rModule() : handle_(dlopen(PEEL_FREI0R_MODULE, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) return;
    init_ = Symbol<int (*)()>("f0r_init");
    deinit_ = Symbol<void (*)()>("f0r_deinit");
    construct_ = Symbol<f0r_instance_t (*)(unsigned, unsigned)>("f0r_construct");
    destruct_ = Symbol<void (*)(f0r_instance_t)>("f0r_destruct");
    setParam_ = Symbol<void (*)(f0r_instance_t, f0r_param_t, int)>("f0r_set_param_value");
    update2_ = Symbol<decltype(&f0r_update2)>("f0r_update2");
    if (Loaded()) init_();
  }
  ~Frei0rModule() {
    if (handle_ == nullptr) return;
    if (Loaded()) deinit_();
    dlclose(handle_);
  }
  bool Loaded() const {
    return init_ && deinit_ && construct_ && destruct_ && setParam_ && update2_;
  }
  f0r_instance_t Construct(int32_t width = kWidth, int32_t height = kHeight) const {
    return construct_(static_cast<unsigned>(width), static_cast<unsigned>(height));
  }
  void Destruct(f0r_instance_t instance) const { destruct_(instance); }
  void SetDouble(f0r_instance_t instance, int index, double value) const {
    setParam_(instance, &value, index);
  }
  // workers is a string parameter holding the count.
  void SetWorkers(f0r_instance_t instance, int64_t count) const {
    const std::string text = std::to_string(count);
    f0r_param_string value = const_cast<char*>(text.c_str());
    setParam_(instance, &value, kWorkers);
  }
  void SetCorner(f0r_instance_t instance, const char* corner) const {
    f0r_param_string name = const_cast<char*>(corner);
    setParam_(instance, &name, kCorner);
  }
  void Update(f0r_instance_t instance, FrameSet& set) const {
    update2_(instance, 0.0, set.a.data(), set.b.data(), nullptr, set.out.data());
  }

 private:
  template <class F>
  F Symbol(const char* name) const {
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  void* handle_;
  int (*init_)() = nullptr;
  void (*deinit_)() = nullptr;
  f0r_instance_t (*construct_)(unsigned, unsigned) = nullptr;
  void (*destruct_)(f0r_instance_t) = nullptr;
  void (*setParam_)(f0r_instance_t, f0r_param_t, int) = nullptr;
  decltype(&f0r_update2) update2_ = nullptr;
};

const Frei0rModule& Frei0r() {
  static const Frei0rModule module;
  return module;
}

void CountFrames(benchmark::State& state, size_t framesPerIteration) {
  state.counters["frames"] = benchmark::Counter(static_cast<double>(framesPerIteration),
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// Arguments: frame sets, workers (0 automatic); smooth edges on or off.
void RowsOf(benchmark::State& state, bool smooth) {
  const Frei0rModule& module = Frei0r();
  if (!module.Loaded()) return state.SkipWithError("peel.so did not load");
  std::vector<FrameSet>& sets = Sets();
  const size_t setCount = static_cast<size_t>(state.range(0));
  f0r_instance_t instance = module.Construct();
  module.SetDouble(instance, kSmooth, smooth ? 1.0 : 0.0);
  module.SetWorkers(instance, state.range(1));
  const std::vector<TransitionFrame> transition = Transition();
  size_t next = 0;
  for (auto _ : state) {
    for (const TransitionFrame& f : transition) {
      module.SetDouble(instance, kProgress, f.progress);
      module.SetCorner(instance, peel::ScreenCornerName(f.screenCorner));
      module.Update(instance, sets[next]);
      next = (next + 1) % setCount;
    }
    benchmark::ClobberMemory();
  }
  module.Destruct(instance);
  CountFrames(state, transition.size());
}

void Rows(benchmark::State& state) { RowsOf(state, false); }

// The plug-in at progress 0: every frame only the outgoing copy, row by row on
// the pool; against Copy it shows what the pool and the row copies add.
// Arguments: frame sets, workers.
void CopyFrames(benchmark::State& state) {
  const Frei0rModule& module = Frei0r();
  if (!module.Loaded()) return state.SkipWithError("peel.so did not load");
  std::vector<FrameSet>& sets = Sets();
  const size_t setCount = static_cast<size_t>(state.range(0));
  f0r_instance_t instance = module.Construct();
  module.SetDouble(instance, kSmooth, 0.0);
  module.SetWorkers(instance, state.range(1));
  module.SetDouble(instance, kProgress, 0.0);
  const size_t frameCount = Transition().size();
  size_t next = 0;
  for (auto _ : state) {
    for (size_t k = 0; k < frameCount; ++k) {
      module.Update(instance, sets[next]);
      next = (next + 1) % setCount;
    }
    benchmark::ClobberMemory();
  }
  module.Destruct(instance);
  CountFrames(state, frameCount);
}
void SmoothRows(benchmark::State& state) { RowsOf(state, true); }

// The first input copied to the output; arguments: frame sets, threads. More
// than one thread: chunks of rows from a pool, as the plug-in shares its rows.
void Copy(benchmark::State& state) {
  std::vector<FrameSet>& sets = Sets();
  const size_t setCount = static_cast<size_t>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  peel_workers::WorkerPool pool(threads);
  const size_t rowBytes = static_cast<size_t>(kWidth) * 4;
  const size_t frameCount = Transition().size();
  size_t next = 0;
  for (auto _ : state) {
    for (size_t k = 0; k < frameCount; ++k) {
      FrameSet& set = sets[next];
      const auto* from = reinterpret_cast<const uint8_t*>(set.a.data());
      auto* to = reinterpret_cast<uint8_t*>(set.out.data());
      if (threads == 1) {
        std::memcpy(to, from, rowBytes * kHeight);
      } else {
        pool.Run(kHeight, peel_workers::kChunkRows, [&](int32_t first, int32_t last) {
          std::memcpy(to + first * rowBytes, from + first * rowBytes, (last - first) * rowBytes);
        });
      }
      next = (next + 1) % setCount;
      benchmark::ClobberMemory();
    }
  }
  CountFrames(state, frameCount);
}

// Where threads start to pay: small frames in cache, each after a pause of
// kHostPause of other work on the calling thread (a host decodes between
// frames), long enough for idle workers to go to sleep; only the frames are
// timed. Arguments width, height, workers.
constexpr auto kHostPause = std::chrono::microseconds(300);
constexpr std::pair<int, int> kSmallSizes[] = {
    {160, 120}, {240, 180}, {320, 240}, {480, 270}, {640, 360}};
void Small(benchmark::State& state) {
  const Frei0rModule& module = Frei0r();
  if (!module.Loaded()) return state.SkipWithError("peel.so did not load");
  const int32_t width = static_cast<int32_t>(state.range(0));
  const int32_t height = static_cast<int32_t>(state.range(1));
  const size_t pixels = static_cast<size_t>(width) * height;
  FrameSet set{std::vector<uint32_t>(pixels, 0x10203040u), std::vector<uint32_t>(pixels, 7u),
               std::vector<uint32_t>(pixels)};
  f0r_instance_t instance = module.Construct(width, height);
  module.SetDouble(instance, kSmooth, 0.0);
  module.SetWorkers(instance, state.range(2));
  const std::vector<TransitionFrame> transition = Transition();
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    Clock::duration spent{};
    for (const TransitionFrame& f : transition) {
      const Clock::time_point pauseEnd = Clock::now() + kHostPause;
      while (Clock::now() < pauseEnd) {
      }
      const Clock::time_point start = Clock::now();
      module.SetDouble(instance, kProgress, f.progress);
      module.SetCorner(instance, peel::ScreenCornerName(f.screenCorner));
      module.Update(instance, set);
      spent += Clock::now() - start;
    }
    benchmark::ClobberMemory();
    state.SetIterationTime(std::chrono::duration<double>(spent).count());
  }
  module.Destruct(instance);
  CountFrames(state, transition.size());
}

constexpr int kRepetitions = 5;
void RowsArgs(benchmark::internal::Benchmark* b) {
  for (const int sets : {kMemorySets, kCacheSets}) {
    for (const int workers : {1, 2, 4, 8, 0}) b->Args({sets, workers});
  }
  b->ArgNames({"sets", "workers"});
}
void CopyArgs(benchmark::internal::Benchmark* b) {
  for (const int sets : {kMemorySets, kCacheSets}) {
    for (const int threads : {1, 2, 4, 8}) b->Args({sets, threads});
  }
  b->ArgNames({"sets", "threads"});
}
BENCHMARK(Copy)->Apply(CopyArgs)->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(
    kRepetitions);
BENCHMARK(CopyFrames)->Apply(CopyArgs)->Unit(benchmark::kMillisecond)->MinTime(0.2)
    ->Repetitions(kRepetitions);
void SmallArgs(benchmark::internal::Benchmark* b) {
  for (const auto& [w, h] : kSmallSizes) {
    for (const int workers : {1, 2, 4, 8}) b->Args({w, h, workers});
  }
  b->ArgNames({"width", "height", "workers"});
}
BENCHMARK(Small)->Apply(SmallArgs)->Unit(benchmark::kMicrosecond)->MinTime(0.1)->UseManualTime()
    ->Repetitions(kRepetitions);
BENCHMARK(Rows)->Apply(RowsArgs)->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(
    kRepetitions);
BENCHMARK(SmoothRows)->Apply(RowsArgs)->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(
    kRepetitions);

// The console table, then per frame source the fastest mean frames and ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const double ms = 1000.0 / run.counters.at("frames").value;
      // run_name.args is e.g. "sets:8/workers:4".
      auto [best, added] = best_.emplace(run.run_name.function_name + "/" + run.run_name.args, ms);
      if (!added && ms < best->second) best->second = ms;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const int automatic = peel_workers::WorkersFor(0, kWidth, kHeight);
    std::printf("automatic workers at %dx%d: %d (usable processors %d)\n", kWidth, kHeight,
                automatic, peel_workers::UsableProcessors());
    for (const auto& [w, h] : kSmallSizes) {
      const std::string prefix =
          "Small/width:" + std::to_string(w) + "/height:" + std::to_string(h);
      const double one = Ms(prefix + "/workers:1");
      if (one <= 0.0) continue;
      std::string line =
          "summary " + std::to_string(w) + "x" + std::to_string(h) + " in cache, after a pause:";
      char part[64];
      for (const int workers : {1, 2, 4, 8}) {
        const double ms = Ms(prefix + "/workers:" + std::to_string(workers));
        if (ms <= 0.0) continue;  // filtered out
        std::snprintf(part, sizeof part, " %d workers %.1f us (%.2fx)", workers, ms * 1000.0,
                      one / ms);
        line += part;
      }
      std::printf("%s\n", line.c_str());
    }
    for (const int sets : {kMemorySets, kCacheSets}) {
      const std::string source = sets == kCacheSets ? "cache" : "memory";
      const std::string prefix = "/sets:" + std::to_string(sets);
      const double one = Ms("Rows" + prefix + "/workers:1");
      for (const int workers : {1, 2, 4, 8, 0}) {
        const int threads = workers == 0 ? automatic : workers;
        const double rows = Ms("Rows" + prefix + "/workers:" + std::to_string(workers));
        const double copy = Ms("Copy" + prefix + "/threads:" + std::to_string(threads));
        const double copyOne = Ms("Copy" + prefix + "/threads:1");
        if (rows <= 0.0 || copy <= 0.0 || copyOne <= 0.0 || one <= 0.0) continue;
        std::printf(
            "summary %s, %s workers: rows %.3f ms, copy on %d threads %.3f ms, rows/copy %.2f, "
            "rows/one-thread-copy %.2f, speed-up over 1 worker %.2f\n",
            source.c_str(), workers == 0 ? "automatic" : std::to_string(workers).c_str(), rows,
            threads, copy, rows / copy, rows / copyOne, one / rows);
        const double copyFrames =
            Ms("CopyFrames" + prefix + "/threads:" + std::to_string(threads));
        if (workers != 0 && copyFrames > 0.0) {
          std::printf("summary %s, %d workers, the plug-in's copy-only frame: %.3f ms, /copy %.2f\n",
                      source.c_str(), threads, copyFrames, copyFrames / copy);
        }
        const double smooth = Ms("SmoothRows" + prefix + "/workers:" + std::to_string(workers));
        const double smoothOne = Ms("SmoothRows" + prefix + "/workers:1");
        if (smooth > 0.0 && smoothOne > 0.0) {
          std::printf("summary %s, %s workers, smooth edges: %.3f ms, smooth/copy %.2f, "
                      "speed-up over 1 worker %.2f\n",
                      source.c_str(),
                      workers == 0 ? "automatic" : std::to_string(workers).c_str(), smooth,
                      smooth / copy, smoothOne / smooth);
        }
      }
    }
  }

 private:
  double Ms(const std::string& name) const {
    const auto it = best_.find(name);
    return it == best_.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> best_;
};

}  // namespace

int main(int argc, char** argv) {
  const benchmark::ConsoleReporter::OutputOptions options = peel_bench::ConsoleOptions(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(options);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
