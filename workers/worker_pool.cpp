// The pool's threads sleep on a condition variable between frames, after a
// short spin: frames of a video come one after another, and waking a sleeping
// thread costs more than the spin. A thread that wakes late for a job finds its
// chunks taken and leaves it; the caller waits only for threads inside a job.
#include "workers/worker_pool.h"

#include <sched.h>

#include <chrono>
#include <system_error>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PEEL_WORKERS_PAUSE() _mm_pause()
#else
#define PEEL_WORKERS_PAUSE() ((void)0)
#endif

namespace peel_workers {
namespace {

// How long an idle thread looks for the next job before it sleeps.
constexpr std::chrono::microseconds kSpinTime{100};
// Polls of the spin between looks at the clock.
constexpr int kPollsPerClock = 64;

}  // namespace

int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const unsigned reported = std::thread::hardware_concurrency();
  return reported > 0 ? static_cast<int>(reported) : 1;
}

int WorkersFor(int requested, int32_t width, int32_t height) {
  if (requested > 0) return requested < kMaxWorkers ? requested : kMaxWorkers;
  if (static_cast<int64_t>(width) * height < kParallelPixels) return 1;
  const int usable = UsableProcessors();
  return usable < kAutomaticWorkers ? usable : kAutomaticWorkers;
}

WorkerPool::WorkerPool(int workers)
    : workers_(workers < 1 ? 1 : (workers > kMaxWorkers ? kMaxWorkers : workers)),
      blocks_(static_cast<size_t>(workers_)) {}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Stop() {
  std::lock_guard<std::mutex> run(runMutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_.store(true);
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  stop_.store(false);
}

void WorkerPool::StartThreads() {
  // Fewer threads than asked when the system refuses some: the caller still works.
  try {
    while (static_cast<int>(threads_.size()) < workers_ - 1) {
      // The thread may first run after the job below is posted: it starts from this generation.
      const int worker = static_cast<int>(threads_.size()) + 1;  // the caller is worker 0
      threads_.emplace_back(&WorkerPool::ThreadMain, this, worker, generation_.load());
    }
  } catch (const std::system_error&) {
  }
}

void WorkerPool::RunChunks(int32_t rows, int32_t chunkRows, ChunkFunction function,
                           const void* work) {
  if (rows <= 0) return;
  if (chunkRows < 1) chunkRows = 1;
  std::unique_lock<std::mutex> run(runMutex_, std::try_to_lock);
  if (!run.owns_lock() || workers_ <= 1 || rows <= chunkRows) {
    function(work, 0, rows);  // the pool is busy with another frame, or one chunk is all
    return;
  }
  if (threads_.empty()) StartThreads();
  rows_ = rows;
  chunkRows_ = chunkRows;
  function_ = function;
  work_ = work;
  const int64_t chunks = rows / chunkRows + (rows % chunkRows != 0 ? 1 : 0);
  for (int k = 0; k < workers_; ++k) {
    const uint64_t first = static_cast<uint64_t>(chunks * k / workers_);
    const uint64_t end = static_cast<uint64_t>(chunks * (k + 1) / workers_);
    blocks_[static_cast<size_t>(k)].chunks.store(first | end << 32);
  }
  open_.store(true);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    generation_.fetch_add(1);
    if (sleepers_ > 0) wake_.notify_all();
  }
  TakeChunks(0);
  // Every chunk is handed out; wait for the threads still drawing theirs.
  open_.store(false);
  for (int polls = 0; active_.load() != 0; ++polls) {
    if (polls < 4096) {
      PEEL_WORKERS_PAUSE();
    } else {
      std::this_thread::yield();
    }
  }
}

// Contiguous blocks keep each thread's reads and writes in long runs and on the
// same rows frame after frame (from memory the copy of a frame took two thirds
// of the time it took in chunks from one counter); taking from the others'
// ends evens out the costly rows of the peel's band.
void WorkerPool::TakeChunks(int worker) {
  int32_t chunk = 0;
  const auto draw = [&] {
    const int32_t first = chunk * chunkRows_;
    const int32_t last = rows_ - first > chunkRows_ ? first + chunkRows_ : rows_;
    function_(work_, first, last);
  };
  while (TakeChunk(worker, true, &chunk)) draw();
  for (int k = 1; k < workers_; ++k) {
    const int block = (worker + k) % workers_;
    while (TakeChunk(block, false, &chunk)) draw();
  }
}

// One chunk from the start or the end of a block; false when it is empty.
bool WorkerPool::TakeChunk(int block, bool fromStart, int32_t* chunk) {
  std::atomic<uint64_t>& chunks = blocks_[static_cast<size_t>(block)].chunks;
  uint64_t now = chunks.load();
  for (;;) {
    const uint64_t first = now & 0xffffffffu;
    const uint64_t end = now >> 32;
    if (first >= end) return false;
    const uint64_t taken = fromStart ? (first + 1) | end << 32 : first | (end - 1) << 32;
    if (chunks.compare_exchange_weak(now, taken)) {
      *chunk = static_cast<int32_t>(fromStart ? first : end - 1);
      return true;
    }
  }
}

void WorkerPool::ThreadMain(int worker, uint64_t seen) {
  for (;;) {
    const auto spinUntil = std::chrono::steady_clock::now() + kSpinTime;
    for (int polls = 1; generation_.load() == seen && !stop_.load(); ++polls) {
      PEEL_WORKERS_PAUSE();
      if (polls % kPollsPerClock == 0 && std::chrono::steady_clock::now() > spinUntil) {
        std::unique_lock<std::mutex> lock(mutex_);
        ++sleepers_;
        wake_.wait(lock, [&] { return stop_.load() || generation_.load() != seen; });
        --sleepers_;
        break;
      }
    }
    if (stop_.load()) return;
    seen = generation_.load();
    // Active before it looks at open_: the caller waits for it, or it sees the job closed.
    active_.fetch_add(1);
    if (open_.load()) TakeChunks(worker);
    active_.fetch_sub(1);
  }
}

}  // namespace peel_workers
