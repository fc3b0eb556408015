// velmora-dumpbin: its table of dumpbin options against the LLVM tool runs,
// how it picks the tools, and the program's own errors and output.
#include "stand_in/stand_in.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "report_harness.h"

namespace velmora::testing {
namespace {

using Commands = std::vector<std::vector<std::string>>;

// Checks the planning step alone: PlanStandIn turns the words of a command line into tool names
// with their arguments, and no tool is run. The vectors are compared whole, so the order of the
// commands and of the arguments in them counts as well.
TEST(StandInPlanTest, OptionsBecomeToolRuns) {
  struct Case {
    std::string name;
    std::vector<std::string> words;
    Commands commands;
  };
  // One option can give two commands, as /ALL does, and two options can give one: /SECTION alone
  // dumps headers and contents with -h -s, but beside /DISASM it just adds --section to the
  // disassembly. With several files the option is repeated per file, so "xt" and "/x/a.obj" make
  // two commands. A file that begins with a dash gets "./" in front, since the tool would
  // otherwise read it as an option.
  const std::vector<Case> cases = {
      {"ALL",
       {"/ALL", "/x/a.obj"},
       {{"llvm-readobj", "--file-headers", "--sections", "--relocations", "--demangle", "/x/a.obj"},
        {"llvm-objdump", "-t", "-s", "-C", "/x/a.obj"}}},
      {"ARCHIVEMEMBERS", {"/ARCHIVEMEMBERS", "/x/a.lib"}, {{"llvm-ar", "tvO", "/x/a.lib"}}},
      {"DISASM", {"/DISASM", "/x/a.obj"}, {{"llvm-objdump", "-d", "-r", "-M", "intel", "-C", "/x/a.obj"}}},
      {"EXPORTS", {"/EXPORTS", "/x/a.lib"}, {{"llvm-nm", "--extern-only", "--defined-only", "-C", "/x/a.lib"}}},
      {"HEADERS", {"/HEADERS", "/x/a.obj"}, {{"llvm-readobj", "--file-headers", "--sections", "/x/a.obj"}}},
      {"RELOCATIONS", {"/RELOCATIONS", "/x/a.obj"}, {{"llvm-objdump", "-r", "-C", "/x/a.obj"}}},
      {"SECTION", {"/SECTION:.text", "/x/a.obj"}, {{"llvm-objdump", "-h", "-s", "-C", "--section=.text", "/x/a.obj"}}},
      {"SECTION with DISASM",
       {"/SECTION:.text$mn", "/DISASM", "/x/a.obj"},
       {{"llvm-objdump", "-d", "-r", "-M", "intel", "-C", "--section=.text$mn", "/x/a.obj"}}},
      {"any case, either sign; a section name keeps its case",
       {"-disasm", "/section:.Data", "a.obj"},
       {{"llvm-objdump", "-d", "-r", "-M", "intel", "-C", "--section=.Data", "a.obj"}}},
      {"two options run in their order, once each",
       {"/RELOCATIONS", "/ARCHIVEMEMBERS", "/relocations", "a.lib"},
       {{"llvm-objdump", "-r", "-C", "a.lib"}, {"llvm-ar", "tvO", "a.lib"}}},
      // A blank in the section field splits the word: dumpbin takes the rest
      // for a file of its own, and so does the stand-in.
      {"a word that is no option is a file",
       {"/SECTION:.te", "xt", "/x/a.obj"},
       {{"llvm-objdump", "-h", "-s", "-C", "--section=.te", "xt"},
        {"llvm-objdump", "-h", "-s", "-C", "--section=.te", "/x/a.obj"}}},
      {"the last word is a file, whatever it looks like",
       {"/HEADERS", "/ALL"},
       {{"llvm-readobj", "--file-headers", "--sections", "/ALL"}}},
      {"a file named like an option is no option to the tool",
       {"/HEADERS", "-x.obj"},
       {{"llvm-readobj", "--file-headers", "--sections", "./-x.obj"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StandInPlan plan = PlanStandIn(c.words);
    EXPECT_EQ(plan.error, "");
    EXPECT_EQ(plan.commands, c.commands);
  }
}

// A refused line gives an error text and an empty command list, so nothing of it is left to run,
// even where one of its options is known, as with /ALL beside /SECTION.
TEST(StandInPlanTest, LinesItCannotRunAreRefused) {
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  // The last word counts as the file, so "a.obj" alone leaves no option, while an empty list lacks
  // even the file. The texts carry no program name; the program's own output puts
  // "velmora-dumpbin: " before them.
  const std::vector<Case> cases = {
      {{"/SUMMARY", "a.obj"}, "unknown option /SUMMARY"},
      {{"/SECTION:", "a.obj"}, "the option /SECTION: names no section"},
      {{"/SECTION:.text", "/ALL", "a.obj"}, "the option /SECTION goes with /DISASM only"},
      {{"a.obj"}, "no option given"},
      {{}, "no file named"},
  };
  for (const Case& c : cases) {
    const StandInPlan plan = PlanStandIn(c.words);
    EXPECT_EQ(plan.error, c.error);
    EXPECT_TRUE(plan.commands.empty());
  }
}

// Writes a shell script that prints its label and then its arguments, so the output shows which
// tool ran and with what. The label goes into the script unquoted and must therefore be plain
// words. The stream is a temporary, closed at the end of its statement, so the script is complete
// before its mode is set.
void PlaceTool(const std::filesystem::path& path, std::string_view says, bool executable = true) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\necho " << says << " \"$@\"\n";
  std::filesystem::permissions(path, std::filesystem::perms(executable ? 0755 : 0644));
}

// The choice depends on the version number, the plain name, the folder order and the newest flag,
// and the files are laid out so that a wrong rule picks a different path. The cases put the start
// of a current version above 17 and no higher than 19: llvm-objdump-17 yields to the plain name,
// llvm-strings-19 goes before it.
TEST(StandInToolsTest, CurrentVersionFirstThenPlainNameByDefaultHighestVersionForTheNewest) {
  TempDir dir;
  const std::filesystem::path first = dir / "first";
  const std::filesystem::path second = dir / "second";
  // Versions compare as numbers: as text "9" would sort after "17", and this file is also in the
  // earlier folder, yet 17 is the expected newest.
  PlaceTool(first / "llvm-objdump-9", "9");
  // Version 20 would win both searches for llvm-objdump if the execute permission were not
  // checked.
  PlaceTool(first / "llvm-objdump-20", "20", /*executable=*/false);
  // A number read without looking at what follows would take this for version 17, and the earlier
  // folder would put it before the real one.
  PlaceTool(first / "llvm-objdump-17x", "not a version");
  PlaceTool(second / "llvm-objdump", "plain");
  PlaceTool(second / "llvm-objdump-17", "17");
  PlaceTool(second / "llvm-objdump-14", "14");
  PlaceTool(first / "llvm-nm-15", "nm 15");
  PlaceTool(second / "llvm-ar", "plain ar");
  PlaceTool(first / "llvm-strings", "plain strings");
  PlaceTool(first / "llvm-strings-18", "strings 18");
  // The higher version wins although 18 is in an earlier folder: folder order does not outrank the
  // number.
  PlaceTool(second / "llvm-strings-19", "strings 19");
  std::filesystem::create_directories(dir / "relative");
  // Version 99 would beat the others, but it can be reached just through the relative PATH entry,
  // which must be skipped. The test moves into dir below so that this entry really leads here.
  PlaceTool(dir / "relative" / "llvm-objdump-99", "99");
  const std::string path = first.string() + "::relative:" + second.string();
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());

  struct Case {
    std::string tool;
    bool newest;
    std::optional<std::filesystem::path> found;
  };
  const std::vector<Case> cases = {
      {"llvm-objdump", false, second / "llvm-objdump"},
      {"llvm-objdump", true, second / "llvm-objdump-17"},
      {"llvm-nm", false, first / "llvm-nm-15"},  // no plain name: the highest version
      {"llvm-ar", true, second / "llvm-ar"},     // no version: the plain name
      {"llvm-readobj", false, std::nullopt},
      {"llvm-readobj", true, std::nullopt},
      {"llvm-strings", false, second / "llvm-strings-19"},  // a current version before the plain name
      {"llvm-strings", true, second / "llvm-strings-19"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + (c.newest ? " newest" : ""));
    EXPECT_EQ(FindLlvmTool(c.tool, path, c.newest), c.found);
  }
  std::filesystem::current_path(saved);
}

// Words without special characters stay as they are. Inside single quotes a quote mark cannot be
// escaped, so the text closes the quotes, adds \' and opens them again: it's becomes 'it'\''s'. An
// empty word is written as '' because it would otherwise vanish from the line.
TEST(StandInToolsTest, CommandLineTextQuotesWhatABlankWouldSplit) {
  const std::vector<std::string> words = {"/usr/bin/llvm-nm", "-C", "/a folder/it's.lib", ""};
  EXPECT_EQ(CommandLineText(words), R"(/usr/bin/llvm-nm -C '/a folder/it'\''s.lib' '')");
}

// The program itself, with stand-in LLVM tools that print their arguments.
class StandInProgramTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the tests do not share this folder. There is
  // no llvm-ar here, which one of the failure cases relies on.
  StandInProgramTest() {
    std::ofstream(dir_ / "a.obj") << "not looked at by the stand-in";
    PlaceTool(tools() / "llvm-objdump", "objdump");
    PlaceTool(tools() / "llvm-objdump-30", "objdump 30");
    PlaceTool(tools() / "llvm-readobj-14", "readobj 14");
    // Written by hand because a PlaceTool script prints to standard output and succeeds; this one
    // prints to standard error and exits with 3, to show that both come through the program.
    std::ofstream(tools() / "llvm-nm") << "#!/bin/sh\necho nm says no >&2\nexit 3\n";
    std::filesystem::permissions(tools() / "llvm-nm", std::filesystem::perms(0755));
  }

  std::filesystem::path tools() const { return dir_ / "tools"; }

  // Runs the program inside the temporary folder, so a.obj can be named without a path. PATH is
  // replaced for the program alone, which keeps LLVM tools installed on the machine out of the
  // result; the scripts still work, as they name /bin/sh in full and echo is built into the shell.
  // The arguments are left unquoted so that the shell splits them into words. Both output streams
  // are joined, so their order is checked too.
  CommandRun Run(const std::string& arguments, const std::filesystem::path& path) const {
    return RunCommand("cd " + ShellQuoted(dir_.path().string()) + " && env PATH=" + ShellQuoted(path.string()) + " " +
                      ShellQuoted(VELMORA_STAND_IN) + " " + arguments + " 2>&1");
  }

  TempDir dir_;
};

TEST_F(StandInProgramTest, AnnouncesEachRunThenPassesItsOutputThrough) {
  struct Case {
    std::string name;
    std::string arguments;
    std::string output;
    int exitCode;
  };
  const std::string runs = "velmora-dumpbin (a stand-in for DUMPBIN.EXE) runs: ";
  // A tool of a current LLVM (llvm-objdump-30) goes before the plain name;
  // an older one (llvm-readobj-14) is taken when there is nothing else.
  const std::string objdump = (tools() / "llvm-objdump-30").string();
  const std::string readobj = (tools() / "llvm-readobj-14").string();
  // A run shows as the announcement with the tool's full path, then what the tool printed; a blank
  // line separates two runs and none follows the last. An announcement still held in a buffer when
  // the tool starts would come out after the tool's text and fail the comparison. The word
  // --newest-llvm is for the program itself and does not appear among the tool's arguments.
  const std::vector<Case> cases = {
      {"one run", "/DISASM a.obj", runs + objdump + " -d -r -M intel -C a.obj\nobjdump 30 -d -r -M intel -C a.obj\n",
       0},
      {"two runs", "/ALL a.obj",
       runs + readobj + " --file-headers --sections --relocations --demangle a.obj\n" +
           "readobj 14 --file-headers --sections --relocations --demangle a.obj\n\n" + runs + objdump +
           " -t -s -C a.obj\nobjdump 30 -t -s -C a.obj\n",
       0},
      {"the newest tools", "--newest-llvm /RELOCATIONS a.obj",
       runs + (tools() / "llvm-objdump-30").string() + " -r -C a.obj\nobjdump 30 -r -C a.obj\n", 0},
      {"a tool's failure is the program's", "/EXPORTS a.obj",
       runs + (tools() / "llvm-nm").string() + " --extern-only --defined-only -C a.obj\nnm says no\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandRun run = Run(c.arguments, tools());
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.exitCode, c.exitCode);
  }
}

TEST_F(StandInProgramTest, FailuresAreOneLineAndNoToolRuns) {
  struct Case {
    std::string name;
    std::string arguments;
    std::filesystem::path path;
    std::string output;
    int exitCode;
  };
  // The exit code tells the kinds of failure apart: 2 for a command line that cannot be used, 1
  // for a file that cannot be opened, 127 for a missing tool, as shells report an unknown command.
  // The file cases use an option whose tool is present, and the tool cases a file that exists, so
  // just one thing is wrong in each. The folder "empty" is not created, so that PATH leads
  // nowhere.
  const std::vector<Case> cases = {
      {"no arguments", "", tools(), "", 2},
      {"an unknown option", "/SUMMARY a.obj", tools(), "velmora-dumpbin: unknown option /SUMMARY\n", 2},
      {"a missing file", "/DISASM b.obj", tools(), "velmora-dumpbin: cannot open 'b.obj': No such file or directory\n",
       1},
      {"a folder", "/DISASM tools", tools(), "velmora-dumpbin: cannot open 'tools': not a file\n", 1},
      {"a tool missing from PATH", "/ARCHIVEMEMBERS a.obj", tools(),
       "velmora-dumpbin: llvm-ar is not on PATH: it needs the LLVM tools (e.g. the package llvm-19)\n", 127},
      {"no LLVM tool at all", "/HEADERS a.obj", dir_ / "empty",
       "velmora-dumpbin: llvm-readobj is not on PATH: it needs the LLVM tools (e.g. the package llvm-19)\n", 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandRun run = Run(c.arguments, c.path);
    // An empty expected output stands for the usage text, of which just the beginning is checked,
    // so its remaining lines can change without touching this test.
    if (c.output.empty()) {
      EXPECT_TRUE(run.output.starts_with("usage: velmora-dumpbin")) << run.output;
    } else {
      EXPECT_EQ(run.output, c.output);
    }
    EXPECT_EQ(run.exitCode, c.exitCode);
  }
}

}  // namespace
}  // namespace velmora::testing
