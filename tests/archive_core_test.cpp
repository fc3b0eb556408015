// The pieces every archive report is made of: formatting, field parsing,
// dates, the member walk and the member header report.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "archive/code_page.h"
#include "archive/member_walk.h"
#include "archive/report.h"
#include "archive/report_format.h"
#include "archive/stamp_to_date.h"
#include "archive_writer.h"
#include "report_harness.h"

namespace velmora::testing {
namespace {

// Sets one piece as a report would and turns the code page bytes back into UTF-8 for comparison.
// The returned length bounds the view, so no terminating NUL is relied on.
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
  // The value's type and the conversion both matter: %d reads 0xC0000040 as signed, which is
  // 3221225536 - 4294967296 = -1073741760, and a 16-bit -2 is sign-extended to 32 bits before
  // %08x. A width is only a minimum, so %02x leaves 1234 whole.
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

// The limit counts code page bytes, not UTF-8 bytes or characters.
TEST(FormatPiece, PiecesAreCutAt1023BytesOfTheirCodePageForm) {
  const std::string name(2000, 'n');
  const std::string piece = Format("名称：%s\r\n", {std::string_view(name)});
  EXPECT_EQ(ToCp936(piece).size() + 0, 1023u);  // "名称：" is 6 bytes in code page 936
  // 6 + 1017 = 1023, so the cut falls inside the name and the line end after it is lost as well.
  EXPECT_EQ(piece, "名称：" + std::string(1017, 'n'));
  // Texts set as a whole are never cut.
  EXPECT_EQ(FormatWhole("%s!", {std::string_view(name)}).size(), 2001u);
}

TEST(CodePage, PathsAndToolTextBecomeCodePage936) {
  struct Case {
    std::string utf8;
    std::string cp936;
  };
  // A bad sequence costs one '?' for the bytes that really belong to it: after \xE4 the letter a
  // cannot continue a character, so all of "abc" survives. That literal is split because a, b and
  // c are hex digits and would otherwise join the escape.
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
  // The outcomes differ by what follows a lead byte: a valid second byte completes the character,
  // even from the next piece, while 0x30 or 0x7F cannot, so the lead byte alone becomes U+FFFD and
  // the second byte stands as itself.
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
    // One decoder per case, because it carries a lead byte from one call to the next.
    Cp936Decoder decoder;
    std::string out;
    // The flag is true for the last piece only. It tells the decoder that a lead byte still
    // waiting will get no partner and has to come out as U+FFFD.
    for (std::size_t i = 0; i < c.pieces.size(); ++i) decoder.Decode(c.pieces[i], i + 1 == c.pieces.size(), out);
    EXPECT_EQ(out, c.utf8) << c.utf8;
  }
  const Cp936Char wide = DecodeCp936Char("\xB5\xDA");
  EXPECT_EQ(wide.unit, u'第');
  EXPECT_EQ(wide.length, 2);
  // A lone lead byte is reported as incomplete, apart from a byte that is no character, since the
  // next piece may finish it.
  EXPECT_TRUE(DecodeCp936Char("\xB5").incomplete);
}

// Header fields are fixed-width text padded with spaces, so the parser skips leading spaces and
// stops at the first character that is no digit. No digits give 0, and values beyond 32 bits stop
// at the nearest limit instead of wrapping.
TEST(MemberFields, DecimalValuesAndTrims) {
  EXPECT_EQ(ParseDecimal("  42  "), 42);
  EXPECT_EQ(ParseDecimal("-17x"), -17);
  EXPECT_EQ(ParseDecimal("+5"), 5);
  EXPECT_EQ(ParseDecimal("abc"), 0);
  EXPECT_EQ(ParseDecimal(""), 0);
  EXPECT_EQ(ParseDecimal("9999999999"), INT32_MAX);
  EXPECT_EQ(ParseDecimal("-9999999999"), INT32_MIN);
  EXPECT_EQ(TrimTrailingSpaces("a.obj/   "), "a.obj/");
  // Both trims leave the first character alone, so a blank field becomes one space and the name
  // "/" stays whole; the blank member in PlainAndObjectForms prints such spaces.
  EXPECT_EQ(TrimTrailingSpaces("    "), " ");
  EXPECT_EQ(TrimTrailingSlashes("/"), "/");
  EXPECT_EQ(TrimTrailingSlashes("//"), "/");
  EXPECT_EQ(TrimTrailingSlashes("hello.obj//"), "hello.obj");
}

TEST(StampToDate, WholeYearsCorrectedByLeapDays) {
  // Dates are local, so the zone has to be fixed for the expected days to hold on each machine.
  const ScopedTimeZone utc("UTC");
  struct Case {
    std::int32_t seconds;
    int year, month, day;
  };
  // The second case is 19357 days, or 53 years of 365 days and 12 days over. As 13 leap days fell
  // between 1970 and 2022, counting plain years lands in 2023 and must step back to 31 December
  // 2022.
  for (const Case& c : std::vector<Case>{{1673827200, 2023, 1, 16},
                                         {1672444800, 2022, 12, 31},  // one day back into the year before
                                         {0, 1970, 1, 1},
                                         {951782400, 2000, 2, 29},
                                         {INT32_MAX, 2038, 1, 19}}) {
    const auto date = StampToDate(c.seconds);
    ASSERT_TRUE(date) << c.seconds;
    EXPECT_EQ(date->year, c.year) << c.seconds;
    EXPECT_EQ(date->month, c.month) << c.seconds;
    EXPECT_EQ(date->day, c.day) << c.seconds;
  }
  EXPECT_FALSE(StampToDate(-1));
}

TEST(StampToDate, NothingBefore1970InAnyZone) {
  // The zones reach from 14 hours east to 12 hours west of UTC; the sign in Etc/GMT+12 is
  // inverted, so it lies west.
  for (const char* zone : {"UTC", "Asia/Shanghai", "America/New_York", "Pacific/Kiritimati", "Etc/GMT+12"}) {
    const ScopedTimeZone tz(zone);
    EXPECT_FALSE(StampToDate(-86400)) << zone;
    EXPECT_FALSE(StampToDate(INT32_MIN)) << zone;
  }
  // Local midnight of 1 January, 1970 in a zone east of UTC lies before the
  // epoch, so the first hours of 1970 have no date there.
  const ScopedTimeZone shanghai("Asia/Shanghai");
  // 3600 is 09:00 on 1 January in Shanghai, but that day's midnight is -28800.
  EXPECT_FALSE(StampToDate(3600));
  // 86400 is 08:00 on 2 January there, and that day's midnight is 57600, which is past the epoch.
  const auto later = StampToDate(86400);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->day, 2);
}

