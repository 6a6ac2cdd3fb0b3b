// ordered_pool.h - tasks 0 .. count-1 run on a few threads, results taken in order.
//
//   OrderedPool<Picture> pool(4, 8, 30, [&](int32_t task, int32_t worker) { ... });
//   for (int32_t k = 0; k < 30; ++k) Use(pool.Next());   // task k's result
//
// At most `window` tasks past the last one taken are started, so the results
// waiting in memory stay few. The first exception a task throws stops the
// workers and is rethrown by Next(). The destructor stops and joins them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace peel_preview {

template <typename Result>
class OrderedPool {
 public:
  using Work = std::function<Result(int32_t task, int32_t worker)>;

  OrderedPool(int32_t workers, int32_t window, int32_t count, Work work)
      : window_(window < 1 ? 1 : window), count_(count), work_(std::move(work)) {
    for (int32_t w = 0; w < workers; ++w) threads_.emplace_back([this, w] { Run(w); });
  }
  OrderedPool(const OrderedPool&) = delete;
  OrderedPool& operator=(const OrderedPool&) = delete;

  ~OrderedPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    room_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  Result Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return failure_ || done_.count(taken_) != 0; });
    if (failure_) std::rethrow_exception(failure_);
    auto entry = done_.find(taken_);
    Result result = std::move(entry->second);
    done_.erase(entry);
    ++taken_;
    lock.unlock();
    room_.notify_all();
    return result;
  }

 private:
  void Run(int32_t worker) {
    for (;;) {
      int32_t task = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock,
                   [this] { return stop_ || started_ >= count_ || started_ < taken_ + window_; });
        if (stop_ || started_ >= count_) return;
        task = started_++;
      }
      try {
        Result result = work_(task, worker);
        std::lock_guard<std::mutex> lock(mutex_);
        done_.emplace(task, std::move(result));
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
        stop_ = true;
      }
      ready_.notify_all();
      room_.notify_all();
    }
  }

  const int32_t window_;
  const int32_t count_;
  Work work_;
  std::mutex mutex_;
  std::condition_variable ready_;  // a result arrived, or a task failed
  std::condition_variable room_;   // a result was taken, or the pool stops
  std::map<int32_t, Result> done_;
  int32_t started_ = 0;
  int32_t taken_ = 0;
  bool stop_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};

}  // namespace peel_preview
