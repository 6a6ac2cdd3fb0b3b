// worker_pool.h - a few threads that share the rows of one frame.
//
// Usage:
//   peel_workers::WorkerPool pool(4);   // four workers: the caller and three threads
//   pool.Run(rows, 16, [&](int32_t first, int32_t last) { DrawRows(first, last); });
//   pool.Stop();                        // joins the threads; the next Run starts them again
//
// Run hands out chunks [first, last) of [0, rows), chunkRows at a time, to the
// calling thread and the pool's threads, and returns when every chunk is done:
// each worker owns one contiguous block of the chunks and draws it from its
// start, and a worker done with its own takes chunks from the ends of the
// others' blocks; which thread draws which chunk is not fixed. The
// threads start on the first Run that needs them. Run may be called on one pool
// from several threads at once: one call gets the threads, the others draw
// their whole range on their own thread. work must not throw. Not for peel.dll:
// the Windows module starts no thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace peel_workers {

// The processors this process may run on (its affinity mask), at least 1.
int UsableProcessors();

// Workers for a frame of width x height pixels when asked for `requested`:
// requested itself when positive (capped at kMaxWorkers), else automatic: the
// usable processors, at most kAutomaticWorkers, and 1 below kParallelPixels:
// measured with frames that come after a pause (workers asleep), threads pay
// from 480x270 on and not at 320x240 (bench/parallel_rows_bench.cpp, Small).
constexpr int kMaxWorkers = 64;
constexpr int kAutomaticWorkers = 8;
constexpr int64_t kParallelPixels = 100000;
int WorkersFor(int requested, int32_t width, int32_t height);

// The rows each worker takes from the counter at a time.
constexpr int32_t kChunkRows = 16;

class WorkerPool {
 public:
  explicit WorkerPool(int workers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int Workers() const { return workers_; }

  template <class Work>
  void Run(int32_t rows, int32_t chunkRows, const Work& work) {
    RunChunks(rows, chunkRows, &CallWork<Work>, &work);
  }

  // Joins the threads; safe to call at any time and more than once.
  void Stop();

 private:
  using ChunkFunction = void (*)(const void* work, int32_t first, int32_t last);
  template <class Work>
  static void CallWork(const void* work, int32_t first, int32_t last) {
    (*static_cast<const Work*>(work))(first, last);
  }

  void RunChunks(int32_t rows, int32_t chunkRows, ChunkFunction function, const void* work);
  void StartThreads();
  void ThreadMain(int worker, uint64_t seen);
  void TakeChunks(int worker);
  bool TakeChunk(int block, bool fromStart, int32_t* chunk);

  const int workers_;
  std::mutex runMutex_;  // held by the Run that owns the threads
  std::mutex mutex_;     // guards sleepers_ and the threads' waking
  std::condition_variable wake_;
  std::vector<std::thread> threads_;
  int sleepers_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> generation_{0};  // bumped for every job
  std::atomic<bool> open_{false};        // the job's fields may be read
  std::atomic<int> active_{0};           // threads inside TakeChunks
  // Worker k's block of chunks not yet taken: first in the low 32 bits, end in
  // the high; one cache line each, since every chunk taken writes one.
  struct alignas(64) Block {
    std::atomic<uint64_t> chunks{0};
  };
  std::vector<Block> blocks_;
  // The job, written while open_ is false and no thread is active.
  int32_t rows_ = 0;
  int32_t chunkRows_ = 1;
  ChunkFunction function_ = nullptr;
  const void* work_ = nullptr;
};

}  // namespace peel_workers
