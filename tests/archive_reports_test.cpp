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
#include "archive/report.h"
#include "archive_writer.h"
#include "bytes.h"
#include "coff/coff_report.h"
#include "report_harness.h"

namespace velmora::testing {
namespace {

// Kept as std::string rather than a plain literal, so that the expected texts below can be joined
// to it with +. Adjacent literals are merged first, and then one operand of each + is already a
// std::string.
const std::string kDataEnded = "【数据已到末尾，其余内容无法读取】\r\n";

using ReportFn = int (*)(ByteView, Report&);

// Gives each run a fresh page and reads the result back as text. The report's int result is
// dropped here, so these tests judge a report by its text alone, even where the data ends early.
std::string RunOn(ReportFn report, const std::vector<std::uint8_t>& data) {
  TestPage test;
  Report writer(test.page);
  report(ByteView(data.data(), data.size()), writer);
  return test.Text();
}

// The iterator pair keeps NUL bytes inside the text, because the length comes from the view and
// not from a terminator.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The first linker member holds big-endian numbers: a count, that many 4-byte offsets, then the
// NUL-ended names. Both lengths are worked out rather than stored: 2 offsets of 4 bytes give 8,
// and the 18 bytes of data less 4 and 8 leave 10 for the names. Offsets are shown in hex without a
// prefix.
TEST(LinkerMembers, FirstLinkerMemberRowsAndNames) {
  std::vector<std::uint8_t> data;
  AppendBigU32(data, 2);
  AppendBigU32(data, 0x1A2);
  AppendBigU32(data, 0x10);
  // The explicit length keeps the inner NULs, which a plain literal would lose at the first one: 7
  // bytes for _alpha and its end, 3 for _b and its end.
  AppendText(data, std::string_view("_alpha\0_b\0", 10));
  EXPECT_EQ(RunOn(ReportFirstLinkerMember, data),
            "\r\n符号个数：2\r\n长度：8\r\n  目标偏移：\r\n1：\t1a2\r\n2：\t10\r\n"
            "\r\n符号名称：2个\r\n长度：10\r\n1：\t_alpha\r\n2：\t_b\r\n");
}

// Here the numbers are little-endian and two tables come before the names. The index table has 2
// bytes per symbol, so 3 symbols give length 6. The names' length is what is left: 31 bytes less 4
// + 8 for the members and 4 + 6 for the symbols makes 9.
TEST(LinkerMembers, SecondLinkerMemberTables) {
  std::vector<std::uint8_t> data;
  AppendU32(data, 2);
  AppendU32(data, 0x1A2);
  AppendU32(data, 0x200);
  AppendU32(data, 3);
  // An index of 10 has to appear as "a", which tells hex from decimal. It also lies beyond the two
  // members, and the report prints it as it stands, without matching it against the offset table.
  AppendU16(data, 10);
  AppendU16(data, 1);
  AppendU16(data, 2);
  AppendText(data, std::string_view("a\0bb\0ccc\0", 9));
  EXPECT_EQ(RunOn(ReportSecondLinkerMember, data),
            "\r\nObj Sec数量：2\r\n长度：8\r\n  Obj Sec偏移：\r\n1：\t1a2\r\n2：\t200\r\n"
            "\r\n符号数量：3\r\n长度：6\r\n  索引：\r\n1：\ta\r\n2：\t1\r\n3：\t2\r\n"
            "\r\n符号名称：3个\r\n长度：9\r\n1：\ta\r\n2：\tbb\r\n3：\tccc\r\n");
}

// Rows are compared whole where the text is short. The 300-name data is searched for two pieces
// instead: the heading after the length, and the place where the last offset row meets the names'
// heading.
TEST(LinkerMembers, CountsAndLengthsAtTheirLimits) {
  struct Case {
    const char* what;
    ReportFn report;
    std::vector<std::uint8_t> data;
    std::string expected;
  };
  std::vector<std::uint8_t> n300;
  AppendBigU32(n300, 300);
  // The resize appends zero bytes: 1200 for 300 offsets of 4 bytes each. The next one adds 300
  // more, each of them the end of a name without characters.
  n300.resize(4 + 1200, 0);
  n300.resize(4 + 1200 + 300, 0);  // 300 empty names
  std::vector<std::uint8_t> negative;
  // Read as a signed 32-bit number this is -2147483647. Four times that wraps to 4 in 32 bits, so
  // the offsets' length shows as 4, and the names' length is 7 - 4 - 4 = -1. A negative count
  // lists no rows and brings no notice.
  AppendBigU32(negative, 0x80000001u);
  AppendText(negative, "abc");
  // The data stops right after a symbol count of zero: 12 bytes, all used by the two counts and
  // one offset. Both later lengths are therefore 0, and an empty list at the end of the data is no
  // early end.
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
  const std::string text = RunOn(ReportFirstLinkerMember, n300);
  EXPECT_NE(text.find("长度：1200\r\n  目标偏移：\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n300：\t0\r\n\r\n符号名称：300个\r\n长度：300\r\n1：\t\r\n"), std::string::npos);
}

// A cut in the offsets does not stop the first linker member's report: it still prints the names'
// heading, and each list gets its own notice. The second member's report stops at its first cut
// table.
TEST(LinkerMembers, DataThatEndsEarlyEndsEachListWithTheNotice) {
  std::vector<std::uint8_t> first;
  // Three offsets need 12 bytes but only 8 follow the count. The names' length is computed from
  // the count all the same: 12 bytes in all, less 4 and 12, gives -4.
  AppendBigU32(first, 3);
  AppendBigU32(first, 0x60);
  AppendBigU32(first, 0x70);  // the third offset and every name are missing
  EXPECT_EQ(RunOn(ReportFirstLinkerMember, first),
            "\r\n符号个数：3\r\n长度：12\r\n  目标偏移：\r\n1：\t60\r\n2：\t70\r\n" + kDataEnded +
                "\r\n符号名称：3个\r\n长度：-4\r\n" + kDataEnded);

  std::vector<std::uint8_t> names;
  AppendBigU32(names, 2);
  AppendBigU32(names, 1);
  AppendBigU32(names, 2);
  // Length 6 leaves out the literal's own NUL. The characters that are there, "tw", still get
  // their row before the notice.
  AppendText(names, std::string_view("one\0tw", 6));  // the second name has no end
  EXPECT_EQ(RunOn(ReportFirstLinkerMember, names),
            "\r\n符号个数：2\r\n长度：8\r\n  目标偏移：\r\n1：\t1\r\n2：\t2\r\n\r\n符号名称：2个\r\n长度：6\r\n1：\tone\r\n2：\ttw\r\n" +
                kDataEnded);

  std::vector<std::uint8_t> second;
  // The stated length is 1000 * 4 = 4000 although only 4 bytes follow. One row is printed, then
  // the notice, and no symbol heading comes after it.
  AppendU32(second, 1000);  // a member count whose table is not there
  AppendU32(second, 0x10);
  EXPECT_EQ(RunOn(ReportSecondLinkerMember, second),
            "\r\nObj Sec数量：1000\r\n长度：4000\r\n  Obj Sec偏移：\r\n1：\t10\r\n" + kDataEnded);

  // With too few bytes for the count itself, the notice is the whole text and no heading is
  // printed.
  EXPECT_EQ(RunOn(ReportFirstLinkerMember, {0, 0}), kDataEnded);
  EXPECT_EQ(RunOn(ReportSecondLinkerMember, {}), kDataEnded);
}

// The limit is tried from both sides: 1000 bytes are shown, 1001 end the report with a message in
// place of the row.
TEST(LinkerMembers, NamesUpTo1000BytesAreShown) {
  const std::string longest(1000, 'k');
  std::vector<std::uint8_t> data;
  AppendBigU32(data, 3);
  // The offsets' values do not matter here, but their 12 bytes must be present, because the names
  // are looked for after them.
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
  // Nothing may follow the message: neither the third name nor the notice for data that ended.
  EXPECT_TRUE(text.ends_with("保存符号长度内存不足"));
}

// Each row has a number, the name's decimal offset in the table and the name. In the first case
// "cde" starts at 3, after "ab" and its NUL, and the empty name at 7 ends the list. Empty data
// gives no text at all, unlike the linker members' reports, while a name without its NUL is shown
// and followed by the notice.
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
  };
  for (const Case& c : cases) EXPECT_EQ(RunOn(ReportLongNames, Bytes(c.data)), c.expected);
}

