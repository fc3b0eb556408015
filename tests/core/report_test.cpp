// Every report line knows its bytes: for each line that carries a range, the
// bytes at that range decode to the value the line shows; noting ranges never
// changes the text; and velmora-report --offsets prints the same ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "archive/archive_request.h"
#include "archive/member_walk.h"
#include "coff/anonymous_object.h"
#include "core/report.h"
#include "core/stamp_to_date.h"
#include "archive_writer.h"
#include "coff/object_request.h"
#include "coff_builder.h"
#include "report_harness.h"

namespace velmora::testing {
namespace {

// One request's text with the range of each line, and the same request's text
// on a pane that keeps no ranges.
struct RangedRun {
  std::string name;
  std::vector<std::uint8_t> file;
  std::string paneBytes;
  std::string plainBytes;
  std::vector<std::string> lines;  // UTF-8, without line ends
  std::vector<std::optional<ByteRange>> ranges;
};

using Request = std::function<bool(ArchivePage&)>;

RangedRun RunRanged(std::string name, const std::string& path, const Request& request) {
  RangedRun run{std::move(name), ReadBytes(path), {}, {}, {}, {}};
  TestPage ranged;
  ranged.pane.KeepLineRanges();
  EXPECT_TRUE(request(ranged.page)) << run.name << "\n" << ranged.Text();
  TestPage plain;
  request(plain.page);
  run.paneBytes = ranged.pane.text();
  run.plainBytes = plain.pane.text();
  run.lines = Lines(ranged.Text());
  run.ranges = ranged.pane.RangesByLine();
  return run;
}

// How a line's value is decoded from its bytes. `value` is the rest of the
// line after its label.
using Check = std::function<bool(std::string_view value, ByteView bytes)>;

std::optional<std::uint64_t> Digits(std::string_view value, int base) {
  std::string text(value.substr(0, value.find_first_not_of("0123456789abcdef-")));
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long long number = std::strtoll(text.c_str(), &end, base);
  if (*end != '\0') return std::nullopt;
  return static_cast<std::uint64_t>(number);
}

template <class T, Endian E = Endian::Little>
Check Number(int base) {
  return [base](std::string_view value, ByteView bytes) {
    const auto shown = Digits(value, base);
    if (!shown || bytes.size() != sizeof(T)) return false;
    const T field = *bytes.Read<T, E>(0);
    // Signed fields are shown signed in decimal, as 32-bit words in hex.
    return base == 10 ? static_cast<std::int64_t>(*shown) == static_cast<std::int64_t>(field)
                      : static_cast<std::uint32_t>(*shown) == static_cast<std::uint32_t>(field);
  };
}

// The bytes are the text shown (a name from a table). A line feed in the
// file's text ends the line there.
bool SameText(std::string_view value, ByteView bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (const auto feed = text.find('\n'); feed != std::string_view::npos) {
    text = text.substr(0, feed);
    if (text.ends_with('\r')) text.remove_suffix(1);
  }
  return value == text;
}
// A fixed-width text field: its text up to a NUL, trailing blanks (and for an
// object member's name the '/' that ends it) removed.
bool FieldText(std::string_view value, ByteView bytes) {
  const std::string_view text = TrimTrailingSpaces(bytes.FixedText(0, bytes.size()));
  return value == text || value == TrimTrailingSlashes(text);
}
// A name line: the field's text, or the bytes of a name from a table.
bool NameText(std::string_view value, ByteView bytes) { return SameText(value, bytes) || FieldText(value, bytes); }
// The text of records that hold a NUL-terminated text.
bool RecordText(std::string_view value, ByteView bytes) { return value == bytes.CStringAt(0).text; }
// A length shown for a region: the region's length.
bool RegionLength(std::string_view value, ByteView bytes) { return Digits(value, 10) == bytes.size(); }
// A table or record heading: any bytes of the file.
bool Region(std::string_view, ByteView bytes) { return !bytes.empty(); }

// Dates: four bytes of seconds shown in hex after the date, or a member
// header's twelve bytes of decimal seconds.
bool Date(std::string_view value, ByteView bytes) {
  if (bytes.size() == 4) {
    const auto at = value.find("(值：0x");
    return at != std::string_view::npos &&
           Digits(value.substr(at + std::string_view("(值：0x").size()), 16) == *bytes.Read<std::uint32_t>(0);
  }
  const auto date = StampToDate(ParseDecimal(bytes.FixedText(0, bytes.size())));
  return bytes.size() == 12 && date &&
         value == std::to_string(date->year) + "年" + std::to_string(date->month) + "月" + std::to_string(date->day) + "日";
}

bool BigAuxRow(std::string_view value, ByteView bytes);

// The row of an auxiliary record shown as words, half-words and bytes, or as
// a big object's symbol fields.
bool AuxRow(std::string_view value, ByteView bytes) {
  if (bytes.size() == 20) return BigAuxRow(value, bytes);
  if (bytes.size() != 18) return false;
  char row[80];
  std::snprintf(row, sizeof row, "%08x %08x %08x %04x %02x %02x %02x ", *bytes.Read<std::uint32_t>(0),
                *bytes.Read<std::uint32_t>(4), *bytes.Read<std::uint32_t>(8),
                static_cast<std::uint32_t>(static_cast<std::int32_t>(*bytes.Read<std::int16_t>(12))),
                *bytes.Read<std::uint16_t>(14), *bytes.Read<std::uint8_t>(16), *bytes.Read<std::uint8_t>(17));
  return value == row;
}

// Linker member rows: a name, or an offset or index of the row's width.
template <Endian E>
bool LinkerRow(std::string_view value, ByteView bytes) {
  if (SameText(value, bytes)) return true;
  const auto shown = Digits(value, 16);
  if (bytes.size() == 4) return shown == *bytes.Read<std::uint32_t, E>(0);
  return bytes.size() == 2 && shown == *bytes.Read<std::uint16_t>(0);
}

Check TypeBits(unsigned shift, unsigned mask) {
  return [shift, mask](std::string_view value, ByteView bytes) {
    return bytes.size() == 2 && Digits(value, 10) == ((*bytes.Read<std::uint16_t>(0) >> shift) & mask);
  };
}

// A kind of line: its label ('#' stands for a decimal row number) and how
// its value is decoded.
struct Kind {
  std::string label;
  Check check;
};
using Kinds = std::vector<Kind>;

const Kinds kMemberHeaderKinds = {
    {"第#节名称：", NameText},   {"Obj数据第4-#节名称：", NameText}, {"长名偏移：", FieldText},
    {"日期：", Date},            {"用户ID：", FieldText},           {"组ID：", FieldText},
    {"模式：", FieldText},       {"节长度：", FieldText},           {"★★数据总长：", RegionLength},
};

const Kinds kObjectKinds = {
    {"◆◆Obj数据：◆◆", Region},
    {"▲头信息▲", Region},
    {"标识：0x", Number<std::uint16_t>(16)},
    {"段数：", Number<std::uint16_t>(10)},
    {"日期：", Date},
    {"符号表偏移量：0x", Number<std::uint32_t>(16)},
    {"符号个数：", Number<std::uint32_t>(10)},
    {"可选头大小：", Number<std::uint16_t>(10)},
    {"文件属性：", Number<std::uint16_t>(10)},
    {"▲段表信息▲", Region},
    {"[段数：", Number<std::uint16_t>(10)},
    {"●段名：", FieldText},
    {"VirtualSize(Obj中应为0)：", Number<std::uint32_t>(16)},
    {"VirtualAddress(Obj中应为0)：", Number<std::uint32_t>(16)},
    {"段长度：", Number<std::uint32_t>(16)},
    {"段偏移：", Number<std::uint32_t>(16)},
    {"重定位数据偏移：", Number<std::uint32_t>(10)},
    {"行号数据偏移：", Number<std::uint32_t>(10)},
    {"重定位数：", Number<std::uint16_t>(10)},
    {"行号数：", Number<std::uint16_t>(10)},
    {"段属性：", Number<std::uint32_t>(16)},
    {"【重定位表信息】", Region},
    {"代码地址：", Number<std::uint32_t>(10)},
    {"符号表索引：", Number<std::uint32_t>(10)},
    {"属性：", Number<std::uint16_t>(16)},
    {"【行号表信息】", Region},
    {"偏移：0x", Number<std::uint32_t>(16)},
    {"索引：", Number<std::uint32_t>(10)},
    {"行号：", Number<std::uint16_t>(10)},
    {"▲符号表信息▲", Region},
    {"符号数：", Number<std::uint32_t>(10)},
    {"#、符号名：", NameText},
    {"#、", Region},  // a relocation or line-number row: its record
    {" 偏移：", Number<std::uint32_t>(16)},
    {"  值(地址)：", Number<std::uint32_t>(16)},
    {"  所在区段：", Number<std::int16_t>(10)},
    {"  符号类型：", Number<std::uint16_t>(10)},
    {"  符号存储类型：", Number<std::uint8_t>(10)},
    {"  附加记录数：", Number<std::uint8_t>(10)},
    {"  附加信息(源文件名)：", RecordText},
    {"☆", Region},
    {"  [数据:]", Region},
    {"  长度：", Number<std::uint32_t>(10)},
    {"  重定位数：", Number<std::uint16_t>(10)},
    {"  行号数：", Number<std::uint16_t>(10)},
    {"  效验和：", Number<std::uint32_t>(16)},
    {"  关联节号：", Number<std::int16_t>(10)},
    {"  类型：", Number<std::uint8_t>(10)},
    {"  数据:", Region},
    {"  ", AuxRow},
    {"▲字符串表信息▲", Region},
    {"长度：", Number<std::int32_t>(10)},
};

const Kinds kFirstLinkerKinds = {
    {"符号个数：", Number<std::int32_t, Endian::Big>(10)},
    {"长度：", RegionLength},
    {"  目标偏移：", Region},
    {"符号名称：", Region},
    {"#：\t", LinkerRow<Endian::Big>},
};

const Kinds kSecondLinkerKinds = {
    {"Obj Sec数量：", Number<std::int32_t>(10)},
    {"长度：", RegionLength},
    {"  Obj Sec偏移：", Region},
    {"符号数量：", Number<std::int32_t>(10)},
    {"  索引：", Region},
    {"符号名称：", Region},
    {"#：\t", LinkerRow<Endian::Little>},
};

const Kinds kLongNameKinds = {{"#：(#)\t", SameText}};

// A class id: its registry form, the first three groups little-endian.
bool ClassId(std::string_view value, ByteView bytes) {
  if (bytes.size() != 16) return false;
  char text[40];
  const std::uint8_t* b = bytes.data();
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", *bytes.Read<std::uint32_t>(0),
                *bytes.Read<std::uint16_t>(4), *bytes.Read<std::uint16_t>(6), b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return value.starts_with(text);
}

// A big object's auxiliary record shown as a symbol's fields.
bool BigAuxRow(std::string_view value, ByteView bytes) {
  if (bytes.size() != 20) return false;
  char row[80];
  std::snprintf(row, sizeof row, "%08x %08x %08x %04x %02x %02x %02x ", *bytes.Read<std::uint32_t>(0),
                *bytes.Read<std::uint32_t>(4), *bytes.Read<std::uint32_t>(8), *bytes.Read<std::uint32_t>(12),
                *bytes.Read<std::uint16_t>(16), *bytes.Read<std::uint8_t>(18), *bytes.Read<std::uint8_t>(19));
  return value == row;
}

// A big object's associated section: its low half, the selection and a
// pad byte, then its high half.
bool BigAssociatedSection(std::string_view value, ByteView bytes) {
  if (bytes.size() != 6) return false;
  const auto number = static_cast<std::int32_t>(*bytes.Read<std::uint16_t>(0) | *bytes.Read<std::uint16_t>(4) << 16);
  const auto shown = Digits(value, 10);
  return shown && static_cast<std::int64_t>(*shown) == number;
}

// The header fields of anonymous objects and big objects, and what a big
// object's wider fields change; looked up before kObjectKinds.
const Kinds kAnonymousHeaderKinds = {
    {"◆◆匿名对象数据：◆◆", Region},
    {"▲匿名对象头信息▲", Region},
    {"版本：", Number<std::uint16_t>(10)},
    {"类标识：", ClassId},
    {"数据长度：", Number<std::uint32_t>(10)},
    {"标志：0x", Number<std::uint32_t>(16)},
    {"元数据长度：", Number<std::uint32_t>(10)},
    {"元数据偏移：0x", Number<std::uint32_t>(16)},
    {"全程序优化对象", [](std::string_view, ByteView bytes) {
       return bytes.size() == 16 && std::equal(bytes.data(), bytes.data() + 16, coff::kWholeProgramClassId.begin());
     }},
};
const Kinds kBigObjectKinds = {
    {"段数：", Number<std::uint32_t>(10)},
    {"[段数：", Number<std::uint32_t>(10)},
    {"  所在区段：", Number<std::int32_t>(10)},
    {"  关联节号：", BigAssociatedSection},
};

const Kinds kImportKinds = {
    {"◆◆导入数据：◆◆", Region},
    {"▲导入头信息▲", Region},
    {"版本：", Number<std::uint16_t>(10)},
    {"标识：0x", Number<std::uint16_t>(16)},
    // The date line is the member header's kind, which reads both forms.
    {"数据长度：", Number<std::uint32_t>(10)},
    {"序号/提示：", Number<std::uint16_t>(10)},
    {"导入类型：", TypeBits(0, 3)},
    {"名称类型：", TypeBits(2, 7)},
    {"符号名：", SameText},
    {"DLL名：", SameText},
};

// The length of `label` matched at the start of `line`, or nothing.
std::optional<std::size_t> Match(std::string_view line, std::string_view label) {
  std::size_t at = 0;
  for (const char c : label) {
    if (c == '#') {
      const std::size_t digits = at;
      while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
      if (at == digits) return std::nullopt;
    } else if (at >= line.size() || line[at++] != c) {
      return std::nullopt;
    }
  }
  return at;
}

// Checks every line of `run` that has a range against the first kind of
// `kinds` whose label it starts with, and counts the kinds seen.
using Seen = std::map<const Kind*, int>;
void CheckLines(const RangedRun& run, const std::vector<const Kinds*>& kinds, Seen& seen) {
  SCOPED_TRACE(run.name);
  ASSERT_EQ(run.ranges.size(), run.lines.size());
  const ByteView file(run.file.data(), run.file.size());
  for (std::size_t i = 0; i < run.lines.size(); ++i) {
    const auto& range = run.ranges[i];
    if (!range) continue;
    const std::string& line = run.lines[i];
    ASSERT_TRUE(file.Contains(static_cast<std::int64_t>(range->offset), static_cast<std::int64_t>(range->length)))
        << line;
    const ByteView bytes = file.Sub(static_cast<std::int64_t>(range->offset), static_cast<std::int64_t>(range->length));
    const Kind* kind = nullptr;
    std::size_t labelLength = 0;
    for (const Kinds* table : kinds) {
      for (const Kind& k : *table) {
        if (const auto length = Match(line, k.label)) {
          kind = &k;
          labelLength = *length;
          break;
        }
      }
      if (kind != nullptr) break;
    }
    ASSERT_NE(kind, nullptr) << "a line of no known kind has a range: " << line;
    EXPECT_TRUE(kind->check(std::string_view(line).substr(labelLength), bytes))
        << "line " << i + 1 << " \"" << line << "\" at " << std::hex << range->offset << "+" << range->length;
    ++seen[kind];
  }
}

void ExpectAllSeen(const Kinds& kinds, const Seen& seen) {
  for (const Kind& kind : kinds) EXPECT_TRUE(seen.contains(&kind)) << "no line of kind \"" << kind.label << "\"";
}

class LineRanges : public ::testing::Test {
 protected:
  std::string Compile(const std::string& source, const std::string& flags) {
    const std::string object = (dir_ / (source + ".obj")).string();
    RunTool("clang-19 --target=i686-pc-windows-msvc -c " + flags + " " +
            ShellQuoted(std::string(VELMORA_TEST_DATA) + "/" + source + ".c") + " -o " + ShellQuoted(object));
    return object;
  }
  std::string WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  static Request Object(const std::string& path) {
    return [path](ArchivePage& page) { return ObjectFileRequest(path, page); };
  }
  static Request Archive(RequestKind kind, const std::string& path) {
    return [kind, path](ArchivePage& page) { return ArchiveRequestWorker(kind, path, page); };
  }
  static Request Member(std::int32_t index, const std::string& path) {
    return [index, path](ArchivePage& page) { return AnalyseSelectedMember(index, path, page); };
  }

