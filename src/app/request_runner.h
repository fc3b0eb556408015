// Runs requests on threads of their own and knows how many still run, so the
// window that owns their target controls can wait for them before it goes.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace velmora::app {

class RequestRunner {
 public:
  RequestRunner();
  ~RequestRunner();  // waits for every request still running
  RequestRunner(const RequestRunner&) = delete;
  RequestRunner& operator=(const RequestRunner&) = delete;

  // Starts `body` on a new detached thread and returns at once.
  void Start(std::function<void()> body);
  // Blocks until no request runs.
  void WaitAll();

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
  };
  std::shared_ptr<State> state_;
};

}  // namespace velmora::app
