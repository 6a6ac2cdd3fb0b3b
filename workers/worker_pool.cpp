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
    : workers_(workers < 1 ? 1 : (workers > kMaxWorkers ? kMaxWorkers : workers)) {}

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
      threads_.emplace_back(&WorkerPool::ThreadMain, this, generation_.load());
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
  next_.store(0);
  open_.store(true);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    generation_.fetch_add(1);
    if (sleepers_ > 0) wake_.notify_all();
  }
  TakeChunks();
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

// Chunk k of the counter is taken from the range's start for even k and from
// its end for odd k: the costly rows of a frame lie together at one end (the
// peel's band), so the threads drawing them share the time with threads that
// copy, and the memory stays busy all through the frame.
void WorkerPool::TakeChunks() {
  const int32_t chunks = rows_ / chunkRows_ + (rows_ % chunkRows_ != 0 ? 1 : 0);
  for (;;) {
    const int32_t k = next_.fetch_add(1);
    if (k >= chunks || k < 0) return;
    const int32_t block = k % 2 == 0 ? k / 2 : chunks - 1 - k / 2;
    const int32_t first = block * chunkRows_;
    const int32_t last = rows_ - first > chunkRows_ ? first + chunkRows_ : rows_;
    function_(work_, first, last);
  }
}

void WorkerPool::ThreadMain(uint64_t seen) {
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
    if (open_.load()) TakeChunks();
    active_.fetch_sub(1);
  }
}

}  // namespace peel_workers
