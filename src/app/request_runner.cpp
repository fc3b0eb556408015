#include "app/request_runner.h"

#include <thread>

namespace velmora::app {

RequestRunner::RequestRunner() : state_(std::make_shared<State>()) {}

RequestRunner::~RequestRunner() { WaitAll(); }

void RequestRunner::Start(std::function<void()> body) {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->running;
  }
  // The thread holds the state itself, so its last touch of it is safe even
  // when the runner is gone by then.
  std::thread([state = state_, body = std::move(body)] {
    body();
    std::lock_guard lock(state->mutex);
    if (--state->running == 0) state->idle.notify_all();
  }).detach();
}

void RequestRunner::WaitAll() {
  std::unique_lock lock(state_->mutex);
  state_->idle.wait(lock, [this] { return state_->running == 0; });
}

}  // namespace velmora::app