// A body of members for the walk tests: "!<arch>\n" then the members.
std::vector<std::uint8_t> ArchiveOf(const std::vector<std::pair<std::string, std::string>>& members) {
  // Headers take 60 bytes, and AppendMember follows data of odd size with a pad byte, so the
  // offsets the tests expect count both.
  std::vector<std::uint8_t> out(archive::kMagic.begin(), archive::kMagic.end());
  for (const auto& [name, data] : members) {
    AppendMember(out, MemberHeader{name, "0", "0", "0", "644", ""},
                 std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  }
  return out;
}

struct WalkResult {
  std::optional<FoundMember> member;
  std::string text;
};

// Runs one walk on a fresh page and keeps the member together with the messages it wrote.
WalkResult Walk(const std::vector<std::uint8_t>& file, std::int32_t index, StepBudget budget = StepBudget::PerWalk) {
  TestPage test;
  Report report(test.page);
  // The walk starts after the signature, so its offsets count from there: the first header is at
  // 0, although it is at 8 in the file.
  const ByteView body = ByteView(file.data(), file.size()).From(kSignatureSize);
  // Braced initialisers are evaluated from left to right, so the walk has written its messages
  // before the text is read.
  WalkResult result{FindArchiveMember(body, index, report, budget), test.Text()};
  // Checked on each walk: the report is marked as failed exactly when no member is returned.
  EXPECT_EQ(report.failed(), !result.member);
  return result;
}

TEST(FindArchiveMember, FindsMembersByPositionStepsOverPadBytes) {
  const auto file = ArchiveOf({{"empty/", ""}, {"odd/", "abc"}, {"last/", "xy"}});
  // Offsets are those of the headers. The empty member takes 60 bytes and no pad, the odd one 60 +
  // 3 + 1, which puts the last at 124.
  const std::vector<std::pair<std::int32_t, std::int64_t>> expected = {{0, 0}, {1, 60}, {2, 60 + 60 + 3 + 1}};
  for (const auto& [index, offset] : expected) {
    const WalkResult walk = Walk(file, index);
    ASSERT_TRUE(walk.member) << index;
    EXPECT_EQ(walk.member->offset, offset) << index;
    EXPECT_EQ(walk.text, "");
  }
  EXPECT_EQ(Walk(file, 1).member->size, 3);
}

TEST(FindArchiveMember, MessagesWhenTheWalkFails) {
  const auto file = ArchiveOf({{"a/", "ab"}});
  // Running off the end writes two messages, the first about the data block and the second naming
  // the position; a walk that spends its step budget writes only the second.
  EXPECT_EQ(Walk(file, 1).text, "分析lib文件没有找到该数据块指定节1 未搜索到");

  // A negative size would move the walk backwards: it counts as the end.
  auto negative = ArchiveOf({{"a/", "ab"}, {"b/", "cd"}});
  // The size field is 10 characters wide, so the text is padded to overwrite it fully; the 8 skips
  // the signature. Stepping by 60 - 70 would go back 10 bytes.
  std::copy_n("-70       ", 10, negative.begin() + 8 + archive::kSizeField);
  EXPECT_EQ(Walk(negative, 1).text, "分析lib文件没有找到该数据块指定节1 未搜索到");
  // The member with the negative size is itself not returned either, even though its header is the
  // one asked for.
  EXPECT_EQ(Walk(negative, 0).text, "分析lib文件没有找到该数据块指定节0 未搜索到");

  // Bytes that are never a header use up the budget of single-byte steps.
  auto junk = ArchiveOf({{"a/", "ab"}});
  // 1100 spaces outlast the budget of 1000 steps with 100 bytes to spare, so the budget ends the
  // walk before the end of the file does.
  junk.insert(junk.end(), 1100, ' ');
  EXPECT_EQ(Walk(junk, 1).text, "指定节1 未搜索到");
}

TEST(FindArchiveMember, StepBudgetPerWalkOrRenewedAfterEachHeader) {
  // 1002 members of odd size: 1001 pad bytes before the last one.
  std::vector<std::pair<std::string, std::string>> members(1002, {"m/", "x"});
  const auto file = ArchiveOf(members);
  // Each member before the one sought costs one step for its pad byte. Member 1000 needs exactly
  // 1000 steps and is still found; member 1001 needs one more.
  EXPECT_TRUE(Walk(file, 1000).member);
  const WalkResult spent = Walk(file, 1001);
  EXPECT_FALSE(spent.member);
  EXPECT_EQ(spent.text, "指定节1001 未搜索到");
  // Renewing the budget at each header leaves single pad bytes no way to add up, so the same
  // member is found. Its offset is 1001 times 62, from 60 + 1 + 1 bytes each.
  const WalkResult renewed = Walk(file, 1001, StepBudget::PerHeader);
  ASSERT_TRUE(renewed.member);
  EXPECT_EQ(renewed.member->offset, 1001 * 62);
}

TEST(FindArchiveMember, MemberDataEndsAtTheEndOfTheFile) {
  auto file = ArchiveOf({{"a/", "abcd"}});
  // The header claims 5000 bytes where only 4 follow.
  std::copy_n("5000      ", 10, file.begin() + 8 + archive::kSizeField);
  const ByteView body = ByteView(file.data(), file.size()).From(kSignatureSize);
  const WalkResult walk = Walk(file, 0);
  ASSERT_TRUE(walk.member);
  // The walk hands on the size as the header states it, and MemberData cuts the view to what the
  // file holds. Code that reads contents has to go by the view's length, not by this number.
  EXPECT_EQ(walk.member->size, 5000);
  EXPECT_EQ(MemberData(body, *walk.member).size(), 4u);
}

// Writes one header to the caller's page, so that the pane and the member list can be looked at
// afterwards. headerOffset counts from the start of the file, signature included, unlike the
// offsets of a walk. The long-names position is the librarian's fixed one, not one found in the
// file.
std::string HeaderReport(const std::vector<std::uint8_t>& file, std::int64_t headerOffset, std::int32_t number,
                         HeaderForm form, TestPage& test, int* written = nullptr) {
  Report report(test.page);
  const int bytes = ReportMemberHeader(ByteView(file.data(), file.size()), headerOffset, number, report, form, true,
                                       MemberRoles::Librarian().longNames);
  if (written != nullptr) *written = bytes;
  return test.Text();
}

TEST(ReportMemberHeader, PlainAndObjectForms) {
  const ScopedTimeZone utc("UTC");
  std::vector<std::uint8_t> file(archive::kMagic.begin(), archive::kMagic.end());
  // The fields are name, date, user, group, mode and size. With its 4 bytes of data this member
  // takes 64, and the next one, with 2, takes 62; the offsets below are built from these.
  AppendMember(file, {"/", "1673827200", "0", "0", "0", "4"}, std::vector<std::uint8_t>(4));
  AppendMember(file, {"hello.obj/", "-86400", "12", "34", "100644", "2"}, std::vector<std::uint8_t>(2));
  AppendMember(file, {"                ", "x", "", "", "", "2"}, std::vector<std::uint8_t>(2));

  TestPage plain;
  int written = 0;
  EXPECT_EQ(HeaderReport(file, 8, 1, HeaderForm::Plain, plain, &written),
            "第1节名称：/\r\n日期：2023年1月16日\r\n用户ID：0\r\n组ID：0\r\n模式：0\r\n节长度：4\r\n");
  // The count is in bytes of the pane's code page text, not of the UTF-8 form compared above.
  EXPECT_EQ(written, static_cast<int>(plain.pane.text().size()));
  EXPECT_TRUE(plain.memberList.entries().empty());

  // Object form numbers from zero, so 0 prints as 4-1, drops the slash after the name and adds an
  // entry to the member list. The date of -86400 lies before 1970, so its line is left out.
  TestPage object;
  EXPECT_EQ(HeaderReport(file, 8 + 64, 0, HeaderForm::Object, object),
            "Obj数据第4-1节名称：hello.obj\r\n用户ID：12\r\n组ID：34\r\n模式：100644\r\n节长度：2\r\n");
  EXPECT_EQ(object.memberList.entries(), std::vector<std::string>{"1.hello.obj"});

  // The date "x" parses to 0 and therefore prints as 1 January 1970, while the blank text fields
  // keep a single space.
  TestPage blank;
  EXPECT_EQ(HeaderReport(file, 8 + 64 + 62, 6, HeaderForm::Object, blank),
            "Obj数据第4-7节名称： \r\n日期：1970年1月1日\r\n用户ID： \r\n组ID： \r\n模式： \r\n节长度：2\r\n");
}

TEST(ReportMemberHeader, LongNamesComeFromTheThirdMember) {
  const ScopedTimeZone utc("UTC");
  // 239 bytes is the longest name taken from the long-names member; one byte more and the
  // reference is printed instead.
  const std::string name239(239, 'a');
  const std::string name240(240, 'b');
  std::string names = "first_long_member_name.obj";
  names.push_back('\0');
  // Each offset is noted just before its name is added, so it is the number that the "/n"
  // reference must carry: here 27, after 26 characters and a NUL.
  const std::size_t at239 = names.size();
  names += name239;
  names.push_back('\0');
  const std::size_t at240 = names.size();
  names += name240;
  names.push_back('\0');
  const std::size_t atUnterminated = names.size();
  names += "tail";  // runs to the end of the member without a NUL
  const auto file = ArchiveOf({{"/", ""},
                               {"/", ""},
                               {"//", names},
                               {"/0", "x"},
                               {"/" + std::to_string(at239), "x"},
                               {"/" + std::to_string(at240), "x"},
                               {"/" + std::to_string(atUnterminated), "x"},
                               {"/99999", "x"}});
  const ByteView body = ByteView(file.data(), file.size()).From(kSignatureSize);
  // Finds a member by position and returns the first two lines of its header report. The
  // long-names offset, when printed, is the second line.
  auto nameLines = [&](std::int32_t index) {
    TestPage test;
    Report report(test.page);
    const auto member = FindArchiveMember(body, index, report);
    EXPECT_TRUE(member);
    // Adding 8 turns the walk's offset into one from the start of the file; subtracting 3 makes
    // the first object, which follows two linker members and the long names, number 0.
    ReportMemberHeader(ByteView(file.data(), file.size()), 8 + member->offset, index - 3, report, HeaderForm::Object,
                       true, MemberRoles::Librarian().longNames);
    const auto lines = Lines(test.Text());
    // An object gets its list entry whether or not its long name could be resolved.
    EXPECT_EQ(test.memberList.entries().size(), 1u);
    return std::vector<std::string>(lines.begin(), lines.begin() + 2);
  };
  EXPECT_EQ(nameLines(3), (std::vector<std::string>{"Obj数据第4-1节名称：first_long_member_name.obj", "长名偏移：/0"}));
  EXPECT_EQ(nameLines(4)[0], "Obj数据第4-2节名称：" + name239);
  EXPECT_EQ(nameLines(5)[0], "Obj数据第4-3节名称：/" + std::to_string(at240));
  EXPECT_EQ(nameLines(6)[0], "Obj数据第4-4节名称：tail");
  // An offset outside the long-names member keeps the reference.
  EXPECT_EQ(nameLines(7), (std::vector<std::string>{"Obj数据第4-5节名称：/99999", "长名偏移：/99999"}));
}

TEST(ReportMemberHeader, LongNameWithoutLongNamesMemberLeavesTheWalkMessages) {
  const ScopedTimeZone utc("UTC");
  const auto file = ArchiveOf({{"/12", "x"}});
  TestPage test;
  int written = 0;
  // The only member is at position 0, yet the librarian's long-names position 2 is passed, so the
  // search for the names fails and its messages land on the page ahead of the header.
  const std::string text = HeaderReport(file, 8, 0, HeaderForm::Object, test, &written);
  // Finding the text with rfind at position 0 only tests that the report starts with it.
  EXPECT_EQ(text.rfind("分析lib文件没有找到该数据块指定节2 未搜索到Obj数据第4-1节名称：/12\r\n", 0), 0u) << text;
  // With no long-names member found there is no offset line; when the member exists and only the
  // offset is outside it, as with /99999 above, the line is printed.
  EXPECT_EQ(text.find("长名偏移"), std::string::npos);
  // The walk's messages are not counted as lines of the header.
  EXPECT_EQ(written, static_cast<int>(test.pane.text().size() - ToCp936("分析lib文件没有找到该数据块指定节2 未搜索到").size()));
}


TEST(FindMemberRoles, SpecialMembersAreFoundByTheirNames) {
  using Roles = std::array<std::optional<std::int32_t>, 4>;  // first, second, long names, first object
  struct Case {
    std::vector<std::string> names;
    Roles roles;
  };
  const std::optional<std::int32_t> none;
  // Roles go by name and position together: a special name counts only before the first object, so
  // "/" and "//" after a.o/ are ignored. The first object's position may lie past the end, as 2
  // does for an archive of "/" and "//" alone.
  const std::vector<Case> cases = {
      {{"/", "/", "//", "a.obj/"}, {0, 1, 2, 3}},  // the librarian layout
      {{"/", "/", "a.obj/"}, {0, 1, none, 2}},
      {{"/", "//", "a.o/"}, {0, none, 1, 2}},      // GNU: one symbol table
      {{"/", "a.o/", "b.o/"}, {0, none, none, 1}},
      {{"//", "a.o/"}, {none, none, 0, 1}},        // no symbol table
      {{"a.o/", "b.o/", "c.o/"}, {none, none, none, 0}},
      {{"a.o/", "/", "//"}, {none, none, none, 0}},
      {{"/", "//"}, {0, none, 1, 2}},
      // Positions the walk does not reach keep their librarian roles.
      {{}, {0, 1, 2, 3}},
      {{"/"}, {0, 1, 2, 3}},
      {{"/", "/"}, {0, 1, 2, 3}},
      {{"/", "a.o/"}, {0, none, none, 1}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> members;
    for (const std::string& name : c.names) members.emplace_back(name, "x");
    const auto file = ArchiveOf(members);
    const MemberRoles roles = FindMemberRoles(ByteView(file.data(), file.size()).From(kSignatureSize));
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((Roles{roles.firstLinker, roles.secondLinker, roles.longNames, roles.firstObject}), c.roles)
        << ::testing::PrintToString(c.names);
  }
}

TEST(LongNameAt, EndsAtNulOrSlashNewline) {
  struct Case {
    std::string data;
    std::int64_t offset;
    std::string text;
    // Length of the end mark that was found: 1 for a NUL, 2 for a slash and newline, 0 when there
    // was none. A slash without a newline belongs to the name.
    std::size_t terminator;
  };
  // Data with a NUL inside is built with an explicit length, since a plain literal would stop
  // there. In the last case the window of 12 bytes holds eleven letters and the slash but not the
  // newline, so no end is seen and the slash stays in the text.
  const std::vector<Case> cases = {
      {std::string("ab\0cd/\n", 7), 0, "ab", 1},
      {std::string("ab\0cd/\n", 7), 3, "cd", 2},
      {"a/b/\nc", 0, "a/b", 2},
      {std::string("a/\0/\n", 5), 0, "a/", 1},     // the NUL comes first
      {"name/", 0, "name/", 0},                    // no end before the data ends
      {"name", 9, "", 0},
      {std::string(10, 'n') + "/\n", 0, std::string(10, 'n'), 2},
      {std::string(11, 'n') + "/\n", 0, std::string(11, 'n') + "/", 0},  // beyond the window of 10 + 2
  };
  for (const Case& c : cases) {
    const ByteView data(reinterpret_cast<const std::uint8_t*>(c.data.data()), c.data.size());
    const LongName name = LongNameAt(data, c.offset, 10);
    EXPECT_EQ(name.text, c.text) << c.data;
    EXPECT_EQ(name.terminator, c.terminator) << c.data;
  }
}

TEST(ReportMemberHeader, GnuLongNamesAndNoLongNamesMember) {
  const ScopedTimeZone utc("UTC");
  const std::string name239(239, 'a');
  // GNU names end in a slash and newline, so the second starts at 24 + 2 = 26 and the third at 26
  // + 239 + 2 = 267.
  const auto gnu = ArchiveOf({{"/", ""},
                              {"//", "first_long_member_name.o/\n" + name239 + "/\n" + std::string(240, 'b') + "/\n"},
                              {"/0", "x"},
                              {"/26", "x"},
                              {"/267", "x"}});
  const auto plain = ArchiveOf({{"/", ""}, {"/12", "x"}});
  auto nameLines = [](const std::vector<std::uint8_t>& file, std::int32_t index) {
    const ByteView body = ByteView(file.data(), file.size()).From(kSignatureSize);
    // The roles are looked up in each file here, so an archive without long names passes none and
    // no search for them is made, hence no messages.
    const MemberRoles roles = FindMemberRoles(body);
    TestPage test;
    Report report(test.page);
    const auto member = FindArchiveMember(body, index, report);
    EXPECT_TRUE(member);
    // In the GNU file the first object is at position 2 and in the plain one at 1, so the number
    // is taken from the roles and not from a constant.
    ReportMemberHeader(ByteView(file.data(), file.size()), 8 + member->offset, index - roles.firstObject, report,
                       HeaderForm::Object, true, roles.longNames);
    const auto lines = Lines(test.Text());
    return std::vector<std::string>(lines.begin(), lines.begin() + 2);
  };
  EXPECT_EQ(nameLines(gnu, 2), (std::vector<std::string>{"Obj数据第4-1节名称：first_long_member_name.o", "长名偏移：/0"}));
  EXPECT_EQ(nameLines(gnu, 3)[0], "Obj数据第4-2节名称：" + name239);
  EXPECT_EQ(nameLines(gnu, 4)[0], "Obj数据第4-3节名称：/267");
  // No long-names member: the reference stays, with no offset line and no messages.
  EXPECT_EQ(nameLines(plain, 1), (std::vector<std::string>{"Obj数据第4-1节名称：/12", "日期：1970年1月1日"}));
}

}  // namespace
}  // namespace velmora::testing
