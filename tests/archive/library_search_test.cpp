// The look-up over many libraries and folders, on a folder of libraries and
// objects made at test time by clang, llvm-lib, llvm-ar and llvm-dlltool,
// with the files a real folder also holds: a damaged library, an empty file,
// a text file with a library's name, a loop through a symbolic link. llvm-nm
// is the judge of which files and members define a name.
#include <gtest/gtest.h>

#include <sys/stat.h>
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
    static const std::string listing = RunTool("cd " + ShellQuoted(Tree()) +
                                               " && llvm-nm-19 -A --defined-only --extern-only a-x64/thing64.lib "
                                               "b-i386/code.lib b-i386/thing32.lib gnu.a plain.obj");
    std::set<std::string> found;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
      // "file:member: value TYPE name", or "file: value TYPE name".
      const std::size_t space = line.rfind(' ');
      if (line.substr(space + 1) != name) continue;
      const std::size_t value = line.rfind(' ', line.rfind(' ', space - 1) - 1);
      found.insert(line.substr(0, value) + " " + name);
    }
    return found;
  }

  // The header offset of member `n` (from 1) of a library of the tree, in
  // hexadecimal, from the data offset llvm-ar prints.
  static std::string HeaderOffset(const std::string& library, int n) {
    std::istringstream lines(RunTool("llvm-ar-19 tvO " + ShellQuoted(Tree() + "/" + library)));
    std::string line;
    for (int i = 0; i < n; ++i) std::getline(lines, line);
    const unsigned long data = std::stoul(line.substr(line.rfind(" 0x") + 3), nullptr, 16);
    std::ostringstream hex;
    hex << std::hex << data - 60;
    return hex.str();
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
      "  成员：thing.dll（偏移：" + HeaderOffset("a-x64/thing64.lib", 4) + "）  机器：x64  符号：CreateThing  （索引所指）",
      "",
      "文件：" + tree + "/b-i386/thing32.lib",
      "  成员：thing.dll（偏移：" + HeaderOffset("b-i386/thing32.lib", 4) + "）  机器：i386  符号：_CreateThing@8  （索引所指）",
      "",
      "目录循环，未再进入：" + tree + "/b-i386/up",
      "",
      "共查找6个文件，2个文件中有2处定义",
      "略过2个不是库或COFF目标文件的文件（其中空文件1个）",
  };
  EXPECT_EQ(Lines(text), expected) << text;
}

// Paths given one by one are searched in the order given. A library cut
// short is searched as far as it goes: its index still names the member,
// whose own table the cut took, and the line says so.
TEST_F(LibraryFolder, SearchesPathsInTheOrderGivenAndSaysWhatADamagedLibraryLacks) {
  ThreadPool pool(2);
  TestPage page;
  const std::string tree = Tree();
  const std::vector<std::string> paths = {tree + "/damaged.lib", tree + "/b-i386/code.lib"};
  EXPECT_TRUE(LibrarySearchRequest("_shared_fn", paths, pool, nullptr, page.page));
  const std::string text = page.Text();
  const std::string member = "  成员：../../one.obj（偏移：" + HeaderOffset("b-i386/code.lib", 2) + "）  机器：i386  符号：_shared_fn  ";
  const std::vector<std::string> expected = {
      "查找符号：_shared_fn",
      "查找范围：" + paths[0],
      "查找范围：" + paths[1],
      "共2个文件",
      "",
      "文件：" + paths[0],
      member + "（成员自身的符号表中没有该符号）",
      "",
      "文件：" + paths[1],
      member + "（索引所指）",
      "",
      "共查找2个文件，2个文件中有2处定义",
  };
  EXPECT_EQ(Lines(text), expected) << text;
}

// velmora-report --json: one JSON object per line that a strict parser
// takes (Python's json, with no lone surrogates allowed), with the text's
// fields; a name that is not UTF-8 keeps its bytes in "symbol_hex".
TEST_F(LibraryFolder, ReportToolWritesJsonLinesThatKeepEveryByte) {
  const std::string tree = Tree();
  const CommandRun run = RunCommand(std::string(VELMORA_REPORT_TOOL) + " --json defines " + ShellQuoted("na\xefve_fn") +
                                    " " + ShellQuoted(tree));
  EXPECT_EQ(run.exitCode, 0);
  const std::string thing64 = tree + "/a-x64/thing64.lib";
  const std::string expected =
      "{\"kind\":\"definition\",\"file\":\"" + thing64 + "\",\"member\":\"thing.dll\",\"member_offset\":" +
      std::to_string(std::stoul(HeaderOffset("a-x64/thing64.lib", 6), nullptr, 16)) +
      ",\"machine\":\"x64\",\"machine_number\":34404,\"symbol\":\"na\xef\xbf\xbdve_fn\",\"symbol_hex\":\"6e61ef76655f666e\","
      "\"indexed\":true,\"confirmed\":true}\n"
      "{\"kind\":\"passed_over\",\"file\":\"" + tree + "/b-i386/up\",\"reason\":\"loop\",\"error\":null}\n"
      "{\"kind\":\"totals\",\"symbol\":\"na\xef\xbf\xbdve_fn\",\"symbol_hex\":\"6e61ef76655f666e\",\"files\":6,"
      "\"files_defining\":1,\"definitions\":1,\"not_library\":2,\"empty\":1}\n";
  EXPECT_EQ(run.output, expected);
  // Every line parses, also those of a miss with its nearest names.
  const CommandRun strict = RunCommand(std::string(VELMORA_REPORT_TOOL) + " --json defines shared_fm " + ShellQuoted(tree) +
                                       " | python3 -c 'import json, sys\n"
                                       "for line in sys.stdin: print(json.loads(line)[\"kind\"])'");
  EXPECT_EQ(strict.output, "passed_over\ntotals\nnearest\nnearest\nnearest\nnearest\nnearest\nnearest\n");
}

