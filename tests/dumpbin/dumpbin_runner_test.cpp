// Runs of stand-in DUMPBIN.EXE tools: what reaches the pane, what reaches the
// tool, how tools are ended, and what a run leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dumpbin/dumpbin_commands.h"
#include "dumpbin/dumpbin_runner.h"
#include "tool_scripts.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kGenerous = 60s;

using DumpbinRunTest = StandInToolTest;

TEST_F(DumpbinRunTest, OutputReachesThePaneInItsCodePage) {
  struct Case {
    std::string name;
    std::string body;
    std::string pane;  // UTF-8
  };
  // The bodies write UTF-8, some of it as octal escapes, and the expected text is turned into code
  // page 936 before the comparison. A zero byte vanishes, while a character that is missing from
  // the code page or cut short becomes one question mark.
  const std::vector<Case> cases = {
      {"plain output", R"(printf 'Dump of file x.obj\r\n\r\nFILE HEADER VALUES\r\n')",
       "Dump of file x.obj\r\n\r\nFILE HEADER VALUES\r\n"},
      {"no output at all", "exit 0", ""},
      {"standard error too", "echo out; echo err >&2", "out\nerr\n"},
      {"a zero byte inside a chunk", R"(printf 'ab\000cd\r\n')", "abcd\r\n"},
      {"Chinese text", R"(printf '节信息 .text\r\n')", "节信息 .text\r\n"},
      {"a character the code page lacks", R"(printf 'x\360\237\230\200y')", "x?y"},
      {"output that ends inside a character", R"(printf 'ab\344\270')", "ab?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteTool(c.body);
    TestDumpbinPage page;
    // Text from before the run must go even when the tool prints nothing, which the case with an
    // empty expected pane shows.
    page.pane.SetText("old text");
    RunDumpbin(page, "ALL");
    EXPECT_EQ(page.pane.Bytes(), ToCp936(c.pane));
  }
}

TEST_F(DumpbinRunTest, TwentyMegabytesArriveWholeAndInOrder) {
  std::string expected;
  // Each line carries its own number, so a lost, doubled or swapped chunk changes the text.
  for (int line = 0; expected.size() < 20 * 1024 * 1024; ++line) {
    expected += "line " + std::to_string(line) + " 0123456789abcdefghijklmnopqrstuvwxyz\r\n";
  }
  std::ofstream(file("big.txt"), std::ios::binary) << expected;
  WriteTool("cat \"$DIR/big.txt\"");
  TestDumpbinPage page;
  RunDumpbin(page, "DISASM");
  const std::string text = page.pane.Bytes();
  EXPECT_EQ(text.size(), expected.size());
  // Compared inside EXPECT_TRUE so that a failure prints the first differing offset and not two
  // texts of 20 MB.
  EXPECT_TRUE(text == expected) << "the text differs from byte " << std::mismatch(text.begin(), text.end(), expected.begin(), expected.end()).first - text.begin();
  // The pane enforces its limit, so the run has to raise it to at least the size of the text for
  // all of it to fit.
  EXPECT_GE(page.pane.Limit(), static_cast<std::int32_t>(text.size()));
}

// The only slow test: each tool pauses for two seconds, one before any
// output and one between two pieces, and the two run side by side.
TEST_F(DumpbinRunTest, OutputAfterAPauseArrivesWhole) {
  // One script serves both runs and tells them apart by the option, which arrives with a slash in
  // front.
  WriteTool(R"(case "$1" in
/ALL) sleep 2; echo after a silent start ;;
*) echo before; sleep 2; echo after ;;
esac)");
  TestDumpbinPage silentStart;
  TestDumpbinPage pauseBetween;
  // RunDumpbin returns after its run is over, so each call gets a thread of its own to let the
  // pauses overlap. Both are joined before the panes are read.
  std::thread first([&] { RunDumpbin(silentStart, "ALL"); });
  std::thread second([&] { RunDumpbin(pauseBetween, "DISASM"); });
  first.join();
  second.join();
  EXPECT_EQ(silentStart.Text(), "after a silent start\n");
  EXPECT_EQ(pauseBetween.Text(), "before\nafter\n");
}

