// The exact text of the object report on byte-built objects: the file header,
// the section table with relocations and line numbers, the symbol table with
// its auxiliary records, the string table, and what the report does where
// the image ends before its tables do.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "coff_builder.h"
#include "object_report_helpers.h"

namespace velmora::testing {
namespace {

using Image = std::vector<std::uint8_t>;

// One fixture and what its report must show.
struct TextCase {
  std::string name;
  // Called inside the case's trace scope, so a layout check that fails within the callback is
  // reported together with the case name.
  std::function<Image()> image;
  // Other text may stand between two fragments but not inside one. Lines joined in a single Crlf
  // call must therefore be neighbours in the report.
  std::vector<std::string> fragments;  // each contiguous, in this order
  // Looked for in the whole report, not just between the fragments. The default lets a case leave
  // the list out.
  std::vector<std::string> absent = {};
};

// Builds each image, runs the report on it once and checks both lists against the same text. All
// checks are non-fatal here, so one failing absent text does not hide the next, and the full
// report is printed beside it.
void CheckCases(const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ReportRun run = RunObjectReport(c.image());
    ExpectInOrder(run.text, c.fragments);
    for (const std::string& absent : c.absent) {
      EXPECT_EQ(run.text.find(absent), std::string::npos) << "unexpected:\n" << absent << "\nin:\n" << run.text;
    }
  }
}

// Makes a section whose virtual size and address are zero and which has no relocations or line
// numbers; tests that need those set them on the returned value. The parentheses in
// Image(dataSize, 0xCC) matter: they ask for dataSize filler bytes, while braces would list two
// elements.
CoffSection Section(std::string name, std::size_t dataSize, std::uint32_t characteristics = coff::kScnCode) {
  return {std::move(name), 0, 0, Image(dataSize, 0xCC), {}, {}, characteristics};
}

// The record is zeroed first, so a short list leaves the rest of its bytes at zero: RawAux({1}) is
// a 1 followed by zeros. The list must not be longer than the record, since std::copy does not
// check the destination.
AuxRecord RawAux(std::initializer_list<std::uint8_t> bytes) {
  AuxRecord record{};
  std::copy(bytes.begin(), bytes.end(), record.begin());
  return record;
}

class ObjectReportText : public ::testing::Test {
 protected:
  // The report prints calendar dates in local time, so the zone is pinned. West of UTC, stamp 0
  // would otherwise fall on 31 December 1969 and break the expected text.
  ScopedTimeZone utc_{"UTC"};
};

// Compares the entire report, so an added, lost or reordered line fails here even if the fragment
// tests still pass. With no sections or symbols, the symbol table and the string table both start
// at 0x14, right after the 20-byte file header. The characteristics value 0x0104 is printed in
// decimal, as 260.
TEST_F(ObjectReportText, SmallestObjectGivesEveryBlock) {
  CoffBuilder builder;
  builder.setTimeDateStamp(0x5F5E1000).setCharacteristics(0x0104);
  const ReportRun run = RunObjectReport(builder.build());
  EXPECT_EQ(run.text, Crlf({"",
                            "",
                            "◆◆Obj数据：◆◆",
                            "▲头信息▲",
                            "标识：0x014c ",
                            "段数：0 ",
                            "日期：2020年9月13日 (值：0x5f5e1000)",
                            "符号表偏移量：0x00000014 ",
                            "符号个数：0 ",
                            "可选头大小：0 ",
                            "文件属性：260 ",
                            "",
                            "▲段表信息▲",
                            "[段数：0] ",
                            "段数据总长：0",
                            "",
                            "▲符号表信息▲",
                            "偏移：0x14 / 20",
                            "符号数：0",
                            "",
                            "▲字符串表信息▲",
                            "偏移：0x14 / 20",
                            "长度：4"}));
  EXPECT_EQ(run.handOffs, 1);
  EXPECT_EQ(run.handedOffset, 0);
  // The 20-byte file header plus the 4-byte size field of an empty string table. That field counts
  // itself, hence the reported length of 4.
  EXPECT_EQ(run.handedCount, 24u);
}

// Treats the stamp as a signed 32-bit number: 0x7FFFFFFF is the last value that gives a date, and
// from 0x80000000 up it is negative and the whole line is dropped, value included.
TEST_F(ObjectReportText, FileHeaderDateLine) {
  struct DateCase {
    std::uint32_t stamp;
    std::string dateLine;  // empty: no date line
  };
  const std::vector<DateCase> cases = {
      {0x5F5E1000, "日期：2020年9月13日 (值：0x5f5e1000)"},
      {0, "日期：1970年1月1日 (值：0x0)"},
      {0x7FFFFFFF, "日期：2038年1月19日 (值：0x7fffffff)"},
      {0xFFFFFFFF, ""},  // one second before 1970
      {0x80000000, ""},  // December 1901
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.stamp);
    CoffBuilder builder;
    builder.setTimeDateStamp(c.stamp);
    const ReportRun run = RunObjectReport(builder.build());
    const std::string expected = c.dateLine.empty()
                                     ? Crlf({"段数：0 ", "符号表偏移量：0x00000014 "})
                                     : Crlf({"段数：0 ", c.dateLine, "符号表偏移量：0x00000014 "});
    // The lines before and after the date are part of the same fragment. For a negative stamp this
    // proves that they touch, with no blank line left where the date would stand.
    ExpectInOrder(run.text, {expected});
    // Catches a date line printed anywhere else in the report, which the fragment check would not
    // notice.
    EXPECT_EQ(CountOf(run.text, "日期："), c.dateLine.empty() ? 0u : 1u);
  }
}

