/*
 * Turns a list of paths into a flat list of items, each a file to search or a notice of what stood
 * in its place. WalkPaths settles plain files and failures itself and starts one FolderWalk for
 * each folder, which recurses from Folder through Entry back to Folder and appends to the shared
 * list. Two spellings of a folder travel together: the path as given, for the names in the items,
 * and the canonical root, for deciding whether a link leaves the folder.
 */
#include "core/folder_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>

namespace velmora {
namespace {

struct FolderId {
  dev_t device;
  ino_t inode;
  auto operator<=>(const FolderId&) const = default;
};

// The canonical form of `path`, or nothing when it cannot be resolved
// (errno tells why).
std::optional<std::string> Canonical(const std::string& path) {
  // With a null buffer realpath allocates the result with malloc, hence free as the deleter; the
  // text is copied out before it runs.
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// Both paths must be canonical. The "/" after the root matters: with root "/a/lib",
// "/a/library/x.a" shares the prefix but has "r" at index 6, so it is outside.
bool Inside(std::string_view path, std::string_view root) {
  if (root == "/") return true;
  return path == root || (path.starts_with(root) && path[root.size()] == '/');
}

class FolderWalk {
 public:
  FolderWalk(std::string root, std::vector<WalkItem>& items, const std::atomic<bool>* stop)
      : root_(std::move(root)), items_(items), stop_(stop) {}

  // `status` must be that of `path`, since its device and inode identify the folder. All names are
  // read and the directory closed before any recursion, so a deep tree holds no chain of open
  // directories.
  void Folder(const std::string& path, const struct stat& status) {
    const FolderId id{status.st_dev, status.st_ino};
    seen_.insert(id);
    ancestors_.push_back(id);
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
      while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
      }
      closedir(dir);
      std::sort(names.begin(), names.end());
    } else {
      Notice(path, WalkNotice::UnreadableFolder, errno);
    }
    for (const std::string& name : names) {
      // This break still reaches the pop below, so each level of the recursion unwinds with
      // `ancestors_` balanced.
      if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) break;
      Entry(path == "/" ? "/" + name : path + "/" + name, name);
    }
    ancestors_.pop_back();
  }

 private:
  void Entry(const std::string& path, std::string_view name) {
    // lstat, not stat: a link has to show up as a link here, or it would be followed without the
    // checks in Link.
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return;  // gone since the folder was listed
    if (S_ISLNK(status.st_mode)) {
      Link(path, name);
      return;
    }
    if (S_ISDIR(status.st_mode)) {
      // A folder met again without a link (a bind mount inside itself).
      if (seen_.contains(FolderId{status.st_dev, status.st_ino})) {
        Notice(path, WalkNotice::Loop, 0);
        return;
      }
      Folder(path, status);
      return;
    }
    File(path, name, status);
  }

  // A link inside the folder is followed to a file, which is searched under
  // the link's name, as a listing of the folder shows it. A link to a folder
  // inside is not followed: that folder is searched where it stands.
  void Link(const std::string& path, std::string_view name) {
    const std::optional<std::string> target = Canonical(path);
    struct stat status {};
    // When Canonical fails, stat is not run, so errno still belongs to the call that failed.
    if (!target || stat(path.c_str(), &status) != 0) {
      if (HasLibraryEnding(name)) Notice(path, WalkNotice::BrokenLink, errno);
      return;
    }
    const bool folder = S_ISDIR(status.st_mode);
    if (!folder && !HasLibraryEnding(name)) return;
    if (!Inside(*target, root_)) {
      Notice(path, WalkNotice::LinkOutOfFolder, 0);
    } else if (folder) {
      const FolderId id{status.st_dev, status.st_ino};
      // `ancestors_` holds just the chain down to this link, while `seen_` also holds finished
      // folders. In /r/a, a link to /r/a is a Loop; in /r/b it is FolderInside.
      const bool loop = std::find(ancestors_.begin(), ancestors_.end(), id) != ancestors_.end();
      Notice(path, loop ? WalkNotice::Loop : WalkNotice::FolderInside, 0);
    } else {
      // `status` came from stat, so File judges the link's target, not the link.
      File(path, name, status);
    }
  }

  void File(const std::string& path, std::string_view name, const struct stat& status) {
    if (!HasLibraryEnding(name)) return;
    if (S_ISREG(status.st_mode)) {
      items_.push_back({path, std::nullopt, 0});
    } else {
      Notice(path, WalkNotice::NotRegularFile, 0);
    }
  }

  void Notice(const std::string& path, WalkNotice notice, int error) { items_.push_back({path, notice, error}); }

  const std::string root_;  // canonical
  std::vector<WalkItem>& items_;
  const std::atomic<bool>* stop_;
  std::vector<FolderId> ancestors_;
  // Grows for the whole walk of one given folder and starts empty for the next.
  std::set<FolderId> seen_;
};

// `ending` must be lower case, as only the letters of `name` are folded. A name equal to the
// ending, such as ".lib", does not match.
bool EndsWithNoCase(std::string_view name, std::string_view ending) {
  if (name.size() <= ending.size()) return false;
  const std::string_view tail = name.substr(name.size() - ending.size());
  return std::equal(tail.begin(), tail.end(), ending.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

}  // namespace

bool HasLibraryEnding(std::string_view name) {
  return EndsWithNoCase(name, ".lib") || EndsWithNoCase(name, ".a") || EndsWithNoCase(name, ".obj");
}

std::vector<WalkItem> WalkPaths(std::span<const std::string> paths, const std::atomic<bool>* stop) {
  std::vector<WalkItem> items;
  for (const std::string& path : paths) {
    struct stat status {};
    // stat follows links, so a link given as a path counts as what it leads to, unlike one met
    // inside a folder.
    if (stat(path.c_str(), &status) != 0) {
      items.push_back({path, WalkNotice::Missing, errno});
      continue;
    }
    if (!S_ISDIR(status.st_mode)) {
      items.push_back({path, S_ISREG(status.st_mode) ? std::nullopt : std::optional(WalkNotice::NotRegularFile), 0});
      continue;
    }
    std::optional<std::string> root = Canonical(path);
    if (!root) {
      items.push_back({path, WalkNotice::UnreadableFolder, errno});
      continue;
    }
    // Names below the folder keep the path as given, without a trailing "/".
    std::string shown = path;
    while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    FolderWalk(std::move(*root), items, stop).Folder(shown, status);
  }
  return items;
}

}  // namespace velmora