// The tool writes the first two bytes of "中", waits until the pane shows
// what came before them, and then writes the last byte.
TEST_F(DumpbinRunTest, CharacterSplitBetweenTwoWritesArrivesWhole) {
  WriteTool(R"(printf 'x\344\270'; await_text x; printf '\255\r\n')");
  TestDumpbinPage page;
  // await_text searches this log, so it must be set before the run; without it the script gives up
  // after about half a minute and the last byte is not written.
  page.pane.LogTo(log());
  RunDumpbin(page, "ALL");
  EXPECT_EQ(page.Text(), "x中\r\n");
}

TEST_F(DumpbinRunTest, RefusalsReplaceThePaneText) {
  struct Case {
    std::string name;
    std::string path;
    std::string tool;  // the content of tools/DUMPBIN.EXE, "" for no such file
    bool executable;
    std::string pane;
  };
  // A tool that leaves a file behind if it is ever started. The path is written out in full
  // because $DIR exists just in scripts made by WriteTool.
  const std::string starts = "#!/bin/sh\ntouch " + ShellQuoted(file("started").string()) + "\n";
  const std::vector<Case> cases = {
      {"an empty path field", "", starts, true, "没有选择文件"},
      {"no tool anywhere", "/x.obj", "", true, "管道错误"},
      {"a tool that is not executable", "/x.obj", starts, false, "管道错误"},
      {"a tool the system cannot start", "/x.obj", "not a program", true, "管道错误"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path tool = tools() / "DUMPBIN.EXE";
    // Removes the tool of the case before, so that neither its content nor its permissions carry
    // over; the case without a tool depends on this.
    std::filesystem::remove(tool);
    if (!c.tool.empty()) {
      std::ofstream(tool, std::ios::binary) << c.tool;
      std::filesystem::permissions(tool, std::filesystem::perms(c.executable ? 0755 : 0644));
    }
    TestDumpbinPage page;
    page.path = c.path;
    page.pane.SetText("old text");
    RunDumpbin(page, "ALL");
    EXPECT_EQ(page.Text(), c.pane);
    EXPECT_FALSE(std::filesystem::exists(file("started")));
  }
}

TEST_F(DumpbinRunTest, ThePathReachesTheToolAsOneArgument) {
  // Quotes, substitutions, separators and a backslash: a shell that read this path would change or
  // split it, so getting it back unchanged shows that it was passed as it stands.
  std::string longPath = "/tmp/a folder/\"quoted\" 'single' $(touch pwned); `id` & | > \\ 文件/";
  while (longPath.size() < 300) longPath += 'p';
  const std::vector<std::string> paths = {
      longPath,
      "不支持文件夹拖放",
      " leading and trailing blanks ",
  };
  WriteArgumentsTool();
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    TestDumpbinPage page;
    page.path = path;
    RunDumpbin(page, "ALL");
    EXPECT_EQ(page.Text(), "[/ALL]\r\n[" + path + "]\r\n");
  }
  // The loop above adds one byte at a time, so the length is exactly 300 unless the text before
  // the padding was already longer.
  EXPECT_EQ(longPath.size(), 300u);
}

// With the switch the tool is 10/DUMPBIN.EXE, and the folder of the program
// comes before PATH.
TEST_F(DumpbinRunTest, HigherVersionSwitchChoosesTheToolInTheFolderNamed10) {
  const std::filesystem::path programFolder = file("program");
  WriteTool("echo the plain tool on PATH");
  WriteTool("echo the tool in 10 on PATH", tools() / "10" / "DUMPBIN.EXE");
  WriteTool("echo the tool in 10 beside the program", programFolder / "10" / "DUMPBIN.EXE");
  for (const bool higherVersion : {false, true}) {
    TestDumpbinPage page;
    page.toolFolder = programFolder;
    page.higherVersion = higherVersion;
    RunDumpbin(page, "ALL");
    EXPECT_EQ(page.Text(), higherVersion ? "the tool in 10 beside the program\n" : "the plain tool on PATH\n");
  }
}

