#include "pane/catch_up.h"

namespace velmora {

CatchUp::CatchUp(QObject& owner, int intervalMs, std::function<void()> run)
    : owner_(owner), intervalMs_(intervalMs), run_(std::move(run)) {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, &owner_, [this] { RunNow(); });
  sinceRun_.start();
}

void CatchUp::Request() {
  // Most requests only find a run already due.
  if (requested_.load(std::memory_order_relaxed) || requested_.exchange(true)) return;
  QMetaObject::invokeMethod(&owner_, [this] { Schedule(); }, Qt::QueuedConnection);
}

void CatchUp::Schedule() {
  if (!requested_.load()) return;  // a run came first
  const qint64 wait = intervalMs_ - sinceRun_.elapsed();
  if (wait <= 0) RunNow();
  else if (!timer_.isActive()) timer_.start(static_cast<int>(wait));
}

void CatchUp::RunNow() {
  timer_.stop();
  // Cleared before the run, so that a write during it asks for another.
  requested_ = false;
  sinceRun_.start();
  run_();
}

}  // namespace velmora