// --- Requests on files ---

class ArchiveRequests : public ::testing::Test {
 protected:
  // The reports print member dates as calendar days, so the zone is fixed. The dates used below
  // are midnight in UTC, and a zone west of it would show the day before.
  void SetUp() override { utc_.emplace("UTC"); }

  // Puts the bytes under the test's own directory and returns the full path, which the requests
  // and the command-line tools take as a string.
  std::string Write(std::string_view name, const std::vector<std::uint8_t>& bytes) {
    const auto path = (dir_ / name).string();
    WriteFile(path, bytes);
    return path;
  }

  TempDir dir_;
  // Optional so that SetUp can build it in place. It then lives as long as the fixture, which
  // googletest creates anew for each test.
  std::optional<ScopedTimeZone> utc_;
};

// The rows follow the order of the checks. An empty path and the four-character "a.li" get the
// message for no file, "b.lib" gets as far as the open, and a file or directory that opens but
// lacks the signature is named in the message. An archive with only its signature passes them all:
// listing its objects succeeds with no text, while asking for the first linker member fails with
// section number 0.
TEST_F(ArchiveRequests, ChecksBeforeTheAnalysisReplaceThePaneText) {
  const std::string object = Write("a.obj", {0x4C, 0x01, 0, 0});
  const std::string signatureOnly = Write("sig.lib", Bytes("!<arch>\n"));
  struct Case {
    std::string path;
    RequestKind kind;
    std::string expected;
    bool ok;
  };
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
    // Old text in the pane makes the comparison below prove a replacement. This matters most for
    // the row that expects an empty text.
    test.pane.SetText("earlier text");
    test.memberList.AddEntry("1.kept");
    EXPECT_EQ(ArchiveRequestWorker(c.kind, c.path, test.page), c.ok) << c.path;
    EXPECT_EQ(test.Text(), c.expected) << c.path;
    // Requests of kinds 0 to 3 never empty the list themselves.
    EXPECT_EQ(test.memberList.Count(), 1);
    // The button stays enabled even after a failed request, because the list still has its entry.
    EXPECT_TRUE(test.memberList.analyseEnabled());
  }
}

