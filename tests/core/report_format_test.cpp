// Report pieces: the format conversions as the reports use them, and the
// 1023-byte cut of a piece's code page 936 form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/report.h"
#include "core/report_format.h"
#include "report_harness.h"

namespace velmora::testing {
namespace {

std::string Format(std::string_view utf8Format, FormatArgs args) {
  const ReportFormat format(utf8Format);
  char out[Report::kPieceLimit + 1];
  return ToUtf8(std::string_view(out, FormatPiece(format.text(), args, out, Report::kPieceLimit)));
}

TEST(FormatPiece, ConversionsAsTheReportsUseThem) {
  struct Case {
    const char* format;
    std::vector<FormatArg> args;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"%d：\t%x\r\n", {1, 0x1A2u}, "1：\t1a2\r\n"},
      {"%d", {0xC0000040u}, "-1073741760"},
      {"%d", {INT32_MIN}, "-2147483648"},
      {"%x / %d", {0x60500020u, 0x60500020u}, "60500020 / 1615855648"},
      {"0x%04x ", {std::uint16_t{0x14C}}, "0x014c "},
      {"%08x", {std::int16_t{-2}}, "fffffffe"},
      {"%02x", {std::uint16_t{0x1234}}, "1234"},
      {"%s|%s", {std::string_view("ab"), std::string_view("")}, "ab|"},
      {"100%% %d", {5}, "100% 5"},
      {"%d %d", {7}, "7 "},  // a conversion without an argument writes nothing
  };
  for (const Case& c : cases) {
    const ReportFormat format(c.format);
    char out[Report::kPieceLimit + 1];
    const FormatArgSpan args(c.args);
    EXPECT_EQ(ToUtf8(std::string_view(out, FormatPiece(format.text(), args, out, Report::kPieceLimit))), c.expected)
        << c.format;
  }
}

TEST(FormatPiece, PiecesAreCutAt1023BytesOfTheirCodePageForm) {
  const std::string name(2000, 'n');
  const std::string piece = Format("名称：%s\r\n", {std::string_view(name)});
  EXPECT_EQ(ToCp936(piece).size() + 0, 1023u);  // "名称：" is 6 bytes in code page 936
  EXPECT_EQ(piece, "名称：" + std::string(1017, 'n'));
  // Texts set as a whole are never cut.
  EXPECT_EQ(FormatWhole("%s!", {std::string_view(name)}).size(), 2001u);
}

}  // namespace
}  // namespace velmora::testing
