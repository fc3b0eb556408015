// The files that a search over paths reads: each path given, and in a folder
// every library and object file below it. The folder's contents are outside
// input: a symbolic link to a file is followed only where it leads inside
// the folder given, a link to a folder is never followed (one inside is
// searched where it stands), so no loop is entered; what cannot be read is
// handed on with what went wrong, so that the search can say so and carry on.
#pragma once

#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// What the walk met in place of a file to search.
enum class WalkNotice {
  Missing,           // a path given that names nothing (error: errno)
  LinkOutOfFolder,   // a symbolic link that leads out of the folder given
  BrokenLink,        // a symbolic link that leads nowhere (error: errno)
  Loop,              // a symbolic link to a folder that holds the link
  FolderInside,      // a symbolic link to another folder inside, searched where it stands
  UnreadableFolder,  // a folder that cannot be listed (error: errno)
  NotRegularFile,    // a library's or object's name on a device, pipe or socket
};

struct WalkItem {
  std::string path;                  // as given, or the folder's path, "/" and the names below it
  std::optional<WalkNotice> notice;  // nothing: a file to search
  int error = 0;
};

// Whether a file found in a folder is searched: its name ends in ".lib",
// ".a" or ".obj", in any case.
bool HasLibraryEnding(std::string_view name);

// The items of `paths`, each path in the order given. A path that is a file
// (or a link to one) is searched whatever its name; a folder yields the
// files with a library's ending below it, entries of each folder in the
// byte order of their names, each subfolder where its name stands. Once
// `stop` is set, the walk ends early with the items found so far.
std::vector<WalkItem> WalkPaths(std::span<const std::string> paths, const std::atomic<bool>* stop = nullptr);

}  // namespace velmora
