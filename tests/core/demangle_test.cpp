// Decorated names found in report lines and demangled, checked against the
// LLVM tools on the names of real objects, and velmora-report --demangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_request.h"
#include "core/demangle.h"
#include "cli/output_pane.h"
#include "report_harness.h"

namespace velmora::testing {
namespace {

TEST(Demangle, FindsTheNameOfNameRowsOnly) {
  struct Case {
    const char* line;  // UTF-8, turned into code page 936
    const char* name;  // nullptr: the line shows no name
  };
  const Case cases[] = {
      {"3：\t?foo@@YAXXZ", "?foo@@YAXXZ"},
      {"100000：\t_v099999", "_v099999"},
      {"12、符号名：??_C@_0N@OLAOGCLC@hello?0?5world?$AA@", "??_C@_0N@OLAOGCLC@hello?0?5world?$AA@"},
      {"7：\t1a2", "1a2"},  // an offset row looks the same; its value demangles to nothing
      {"3：\t?foo@@$$hYAHH@Z\t成员索引：1 (2.c.obj)", "?foo@@$$hYAHH@Z"},  // an EC symbol row
      {"1：\t", nullptr},
      {"：\t?foo@@YAXXZ", nullptr},
      {"长度：1200", nullptr},
      {"2：(4)\tlong_member_name.obj", nullptr},
      {"第1节名称：/", nullptr},
      {"  值(地址)：0", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const std::string line = ToCp936(c.line);
    const NameSpan span = FindSymbolName(line);
    if (c.name == nullptr) {
      EXPECT_EQ(span.size, 0u) << c.line;
    } else {
      EXPECT_EQ(line.substr(span.offset, span.size), c.name) << c.line;
    }
  }
}

TEST(Demangle, ReadableFormsAndNamesLeftAlone) {
  struct Case {
    const char* name;
    const char* demangled;  // "" when the name stays as it is
  };
  const Case cases[] = {
      // The benchmark archive's names.
      {"?bench_method@Widget_364999@@QAEXXZ", "public: void __thiscall Widget_364999::bench_method(void)"},
      {"_bench_function_000000", ""},
      {"_v000002", ""},
      {"??_C@_0N@OLAOGCLC@hello?0?5world?$AA@", "\"hello, world\""},
      // Itanium, with and without the i386 underscore.
      {"_Z3foov", "foo()"},
      {"__ZN8geometry5PointpLERKS0_", "geometry::Point::operator+=(geometry::Point const&)"},
      // Import names.
      {"__imp_?foo@@YAXXZ", "__declspec(dllimport) void __cdecl foo(void)"},
      {"__imp___Z3foov", "__declspec(dllimport) foo()"},
      {"__imp__plain_c", ""},
      {"__imp_", ""},
      // The i386 C decorations, and words the demangler would read as types.
      {"_plain_c", ""},
      {"_std_call@8", ""},
      {"@fast_call@8", ""},
      {"@feat.00", ""},
      {"_Zork", ""},
      {"i", ""},
      {".text$mn", ""},
      // Broken or partly decorated names.
      {"?foo@@YAXXZabc", ""},
      {"?foo@@", ""},
      {"?", ""},
      {"_Z", ""},
  };
  Demangler demangler;
  for (const Case& c : cases) EXPECT_EQ(demangler.Demangle(c.name), c.demangled) << c.name;

  // A name with a NUL inside, and one longer than any report shows.
  EXPECT_EQ(demangler.Demangle(std::string("?foo@@YAXXZ\0x", 13)), "");
  std::string nested = "_Z1fv";
  nested.insert(4, Demangler::kLongestName, 'P');
  EXPECT_EQ(demangler.Demangle(nested), "");
  nested.erase(4, Demangler::kLongestName - 100);
  EXPECT_EQ(demangler.Demangle(nested), "f(" + std::string(100, '*').insert(0, "void") + ")");
  // The buffer grows for a long result and still serves short ones.
  const std::string wide = "?f@@YAXHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH@Z";
  EXPECT_GT(demangler.Demangle(wide).size(), 300u);
  EXPECT_EQ(demangler.Demangle("?foo@@YAXXZ"), "void __cdecl foo(void)");
}

TEST(Demangle, ReportToolTakesLinesWholeWhereverPiecesEnd) {
  const std::string text = ToCp936("1：\t?foo@@YAXXZ\r\n2：\t_plain_c\r\n3、符号名：?g@@YAHXZ\r\n长度：4\r\n4：\t?h@@YAXXZ");
  const std::string expected = ToCp936(
      "1：\t?foo@@YAXXZ (void __cdecl foo(void))\r\n2：\t_plain_c\r\n"
      "3、符号名：?g@@YAHXZ (int __cdecl g(void))\r\n长度：4\r\n4：\t?h@@YAXXZ (void __cdecl h(void))");
  // Split once at every place, also inside a name, a character or a CR LF.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    cli::DemangledLines lines;
    std::string out(lines.Add(std::string_view(text).substr(0, cut), false));
    out += lines.Add(std::string_view(text).substr(cut), true);
    EXPECT_EQ(out, expected) << cut;
  }
}

TEST(DemangledLines, ByteRangesBeforeTheLinesStayAsTheyAre) {
  // With --offsets each line starts with its range and a tab.
  const std::string text = ToCp936("8+4\t1：\t?foo@@YAXXZ\r\n\t长度：4\r\nc+9\t2：\t_plain_c\r\n");
  const std::string expected =
      ToCp936("8+4\t1：\t?foo@@YAXXZ (void __cdecl foo(void))\r\n\t长度：4\r\nc+9\t2：\t_plain_c\r\n");
  cli::DemangledLines lines(true);
  EXPECT_EQ(lines.Add(text, true), expected);
}

// What llvm-undname-19 prints for each name: the demangled form, or ""
// where it fails. It echoes each name, then its form, then an empty line;
// a failure leaves the form out (its message goes to standard error).
std::map<std::string, std::string> Undname(const std::vector<std::string>& names, const TempDir& dir) {
  const std::string input = (dir / "names.txt").string();
  {
    std::ofstream out(input);
    for (const std::string& name : names) out << name << '\n';
  }
  const std::vector<std::string> lines =
      Lines(RunCommand("llvm-undname-19 < " + ShellQuoted(input) + " 2>/dev/null").output);
  std::map<std::string, std::string> forms;
  std::size_t at = 0;
  for (const std::string& name : names) {
    EXPECT_LT(at, lines.size());
    if (at >= lines.size()) break;
    EXPECT_EQ(lines[at], name);
    ++at;
    if (at < lines.size() && !lines[at].empty()) forms[name] = lines[at++];
    else forms[name] = "";
    ++at;  // the empty line after each name
  }
  return forms;
}

// What llvm-cxxfilt-19 prints for each name, with the one leading
// underscore of i386 names taken off first; "" where it leaves the name.
std::map<std::string, std::string> Cxxfilt(const std::vector<std::string>& names, const TempDir& dir) {
  const std::string input = (dir / "names.txt").string();
  {
    std::ofstream out(input);
    for (const std::string& name : names) out << name << '\n';
  }
  const std::vector<std::string> lines = Lines(RunTool("llvm-cxxfilt-19 -_ < " + ShellQuoted(input)));
  std::map<std::string, std::string> forms;
  for (std::size_t i = 0; i < names.size() && i < lines.size(); ++i) {
    forms[names[i]] = lines[i] == names[i] ? "" : lines[i];
  }
  return forms;
}

std::vector<std::string> SymbolNames(const std::string& object) {
  std::vector<std::string> names;
  for (const std::string& line : Lines(RunTool("llvm-nm-19 --format=just-symbols " + ShellQuoted(object)))) {
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

class DemangleOnClangObjects : public ::testing::Test {
 protected:
  // shapes.cpp compiled for the i386 target given.
  std::string Compile(const std::string& target) {
    const std::string object = (dir_ / ("shapes-" + target + ".obj")).string();
    RunTool("clang-19 --target=" + target + " -c -x c++ -O0 " + ShellQuoted(VELMORA_TEST_DATA "/shapes.cpp") +
            " -o " + ShellQuoted(object));
    return object;
  }
  TempDir dir_;
};

TEST_F(DemangleOnClangObjects, MicrosoftNamesAsLlvmUndnameReadsThem) {
  const std::vector<std::string> names = SymbolNames(Compile("i686-pc-windows-msvc"));
  const auto oracle = Undname(names, dir_);
  Demangler demangler;
  std::size_t demangled = 0;
  for (const std::string& name : names) {
    EXPECT_EQ(demangler.Demangle(name), oracle.at(name)) << name;
    demangled += !oracle.at(name).empty();
  }
  // Classes, templates, operators, string literals and the C names.
  EXPECT_GE(demangled, 35u);
  for (const char* c : {"_plain_c", "_std_call@8", "@fast_call@8", "_c_data"}) {
    EXPECT_EQ(oracle.count(c), 1u) << c;
  }
}

TEST_F(DemangleOnClangObjects, ItaniumNamesAsLlvmCxxfiltReadsThem) {
  const std::vector<std::string> names = SymbolNames(Compile("i686-w64-mingw32"));
  const auto oracle = Cxxfilt(names, dir_);
  Demangler demangler;
  std::size_t demangled = 0;
  for (const std::string& name : names) {
    EXPECT_EQ(demangler.Demangle(name), oracle.at(name)) << name;
    demangled += !oracle.at(name).empty();
  }
  EXPECT_GE(demangled, 25u);
}

// The report tool: with --demangle each line is the line without it, or
// that line with " (form)" after the name it ends with; nothing else moves.
class ReportToolDemangles : public DemangleOnClangObjects {
 protected:
  // Checks the pairs of lines and returns how many gained a form.
  std::size_t CheckLines(const std::string& plain, const std::string& demangled, std::string_view label) {
    const std::vector<std::string> before = Lines(plain);
    const std::vector<std::string> after = Lines(demangled);
    EXPECT_EQ(before.size(), after.size());
    std::vector<std::string> names;
    for (const std::string& line : before) {
      const std::size_t at = line.find(label);
      if (at != std::string::npos && line.rfind("?", at + label.size()) == at + label.size()) {
        names.push_back(line.substr(at + label.size()));
      }
    }
    const auto oracle = Undname(names, dir_);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
      if (before[i] == after[i]) continue;
      ++changed;
      const std::size_t at = before[i].find(label);
      EXPECT_NE(at, std::string::npos) << after[i];
      if (at == std::string::npos) continue;
      const std::string name = before[i].substr(at + label.size());
      EXPECT_EQ(oracle.count(name), 1u) << name;
      if (oracle.count(name) != 1) continue;
      EXPECT_EQ(after[i], before[i] + " (" + oracle.at(name) + ")");
    }
    return changed;
  }
};

TEST_F(ReportToolDemangles, FirstLinkerMemberOfAnLlvmLibArchive) {
  const std::string object = Compile("i686-pc-windows-msvc");
  const std::string lib = (dir_ / "shapes.lib").string();
  RunTool("llvm-lib-19 /out:" + ShellQuoted(lib) + " " + ShellQuoted(object));
  const std::string tool = VELMORA_REPORT_TOOL;
  const CommandRun plain = RunCommand(tool + " first-linker " + ShellQuoted(lib));
  const CommandRun demangled = RunCommand(tool + " --demangle first-linker " + ShellQuoted(lib));
  ASSERT_EQ(plain.exitCode, 0);
  ASSERT_EQ(demangled.exitCode, 0);
  std::size_t decorated = 0;
  for (const std::string& line : Lines(RunTool("llvm-nm-19 --print-armap " + ShellQuoted(lib)))) {
    decorated += line.rfind("?", 0) == 0 && line.find(" in ") != std::string::npos;
  }
  ASSERT_GT(decorated, 10u);
  EXPECT_EQ(CheckLines(plain.output, demangled.output, "：\t"), decorated);
  EXPECT_NE(demangled.output.find("(\"hello, world\")"), std::string::npos);

  // Without the option the tool prints the pane's bytes as they stand;
  // with it, --raw adds the same forms to those bytes.
  TestPage page;
  ArchiveRequestWorker(RequestKind::FirstLinkerMember, lib, page.page);
  EXPECT_EQ(RunCommand(tool + " --raw first-linker " + ShellQuoted(lib)).output, page.pane.text());
  std::string rawDemangled = ToUtf8(RunCommand(tool + " --raw --demangle first-linker " + ShellQuoted(lib)).output);
  for (std::size_t at; (at = rawDemangled.find("\r\n")) != std::string::npos;) rawDemangled.erase(at, 1);
  EXPECT_EQ(rawDemangled, demangled.output);
}

TEST_F(ReportToolDemangles, SymbolAndStringTablesOfAnObject) {
  const std::string object = Compile("i686-pc-windows-msvc");
  const std::string tool = VELMORA_REPORT_TOOL;
  const CommandRun plain = RunCommand(tool + " object " + ShellQuoted(object));
  const CommandRun demangled = RunCommand(tool + " --demangle object " + ShellQuoted(object));
  ASSERT_EQ(plain.exitCode, 0);
  ASSERT_EQ(demangled.exitCode, 0);
  // Every decorated name shows once: in its symbol record when it fits in
  // 8 bytes (none does), else as a string-table entry and as the long name
  // of its symbol record.
  std::size_t decorated = 0;
  for (const std::string& name : SymbolNames(object)) decorated += name.rfind("?", 0) == 0;
  EXPECT_EQ(CheckLines(plain.output, demangled.output, "、符号名："), 2 * decorated);
}

TEST_F(ReportToolDemangles, ImportNamesOfAnLlvmDlltoolLibrary) {
  const std::string def = (dir_ / "shapes.def").string();
  const std::string lib = (dir_ / "shapes-imports.lib").string();
  {
    std::ofstream out(def);
    out << "LIBRARY shapes.dll\nEXPORTS\n?Greeting@@YAPBDXZ\n?count@Shape@geometry@@2HA DATA\n_plain_c\n";
  }
  RunTool("llvm-dlltool-19 -m i386 -d " + ShellQuoted(def) + " -l " + ShellQuoted(lib));
  const std::vector<std::string> lines =
      Lines(RunTool(std::string(VELMORA_REPORT_TOOL) + " --demangle first-linker " + ShellQuoted(lib)));
  const auto has = [&lines](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("4：\t__imp_?Greeting@@YAPBDXZ (__declspec(dllimport) char const * __cdecl Greeting(void))"));
  EXPECT_TRUE(has("5：\t?Greeting@@YAPBDXZ (char const * __cdecl Greeting(void))"));
  EXPECT_TRUE(has("6：\t__imp_?count@Shape@geometry@@2HA (__declspec(dllimport) public: static int "
                  "geometry::Shape::count)"));
  EXPECT_TRUE(has("7：\t__imp___plain_c"));
  EXPECT_TRUE(has("8：\t__plain_c"));
}

TEST_F(ReportToolDemangles, NotWithTheMemberList) {
  const CommandRun run = RunCommand(std::string(VELMORA_REPORT_TOOL) + " --list --demangle members x.lib 2>&1");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.output.find("--demangle"), std::string::npos);
}

}  // namespace
}  // namespace velmora::testing
