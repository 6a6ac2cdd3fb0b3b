// The worker pool hands out every row once, in chunks, for any worker count.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "workers/worker_pool.h"

namespace peel_workers {
namespace {

// How many times each row was handed out, and whether chunks kept their size.
std::vector<int> Visits(WorkerPool& pool, int32_t rows, int32_t chunkRows, bool* chunksFit) {
  std::vector<std::atomic<int>> visits(static_cast<size_t>(rows > 0 ? rows : 0));
  std::atomic<bool> fit{true};
  const int32_t chunk = chunkRows < 1 ? 1 : chunkRows;  // 0 counts as 1
  pool.Run(rows, chunkRows, [&](int32_t first, int32_t last) {
    if (last <= first || (last - first > chunk && pool.Workers() > 1 && rows > chunk)) {
      fit.store(false);
    }
    for (int32_t r = first; r < last; ++r) visits[static_cast<size_t>(r)].fetch_add(1);
  });
  *chunksFit = fit.load();
  std::vector<int> counts;
  for (const auto& v : visits) counts.push_back(v.load());
  return counts;
}

TEST(WorkerPool, EveryRowOnceForAnyWorkersRowsAndChunks) {
  struct Case {
    int workers;
    int32_t rows, chunkRows;
  };
  const Case cases[] = {{1, 1080, 16}, {2, 1080, 16}, {8, 1080, 16}, {8, 1, 16},  {8, 16, 16},
                        {8, 17, 16},   {3, 1000, 1},  {8, 7, 0},     {64, 33, 1}, {4, 0, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.workers << " workers, " << c.rows << " rows by "
                                    << c.chunkRows);
    WorkerPool pool(c.workers);
    for (int frame = 0; frame < 3; ++frame) {  // the threads serve frame after frame
      bool fit = false;
      const std::vector<int> visits = Visits(pool, c.rows, c.chunkRows, &fit);
      EXPECT_TRUE(fit);
      EXPECT_EQ(visits, std::vector<int>(static_cast<size_t>(c.rows), 1));
    }
  }
}

TEST(WorkerPool, RunsAgainAfterStop) {
  WorkerPool pool(4);
  bool fit = false;
  pool.Stop();  // before any thread started
  EXPECT_EQ(Visits(pool, 100, 3, &fit), std::vector<int>(100, 1));
  pool.Stop();
  pool.Stop();
  EXPECT_EQ(Visits(pool, 100, 3, &fit), std::vector<int>(100, 1));
}

TEST(WorkerPool, ThreadsShareTheRows) {
  // With chunks that wait for each other, the caller alone could not finish:
  // the first two chunks are held until both have started.
  WorkerPool pool(2);
  std::atomic<int> started{0};
  pool.Run(2, 1, [&](int32_t, int32_t) {
    started.fetch_add(1);
    while (started.load() < 2) std::this_thread::yield();
  });
  EXPECT_EQ(started.load(), 2);
}

TEST(WorkersFor, AutomaticIsTheUsableProcessorsUpToEightAndOneForSmallFrames) {
  const int usable = UsableProcessors();
  ASSERT_GE(usable, 1);
  const int automatic = usable < kAutomaticWorkers ? usable : kAutomaticWorkers;
  EXPECT_EQ(WorkersFor(0, 1920, 1080), automatic);
  EXPECT_EQ(WorkersFor(-3, 1920, 1080), automatic);
  EXPECT_EQ(WorkersFor(0, 320, 240), 1);
  EXPECT_EQ(WorkersFor(0, 480, 270), automatic);
  EXPECT_EQ(WorkersFor(0, 100000, 0), 1);
  EXPECT_EQ(WorkersFor(1, 1920, 1080), 1);
  EXPECT_EQ(WorkersFor(5, 16, 16), 5);  // asked for: taken as it is
  EXPECT_EQ(WorkersFor(1000, 1920, 1080), kMaxWorkers);
}

}  // namespace
}  // namespace peel_workers
