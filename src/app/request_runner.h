// Runs requests on threads of their own and knows how many still run, so the
// window that owns their target controls can wait for them before it goes.
#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace velmora::app {

class RequestRunner {
 public:
  RequestRunner() = default;
  ~RequestRunner();  // waits for every request still running
  RequestRunner(const RequestRunner&) = delete;
  RequestRunner& operator=(const RequestRunner&) = delete;

  // Starts `body` on a new thread and returns at once (the window's thread).
  void Start(std::function<void()> body);
  // Blocks until no request runs and every request's thread has ended, its
  // thread-local data (the toolkit's among them) given back.
  void WaitAll();

 private:
  struct Worker {
    std::thread thread;
    bool done = false;  // the body has returned
  };
  // Joins the threads whose bodies have returned (mutex_ held).
  void JoinDone();

  std::mutex mutex_;
  std::condition_variable idle_;
  std::list<Worker> workers_;  // mutex_
};

}  // namespace velmora::app