  // An object with what clang does not write: line numbers, relocation types
  // of every naming, an auxiliary record of another kind, a long section name.
  std::string BuiltObject() {
    CoffBuilder builder;
    builder.setTimeDateStamp(1700000000);
    CoffSection text;
    text.name = ".text";
    text.virtualSize = 0x11;
    text.virtualAddress = 0x22;
    text.data = {0xC3, 0x90, 0x90, 0x90};
    text.characteristics = coff::kScnCode;
    text.relocations = {{0, 1, coff::kRelI386Dir32}, {1, 1, coff::kRelI386Rel32}, {2, 2, coff::kRelI386SecRel}};
    text.lineNumbers = {{1, 0}, {2, 7}, {3, 9}};
    builder.addSection(text);
    CoffSection rdata;
    rdata.name = ".rdata$a_rather_long_name";
    rdata.data = {1, 2};
    rdata.characteristics = coff::kScnInitializedData;
    builder.addSection(rdata);
    builder.addFileSymbol("built.c");
    builder.addSectionSymbol(1);
    CoffSymbol function;
    function.name = "_function_with_a_long_name";
    function.sectionNumber = 1;
    function.type = coff::kTypeFunction;
    function.aux = {AuxRecord{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xFE, 0xFF, 13, 14, 15, 16, 17, 18}};
    builder.addSymbol(function);
    CoffSymbol external;
    external.name = "_ext";
    builder.addSymbol(external);
    return WriteFile("built.obj", builder.build());
  }

