// Frames rendered from several threads at once equal the same frames rendered
// alone: the entry and the renderer share nothing between calls, and frames
// whose rows a pool of workers shares are those of one thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "host_record.h"
#include "peel/render_peel.h"
#include "plugin/effect_api.h"
#include "test_frames.h"
#include "workers/worker_pool.h"

namespace peel {
namespace {

using peel_test::FloatFromBits;
using peel_test::FillNoise;
using peel_test::TestFrame;

// Progress is held as the bits of a float, so that a value such as 0x3F7FFFFF, the float next
// below 1, reaches the entry without any decimal rounding.
struct Job {
  uint32_t progressBits;
  uint32_t cornerFlags;
  uint32_t directionFlags;
  uint32_t backColourWord;
  int32_t x, y, width, height;
};

// Every job reads the same two sources; each writes its own destination.
struct Scene {
  static constexpr int32_t kFrameWidth = 203;
  static constexpr int32_t kRows = 151;

  Scene() : a(kFrameWidth, kRows), b(kFrameWidth, kRows) {
    FillNoise(a, 31);
    FillNoise(b, 32);
  }

  // Const, and the scene's frames go in only as sources, so several threads may build records from
  // one Scene at the same time. The destination comes from the caller and must be a different
  // frame for each thread.
  EffApplyParams Record(const Job& job, TestFrame& dst) const {
    return peel_test::HostRecord({dst.Bits(), a.Bits(), b.Bits()}, header,
                                 {FloatFromBits(job.progressBits), job.cornerFlags,
                                  job.directionFlags, job.backColourWord, job.x, job.y,
                                  job.width, job.height});
  }

  TestFrame a, b;
  peel_test::BitmapHeader header{kFrameWidth};
};

TEST(Concurrency, EightThreadsGetTheFramesOfOneThread) {
  const Job jobs[] = {
      {0x3DCCCCCD, 0x10, 0, 0x0000FF, 0, 0, 203, 151},    // 0.1
      {0x3E99999A, 0x20, 1, 0x00FF00, 3, 2, 160, 120},    // 0.3 reverse
      {0x3F000000, 0x40, 0, 0xFF0000, 10, 5, 190, 140},   // 0.5
      {0x3F333333, 0x80, 1, 0x808080, 0, 30, 120, 90},    // 0.7 reverse
      {0x3F666666, 0x10, 0, 0x123456, 50, 0, 153, 151},   // 0.9
      {0x3EE66666, 0x20, 0, 0xFFFFFF, 1, 1, 201, 149},    // 0.45
      {0x3F7FFFFF, 0x40, 1, 0x00A0FF, 7, 11, 64, 48},     // just below 1
      {0x3C23D70A, 0x80, 0, 0x4080C0, 100, 60, 103, 91},  // 0.01
  };
  constexpr size_t kJobs = sizeof jobs / sizeof jobs[0];
  const Scene scene;

  std::vector<TestFrame> alone, together;
  for (size_t k = 0; k < kJobs; ++k) {
    alone.emplace_back(Scene::kFrameWidth, Scene::kRows);
    FillNoise(alone.back(), 40 + static_cast<uint32_t>(k));
    // Copied before the render, so both runs start from the same noise. Several jobs cover only
    // part of the frame, and the bytes around their region are compared as well.
    together.push_back(alone.back());
    // Made after this round's emplace_back and used before the next one, because a growing vector
    // may move the frames it already holds.
    const EffApplyParams record = scene.Record(jobs[k], alone[k]);
    vxDLLApplyEffect(1, &record);
  }

  // Each thread takes one off and yields until it reads 0, so the last of the eight to arrive
  // releases the others.
  std::atomic<size_t> waiting{kJobs};
  std::vector<int32_t> results(kJobs, 0);
  std::vector<std::thread> threads;
  for (size_t k = 0; k < kJobs; ++k) {
    // The job number is captured by value because the loop goes on changing k; everything else is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, k] {
      const EffApplyParams record = scene.Record(jobs[k], together[k]);
      // Start together so that the calls really overlap.
      waiting.fetch_sub(1);
      while (waiting.load() != 0) std::this_thread::yield();
      int32_t sum = 0;
      // Three successful calls add up to 3. The second and third draw over the finished frame,
      // which must still equal a single render.
      for (int repeat = 0; repeat < 3; ++repeat) sum += vxDLLApplyEffect(1, &record);
      // Each thread writes only its own element, and the main thread reads them after the joins,
      // so no lock is needed.
      results[k] = sum;
    });
  }
  for (std::thread& t : threads) t.join();