// The number bases differ from line to line. A section's size and file offset are in hex without a
// prefix, the data total is decimal, and the attributes appear in hex and then as signed decimal.
// For the first case the data starts at 20 + 40 = 60, shown as 3c, and the size 0x10 is shown as
// 10 but totals 16.
TEST_F(ObjectReportText, SectionTable) {
  const std::vector<TextCase> cases = {
      {"a section without relocations or line numbers",
       [] {
         CoffBuilder builder;
         builder.addSection(Section(".data", 0x10, 0xC0000040));
         return builder.build();
       },
       {Crlf({"[段数：1] ",
              "●段名：.data",
              "VirtualSize(Obj中应为0)：0 ",
              "VirtualAddress(Obj中应为0)：0",
              "段长度：10 ",
              "段偏移：3c",
              "重定位数据偏移：0 ",
              "行号数据偏移：0",
              "重定位数：0 ",
              "行号数：0",
              "段属性：c0000040 / -1073741760",
              "【重定位表信息】",
              "无",
              "【行号表信息】",
              "无",
              "",
              "段数据总长：16"})}},
      {"an 8-character name has no NUL and is shown whole",
       [] {
         CoffBuilder builder;
         CoffSection section = Section(".textbss", 0, 0x60500020);
         // VirtualSize directly follows the eight name bytes in the header, so a name read up to
         // the next NUL would come out as .textbssAAAA.
         section.virtualSize = 0x41414141;  // "AAAA" right after the name
         builder.addSection(section);
         return builder.build();
       },
       {Crlf({"●段名：.textbss", "VirtualSize(Obj中应为0)：41414141 "}), Crlf({"段属性：60500020 / 1615855648"})}},
      {"a long-name reference is shown as it stands",
       [] {
         CoffBuilder builder;
         // A name over eight characters goes to the string table, and the header holds a slash and
         // its decimal offset. The offset is 4 because the first text comes after the 4-byte size
         // field. The report does not look the name up here, unlike for symbols.
         builder.addSection(Section(".text$mn_long_section", 0));
         return builder.build();
       },
       {Crlf({"●段名：/4"})},
       {"●段名：.text$"}},
      {"an optional header of 224 bytes moves the table to 244",
       [] {
         CoffBuilder builder;
         // The header is filled with a visible letter so that a section table read from offset 20
         // would print a run of X, which the case forbids. The right start is 20 + 224 = 244, and
         // the section data follows one 40-byte header later, at 284 or 0x11c.
         builder.setOptionalHeader(Image(224, 'X'));
         builder.addSection(Section(".text", 4));
         CoffLayout layout;
         Image image = builder.build(&layout);
         EXPECT_EQ(layout.sectionTableOffset, 244u);
         return image;
       },
       {Crlf({"可选头大小：224 "}), Crlf({"●段名：.text", "VirtualSize(Obj中应为0)：0 ", "VirtualAddress(Obj中应为0)：0",
                                          "段长度：4 ", "段偏移：11c"})},
       {"XXXX"}},
      {"the data total adds every raw size",
       [] {
         CoffBuilder builder;
         builder.addSection(Section(".text", 0x10));
         builder.addSection(Section(".data", 0x20));
         builder.addSection(Section(".bss", 0));
         return builder.build();
       },
       {Crlf({"[段数：3] "}), "●段名：.text", "●段名：.data", "●段名：.bss",
        Crlf({"【行号表信息】", "无", "", "段数据总长：48", ""})}},
  };
  CheckCases(cases);
}

