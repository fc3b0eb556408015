// The build report and the summary's build lines, as velmora-report prints
// them: on a library that llvm-lib makes of objects clang compiles (two of
// them for different runtime libraries), checked against llvm-readobj and
// with every line's bytes; on byte-built objects for @comp.id and for
// records cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/build_report.h"
#include "build_facts_fixtures.h"
#include "core/report.h"
#include "report_harness.h"

namespace velmora::testing {
namespace {

// One line of --offsets output: the file bytes it names, and its text.
struct OffsetLine {
  // Stays false when no range stands before the tab; offset and length are then left at zero and
  // name no bytes, so a test must check this flag before using them.
  bool linked = false;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::string text;
};
// Lines without a tab are dropped. The rest split at the first tab: "1a4+10", a tab, then "x"
// gives offset 0x1a4 = 420, length 0x10 = 16 and text "x". A line with a tab but no range is kept
// unlinked, so that its text can still be compared.
std::vector<OffsetLine> OffsetLines(const std::string& output) {
  std::vector<OffsetLine> lines;
  for (const std::string& line : Lines(output)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    OffsetLine parsed;
    parsed.text = line.substr(tab + 1);
    const std::size_t plus = line.find('+');
    // The plus counts only when it stands before the tab, because the text itself may hold one, as
    // "C++" does.
    if (plus != std::string::npos && plus < tab) {
      parsed.linked = true;
      parsed.offset = std::stoull(line.substr(0, plus), nullptr, 16);
      // The length's digits are those strictly between the plus and the tab: with the plus at 3
      // and the tab at 6, that is 6 - 3 - 1 = 2 digits.
      parsed.length = std::stoull(line.substr(plus + 1, tab - plus - 1), nullptr, 16);
    }
    lines.push_back(parsed);
  }
  return lines;
}

// The line must be linked and its range must lie within `file`: offset and length are used as they
// stand. The bytes may hold NULs, as the string is built from a pointer and a length.
std::string BytesAt(const std::vector<std::uint8_t>& file, const OffsetLine& line) {
  return std::string(reinterpret_cast<const char*>(file.data() + line.offset), line.length);
}

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Writes the characters alone, with no terminating NUL, so the compiler gets the source text as
// given.
void Write(const std::string& path, std::string_view text) {
  WriteFile(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(BuildReportTool, LibraryOfTwoRuntimeLibrariesAgreesWithTheLlvmToolsAndLinksEveryLine) {
  TempDir dir;
  const std::string a = (dir / "a.c").string(), b = (dir / "b.c").string(), m = (dir / "m.c").string();
  Write(a, "#pragma comment(lib, \"user32\")\n#pragma detect_mismatch(\"RuntimeLibrary\", \"MT_StaticRelease\")\n"
           "int fa(int x) { return x + 1; }\n");
  Write(b, "#pragma detect_mismatch(\"RuntimeLibrary\", \"MD_DynamicRelease\")\nint fb(void) { return 2; }\n");
  Write(m, "__declspec(dllexport) int ex(void) { return 1; }\n");
  // Each object is compiled its own way for what it brings. The debug flags give a.obj the
  // CodeView records that are checked against llvm-readobj, /MD gives b.obj its default libraries,
  // and the mingw target gives m.obj an export directive but no runtime library.
  RunTool("cd " + ShellQuoted(dir.path().string()) +
          " && clang-19 --target=i686-pc-windows-msvc -gcodeview -g -c a.c -o a.obj"
          " && clang-19 --driver-mode=cl --target=i686-pc-windows-msvc /c /Z7 /MD /Fob.obj b.c"
          " && clang-19 --target=i686-w64-mingw32 -c m.c -o m.obj");
  // The @comp.id value splits into two 16-bit halves: 0x0104 is the product, and 0x7556 = 30038 is
  // the build number that the report is expected to print. The last argument is the @feat.00
  // value, whose lowest bit reads as SafeSEH.
  const PlatformObject platform = BuildPlatformObject(ObjectForm::Regular, 0x01047556, 0x1);
  WriteFile(dir / "p.obj", platform.bytes);
  const std::string lib = (dir / "t.lib").string();
  RunTool("cd " + ShellQuoted(dir.path().string()) + " && llvm-lib-19 /out:t.lib a.obj b.obj m.obj p.obj");
  // The offsets in the report count from the start of the library, not of a member, so they are
  // looked up in the bytes of the whole library.
  const std::vector<std::uint8_t> file = ReadBytes(lib);

  const std::string tool = VELMORA_REPORT_TOOL;
  const CommandRun run = RunCommand(tool + " --offsets build " + ShellQuoted(lib));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::vector<OffsetLine> lines = OffsetLines(run.output);

  // The compiler of a.obj as llvm-readobj reads it.
  const std::string readobj = RunTool("llvm-readobj-19 --codeview " + ShellQuoted((dir / "a.obj").string()));
  // Returns what follows "key: " up to the end of that line, at the key's first occurrence. The 2
  // skips the colon and the space, both in the start and in the length. The key must be present in
  // the output.
  const auto value = [&](std::string_view key) {
    const std::size_t at = readobj.find(std::string(key) + ": ");
    return readobj.substr(at + key.size() + 2, readobj.find('\n', at) - at - key.size() - 2);
  };
  // Name and versions come from llvm-readobj's output instead of being spelled out, so the
  // expectation follows whatever compiler built a.obj.
  const std::string compilerLine = "  编译器：" + value("VersionName") + "，前端版本 " + value("FrontendVersion") +
                                   "，后端版本 " + value("BackendVersion") + "（S_COMPILE3）";
  const std::string pathLine = "  对象路径：" + value("ObjectName");

  int directives = 0;
  bool sawCompiler = false, sawPath = false, sawCompId = false;
  for (const OffsetLine& line : lines) {
    SCOPED_TRACE(line.text);
    // A directive's line names its bytes, which are its text.
    const std::size_t colon = line.text.find("：");
    // Directive lines are recognised by shape: four spaces, a digit from 1 to 9, the full-width
    // colon, then a slash or a dash. That colon takes three bytes in UTF-8, hence the + 3. In "
    // 1：-export:ex" the colon is at 5 and the dash at 8.
    if (line.text.starts_with("    ") && line.text.size() > 6 && line.text[4] >= '1' && line.text[4] <= '9' &&
        colon != std::string::npos && (line.text[colon + 3] == '/' || line.text[colon + 3] == '-')) {
      // Stops the test here if the line has no range, since the comparison below would otherwise
      // read from offset 0 with length 0.
      ASSERT_TRUE(line.linked);
      EXPECT_EQ(BytesAt(file, line), line.text.substr(line.text.find("：") + 3));
      // Counted so that the loop can't pass by recognising no directive at all; the total is
      // checked after it.
      ++directives;
    }
    if (line.text == compilerLine) {
      sawCompiler = true;
      ASSERT_TRUE(line.linked);
      // The record: its length field counts what follows it; S_COMPILE3.
      EXPECT_EQ(file[line.offset] | file[line.offset + 1] << 8, static_cast<int>(line.length) - 2);
      EXPECT_EQ(file[line.offset + 2] | file[line.offset + 3] << 8, 0x113C);
    }
    if (line.text == pathLine) {
      sawPath = true;
      // Comparing whole strings also fixes the range's end: a range that took in the path's
      // terminating NUL would be one byte too long and fail.
      EXPECT_EQ(BytesAt(file, line), value("ObjectName"));
    }
    if (line.text == "  @comp.id：0x01047556（产品ID 0x0104（C） 构建号 30038（Visual Studio 2019 16.10））") {
      sawCompId = true;
      EXPECT_EQ(line.length, 4u);
      // The value is stored low byte first, so 0x01047556 begins with 0x56.
      EXPECT_EQ(file[line.offset], 0x56);
    }
  }
  // The checks inside the loop run only for lines that match, so these flags are what fails when
  // an expected line is missing or worded differently.
  EXPECT_TRUE(sawCompiler) << compilerLine << "\n" << run.output;
  EXPECT_TRUE(sawPath) << run.output;
  EXPECT_TRUE(sawCompId) << run.output;
  // a: 2, b: 3 (its mismatch, msvcrt, oldnames), m: -export:, p: 2.
  EXPECT_EQ(directives, 2 + 3 + 1 + 2) << run.output;

  // Each member as the member list numbers it: "N.name".
  const std::vector<std::string> listed = Lines(RunCommand(tool + " --list members " + ShellQuoted(lib)).output);
  // Compares what follows the first dot, so "1.a.obj" answers to "a.obj". A name that isn't listed
  // records a failure and comes back without its number.
  const auto numbered = [&](std::string_view name) {
    for (const std::string& entry : listed) {
      if (entry.substr(entry.find('.') + 1) == name) return entry;
    }
    ADD_FAILURE() << name << " is not listed";
    return std::string(name);
  };
  // stoi reads the leading digits and stops at the dot: "3.m.obj" gives 3. On the bare name that a
  // failed look-up returns, it would throw.
  const auto number = [&](std::string_view name) { return std::stoi(numbered(name)); };
  const std::string text = RunCommand(tool + " build " + ShellQuoted(lib)).output;
  // p.obj's LIBCMT is /MT too; m.obj names no runtime library.
  const bool mtFirst = number("a.obj") < number("b.obj");
  // The count by runtime library takes in p.obj as well, so /MT is met first when either of its
  // two members precedes b.obj. It can therefore differ from the flag above.
  const bool mtRuntimeFirst = std::min(number("a.obj"), number("p.obj")) < number("b.obj");
  const std::string mt = "/MT：2个成员（首个：" + numbered(number("a.obj") < number("p.obj") ? "a.obj" : "p.obj") + "）\n";
  const std::string md = "/MD：1个成员（首个：" + numbered("b.obj") + "）\n";
  // Each string is looked for on its own, so their order in this list asserts nothing. Strings
  // that span several lines do fix that those lines are adjacent.
  for (const std::string& expected : {
           numbered("a.obj") + "\n  类型：Obj\n  机器：i386 (0x014c)\n",
           std::string("  运行库：/MT（/FAILIFMISMATCH:RuntimeLibrary=MT_StaticRelease）\n"),
           std::string("  运行库：/MD（/FAILIFMISMATCH:RuntimeLibrary=MD_DynamicRelease）\n"),
           std::string("    1：-export:ex\n"),
           std::string("  特性（@feat.00 0x00000001）：SafeSEH\n"),
           std::string("  编译器：Microsoft (R) Optimizing Compiler，前端版本 13.10.6030，后端版本 13.10.6030（S_COMPILE2）\n"
                       "  @comp.id：0x01047556（产品ID 0x0104（C） 构建号 30038（Visual Studio 2019 16.10））\n"
                       "  语言：C++ (1)\n  编译标志：0x20（SecurityChecks）\n  目标处理器：Pentium III (0x7)\n"),
           std::string("    UTF-8字节顺序标记\n"),
           std::string("  CodeView：\n    第"),
           std::string("      子节 0xf1 Symbols：偏移0x4，大小0x"),
           std::string("        S_OBJNAME (0x1101)：偏移0x"),
           std::string("LF_ARGLIST (0x1201)：偏移0x"),
           std::string("合计：4个Obj成员\n"),
           // The runtime libraries in the order first met.
           "  按运行库：\n    " + (mtRuntimeFirst ? mt + "    " + md : md + "    " + mt) +
               "    未指定：1个成员\n",
           std::string("  按SafeSEH（i386 Obj）：\n    兼容：4个成员\n    不兼容：0个成员\n    没有@feat.00：0个成员\n"),
       }) {
    EXPECT_TRUE(Contains(text, expected)) << expected << "\n---\n" << text;
  }
  const std::string mtValue = "      MT_StaticRelease：1个成员\n        " + numbered("a.obj") + "\n";
  const std::string mdValue = "      MD_DynamicRelease：1个成员\n        " + numbered("b.obj") + "\n";
  // One conflict is expected although the /MT group has two members: p.obj gets its runtime
  // library from a default library, not from a RuntimeLibrary value, so it isn't listed under
  // either value.
  EXPECT_TRUE(Contains(text, "  /FAILIFMISMATCH冲突：1个\n    RuntimeLibrary：\n" + (mtFirst ? mtValue + mdValue : mdValue + mtValue)))
      << text;

  // The summary: the three lines and the warnings, the other lines as before.
  const std::string summary = RunCommand(tool + " summary " + ShellQuoted(lib)).output;
  EXPECT_TRUE(Contains(summary, "/FAILIFMISMATCH冲突：1个：RuntimeLibrary（2种值）\n")) << summary;
  EXPECT_TRUE(Contains(summary, "警告：成员的运行库不一致：")) << summary;
  const std::string mtFirstOf = "MT_StaticRelease（首个：" + numbered("a.obj") + "）";
  const std::string mdFirstOf = "MD_DynamicRelease（首个：" + numbered("b.obj") + "）";
  EXPECT_TRUE(Contains(summary, "警告：成员的/FAILIFMISMATCH:RuntimeLibrary不一致，链接会失败：" +
                                    (mtFirst ? mtFirstOf + "、" + mdFirstOf : mdFirstOf + "、" + mtFirstOf) + "\n"))
      << summary;
  EXPECT_TRUE(Contains(summary, "编译器：2种：")) << summary;
  EXPECT_TRUE(Contains(summary, "公共符号：")) << summary;
}

// velmora-report --json build: one object per member with the text's
// fields, then the totals; on an object of what the platform's compiler
// writes and a library of it and a clang object that disagree.
TEST(BuildReportTool, JsonHasEachMembersFactsAndTheTotals) {
  TempDir dir;
  // The @feat.00 value has its lowest bit and its highest bit set, so one bit is expected by name
  // and the other as unknown: 0x80000001 = 2147483649, of which 0x80000000 = 2147483648 is
  // unknown.
  WriteFile(dir / "p.obj", BuildPlatformObject(ObjectForm::Regular, 0x01047556, 0x80000001).bytes);
  // The value 1800 is chosen to differ from the 1900 in p.obj, which makes the one conflict. /MD
  // against p.obj's /MT makes two runtime lines, but no second conflict, as neither object has a
  // RuntimeLibrary value.
  Write((dir / "a.c").string(), "#pragma detect_mismatch(\"_MSC_VER\", \"1800\")\nint fa(int x) { return x + 1; }\n");
  RunTool("cd " + ShellQuoted(dir.path().string()) +
          " && clang-19 --driver-mode=cl --target=i686-pc-windows-msvc /c /MD /Foa.obj a.c"
          " && llvm-lib-19 /out:t.lib p.obj a.obj");
  const std::string tool = VELMORA_REPORT_TOOL;
  // The fields a script reads, one line per object.
  const std::string fields =
      " | python3 -c 'import json, sys\n"
      "for line in sys.stdin:\n"
      "  o = json.loads(line)\n"
      "  keys = [k for k in (\"kind\", \"member\", \"member_kind\", \"machine\", \"compile_record\", \"compiler\",\n"
      "          \"front_end_version\", \"language\", \"compile_flag_names\", \"processor\", \"comp_id\", \"tool\",\n"
      "          \"release\", \"feat00\", \"features\", \"unknown_feature_bits\", \"runtime\", \"runtime_source\",\n"
      "          \"runtime_value\", \"object_path\", \"objects\", \"members\", \"key\", \"safe_seh_compatible\") if k in o]\n"
      "  if \"directive_sections\" in o:\n"
      "    o[\"directives\"] = [d for s in o[\"directive_sections\"] for d in s[\"directives\"]]; keys.append(\"directives\")\n"
      "  if \"codeview\" in o:\n"
      "    o[\"cv\"] = [(s[\"name\"], s[\"signature\"], [r[\"name\"] for u in s.get(\"subsections\", []) for r in u[\"records\"]])\n"
      "               for s in o[\"codeview\"]]; keys.append(\"cv\")\n"
      "  if \"values\" in o:\n"
      "    o[\"values\"] = [(v[\"value\"], [m[\"member\"] for m in v[\"members\"]]) for v in o[\"values\"]]; keys.append(\"values\")\n"
      "  print(\" \".join(k + \"=\" + json.dumps(o[k]) for k in keys))'";
  const CommandRun object = RunCommand(tool + " --json build " + ShellQuoted((dir / "p.obj").string()) + fields);
  // A pipe's status is that of its last command, here python3, so zero shows that each line parsed
  // as JSON.
  EXPECT_EQ(object.exitCode, 0);
  // These facts are shared by the object read alone and as a library member; only the member's
  // name differs. Numbers appear in decimal: comp_id 17069398 is 0x01047556.
  const std::string platformFacts =
      R"(member_kind="object" machine="i386" compile_record="S_COMPILE2" )"
      R"(compiler="Microsoft (R) Optimizing Compiler" front_end_version="13.10.6030" language="C++" )"
      R"(compile_flag_names=["SecurityChecks"] processor="Pentium III" comp_id=17069398 tool="C" )"
      R"(release="Visual Studio 2019 16.10" feat00=2147483649 features=["SafeSEH"] unknown_feature_bits=2147483648 )"
      R"(runtime="/MT" runtime_source="defaultlib" runtime_value="LIBCMT" object_path="C:\\b\\x.obj" )"
      R"(directives=["/DEFAULTLIB:\"LIBCMT\"", "/FAILIFMISMATCH:\"_MSC_VER=1900\""] )"
      R"(cv=[[".debug$S", 4, ["S_OBJNAME", "S_COMPILE2"]]])";
  EXPECT_EQ(object.output, "kind=\"member\" member=null " + platformFacts + "\n");

  const CommandRun library = RunCommand(tool + " --json build " + ShellQuoted((dir / "t.lib").string()) + fields);
  EXPECT_EQ(library.exitCode, 0);
  const std::vector<std::string> lines = Lines(library.output);
  // Two members, the totals, one named compiler, the unknown compiler, two runtime libraries and
  // one conflict: 2 + 1 + 1 + 1 + 2 + 1 = 8. The fixed indexes below need this to hold.
  ASSERT_EQ(lines.size(), 8u) << library.output;
  // llvm-lib orders the members by name.
  EXPECT_TRUE(lines[0].starts_with(R"(kind="member" member="a.obj" member_kind="object" machine="i386" compile_record=null )"))
      << lines[0];
  EXPECT_TRUE(Contains(lines[0], R"(runtime="/MD")")) << lines[0];
  EXPECT_EQ(lines[1], "kind=\"member\" member=\"p.obj\" " + platformFacts);
  EXPECT_EQ(lines[2], R"(kind="totals" objects=2 safe_seh_compatible=2)");
  EXPECT_EQ(lines[3], R"(kind="compiler" compiler="Microsoft (R) Optimizing Compiler" tool=null release=null members=1)");
  EXPECT_EQ(lines[4], R"(kind="unknown_compiler" members=1)");
  EXPECT_EQ(lines[5], R"(kind="runtime" runtime="/MD" members=1)");
  EXPECT_EQ(lines[6], R"(kind="runtime" runtime="/MT" members=1)");
  EXPECT_EQ(lines[7], R"(kind="failifmismatch_conflict" key="_MSC_VER" values=[["1800", ["a.obj"]], ["1900", ["p.obj"]]])");

  // A file of neither kind: the reason on standard error, nothing else.
  Write((dir / "notes.obj").string(), "not an object\n");
  // Standard error is merged into the output so that one string shows both the reason and that no
  // JSON object was started.
  const CommandRun neither = RunCommand(tool + " --json build " + ShellQuoted((dir / "notes.obj").string()) + " 2>&1");
  EXPECT_EQ(neither.exitCode, 1);
  EXPECT_TRUE(Contains(neither.output, "不是Obj文件或lib文件格式")) << neither.output;
  EXPECT_FALSE(Contains(neither.output, "{")) << neither.output;
}

// An object file, a file of neither kind, and records cut short.
TEST(BuildReport, ObjectFilesAndDamagedRecordsSayWhatTheyHold) {
  const PlatformObject whole = BuildPlatformObject(ObjectForm::Regular, 0x01047556, 0x80000001);
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> lines;
  };
  std::vector<Case> cases;
  cases.push_back({"whole", whole.bytes,
                   {"Obj文件\r\n  类型：Obj\r\n  机器：i386 (0x014c)\r\n",
                    "  特性（@feat.00 0x80000001）：SafeSEH\r\n  未知特性位：0x80000000\r\n",
                    "  运行库：/MT（/DEFAULTLIB:LIBCMT）\r\n",
                    "  对象路径：C:\\b\\x.obj\r\n"}});
  {
    // Each damaged case starts from a fresh copy of the whole object, so it shows the effect of a
    // single change.
    std::vector<std::uint8_t> bytes = whole.bytes;
    // The record now claims 0x400 = 1024 bytes, more than its subsection holds. The report is
    // expected to fall back on @comp.id for the compiler and to mark the record as cut short.
    PutU16(bytes, whole.compileAt, 0x400);
    cases.push_back({"compile record past its subsection", bytes,
                     {"  编译器（@comp.id 0x01047556）：", "        S_COMPILE2 (0x1116)：偏移0x", "，记录被截断\r\n"}});
  }
  {
    std::vector<std::uint8_t> bytes = whole.bytes;
    // The length covers the 2-byte record type, the 4-byte signature and five bytes of path, 11 in
    // all. The path is thus cut after "C:\b\", before any NUL.
    PutU16(bytes, whole.objNameAt, 2 + 4 + 5);
    cases.push_back({"object path without its NUL", bytes, {"  对象路径：C:\\b\\（记录内没有结束符）\r\n"}});
  }
  {
    std::vector<std::uint8_t> bytes = whole.bytes;
    // A .debug$S section starts with a 4-byte signature, then the subsection's 4-byte type, so the
    // subsection's length is at 8. It's set to 65536, past the end of the section.
    PutU32(bytes, whole.layout.rawDataOffsets[1] + 8, 0x10000);
    cases.push_back({"subsection past its section", bytes, {"，超出节的末尾\r\n"}});
  }
  {
    std::vector<std::uint8_t> bytes = whole.bytes;
    // Five bytes are fewer than one 18-byte symbol record, so no symbol can be read and @feat.00
    // is gone. The debug records survive the cut, so the compiler is still expected by name.
    bytes.resize(whole.layout.symbolTableOffset + 5);
    cases.push_back({"no symbols left", bytes, {"  编译器：Microsoft", "  特性：没有@feat.00\r\n"}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new page for each case keeps one case's text from satisfying the next one's checks. Lines
    // on a page end in "\r\n", while the tool's output in the tests above ends them in "\n".
    TestPage page;
    Report report(page.page);
    const auto build = ReadBuildReport(ByteView(c.bytes.data(), c.bytes.size()), BuildFile::Object);
    ASSERT_TRUE(build.has_value());
    ReportBuild(*build, report);
    const std::string text = page.Text();
    for (const std::string& line : c.lines) EXPECT_TRUE(Contains(text, line)) << line << "\n---\n" << text;
  }
  // The reader must give no report for a file that isn't an object, even though the caller asked
  // for it to be read as one.
  const std::string notAnObject = "plain text, not an object";
  EXPECT_FALSE(ReadBuildReport(ByteView(reinterpret_cast<const std::uint8_t*>(notAnObject.data()), notAnObject.size()),
                               BuildFile::Object)
                   .has_value());
}

}  // namespace
}  // namespace velmora::testing
