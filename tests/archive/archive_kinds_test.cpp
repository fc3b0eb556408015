// The member kinds of today's libraries: special members "/<...>/" (the EC
// symbol map, and those of no public format), import members with an export
// name, and the member list beside llvm-ar's on libraries of these layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <array>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive_request.h"
#include "archive/member_walk.h"
#include "core/report.h"
#include "archive_writer.h"
#include "bytes.h"
#include "report_harness.h"

namespace velmora::testing {
namespace {

// Expected at the end of a report whose data stops before everything it announces has been read.
const std::string kDataEnded = "【数据已到末尾，其余内容无法读取】\r\n";

// A plain literal passed here ends at its first zero byte; names with zeros inside need a view
// with an explicit length.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A short import member's data: the import header, then the names.
std::vector<std::uint8_t> ImportData(std::uint16_t typeBits, std::string_view names) {
  std::vector<std::uint8_t> data;
  // The words 0 and 0xFFFF at the start mark a short import; an ordinary object file has its
  // machine type in the first word.
  AppendU16(data, 0);
  AppendU16(data, 0xFFFF);
  AppendU16(data, 0);
  AppendU16(data, 0x14C);
  AppendU32(data, 0);
  // Counts the names with their closing zeros: "_Sleep@4" takes 9 bytes and "KERNEL32.dll" 13,
  // which makes 22.
  AppendU32(data, static_cast<std::uint32_t>(names.size()));
  AppendU16(data, 7);
  // The low two bits hold the import type and the name type starts at bit 2, so 1 | 4 << 2 is 17:
  // import type 1, name type 4.
  AppendU16(data, typeBits);
  AppendText(data, names);
  return data;
}

// An EC symbol map: the count, the indexes, then the names.
std::vector<std::uint8_t> EcMap(const std::vector<std::pair<std::uint16_t, std::string>>& symbols) {
  std::vector<std::uint8_t> map;
  AppendU32(map, static_cast<std::uint32_t>(symbols.size()));
  // The indexes stand together ahead of the names, hence two loops over the same symbols. For
  // "#alpha" and "#beta" the map has 4 bytes of count, 4 of indexes, then 7 and 6 of names, 21 in
  // all.
  for (const auto& symbol : symbols) AppendU16(map, symbol.first);
  for (const auto& symbol : symbols) {
    AppendText(map, symbol.second);
    map.push_back(0);
  }
  return map;
}

// Neighbouring bytes differ by one, so a dump that is shifted or starts at the wrong place cannot
// match. Values wrap after 0xFF.
std::vector<std::uint8_t> Counted(std::uint8_t first, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

// What one run left on the test page: the pane's text, the entries of the member list and the
// number of bytes given to the hex view.
struct Outcome {
  std::string text;
  std::vector<std::string> entries;
  std::size_t hexCount = 0;
};

// Each call builds its own page, declared before the report that writes to it, so nothing carries
// over from an earlier run.
Outcome ListOf(const std::vector<std::uint8_t>& file) {
  TestPage test;
  Report report(test.page);
  ReportArchive(static_cast<std::int32_t>(RequestKind::ObjectMemberList), ByteView(file.data(), file.size()), report);
  return {test.Text(), test.memberList.entries(), test.hexView.count()};
}

// The index is the 0-based place in the member list, not in the archive: in the SDK-style library
// index 0 is the fourth member, as the two linker members and the long names are not listed.
Outcome Analysis(const std::vector<std::uint8_t>& file, std::int32_t index) {
  TestPage test;
  Report report(test.page);
  AnalyseObjectMemberInImage(index, ByteView(file.data(), file.size()), report);
  return {test.Text(), test.memberList.entries(), test.hexView.count()};
}

Outcome Request(const std::vector<std::uint8_t>& file, RequestKind kind) {
  TestPage test;
  Report report(test.page);
  ReportArchive(static_cast<std::int32_t>(kind), ByteView(file.data(), file.size()), report);
  return {test.Text(), test.memberList.entries(), test.hexView.count()};
}

// The text after the member header's lines: what the member's own report wrote.
std::string AfterHeader(const std::string& text) {
  // The result keeps the line breaks in front of the heading, which is why the expected texts
  // begin with them. Without a heading it is empty, and a comparison with such a text fails.
  const auto at = text.find("\r\n\r\n◆◆");
  return at == std::string::npos ? std::string() : text.substr(at);
}

// A Windows 11 SDK import library: "/", "/", "//", "/<XFGHASHMAP>/", then
// import members and one object member whose name needs the long names.
std::vector<std::uint8_t> SdkStyleLibrary(const std::vector<std::uint8_t>& xfg) {
  // The lengths are given because the names contain zeros: 16 bytes for the symbol and 32 for the
  // DLL make 48. That DLL name has 31 characters, too many for the 16-byte name field.
  // KERNEL32.dll appears twice on purpose, as equal names must stay separate entries.
  const std::vector<ArchiveMember> members = {
      {.name = "api-ms-win-core-file-l1-1-0.dll", .data = ImportData(1 << 2, std::string_view("_CreateFileW@28\0api-ms-win-core-file-l1-1-0.dll\0", 48))},
      {.name = "KERNEL32.dll", .data = ImportData(1 << 2, std::string_view("_Sleep@4\0KERNEL32.dll\0", 22))},
      {.name = "KERNEL32.dll", .data = ImportData(3 << 2, std::string_view("_GetTickCount@0\0KERNEL32.dll\0", 29))},
  };
  // Symbols point at members by their place in the list, counted from 0, since two members share a
  // name.
  return WriteWindowsArchive(members, {{"__imp__CreateFileW@28", 0}, {"_Sleep@4", 1}, {"_GetTickCount@0", 2}}, nullptr,
                             LongNamesMember::Always, {{"/<XFGHASHMAP>/", xfg}});
}

TEST(SpecialMembers, XfgHashMapAfterTheLongNamesKeepsItsPlaceAndShowsItsBytes) {
  // The report prints a member's time as a date, which depends on the time zone near midnight; UTC
  // fixes the dates expected below.
  const ScopedTimeZone utc("UTC");
  const auto file = SdkStyleLibrary(Counted(0, 37));

  const Outcome list = ListOf(file);
  // Entry numbers start at 1 with the first listed member, which here is the special one, so the
  // imports begin at 2.
  EXPECT_EQ(list.entries, (std::vector<std::string>{"1./<XFGHASHMAP>/", "2.api-ms-win-core-file-l1-1-0.dll",
                                                    "3.KERNEL32.dll", "4.KERNEL32.dll"}));
  // Its name is never a long-name reference: no offset line, no look-up.
  EXPECT_NE(list.text.find("Obj数据第4-1节名称：/<XFGHASHMAP>/\r\n日期：2023年11月14日\r\n"), std::string::npos) << list.text;
  // The long DLL name is the first text in the long-names member, hence offset 0.
  EXPECT_NE(list.text.find("Obj数据第4-2节名称：api-ms-win-core-file-l1-1-0.dll\r\n长名偏移：/0\r\n"), std::string::npos);
  EXPECT_EQ(list.text.find("长名偏移：/<"), std::string::npos);

  const Outcome xfg = Analysis(file, 0);
  // Searching backwards from position 0 can match nowhere but at the start, so this checks what
  // the text begins with.
  EXPECT_EQ(xfg.text.rfind("Obj数据第4-1节名称：/<XFGHASHMAP>/\r\n日期：2023年11月14日\r\n", 0), 0u) << xfg.text;
  // 37 bytes make two full rows of 16 and one of 5. The row labels are hexadecimal, so the third
  // row, at byte 32, is labelled 00000020.
  EXPECT_EQ(AfterHeader(xfg.text),
            "\r\n\r\n◆◆特殊成员数据：◆◆\r\n数据长度：37\r\n"
            "00000000  00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\r\n"
            "00000010  10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f\r\n"
            "00000020  20 21 22 23 24\r\n");
  EXPECT_EQ(xfg.hexCount, 37u);

  // The members after it are analysed as before, by their list entries.
  EXPECT_NE(Analysis(file, 2).text.find("符号名：_Sleep@4\r\nDLL名：KERNEL32.dll\r\n"), std::string::npos);
  // The special members keep their requests.
  EXPECT_EQ(Request(file, RequestKind::LongNamesMember).text.rfind("第3节名称：//\r\n", 0), 0u);
  // The count covers the three import members; the special member is not among them.
  EXPECT_NE(Request(file, RequestKind::SecondLinkerMember).text.find("\r\nObj Sec数量：3\r\n"), std::string::npos);

  // An empty one shows its size alone.
  const Outcome empty = Analysis(SdkStyleLibrary({}), 0);
  EXPECT_EQ(AfterHeader(empty.text), "\r\n\r\n◆◆特殊成员数据：◆◆\r\n数据长度：0\r\n");
}

TEST(SpecialMembers, AnywhereTheyStandAndWithoutALongNamesMember) {
  const ScopedTimeZone utc("UTC");
  // GNU layout without "//"; a "/<HYBRIDMAP>/" among the objects.
  std::vector<std::uint8_t> file(archive::kMagic.begin(), archive::kMagic.end());
  // Four zero bytes are a symbol table that announces no symbols.
  AppendMember(file, {"/", "0", "0", "0", "0", ""}, std::vector<std::uint8_t>(4));
  AppendMember(file, {"a.obj/", "0", "0", "0", "644", ""}, Bytes("abcd"));
  AppendMember(file, {"/<HYBRIDMAP>/", "0", "0", "0", "0", ""}, Counted(0xF0, 3));
  // Refers to offset 12 of a long-names member that this file does not have, so the list is
  // expected to show the reference itself.
  AppendMember(file, {"/12", "0", "0", "0", "644", ""}, Bytes("xy"));
  const Outcome list = ListOf(file);
  EXPECT_EQ(list.entries, (std::vector<std::string>{"1.a.obj", "2./<HYBRIDMAP>/", "3./12"}));
  const Outcome hybrid = Analysis(file, 1);
  // The 4 in the heading is not the member's place in the file: this one is third there and second
  // in the list, and its heading still says 4-2.
  EXPECT_EQ(hybrid.text.rfind("Obj数据第4-2节名称：/<HYBRIDMAP>/\r\n日期：1970年1月1日\r\n", 0), 0u) << hybrid.text;
  EXPECT_EQ(AfterHeader(hybrid.text), "\r\n\r\n◆◆特殊成员数据：◆◆\r\n数据长度：3\r\n00000000  f0 f1 f2\r\n");
}

TEST(SpecialMembers, RolesAndListWithSpecialMembersAmongTheFirst) {
  struct Case {
    std::vector<std::string> names;
    std::array<std::optional<std::int32_t>, 3> roles;  // second linker, long names, first object
    // The 0-based place of the member that becomes entry 1. It may come before the first object:
    // in the first case the map at 2 is listed first while the first object is at 3.
    std::int32_t firstListed;
    std::vector<std::string> entries;
  };
  const std::optional<std::int32_t> none;
  const std::vector<Case> cases = {
      // llvm-lib /machine:arm64ec with short names; with long names "//" comes first.
      {{"/", "/", "/<ECSYMBOLS>/", "a.obj/"}, {1, none, 3}, 2, {"1./<ECSYMBOLS>/", "2.a.obj"}},
      {{"/", "/", "//", "/<ECSYMBOLS>/", "a.obj/"}, {1, 2, 4}, 3, {"1./<ECSYMBOLS>/", "2.a.obj"}},
      // The long-names member after a special member is passed over in the list.
      {{"/", "/", "/<ECSYMBOLS>/", "//", "a.obj/", "b.obj/"}, {1, 3, 4}, 2, {"1./<ECSYMBOLS>/", "2.a.obj", "3.b.obj"}},
      {{"/", "/", "//", "/<XFGHASHMAP>/", "/<HYBRIDMAP>/", "a.obj/"},
       {1, 2, 5},
       3,
       {"1./<XFGHASHMAP>/", "2./<HYBRIDMAP>/", "3.a.obj"}},
      // Places the walk does not reach keep their librarian roles.
      {{"/", "/<ECSYMBOLS>/"}, {none, 2, 3}, 1, {"1./<ECSYMBOLS>/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.names));
    std::vector<std::uint8_t> file(archive::kMagic.begin(), archive::kMagic.end());
    // Two bytes are neither a complete symbol map nor an object, which does not matter here, as
    // the checks look at roles, entries and headings.
    for (const std::string& name : c.names) AppendMember(file, {name, "0", "0", "0", "0", ""}, Bytes("xy"));
    // The roles are found from the members alone, so the view starts behind the archive signature.
    const MemberRoles roles = FindMemberRoles(ByteView(file.data(), file.size()).From(kSignatureSize));
    // Positions are counted from 0. The last case has two members and still expects 2 and 3, so a
    // role's number does not prove that such a member exists.
    EXPECT_EQ((std::array<std::optional<std::int32_t>, 3>{roles.secondLinker, roles.longNames, roles.firstObject}),
              c.roles);
    EXPECT_EQ(roles.firstListed, c.firstListed);
    EXPECT_EQ(ListOf(file).entries, c.entries);
    // Each entry's analysis shows that member.
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      // Cut at the first dot, the one after the entry number, because the names have dots too:
      // "2.a.obj" gives "a.obj".
      const std::string name = c.entries[i].substr(c.entries[i].find('.') + 1);
      EXPECT_NE(Analysis(file, static_cast<std::int32_t>(i)).text.find("节名称：" + name + "\r\n"), std::string::npos)
          << i;
    }
  }
}

// A librarian-layout library of two members with an EC symbol map.
std::vector<std::uint8_t> EcLibrary(const std::vector<std::uint8_t>& map) {
  // Both names are short, so no long-names member is written. The map is entry 1 of the list and
  // the objects are entries 2 and 3.
  const std::vector<ArchiveMember> members = {{.name = "a.obj", .data = Bytes("object a")},
                                              {.name = "b.obj", .data = Bytes("object b")}};
  return WriteWindowsArchive(members, {}, nullptr, LongNamesMember::WhenNeeded, {{"/<ECSYMBOLS>/", map}});
}

TEST(EcSymbolMap, EachSymbolNamesItsMemberAndBadIndexesSaySo) {
  const ScopedTimeZone utc("UTC");
  struct Case {
    const char* what;
    std::vector<std::uint8_t> map;
    std::string expected;  // after the heading
  };
  // Two of the four bytes of the count.
  std::vector<std::uint8_t> cutCount = {2, 0};
  const std::vector<std::uint8_t> cutIndexes = {3, 0, 0, 0, 1, 0};  // three symbols said, one index there
  std::vector<std::uint8_t> cutName = EcMap({{1, "#alpha"}, {2, "#beta"}});
  // Takes away the zero that closes "#beta". The letters are all there, so the row is still
  // expected, followed by the line that says the data ended.
  cutName.pop_back();
  // Read as a signed number this is -1, which is printed as it stands and followed by no rows.
  std::vector<std::uint8_t> negative = {0xFF, 0xFF, 0xFF, 0xFF};
  // Indexes count the library's members from 1, while the brackets show the list entry. Index 1 is
  // therefore "2.a.obj", as the map itself takes entry 1. Zero points at nothing, and 0xFFFF must
  // appear as 65535, not as a negative number.
  const std::vector<Case> cases = {
      {"indexes in and out of range",
       EcMap({{1, "#alpha"}, {2, "beta_value"}, {0, "zero"}, {3, "past"}, {0xFFFF, "far"}}),
       "符号个数：5\r\n"
       "1：\t#alpha\t成员索引：1 (2.a.obj)\r\n"
       "2：\tbeta_value\t成员索引：2 (3.b.obj)\r\n"
       "3：\tzero\t成员索引：0 (不指向任何成员)\r\n"
       "4：\tpast\t成员索引：3 (超出成员数2)\r\n"
       "5：\tfar\t成员索引：65535 (超出成员数2)\r\n"},
      {"no symbols", EcMap({}), "符号个数：0\r\n"},
      {"negative count", negative, "符号个数：-1\r\n"},
      {"count cut short", cutCount, kDataEnded},
      {"indexes cut short", cutIndexes, "符号个数：3\r\n" + kDataEnded},
      {"last name cut short", cutName,
       "符号个数：2\r\n1：\t#alpha\t成员索引：1 (2.a.obj)\r\n2：\t#beta\t成员索引：2 (3.b.obj)\r\n" + kDataEnded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = EcLibrary(c.map);
    const Outcome list = ListOf(file);
    // The list must be the same however damaged the map is; without this the entry numbers in the
    // expected rows would mean nothing.
    ASSERT_EQ(list.entries, (std::vector<std::string>{"1./<ECSYMBOLS>/", "2.a.obj", "3.b.obj"}));
    const Outcome ec = Analysis(file, 0);
    EXPECT_EQ(AfterHeader(ec.text), "\r\n\r\n◆◆EC符号表：◆◆\r\n" + c.expected);
    // The hex view gets the whole member even where the text stops early.
    EXPECT_EQ(ec.hexCount, c.map.size());
  }
}

TEST(EcSymbolMap, WithoutASecondLinkerMemberOrAMemberAtTheOffset) {
  const ScopedTimeZone utc("UTC");
  // "/", "/<ECSYMBOLS>/", one object: no member offsets to look in.
  std::vector<std::uint8_t> gnu(archive::kMagic.begin(), archive::kMagic.end());
  AppendMember(gnu, {"/", "0", "0", "0", "0", ""}, std::vector<std::uint8_t>(4));
  AppendMember(gnu, {"/<ECSYMBOLS>/", "0", "0", "0", "0", ""}, EcMap({{1, "f"}}));
  AppendMember(gnu, {"a.obj/", "0", "0", "0", "644", ""}, Bytes("ab"));
  EXPECT_EQ(AfterHeader(Analysis(gnu, 0).text),
            "\r\n\r\n◆◆EC符号表：◆◆\r\n符号个数：1\r\n1：\tf\t成员索引：1 (没有第二链接器成员)\r\n");

  // A second linker member whose offset points at no listed member.
  auto file = EcLibrary(EcMap({{2, "g"}}));
  ArchiveLayout layout;
  // Written a second time, without the map, just to learn where the second linker member starts.
  // The offset holds for the first file too, because the map stands behind both linker members.
  WriteWindowsArchive({{.name = "a.obj", .data = Bytes("object a")}, {.name = "b.obj", .data = Bytes("object b")}}, {},
                      &layout, LongNamesMember::WhenNeeded);
  const std::size_t secondData = layout.secondLinkerOffset + archive::kMemberHeaderSize;
  // The member's data is a 4-byte count followed by 4-byte offsets. Passing the count and the
  // first offset reaches the second one, b.obj's, which is what index 2 in the map looks up. No
  // member starts at 0x11.
  PutU32(file, secondData + 4 + 4, 0x11);
  EXPECT_EQ(AfterHeader(Analysis(file, 0).text),
            "\r\n\r\n◆◆EC符号表：◆◆\r\n符号个数：1\r\n1：\tg\t成员索引：2 (偏移0x11处没有列出的成员)\r\n");
}

TEST(EcSymbolMap, RowsKeepTheBytesOfTheirIndexes) {
  const auto file = EcLibrary(EcMap({{1, "#alpha"}, {0, "zero"}, {2, "beta"}}));
  TestPage test;
  // Switched on before anything is written, so that the pane can keep the file bytes of each line
  // as it comes in.
  test.pane.KeepLineRanges();
  Report report(test.page);
  // Gives the report the whole file, so that the ranges it records can be used as offsets into it,
  // as the checks below do.
  report.SetFile(ByteView(file.data(), file.size()));
  AnalyseObjectMemberInImage(0, ByteView(file.data(), file.size()), report);
  const auto lines = Lines(test.Text());
  const auto ranges = test.pane.RangesByLine();
  ASSERT_EQ(lines.size(), ranges.size());
  int rows = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto index = lines[i].find("成员索引：");
    if (index == std::string::npos) continue;
    ASSERT_TRUE(ranges[i]) << lines[i];
    ASSERT_EQ(ranges[i]->length, 2u) << lines[i];
    // The index is stored low byte first, so bytes 02 00 give 2.
    const std::uint16_t stored = static_cast<std::uint16_t>(file[ranges[i]->offset] | file[ranges[i]->offset + 1] << 8);
    // The conversion stops at the blank before the bracket, so "1 (2.a.obj)" reads as 1.
    EXPECT_EQ(std::stoi(lines[i].substr(index + std::string("成员索引：").size())), stored) << lines[i];
    ++rows;
  }
  // Without this count the test would pass on a text with no index rows at all.
  EXPECT_EQ(rows, 3);
}

// A member analysis with the file bytes of each line.
struct RangedLines {
  std::vector<std::string> lines;
  // Runs parallel to the lines, one element for each; a line that stands for no bytes of the file
  // has none.
  std::vector<std::optional<ByteRange>> ranges;
};
RangedLines AnalysisWithRanges(const std::vector<std::uint8_t>& file, std::int32_t index) {
  TestPage test;
  test.pane.KeepLineRanges();
  Report report(test.page);
  report.SetFile(ByteView(file.data(), file.size()));
  AnalyseObjectMemberInImage(index, ByteView(file.data(), file.size()), report);
  return {Lines(test.Text()), test.pane.RangesByLine()};
}

TEST(SpecialMembers, ByteRowsAndSizeKeepTheirBytes) {
  // 21 bytes give one full row and one of 5, the two rows counted at the end. Starting at 0x40
  // makes the first data byte easy to tell from the header's digits and blanks.
  const auto file = SdkStyleLibrary(Counted(0x40, 21));
  const RangedLines run = AnalysisWithRanges(file, 0);
  ASSERT_EQ(run.lines.size(), run.ranges.size());
  int rows = 0;
  for (std::size_t i = 0; i < run.lines.size(); ++i) {
    const std::string& line = run.lines[i];
    if (line.starts_with("数据长度：")) {
      ASSERT_TRUE(run.ranges[i]);
      EXPECT_EQ(run.ranges[i]->length, 21u);
      EXPECT_EQ(file[run.ranges[i]->offset], 0x40);
    } else if (line.size() > 10 && line.substr(8, 2) == "  ") {
      ASSERT_TRUE(run.ranges[i]) << line;
      // The row is built again from the file bytes its range names and compared with the text from
      // column 10 on, behind eight digits and two blanks. A range that is off by one byte fails
      // here.
      std::string hex;
      for (std::uint64_t b = 0; b < run.ranges[i]->length; ++b) {
        char two[4];
        // The buffer holds the longest piece exactly: a blank, two digits and the closing zero.
        std::snprintf(two, sizeof two, b == 0 ? "%02x" : " %02x", file[run.ranges[i]->offset + b]);
        hex += two;
      }
      EXPECT_EQ(line.substr(10), hex);
      ++rows;
    }
  }
  EXPECT_EQ(rows, 2);
}

TEST(ImportMembers, ExportNameOfNameType4FollowsTheDllName) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    std::string expected;  // from the name type line on
  };
  // The lengths decide where the data stops: 24 bytes hold all three names, 20 end within the
  // third after "func_r", and 14 end behind the DLL name. In the last case the third name is
  // present, but name type 1 does not use it, so it must not be shown.
  const std::vector<Case> cases = {
      {"export name", ImportData(1 | 4 << 2, std::string_view("_func\0foo.dll\0func_real\0", 24)),
       "名称类型：4 (导出名)\r\n符号名：_func\r\nDLL名：foo.dll\r\n导出名：func_real\r\n"},
      {"export name cut short", ImportData(4 << 2, std::string_view("_func\0foo.dll\0func_r", 20)),
       "名称类型：4 (导出名)\r\n符号名：_func\r\nDLL名：foo.dll\r\n导出名：func_r\r\n" + kDataEnded},
      {"no export name", ImportData(4 << 2, std::string_view("_func\0foo.dll\0", 14)),
       "名称类型：4 (导出名)\r\n符号名：_func\r\nDLL名：foo.dll\r\n导出名：\r\n" + kDataEnded},
      {"other name types have two names", ImportData(1 << 2, std::string_view("_func\0foo.dll\0extra\0", 20)),
       "名称类型：1 (名称)\r\n符号名：_func\r\nDLL名：foo.dll\r\n"},
  };
  for (const Case& c : cases) {
    const auto file = WriteWindowsArchive({{.name = "foo.dll", .data = c.data}}, {});
    const std::string text = Analysis(file, 0).text;
    // The comparison starts at this line because the lines before it differ between the cases, the
    // import type for one.
    const auto at = text.find("名称类型：");
    ASSERT_NE(at, std::string::npos) << c.what;
    EXPECT_EQ(text.substr(at), c.expected) << c.what;
  }
  // The export name's line names its bytes.
  const auto file = WriteWindowsArchive({{.name = "foo.dll", .data = cases[0].data}}, {});
  const RangedLines run = AnalysisWithRanges(file, 0);
  const auto line = std::find(run.lines.begin(), run.lines.end(), "导出名：func_real");
  ASSERT_NE(line, run.lines.end());
  // The position of the line found is also the position of its range, as both lists have one
  // element for each line.
  const auto& range = run.ranges[static_cast<std::size_t>(line - run.lines.begin())];
  ASSERT_TRUE(range);
  // The range covers the letters of the name and not the zero that closes it.
  EXPECT_EQ(std::string(file.begin() + static_cast<std::ptrdiff_t>(range->offset),
                        file.begin() + static_cast<std::ptrdiff_t>(range->offset + range->length)),
            "func_real");
}

// Libraries that the LLVM 19 tools write, checked against llvm-ar and llvm-nm.
class Llvm19Libraries : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static std::vector<std::uint8_t> Read(const std::string& path) { return ReadBytes(path); }
  // llvm-ar-19 t, one name a line.
  std::vector<std::string> ArNames(const std::string& lib) const {
    return Lines(RunTool("llvm-ar-19 t " + ShellQuoted(lib)));
  }
  // Removes the entry number up to the first dot, so that the names can be compared with the
  // tool's output, which has no numbers.
  static std::vector<std::string> Names(const std::vector<std::string>& entries) {
    std::vector<std::string> names;
    for (const std::string& entry : entries) names.push_back(entry.substr(entry.find('.') + 1));
    return names;
  }