TEST_F(ObjectReportText, RelocationsAndLineNumbers) {
  const std::vector<TextCase> cases = {
      {"every relocation type line; numbering restarts in the next section",
       [] {
         CoffBuilder builder;
         CoffSection text = Section(".text", 8);
         // Only types 0x14 and 6 have a description; the others, zero included, are printed in hex
         // and decimal. Addresses and symbol indexes are decimal. The table starts at 20 + 2 * 40
         // + 8 = 108, straight after this section's own data.
         text.relocations = {{1, 3, 0x14}, {5, 4, 6}, {16, 5, 7}, {32, 6, 0x0B}, {48, 7, 0}};
         builder.addSection(text);
         CoffSection data = Section(".data", 4);
         // The high values show that address and index are printed as signed 32-bit numbers, while
         // the 16-bit type stays unsigned: 0xFFFF gives 65535, not -1.
         data.relocations = {{0, 9, 6}, {0x80000000, 0x80000001, 0xFFFF}};
         builder.addSection(data);
         return builder.build();
       },
       {Crlf({"重定位数据偏移：108 ", "行号数据偏移：0", "重定位数：5 ", "行号数：0"}),
        Crlf({"【重定位表信息】",
              "1、",
              "代码地址：1",
              "符号表索引：3",
              "属性：14 (相对偏移地址)",
              "2、",
              "代码地址：5",
              "符号表索引：4",
              "属性：6 (虚拟地址)",
              "3、",
              "代码地址：16",
              "符号表索引：5",
              "属性：7 / 7",
              "4、",
              "代码地址：32",
              "符号表索引：6",
              "属性：b / 11",
              "5、",
              "代码地址：48",
              "符号表索引：7",
              "属性：0 / 0",
              "【行号表信息】",
              "无",
              "",
              "●段名：.data"}),
        Crlf({"【重定位表信息】",
              "1、",
              "代码地址：0",
              "符号表索引：9",
              "属性：6 (虚拟地址)",
              "2、",
              "代码地址：-2147483648",
              "符号表索引：-2147483647",
              "属性：ffff / 65535",
              "【行号表信息】"})}},
      {"line numbers at offset 500, with a function-opening record",
       [] {
         CoffBuilder builder;
         // The size is chosen to put the line numbers at 20 + 2 * 40 + 400 = 500.
         CoffSection text = Section(".text", 400);
         // A record with line number 0 opens a function, and its first field is then a symbol
         // index instead of an address. The report prints both kinds under the same label, in
         // decimal, so 0x12 appears as 18.
         text.lineNumbers = {{7, 0}, {0x12, 3}};
         builder.addSection(text);
         CoffSection more = Section(".text$x", 2);
         // The largest 16-bit line number must not turn into -1. This table lies at 500 + 2 * 6 +
         // 2 = 514, after the first section's two 6-byte records and this section's two data
         // bytes.
         more.lineNumbers = {{0x20, 65535}};
         builder.addSection(more);
         CoffLayout layout;
         Image image = builder.build(&layout);
         EXPECT_EQ(layout.lineNumberOffsets[0], 500u);
         return image;
       },
       {Crlf({"重定位数据偏移：0 ", "行号数据偏移：500", "重定位数：0 ", "行号数：2"}),
        Crlf({"【重定位表信息】",
              "无",
              "【行号表信息】",
              "偏移：0x1f4 / 500",
              "1、",
              "索引：7",
              "行号：0",
              "2、",
              "索引：18",
              "行号：3",
              "",
              "●段名：.text$x"}),
        Crlf({"【行号表信息】", "偏移：0x202 / 514", "1、", "索引：32", "行号：65535", ""})}},
  };
  CheckCases(cases);
}

