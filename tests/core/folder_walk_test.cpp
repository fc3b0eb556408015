// The walk that finds the files a search over folders reads.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/folder_walk.h"
#include "report_harness.h"

namespace velmora::testing {
namespace {

void Touch(const std::filesystem::path& path) { std::ofstream(path) << "x"; }

std::string Shown(const WalkItem& item, const std::string& root) {
  std::string path = item.path.starts_with(root) ? item.path.substr(root.size()) : item.path;
  if (!item.notice) return path;
  switch (*item.notice) {
    case WalkNotice::Missing: return path + " missing";
    case WalkNotice::LinkOutOfFolder: return path + " out of folder";
    case WalkNotice::BrokenLink: return path + " broken link";
    case WalkNotice::Loop: return path + " loop";
    case WalkNotice::FolderInside: return path + " folder inside";
    case WalkNotice::UnreadableFolder: return path + " unreadable folder";
    case WalkNotice::NotRegularFile: return path + " not a regular file";
  }
  return path;
}

// A folder as users have them: libraries and objects in any case among other
// files, subfolders, links inside and out, a loop, a link to nowhere and a
// pipe. Each folder's entries come in byte order of their names; files are
// taken by their endings, links to files only inside the folder, links to
// folders never (the folder is searched where it stands); a path given that
// is a file is taken whatever its name.
TEST(FolderWalk, TakesLibrariesInNameOrderAndFollowsNoLinkOutOfTheFolder) {
  TempDir dir;
  const std::filesystem::path root = dir / "libs";
  std::filesystem::create_directories(root / "sub" / "deeper");
  for (const char* name : {"b.lib", "A.LIB", "c.txt", "d.Obj", "e.a", "f.o", "lib", ".a", "sub/x.lib",
                           "sub/deeper/y.obj", "sub/z.a.txt"}) {
    Touch(root / name);
  }
  Touch(dir / "outside.lib");
  std::filesystem::create_symlink("b.lib", root / "link-in.lib");
  std::filesystem::create_symlink("../outside.lib", root / "link-out.lib");
  std::filesystem::create_symlink(dir.path(), root / "link-out-folder");
  std::filesystem::create_symlink("..", root / "sub" / "loop");
  std::filesystem::create_symlink("sub/deeper", root / "link-to-deeper");
  std::filesystem::create_symlink("nowhere.lib", root / "broken.lib");
  std::filesystem::create_symlink("nowhere", root / "broken-no-ending");
  ASSERT_EQ(::mkfifo((root / "pipe.lib").c_str(), 0600), 0);

  const std::string rootText = root.string();
  const std::vector<std::string> paths = {rootText + "/", (root / "c.txt").string(), (dir / "none").string()};
  std::vector<std::string> shown;
  for (const WalkItem& item : WalkPaths(paths)) shown.push_back(Shown(item, rootText));
  const std::vector<std::string> expected = {
      "/A.LIB",
      "/b.lib",
      "/broken.lib broken link",
      "/d.Obj",
      "/e.a",
      "/link-in.lib",
      "/link-out-folder out of folder",
      "/link-out.lib out of folder",
      "/link-to-deeper folder inside",
      "/pipe.lib not a regular file",
      "/sub/deeper/y.obj",
      "/sub/loop loop",
      "/sub/x.lib",
      "/c.txt",
      (dir / "none").string() + " missing",
  };
  EXPECT_EQ(shown, expected);
}

// A folder that cannot be listed is named, and the walk goes on. (Root reads
// every folder, so only another user can see this.)
TEST(FolderWalk, NamesAFolderItCannotListAndGoesOn) {
  if (::geteuid() == 0) GTEST_SKIP() << "root lists every folder";
  TempDir dir;
  std::filesystem::create_directories(dir / "closed");
  Touch(dir / "closed" / "a.lib");
  Touch(dir / "open.lib");
  ASSERT_EQ(::chmod((dir / "closed").c_str(), 0), 0);
  const std::vector<WalkItem> items = WalkPaths(std::vector<std::string>{dir.path().string()});
  ::chmod((dir / "closed").c_str(), 0700);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].notice, WalkNotice::UnreadableFolder);
  EXPECT_EQ(items[0].error, EACCES);
  EXPECT_EQ(items[1].path, (dir / "open.lib").string());
  EXPECT_FALSE(items[1].notice);
}

// A walk that is stopped (another request started in the window) takes no
// entry more; a file given as a path is still taken.
TEST(FolderWalk, EndsEarlyOnceStopped) {
  TempDir dir;
  std::filesystem::create_directories(dir / "sub");
  Touch(dir / "a.lib");
  Touch(dir / "sub" / "b.lib");
  const std::vector<std::string> paths{(dir / "a.lib").string(), dir.path().string()};
  std::atomic<bool> stop{false};
  EXPECT_EQ(WalkPaths(paths, &stop).size(), 3u);
  stop = true;
  const std::vector<WalkItem> stopped = WalkPaths(paths, &stop);
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(stopped[0].path, paths[0]);
}

}  // namespace
}  // namespace velmora::testing
