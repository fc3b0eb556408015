#include "app/request_runner.h"

#include <algorithm>

namespace velmora::app {

RequestRunner::~RequestRunner() { WaitAll(); }

void RequestRunner::Start(std::function<void()> body) {
  std::lock_guard lock(mutex_);
  JoinDone();
  const auto worker = workers_.emplace(workers_.end());
  // The thread marks its end under the lock held here, so it finds its
  // Worker whole.
  try {
    worker->thread = std::thread([this, worker, body = std::move(body)] {
      body();
      std::lock_guard done(mutex_);
      worker->done = true;
      idle_.notify_all();
    });
  } catch (...) {
    workers_.erase(worker);
    throw;
  }
}

void RequestRunner::WaitAll() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] {
    return std::all_of(workers_.begin(), workers_.end(), [](const Worker& worker) { return worker.done; });
  });
  // The threads have no more to do with the lock: each is joined once it has
  // ended.
  JoinDone();
}

void RequestRunner::JoinDone() {
  for (auto worker = workers_.begin(); worker != workers_.end();) {
    if (!worker->done) {
      ++worker;
      continue;
    }
    worker->thread.join();
    worker = workers_.erase(worker);
  }
}

}  // namespace velmora::app
