// The archive reports (linker members, long names, the object-member list),
// the requests that run them, and the checks on real archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive_request.h"
#include "archive/linker_members.h"
#include "archive/long_names.h"
#include "archive/member_walk.h"
#include "core/report.h"
#include "archive_writer.h"
#include "bytes.h"
#include "coff/coff_report.h"
#include "report_harness.h"

namespace velmora::testing {
namespace {

// The notice a report adds where its data stops short of what the counts promise. It carries its
// own line break, so the tests append it straight after the last complete row.
const std::string kDataEnded = "【数据已到末尾，其余内容无法读取】\r\n";

using ReportFn = int (*)(ByteView, Report&);

// Runs one report on a fresh page and hands back only the text. The return code of the report is
// dropped, so these tests judge the rows alone. The view borrows the caller's vector, which
// outlives the call.
std::string RunOn(ReportFn report, const std::vector<std::uint8_t>& data) {
  TestPage test;
  Report writer(test.page);
  report(ByteView(data.data(), data.size()), writer);
  return test.Text();
}

// Keeps NUL bytes only if the view's length covers them: a std::string built with an explicit
// length does, while a bare literal converted to a view ends at its first NUL.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The first linker member stores big-endian numbers: a count, that many 4-byte header offsets,
// then NUL-ended names. Two symbols give an offset table of 2 * 4 = 8 bytes, and the names take
// what is left, 22 - 4 - 8 = 10. Offsets print in hex without a prefix, so 0x1A2 appears as 1a2.
TEST(LinkerMembers, FirstLinkerMemberRowsAndNames) {
  std::vector<std::uint8_t> data;
  AppendBigU32(data, 2);
  AppendBigU32(data, 0x1A2);
  AppendBigU32(data, 0x10);
  // The length of 10 is spelled out because the text holds NUL bytes: "_alpha" and its end take 7,
  // "_b" and its end take 3. Without it the view would stop after "_alpha" and lose that name's
  // terminator too.
  AppendText(data, std::string_view("_alpha\0_b\0", 10));
  EXPECT_EQ(RunOn(ReportFirstLinkerMember, data),
            "\r\n符号个数：2\r\n长度：8\r\n  目标偏移：\r\n1：\t1a2\r\n2：\t10\r\n"
            "\r\n符号名称：2个\r\n长度：10\r\n1：\t_alpha\r\n2：\t_b\r\n");
}

// The second linker member is little-endian and has two counted tables: 4-byte member offsets,
// then 2-byte indices, one per symbol. Three symbols make an index table of 3 * 2 = 6 bytes.
// Indices print in hex like the offsets, which is why the value 10 shows as a.
TEST(LinkerMembers, SecondLinkerMemberTables) {
  std::vector<std::uint8_t> data;
  AppendU32(data, 2);
  AppendU32(data, 0x1A2);
  AppendU32(data, 0x200);
  AppendU32(data, 3);
  AppendU16(data, 10);
  AppendU16(data, 1);
  AppendU16(data, 2);
  AppendText(data, std::string_view("a\0bb\0ccc\0", 9));
  EXPECT_EQ(RunOn(ReportSecondLinkerMember, data),
            "\r\nObj Sec数量：2\r\n长度：8\r\n  Obj Sec偏移：\r\n1：\t1a2\r\n2：\t200\r\n"
            "\r\n符号数量：3\r\n长度：6\r\n  索引：\r\n1：\ta\r\n2：\t1\r\n3：\t2\r\n"
            "\r\n符号名称：3个\r\n长度：9\r\n1：\ta\r\n2：\tbb\r\n3：\tccc\r\n");
}

// Covers counts of zero, a count with the top bit set and a count of several hundred. The lengths
// shown are computed from the counts and the data size, not from the rows printed, so they can be
// checked even where a list is empty.
TEST(LinkerMembers, CountsAndLengthsAtTheirLimits) {
  struct Case {
    const char* what;
    ReportFn report;
    std::vector<std::uint8_t> data;
    std::string expected;
  };
  std::vector<std::uint8_t> n300;
  AppendBigU32(n300, 300);
  // The zeros up to byte 1204 are the 300 offsets of 4 bytes each.
  n300.resize(4 + 1200, 0);
  n300.resize(4 + 1200 + 300, 0);  // 300 empty names
  std::vector<std::uint8_t> negative;
  // Read as a signed 32-bit number this is -2147483647, so neither list prints a row. Four times
  // the count wraps around to 4, and the names length becomes 7 - 4 - 4 = -1, because the data is
  // the 4-byte count and three letters.
  AppendBigU32(negative, 0x80000001u);
  AppendText(negative, "abc");
  // One member offset and a symbol count of zero, with nothing after it. The two later headings
  // must still appear with length 0, and since no name is asked for, the missing data brings no
  // notice.
  std::vector<std::uint8_t> secondNoSymbols;
  AppendU32(secondNoSymbols, 1);
  AppendU32(secondNoSymbols, 0x44);
  AppendU32(secondNoSymbols, 0);
  const std::vector<Case> cases = {
      {"no symbols", ReportFirstLinkerMember, {0, 0, 0, 0, 'x', 'y'},
       "\r\n符号个数：0\r\n长度：0\r\n  目标偏移：\r\n\r\n符号名称：0个\r\n长度：2\r\n"},
      {"negative count", ReportFirstLinkerMember, negative,
       "\r\n符号个数：-2147483647\r\n长度：4\r\n  目标偏移：\r\n\r\n符号名称：-2147483647个\r\n长度：-1\r\n"},
      {"second, no symbols", ReportSecondLinkerMember, secondNoSymbols,
       "\r\nObj Sec数量：1\r\n长度：4\r\n  Obj Sec偏移：\r\n1：\t44\r\n\r\n符号数量：0\r\n长度：0\r\n  索引：\r\n"
       "\r\n符号名称：0个\r\n长度：0\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunOn(c.report, c.data), c.expected) << c.what;
  // The long case is checked in pieces: the table length 4 * 300 = 1200, then the seam where row
  // 300 of the offsets meets the names heading. An empty name still counts as a row, with nothing
  // after the tab.
  const std::string text = RunOn(ReportFirstLinkerMember, n300);
  EXPECT_NE(text.find("长度：1200\r\n  目标偏移：\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n300：\t0\r\n\r\n符号名称：300个\r\n长度：300\r\n1：\t\r\n"), std::string::npos);
}

// A list that runs out of data keeps the rows it could read and then shows the notice. The
// headings still state the lengths the counts call for, so a wrong count stays visible to the
// reader.
TEST(LinkerMembers, DataThatEndsEarlyEndsEachListWithTheNotice) {
  std::vector<std::uint8_t> first;
  AppendBigU32(first, 3);
  AppendBigU32(first, 0x60);
  AppendBigU32(first, 0x70);  // the third offset and every name are missing
  // Running out in the offsets does not stop this report: the names heading follows and gets a
  // notice of its own. Three offsets need 12 bytes, but the data has 12 in total including the
  // count, so the names length is 12 - 4 - 12 = -4.
  EXPECT_EQ(RunOn(ReportFirstLinkerMember, first),
            "\r\n符号个数：3\r\n长度：12\r\n  目标偏移：\r\n1：\t60\r\n2：\t70\r\n" + kDataEnded +
                "\r\n符号名称：3个\r\n长度：-4\r\n" + kDataEnded);

  std::vector<std::uint8_t> names;
  AppendBigU32(names, 2);
  AppendBigU32(names, 1);
  AppendBigU32(names, 2);
  AppendText(names, std::string_view("one\0tw", 6));  // the second name has no end
  // A last name without its NUL is still shown, here as tw, and the notice after it tells that the
  // name was not properly ended.
  EXPECT_EQ(RunOn(ReportFirstLinkerMember, names),
            "\r\n符号个数：2\r\n长度：8\r\n  目标偏移：\r\n1：\t1\r\n2：\t2\r\n\r\n符号名称：2个\r\n长度：6\r\n1：\tone\r\n2：\ttw\r\n" +
                kDataEnded);

  std::vector<std::uint8_t> second;
  AppendU32(second, 1000);  // a member count whose table is not there
  AppendU32(second, 0x10);
  // Unlike the first linker member, this report stops altogether when the offset table is cut. The
  // symbol count lies behind that table, so there is no known place to read it from and no later
  // heading is printed.
  EXPECT_EQ(RunOn(ReportSecondLinkerMember, second),
            "\r\nObj Sec数量：1000\r\n长度：4000\r\n  Obj Sec偏移：\r\n1：\t10\r\n" + kDataEnded);

  // Too few bytes for even the first count give the notice alone, without a heading.
  EXPECT_EQ(RunOn(ReportFirstLinkerMember, {0, 0}), kDataEnded);
  EXPECT_EQ(RunOn(ReportSecondLinkerMember, {}), kDataEnded);
}

// Pins the limit from both sides: a name of 1000 bytes is printed, one of 1001 ends the report
// with the out-of-memory message. That message has no line break after it, and the third name must
// not follow although the count of 3 includes it.
TEST(LinkerMembers, NamesUpTo1000BytesAreShown) {
  const std::string longest(1000, 'k');
  std::vector<std::uint8_t> data;
  AppendBigU32(data, 3);
  for (int i = 0; i < 3; ++i) AppendBigU32(data, 0);
  AppendText(data, longest);
  data.push_back(0);
  AppendText(data, std::string(1001, 'z'));
  data.push_back(0);
  AppendText(data, "never");
  data.push_back(0);
  const std::string text = RunOn(ReportFirstLinkerMember, data);
  // The piece of the 1000-byte name is cut at 1023 bytes like every piece.
  EXPECT_NE(text.find("1：\t" + longest + "\r\n保存符号长度内存不足"), std::string::npos);
  EXPECT_TRUE(text.ends_with("保存符号长度内存不足"));
}

// Each row shows a running number, the byte offset of the name in the member, and the name. The
// offset is what an object's header refers to, so it must count terminators as well: "ab" and a
// NUL put the next name at 3, while "ab/\n" puts it at 4.
TEST(LongNames, RowsUpToTheFirstEmptyName) {
  struct Case {
    std::string data;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {std::string("ab\0cde\0\0\0", 9), "1：(0)\tab\r\n2：(3)\tcde\r\n"},
      {std::string("\0ab\0", 4), ""},
      {"", ""},
      {std::string("ab\0unended", 10), "1：(0)\tab\r\n2：(3)\tunended\r\n" + kDataEnded},
      {std::string("ab\0", 3) + std::string(1001, 'q'), "1：(0)\tab\r\n保存符号长度内存不足"},
      // GNU names end in "/\n"; a name may hold a '/' of its own.
      {std::string("ab/\ncde/\n\0", 10), "1：(0)\tab\r\n2：(4)\tcde\r\n"},
      // The pad byte that GNU tools leave at the end is a name without an end.
      {"ab/\n\n", "1：(0)\tab\r\n2：(4)\t\n\r\n" + kDataEnded},
      {std::string("ab/\nc/d\0e/\n", 12), "1：(0)\tab\r\n2：(4)\tc/d\r\n3：(8)\te\r\n"},
      {std::string(1000, 'g') + "/\nnext/\n", "1：(0)\t" + std::string(1000, 'g').substr(0, 1014) + "\r\n2：(1002)\tnext\r\n"},
      {std::string(1001, 'g') + "/\n", "保存符号长度内存不足"},
  };
  // An empty name ends the list quietly and so does the end of the data right after a terminator.
  // Only a name that is still open when the data runs out brings the notice. A name over 1000
  // bytes ends the list with the message instead, after the rows already written.
  for (const Case& c : cases) EXPECT_EQ(RunOn(ReportLongNames, Bytes(c.data)), c.expected);
}

// --- Requests on files ---

class ArchiveRequests : public ::testing::Test {
 protected:
  // The date rows are formed in local time, and the stamps used in these tests include exact
  // midnights in UTC. Without a fixed zone, 1673827200 would show as 15 January instead of 16
  // January anywhere west of Greenwich.
  void SetUp() override { utc_.emplace("UTC"); }

  // Puts a file into the fixture's own directory and returns its full path, the form in which the
  // requests and the command lines take it.
  std::string Write(std::string_view name, const std::vector<std::uint8_t>& bytes) {
    const auto path = (dir_ / name).string();
    WriteFile(path, bytes);
    return path;
  }

  TempDir dir_;
  std::optional<ScopedTimeZone> utc_;
};

// Walks through the checks in the order a request meets them: a usable path, a file that opens,
// the archive signature, then the member asked for. Each failure leaves just its own message in
// the pane.
TEST_F(ArchiveRequests, ChecksBeforeTheAnalysisReplaceThePaneText) {
  const std::string object = Write("a.obj", {0x4C, 0x01, 0, 0});
  const std::string signatureOnly = Write("sig.lib", Bytes("!<arch>\n"));
  struct Case {
    std::string path;
    RequestKind kind;
    std::string expected;
    bool ok;
  };
  // The four characters of a.li are turned away as if no file were named, while the five of b.lib
  // get as far as opening the file. The .obj path and the directory also pass the first check and
  // fail only on the signature. An archive of nothing but the signature is a valid empty list, yet
  // has no first linker member to show.
  const std::vector<Case> cases = {
      {"", RequestKind::FirstLinkerMember, "请指定要分析的文件!!!", false},
      {"a.li", RequestKind::ObjectMemberList, "请指定要分析的文件!!!", false},
      {"b.lib", RequestKind::FirstLinkerMember, "打开指定分析文件错误!!!", false},
      {(dir_ / "missing.lib").string(), RequestKind::LongNamesMember, "打开指定分析文件错误!!!", false},
      {object, RequestKind::SecondLinkerMember, object + " 不是lib文件格式", false},
      {dir_.path().string(), RequestKind::FirstLinkerMember, dir_.path().string() + " 不是lib文件格式", false},
      {signatureOnly, RequestKind::ObjectMemberList, "", true},
      {signatureOnly, RequestKind::FirstLinkerMember, "分析lib文件没有找到该数据块指定节0 未搜索到", false},
  };
  for (const Case& c : cases) {
    TestPage test;
    // Old text and an old entry are planted first. The text has to vanish even when the request
    // succeeds with nothing to print, and the entry has to survive, which also keeps the analyse
    // button on after a failure.
    test.pane.SetText("earlier text");
    test.memberList.AddEntry("1.kept");
    EXPECT_EQ(ArchiveRequestWorker(c.kind, c.path, test.page), c.ok) << c.path;
    EXPECT_EQ(test.Text(), c.expected) << c.path;
    // Requests of kinds 0 to 3 never empty the list themselves.
    EXPECT_EQ(test.memberList.Count(), 1);
    EXPECT_TRUE(test.memberList.analyseEnabled());
  }
}

// Calls the inner function with a bare number, since the kind 4 lies past the four known kinds, 0
// to 3. The outcome is both a message and the failed state of the report.
TEST_F(ArchiveRequests, UnknownKindSetsItsMessage) {
  const std::string path = Write("sig.lib", Bytes("!<arch>\n"));
  TestPage test;
  Report report(test.page);
  OpenFile file(path);
  RunArchiveRequest(4, file, report);
  EXPECT_EQ(test.Text(), "指定节错误");
  EXPECT_TRUE(report.failed());
}

// An archive in the Windows layout around real objects that clang compiles.
class WindowsLayoutArchive : public ArchiveRequests {
 protected:
  // The base setup must run as well, or the dates below would depend on the machine's time zone.
  // The two compiled objects serve three members: the first and the third share the bytes of
  // objects_[0] and differ in name and date.
  void SetUp() override {
    ArchiveRequests::SetUp();
    for (const char* source : {"module_with_long_name", "helper"}) {
      const auto obj = dir_ / (std::string(source) + ".obj");
      RunTool("clang-19 --target=i686-pc-windows-msvc -c " VELMORA_TEST_DATA "/" + std::string(source) + ".c -o " +
              obj.string());
      objects_.push_back(ReadBytes(obj));
    }
    members_ = {{.name = "objects/module_with_long_name.obj", .data = objects_[0], .date = 1673827200},
                {.name = "helper.obj", .data = objects_[1], .date = 1672444800},
                {.name = "objects/module_with_long_name_again.obj", .data = objects_[0]}};
    // The number beside each symbol is the index in members_ of the member that defines it, not an
    // offset. The writer turns it into the offset of that member's header and reports those
    // offsets through layout_.
    const std::vector<ArchiveSymbol> symbols = {{"_a_function_with_a_rather_long_name", 0},
                                                {"_external_value", 0},
                                                {"_helper_defined_elsewhere", 1},
                                                {"_helper_table", 1},
                                                {"_greeting", 2}};
    bytes_ = WriteWindowsArchive(members_, symbols, &layout_);
    path_ = Write("windows.lib", bytes_);
  }

  // Expects success without stopping the test, so a failing request still returns its text for the
  // checks that follow.
  std::string Run(RequestKind kind, TestPage& test) {
    EXPECT_TRUE(ArchiveRequestWorker(kind, path_, test.page)) << test.Text();
    return test.Text();
  }

  std::vector<std::vector<std::uint8_t>> objects_;
  std::vector<ArchiveMember> members_;
  std::vector<std::uint8_t> bytes_;
  // Holds where the writer placed the headers, counted from the start of the file, so that the
  // tests can compare offsets without working them out from the bytes.
  ArchiveLayout layout_;
  std::string path_;
};

// Cross-checks the symbol rows against an independent reader. Offsets from the report are
// translated into member names through the known layout, then the pairs are compared with those of
// llvm-nm.
TEST_F(WindowsLayoutArchive, FirstLinkerMemberAgreesWithLlvmNm) {
  TestPage test;
  const auto lines = Lines(Run(RequestKind::FirstLinkerMember, test));
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], "第1节名称：/");
  // llvm-nm names each symbol's member; the report gives its header offset.
  std::map<std::string, std::string> memberAt;
  std::vector<std::pair<std::string, std::string>> nm;
  for (const std::string& line : Lines(RunTool("llvm-nm-19 --print-armap " + path_))) {
    const auto in = line.find(" in ");
    // The lines of interest read "symbol in member". Cutting at the separator, 4 characters long,
    // gives the pair, and other lines such as headings are passed over.
    if (in != std::string::npos) nm.emplace_back(line.substr(0, in), line.substr(in + 4));
  }
  ASSERT_EQ(nm.size(), 5u);
  for (std::size_t m = 0; m < members_.size(); ++m) {
    std::ostringstream hex;
    // The key is written in hex without a prefix, the same form as the report's rows, so a row's
    // text can be looked up directly.
    hex << std::hex << layout_.memberOffsets[m];
    memberAt[hex.str()] = members_[m].name;
  }
  const auto count = std::find(lines.begin(), lines.end(), "符号个数：5");
  ASSERT_NE(count, lines.end());
  const auto names = std::find(lines.begin(), lines.end(), "符号名称：5个");
  ASSERT_NE(names, lines.end());
  // llvm-nm reads the symbols from the second linker member, in name order:
  // compare the pairs of name and member.
  std::vector<std::pair<std::string, std::string>> reported;
  for (std::size_t i = 0; i < nm.size(); ++i) {
    // The first offset row stands three lines below the count line, after the length and the
    // column heading. Names have no column heading, so their rows begin two lines below.
    const std::string offsetRow = *(count + 3 + static_cast<long>(i));
    const std::string nameRow = *(names + 2 + static_cast<long>(i));
    const std::string prefix = std::to_string(i + 1) + "：\t";
    ASSERT_EQ(offsetRow.rfind(prefix, 0), 0u) << offsetRow;
    ASSERT_EQ(nameRow.rfind(prefix, 0), 0u) << nameRow;
    // An offset that matches no member header yields an empty member name here, which makes the
    // comparison below fail instead of hiding the wrong offset.
    reported.emplace_back(nameRow.substr(prefix.size()), memberAt[offsetRow.substr(prefix.size())]);
  }
  std::sort(reported.begin(), reported.end());
  std::sort(nm.begin(), nm.end());
  EXPECT_EQ(reported, nm);
  // The hex view received the member's header and data.
  EXPECT_EQ(test.hexView.count(), 60 + (layout_.secondLinkerOffset - layout_.firstLinkerOffset - 60) -
                                      ((layout_.secondLinkerOffset - layout_.firstLinkerOffset) % 2));
}

// The second linker member must list the header offset of each of the three objects in archive
// order, whatever symbols they define.
TEST_F(WindowsLayoutArchive, SecondLinkerMemberListsEveryMemberOffset) {
  TestPage test;
  const auto lines = Lines(Run(RequestKind::SecondLinkerMember, test));
  EXPECT_EQ(lines[0], "第2节名称：/");
  const auto count = std::find(lines.begin(), lines.end(), "Obj Sec数量：3");
  ASSERT_NE(count, lines.end());
  for (std::size_t m = 0; m < 3; ++m) {
    std::ostringstream row;
    // The row number goes in before the switch to hex, so it stays decimal as in the report and
    // only the offset is written in hex.
    row << m + 1 << "：\t" << std::hex << layout_.memberOffsets[m];
    EXPECT_EQ(*(count + 3 + static_cast<long>(m)), row.str());
  }
  EXPECT_NE(std::find(lines.begin(), lines.end(), "符号数量：5"), lines.end());
}

// Covers the long-names report and the full member list on the same archive. The first long name
// has 33 characters and a NUL, so the second begins at 34. The short helper.obj lives in its
// header and takes no room there.
TEST_F(WindowsLayoutArchive, LongNamesAndTheMemberList) {
  TestPage names;
  EXPECT_EQ(Lines(Run(RequestKind::LongNamesMember, names))[0], "第3节名称：//");
  EXPECT_NE(names.Text().find("1：(0)\tobjects/module_with_long_name.obj\r\n2：(34)\tobjects/module_with_long_name_again.obj\r\n"),
            std::string::npos)
      << names.Text();

  TestPage list;
  const std::string text = Run(RequestKind::ObjectMemberList, list);
  // Entries are numbered from 1 and count the objects only; the three special members in front of
  // them do not appear.
  EXPECT_EQ(list.memberList.entries(),
            (std::vector<std::string>{"1.objects/module_with_long_name.obj", "2.helper.obj",
                                      "3.objects/module_with_long_name_again.obj"}));
  EXPECT_TRUE(list.memberList.analyseEnabled());
  // The total leaves out the 8 bytes of the archive signature. A member with a long name gets an
  // extra line with its offset, /0 here, which helper.obj lacks because its name stands in the
  // header.
  EXPECT_EQ(text.rfind("★★数据总长：" + std::to_string(bytes_.size() - 8) + "★★\r\nObj数据第4-1节名称：objects/module_with_long_name.obj\r\n长名偏移：/0\r\n日期：2023年1月16日\r\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("Obj数据第4-2节名称：helper.obj\r\n日期：2022年12月31日\r\n"), std::string::npos);
  // The total belongs to the top of the text only. The search starts at 10, past the beginning of
  // the first heading, so a hit would mean that it was repeated for a later member.
  EXPECT_EQ(text.find("★★数据总长", 10), std::string::npos);
  EXPECT_TRUE(text.ends_with("节长度：" + std::to_string(objects_[0].size()) + "\r\n\r\n"));
}

// The index passed in counts from 0 while the heading counts from 1, so index 1 is shown as 4-2.
// The request replaces the pane text and leaves the member list alone.
TEST_F(WindowsLayoutArchive, ChosenMemberGetsItsHeaderAndTheObjectReport) {
  for (std::int32_t index = 0; index < 3; ++index) {
    TestPage test;
    test.pane.SetText("cleared first");
    ASSERT_TRUE(AnalyseSelectedMember(index, path_, test.page));
    const std::string text = test.Text();
    EXPECT_EQ(text.rfind("Obj数据第4-" + std::to_string(index + 1) + "节名称：" + members_[index].name + "\r\n", 0), 0u);
    EXPECT_TRUE(test.memberList.entries().empty());
    // The object part is the report of the member's own bytes.
    const auto& object = objects_[static_cast<std::size_t>(index == 1 ? 1 : 0)];
    TestPage alone;
    Report report(alone.page);
    ReportCoffObject(ByteView(object.data(), object.size()), report);
    EXPECT_TRUE(text.ends_with(alone.Text()));
    // For a chosen object the hex view gets the data without the 60-byte archive header, unlike
    // the request for the first linker member, which sends both.
    EXPECT_EQ(test.hexView.count(), object.size());
    EXPECT_EQ(test.hexView.bytes(), object);
  }
  TestPage beyond;
  // Three objects have the indices 0 to 2, so 3 is the first one past the end. The message repeats
  // the index as given, counted from 0.
  EXPECT_FALSE(AnalyseSelectedMember(3, path_, beyond.page));
  EXPECT_EQ(beyond.Text(), "分析lib文件没有找到该数据块指定节3 未搜索到");
}

// One page is used throughout, so the order of requests matters: each step checks the button
// against the list that the earlier steps left behind.
TEST_F(ArchiveRequests, ListAndAnalyseButtonAfterEachRequest) {
  TestPage test;
  const auto file = Write("three.lib", WriteWindowsArchive({}, {}));
  const auto object = Write("x.obj", {0x4C, 0x01});
  EXPECT_FALSE(ArchiveRequestWorker(RequestKind::ObjectMemberList, file, test.page));
  EXPECT_FALSE(test.memberList.analyseEnabled());
  // The archive has its three special members and no object. The walk looks for the first object
  // at index 3, which is the number in the message.
  EXPECT_TRUE(test.Text().ends_with("分析lib文件没有找到该数据块指定节3 未搜索到")) << test.Text();

  std::vector<ArchiveMember> members = {{.name = "m.obj", .data = {1, 2, 3}}};
  const auto one = Write("one.lib", WriteWindowsArchive(members, {}));
  EXPECT_TRUE(ArchiveRequestWorker(RequestKind::ObjectMemberList, one, test.page));
  EXPECT_TRUE(test.memberList.analyseEnabled());
  // This request does not touch the list, so the entry from the previous one is still there and
  // the button stays on.
  EXPECT_TRUE(ArchiveRequestWorker(RequestKind::FirstLinkerMember, one, test.page));
  EXPECT_TRUE(test.memberList.analyseEnabled());
  // The list button empties the list before its request starts.
  test.memberList.RemoveAll();
  // With the list emptied and a file that is no archive, nothing refills it, and the button has to
  // go off again.
  EXPECT_FALSE(ArchiveRequestWorker(RequestKind::ObjectMemberList, object, test.page));
  EXPECT_FALSE(test.memberList.analyseEnabled());
}

// Runs the list on a page that holds text back beyond its limit, so the expected ending appears
// only if the limit was raised in time.
TEST_F(ArchiveRequests, LongListsRaiseThePaneLimitAndStayWhole) {
  // 2000 members of odd size: every walk has a budget of its own, and the
  // list outgrows the pane's first limit many times over.
  std::vector<ArchiveMember> members;
  // append rather than "m" + text: GCC 12 warns of a false overlap there at -O3.
  for (int i = 0; i < 2000; ++i) {
    members.push_back({.name = std::string("m").append(std::to_string(i)).append(".obj"), .data = {1, 2, 3}});
  }
  const auto path = Write("many.lib", WriteWindowsArchive(members, {}));
  TestPage test(/*enforceLimit=*/true);
  ASSERT_TRUE(ArchiveRequestWorker(RequestKind::ObjectMemberList, path, test.page));
  EXPECT_EQ(test.memberList.Count(), 2000);
  const std::string text = test.Text();
  EXPECT_TRUE(text.ends_with("节长度：3\r\n\r\n")) << text.substr(text.size() - 200);
  // Compares with the bytes the pane itself stores rather than the converted text from Text(),
  // since the limit applies to the former.
  EXPECT_GT(test.pane.Limit(), static_cast<std::int32_t>(test.pane.text().size()));
  TestPage last;
  // The last object is the farthest walk through the file. Each 3-byte member is followed by a pad
  // byte, so a reader that ignored the padding would lose its place long before index 1999.
  EXPECT_TRUE(AnalyseSelectedMember(1999, path, last.page));
  EXPECT_EQ(Lines(last.Text())[0], "Obj数据第4-2000节名称：m1999.obj");
}

// --- Archives as the tools of the field write them ---

// What a request of kinds 0 to 2 shows for each special member: the header's
// name line, or the line that says the archive lacks the member.
struct SpecialLines {
  std::string first, second, longNames;
};

// The names `llvm-ar-19 t` prints, and the symbols `llvm-nm-19` prints for each
// member in archive order.
std::vector<std::string> LlvmArNames(const std::string& path) {
  auto names = Lines(RunTool("llvm-ar-19 t " + ShellQuoted(path)));
  // The output ends with a line break, which leaves an empty last line that would otherwise count
  // as a member name.
  if (!names.empty() && names.back().empty()) names.pop_back();
  return names;
}

std::vector<std::vector<std::string>> LlvmNmSymbolsByMember(const std::string& path) {
  std::vector<std::vector<std::string>> members;
  for (const std::string& line : Lines(RunTool("llvm-nm-19 --no-sort " + ShellQuoted(path)))) {
    if (line.empty()) continue;
    // A line ending in a colon names a member and opens its entry, even if no symbol follows,
    // which keeps the positions in step with the archive. For symbol lines the last word is the
    // name. Without a space, rfind gives npos, and adding 1 wraps to 0, so the whole line is kept.
    if (line.back() == ':') {
      members.emplace_back();
    } else if (!members.empty()) {
      members.back().push_back(line.substr(line.rfind(' ') + 1));
    }
  }
  return members;
}

class RealArchives : public ArchiveRequests {
 protected:
  // Compiles the test sources into objects with long and short names.
  std::string CompileObjects(const std::vector<std::string>& names) {
    // Each path is added with a space in front, so the result can be put directly behind an
    // archive name in a command. The two sources take turns: of three names the first and third
    // come from module_with_long_name.c and the second from helper.c.
    std::string objects;
    const char* sources[] = {"module_with_long_name", "helper"};
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string obj = (dir_ / names[i]).string();
      RunTool("clang-19 --target=i686-pc-windows-msvc -c " VELMORA_TEST_DATA "/" + std::string(sources[i % 2]) +
              ".c -o " + obj);
      objects += " " + obj;
    }
    return objects;
  }

  // An import library of a small .def with code, data and ordinal exports.
  std::string DllToolImportLibrary(const std::string& machine) {
    const std::string def = (dir_ / "vtest.def").string();
    // The stream is a temporary that closes at the end of this statement, so the definition is
    // fully on disk before the tool below reads it.
    std::ofstream(def) << "LIBRARY vtest.dll\nEXPORTS\n  code_export\n  data_export DATA\n"
                          "  ordinal_only @7 NONAME\n  named_with_hint @9\n";
    const std::string path = (dir_ / ("import-" + machine + ".lib")).string();
    RunTool("llvm-dlltool-19 -m " + machine + " -d " + def + " -l " + path);
    return path;
  }

  // Runs the requests for the three special members, each on a page of its own. The expected line
  // decides which outcome is checked: a text starting with the "lacks" wording must be the entire
  // output of a failed request, other lines must open a successful one.
  void ExpectSpecialLines(const std::string& path, const SpecialLines& expected) {
    const RequestKind kinds[] = {RequestKind::FirstLinkerMember, RequestKind::SecondLinkerMember,
                                 RequestKind::LongNamesMember};
    const std::string* lines[] = {&expected.first, &expected.second, &expected.longNames};
    for (int k = 0; k < 3; ++k) {
      TestPage test;
      const bool ok = ArchiveRequestWorker(kinds[k], path, test.page);
      const std::string text = test.Text();
      if (lines[k]->starts_with("该lib文件没有")) {
        // The line alone: no other member's header, data or bytes.
        EXPECT_FALSE(ok);
        EXPECT_EQ(text, *lines[k] + "\r\n") << path << " kind " << k;
        EXPECT_EQ(test.hexView.calls(), 0);
      } else {
        EXPECT_TRUE(ok) << text;
        EXPECT_EQ(Lines(text)[0], *lines[k]) << path << " kind " << k;
        EXPECT_EQ(test.hexView.calls(), 1);
      }
    }
  }

  // The member list names what llvm-ar prints, in order, numbered from 1.
  std::vector<std::string> ExpectListAsLlvmAr(const std::string& path) {
    // Returns the names printed by llvm-ar so that callers can go on to analyse the members by the
    // same indices. The list must match entirely, in number as well as order.
    TestPage list;
    EXPECT_TRUE(ArchiveRequestWorker(RequestKind::ObjectMemberList, path, list.page)) << list.Text();
    const auto names = LlvmArNames(path);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < names.size(); ++i) expected.push_back(std::to_string(i + 1) + "." + names[i]);
    EXPECT_EQ(list.memberList.entries(), expected) << path;
    EXPECT_EQ(list.memberList.analyseEnabled(), !names.empty());
    return names;
  }
};

// These GNU archives hold a symbol table, then long names, then objects. There is no second linker
// member, so that request names what it found in second place, and the long names are found at
// position 2 instead of 3.
TEST_F(RealArchives, MingwLibrariesListEveryMemberAndAnalyseIt) {
  for (const char* library : {"libkernel32.a", "libmingwex.a", "libmoldname.a"}) {
    const std::string path = std::string("/usr/i686-w64-mingw32/lib/") + library;
    SCOPED_TRACE(path);
    ExpectSpecialLines(path, {"第1节名称：/", "该lib文件没有第二链接器成员，第2节名称：//", "第2节名称：//"});
    const auto names = ExpectListAsLlvmAr(path);
    // Without an entry the last index below would be -1 and the loop would have nothing real to
    // check.
    ASSERT_FALSE(names.empty());
    const auto count = static_cast<std::int32_t>(names.size());
    // The first, a middle and the last member stand for the whole library, where the list check
    // above has already covered the names of them all.
    for (const std::int32_t index : {0, count / 2, count - 1}) {
      TestPage test;
      EXPECT_TRUE(AnalyseSelectedMember(index, path, test.page)) << index;
      const std::string text = test.Text();
      EXPECT_EQ(Lines(text)[0], "Obj数据第4-" + std::to_string(index + 1) + "节名称：" + names[static_cast<std::size_t>(index)]);
      EXPECT_NE(text.find("◆◆Obj数据：◆◆\r\n▲头信息▲\r\n标识：0x014c \r\n"), std::string::npos) << text;
    }
    TestPage beyond;
    EXPECT_FALSE(AnalyseSelectedMember(count, path, beyond.page));
    EXPECT_EQ(beyond.Text(), "分析lib文件没有找到该数据块指定节" + std::to_string(count) + " 未搜索到");
  }
}

// Builds the same kind of objects into four layouts, with special members that range from three
// down to none. The reports have to recognise what stands at the front instead of relying on fixed
// positions.
TEST_F(RealArchives, LlvmLibAndLlvmArLayouts) {
  const std::string objects = CompileObjects({"a_module_with_a_rather_long_file_name.obj", "short.obj",
                                              "another_module_with_a_long_name.obj"});
  const std::string shortObjects = CompileObjects({"one.obj", "two.obj"});
  const std::string llvmLib = (dir_ / "llvm-lib.lib").string();
  const std::string gnuLib = (dir_ / "gnu.lib").string();
  const std::string withMap = (dir_ / "rcs.lib").string();
  const std::string noMap = (dir_ / "rcS.lib").string();
  RunTool("llvm-lib-19 /out:" + llvmLib + objects);
  RunTool("llvm-ar-19 --format=gnu rcs " + gnuLib + objects);
  RunTool("llvm-ar-19 --format=gnu rcs " + withMap + shortObjects);
  RunTool("llvm-ar-19 --format=gnu rcS " + noMap + shortObjects);

  ExpectSpecialLines(llvmLib, {"第1节名称：/", "第2节名称：/", "第3节名称：//"});
  ExpectSpecialLines(gnuLib, {"第1节名称：/", "该lib文件没有第二链接器成员，第2节名称：//", "第2节名称：//"});
  // Short names need no long-names member, so the first object follows the symbol table directly.
  // The "lacks" line quotes the name field as stored, with the slash that ends it in GNU archives,
  // whereas the member list shows it without.
  ExpectSpecialLines(withMap, {"第1节名称：/", "该lib文件没有第二链接器成员，第2节名称：one.obj/",
                               "该lib文件没有长名成员，第2节名称：one.obj/"});
  // The capital S leaves out the symbol table. The first object then stands at position 1, and all
  // three requests report that same member in place of the one they wanted.
  ExpectSpecialLines(noMap, {"该lib文件没有第一链接器成员，第1节名称：one.obj/",
                             "该lib文件没有第二链接器成员，第1节名称：one.obj/",
                             "该lib文件没有长名成员，第1节名称：one.obj/"});
  for (const std::string& path : {llvmLib, gnuLib, withMap, noMap}) {
    SCOPED_TRACE(path);
    const auto names = ExpectListAsLlvmAr(path);
    for (std::size_t index = 0; index < names.size(); ++index) {
      TestPage test;
      EXPECT_TRUE(AnalyseSelectedMember(static_cast<std::int32_t>(index), path, test.page));
      EXPECT_EQ(Lines(test.Text())[0], "Obj数据第4-" + std::to_string(index + 1) + "节名称：" + names[index]);
      EXPECT_NE(test.Text().find("◆◆Obj数据：◆◆"), std::string::npos);
    }
  }

  // The GNU long names end in "/\n", which is not part of a name; the
  // librarian's end in NUL.
  for (const std::string& path : {llvmLib, gnuLib}) {
    SCOPED_TRACE(path);
    TestPage longNames;
    ArchiveRequestWorker(RequestKind::LongNamesMember, path, longNames.page);
    const std::string text = longNames.Text();
    EXPECT_NE(text.find("\r\n1：(0)\t"), std::string::npos) << text;
    EXPECT_NE(text.find("a_module_with_a_rather_long_file_name.obj\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("another_module_with_a_long_name.obj\r\n"), std::string::npos) << text;
    TestPage member;
    ASSERT_TRUE(AnalyseSelectedMember(0, path, member.page));
    // The first object has a long name in both archives, and its name is the first in the table,
    // so its header refers to offset 0.
    EXPECT_EQ(Lines(member.Text())[1], "长名偏移：/0");
  }
}

// Import libraries mix ordinary objects with short import members. The test sorts them by the
// heading of their report and collects the import rows by symbol name, because the order of the
// members is not what is being tested.
TEST_F(RealArchives, ImportLibrariesShowEachImportHeader) {
  struct Export {
    std::string name;
    std::string type;
    std::string nameType;
    std::string hint;
  };
  for (const std::string machine : {"i386", "i386:x86-64"}) {
    SCOPED_TRACE(machine);
    // 32-bit x86 puts an underscore before C names, x64 does not. The same difference shows in the
    // name type: on x86 the loader has to drop that prefix, which is type 2, and on x64 the name
    // is used as it is, type 1.
    const bool x86 = machine == "i386";
    const std::string prefix = x86 ? "_" : "";
    const std::string path = DllToolImportLibrary(machine);
    ExpectSpecialLines(path, {"第1节名称：/", "第2节名称：/", "该lib文件没有长名成员，第3节名称：vtest.dll/"});
    const auto names = ExpectListAsLlvmAr(path);
    const auto symbols = LlvmNmSymbolsByMember(path);
    // The loop uses one index for both lists, so they have to agree in length before
    // symbols[index] is read.
    ASSERT_EQ(symbols.size(), names.size());
    std::map<std::string, std::string> imported;  // symbol name -> its import header's lines
    int objects = 0;
    for (std::size_t index = 0; index < names.size(); ++index) {
      TestPage test;
      ASSERT_TRUE(AnalyseSelectedMember(static_cast<std::int32_t>(index), path, test.page));
      const std::string text = test.Text();
      const auto heading = text.find("◆◆导入数据：◆◆");
      if (heading == std::string::npos) {
        // The import descriptors are objects and keep their object reports.
        EXPECT_NE(text.find("◆◆Obj数据：◆◆"), std::string::npos) << text;
        ++objects;
        continue;
      }
      EXPECT_EQ(text.find("◆◆Obj数据"), std::string::npos);
      const auto lines = Lines(text.substr(heading));
      // Counted from the import heading, the lines run up to the DLL name at index 10, so 11 lines
      // are needed before the fixed positions below can be used.
      ASSERT_GE(lines.size(), 11u) << text;
      // The label is measured in bytes, as its Chinese characters take several bytes each in
      // UTF-8.
      const std::string symbol = lines[9].substr(std::string("符号名：").size());
      EXPECT_EQ(lines[10], "DLL名：vtest.dll");
      EXPECT_EQ(lines[3], x86 ? "标识：0x014c " : "标识：0x8664 ");
      // llvm-nm shows the imported symbol's __imp_ name for this member.
      const auto& nm = symbols[index];
      EXPECT_NE(std::find(nm.begin(), nm.end(), "__imp_" + symbol), nm.end()) << symbol;
      imported[symbol] = lines[6] + "|" + lines[7] + "|" + lines[8];
      // The hex view got the member's data, as for an object.
      EXPECT_EQ(test.hexView.calls(), 1);
    }
    // The three objects are the import descriptor, the null descriptor that closes the directory,
    // and the null thunk. The four exports account for the import members.
    EXPECT_EQ(objects, 3);
    // The ordinals 7 and 9 come from the definition file. NONAME turns the first into an import by
    // ordinal, type 0, while the second keeps its name and only carries 9 as the hint.
    const std::map<std::string, std::string> expected = {
        {prefix + "code_export", "序号/提示：0|导入类型：0 (代码)|名称类型：" + std::string(x86 ? "2 (名称去前缀)" : "1 (名称)")},
        {prefix + "data_export", "序号/提示：0|导入类型：1 (数据)|名称类型：" + std::string(x86 ? "2 (名称去前缀)" : "1 (名称)")},
        {prefix + "ordinal_only", "序号/提示：7|导入类型：0 (代码)|名称类型：0 (序号)"},
        {prefix + "named_with_hint", "序号/提示：9|导入类型：0 (代码)|名称类型：" + std::string(x86 ? "2 (名称去前缀)" : "1 (名称)")},
    };
    EXPECT_EQ(imported, expected);
  }
}

// A short import member's data: the 20-byte import header and two names.
std::vector<std::uint8_t> ImportMemberData(std::uint16_t machine, std::uint32_t stamp, std::uint16_t hint,
                                           std::uint16_t typeBits, std::string_view names) {
  // The leading 0 and 0xFFFF mark a short import instead of an object header. The size field is
  // taken from the names as given, so the caller must supply their NULs and can leave one out on
  // purpose. In the type bits, the lowest two are the import type and the next three the name
  // type.
  std::vector<std::uint8_t> data;
  AppendU16(data, 0);
  AppendU16(data, 0xFFFF);
  AppendU16(data, 0);  // version
  AppendU16(data, machine);
  AppendU32(data, stamp);
  AppendU32(data, static_cast<std::uint32_t>(names.size()));
  AppendU16(data, hint);
  AppendU16(data, typeBits);
  AppendText(data, names);
  return data;
}

// The librarian layout without a long-names member ("/", "/", objects), with
// short import members among the objects.
TEST_F(ArchiveRequests, LibrarianLayoutWithoutLongNamesAndWithImportMembers) {
  const std::string objectPath = (dir_ / "alpha.obj").string();
  RunTool("clang-19 --target=i686-pc-windows-msvc -c " VELMORA_TEST_DATA "/helper.c -o " + objectPath);
  // The third member has the two marks and the machine but stops after 8 of the 20 header bytes.
  // In the fourth, 7 << 2 | 3 sets both type fields to values without a name, and the DLL name
  // ends without a NUL.
  const std::vector<ArchiveMember> members = {
      {.name = "alpha.obj", .data = ReadBytes(objectPath)},
      // CONST import (type 2) by undecorated name (3), hint 0x102.
      {.name = "vtest.dll", .data = ImportMemberData(0x14C, 1673827200, 0x102, 2 | (3 << 2), std::string_view("_imported\0vtest.dll\0", 20))},
      {.name = "cut.dll", .data = {0, 0, 0xFF, 0xFF, 0, 0, 0x4C, 0x01}},
      {.name = "open.dll", .data = ImportMemberData(0x14C, 0, 1, 7 << 2 | 3, std::string_view("_sym\0open.d", 11))},
  };
  ArchiveLayout layout;
  const std::string path = Write("nolongnames.lib", WriteWindowsArchive(members, {{"_imported", 1}}, &layout,
                                                                         LongNamesMember::WhenNeeded));
  // An offset of 0 stands for a member that was not written, since offset 0 of the file belongs to
  // the signature. The names are short enough for their headers, so none was needed.
  ASSERT_EQ(layout.longNamesOffset, 0u);

  for (const auto& [kind, line] : std::vector<std::pair<RequestKind, std::string>>{
           {RequestKind::FirstLinkerMember, "第1节名称：/"}, {RequestKind::SecondLinkerMember, "第2节名称：/"}}) {
    TestPage test;
    EXPECT_TRUE(ArchiveRequestWorker(kind, path, test.page));
    EXPECT_EQ(Lines(test.Text())[0], line);
  }
  TestPage longNames;
  EXPECT_FALSE(ArchiveRequestWorker(RequestKind::LongNamesMember, path, longNames.page));
  EXPECT_EQ(longNames.Text(), "该lib文件没有长名成员，第3节名称：alpha.obj/\r\n");
  EXPECT_EQ(longNames.hexView.calls(), 0);

  TestPage list;
  ASSERT_TRUE(ArchiveRequestWorker(RequestKind::ObjectMemberList, path, list.page));
  EXPECT_EQ(list.memberList.entries(), (std::vector<std::string>{"1.alpha.obj", "2.vtest.dll", "3.cut.dll", "4.open.dll"}));
  // The last member has 20 + 11 = 31 data bytes and one pad byte, which makes 32. Its header adds
  // 60, and the signature's 8 bytes are taken off as in the other totals.
  EXPECT_EQ(list.Text().rfind("★★数据总长：" + std::to_string(layout.memberOffsets.back() + 60 + 32 - 8) +
                                  "★★\r\nObj数据第4-1节名称：alpha.obj\r\n",
                              0),
            0u)
      << list.Text();

  TestPage object;
  ASSERT_TRUE(AnalyseSelectedMember(0, path, object.page));
  EXPECT_NE(object.Text().find("◆◆Obj数据：◆◆\r\n▲头信息▲\r\n标识：0x014c \r\n"), std::string::npos);

  TestPage imported;
  ASSERT_TRUE(AnalyseSelectedMember(1, path, imported.page));
  // Two dates appear: the first belongs to the archive header and the second to the import header.
  // The member length is 40, of which 20 are the import header and 20 the names. The hint 0x102
  // prints in decimal as 258.
  EXPECT_EQ(imported.Text(),
            "Obj数据第4-2节名称：vtest.dll\r\n日期：2023年11月14日\r\n用户ID： \r\n组ID： \r\n模式：100666\r\n节长度：40\r\n"
            "\r\n\r\n◆◆导入数据：◆◆\r\n▲导入头信息▲\r\n版本：0\r\n标识：0x014c \r\n日期：2023年1月16日 (值：0x63c49380)\r\n"
            "数据长度：20\r\n序号/提示：258\r\n导入类型：2 (常量)\r\n名称类型：3 (名称去修饰)\r\n符号名：_imported\r\nDLL名：vtest.dll\r\n");
  EXPECT_EQ(imported.hexView.bytes(), members[1].data);

  // Import members cut short: the names and header stop at the member's end.
  TestPage cut;
  ASSERT_TRUE(AnalyseSelectedMember(2, path, cut.page));
  // The marks are enough to choose the import report, but the header is incomplete, so no field is
  // printed, not even the machine that is present.
  EXPECT_TRUE(cut.Text().ends_with("节长度：8\r\n\r\n\r\n◆◆导入数据：◆◆\r\n▲导入头信息▲\r\n" + kDataEnded)) << cut.Text();
  EXPECT_EQ(cut.hexView.count(), 8u);
  TestPage open;
  ASSERT_TRUE(AnalyseSelectedMember(3, path, open.page));
  // Unnamed values keep their number and are labelled as unknown. The unended DLL name is shown as
  // far as it goes, followed by the notice.
  EXPECT_TRUE(open.Text().ends_with("导入类型：3 (未知)\r\n名称类型：7 (未知)\r\n符号名：_sym\r\nDLL名：open.d\r\n" + kDataEnded))
      << open.Text();
}

// A GNU-layout archive with no object member: the list walks for index 2.
TEST_F(ArchiveRequests, GnuLayoutWithoutObjects) {
  // Built by hand from the signature and two members, because the Windows writer adds a second
  // linker member. The first member's four zero bytes are a symbol count of 0.
  std::vector<std::uint8_t> bytes(archive::kMagic.begin(), archive::kMagic.end());
  AppendMember(bytes, {"/", "0", "0", "0", "0", ""}, std::vector<std::uint8_t>(4));
  AppendMember(bytes, {"//", "0", "", "", "", ""}, Bytes("name_of_some_length.o/\n"));
  const std::string path = Write("gnu.lib", bytes);
  TestPage list;
  EXPECT_FALSE(ArchiveRequestWorker(RequestKind::ObjectMemberList, path, list.page));
  EXPECT_EQ(list.Text(), "分析lib文件没有找到该数据块指定节2 未搜索到");
  TestPage names;
  EXPECT_TRUE(ArchiveRequestWorker(RequestKind::LongNamesMember, path, names.page));
  EXPECT_TRUE(names.Text().starts_with("第2节名称：//\r\n")) << names.Text();
  // The 23 data bytes end right after the name's "/\n", so the name is complete and no notice
  // follows.
  EXPECT_TRUE(names.Text().ends_with("节长度：23\r\n1：(0)\tname_of_some_length.o\r\n")) << names.Text();
  TestPage member;
  EXPECT_FALSE(AnalyseSelectedMember(0, path, member.page));
  // With no object in the archive, the message gives the position where the objects would begin,
  // 2, and not the chosen index 0.
  EXPECT_EQ(member.Text(), "分析lib文件没有找到该数据块指定节2 未搜索到");
}

// --- The report tool ---

CommandRun Tool(const std::string& arguments) {
  // Error output is thrown away, so the captured text is what the tool writes to standard output,
  // and the exit code tells how it went.
  return RunCommand(std::string(VELMORA_REPORT_TOOL) + " " + arguments + " 2>/dev/null");
}

// Compares the tool with the page that the same request fills. Raw output must equal the pane's
// own bytes, while the normal form is UTF-8 with plain line feeds.
TEST_F(WindowsLayoutArchive, ReportToolPrintsThePaneAndTellsFailures) {
  TestPage pane;
  Run(RequestKind::ObjectMemberList, pane);
  const CommandRun raw = Tool("--raw members " + path_);
  EXPECT_EQ(raw.exitCode, 0);
  EXPECT_EQ(raw.output, pane.pane.text());
  std::string utf8 = pane.Text();
  // Erases the carriage return of each pair and keeps the line feed. Every pass removes one pair,
  // so the loop ends.
  for (std::size_t at; (at = utf8.find("\r\n")) != std::string::npos;) utf8.erase(at, 1);
  EXPECT_EQ(Tool("members " + path_).output, utf8);
  EXPECT_EQ(Tool("--list members " + path_).output,
            "1.objects/module_with_long_name.obj\n2.helper.obj\n3.objects/module_with_long_name_again.obj\n");
  const CommandRun member = Tool("member 2 " + path_);
  EXPECT_EQ(member.exitCode, 0);
  EXPECT_EQ(member.output.rfind("Obj数据第4-2节名称：helper.obj\n", 0), 0u);

  // The tool counts members from 1, so 4 becomes index 3, and the message shows that index. A
  // request that fails still prints its message to standard output and exits with 1.
  const CommandRun missing = Tool("member 4 " + path_);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.output, "分析lib文件没有找到该数据块指定节3 未搜索到");
  EXPECT_EQ(Tool("first-linker " + (dir_ / "none.lib").string()).exitCode, 1);
  // Exit code 2 is for wrong arguments: no command, no path, an unknown command or option, a
  // member number that is 0 or not a number, or --list with something other than members. The file
  // x.lib does not exist here, so getting 2 and not 1 shows that the arguments are checked before
  // the file is opened.
  for (const char* usage : {"", "members", "bogus " VELMORA_TEST_DATA, "member 0 x.lib", "member x x.lib",
                            "--list first-linker x.lib", "--nope members x.lib"}) {
    EXPECT_EQ(Tool(usage).exitCode, 2) << usage;
  }
  EXPECT_EQ(Tool("--help").exitCode, 0);
}

// The number given to the tool must pick the entry with the same number in the list, however many
// special members come first. In this archive object 2 is the second member; in the Windows layout
// it is the fifth.
TEST_F(RealArchives, ReportToolNumbersMembersAsTheListDoes) {
  // No symbol table and no long names: the objects begin at the first member.
  const std::string path = (dir_ / "plain.a").string();
  RunTool("llvm-ar-19 rcS " + path + CompileObjects({"one.obj", "two.obj"}));
  EXPECT_EQ(Tool("--list members " + path).output, "1.one.obj\n2.two.obj\n");
  const CommandRun second = Tool("member 2 " + path);
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.output.rfind("Obj数据第4-2节名称：two.obj\n", 0), 0u) << second.output;
  const CommandRun lacking = Tool("first-linker " + path);
  EXPECT_EQ(lacking.exitCode, 1);
  // The "lacks" line reaches standard output with its line break reduced to a line feed, and the
  // request counts as failed.
  EXPECT_EQ(lacking.output, "该lib文件没有第一链接器成员，第1节名称：one.obj/\n");
}

}  // namespace
}  // namespace velmora::testing