// Numbers in the symbol list count records from 1, auxiliary ones included, so a symbol with n
// auxiliary records moves the next number on by n + 1. In the first case .file is 1, its name
// record is 2 and _main is 3, which is why the count reads 3 for two symbols. Values are in hex,
// types and storage classes in decimal.
TEST_F(ObjectReportText, SymbolTable) {
  const std::string fortyChars = "src/modules/network/connection_pools.cpp";
  // Two 18-byte records hold 36 characters, so 40 need a third, with NUL padding after the text.
  // The length decides what the case tests, so a changed literal stops the test here.
  ASSERT_EQ(fortyChars.size(), 40u);
  const std::string fullRecords = "thirty_six_characters_of_file_name.c";
  // Exactly 2 * 18 characters, which leaves no room for a terminating NUL.
  ASSERT_EQ(fullRecords.size(), 36u);
  const std::vector<TextCase> cases = {
      {"a source-file symbol and the number of the symbol after it",
       [] {
         CoffBuilder builder;
         builder.addFileSymbol("test.c");
         builder.addSymbol({"_main", 0x10, coff::kUndefinedSection, 0, coff::kClassExternal, {}});
         return builder.build();
       },
       {Crlf({"符号数：3",
              "1、符号名：.file",
              "  值(地址)：0",
              "  所在区段：-2 (调试符号)",
              "  符号类型：0",
              "  符号存储类型：103",
              "  附加记录数：1",
              "  附加信息(源文件名)：test.c",
              "☆2 ~ 2 符号表占用",
              "3、符号名：_main",
              "  值(地址)：10",
              "  所在区段：0 (外部符号)",
              "  符号类型：0",
              "  符号存储类型：2",
              "  附加记录数：0",
              "",
              "▲字符串表信息▲"})}},
      {"a file name over three records is shown whole",
       [&] {
         CoffBuilder builder;
         builder.addFileSymbol(fortyChars);
         builder.addSymbol({"_next", 0, coff::kAbsoluteSection, 0, coff::kClassStatic, {}});
         return builder.build();
       },
       {Crlf({"  附加记录数：3", "  附加信息(源文件名)：" + fortyChars, "☆2 ~ 4 符号表占用", "5、符号名：_next"})}},
      {"a text filling its records without a NUL ends with them",
       [&] {
         CoffBuilder builder;
         builder.addFileSymbol(fullRecords);
         // The name fills the first eight bytes of the record right after the file name. A reader
         // that looked for a NUL instead of stopping at the last auxiliary record would append
         // OVERRUN! to the file name.
         builder.addSymbol({"OVERRUN!", 0, coff::kAbsoluteSection, 0, coff::kClassStatic, {}});
         return builder.build();
       },
       {Crlf({"  附加信息(源文件名)：" + fullRecords, "☆2 ~ 3 符号表占用", "4、符号名：OVERRUN!"})}},
      {"a section symbol decodes its section definition",
       [] {
         CoffBuilder builder;
         CoffSection text = Section(".text", 16);
         text.relocations = {{0, 0, 6}, {4, 0, 6}};
         text.lineNumbers = {{0, 0}};
         builder.addSection(text);
         // The decoded view is used for a static symbol that lies in a real section. Length 16,
         // two relocations and one line number match the section above; the checksum is shown in
         // hex, and the associated section number is signed, so -3 must not appear as 65533.
         builder.addSectionSymbol(1, coff::kSelectAssociative, -3, 0xDEADBEEF);
         builder.addSymbol({"_after", 4, 1, 0, coff::kClassExternal, {}});
         return builder.build();
       },
       {Crlf({"1、符号名：.text",
              "  值(地址)：0",
              "  所在区段：1",
              "  符号类型：0",
              "  符号存储类型：3",
              "  附加记录数：1",
              "☆2 ~ 2 符号表占用",
              "  [数据:]",
              "  长度：16",
              "  重定位数：2",
              "  行号数：1",
              "  效验和：deadbeef",
              "  关联节号：-3",
              "  类型：5",
              "3、符号名：_after"})}},
      {"other auxiliary records are shown raw, the s16 widened with its sign",
       [] {
         CoffBuilder builder;
         // An external symbol gets the raw view even though it lies in section 1. The 18 bytes are
         // read little-endian as three 32-bit values, a signed 16-bit value, an unsigned 16-bit
         // value and two single bytes. FE FF becomes fffffffe once widened, while 34 12 stays
         // 1234. In the second record the signed field is padded to four digits, 0012, and the
         // next field only to two, 05.
         builder.addSymbol({"_func",
                            0x20,
                            1,
                            coff::kTypeFunction,
                            coff::kClassExternal,
                            {RawAux({0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0xCC, 0xBB, 0xAA, 0x99, 0xFE, 0xFF,
                                     0x34, 0x12, 0xAB, 0xCD}),
                             RawAux({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x00, 0x05})}});
         return builder.build();
       },
       {Crlf({"1、符号名：_func",
              "  值(地址)：20",
              "  所在区段：1",
              "  符号类型：32",
              "  符号存储类型：2",
              "  附加记录数：2",
              "☆2 ~ 3 符号表占用",
              "  数据:",
              "  11223344 55667788 99aabbcc fffffffe 1234 ab cd ",
              "  数据:",
              "  00000000 00000000 00000000 0012 05 00 00 ",
              "",
              "▲字符串表信息▲"})},
       {"[数据:]"}},
      {"a static symbol in no section gets the raw view too",
       [] {
         CoffBuilder builder;
         // Static class alone is not enough for the section view: section number -1 names no
         // section, so the record is printed raw.
         builder.addSymbol({"_abs", 7, coff::kAbsoluteSection, 0, coff::kClassStatic, {RawAux({1})}});
         return builder.build();
       },
       {Crlf({"1、符号名：_abs", "  值(地址)：7", "  所在区段：-1 (常量值)", "  符号类型：0", "  符号存储类型：3",
              "  附加记录数：1", "☆2 ~ 2 符号表占用", "  数据:", "  00000001 00000000 00000000 0000 00 00 00 "})},
       {"[数据:]"}},
      {"a debug symbol of another class shows its records as debug text",
       [] {
         CoffBuilder builder;
         // The debug section number decides before the static class does, so the record is read as
         // text and neither the decoded nor the raw view appears.
         builder.addSymbol({".debug", 0, coff::kDebugSection, 0, coff::kClassStatic, FileNameAux("debug-text")});
         builder.addSymbol({"_x", 0, 1, 0, coff::kClassExternal, {}});
         return builder.build();
       },
       {Crlf({"  所在区段：-2 (调试符号)", "  符号类型：0", "  符号存储类型：3", "  附加记录数：1",
              "  附加信息(调试符号)：debug-text", "☆2 ~ 2 符号表占用", "3、符号名：_x"})},
       {"数据:"}},
      {"names: 8 characters whole, long names through the string table",
       [] {
         CoffBuilder builder;
         // Puts a text in front of the long symbol name so that its offset is not simply the first
         // one. Ten characters and a NUL after the size field give 4 + 11 = 15, shown as f; the
         // 19-character name and its NUL then bring the total to 35.
         builder.addString("0123456789");
         builder.addSymbol({"exactly8", 0xABCD, 1, 0, coff::kClassExternal, {}});
         builder.addSymbol({"_a_long_symbol_name", 0, 1, 0, coff::kClassExternal, {}});
         return builder.build();
       },
       {Crlf({"1、符号名：exactly8", "  值(地址)：abcd"}),
        Crlf({"2、符号名：_a_long_symbol_name", " 偏移：f", "  值(地址)：0"}),
        Crlf({"长度：35", "1、符号名：0123456789", "2、符号名：_a_long_symbol_name"})}},
      {"a negative symbol count lists nothing",
       [] {
         CoffBuilder builder;
         // A real symbol is present, so an empty list can only come from the patched count.
         builder.addSymbol({"_x", 0, 1, 0, coff::kClassExternal, {}});
         Image image = builder.build();
         PutU32(image, coff::kNumberOfSymbolsField, 0xFFFFFFFF);
         return image;
       },
       // The string table then starts 18 bytes before the symbol table.
       {Crlf({"符号个数：-1 "}), Crlf({"偏移：0x14 / 20", "符号数：-1", "", "▲字符串表信息▲", "偏移：0x2 / 2"})},
       {"1、符号名"}},
  };
  CheckCases(cases);
}

