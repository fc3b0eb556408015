/*
 * Runs searches and counts on one worker thread, which sleeps until a caller leaves it a request
 * or a text change under the mutex. Each turn of its loop takes up what was left, then does one
 * find or one piece of a count with the mutex released. Request numbers tie results to their
 * request: work whose number no longer equals latest_ is dropped unreported.
 */
#include "pane/pane_search.h"

#include <utility>

#include "pane/pane_document.h"

namespace velmora {

PaneSearch::PaneSearch(PaneDocument& document, Handlers handlers)
    : document_(document), handlers_(std::move(handlers)), thread_([this] { Run(); }) {}

PaneSearch::~PaneSearch() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    // Numbers start at 1, so 0 makes latest() false and lets a running search give up before the
    // join.
    latest_ = 0;
  }
  wake_.notify_one();
  thread_.join();
}

std::uint64_t PaneSearch::Start(std::string needle, bool matchCase, std::optional<FindFrom> find) {
  std::uint64_t number = 0;
  {
    std::lock_guard lock(mutex_);
    number = ++requests_;
    pending_ = Request{number, std::move(needle), matchCase, find};
    latest_ = number;
  }
  wake_.notify_one();
  return number;
}

void PaneSearch::FollowText() {
  {
    std::lock_guard lock(mutex_);
    textChanged_ = true;
  }
  wake_.notify_one();
}

void PaneSearch::Stop() {
  std::lock_guard lock(mutex_);
  pending_.reset();
  latest_ = 0;
}

void PaneSearch::SetBeforeCountPiece(std::function<void(std::string_view needle)> hook) {
  std::lock_guard lock(mutex_);
  beforeCountPiece_ = std::move(hook);
}

void PaneSearch::Run() {
  Request request;
  MatchTally tally;
  bool counting = false;  // the count of `request` has not reached the text's end
  std::function<void(std::string_view needle)> beforeCountPiece;
  const auto latest = [this, &request] { return latest_.load() == request.number; };
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // An unfinished count passes at once, so its pieces follow one another yet still let newer
      // requests in between.
      wake_.wait(lock, [&] { return ending_ || pending_ || textChanged_ || (counting && latest()); });
      if (ending_) return;
      if (pending_) {
        const bool sameCount = pending_->needle == request.needle && pending_->matchCase == request.matchCase;
        request = std::move(*pending_);
        pending_.reset();
        // A repeated needle keeps its tally, so stepping through matches doesn't restart the
        // count.
        if (!sameCount) tally = {};
        counting = true;
        beforeCountPiece = beforeCountPiece_;
      }
      if (textChanged_) {
        textChanged_ = false;
        // Before the first request both numbers are 0 and latest() holds, so this keeps an empty
        // request from being counted.
        counting = request.number != 0;
      }
      if (!latest()) {
        counting = false;
        continue;
      }
    }
    if (request.find) {
      const auto match = document_.Find(request.needle, request.find->offset, request.find->forward,
                                        request.matchCase, latest);
      request.find.reset();
      if (latest()) handlers_.found(request.number, match);
      continue;
    }
    if (beforeCountPiece) beforeCountPiece(request.needle);
    if (document_.CountMoreMatches(request.needle, request.matchCase, tally)) {
      counting = false;
      if (latest()) handlers_.counted(request.number, tally.count);
    }
  }
}

}  // namespace velmora