  for (size_t k = 0; k < kJobs; ++k) {
    SCOPED_TRACE(testing::Message() << "job " << k);
    EXPECT_EQ(results[k], 3);
    EXPECT_TRUE(together[k].bytes == alone[k].bytes);
  }
}

// One frame with its rows shared by a pool (drawn alone when the pool is busy).
void RenderOnPool(peel_workers::WorkerPool& pool, const TestFrame& out, const TestFrame& in,
                  TestFrame& dst, float percent, PeelCorner corner) {
  // The column table and the frame are locals of this call, so two threads that share a pool still
  // work on separate ones.
  std::vector<double> table(PeelColumnTableSize(out.frameWidth));
  PeelFrame frame;
  PreparePeelFrame(&frame, table.data(), table.size(), out.Bits(), in.Bits(), dst.Bits(),
                   out.frameWidth, out.rows, 3, out.stride, percent, percent + 70.0f, corner,
                   {30, 140, 250});
  // The lambda refers to the local frame, and the caller compares dst straight afterwards, so
  // every row has to be drawn by the time Run returns.
  pool.Run(PeelFrameRows(frame), 5,
           [&frame](int32_t first, int32_t last) { RenderPeelRows(frame, first, last); });
}

TEST(Concurrency, PoolsOnSeveralThreadsAndOnePoolSharedByTwo) {
  constexpr int32_t kWidth = 203, kRows = 151;
  TestFrame a(kWidth, kRows), b(kWidth, kRows);
  FillNoise(a, 51);
  FillNoise(b, 52);
  const float percents[] = {12.5f, 38.0f, 61.0f, 99.0f};
  std::vector<TestFrame> alone;
  for (size_t k = 0; k < std::size(percents); ++k) {
    alone.emplace_back(kWidth, kRows);
    RenderPeelOverOutgoing(a.Bits(), b.Bits(), alone.back().Bits(), kWidth, kRows, 3, a.stride,
                           percents[k], percents[k] + 70.0f, 1 + static_cast<int32_t>(k),
                           {30, 140, 250});
  }
  // Threads 0 to 3 each have a pool; threads 4 and 5 share one.
  constexpr int kThreads = 6;
  std::vector<std::unique_ptr<peel_workers::WorkerPool>> pools;
  // Pool p is built with 2 + p, giving 2 to 6; the shared one is the last, built with 6.
  for (int p = 0; p < 5; ++p) pools.push_back(std::make_unique<peel_workers::WorkerPool>(2 + p));
  // One counter for each thread, written by that thread alone and checked after the joins.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      peel_workers::WorkerPool& pool = *pools[t < 4 ? t : 4];
      for (int frame = 0; frame < 8; ++frame) {
        // The offset by t keeps the threads on different frames: at step 0 thread 4 draws number 0
        // and thread 5 number 1 on their common pool. Eight steps take each thread through the
        // four percentages twice.
        const size_t k = static_cast<size_t>(frame + t) % std::size(percents);
        TestFrame dst(kWidth, kRows);
        RenderOnPool(pool, a, b, dst, percents[k], 1 + static_cast<int32_t>(k));
        if (dst.bytes != alone[k].bytes) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace peel
