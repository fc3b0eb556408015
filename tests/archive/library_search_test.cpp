// The look-up over many libraries and folders, on a folder of libraries and
// objects made at test time by clang, llvm-lib, llvm-ar and llvm-dlltool,
// with the files a real folder also holds: a damaged library, an empty file,
// a text file with a library's name, a loop through a symbolic link. llvm-nm
// is the judge of which files and members define a name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive/library_search.h"
#include "archive/library_search_report.h"
#include "bytes.h"
#include "report_harness.h"

namespace velmora::testing {
namespace {

class LibraryFolder : public ::testing::Test {
 protected:
  static void WriteText(const std::filesystem::path& path, std::string_view text) {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    WriteFile(path, bytes);
  }

  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const std::filesystem::path& d = dir_->path();
    std::filesystem::create_directories(d / "tree" / "a-x64");
    std::filesystem::create_directories(d / "tree" / "b-i386");
    // Import libraries for two machines; a name not UTF-8 (a byte of code
    // page 1252) in the x64 one.
    WriteText(d / "thing.def", "LIBRARY thing.dll\nEXPORTS\nCreateThing\nx64_only\nna\xefve_fn\n");
    WriteText(d / "thing32.def", "LIBRARY thing.dll\nEXPORTS\nCreateThing@8\nshared_fn\n");
    WriteText(d / "one.c", "int shared_fn(void) { return 1; }\nint only_here(void) { return 2; }\n");
    WriteText(d / "two.c", "int gnu_fn(void) { return 3; }\nint shared_data = 4;\n");
    WriteText(d / "plain.c", "int obj_fn(void) { return 5; }\n");
    RunTool("cd " + ShellQuoted(d.string()) +
            " && llvm-dlltool-19 -m i386:x86-64 -d thing.def -l tree/a-x64/thing64.lib"
            " && llvm-dlltool-19 -m i386 -d thing32.def -l tree/b-i386/thing32.lib"
            " && clang-19 --target=i686-pc-windows-msvc -c one.c -o one.obj"
            " && clang-19 --target=i686-pc-windows-msvc -c two.c -o two.obj"
            " && clang-19 --target=i686-pc-windows-msvc -c plain.c -o tree/plain.obj"
            " && llvm-lib-19 /out:tree/b-i386/code.lib one.obj two.obj"
            " && llvm-ar-19 rcs --format=gnu tree/gnu.a two.obj");
    // A library cut short inside its members, a file with nothing in it, one
    // that is no library, and a link that leads back to the folder.
    std::vector<std::uint8_t> code = ReadBytes(d / "tree" / "b-i386" / "code.lib");
    code.resize(code.size() * 2 / 3);
    WriteFile(d / "tree" / "damaged.lib", code);
    WriteText(d / "tree" / "empty.lib", "");
    WriteText(d / "tree" / "notes.lib", "not a library\n");
    std::filesystem::create_symlink("..", d / "tree" / "b-i386" / "up");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static std::string Tree() { return (dir_->path() / "tree").string(); }

  // The definitions of `name` itself found in the files llvm-nm reads (not
  // the damaged one), as "file:member: symbol" (the file relative to the
  // tree; no member for an object file).
  static std::set<std::string> Found(const std::string& name) {
    ThreadPool pool(2);
    std::set<std::string> found;
    const std::vector<WalkItem> items = WalkPaths(std::vector<std::string>{Tree()});
    SearchLibraries(items, name, pool, nullptr, [&](const FileSearch& file, std::size_t) {
      for (const LibraryDefinition& d : file.definitions) {
        if (d.symbol != name || file.path.ends_with("damaged.lib")) continue;
        found.insert(file.path.substr(Tree().size() + 1) + ":" + (d.objectFile ? "" : d.member + ":") + " " + d.symbol);
      }
    });
    return found;
  }

  // What llvm-nm says defines `name` among the intact files of the tree.
  static std::set<std::string> DefinedByNm(const std::string& name) {
    std::set<std::string> found;
    for (const char* file : {"a-x64/thing64.lib", "b-i386/code.lib", "b-i386/thing32.lib", "gnu.a", "plain.obj"}) {
      std::istringstream lines(RunTool("cd " + ShellQuoted(Tree()) + " && llvm-nm-19 -A --defined-only --extern-only " + file));
      for (std::string line; std::getline(lines, line);) {
        // "file:member: value TYPE name", or "file: value TYPE name".
        const std::size_t space = line.rfind(' ');
        if (line.substr(space + 1) != name) continue;
        const std::size_t value = line.rfind(' ', line.rfind(' ', space - 1) - 1);
        found.insert(line.substr(0, value) + " " + name);
      }
    }
    return found;
  }

