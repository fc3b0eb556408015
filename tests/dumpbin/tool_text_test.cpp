// The tool's output turned into pane text chunk by chunk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dumpbin/tool_text.h"
#include "report_harness.h"

namespace velmora::testing {
namespace {

// Characters of one to four bytes and a zero byte, cut at every pair of
// places, give the text of the whole.
TEST(ToolTextTest, ChunksCutAnywhereGiveTheWholeText) {
  const std::string output = std::string("Dump 节信息\r\né 😀 x") + '\0' + "y 中文";
  std::string withoutZero = output;
  std::erase(withoutZero, '\0');
  const std::string whole = ToCp936(withoutZero);
  for (std::size_t first = 0; first <= output.size(); ++first) {
    for (std::size_t second = first; second <= output.size(); ++second) {
      ToolText text;
      std::string got = text.Convert(output.substr(0, first));
      got += text.Convert(output.substr(first, second - first));
      got += text.Convert(output.substr(second));
      got += text.Finish();
      ASSERT_EQ(got, whole) << "cut at " << first << " and " << second;
    }
  }
}

TEST(ToolTextTest, BrokenCharactersBecomeQuestionMarks) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ab\xE4\xB8", "ab?"},  // the output ends inside a character
      {"a\x80" "b", "a?b"},   // a continuation byte without its lead
  };
  for (const auto& [output, pane] : cases) {
    ToolText text;
    std::string got = text.Convert(output);
    got += text.Finish();
    EXPECT_EQ(got, pane);
  }
}

}  // namespace
}  // namespace velmora::testing
