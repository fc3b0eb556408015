// Code page 936: the program's texts and paths converted into it, and pane
// bytes decoded from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/code_page.h"
#include "report_harness.h"

namespace velmora::testing {
namespace {

TEST(CodePage, PathsAndToolTextBecomeCodePage936) {
  struct Case {
    std::string utf8;
    std::string cp936;
  };
  const std::vector<Case> cases = {
      {"a.lib", "a.lib"},
      {"目录/模块.obj", "\xC4\xBF\xC2\xBC/\xC4\xA3\xBF\xE9.obj"},
      {"\xF0\x9F\x98\x80.lib", "?.lib"},  // a character the code page lacks
      {"\xE4" "abc", "?abc"},                 // a broken sequence keeps what follows
      {"x\xF0yz!", "x?yz!"},
      {"\x80\x80z", "??z"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToCp936(c.utf8), c.cp936) << c.utf8;
}

TEST(CodePage, PaneBytesDecodeCharacterByCharacter) {
  // Pieces as they reach a pane: a character split between two pieces stays
  // whole; a byte that is no character shows as U+FFFD and what follows it
  // is decoded on its own.
  struct Case {
    std::vector<std::string> pieces;
    std::string utf8;
  };
  const std::vector<Case> cases = {
      {{"\xB5\xDA" "1\xBD\xDA\r\n"}, "第1节\r\n"},
      {{"\xB5", "\xDA" "2"}, "第2"},
      {{"bad:\xFF!"}, "bad:\uFFFD!"},
      {{"\xA1" "\x30" "x"}, "\uFFFD" "0x"},      // a lead byte before a byte that cannot follow it
      {{"\x81\x7F"}, "\uFFFD\x7F"},
      {{"\x80z"}, "\u20AC" "z"},                 // the code page's one-byte euro sign
      {{std::string("a\0b", 3)}, std::string("a\0b", 3)},
      {{"end\xB5"}, "end\uFFFD"},              // a lead byte that ends the last piece
  };
  for (const Case& c : cases) {
    Cp936Decoder decoder;
    std::string out;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) decoder.Decode(c.pieces[i], i + 1 == c.pieces.size(), out);
    EXPECT_EQ(out, c.utf8) << c.utf8;
  }
  const Cp936Char wide = DecodeCp936Char("\xB5\xDA");
  EXPECT_EQ(wide.unit, u'第');
  EXPECT_EQ(wide.length, 2);
  EXPECT_TRUE(DecodeCp936Char("\xB5").incomplete);
}

}  // namespace
}  // namespace velmora::testing
