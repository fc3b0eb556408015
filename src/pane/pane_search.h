// Finding and counting in a pane's document on a thread of its own, so that
// the window's thread never waits for a search through a report of hundreds
// of MB. A request drops the one before it; the document is read a piece at
// a time (see PaneDocument::Find), and a count made for a text that was
// edited since starts over, while one of a text that grew goes on over what
// was appended.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "pane/pane_text.h"

namespace velmora {

class PaneDocument;

class PaneSearch {
 public:
  // Called on the searching thread, with the number of the request, and
  // only while it is the latest.
  struct Handlers {
    // The match that the request's search found, or none.
    std::function<void(std::uint64_t request, std::optional<PaneMatch> match)> found;
    // The count of the request's needle in the whole text, as it was when
    // the count reached its end.
    std::function<void(std::uint64_t request, std::size_t count)> counted;
  };
  // Where a request's search starts, and which way it goes.
  struct FindFrom {
    std::size_t offset = 0;
    bool forward = true;
  };

  // `document` outlives this.
  PaneSearch(PaneDocument& document, Handlers handlers);
  // Drops what is under way and waits for the thread.
  ~PaneSearch();
  PaneSearch(const PaneSearch&) = delete;
  PaneSearch& operator=(const PaneSearch&) = delete;

  // Searches for `needle` (code page 936 bytes) as PaneDocument::Find does,
  // when `find` is given, then counts its matches: a count of the same
  // needle goes on where it is. Returns the request's number (any thread).
  std::uint64_t Start(std::string needle, bool matchCase, std::optional<FindFrom> find);
  // The text changed: the count goes on over it (any thread).
  void FollowText();
  // Drops what is under way (any thread).
  void Stop();
  // For tests: runs on the searching thread before each piece of a count,
  // with its needle, from the next request on.
  void SetBeforeCountPiece(std::function<void(std::string_view needle)> hook);

 private:
  struct Request {
    std::uint64_t number = 0;
    std::string needle;
    bool matchCase = false;
    std::optional<FindFrom> find;
  };
  void Run();

  PaneDocument& document_;
  const Handlers handlers_;

  std::mutex mutex_;
  std::condition_variable wake_;
  // What the thread takes up next (mutex_).
  std::optional<Request> pending_;
  bool textChanged_ = false;
  std::function<void(std::string_view needle)> beforeCountPiece_;
  std::uint64_t requests_ = 0;
  // The latest request, which the thread's work belongs to while it
  // searches; 0 once stopped. Read between pieces, without the mutex.
  std::atomic<std::uint64_t> latest_ = 0;
  std::atomic<bool> ending_ = false;
  std::thread thread_;
};

}  // namespace velmora