TEST_F(ObjectReportText, StringTable) {
  // With no sections or symbols, the string table starts right behind the file header, at offset
  // 20. The cases below patch its size field there.
  const auto withStrings = [](std::initializer_list<std::string_view> texts) {
    CoffBuilder builder;
    for (const std::string_view text : texts) builder.addString(text);
    return builder.build();
  };
  const std::vector<TextCase> cases = {
      {"an empty text takes a number but adds no line",
       [&] { return withStrings({"abc", "", "def"}); },
       {Crlf({"▲字符串表信息▲", "偏移：0x14 / 20", "长度：13", "1、符号名：abc", "3、符号名：def"})}},
      {"texts after the stored size are not listed",
       [&] {
         Image image = withStrings({"abc", "def"});
         // Size 8 covers the field itself and "abc" with its NUL. The bytes of "def" are still in
         // the image but lie outside the stated table.
         PutU32(image, 20, 8);
         return image;
       },
       {Crlf({"长度：8", "1、符号名：abc"})},
       {"def"}},
      {"a negative size lists nothing",
       [&] {
         Image image = withStrings({"abc"});
         // As a signed number this is -16. It is printed as stored, and the walk over the texts
         // must not start.
         PutU32(image, 20, 0xFFFFFFF0);
         return image;
       },
       {Crlf({"长度：-16"})},
       {"abc"}},
  };
  // Does not use CheckCases because these cases must also show that nothing follows the listed
  // texts. Each case has one fragment, so checking the last one covers it.
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ReportRun run = RunObjectReport(c.image());
    // The string table is the last block: its text ends the report.
    EXPECT_TRUE(run.text.ends_with(c.fragments.back())) << run.text;
    for (const std::string& absent : c.absent) EXPECT_EQ(run.text.find(absent), std::string::npos) << run.text;
  }
}