// With no DUMPBIN.EXE anywhere the page's stand-in runs, with the same
// words, and told to take the newest LLVM tools for the higher version; a
// DUMPBIN.EXE on PATH keeps priority.
TEST_F(DumpbinRunTest, StandInRunsOnlyWhenNoDumpbinIsFound) {
  // Kept out of the tools folder, and so not on the PATH entry of the test; the run learns of it
  // through page.standIn.
  const std::filesystem::path standIn = file("private") / "velmora-dumpbin";
  WriteTool(R"(for a in "$@"; do printf '[%s]' "$a"; done)", standIn);
  struct Case {
    std::string name;
    bool dumpbinOnPath;
    bool higherVersion;
    std::string pane;
  };
  const std::vector<Case> cases = {
      {"no DUMPBIN.EXE", false, false, "[/SECTION:.text][/DISASM][/x/a b.obj]"},
      {"no 10/DUMPBIN.EXE", false, true, "[--newest-llvm][/SECTION:.text][/DISASM][/x/a b.obj]"},
      {"DUMPBIN.EXE on PATH", true, false, "dumpbin\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(tools() / "DUMPBIN.EXE");
    if (c.dumpbinOnPath) WriteTool("printf 'dumpbin\\n'");
    TestDumpbinPage page;
    page.path = "/x/a b.obj";
    page.higherVersion = c.higherVersion;
    page.standIn = standIn;
    // The option text is split at its blank into two arguments, and the slash is added before the
    // first word alone. The path keeps its blank and stays one argument.
    RunDumpbin(page, "SECTION:.text /DISASM");
    EXPECT_EQ(page.Text(), c.pane);
  }
}

TEST(StandInLookupTest, BesideTheProgramThenInItsPrivateFolder) {
  TempDir dir;
  const std::filesystem::path bin = dir / "usr" / "bin";
  const std::filesystem::path privateFolder = bin / VELMORA_BIN_TO_PRIVATE;
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(privateFolder);
  const auto place = [](const std::filesystem::path& path) {
    std::ofstream(path) << "#!/bin/sh\n";
    std::filesystem::permissions(path, std::filesystem::perms(0755));
  };
  EXPECT_EQ(FindStandIn(bin), std::nullopt);
  place(privateFolder / "velmora-dumpbin");
  // Normalised because joining bin with a relative path can leave ".." steps in it.
  EXPECT_EQ(FindStandIn(bin), (privateFolder / "velmora-dumpbin").lexically_normal());
  place(bin / "velmora-dumpbin");
  EXPECT_EQ(FindStandIn(bin), bin / "velmora-dumpbin");
  EXPECT_EQ(FindStandIn("usr/bin"), std::nullopt);  // never relative to the current folder
}

// The tools take turns: each line is shown in the pane before the other tool
// prints its next; then both pour out far more than one run's own count of
// its output would let the pane hold.
TEST_F(DumpbinRunTest, TwoRunsAtOnceBothArriveInterleavedByChunk) {
  std::map<std::string, std::string> poured;
  for (const std::string me : {"a", "b"}) {
    std::string& text = poured[me];
    for (int line = 0; text.size() < 200000; ++line) text += me + "-" + std::to_string(line) + " " + std::string(40, me[0]) + "\r\n";
    std::ofstream(file(me + ".txt"), std::ios::binary) << text;
  }
  WriteTool(R"(if [ "$1" = /ALL ]; then me=a; other=b; else me=b; other=a; fi
touch "$DIR/$me.started"; await_file "$DIR/$other.started"
[ $me = b ] && await_text a1
for i in 1 2 3; do
  printf '%s%d\r\n' $me $i
  if [ $me = a ]; then await_text b$i; elif [ $i -lt 3 ]; then await_text a$((i+1)); fi
done
cat "$DIR/$me.txt")");
  TestDumpbinPage page;
  page.pane.LogTo(log());
  page.pane.RecordPieces();
  ASSERT_TRUE(PressDumpbinCommand(page, Number(DumpbinControl::AnalyseFile)));
  ASSERT_TRUE(PressDumpbinCommand(page, Number(DumpbinControl::Exports)));
  ASSERT_TRUE(WaitForDumpbinRuns(kGenerous));

  const std::string turns = "a1\r\nb1\r\na2\r\nb2\r\na3\r\nb3\r\n";
  const std::string text = page.pane.Bytes();
  EXPECT_EQ(text.substr(0, turns.size()), turns);
  EXPECT_EQ(text.size(), turns.size() + poured["a"].size() + poured["b"].size());

  // Each run's pieces, put together, are its tool's output.
  std::map<std::thread::id, std::string> byRun;
  int switches = 0;
  std::thread::id last;
  for (const auto& [run, piece] : page.pane.Pieces()) {
    byRun[run] += piece;
    switches += run != last;
    last = run;
  }
  ASSERT_EQ(byRun.size(), 2u);
  std::vector<std::string> outputs;
  for (const auto& [run, output] : byRun) outputs.push_back(output);
  std::sort(outputs.begin(), outputs.end());
  EXPECT_TRUE(outputs[0] == "a1\r\na2\r\na3\r\n" + poured["a"]);
  EXPECT_TRUE(outputs[1] == "b1\r\nb2\r\nb3\r\n" + poured["b"]);
  EXPECT_GE(switches, 6);
}

TEST_F(DumpbinRunTest, ToolThatNeverEndsIsEndedAndReapedWhenTheProgramCloses) {
  // The shell stays in wait for a background sleep, so ending this run concerns two processes, and
  // the script records the ids of both.
  WriteTool(R"(echo $$ > "$DIR/tool.pid"
sleep 1000 & echo $! > "$DIR/helper.pid"
echo started
wait)");
  TestDumpbinPage page;
  ASSERT_TRUE(StartDumpbinRun(page, "ALL"));
  const pid_t tool = ReadPid("tool.pid");
  const pid_t helper = ReadPid("helper.pid");
  // The text must have arrived before the runs are ended, or the last check would depend on
  // timing.
  ASSERT_TRUE(Eventually([&] { return page.Text() == "started\n"; }));
  EXPECT_FALSE(WaitForDumpbinRuns(0ms));

  EndAllDumpbinRuns();
  EXPECT_TRUE(WaitForDumpbinRuns(0ms));
  EXPECT_TRUE(IsReaped(tool));
  // The helper is a child of the tool and not of this process, so the test cannot ask for it to be
  // reaped here and waits until it no longer runs.
  EXPECT_TRUE(Eventually([&] { return !IsRunning(helper); }));
  EXPECT_EQ(page.Text(), "started\n");
}

// The script closes both output streams and then loops forever, so the run has to finish at the
// end of the output without waiting for the tool to exit by itself.
TEST_F(DumpbinRunTest, ToolThatClosesItsOutputButKeepsRunningIsEnded) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"one that ends when asked", ""},
      {"one that ignores the request", "trap '' TERM"},
  };
  for (const auto& [name, prelude] : cases) {
    SCOPED_TRACE(name);
    WriteTool(prelude + R"(
echo $$ > "$DIR/tool.pid"
echo closing
exec >&- 2>&-
while :; do sleep 1; done)");
    // ReadPid accepts any file that is not empty, so a file left by the first case would give the
    // second one the wrong process.
    std::filesystem::remove(file("tool.pid"));
    TestDumpbinPage page;
    RunDumpbin(page, "ALL");
    EXPECT_EQ(page.Text(), "closing\n");
    EXPECT_TRUE(IsReaped(ReadPid("tool.pid")));
  }
}