// A file and a folder the user may not read each get a line, and the rest
// is searched. Root reads everything, so as root the report tool runs as
// the user nobody.
TEST_F(LibraryFolder, NamesWhatItCannotReadAndSearchesTheRest) {
  TempDir dir;
  const std::filesystem::path folder = dir / "libs";
  std::filesystem::create_directories(folder / "closed");
  std::filesystem::copy_file(Tree() + "/a-x64/thing64.lib", folder / "open.lib");
  std::filesystem::copy_file(Tree() + "/a-x64/thing64.lib", folder / "closed.lib");
  std::filesystem::copy_file(Tree() + "/a-x64/thing64.lib", folder / "closed" / "inside.lib");
  ::chmod(dir.path().c_str(), 0755);
  ::chmod((folder / "closed").c_str(), 0);
  ::chmod((folder / "closed.lib").c_str(), 0);
  std::string command = ShellQuoted(VELMORA_REPORT_TOOL) + " defines CreateThing " + ShellQuoted(folder.string());
  if (::geteuid() == 0) {
    // nobody reaches the tool through a copy in the open folder.
    std::filesystem::copy_file(VELMORA_REPORT_TOOL, dir / "velmora-report");
    command = "setpriv --reuid=65534 --regid=65534 --clear-groups " + ShellQuoted((dir / "velmora-report").string()) +
              " defines CreateThing " + ShellQuoted(folder.string());
  }
  const CommandRun run = RunCommand(command);
  ::chmod((folder / "closed").c_str(), 0700);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::string f = folder.string();
  EXPECT_EQ(Lines(run.output),
            (std::vector<std::string>{"查找符号：CreateThing", "查找范围：" + f, "共2个文件", "",
                                      "无法读取文件夹：" + f + "/closed（Permission denied）", "",
                                      "无法读取：" + f + "/closed.lib（Permission denied）", "", "文件：" + f + "/open.lib",
                                      "  成员：thing.dll（偏移：" + HeaderOffset("a-x64/thing64.lib", 4) +
                                          "）  机器：x64  符号：CreateThing  （索引所指）",
                                      "", "共查找1个文件，1个文件中有1处定义"}))
      << run.output;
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
        "  成员：thing.dll（偏移：" + HeaderOffset("a-x64/thing64.lib", 5) + "）  机器：x64  符号：x64_only  （索引所指）"}},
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