// One object with every kind of table, cut short or patched so that each
// table in turn runs past the end of the image.
class ObjectReportBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    CoffBuilder builder;
    CoffSection text = Section(".text", 16);
    // Symbol indexes in the tables count from 0, while the report numbers symbols from 1. Index 5
    // is therefore the entry shown as 6, _function_with_long_name, and index 6 is _counter.
    text.relocations = {{1, 5, coff::kRelI386Rel32}, {6, 6, coff::kRelI386Dir32}};
    text.lineNumbers = {{5, 0}, {3, 2}};
    builder.addSection(text);
    builder.addSection(Section(".data", 8, 0xC0000040));
    builder.addSection(Section(".bss", 0, 0xC0000080));
    builder.addFileSymbol("bounds_checked_source.c");  // two records
    builder.addSectionSymbol(1);
    // At 24 characters the name is too long for the eight-byte field, so it becomes the only text
    // in the string table, at offset 4.
    builder.addSymbol({"_function_with_long_name", 0, 1, coff::kTypeFunction, coff::kClassExternal, {}});
    builder.addSymbol({"_counter", 0, 2, 0, coff::kClassStatic, {}});
    full_ = builder.build(&layout_);
  }

  // Keeps the first size bytes, which must not exceed the full image. The file header is not
  // adjusted, so its counts and offsets still describe the whole object and point past the new
  // end.
  Image Cut(std::size_t size) const { return Image(full_.begin(), full_.begin() + static_cast<std::ptrdiff_t>(size)); }

  ScopedTimeZone utc_{"UTC"};
  Image full_;
  CoffLayout layout_;
};