// The iterator holds a descriptor of its own while it counts, so the number has meaning just when
// compared with another call's.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST_F(DumpbinRunTest, ManyRunsLeaveNoChildAndNoDescriptorBehind) {
  // Three ways to end: output closed while the process goes on, a failure without output, and a
  // normal exit.
  WriteTool(R"(case "$1" in
/DISASM) echo closing; exec >&- 2>&-; sleep 100 ;;
/EXPORTS) exit 3 ;;
*) echo "$@" ;;
esac)");
  TestDumpbinPage page;
  // The section commands refuse an empty name, which would fail the ASSERT on the button press.
  page.section = ".text";
  RunDumpbin(page, "ALL");  // the first run sets up what all runs share
  const std::size_t before = OpenDescriptors();
  for (int batch = 0; batch < 8; ++batch) {
    for (int press = 0; press < 25; ++press) {
      // Walks through the command table again and again: 25 runs at once on one page, 200 over the
      // 8 batches.
      ASSERT_TRUE(PressDumpbinCommand(page, kDumpbinCommands[static_cast<std::size_t>(press) % kDumpbinCommands.size()].buttonId));
    }
    ASSERT_TRUE(WaitForDumpbinRuns(kGenerous));
  }
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_TRUE(NoChildLeft());
}

}  // namespace
}  // namespace velmora::testing