TEST_F(ArchiveRequests, UnknownKindSetsItsMessage) {
  const std::string path = Write("sig.lib", Bytes("!<arch>\n"));
  TestPage test;
  Report report(test.page);
  OpenFile file(path);
  // Called directly with a number outside the kinds 0 to 3. The file is a valid, open archive, so
  // the failure can only come from the kind. It is told through the report's failed state and the
  // message.
  RunArchiveRequest(4, file, report);
  EXPECT_EQ(test.Text(), "指定节错误");
  EXPECT_TRUE(report.failed());
}

// An archive in the Windows layout around real objects that clang compiles.
class WindowsLayoutArchive : public ArchiveRequests {
 protected:
  // The base set-up runs first, since it fixes the time zone the dates depend on. The objects are
  // compiled in the order that members_ and the symbols' member indices rely on: 0 is the module,
  // 1 is the helper.
  void SetUp() override {
    ArchiveRequests::SetUp();
    for (const char* source : {"module_with_long_name", "helper"}) {
      const auto obj = dir_ / (std::string(source) + ".obj");
      RunTool("clang-14 --target=i686-pc-windows-msvc -c " VELMORA_TEST_DATA "/" + std::string(source) + ".c -o " +
              obj.string());
      objects_.push_back(ReadBytes(obj));
    }
    // Two names are too long for the 16-byte name field of a member header and go to the
    // long-names member, while helper.obj fits. The third member repeats the first one's bytes
    // under another name, so members have to be told apart by position and name, not by content.
    members_ = {{.name = "objects/module_with_long_name.obj", .data = objects_[0], .date = 1673827200},
                {.name = "helper.obj", .data = objects_[1], .date = 1672444800},
                {.name = "objects/module_with_long_name_again.obj", .data = objects_[0]}};
    // Each symbol carries the index of its member. _greeting comes last though it sorts before the
    // _helper names, so the order by member differs from the order by name.
    const std::vector<ArchiveSymbol> symbols = {{"_a_function_with_a_rather_long_name", 0},
                                                {"_external_value", 0},
                                                {"_helper_defined_elsewhere", 1},
                                                {"_helper_table", 1},
                                                {"_greeting", 2}};
    // The writer also fills in layout_, from which the tests take the offsets they expect in the
    // reports.
    bytes_ = WriteWindowsArchive(members_, symbols, &layout_);
    path_ = Write("windows.lib", bytes_);
  }

  // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT. The
  // pane's text is added to the failure, as it holds the request's error message.
  std::string Run(RequestKind kind, TestPage& test) {
    EXPECT_TRUE(ArchiveRequestWorker(kind, path_, test.page)) << test.Text();
    return test.Text();
  }

  std::vector<std::vector<std::uint8_t>> objects_;
  std::vector<ArchiveMember> members_;
  std::vector<std::uint8_t> bytes_;
  ArchiveLayout layout_;
  std::string path_;
};

TEST_F(WindowsLayoutArchive, FirstLinkerMemberAgreesWithLlvmNm) {
  TestPage test;
  const auto lines = Lines(Run(RequestKind::FirstLinkerMember, test));
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], "第1节名称：/");
  // llvm-nm names each symbol's member; the report gives its header offset.
  std::map<std::string, std::string> memberAt;
  std::vector<std::pair<std::string, std::string>> nm;
  for (const std::string& line : Lines(RunTool("llvm-nm-14 --print-armap " + path_))) {
    const auto in = line.find(" in ");
    // Splits "symbol in member" at the separator, whose 4 characters are skipped. Lines without
    // it, such as headings, are passed over.
    if (in != std::string::npos) nm.emplace_back(line.substr(0, in), line.substr(in + 4));
  }
  ASSERT_EQ(nm.size(), 5u);
  for (std::size_t m = 0; m < members_.size(); ++m) {
    std::ostringstream hex;
    // Written in lower-case hex without a prefix, the form of the report's offset rows, so that a
    // row's text can serve as the key.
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
    // The first offset row is 3 lines below the count, after the length and the column heading.
    // The names have no column heading, so their first row is 2 lines below theirs.
    const std::string offsetRow = *(count + 3 + static_cast<long>(i));
    const std::string nameRow = *(names + 2 + static_cast<long>(i));
    const std::string prefix = std::to_string(i + 1) + "：\t";
    // Both rows must carry the same number before they are joined, since the link between a symbol
    // and its offset is only their equal position in the two lists.
    ASSERT_EQ(offsetRow.rfind(prefix, 0), 0u) << offsetRow;
    ASSERT_EQ(nameRow.rfind(prefix, 0), 0u) << nameRow;
    // An offset that belongs to no member gives an empty name from the map, and the comparison
    // with llvm-nm then fails.
    reported.emplace_back(nameRow.substr(prefix.size()), memberAt[offsetRow.substr(prefix.size())]);
  }
  std::sort(reported.begin(), reported.end());
  std::sort(nm.begin(), nm.end());
  EXPECT_EQ(reported, nm);
  // The hex view received the member's header and data.
  EXPECT_EQ(test.hexView.count(), 60 + (layout_.secondLinkerOffset - layout_.firstLinkerOffset - 60) -
                                      ((layout_.secondLinkerOffset - layout_.firstLinkerOffset) % 2));
}

