// Objects whose data begins 00 00 FF FF with a version of 1 or more: the
// object report of big objects (56-byte header, 20-byte symbol records,
// 32-bit section numbers) and the header report of anonymous objects, such
// as whole-program (/GL) objects, on byte-built fixtures, also cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "archive/archive_request.h"
#include "archive_writer.h"
#include "bytes.h"
#include "coff/anonymous_object.h"
#include "coff_builder.h"
#include "core/report.h"
#include "object_report_helpers.h"

namespace velmora::testing {
namespace {

using Image = std::vector<std::uint8_t>;

// Pins the time zone to UTC for each test. The stamp 0x5F5E1000 is 1,600,000,000 seconds, 12:26:40
// UTC on 13 September 2020, so a machine twelve or more hours east would print the 14th and fail
// the expected date line.
class BigObjectReport : public ::testing::Test {
 protected:
  ScopedTimeZone utc_{"UTC"};
};

TEST_F(BigObjectReport, SmallestBigObjectGivesEveryBlockWithItsHeader) {
  CoffBuilder builder(ObjectForm::BigObject);
  builder.setTimeDateStamp(0x5F5E1000);
  Image image = builder.build();
  // The builder has no setter used here for these four fields, so they are patched into the
  // finished image. Each gets a different value, so two fields read from swapped offsets would
  // show. With no sections and no symbols, both tables start right after the 56-byte header, at
  // 0x38, and the string table's length of 4 is just its own size field.
  PutU32(image, coff::kAnonymousSizeOfDataField, 7);
  PutU32(image, coff::kAnonymousFlagsField, 0x10);
  PutU32(image, coff::kAnonymousMetaDataSizeField, 3);
  PutU32(image, coff::kAnonymousMetaDataOffsetField, 0x40);
  const ReportRun run = RunObjectReport(image);
  EXPECT_EQ(run.text, Crlf({"",
                            "",
                            "◆◆Obj数据：◆◆",
                            "▲头信息▲",
                            "版本：2",
                            "标识：0x014c ",
                            "日期：2020年9月13日 (值：0x5f5e1000)",
                            "类标识：{D1BAA1C7-BAEE-4BA9-AF20-FAF66AA4DCB8} (大对象)",
                            "数据长度：7",
                            "标志：0x10",
                            "元数据长度：3",
                            "元数据偏移：0x40 / 64",
                            "段数：0 ",
                            "符号表偏移量：0x00000038 ",
                            "符号个数：0 ",
                            "",
                            "▲段表信息▲",
                            "[段数：0] ",
                            "段数据总长：0",
                            "",
                            "▲符号表信息▲",
                            "偏移：0x38 / 56",
                            "符号数：0",
                            "",
                            "▲字符串表信息▲",
                            "偏移：0x38 / 56",
                            "长度：4"}));
  // The report must also pass the data on for the hex view exactly once, starting at the first
  // byte of the image and covering all of it.
  EXPECT_EQ(run.handOffs, 1);
  EXPECT_EQ(run.handedOffset, 0);
  EXPECT_EQ(run.handedCount, image.size());
}

// The symbol table at its own widths: 20-byte records, section numbers of
// 32 bits, a file name over 20-byte records, a section definition with the
// high half of its associated section, raw records read as a symbol, and the
// string table after count x 20 bytes.
TEST_F(BigObjectReport, SymbolTableAtItsWidths) {
  CoffBuilder builder(ObjectForm::BigObject);
  CoffSection text{".text", 0, 0, {0xC3, 0x90}, {{0, 2, coff::kRelI386Dir32}}, {}, coff::kScnCode};
  builder.addSection(text);
  // The name has 37 characters: two 20-byte records hold up to 40, while two 18-byte records would
  // stop at 36. The count of 2 auxiliary records expected below therefore depends on the
  // big-object record size.
  const std::string fileName = "a_source_file_name_over_two_records.c";  // two records of 20 bytes, not three of 18
  builder.addFileSymbol(fileName);
  // 0x12345 is 74565, which needs the high half of the associated section number. A reader that
  // took only the low 16 bits would print 0x2345, or 9029, instead.
  builder.addSectionSymbol(1, coff::kSelectAssociative, 0x12345, 0xCAFEF00D);
  CoffSymbol far;
  far.name = "_far_away_symbol";
  far.value = 0x40;
  // 70000 does not fit in 16 bits: cut to that width it would read as 4464. No such section exists
  // in this object, because the report only has to print the number.
  far.sectionNumber = 70000;
  far.type = coff::kTypeFunction;
  // Eighteen bytes are given, and the last two of the 20-byte record print as 00 00. Read with the
  // symbol layout they give two name words, a value, a 32-bit section number (FE FF FF FF becomes
  // fffffffe), a 16-bit type (34 12 becomes 1234), then the storage class and auxiliary count
  // bytes.
  far.aux = {AuxRecord{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xFE, 0xFF, 0xFF, 0xFF, 0x34, 0x12}};
  builder.addSymbol(far);
  builder.addSymbol({"_undef", 0, coff::kUndefinedSection, 0, coff::kClassExternal, {}});
  builder.addSymbol({"_abs", 5, coff::kAbsoluteSection, 0, coff::kClassStatic, {}});
  CoffLayout layout;
  const Image image = builder.build(&layout);
  // Header, one 40-byte section header, two bytes of code and one 10-byte relocation put the
  // symbol table at 108, the 0x6c expected in the report. The offsets below build on this, so a
  // different layout stops the test here.
  ASSERT_EQ(layout.symbolTableOffset, 56u + 40u + 2u + 10u);
  // Nine records: three for the file symbol, two for the section symbol, two for the far symbol
  // and one each for the last two. 108 + 20 * 9 gives 288, where 18-byte records would give 270.
  const std::size_t stringTable = layout.symbolTableOffset + 20 * 9;
  ASSERT_EQ(layout.stringTableOffset, stringTable);

  char stringTableLine[64];
  std::snprintf(stringTableLine, sizeof stringTableLine, "偏移：0x%zx / %zu", stringTable, stringTable);

  const ReportRun run = RunObjectReport(image);
  EXPECT_EQ(CountOf(run.text, DataEndedLine()), 0u) << run.text;
  // The expected text is split where the report prints lines that are not checked, such as the
  // string table offset after the name of _far_away_symbol. Entry numbers count auxiliary records
  // too, which is why the symbols are numbered 1, 4, 6, 8 and 9.
  ExpectInOrder(run.text, {Crlf({"段数：1 ", "符号表偏移量：0x0000006c ", "符号个数：9 "}),
                           Crlf({"[段数：1] ", "●段名：.text"}),
                           Crlf({"【重定位表信息】", "1、", "代码地址：0", "符号表索引：2", "属性：6 (虚拟地址)"}),
                           Crlf({"▲符号表信息▲", "偏移：0x6c / 108", "符号数：9",
                                 "1、符号名：.file",
                                 "  值(地址)：0",
                                 "  所在区段：-2 (调试符号)",
                                 "  符号类型：0",
                                 "  符号存储类型：103",
                                 "  附加记录数：2",
                                 "  附加信息(源文件名)：" + fileName,
                                 "☆2 ~ 3 符号表占用",
                                 "4、符号名：.text",
                                 "  值(地址)：0",
                                 "  所在区段：1",
                                 "  符号类型：0",
                                 "  符号存储类型：3",
                                 "  附加记录数：1",
                                 "☆5 ~ 5 符号表占用",
                                 "  [数据:]",
                                 "  长度：2",
                                 "  重定位数：1",
                                 "  行号数：0",
                                 "  效验和：cafef00d",
                                 "  关联节号：74565",
                                 "  类型：5",
                                 "6、符号名：_far_away_symbol"}),
                           Crlf({"  值(地址)：40",
                                 "  所在区段：70000",
                                 "  符号类型：32",
                                 "  符号存储类型：2",
                                 "  附加记录数：1",
                                 "☆7 ~ 7 符号表占用",
                                 "  数据:",
                                 "  04030201 08070605 0c0b0a09 fffffffe 1234 00 00 ",
                                 "8、符号名：_undef",
                                 "  值(地址)：0",
                                 "  所在区段：0 (外部符号)"}),
                           Crlf({"9、符号名：_abs", "  值(地址)：5", "  所在区段：-1 (常量值)"}),
                           Crlf({"▲字符串表信息▲", stringTableLine}),
                           Crlf({"1、符号名：_far_away_symbol"})});
}

// A big object whose tables lie partly outside: the blocks end where the
// data does, as they do for a regular object.
TEST_F(BigObjectReport, TablesCutShort) {
  // Two sections and three symbol records: the section symbol, its auxiliary record and a symbol
  // with a long name. The image is built once, and each case below reads a shorter prefix of it,
  // so the counts in the headers still describe the whole object.
  CoffBuilder builder(ObjectForm::BigObject);
  builder.addSection({".text", 0, 0, {0xC3}, {}, {}, coff::kScnCode});
  builder.addSection({".data", 0, 0, {1, 2, 3, 4}, {}, {}, coff::kScnInitializedData});
  builder.addSectionSymbol(1);
  builder.addSymbol({"_a_long_symbol_name", 0, 2, 0, coff::kClassExternal, {}});
  CoffLayout layout;
  const Image whole = builder.build(&layout);
  struct Cut {
    std::string name;
    std::size_t size;
    std::vector<std::string> fragments;
    // How many section headings the report must show, which may be fewer than the section count in
    // the header.
    std::size_t sections;
  };
  // The first cut, at 116 bytes, leaves 20 of the second header's 40 bytes, so one section is
  // listed and the data total counts its single byte. The second leaves the auxiliary record one
  // byte short. The third keeps 18 bytes of the last symbol, enough for a regular record but not
  // for a 20-byte one. In the two symbol cuts the string table heading still follows the notice.
  const std::vector<Cut> cuts = {
      {"inside the second section header", 56 + 40 + 20, {Crlf({"[段数：2] ", "●段名：.text"}), "段数据总长：1"}, 1},
      {"inside the section symbol's auxiliary record", layout.symbolTableOffset + 20 + 19,
       {Crlf({"  附加记录数：1", "☆2 ~ 2 符号表占用", DataEndedLine(), "", "▲字符串表信息▲"})}, 2},
      {"inside a symbol record", layout.symbolTableOffset + 40 + 18,
       {Crlf({"符号数：3", "1、符号名：.text"}), Crlf({"  类型：0", DataEndedLine(), "", "▲字符串表信息▲"})}, 2},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.name);
    const ReportRun run = RunObjectReport(std::span(whole.data(), cut.size));
    ExpectInOrder(run.text, cut.fragments);
    EXPECT_EQ(CountOf(run.text, "●段名："), cut.sections);
    // The hex view gets the bytes that are present, not the size that the headers imply.
    EXPECT_EQ(run.handedCount, cut.size);
  }
}

// ---------------------------------------------------------------------------
// Anonymous objects.

// The header of an anonymous object: version, machine, stamp, class id, size
// of data and, for version 2, flags and the metadata's size and offset.
Image AnonymousHeader(std::uint16_t version, const std::array<std::uint8_t, 16>& classId, std::size_t dataSize = 0) {
  Image image;
  AppendU16(image, 0);
  AppendU16(image, 0xFFFF);
  AppendU16(image, version);
  AppendU16(image, coff::kMachineI386);
  AppendU32(image, 0x5F5E1000);
  AppendBytes(image, classId);
  AppendU32(image, static_cast<std::uint32_t>(dataSize));
  if (version >= 2) {
    AppendU32(image, 1);     // flags
    AppendU32(image, 0x20);  // metadata size
    AppendU32(image, 0x50);  // metadata offset
  }
  // Appends the filler data, so that the image really holds as many bytes as its size field says.
  image.resize(image.size() + dataSize, 0xAB);
  return image;
}

// Bytes that all differ show the order in which a class id is printed. The first three groups are
// little-endian numbers and the rest are plain bytes, so this prints as
// {04030201-0605-0807-090A-0B0C0D0E0FF0}.
constexpr std::array<std::uint8_t, 16> kUnknownClassId = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                                          0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0xF0};

