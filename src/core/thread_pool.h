// The program's pool of worker threads, one per core the machine has: work
// that splits into many independent jobs (one file each, say) runs here
// rather than on threads of its own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora {

class ThreadPool {
 public:
  // One thread per core (std::thread::hardware_concurrency, at least one).
  ThreadPool();
  explicit ThreadPool(std::size_t threads);
  // Runs the jobs still queued, then ends its threads.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  std::size_t size() const { return threads_.size(); }

  // Queues `job` to run on one of the pool's threads; returns at once. Jobs
  // start in the order queued. A job never waits for a later one (nothing
  // guarantees that one a thread to run on).
  void Submit(std::function<void()> job);

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::function<void()>> jobs_;  // guarded by mutex_
  bool ending_ = false;                     // guarded by mutex_
  std::vector<std::thread> threads_;
};

}  // namespace velmora
