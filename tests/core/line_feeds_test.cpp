// The line-feed scanner under the report tool's and the pane's line index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/line_feeds.h"

namespace velmora::testing {
namespace {

// Line feeds are found wherever they fall: first or last in a block of 16
// bytes, several in one block, in the bytes after the last whole block, or
// not at all.
TEST(LineFeedScanner, FindsEveryLineFeedInOrder) {
  std::string mixed;
  for (int i = 0; i < 300; ++i) mixed += std::string(static_cast<std::size_t>(i % 37), 'x') + (i % 5 ? "\r\n" : "\n");
  const std::string texts[] = {"",
                               "no line feed at all, longer than one block",
                               "\n",
                               std::string(15, 'a') + "\n" + std::string(15, 'b') + "\n",
                               std::string(16, 'a') + "\n",
                               "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n",
                               std::string(40, 'c') + "\n" + "\xb7\n",
                               mixed};
  for (const std::string& text : texts) {
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') expected.push_back(i);
    }
    std::vector<std::size_t> found;
    LineFeedScanner feeds(text);
    for (std::size_t feed = feeds.Next(); feed != LineFeedScanner::kNone; feed = feeds.Next()) found.push_back(feed);
    EXPECT_EQ(found, expected) << text.size() << " bytes";
    EXPECT_EQ(feeds.Next(), LineFeedScanner::kNone);
  }
}

}  // namespace
}  // namespace velmora::testing
