// The page's commands: which option text each button hands to the tool, the
// section name as the tool gets it, and the refusal of an empty name.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "dumpbin/dumpbin_commands.h"
#include "tool_scripts.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

using DumpbinCommandTest = StandInToolTest;

TEST_F(DumpbinCommandTest, EachButtonHandsItsOptionToTheTool) {
  struct Case {
    int button;
    std::string section;    // the section-name field, UTF-8
    std::string arguments;  // what the tool prints of its arguments but the path
  };
  const std::vector<Case> cases = {
      {1003, "", "[/ALL]"},
      {1005, "", "[/ARCHIVEMEMBERS]"},
      {1006, "", "[/DISASM]"},
      {1007, "", "[/EXPORTS]"},
      {1008, ".text", "[/SECTION:.text]"},
      {1010, ".text", "[/SECTION:.text][/DISASM]"},
      {1011, "", "[/HEADERS]"},
      {1012, "", "[/RELOCATIONS]"},
      // The name as typed: a blank splits it into two words, nothing is quoted.
      {1008, "a b", "[/SECTION:a][b]"},
      {1010, " a\tb ", "[/SECTION:][a][b][/DISASM]"},
      {1008, "\"%s%d\"", "[/SECTION:\"%s%d\"]"},
      // At most 19 bytes of the name in code page 936, whole characters only.
      {1008, "abcdefghijklmnopqrstuvwxyz", "[/SECTION:abcdefghijklmnopqrs]"},
      {1008, "abcdefghijklmnopq节z", "[/SECTION:abcdefghijklmnopq节]"},
      {1010, "abcdefghijklmnopqr节", "[/SECTION:abcdefghijklmnopqr][/DISASM]"},
      {1008, "节节节节节节节节节节", "[/SECTION:节节节节节节节节节]"},
      {1008, "😀x", "[/SECTION:?x]"},
  };
  WriteArgumentsTool();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.button) + " " + c.section);
    TestDumpbinPage page;
    page.section = c.section;
    ASSERT_TRUE(PressDumpbinCommand(page, c.button));
    ASSERT_TRUE(WaitForDumpbinRuns(60s));
    std::string shown;
    for (std::size_t at = 0; at < c.arguments.size();) {
      const std::size_t end = c.arguments.find(']', at) + 1;
      shown += c.arguments.substr(at, end - at) + "\r\n";
      at = end;
    }
    EXPECT_EQ(page.Text(), shown + "[" + page.path + "]\r\n");
  }
}

TEST_F(DumpbinCommandTest, EmptySectionNameStartsNothing) {
  WriteTool("touch \"$DIR/started\"");
  for (const int button : {1008, 1010}) {
    for (const std::string path : {"/work/lib/module.obj", ""}) {
      SCOPED_TRACE(std::to_string(button) + " path " + path);
      TestDumpbinPage page;
      page.path = path;
      page.pane.SetText("old text");
      EXPECT_FALSE(PressDumpbinCommand(page, button));
      EXPECT_TRUE(WaitForDumpbinRuns(0ms));
      EXPECT_EQ(page.Text(), "指定信息不全");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(file("started")));
}

}  // namespace
}  // namespace velmora::testing