  static TempDir* dir_;
};
TempDir* LibraryFolder::dir_ = nullptr;

// Every file and member that defines a name, as llvm-nm reads them: code
// and data of objects in both library layouts and alone, import names with
// and without "__imp_", on two machines, one name defined in three files.
TEST_F(LibraryFolder, FindsTheFilesAndMembersLlvmNmNames) {
  for (const char* name : {"_shared_fn", "_only_here", "_gnu_fn", "_shared_data", "_obj_fn",
                           "CreateThing", "__imp_CreateThing", "_CreateThing@8", "__imp__CreateThing@8",
                           "x64_only", "na\xefve_fn", "__NULL_IMPORT_DESCRIPTOR"}) {
    const std::set<std::string> expected = DefinedByNm(name);
    EXPECT_FALSE(expected.empty()) << name;
    EXPECT_EQ(Found(name), expected) << name;
  }
}

// The report: files in the order of the walk, each with its members and
// their machines; a line for the loop, the damaged library searched as far
// as it goes, and a count of the files that are no library.
TEST_F(LibraryFolder, ReportsEachDefiningFileInOrderAndWhatItPassedOver) {
  ThreadPool pool(2);
  TestPage page;
  const std::vector<std::string> paths = {Tree()};
  EXPECT_TRUE(LibrarySearchRequest("CreateThing", paths, pool, nullptr, page.page));
  const std::string text = page.Text();
  const std::string tree = Tree();
  const std::vector<std::string> expected = {
      "查找符号：CreateThing",
      "查找范围：" + tree,
      "共8个文件",
      "",
      "文件：" + tree + "/a-x64/thing64.lib",
      "  成员：4.thing.dll  机器：x64  符号：CreateThing  （索引所指）",
      "",
      "文件：" + tree + "/b-i386/thing32.lib",
      "  成员：4.thing.dll  机器：i386  符号：_CreateThing@8  （索引所指）",
      "",
      "目录循环，未再进入：" + tree + "/b-i386/up",
      "",
      "共查找6个文件，2个文件中有2处定义",
      "略过2个不是库或COFF目标文件的文件（其中空文件1个）",
  };
  EXPECT_EQ(Lines(text), expected) << text;
}

// The last lines of a report.
std::vector<std::string> LastLines(const std::string& text, std::size_t count) {
  std::vector<std::string> lines = Lines(text);
  lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(std::min(count, lines.size())));
  return lines;
}

// A name that nothing defines: the i386 form of a name only the x64 library
// defines is pointed out as another machine's; a typo gets the nearest names
// across all files, each with its files, the one slip away first.
TEST_F(LibraryFolder, PointsOutAnotherMachinesNameAndTheNearestNames) {
  ThreadPool pool(2);
  const std::vector<std::string> paths = {Tree()};
  const std::string tree = Tree();
  struct Case {
    const char* name;
    std::vector<std::string> ending;
  };
  const Case cases[] = {
      {"_x64_only@4",
       {"没有文件定义该符号：_x64_only@4", "只在其他机器上有定义：x64_only", "", "文件：" + tree + "/a-x64/thing64.lib",
        "  成员：5.thing.dll  机器：x64  符号：x64_only  （索引所指）"}},
      {"shared_fm",
       {"没有文件定义该符号：shared_fm", "相近的符号：", "1：\t_shared_fn\t（" + tree + "/b-i386/code.lib 等3个文件）",
        "2：\t_shared_data\t（" + tree + "/b-i386/code.lib 等3个文件）"}},
      {"CreateThnig",
       {"没有文件定义该符号：CreateThnig", "相近的符号：", "1：\tCreateThing\t（" + tree + "/a-x64/thing64.lib）",
        "2：\t_CreateThing@8\t（" + tree + "/b-i386/thing32.lib）"}},
  };
  for (const Case& c : cases) {
    TestPage page;
    EXPECT_FALSE(LibrarySearchRequest(c.name, paths, pool, nullptr, page.page));
    const std::string text = page.Text();
    EXPECT_EQ(LastLines(text, c.ending.size()), c.ending) << text;
  }
}

}  // namespace
}  // namespace velmora::testing