// Runs the anonymous-object report over a copy of `data` of exactly its size.
ReportRun RunAnonymousReport(std::span<const std::uint8_t> data) {
  // A heap block with no spare bytes lets a memory checker catch a read past the end. It is
  // declared before the page, so it is destroyed after it and the hex view's pointer stays valid
  // for as long as the page lives.
  const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[data.size()]);
  std::copy(data.begin(), data.end(), block.get());
  TestPage page;
  Report report(page.page);
  ReportAnonymousObject(ByteView(block.get(), data.size()), report);
  ReportRun run;
  run.paneBytes = page.pane.text();
  run.text = ToUtf8(run.paneBytes);
  run.handOffs = page.hexView.calls();
  // Subtracting pointers only makes sense within one block, so the offset keeps its default when
  // the hex view was given no data.
  if (page.hexView.data() != nullptr) run.handedOffset = page.hexView.data() - block.get();
  run.handedCount = page.hexView.count();
  return run;
}

const std::string kAnonymousHeading = Crlf({"", "", "◆◆匿名对象数据：◆◆", "▲匿名对象头信息▲"});
const std::string kWholeProgramLine = "全程序优化对象 (以 /GL 编译)：其内容只有平台的链接器能读";

TEST(AnonymousObjectReport, HeaderOfEachClass) {
  ScopedTimeZone utc("UTC");
  struct Case {
    std::string name;
    Image data;
    std::string text;
  };
  const std::string lead = kAnonymousHeading + Crlf({"版本：2", "标识：0x014c ", "日期：2020年9月13日 (值：0x5f5e1000)"});
  // The two classes are crossed with the two versions. The flags and metadata lines depend on the
  // version alone, and the closing whole-program line on the class id alone, so version 1 with the
  // whole-program class has that line directly after the data length.
  const std::vector<Case> cases = {
      {"a whole-program object",
       AnonymousHeader(2, coff::kWholeProgramClassId, 12),
       lead + Crlf({"类标识：{0CB3FE38-D9A5-4DAB-AC9B-D6B6222653C2}", "数据长度：12", "标志：0x1", "元数据长度：32",
                    "元数据偏移：0x50 / 80", kWholeProgramLine})},
      {"an unknown class, version 2",
       AnonymousHeader(2, kUnknownClassId),
       lead + Crlf({"类标识：{04030201-0605-0807-090A-0B0C0D0E0FF0}", "数据长度：0", "标志：0x1", "元数据长度：32",
                    "元数据偏移：0x50 / 80"})},
      {"an unknown class, version 1: no flags or metadata",
       AnonymousHeader(1, kUnknownClassId),
       kAnonymousHeading + Crlf({"版本：1", "标识：0x014c ", "日期：2020年9月13日 (值：0x5f5e1000)",
                                 "类标识：{04030201-0605-0807-090A-0B0C0D0E0FF0}", "数据长度：0"})},
      {"a whole-program object of version 1",
       AnonymousHeader(1, coff::kWholeProgramClassId),
       kAnonymousHeading + Crlf({"版本：1", "标识：0x014c ", "日期：2020年9月13日 (值：0x5f5e1000)",
                                 "类标识：{0CB3FE38-D9A5-4DAB-AC9B-D6B6222653C2}", "数据长度：0", kWholeProgramLine})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReportRun run = RunAnonymousReport(c.data);
    EXPECT_EQ(run.text, c.text);
    EXPECT_EQ(run.handOffs, 1);
    EXPECT_EQ(run.handedOffset, 0);
    EXPECT_EQ(run.handedCount, c.data.size());
  }
}

// Each header cut short: what lies whole is shown, then the notice; nothing
// is read past the data (the copy is exactly its size).
TEST(AnonymousObjectReport, HeadersCutShort) {
  ScopedTimeZone utc("UTC");
  const std::string notice = Crlf({DataEndedLine()});
  // The lines after the version that come from the common 32 bytes. A version 2 header that lacks
  // its last field still shows these.
  const std::string v1Fields =
      Crlf({"标识：0x014c ", "日期：2020年9月13日 (值：0x5f5e1000)", "类标识：{0CB3FE38-D9A5-4DAB-AC9B-D6B6222653C2}",
            "数据长度：0"});
  const Image wholeProgram = AnonymousHeader(2, coff::kWholeProgramClassId);
  CoffBuilder big(ObjectForm::BigObject);
  const Image bigObject = big.build();
  struct Cut {
    std::string name;
    std::span<const std::uint8_t> data;
    std::string text;
  };
  // The common part is shown whole or not at all: with 6, 20 or 30 of its 32 bytes even the
  // version is left out. At 40 bytes the 12-byte version 2 part is incomplete, so none of its
  // lines appear, though the class is still named. At 52 of 56 bytes the big object lacks its
  // symbol count and is reported as an anonymous object with its 44 bytes of fields.
  const std::vector<Cut> cuts = {
      {"version only", std::span(wholeProgram.data(), 6), kAnonymousHeading + notice},
      {"inside the class id", std::span(wholeProgram.data(), 20), kAnonymousHeading + notice},
      {"inside the size of data", std::span(wholeProgram.data(), 30), kAnonymousHeading + notice},
      {"version 2 without its metadata offset", std::span(wholeProgram.data(), 40),
       kAnonymousHeading + Crlf({"版本：2"}) + v1Fields + Crlf({kWholeProgramLine}) + notice},
      {"a big object's header without its symbol count", std::span(bigObject.data(), 52),
       kAnonymousHeading +
           Crlf({"版本：2", "标识：0x014c ", "日期：1970年1月1日 (值：0x0)",
                 "类标识：{D1BAA1C7-BAEE-4BA9-AF20-FAF66AA4DCB8}", "数据长度：0", "标志：0x0", "元数据长度：0",
                 "元数据偏移：0x0 / 0"}) +
           notice},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.name);
    const ReportRun run = RunAnonymousReport(cut.data);
    EXPECT_EQ(run.text, cut.text);
    EXPECT_EQ(run.handedCount, cut.data.size());
  }
}

