// The report of a look-up over many libraries, objects and folders: the
// files that define the name, each with its defining members, in the order
// of the paths given, streamed into the pane as files are done.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "archive/library_search.h"
#include "core/page_io.h"
#include "core/thread_pool.h"

namespace velmora {

// What the window follows of a search while it runs. Called on the
// request's thread.
class LibrarySearchObserver {
 public:
  virtual ~LibrarySearchObserver() = default;
  // `done` of `total` files are searched (also once with 0 before the first).
  virtual void Progress(std::size_t done, std::size_t total) = 0;
  // A definition's line was written; it starts `lineStart` bytes into the
  // pane's text.
  virtual void DefinitionLine(std::int64_t lineStart, const std::string& path, const LibraryDefinition& definition) = 0;
};

// The request: searches `paths` (libraries, objects, folders) for `name` and
// writes the report into the page's pane, which it clears first. Returns
// false when nothing defines the name, or the search was stopped.
bool LibrarySearchRequest(std::string_view name, std::span<const std::string> paths, ThreadPool& pool,
                          const std::atomic<bool>* stop, ArchivePageControls& page,
                          LibrarySearchObserver* observer = nullptr);

}  // namespace velmora