TEST_F(ObjectReportBounds, ReportStaysInsideTheImageAndWritesEveryBlock) {
  // The layout the cases below count on.
  ASSERT_EQ(layout_.relocationOffsets[0], 156u);
  ASSERT_EQ(layout_.lineNumberOffsets[0], 176u);
  ASSERT_EQ(layout_.symbolTableOffset, 196u);
  // Seven 18-byte symbol records follow the symbol table's start: 196 + 126 = 322. The string
  // table adds 4 + 25 bytes, for 351 in all.
  ASSERT_EQ(layout_.stringTableOffset, 322u);
  ASSERT_EQ(full_.size(), 351u);

  const std::string ended = DataEndedLine();
  // A header that is even one byte short counts as absent: no field is printed and every count and
  // offset is taken as zero. The notice appears twice, once for the header and once for the string
  // table, whose size field cannot be read at offset 0 either.
  const std::string noHeader = Crlf({"",
                                     "",
                                     "◆◆Obj数据：◆◆",
                                     "▲头信息▲",
                                     ended,
                                     "",
                                     "▲段表信息▲",
                                     "[段数：0] ",
                                     "段数据总长：0",
                                     "",
                                     "▲符号表信息▲",
                                     "偏移：0x0 / 0",
                                     "符号数：0",
                                     "",
                                     "▲字符串表信息▲",
                                     "偏移：0x0 / 0",
                                     "长度：0",
                                     ended});
  // The string table's position is computed from the header as 196 + 7 * 18, so it is reported
  // even when the image ends long before it. An unreadable size is shown as 0.
  const std::string noStringTable = Crlf({"▲字符串表信息▲", "偏移：0x142 / 322", "长度：0", ended});
  const std::string textTables = Crlf({"段属性：20 / 32", "【重定位表信息】"});

  struct BoundsCase {
    std::string name;
    std::function<Image()> image;
    std::vector<std::string> fragments;
    // The exact number of end-of-data notices in the whole report. Each relocation, line-number,
    // symbol or string table that is cut off adds one. A cut section table adds none: with the
    // file header alone, only the symbol and string tables are reported.
    std::size_t notices;
    // What the report must end with, so that nothing is written after the string table.
    std::string ending;
  };
  // The cuts move forward through the file, mostly stopping inside a record so that its whole
  // predecessors must still be listed. The cut file name shows that partial records are dropped:
  // the five bytes kept of the second record hold the rest of the name, yet only the first 18
  // characters are printed.
  const std::vector<BoundsCase> cases = {
      {"an empty image", [&] { return Cut(0); }, {noHeader}, 2, noHeader},
      {"an image shorter than the file header", [&] { return Cut(19); }, {noHeader}, 2, noHeader},
      {"the file header alone",
       [&] { return Cut(20); },
       {Crlf({"文件属性：0 ", "", "▲段表信息▲", "[段数：3] ", "段数据总长：0", "", "▲符号表信息▲",
              "偏移：0xc4 / 196", "符号数：7", ended})},
       2,
       noStringTable},
      {"five sections declared, the image ending inside the third header",
       [&] {
         // Two section headers fit and 17 bytes of the third remain. The data total is still 16 +
         // 8 = 24, because sizes come from the headers and not from the bytes present. The four
         // notices are for the .text relocations and line numbers, the symbol table and the string
         // table.
         Image image = Cut(20 + 2 * 40 + 17);
         PutU16(image, coff::kNumberOfSectionsField, 5);
         return image;
       },
       {Crlf({"[段数：5] ", "●段名：.text"}), textTables + Crlf({ended, "【行号表信息】", "偏移：0xb0 / 176", ended, ""}),
        Crlf({"●段名：.data"}), Crlf({"【行号表信息】", "无", "", "段数据总长：24", ""})},
       4,
       noStringTable},
      {"the image ending right after the second header",
       [&] { return Cut(100); },
       {Crlf({"●段名：.data"}), Crlf({"无", "", "段数据总长：24"})},
       4,
       noStringTable},
      {"the image ending right after the section table",
       [&] { return Cut(140); },
       {Crlf({"●段名：.bss"}), Crlf({"【行号表信息】", "无", "", "段数据总长：24", "", "▲符号表信息▲"})},
       4,
       noStringTable},
      {"the relocation table running past the end",
       [&] { return Cut(156 + 10 + 5); },
       {textTables + Crlf({"1、", "代码地址：1", "符号表索引：5", "属性：14 (相对偏移地址)", ended, "【行号表信息】",
                           "偏移：0xb0 / 176", ended, ""})},
       4,
       noStringTable},
      {"the line-number table running past the end",
       [&] { return Cut(176 + 6 + 3); },
       {Crlf({"2、", "代码地址：6", "符号表索引：6", "属性：6 (虚拟地址)", "【行号表信息】", "偏移：0xb0 / 176", "1、",
              "索引：5", "行号：0", ended, ""})},
       3,
       noStringTable},
      {"a source-file name cut inside its second record",
       [&] { return Cut(196 + 18 + 18 + 5); },
       {Crlf({"1、符号名：.file", "  值(地址)：0", "  所在区段：-2 (调试符号)", "  符号类型：0", "  符号存储类型：103",
              "  附加记录数：2", "  附加信息(源文件名)：bounds_checked_sou", "☆2 ~ 3 符号表占用", ended, "",
              "▲字符串表信息▲"})},
       2,
       noStringTable},
      {"a section definition cut off",
       [&] { return Cut(196 + 4 * 18 + 10); },
       {Crlf({"4、符号名：.text", "  值(地址)：0", "  所在区段：1", "  符号类型：0", "  符号存储类型：3", "  附加记录数：1",
              "☆5 ~ 5 符号表占用", ended, ""})},
       2,
       noStringTable},
      {"a symbol record cut off",
       [&] { return Cut(196 + 5 * 18 + 17); },
       {Crlf({"  类型：0", ended, "", "▲字符串表信息▲"})},
       2,
       noStringTable},
      {"the string table's size field cut off",
       [&] { return Cut(322 + 3); },
       {Crlf({"6、符号名：", " 偏移：4"}), Crlf({"7、符号名：_counter"})},
       1,
       Crlf({"▲字符串表信息▲", "偏移：0x142 / 322", "长度：0", ended})},
      {"a string-table text running off the end",
       [&] { return Cut(322 + 4 + 9); },
       {Crlf({"6、符号名：_function", " 偏移：4"})},
       1,
       Crlf({"▲字符串表信息▲", "偏移：0x142 / 322", "长度：29", "1、符号名：_function", ended})},
      {"a long-name offset beyond the image",
       [&] {
         Image image = full_;
         // Record 6 starts at 196 + 5 * 18, and the second half of its name field holds the
         // string-table offset. The new offset lies far beyond the 351 bytes, so the name is
         // empty, but the offset and the remaining fields are still printed. No table is cut
         // short, so no notice is due.
         PutU32(image, 196 + 5 * 18 + 4, 0x00010000);
         return image;
       },
       {Crlf({"6、符号名：", " 偏移：10000", "  值(地址)：0"}), Crlf({"7、符号名：_counter"})},
       0,
       Crlf({"长度：29", "1、符号名：_function_with_long_name"})},
      {"the whole image",
       [&] { return full_; },
       {Crlf({"6、符号名：_function_with_long_name", " 偏移：4"})},
       0,
       Crlf({"长度：29", "1、符号名：_function_with_long_name"})},
  };
  for (const BoundsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = c.image();
    const ReportRun run = RunObjectReport(image);
    ExpectInOrder(run.text, c.fragments);
    // Counted over the full text, so a notice repeated for every missing record, or one left out,
    // fails even when the fragments match.
    EXPECT_EQ(CountOf(run.text, ended), c.notices) << run.text;
    // Every block heading must appear in order however early the image ends; a missing table must
    // not stop the blocks after it.
    ExpectInOrder(run.text, {"◆◆Obj数据：◆◆", "▲头信息▲", "▲段表信息▲", "段数据总长：", "▲符号表信息▲", "▲字符串表信息▲"});
    EXPECT_TRUE(run.text.ends_with(c.ending)) << run.text;
    // The hand-off comes last and covers exactly the image.
    EXPECT_EQ(run.handOffs, 1);
    EXPECT_EQ(run.handedOffset, 0);
    EXPECT_EQ(run.handedCount, image.size());
    // The text length recorded at the hand-off equals the final length, which shows that nothing
    // was written to the pane afterwards.
    EXPECT_EQ(run.paneLengthAtHandOff, run.paneBytes.size());
  }
}

}  // namespace
}  // namespace velmora::testing