  ScopedTimeZone utc_{"UTC"};
  TempDir dir_;
};

TEST_F(Llvm19Libraries, Arm64EcLibraryEachEcSymbolNamesTheMemberLlvmNmGives) {
  // The stream is a temporary and closes at the end of the statement, so the source is completely
  // written before the compiler reads it.
  std::ofstream(Path("a.c")) << "int alpha(int x) { return x + 1; }\nint beta_value = 3;\n";
  std::ofstream(Path("a_module_with_a_long_name.c")) << "int gamma(void) { return 7; }\nvoid delta(void) {}\n";
  std::string objects;
  for (const char* name : {"a", "a_module_with_a_long_name"}) {
    RunTool("clang-19 --target=arm64ec-pc-windows-msvc -c " + ShellQuoted(Path(std::string(name) + ".c")) + " -o " +
            ShellQuoted(Path(std::string(name) + ".obj")));
    objects += " " + ShellQuoted(Path(std::string(name) + ".obj"));
  }
  const std::string lib = Path("ec.lib");
  RunTool("llvm-lib-19 /machine:arm64ec /out:" + ShellQuoted(lib) + objects);
  const auto file = Read(lib);

  // llvm-ar leaves the EC map out of its list; ours keeps it in its place.
  const Outcome list = ListOf(file);
  std::vector<std::string> expected = {"/<ECSYMBOLS>/"};
  // The tool's names follow the map in the order it prints them, so the comparison covers the
  // order as well as the names.
  for (const std::string& name : ArNames(lib)) expected.push_back(name);
  EXPECT_EQ(Names(list.entries), expected);

  // "Archive EC map" then "name in member" lines, up to an empty line.
  std::map<std::string, std::string> memberOf;
  std::istringstream armap(RunTool("llvm-nm-19 --print-armap " + ShellQuoted(lib)));
  bool inMap = false;
  for (std::string line; std::getline(armap, line);) {
    if (line == "Archive EC map") {
      inMap = true;
    } else if (inMap && line.empty()) {
      // An empty line ends the reading once the EC heading has been seen; those before it are
      // passed over, as the tool may print another map first.
      break;
    } else if (inMap) {
      // Splits at the last " in ", so that a symbol which contains these letters itself stays
      // whole.
      const auto in = line.rfind(" in ");
      memberOf[line.substr(0, in)] = line.substr(in + 4);
    }
  }
  // The two sources define four names. A heading that was not recognised would leave the map empty
  // and the comparison below without substance.
  ASSERT_GE(memberOf.size(), 4u);
  const std::string ec = AfterHeader(Analysis(file, 0).text);
  EXPECT_NE(ec.find("符号个数：" + std::to_string(memberOf.size()) + "\r\n"), std::string::npos) << ec;
  std::size_t rows = 0;
  for (const std::string& line : Lines(ec)) {
    const auto tab = line.find("：\t");
    const auto index = line.find("\t成员索引：");
    if (tab == std::string::npos || index == std::string::npos) continue;
    // The separators are measured with size() because the full-width colon takes three bytes in
    // UTF-8. The row "1：\t#alpha\t成员索引：1 (2.a.obj)" gives "#alpha".
    const std::string name = line.substr(tab + std::string("：\t").size(), index - tab - std::string("：\t").size());
    const auto open = line.find(" (");
    // Leaves out the blank and bracket in front and the bracket at the end: from "1 (2.a.obj)" it
    // takes "2.a.obj".
    const std::string entry = line.substr(open + 2, line.size() - open - 3);
    // Checked before the look-up below, since operator[] would add an unknown name to the map and
    // so change the size compared at the end.
    ASSERT_TRUE(memberOf.contains(name)) << line;
    EXPECT_EQ(entry.substr(entry.find('.') + 1), memberOf[name]) << line;
    ++rows;
  }
  // With each row's name known to the tool, equal numbers show that no symbol was left out.
  EXPECT_EQ(rows, memberOf.size());
}

TEST_F(Llvm19Libraries, DlltoolImportLibraryWithAnExportAsName) {
  std::ofstream(Path("foo.def")) << "LIBRARY foo.dll\nEXPORTS\n  func1\n  func2 EXPORTAS func2_real\n  data1 DATA\n";
  const std::string lib = Path("foo.lib");
  RunTool("llvm-dlltool-19 -m i386 -d " + ShellQuoted(Path("foo.def")) + " -l " + ShellQuoted(lib));
  const auto file = Read(lib);
  const Outcome list = ListOf(file);
  EXPECT_EQ(Names(list.entries), ArNames(lib));
  // Set when the wanted import is found, as the loop skips the other members and would otherwise
  // pass without having checked one.
  bool exportAs = false;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(list.entries.size()); ++i) {
    const std::string text = Analysis(file, i).text;
    // The import is found by its symbol and not by its place, which the tool decides. The i386
    // name has an underscore in front that the definition file does not.
    if (text.find("符号名：_func2\r\n") == std::string::npos) continue;
    EXPECT_NE(text.find("名称类型：4 (导出名)\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("符号名：_func2\r\nDLL名：foo.dll\r\n导出名：func2_real\r\n"), std::string::npos) << text;
    exportAs = true;
  }
  EXPECT_TRUE(exportAs);
}

TEST_F(Llvm19Libraries, SdkStyleLibraryListIsLlvmArsList) {
  // llvm-ar-19 lists "/<XFGHASHMAP>/" as a member of its own, in its place.
  const std::string lib = Path("sdk.lib");
  const auto file = SdkStyleLibrary(Counted(0, 16));
  // Written to disk for llvm-ar's sake; the list is made from the same bytes in memory, so both
  // sides describe one library.
  WriteFile(lib, file);
  EXPECT_EQ(Names(ListOf(file).entries), ArNames(lib));
}

}  // namespace
}  // namespace velmora::testing
