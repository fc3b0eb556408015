// Which library defines a symbol: the look-up over many libraries, objects
// and folders at once. Files are searched on the thread pool, each through
// its own mapping, which lives only while its file is searched; the results
// come back in the order of the files, as they are done.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/folder_walk.h"
#include "core/thread_pool.h"

namespace velmora {

// One member (or object file) that defines the name.
struct LibraryDefinition {
  std::string symbol;  // the name as the member defines it
  bool objectFile = false;  // an object file of its own, not a library's member
  // The member's name as the member list shows it.
  std::string member;
  std::int64_t memberOffset = 0;  // of the member's header; 0 for an object file
  bool memberThere = false;       // a member's header lies at that offset
  std::uint16_t machine = 0;      // the member's machine, as the one-file look-up reads it; 0 where unreadable
  bool indexed = false;    // the library's index names this member for the name: a linker takes it
  bool confirmed = false;  // the member's own symbol table defines the name (false: an index row whose member does not)
  // Where the name's bytes lie in the file, for the window to light them.
  std::optional<std::uint64_t> nameOffset;
};

// What became of one file.
enum class FileOutcome {
  Searched,
  Unreadable,   // it did not open (error: errno)
  Empty,
  NotLibrary,   // neither an archive nor a COFF object
  CannotMap,
  Changed,      // it changed while it was read; what was found is dropped
};

struct FileSearch {
  std::string path;
  // A walk notice in place of a file (a link out of the folder, a loop...).
  std::optional<WalkNotice> notice;
  FileOutcome outcome = FileOutcome::Searched;
  int error = 0;
  std::vector<LibraryDefinition> definitions;
  // The name's form for another machine (the i386 "_f@4" for the x64 "f",
  // say), where this file defines that form only in members of machines
  // other than i386; kept when the file does not define the name itself.
  std::vector<LibraryDefinition> otherMachine;
};

// The i386 C decorations taken off a name: "_f", "_f@4" and "@f@4" read "f",
// "__imp__f@4" reads "__imp_f". Nothing for a name without them.
std::optional<std::string> WithoutI386Decoration(std::string_view name);

// A name near the one asked for, with the files that define it.
struct NearName {
  std::string name;
  std::vector<std::string> files;
};

struct SearchTotals {
  std::size_t files = 0;          // files searched
  std::size_t filesDefining = 0;  // of which define the name
  std::size_t definitions = 0;
  std::size_t notLibrary = 0;     // files passed over: neither archive nor object
  std::size_t empty = 0;          // of those, empty files
  std::size_t notices = 0;        // walk notices and files that could not be read
  bool stopped = false;
};

// Searches the walked `items` for `name` on `pool`. Calls `done` for each
// item, in the order of `items`, on the calling thread, as soon as it and
// every one before it are searched; `done` also learns how many items are
// done. When `stop` is set, no further file is begun and the call returns
// early. The calling thread must not be one of the pool's.
SearchTotals SearchLibraries(std::span<const WalkItem> items, std::string_view name, ThreadPool& pool,
                             const std::atomic<bool>* stop,
                             const std::function<void(const FileSearch&, std::size_t doneCount)>& done);

// The names nearest to `name` across the files, as the look-up of one file
// offers them, ranked across all: first those one slip away (a byte left
// out, added or replaced, or two swapped, with or without the i386 C
// decorations), then those that share the longest start with it.
std::vector<NearName> NearestAcrossLibraries(std::span<const WalkItem> items, std::string_view name,
                                             ThreadPool& pool, const std::atomic<bool>* stop);

}  // namespace velmora