TEST_F(WindowsLayoutArchive, SecondLinkerMemberListsEveryMemberOffset) {
  TestPage test;
  const auto lines = Lines(Run(RequestKind::SecondLinkerMember, test));
  EXPECT_EQ(lines[0], "第2节名称：/");
  const auto count = std::find(lines.begin(), lines.end(), "Obj Sec数量：3");
  ASSERT_NE(count, lines.end());
  for (std::size_t m = 0; m < 3; ++m) {
    std::ostringstream row;
    // The row number is written before the stream is switched to hex, so only the offset is
    // affected.
    row << m + 1 << "：\t" << std::hex << layout_.memberOffsets[m];
    EXPECT_EQ(*(count + 3 + static_cast<long>(m)), row.str());
  }
  EXPECT_NE(std::find(lines.begin(), lines.end(), "符号数量：5"), lines.end());
}

TEST_F(WindowsLayoutArchive, LongNamesAndTheMemberList) {
  TestPage names;
  EXPECT_EQ(Lines(Run(RequestKind::LongNamesMember, names))[0], "第3节名称：//");
  // The second offset is 34 because the first name has 33 characters and a NUL. helper.obj is
  // missing from the table, so the table's row 2 is the archive's third object.
  EXPECT_NE(names.Text().find("1：(0)\tobjects/module_with_long_name.obj\r\n2：(34)\tobjects/module_with_long_name_again.obj\r\n"),
            std::string::npos)
      << names.Text();

  TestPage list;
  const std::string text = Run(RequestKind::ObjectMemberList, list);
  EXPECT_EQ(list.memberList.entries(),
            (std::vector<std::string>{"1.objects/module_with_long_name.obj", "2.helper.obj",
                                      "3.objects/module_with_long_name_again.obj"}));
  EXPECT_TRUE(list.memberList.analyseEnabled());
  // The total leaves out the 8 bytes of the archive signature. rfind with position 0 tests only
  // the start of the text. The line with the long-name offset belongs to members named through the
  // table; helper.obj goes straight on to its date.
  EXPECT_EQ(text.rfind("★★数据总长：" + std::to_string(bytes_.size() - 8) + "★★\r\nObj数据第4-1节名称：objects/module_with_long_name.obj\r\n长名偏移：/0\r\n日期：2023年1月16日\r\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("Obj数据第4-2节名称：helper.obj\r\n日期：2022年12月31日\r\n"), std::string::npos);
  // The search starts inside the first heading, past its beginning, so a hit would be a second
  // one. The total belongs to the walk as a whole, not to each member.
  EXPECT_EQ(text.find("★★数据总长", 10), std::string::npos);
  EXPECT_TRUE(text.ends_with("节长度：" + std::to_string(objects_[0].size()) + "\r\n\r\n"));
}

TEST_F(WindowsLayoutArchive, ChosenMemberGetsItsHeaderAndTheObjectReport) {
  for (std::int32_t index = 0; index < 3; ++index) {
    TestPage test;
    // The check that the member's heading stands at position 0 shows that this text was cleared.
    test.pane.SetText("cleared first");
    ASSERT_TRUE(AnalyseSelectedMember(index, path_, test.page));
    const std::string text = test.Text();
    EXPECT_EQ(text.rfind("Obj数据第4-" + std::to_string(index + 1) + "节名称：" + members_[index].name + "\r\n", 0), 0u);
    EXPECT_TRUE(test.memberList.entries().empty());
    // The object part is the report of the member's own bytes.
    const auto& object = objects_[static_cast<std::size_t>(index == 1 ? 1 : 0)];
    // The same object is reported on a page of its own, straight from the compiled bytes. If its
    // text ends the member's report, the object was read relative to its own start and not to the
    // archive's.
    TestPage alone;
    Report report(alone.page);
    ReportCoffObject(ByteView(object.data(), object.size()), report);
    EXPECT_TRUE(text.ends_with(alone.Text()));
    // For a chosen object the hex view holds the data alone, while for a linker member it also
    // receives the 60-byte header.
    EXPECT_EQ(test.hexView.count(), object.size());
    EXPECT_EQ(test.hexView.bytes(), object);
  }
  TestPage beyond;
  // The index counts from 0, so with three members 2 is the last one that exists.
  EXPECT_FALSE(AnalyseSelectedMember(3, path_, beyond.page));
  EXPECT_EQ(beyond.Text(), "分析lib文件没有找到该数据块指定节3 未搜索到");
}

TEST_F(ArchiveRequests, ListAndAnalyseButtonAfterEachRequest) {
  // One page serves all the requests in turn, because the test is about what each leaves behind.
  // The button follows the list: it is off while the list is empty and on once it has an entry,
  // whichever request ran last.
  TestPage test;
  // An archive with its special members but no objects. Unlike a file with only the signature,
  // listing it fails.
  const auto file = Write("three.lib", WriteWindowsArchive({}, {}));
  const auto object = Write("x.obj", {0x4C, 0x01});
  EXPECT_FALSE(ArchiveRequestWorker(RequestKind::ObjectMemberList, file, test.page));
  EXPECT_FALSE(test.memberList.analyseEnabled());
  EXPECT_TRUE(test.Text().ends_with("分析lib文件没有找到该数据块指定节3 未搜索到")) << test.Text();

  // Three bytes are no COFF object, yet listing succeeds: the list is made without analysing the
  // members' contents.
  std::vector<ArchiveMember> members = {{.name = "m.obj", .data = {1, 2, 3}}};
  const auto one = Write("one.lib", WriteWindowsArchive(members, {}));
  EXPECT_TRUE(ArchiveRequestWorker(RequestKind::ObjectMemberList, one, test.page));
  EXPECT_TRUE(test.memberList.analyseEnabled());
  EXPECT_TRUE(ArchiveRequestWorker(RequestKind::FirstLinkerMember, one, test.page));
  EXPECT_TRUE(test.memberList.analyseEnabled());
  // The list button empties the list before its request starts.
  test.memberList.RemoveAll();
  EXPECT_FALSE(ArchiveRequestWorker(RequestKind::ObjectMemberList, object, test.page));
  EXPECT_FALSE(test.memberList.analyseEnabled());
}

TEST_F(ArchiveRequests, LongListsRaiseThePaneLimitAndStayWhole) {
  // 2000 members of odd size: every walk has a budget of its own, and the
  // list outgrows the pane's first limit many times over.
  std::vector<ArchiveMember> members;
  // append rather than "m" + text: GCC 12 warns of a false overlap there at -O3.
  for (int i = 0; i < 2000; ++i) {
    // Three bytes of data are followed by a pad byte, as members start on even offsets. A walk
    // that missed one pad would lose every header after it.
    members.push_back({.name = std::string("m").append(std::to_string(i)).append(".obj"), .data = {1, 2, 3}});
  }
  const auto path = Write("many.lib", WriteWindowsArchive(members, {}));
  // With the limit enforced, the full text can only arrive if the limit is raised in time. The
  // last member's closing lines are then the proof that nothing was cut off.
  TestPage test(/*enforceLimit=*/true);
  ASSERT_TRUE(ArchiveRequestWorker(RequestKind::ObjectMemberList, path, test.page));
  EXPECT_EQ(test.memberList.Count(), 2000);
  const std::string text = test.Text();
  EXPECT_TRUE(text.ends_with("节长度：3\r\n\r\n")) << text.substr(text.size() - 200);
  EXPECT_GT(test.pane.Limit(), static_cast<std::int32_t>(test.pane.text().size()));
  TestPage last;
  EXPECT_TRUE(AnalyseSelectedMember(1999, path, last.page));
  // Names count from 0 and sections from 1, so index 1999 is section 2000 with the name m1999.obj.
  EXPECT_EQ(Lines(last.Text())[0], "Obj数据第4-2000节名称：m1999.obj");
}

// Archives written by the tools of the field: llvm-lib and the mingw-w64 tools
// write one linker member and then the long-names member, so every position
// after the first names a different member than in the Windows layout. The
// reports still hold and stay inside the file.
TEST_F(ArchiveRequests, GnuLayoutArchivesFromLlvmLibAndMingw) {
  std::string objects;
  for (const char* source : {"module_with_long_name", "helper"}) {
    // The longer file name goes beyond what a member header can hold, so both archives need a
    // long-names member.
    const std::string obj = (dir_ / (std::string(source) + "_compiled_for_the_archive.obj")).string();
    RunTool("clang-14 --target=i686-pc-windows-msvc -c " VELMORA_TEST_DATA "/" + std::string(source) + ".c -o " + obj);
    objects += " " + obj;
  }
  const std::string llvmLib = (dir_ / "llvm.lib").string();
  const std::string mingw = (dir_ / "mingw.lib").string();
  RunTool("llvm-lib-14 /out:" + llvmLib + objects);
  RunTool("i686-w64-mingw32-ar rcs " + mingw + objects);
  for (const std::string& path : {llvmLib, mingw}) {
    TestPage first;
    ASSERT_TRUE(ArchiveRequestWorker(RequestKind::FirstLinkerMember, path, first.page)) << path;
    // The symbols and their order are those of the archive map.
    std::vector<std::string> nmNames;
    for (const std::string& line : Lines(RunTool("llvm-nm-14 --print-armap " + path))) {
      const auto in = line.find(" in ");
      if (in != std::string::npos) nmNames.push_back(line.substr(0, in));
    }
    const auto lines = Lines(first.Text());
    const auto heading = std::find(lines.begin(), lines.end(), "符号名称：" + std::to_string(nmNames.size()) + "个");
    ASSERT_NE(heading, lines.end()) << first.Text();
    for (std::size_t i = 0; i < nmNames.size(); ++i) {
      // Compared row by row without sorting, unlike in the Windows layout: with a single map,
      // llvm-nm and the report read the same table.
      EXPECT_EQ(*(heading + 2 + static_cast<long>(i)), std::to_string(i + 1) + "：\t" + nmNames[i]);
    }
    for (const RequestKind kind : {RequestKind::SecondLinkerMember, RequestKind::LongNamesMember}) {
      TestPage test;
      // The result is not checked, because these positions hold other members here, whose bytes
      // are read as something they are not. The test asks only that the request ends and leaves
      // some text.
      ArchiveRequestWorker(kind, path, test.page);
      EXPECT_FALSE(test.pane.text().empty());
    }
    TestPage list;
    ASSERT_TRUE(ArchiveRequestWorker(RequestKind::ObjectMemberList, path, list.page)) << list.Text();
    // Positions 0 to 2 are the linker member, the long names and the first object.
    EXPECT_EQ(list.memberList.Count(), 1) << path;
    TestPage member;
    // The only listed entry is the second object, helper, since the first one takes the third
    // position. Its report must still begin with the header of a real i386 object.
    EXPECT_TRUE(AnalyseSelectedMember(0, path, member.page));
    EXPECT_NE(member.Text().find("◆◆Obj数据：◆◆\r\n▲头信息▲\r\n标识：0x014c \r\n"), std::string::npos);
  }
}

// A real import library: thousands of members, most of odd size.
TEST_F(ArchiveRequests, EveryListedMemberOfAnImportLibraryCanBeAnalysed) {
  const std::string path = "/usr/i686-w64-mingw32/lib/libkernel32.a";
  // llvm-ar lists only the ordinary members. The first of them takes the third position and is not
  // in the list, hence one less in the count below.
  const auto members = Lines(RunTool("llvm-ar-14 t " + path));
  TestPage list;
  ASSERT_TRUE(ArchiveRequestWorker(RequestKind::ObjectMemberList, path, list.page));
  // The archive has a linker member and a long-names member besides these.
  ASSERT_EQ(list.memberList.Count(), static_cast<int>(members.size()) - 1);
  // The first, a middle and the last index. The later ones come out right only if the walk kept
  // its place over all the members before them.
  for (const std::int32_t index : {0, 1500, list.memberList.Count() - 1}) {
    TestPage test;
    EXPECT_TRUE(AnalyseSelectedMember(index, path, test.page)) << index;
    const std::string number = std::to_string(index + 1);
    EXPECT_EQ(Lines(test.Text())[0].rfind("Obj数据第4-" + number + "节名称：", 0), 0u);
    EXPECT_EQ(list.memberList.entries()[static_cast<std::size_t>(index)].rfind(number + ".", 0), 0u);
    EXPECT_NE(test.Text().find("◆◆Obj数据：◆◆"), std::string::npos);
  }
}

// --- The report tool ---

CommandRun Tool(const std::string& arguments) {
  // stderr is thrown away, so the output compared below is what the tool prints on stdout.
  return RunCommand(std::string(VELMORA_REPORT_TOOL) + " " + arguments + " 2>/dev/null");
}

TEST_F(WindowsLayoutArchive, ReportToolPrintsThePaneAndTellsFailures) {
  TestPage pane;
  Run(RequestKind::ObjectMemberList, pane);
  const CommandRun raw = Tool("--raw members " + path_);
  EXPECT_EQ(raw.exitCode, 0);
  // With --raw the tool prints the pane's bytes unchanged. Without it, the output is the converted
  // text with plain line feeds.
  EXPECT_EQ(raw.output, pane.pane.text());
  std::string utf8 = pane.Text();
  // Erases only the CR of each pair and leaves the LF.
  for (std::size_t at; (at = utf8.find("\r\n")) != std::string::npos;) utf8.erase(at, 1);
  EXPECT_EQ(Tool("members " + path_).output, utf8);
  EXPECT_EQ(Tool("--list members " + path_).output,
            "1.objects/module_with_long_name.obj\n2.helper.obj\n3.objects/module_with_long_name_again.obj\n");
  const CommandRun member = Tool("member 2 " + path_);
  EXPECT_EQ(member.exitCode, 0);
  EXPECT_EQ(member.output.rfind("Obj数据第4-2节名称：helper.obj\n", 0), 0u);

  // The tool counts members from 1, so 4 asks for index 3. A request that fails exits with 1 and
  // still prints its message on stdout.
  const CommandRun missing = Tool("member 4 " + path_);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.output, "分析lib文件没有找到该数据块指定节3 未搜索到");
  EXPECT_EQ(Tool("first-linker " + (dir_ / "none.lib").string()).exitCode, 1);
  // Wrong usage exits with 2. x.lib does not have to exist for this, because the arguments are
  // refused before a file matters: a member number of 0 or one that is no number, --list with
  // another request than members, an unknown option or command, or a missing path.
  for (const char* usage : {"", "members", "bogus " VELMORA_TEST_DATA, "member 0 x.lib", "member x x.lib",
                            "--list first-linker x.lib", "--nope members x.lib"}) {
    EXPECT_EQ(Tool(usage).exitCode, 2) << usage;
  }
  EXPECT_EQ(Tool("--help").exitCode, 0);
}

}  // namespace
}  // namespace velmora::testing