  ScopedTimeZone utc_{"UTC"};
  TempDir dir_;
};

TEST_F(LineRanges, ObjectLinesDecodeFromTheirBytes) {
  Seen seen;
  const std::string built = BuiltObject();
  for (const auto& [name, path] :
       std::vector<std::pair<std::string, std::string>>{{"clang", Compile("lookup_table", "-O1")},
                                                        {"clang -g", Compile("lookup_table", "-g -gcodeview -ffunction-sections")},
                                                        {"built", built}}) {
    const RangedRun run = RunRanged(name, path, Object(path));
    EXPECT_EQ(run.paneBytes, run.plainBytes) << name;
    CheckLines(run, {&kObjectKinds}, seen);
  }
  ExpectAllSeen(kObjectKinds, seen);
}

TEST_F(LineRanges, ArchiveLinesDecodeFromTheirBytes) {
  const std::string lib = (dir_ / "objects.lib").string();
  RunTool("llvm-lib-19 /out:" + ShellQuoted(lib) + " " + ShellQuoted(Compile("module_with_long_name", "")) + " " +
          ShellQuoted(Compile("helper", "")) + " " + ShellQuoted(BuiltObject()));
  const std::string def = (dir_ / "vtest.def").string();
  std::ofstream(def) << "LIBRARY vtest.dll\nEXPORTS\n  code_export\n  data_export DATA\n  named_with_hint @9\n";
  const std::string imports = (dir_ / "imports.lib").string();
  RunTool("llvm-dlltool-19 -m i386 -d " + ShellQuoted(def) + " -l " + ShellQuoted(imports));

  struct Case {
    std::string name;
    std::string path;
    Request request;
    std::vector<const Kinds*> kinds;
  };
  // The librarian layout, with both linker members, around the same objects.
  std::vector<ArchiveMember> members = {
      {.name = "objects/module_with_long_name.obj", .data = ReadBytes(Compile("module_with_long_name", "")),
       .date = 1673827200, .uid = "1000", .gid = "100"},
      {.name = "helper.obj", .data = ReadBytes(Compile("helper", ""))}};
  const std::string windows = WriteFile(
      "windows.lib", WriteWindowsArchive(members, {{"_a_function_with_a_rather_long_name", 0}, {"_helper_table", 1}}));

  std::vector<Case> cases = {
      {"windows first linker", windows, Archive(RequestKind::FirstLinkerMember, windows),
       {&kMemberHeaderKinds, &kFirstLinkerKinds}},
      {"windows second linker", windows, Archive(RequestKind::SecondLinkerMember, windows),
       {&kMemberHeaderKinds, &kSecondLinkerKinds}},
      {"windows long names", windows, Archive(RequestKind::LongNamesMember, windows),
       {&kMemberHeaderKinds, &kLongNameKinds}},
      {"windows member 1", windows, Member(0, windows), {&kMemberHeaderKinds, &kObjectKinds}},
      {"first linker", lib, Archive(RequestKind::FirstLinkerMember, lib), {&kMemberHeaderKinds, &kFirstLinkerKinds}},
      {"long names", lib, Archive(RequestKind::LongNamesMember, lib), {&kMemberHeaderKinds, &kLongNameKinds}},
      {"members", lib, Archive(RequestKind::ObjectMemberList, lib), {&kMemberHeaderKinds}},
  };
  for (std::int32_t i = 0; i < 3; ++i) {
    cases.push_back({"member " + std::to_string(i + 1), lib, Member(i, lib), {&kMemberHeaderKinds, &kObjectKinds}});
  }
  for (std::int32_t i = 0; i < 6; ++i) {
    cases.push_back({"import member " + std::to_string(i + 1), imports, Member(i, imports),
                     {&kMemberHeaderKinds, &kImportKinds, &kObjectKinds}});
  }
  Seen seen;
  for (const Case& c : cases) {
    const RangedRun run = RunRanged(c.name, c.path, c.request);
    EXPECT_EQ(run.paneBytes, run.plainBytes) << c.name;
    CheckLines(run, c.kinds, seen);
  }
  // The object report's kinds are all seen in the test above.
  for (const Kinds* kinds :
       {&kMemberHeaderKinds, &kFirstLinkerKinds, &kSecondLinkerKinds, &kLongNameKinds, &kImportKinds}) {
    ExpectAllSeen(*kinds, seen);
  }
}

// A big object with every block, and anonymous headers of each class.
TEST_F(LineRanges, BigAndAnonymousObjectLinesDecodeFromTheirBytes) {
  CoffBuilder builder(ObjectForm::BigObject);
  builder.setTimeDateStamp(1700000000);
  CoffSection text{".text", 0, 0, {0xC3, 0x90, 0x90, 0x90}, {}, {}, coff::kScnCode};
  text.relocations = {{0, 1, coff::kRelI386Dir32}, {1, 1, coff::kRelI386Rel32}};
  text.lineNumbers = {{1, 0}, {2, 7}};
  builder.addSection(text);
  builder.addSection({".rdata$a_rather_long_name", 0, 0, {1, 2}, {}, {}, coff::kScnInitializedData});
  builder.addFileSymbol("a_file_name_over_twenty_bytes.c");
  builder.addSectionSymbol(2, coff::kSelectAssociative, 0x10001);
  CoffSymbol function;
  function.name = "_function_with_a_long_name";
  function.sectionNumber = 70000;
  function.type = coff::kTypeFunction;
  function.aux = {AuxRecord{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xFE, 0xFF, 0xFF, 0xFF, 15, 16, 17, 18}};
  builder.addSymbol(function);
  builder.addSymbol({"_ext", 0, coff::kUndefinedSection, 0, coff::kClassExternal, {}});
  const std::string big = WriteFile("big.obj", builder.build());

  Seen seen;
  {
    const RangedRun run = RunRanged("big object", big, Object(big));
    EXPECT_EQ(run.paneBytes, run.plainBytes);
    CheckLines(run, {&kBigObjectKinds, &kAnonymousHeaderKinds, &kObjectKinds}, seen);
  }
  for (const auto& [name, version, classId] :
       std::vector<std::tuple<std::string, std::uint16_t, std::array<std::uint8_t, 16>>>{
           {"whole-program", 2, coff::kWholeProgramClassId}, {"unknown class", 1, {1, 2, 3, 4, 5}}}) {
    std::vector<std::uint8_t> bytes;
    AppendU16(bytes, 0);
    AppendU16(bytes, 0xFFFF);
    AppendU16(bytes, version);
    AppendU16(bytes, coff::kMachineI386);
    AppendU32(bytes, 1700000000);
    AppendBytes(bytes, classId);
    for (const std::uint32_t field : {8u, 0x1u, 0x20u, 0x30u}) AppendU32(bytes, field);
    const std::string path = WriteFile(name + ".bin", bytes);
    const RangedRun run = RunRanged(name, path, [path](ArchivePage& page) {
      const std::vector<std::uint8_t> data = ReadBytes(path);
      const ByteView view(data.data(), data.size());
      Report report(page);
      report.SetFile(view);
      ReportAnonymousObject(view, report);
      return true;
    });
    EXPECT_EQ(run.paneBytes, run.plainBytes);
    CheckLines(run, {&kAnonymousHeaderKinds, &kObjectKinds}, seen);
  }
  ExpectAllSeen(kBigObjectKinds, seen);
  ExpectAllSeen(kAnonymousHeaderKinds, seen);
}

// The report tool prints the ranges the core notes, before the same text.
TEST_F(LineRanges, ReportToolPrintsEachLineAfterItsRange) {
  const std::string built = BuiltObject();
  const std::string lib = (dir_ / "one.lib").string();
  RunTool("llvm-lib-19 /out:" + ShellQuoted(lib) + " " + ShellQuoted(Compile("module_with_long_name", "")));
  struct Case {
    std::string arguments;
    Request request;
  };
  for (const Case& c : {Case{"object " + ShellQuoted(built), Object(built)},
                        Case{"member 1 " + ShellQuoted(lib), Member(0, lib)},
                        Case{"first-linker " + ShellQuoted(lib), Archive(RequestKind::FirstLinkerMember, lib)}}) {
    SCOPED_TRACE(c.arguments);
    const RangedRun run = RunRanged(c.arguments, c.arguments.starts_with("object") ? built : lib, c.request);
    for (const bool raw : {false, true}) {
      const std::string tool = std::string(VELMORA_REPORT_TOOL) + (raw ? " --raw" : "");
      const std::string plain = RunTool(tool + " " + c.arguments);
      const std::string ranged = RunTool(tool + " --offsets " + c.arguments);
      const std::vector<std::string> plainLines = Lines(plain);
      const std::vector<std::string> rangedLines = Lines(ranged);
      ASSERT_EQ(rangedLines.size(), plainLines.size());
      ASSERT_EQ(rangedLines.size(), run.ranges.size());
      for (std::size_t i = 0; i < rangedLines.size(); ++i) {
        const std::size_t tab = rangedLines[i].find('\t');
        ASSERT_NE(tab, std::string::npos) << rangedLines[i];
        EXPECT_EQ(rangedLines[i].substr(tab + 1), plainLines[i]);
        std::string expected;
        if (const auto& range = run.ranges[i]) {
          char prefix[40];
          std::snprintf(prefix, sizeof prefix, "%llx+%llx", static_cast<unsigned long long>(range->offset),
                        static_cast<unsigned long long>(range->length));
          expected = prefix;
        }
        EXPECT_EQ(rangedLines[i].substr(0, tab), expected) << plainLines[i];
      }
    }
  }
}

}  // namespace
}  // namespace velmora::testing