// A librarian-layout library holding a whole-program object, an object of an
// unknown class, a big object and a regular one: each member is listed, and
// analysed by its kind after its header lines.
TEST(AnonymousObjectReport, MembersOfALibrarianLayoutLibrary) {
  ScopedTimeZone utc("UTC");
  CoffBuilder big(ObjectForm::BigObject);
  big.addSection({".text", 0, 0, {0xC3}, {}, {}, coff::kScnCode});
  big.addSymbol({"_big", 0, 1, coff::kTypeFunction, coff::kClassExternal, {}});
  CoffBuilder regular;
  regular.addSection({".text", 0, 0, {0xC3}, {}, {}, coff::kScnCode});
  regular.addSymbol({"_regular", 0, 1, coff::kTypeFunction, coff::kClassExternal, {}});
  const std::vector<ArchiveMember> members = {
      {.name = "whole_program.obj", .data = AnonymousHeader(2, coff::kWholeProgramClassId, 24)},
      {.name = "unknown.obj", .data = AnonymousHeader(1, kUnknownClassId)},
      {.name = "big.obj", .data = big.build()},
      {.name = "regular.obj", .data = regular.build()},
  };
  TempDir dir;
  const std::string lib = (dir / "anonymous.lib").string();
  // The archive symbols name their members by zero-based position: _big is in the third member and
  // _regular in the fourth. The member list checked below numbers the same members from 1.
  WriteFile(lib, WriteWindowsArchive(members, {{"_big", 2}, {"_regular", 3}}));

  TestPage list;
  ASSERT_TRUE(ArchiveRequestWorker(RequestKind::ObjectMemberList, lib, list.page));
  EXPECT_EQ(list.memberList.entries(),
            (std::vector<std::string>{"1.whole_program.obj", "2.unknown.obj", "3.big.obj", "4.regular.obj"}));

  struct Case {
    std::int32_t index;
    std::string report;      // from the line after the member header
    std::string notInReport;
  };
  // The last string of each case is the heading of the other kind of report, so a member analysed
  // as the wrong kind, or as both, fails. The regular object differs from the big one in having no
  // version line.
  const std::vector<Case> cases = {
      {0,
       kAnonymousHeading + Crlf({"版本：2", "标识：0x014c ", "日期：2020年9月13日 (值：0x5f5e1000)",
                                 "类标识：{0CB3FE38-D9A5-4DAB-AC9B-D6B6222653C2}", "数据长度：24", "标志：0x1",
                                 "元数据长度：32", "元数据偏移：0x50 / 80", kWholeProgramLine}),
       "◆◆Obj数据：◆◆"},
      {1,
       kAnonymousHeading + Crlf({"版本：1", "标识：0x014c ", "日期：2020年9月13日 (值：0x5f5e1000)",
                                 "类标识：{04030201-0605-0807-090A-0B0C0D0E0FF0}", "数据长度：0"}),
       "◆◆Obj数据：◆◆"},
      {2, Crlf({"", "", "◆◆Obj数据：◆◆", "▲头信息▲", "版本：2", "标识：0x014c "}), "◆◆匿名对象数据：◆◆"},
      {3, Crlf({"", "", "◆◆Obj数据：◆◆", "▲头信息▲", "标识：0x014c ", "段数：1 "}), "◆◆匿名对象数据：◆◆"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(members[static_cast<std::size_t>(c.index)].name);
    TestPage page;
    ASSERT_TRUE(AnalyseSelectedMember(c.index, lib, page.page));
    const std::string text = page.Text();
    const std::size_t header = text.find("节长度：");
    ASSERT_NE(header, std::string::npos) << text;
    // Skips the line with the member's length and its two-byte line end, so the rest begins with
    // the two empty lines before the report heading. Only the start is compared, because the
    // reports of the big and the regular object go on with their tables.
    const std::string report = text.substr(text.find("\r\n", header) + 2);
    EXPECT_TRUE(report.starts_with(c.report)) << report;
    EXPECT_EQ(report.find(c.notInReport), std::string::npos);
    EXPECT_EQ(CountOf(text, DataEndedLine()), 0u);
    // The hex view must hold this member's own bytes, without its archive header or any
    // neighbouring member.
    EXPECT_EQ(page.hexView.bytes(), members[static_cast<std::size_t>(c.index)].data);
  }
}

}  // namespace
}  // namespace velmora::testing
