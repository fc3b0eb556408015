// Finding programs as the runner and the stand-in do: beside the program,
// then on PATH, never in the current folder.
#include "stand_in/programs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "report_harness.h"

namespace velmora::testing {
namespace {

// Fills a temporary folder with small scripts and asks FindProgram for one name per case, handing
// it the program folder and the search path as arguments. Several names exist in more than one
// folder, so the table compares the full path returned and thereby checks the order of the search.
// A case with no result expects std::nullopt.
TEST(FindProgram, BesideTheProgramThenOnPathNeverInTheCurrentFolder) {
  const TempDir dir;
  const auto file = [&dir](std::string_view name) { return dir / name; };
  const std::filesystem::path program = file("program");
  const std::filesystem::path first = file("first");
  const std::filesystem::path second = file("second");
  const std::filesystem::path current = file("current");
  const auto place = [](const std::filesystem::path& path, bool executable = true) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    std::filesystem::permissions(path, std::filesystem::perms(executable ? 0755 : 0644));
  };
  place(program / "both");
  place(first / "both");
  place(second / "later");
  // The first folder's copy has mode 0644 and the second's 0755, so a search that stopped at the
  // first matching name would give the wrong path.
  place(first / "unusable", false);
  place(second / "unusable");
  // A folder normally has its execute bits set too, so the permission alone does not tell it from
  // a program.
  std::filesystem::create_directories(first / "folder");
  place(second / "folder");
  place(second / "10" / "DUMPBIN.EXE");
  place(current / "here");
  place(current / "relative" / "here");

  const std::string searchPath = first.string() + ":" + second.string();
  struct Case {
    std::string name;
    std::string tool;
    std::filesystem::path programFolder;
    std::string searchPath;
    std::optional<std::filesystem::path> found;
  };
  const std::vector<Case> cases = {
      {"beside the program first", "both", program, searchPath, program / "both"},
      {"then PATH in its order", "later", program, searchPath, second / "later"},
      {"a file that is not executable is passed over", "unusable", program, searchPath, second / "unusable"},
      {"a folder is passed over", "folder", program, searchPath, second / "folder"},
      {"a name with a folder", "10/DUMPBIN.EXE", program, searchPath, second / "10" / "DUMPBIN.EXE"},
      {"no program folder known", "both", {}, searchPath, first / "both"},
      {"empty and relative PATH folders", "here", program, ":.:relative:" + searchPath + ":", std::nullopt},
      {"nowhere", "missing", program, searchPath, std::nullopt},
  };
  const std::filesystem::path saved = std::filesystem::current_path();
  // With this as the current folder, the PATH entries "." and "relative" lead to executable files
  // called "here"; elsewhere that case would find nothing whatever the search did. The setting
  // belongs to the whole process, so it is put back after the loop, which EXPECT_EQ does not leave
  // on a failure.
  std::filesystem::current_path(current);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindProgram(c.tool, c.programFolder, c.searchPath), c.found);
  }
  std::filesystem::current_path(saved);
}

}  // namespace
}  // namespace velmora::testing