// A name that two members of one library define (a librarian lists it once
// in the index): every file's hits are every member that defines it, each
// with its machine, as the one-file look-up names them, the one the index
// names marked. llvm-nm agrees but for an ARM64EC member's weak "x_fn",
// which stands for its "#x_fn" and which the one-file look-up counts.
TEST_F(LibraryFolder, NamesEveryMemberThatDefinesTheNameWithItsMachine) {
  TempDir dir;
  WriteText(dir / "d1.c", "int dup_fn(void) { return 1; }\n");
  WriteText(dir / "d2.c", "int dup_fn(void) { return 2; }\nint other_fn(void) { return 3; }\n");
  WriteText(dir / "ec.c", "int x_fn(void) { return 4; }\n");
  RunTool("cd " + ShellQuoted(dir.path().string()) +
          " && clang-19 --target=i686-pc-windows-msvc -c d1.c -o d1.obj"
          " && clang-19 --target=i686-pc-windows-msvc -c d2.c -o d2.obj"
          " && clang-19 --target=arm64ec-pc-windows-msvc -c ec.c -o ec.obj"
          " && clang-19 --target=aarch64-pc-windows-msvc -c ec.c -o a64.obj"
          " && llvm-lib-19 /out:dup.lib d1.obj d2.obj"
          " && llvm-lib-19 /machine:arm64x /out:arm64x.lib ec.obj a64.obj");
  struct Case {
    const char* library;
    const char* name;
    std::set<std::string> byNm;  // "member MACHINE" as llvm-nm and llvm-readobj name them
    std::set<std::string> extra;   // what the one-file look-up adds
  };
  const Case cases[] = {
      {"dup.lib", "_dup_fn", {"d1.obj I386", "d2.obj I386"}, {}},
      {"arm64x.lib", "x_fn", {"a64.obj ARM64"}, {"ec.obj ARM64EC"}},
      {"arm64x.lib", "#x_fn", {"ec.obj ARM64EC"}, {}},
  };
  for (const Case& c : cases) {
    const std::string library = (dir / c.library).string();
    std::set<std::string> byNm;
    std::istringstream listing(RunTool("llvm-nm-19 -A --defined-only " + ShellQuoted(library)));
    for (std::string line; std::getline(listing, line);) {
      if (!line.ends_with(std::string(" ") + c.name)) continue;
      const std::string member = line.substr(library.size() + 1, line.find(": ") - library.size() - 1);
      const std::string readobj =
          RunTool("cd " + ShellQuoted(dir.path().string()) + " && llvm-readobj-19 --file-headers " + ShellQuoted(member));
      const std::size_t at = readobj.find("Machine: IMAGE_FILE_MACHINE_") + 28;
      byNm.insert(member + " " + readobj.substr(at, readobj.find(' ', at) - at));
    }
    EXPECT_EQ(byNm, c.byNm) << c.library << " " << c.name;
    std::set<std::string> expected = c.byNm;
    expected.insert(c.extra.begin(), c.extra.end());
    // The one-file look-up's members: "  成员：N.name" lines.
    std::set<std::string> oneFile;
    std::istringstream report(RunTool(std::string(VELMORA_REPORT_TOOL) + " defines " + ShellQuoted(c.name) + " " + ShellQuoted(library)));
    for (std::string line; std::getline(report, line);) {
      if (line.starts_with("  成员：")) oneFile.insert(line.substr(line.find('.') + 1));
    }

    ThreadPool pool(2);
    std::set<std::string> found, members;
    int indexed = 0;
    const std::vector<WalkItem> items = WalkPaths(std::vector<std::string>{library});
    SearchLibraries(items, c.name, pool, nullptr, [&](const FileSearch& file, std::size_t) {
      for (const LibraryDefinition& d : file.definitions) {
        EXPECT_TRUE(d.confirmed && d.memberThere) << d.member;
        indexed += d.indexed;
        const std::string machine = d.machine == 0x014c ? "I386" : d.machine == 0xaa64 ? "ARM64" : d.machine == 0xa641 ? "ARM64EC" : "?";
        found.insert(d.member + " " + machine);
        members.insert(d.member);
      }
    });
    EXPECT_EQ(found, expected) << c.library << " " << c.name;
    EXPECT_EQ(members, oneFile) << c.library << " " << c.name;
    EXPECT_EQ(indexed, 1) << c.library << " " << c.name;
  }
}

// Libraries in the librarian's layout, whose sorted second linker member
// the look-up searches in place: a name asked without its C decoration, an
// import's "__imp_" name, a C++ function by its bare name, the i386 form of
// a name only an x64 library defines, and readable forms, which the whole
// index is read for.
TEST_F(LibraryFolder, SearchesASortedIndexInPlaceAsTheWholeIndexReads) {
  TempDir dir;
  WriteText(dir / "x.def", "LIBRARY thing.dll\nEXPORTS\nx64_only\n");
  WriteText(dir / "geo.cpp",
            "namespace geo { int area(int side) { return side * side; } }\n"
            "extern \"C\" int plain_c(void) { return 1; }\nint bare_cpp(void) { return 2; }\n");
  RunTool("cd " + ShellQuoted(dir.path().string()) +
          " && llvm-lib-19 /def:x.def /machine:x64 /out:imp64.lib"
          " && clang-19 --target=i686-pc-windows-msvc -c geo.cpp -o geo.obj && llvm-lib-19 /out:geo.lib geo.obj");
  struct Case {
    const char* name;
    std::vector<std::string> found;         // "library symbol"
    std::vector<std::string> otherMachine;  // likewise
  };
  const Case cases[] = {
      {"plain_c", {"geo.lib _plain_c"}, {}},
      {"bare_cpp", {"geo.lib ?bare_cpp@@YAHXZ"}, {}},
      {"__imp_x64_only", {"imp64.lib __imp_x64_only"}, {}},
      {"_x64_only@4", {}, {"imp64.lib x64_only"}},
      {"geo::area", {"geo.lib ?area@geo@@YAHH@Z"}, {}},
      {"int __cdecl geo::area(int)", {"geo.lib ?area@geo@@YAHH@Z"}, {}},
      {"absent_fn", {}, {}},
  };
  const std::vector<WalkItem> items =
      WalkPaths(std::vector<std::string>{(dir / "geo.lib").string(), (dir / "imp64.lib").string()});
  ThreadPool pool(2);
  for (const Case& c : cases) {
    std::vector<std::string> found, otherMachine;
    SearchLibraries(items, c.name, pool, nullptr, [&](const FileSearch& file, std::size_t) {
      const std::string library = std::filesystem::path(file.path).filename().string();
      for (const LibraryDefinition& d : file.definitions) found.push_back(library + " " + d.symbol);
      for (const LibraryDefinition& d : file.otherMachine) otherMachine.push_back(library + " " + d.symbol);
    });
    EXPECT_EQ(found, c.found) << c.name;
    EXPECT_EQ(otherMachine, c.otherMachine) << c.name;
  }
}

}  // namespace
}  // namespace velmora::testing
