// The member walk and the member header report: field parsing, members
// found by position and by their names, long names.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/code_page.h"
#include "archive/member_walk.h"
#include "core/report.h"
#include "archive_writer.h"
#include "report_harness.h"

namespace velmora::testing {
namespace {

// The header at `headerOffset` of the whole `archive`, read by the archive
// reader with the long-names member at index `longNames`, reported; nothing
// written when no header lies there.
int ReportMemberHeader(ByteView archive, std::int64_t headerOffset, std::int32_t number, Report& report,
                       HeaderForm form, bool addListEntry, std::optional<std::int32_t> longNames) {
  MemberRoles roles;
  // Only the long-names position is passed on; the other roles stay as a default MemberRoles has
  // them.
  roles.longNames = longNames;
  const coff::ArchiveReader reader(archive, roles);
  const auto member = reader.MemberAt(archive, headerOffset);
  // The qualified call reaches the function under test and not this helper of the same name. Zero
  // bytes written stands for no header at the offset.
  return member ? velmora::ReportMemberHeader(*member, number, report, form, addListEntry) : 0;
}

// Parsing skips leading spaces, takes a sign, stops at the first character that is no digit and
// gives 0 when there are no digits; values beyond 32 bits are clamped to the nearest limit. Both
// trims leave at least one character, so "//" becomes "/" and a blank field becomes a single
// space.
TEST(MemberFields, DecimalValuesAndTrims) {
  EXPECT_EQ(ParseDecimal("  42  "), 42);
  EXPECT_EQ(ParseDecimal("-17x"), -17);
  EXPECT_EQ(ParseDecimal("+5"), 5);
  EXPECT_EQ(ParseDecimal("abc"), 0);
  EXPECT_EQ(ParseDecimal(""), 0);
  EXPECT_EQ(ParseDecimal("9999999999"), INT32_MAX);
  EXPECT_EQ(ParseDecimal("-9999999999"), INT32_MIN);
  EXPECT_EQ(TrimTrailingSpaces("a.obj/   "), "a.obj/");
  EXPECT_EQ(TrimTrailingSpaces("    "), " ");
  EXPECT_EQ(TrimTrailingSlashes("/"), "/");
  EXPECT_EQ(TrimTrailingSlashes("//"), "/");
  EXPECT_EQ(TrimTrailingSlashes("hello.obj//"), "hello.obj");
}

// A body of members for the walk tests: "!<arch>\n" then the members.
std::vector<std::uint8_t> ArchiveOf(const std::vector<std::pair<std::string, std::string>>& members) {
  std::vector<std::uint8_t> out(archive::kMagic.begin(), archive::kMagic.end());
  for (const auto& [name, data] : members) {
    // The size field is left empty for AppendMember to fill from the data: the walk below reads 3
    // for "abc". Data of odd length is followed by a pad byte, which that size does not count.
    AppendMember(out, MemberHeader{name, "0", "0", "0", "644", ""},
                 std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  }
  return out;
}

struct WalkResult {
  std::optional<FoundMember> member;
  std::string text;
};

WalkResult Walk(const std::vector<std::uint8_t>& file, std::int32_t index, StepBudget budget = StepBudget::PerWalk) {
  TestPage test;
  Report report(test.page);
  // The walk starts after the signature, so the offsets it returns count from the first member
  // header and not from the start of the file.
  const ByteView body = ByteView(file.data(), file.size()).From(kSignatureSize);
  // Braces evaluate their initializers from left to right, so the text is read after the walk has
  // written its messages. With parentheses that order would not be guaranteed.
  WalkResult result{FindArchiveMember(body, index, report, budget), test.Text()};
  // Holds for every walk in these tests: the report is marked failed exactly when no member is
  // returned.
  EXPECT_EQ(report.failed(), !result.member);
  return result;
}

TEST(FindArchiveMember, FindsMembersByPositionStepsOverPadBytes) {
  const auto file = ArchiveOf({{"empty/", ""}, {"odd/", "abc"}, {"last/", "xy"}});
  // A header takes 60 bytes. Member 0 is empty, so member 1 starts at 60; its 3 bytes of data and
  // one pad byte put member 2 at 60 + 60 + 3 + 1 = 124.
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
  // Running off the end writes two messages in a row, the first for the end of the data and the
  // second for the index that was not found.
  EXPECT_EQ(Walk(file, 1).text, "分析lib文件没有找到该数据块指定节1 未搜索到");

  // A negative size would move the walk backwards: it counts as the end.
  auto negative = ArchiveOf({{"a/", "ab"}, {"b/", "cd"}});
  // Overwrites all ten characters of the first member's size, 8 bytes of signature further on than
  // the field's place in the header. A step of 60 - 70 would lead 10 bytes back; instead even
  // index 0, the member with the bad size itself, is not found.
  std::copy_n("-70       ", 10, negative.begin() + 8 + archive::kSizeField);
  EXPECT_EQ(Walk(negative, 1).text, "分析lib文件没有找到该数据块指定节1 未搜索到");
  EXPECT_EQ(Walk(negative, 0).text, "分析lib文件没有找到该数据块指定节0 未搜索到");

  // Bytes that are never a header use up the budget of single-byte steps.
  auto junk = ArchiveOf({{"a/", "ab"}});
  // More spaces than the budget has steps, so the walk gives up with bytes still ahead of it. That
  // is why only the second message appears, without the one for the end of the data.
  junk.insert(junk.end(), 1100, ' ');
  EXPECT_EQ(Walk(junk, 1).text, "指定节1 未搜索到");
}

TEST(FindArchiveMember, StepBudgetPerWalkOrRenewedAfterEachHeader) {
  // 1002 members of odd size: 1001 pad bytes before the last one.
  std::vector<std::pair<std::string, std::string>> members(1002, {"m/", "x"});
  const auto file = ArchiveOf(members);
  // Member 1000 lies behind 1000 pad bytes, which the budget of one walk just covers; member 1001
  // needs one step more and fails. With the budget renewed at each header, a single pad byte
  // between members never uses it up.
  EXPECT_TRUE(Walk(file, 1000).member);
  const WalkResult spent = Walk(file, 1001);
  EXPECT_FALSE(spent.member);
  EXPECT_EQ(spent.text, "指定节1001 未搜索到");
  const WalkResult renewed = Walk(file, 1001, StepBudget::PerHeader);
  ASSERT_TRUE(renewed.member);
  // Each member takes 62 bytes: 60 of header, 1 of data and 1 of padding.
  EXPECT_EQ(renewed.member->offset, 1001 * 62);
}

TEST(FindArchiveMember, MemberDataEndsAtTheEndOfTheFile) {
  auto file = ArchiveOf({{"a/", "abcd"}});
  // The header now claims 5000 bytes where 4 follow. The member is still found and keeps the
  // claimed size; only MemberData cuts the range to what the file holds, so code that reads the
  // bytes must go by the view's size and not by the member's.
  std::copy_n("5000      ", 10, file.begin() + 8 + archive::kSizeField);
  const ByteView body = ByteView(file.data(), file.size()).From(kSignatureSize);
  const WalkResult walk = Walk(file, 0);
  ASSERT_TRUE(walk.member);
  EXPECT_EQ(walk.member->size, 5000);
  EXPECT_EQ(MemberData(body, *walk.member).size(), 4u);
}

std::string HeaderReport(const std::vector<std::uint8_t>& file, std::int64_t headerOffset, std::int32_t number,
                         HeaderForm form, TestPage& test, int* written = nullptr) {
  // Here headerOffset counts from the start of the file, signature included, so the first header
  // is at 8. Long names are looked for at the librarian layout's position whatever members the
  // file really has.
  Report report(test.page);
  const int bytes = ReportMemberHeader(ByteView(file.data(), file.size()), headerOffset, number, report, form, true,
                                       MemberRoles::Librarian().longNames);
  if (written != nullptr) *written = bytes;
  return test.Text();
}

TEST(ReportMemberHeader, PlainAndObjectForms) {
  // The expected dates hold only in a fixed zone: 1673827200 is midnight UTC on 16 January 2023,
  // which is still the 15th anywhere west of it.
  const ScopedTimeZone utc("UTC");
  std::vector<std::uint8_t> file(archive::kMagic.begin(), archive::kMagic.end());
  AppendMember(file, {"/", "1673827200", "0", "0", "0", "4"}, std::vector<std::uint8_t>(4));
  // A date before 1970 gets no date line in the report, while the "x" of the next member parses as
  // 0 and is reported as 1 January 1970.
  AppendMember(file, {"hello.obj/", "-86400", "12", "34", "100644", "2"}, std::vector<std::uint8_t>(2));
  AppendMember(file, {"                ", "x", "", "", "", "2"}, std::vector<std::uint8_t>(2));

  TestPage plain;
  int written = 0;
  // The plain form prints the number as given, while the object form counts from zero and prints
  // one more: 0 gives "4-1" and 6 gives "4-7".
  EXPECT_EQ(HeaderReport(file, 8, 1, HeaderForm::Plain, plain, &written),
            "第1节名称：/\r\n日期：2023年1月16日\r\n用户ID：0\r\n组ID：0\r\n模式：0\r\n节长度：4\r\n");
  // The count returned is in bytes of the text as the pane holds it, not in characters. The plain
  // form also adds nothing to the member list, although HeaderReport asks for an entry.
  EXPECT_EQ(written, static_cast<int>(plain.pane.text().size()));
  EXPECT_TRUE(plain.memberList.entries().empty());

  TestPage object;
  EXPECT_EQ(HeaderReport(file, 8 + 64, 0, HeaderForm::Object, object),
            "Obj数据第4-1节名称：hello.obj\r\n用户ID：12\r\n组ID：34\r\n模式：100644\r\n节长度：2\r\n");
  EXPECT_EQ(object.memberList.entries(), std::vector<std::string>{"1.hello.obj"});

  TestPage blank;
  // The second header is at 8 + 64 (60 of header and 4 of data), the third 62 further on. Fields
  // that are all blanks are printed as one space.
  EXPECT_EQ(HeaderReport(file, 8 + 64 + 62, 6, HeaderForm::Object, blank),
            "Obj数据第4-7节名称： \r\n日期：1970年1月1日\r\n用户ID： \r\n组ID： \r\n模式： \r\n节长度：2\r\n");
}

TEST(ReportMemberHeader, LongNamesComeFromTheThirdMember) {
  const ScopedTimeZone utc("UTC");
  // 239 characters is the longest name that is still resolved; at 240 the report falls back to the
  // reference. The first name takes 26 bytes and a NUL, so the next two start at 27 and 267.
  const std::string name239(239, 'a');
  const std::string name240(240, 'b');
  std::string names = "first_long_member_name.obj";
  names.push_back('\0');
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
  auto nameLines = [&](std::int32_t index) {
    TestPage test;
    Report report(test.page);
    const auto member = FindArchiveMember(body, index, report);
    EXPECT_TRUE(member);
    // Adds back the 8 bytes of signature, since the walk's offset is relative to the body. The
    // first object is member 3, so index - 3 numbers the objects from zero.
    ReportMemberHeader(ByteView(file.data(), file.size()), 8 + member->offset, index - 3, report, HeaderForm::Object,
                       true, MemberRoles::Librarian().longNames);
    const auto lines = Lines(test.Text());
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
  // The librarian position for long names is index 2, which this archive of one member lacks. The
  // search for it fails and writes its messages to the same page, ahead of the name line.
  const std::string text = HeaderReport(file, 8, 0, HeaderForm::Object, test, &written);
  EXPECT_EQ(text.rfind("分析lib文件没有找到该数据块指定节2 未搜索到Obj数据第4-1节名称：/12\r\n", 0), 0u) << text;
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
  // An object name ends the search for special members, so "/" and "//" after "a.o/" get no role.
  // After "//" the next position counts as the first object even if no member is there, as in
  // {"/", "//"}.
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
    EXPECT_EQ((Roles{roles.firstLinker, roles.secondLinker, roles.longNames, roles.firstObject}), c.roles)
        << ::testing::PrintToString(c.names);
  }
}

// The terminator is the length of what ended the name: 1 for a NUL, 2 for a slash and newline, 0
// when neither was found. A slash alone does not end a name, and an offset past the data gives an
// empty one.
TEST(LongNameAt, EndsAtNulOrSlashNewline) {
  struct Case {
    std::string data;
    std::int64_t offset;
    std::string text;
    std::size_t terminator;
  };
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
    // The length is passed explicitly, because some of the data holds a NUL that a C string would
    // stop at.
    const ByteView data(reinterpret_cast<const std::uint8_t*>(c.data.data()), c.data.size());
    // At most 10 + 2 bytes are looked at. Ten characters and "/\n" just fit; with eleven the
    // newline falls outside, so the slash stays in the text and no terminator is reported.
    const LongName name = LongNameAt(data, c.offset, 10);
    EXPECT_EQ(name.text, c.text) << c.data;
    EXPECT_EQ(name.terminator, c.terminator) << c.data;
  }
}

TEST(ReportMemberHeader, GnuLongNamesAndNoLongNamesMember) {
  const ScopedTimeZone utc("UTC");
  const std::string name239(239, 'a');
  // Names end in "/\n" here, so the first takes 24 + 2 = 26 bytes and the second 239 + 2 = 241,
  // which gives the references /26 and /267.
  const auto gnu = ArchiveOf({{"/", ""},
                              {"//", "first_long_member_name.o/\n" + name239 + "/\n" + std::string(240, 'b') + "/\n"},
                              {"/0", "x"},
                              {"/26", "x"},
                              {"/267", "x"}});
  const auto plain = ArchiveOf({{"/", ""}, {"/12", "x"}});
  auto nameLines = [](const std::vector<std::uint8_t>& file, std::int32_t index) {
    const ByteView body = ByteView(file.data(), file.size()).From(kSignatureSize);
    // The roles come from the archive itself, so the first object is at 2 in the GNU file and at 1
    // in the plain one, and both are reported as "4-1". An empty long-names role means no search
    // is made, hence no messages.
    const MemberRoles roles = FindMemberRoles(body);
    TestPage test;
    Report report(test.page);
    const auto member = FindArchiveMember(body, index, report);
    EXPECT_TRUE(member);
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
