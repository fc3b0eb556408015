// How a widget that workers write to from any thread catches up on its own
// thread: a request from any thread runs the catch-up on the owner's thread,
// at once after a quiet spell and otherwise at most every `intervalMs`;
// requests made before it runs are served by that one run. Nothing runs while
// nothing is written.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>

namespace velmora {

class CatchUp {
 public:
  CatchUp(QObject& owner, int intervalMs, std::function<void()> run);
  CatchUp(const CatchUp&) = delete;
  CatchUp& operator=(const CatchUp&) = delete;

  // Any thread; cheap when a run is already due.
  void Request();
  // Runs the catch-up now (owner's thread).
  void RunNow();

 private:
  void Schedule();

  QObject& owner_;
  const int intervalMs_;
  std::function<void()> run_;
  std::atomic<bool> requested_ = false;
  QTimer timer_;
  QElapsedTimer sinceRun_;
};

}  // namespace velmora
