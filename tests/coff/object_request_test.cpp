// The object-file request on files, the growth of the pane's text limit
// during an object report, and velmora-report's "object" command.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"
#include "coff/object_request.h"
#include "coff_builder.h"
#include "object_report_helpers.h"
#include "report_harness.h"

namespace velmora::testing {
namespace {

// Holds two code bytes, a file symbol and one external function, whose 15-byte name exceeds the
// 8-byte name field of a COFF symbol and so needs the string table. Passing another machine
// changes that field alone.
std::vector<std::uint8_t> SmallObject(std::uint16_t machine = coff::kMachineI386) {
  CoffBuilder builder;
  builder.setMachine(machine).setTimeDateStamp(0x5F5E1000);
  builder.addSection({".text", 0, 0, {0x90, 0xC3}, {}, {}, coff::kScnCode});
  builder.addFileSymbol("small.c");
  builder.addSymbol({"_small_function", 0, 1, coff::kTypeFunction, coff::kClassExternal, {}});
  return builder.build();
}

// The same as a big object.
std::vector<std::uint8_t> SmallBigObject(std::uint16_t machine = coff::kMachineI386) {
  CoffBuilder builder(ObjectForm::BigObject);
  builder.setMachine(machine).setTimeDateStamp(0x5F5E1000);
  builder.addSection({".text", 0, 0, {0x90, 0xC3}, {}, {}, coff::kScnCode});
  builder.addFileSymbol("small.c");
  builder.addSymbol({"_small_function", 0, 1, coff::kTypeFunction, coff::kClassExternal, {}});
  return builder.build();
}

// A whole-program object's header and a few bytes of its data.
std::vector<std::uint8_t> WholeProgramObject() {
  std::vector<std::uint8_t> bytes;
  AppendU16(bytes, 0);
  AppendU16(bytes, 0xFFFF);
  AppendU16(bytes, 2);
  AppendU16(bytes, coff::kMachineI386);
  AppendU32(bytes, 0x5F5E1000);
  // A big object starts with the same words, so the class identifier tells the two apart. The
  // machine is i386 and cannot be the reason for a refusal.
  AppendBytes(bytes, coff::kWholeProgramClassId);
  AppendU32(bytes, 4);
  // The zeros are the 12 bytes that finish the header and the 4 bytes of data announced just
  // above.
  bytes.resize(bytes.size() + 12 + 4, 0);
  return bytes;
}

// Enough sections, relocations, symbols and texts to outgrow the pane's
// default limit many times over, in small steps.
std::vector<std::uint8_t> LargeObject() {
  CoffBuilder builder;
  for (int i = 0; i < 20; ++i) {
    CoffSection section{".text$" + std::to_string(i), 0, 0, std::vector<std::uint8_t>(64, 0x90), {}, {}, coff::kScnCode};
    // Ten relocations keep each section's text short, because the limit is not raised within one
    // section's relocations, as OneSectionsRelocationsAreCutAtTheLimit shows.
    for (std::uint32_t k = 0; k < 10; ++k) section.relocations.push_back({4 * k, k, coff::kRelI386Dir32});
    builder.addSection(section);
    builder.addSectionSymbol(i + 1);
  }
  for (int i = 0; i < 1500; ++i) {
    builder.addSymbol({"_a_function_with_a_long_name_" + std::to_string(i), static_cast<std::uint32_t>(i), 1,
                       coff::kTypeFunction, coff::kClassExternal, {}});
  }
  return builder.build();
}

class ObjectFileRequestTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path path = dir_ / name;
    // A name may include a folder, as "目录/模块.obj" does, and the file could not be created before
    // its folder exists.
    std::filesystem::create_directories(path.parent_path());
    WriteFile(path, bytes);
    return path.string();
  }

  ScopedTimeZone utc_{"UTC"};
  TempDir dir_;
};

// Each case needs three results: false returned, the earlier pane text replaced by the message
// alone, and no call of the hex view.
TEST_F(ObjectFileRequestTest, RefusalsReplaceThePaneText) {
  struct Refusal {
    std::string name;
    std::string path;
    std::string paneText;  // UTF-8
  };
  const std::string notObject = " 不是Obj文件格式";
  const std::string amd64 = Write("a.obj", SmallObject(0x8664));
  // The bytes are those of an accepted object, so only the name can cause the refusal.
  const std::string archiveName = Write("a.lib", SmallObject());
  const std::string oneByte = Write("one.obj", {0x4C});
  const std::string chinese = Write("目录/模块.obj", SmallObject(0x8664));
  const std::string bigAmd64 = Write("big64.obj", SmallBigObject(0x8664));
  const std::vector<std::uint8_t> big = SmallBigObject();
  // A big object's header takes 56 bytes, so 55 is the longest cut that still leaves it
  // incomplete.
  const std::string bigHeaderCut = Write("big-cut.obj", std::vector<std::uint8_t>(big.begin(), big.begin() + 55));
  const std::string wholeProgram = Write("gl.obj", WholeProgramObject());
  const std::string missing = (dir_ / "missing.obj").string();
  const std::vector<Refusal> cases = {
      {"an empty path", "", "请指定要分析的文件!!!"},
      {"a path of 4 bytes", "a.ob", "请指定要分析的文件!!!"},
      {"a file that does not open", missing, "打开指定分析文件错误!!!"},
      {"another machine", amd64, amd64 + notObject},
      {"a valid object not named .obj", archiveName, archiveName + notObject},
      {"a file of one byte", oneByte, oneByte + notObject},
      {"a path the pane shows in its own code page", chinese, chinese + notObject},
      {"a big object for another machine", bigAmd64, bigAmd64 + notObject},
      {"a big object's header cut short", bigHeaderCut, bigHeaderCut + notObject},
      {"a whole-program object", wholeProgram, wholeProgram + notObject},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    TestPage page(/*enforceLimit=*/true);
    page.pane.SetText("earlier text");
    EXPECT_FALSE(ObjectFileRequest(c.path, page.page));
    EXPECT_EQ(page.Text(), c.paneText);
    EXPECT_EQ(page.hexView.calls(), 0);
  }
}

TEST_F(ObjectFileRequestTest, AnalysesAnObjectWhateverTheCaseOfItsName) {
  const std::vector<std::uint8_t> bytes = SmallObject();
  for (const std::string name : {"A.OBJ", "b.Obj", "目录/模块.obj"}) {
    SCOPED_TRACE(name);
    const std::string path = Write(name, bytes);
    TestPage page(/*enforceLimit=*/true);
    page.pane.SetText("earlier text");
    EXPECT_TRUE(ObjectFileRequest(path, page.page));
    const std::string text = page.Text();
    // Spelled out here because the full comparison below takes its expected text from the same
    // report code and could not notice a wrong heading. The report itself opens with two CR LF
    // pairs: one ends the path, the other makes the empty line.
    EXPECT_TRUE(text.starts_with(Crlf({"分析Obj文件：", path, "", "◆◆Obj数据：◆◆", "▲头信息▲", "标识：0x014c "}))) << text;
    // The lead-in, the path, then the report on the file's bytes.
    EXPECT_EQ(text, "分析Obj文件：\r\n" + path + RunObjectReport(bytes).text);
    EXPECT_EQ(page.hexView.calls(), 1);
    EXPECT_EQ(page.hexView.bytes(), bytes);
  }
}

TEST_F(ObjectFileRequestTest, AnalysesAnI386BigObject) {
  const std::vector<std::uint8_t> bytes = SmallBigObject();
  const std::string path = Write("BIG.OBJ", bytes);
  TestPage page(/*enforceLimit=*/true);
  EXPECT_TRUE(ObjectFileRequest(path, page.page));
  const std::string text = page.Text();
  EXPECT_TRUE(text.starts_with(Crlf({"分析Obj文件：", path, "", "◆◆Obj数据：◆◆", "▲头信息▲", "版本：2", "标识：0x014c "})))
      << text;
  EXPECT_EQ(text, "分析Obj文件：\r\n" + path + RunObjectReport(bytes).text);
  // The file symbol's name sits in an auxiliary record that takes number 2, so the function that
  // follows is number 3.
  ExpectInOrder(text, {"●段名：.text", "1、符号名：.file", "3、符号名：_small_function", "  所在区段：1\r\n"});
  EXPECT_EQ(page.hexView.bytes(), bytes);
}

// Runs the same request twice, first on a pane that never cuts to get the full text, then on one
// that does; equal texts prove that each raise came before the append that needed it.
TEST_F(ObjectFileRequestTest, LargeReportRaisesTheLimitAsItGrows) {
  const std::string path = Write("large.obj", LargeObject());
  TestPage whole(/*enforceLimit=*/false);
  ASSERT_TRUE(ObjectFileRequest(path, whole.page));
  ASSERT_GT(whole.pane.text().size(), 5u * kDefaultPaneLimit);

  TestPage limited(/*enforceLimit=*/true);
  ASSERT_EQ(limited.pane.Limit(), kDefaultPaneLimit);
  ASSERT_TRUE(ObjectFileRequest(path, limited.page));
  EXPECT_TRUE(limited.pane.text() == whole.pane.text()) << "the report was cut at "
                                                         << limited.pane.text().size() << " bytes";
  // Raised in steps of 10000, never further than the last check needed.
  const std::int64_t limit = limited.pane.Limit();
  const auto length = static_cast<std::int64_t>(limited.pane.text().size());
  EXPECT_EQ((limit - kDefaultPaneLimit) % 10000, 0);
  // These two checks bound the limit from both sides, 1000 to 10999 bytes above the text length.
  // For a text of 200500 bytes it must be at least 201500 and below 211500.
  EXPECT_LE(length + 1000, limit);
  EXPECT_GT(length + 1000, limit - 10000);
}

// The limit is not raised while one section's relocations are listed, so a pane that cuts loses
// the tail of a long list but shows the next section whole.
TEST(ObjectReportGrowth, OneSectionsRelocationsAreCutAtTheLimit) {
  CoffBuilder builder;
  CoffSection text{".text", 0, 0, std::vector<std::uint8_t>(16, 0x90), {}, {}, coff::kScnCode};
  for (std::uint32_t k = 0; k < 3000; ++k) text.relocations.push_back({k, k, coff::kRelI386Rel32});
  builder.addSection(text);
  builder.addSection({".data", 0, 0, {1, 2, 3, 4}, {}, {}, coff::kScnInitializedData});
  builder.addSymbol({"_x", 0, 2, 0, coff::kClassExternal, {}});
  const std::vector<std::uint8_t> image = builder.build();

  const ReportRun whole = RunObjectReport(image);
  const ReportRun limited = RunObjectReport(image, /*enforceLimit=*/true);
  // Searched in the pane's own bytes, because the limit counts those; in UTF-8 the same Chinese
  // characters take 3 bytes rather than 2, which would move the offset.
  const std::size_t next = whole.paneBytes.find(Utf8ToCp936("●段名：.data"));
  ASSERT_NE(next, std::string::npos);
  // The first section must overrun the default limit by more than one raise, so that it surely is
  // cut and a raise during its relocations would show as a longer first part.
  ASSERT_GT(next, static_cast<std::size_t>(kDefaultPaneLimit) + 10000);
  // Everything up to the limit, nothing more of the first section, then the
  // rest after one raise of the limit.
  EXPECT_TRUE(limited.paneBytes ==
              whole.paneBytes.substr(0, kDefaultPaneLimit) + whole.paneBytes.substr(next))
      << limited.text;
  // The cut leaves the pane exactly full, so the next check finds too little room and adds one
  // step; relocation text that was dropped does not count.
  EXPECT_EQ(limited.limit, kDefaultPaneLimit + 10000);
}

// velmora-report prints what the pane holds after the request.
class ReportTool : public ObjectFileRequestTest {
 protected:
  // Arguments are joined as they stand, so callers quote paths themselves. Standard error is
  // dropped, which leaves only standard output to compare.
  static CommandRun Run(const std::string& arguments) {
    return RunCommand(ShellQuoted(VELMORA_REPORT_TOOL) + " " + arguments + " 2>/dev/null");
  }
};

TEST_F(ReportTool, PrintsThePaneAsUtf8OrRaw) {
  const std::string path = Write("tool.obj", LargeObject());
  TestPage page;
  ASSERT_TRUE(ObjectFileRequest(path, page.page));

  const CommandRun raw = Run("--raw object " + ShellQuoted(path));
  EXPECT_EQ(raw.exitCode, 0);
  EXPECT_TRUE(raw.output == page.pane.text());

  std::string lines = page.Text();
  // Each pass removes the CR of one CR LF and keeps the LF, which gives the line ends the tool
  // prints in its UTF-8 form.
  for (std::size_t at; (at = lines.find("\r\n")) != std::string::npos;) lines.erase(at, 1);
  const CommandRun utf8 = Run("object " + ShellQuoted(path));
  EXPECT_EQ(utf8.exitCode, 0);
  EXPECT_TRUE(utf8.output == lines);
  EXPECT_EQ(utf8.output.find('\r'), std::string::npos);
}

// Expects 0 for a written report, 1 for a refusal, whose message is still printed, and 2 for a
// wrong command line: no path, an extra argument, an unknown option or no command.
TEST_F(ReportTool, ExitStatus) {
  const std::string good = Write("good.obj", SmallObject());
  const std::string archiveName = Write("good.lib", SmallObject());
  struct Call {
    std::string arguments;
    int exitCode;
    std::string output;  // checked when not empty
  };
  const std::vector<Call> calls = {
      {"object " + ShellQuoted(good), 0, ""},
      {"object " + ShellQuoted(archiveName), 1, archiveName + " 不是Obj文件格式"},
      {"object " + ShellQuoted((dir_ / "missing.obj").string()), 1, "打开指定分析文件错误!!!"},
      {"object", 2, ""},
      {"object " + ShellQuoted(good) + " extra", 2, ""},
      {"--bogus object " + ShellQuoted(good), 2, ""},
      {"", 2, ""},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.arguments);
    const CommandRun run = Run(call.arguments);
    EXPECT_EQ(run.exitCode, call.exitCode);
    if (!call.output.empty()) {
      EXPECT_EQ(run.output, call.output);
    }
    if (call.exitCode == 2) {
      EXPECT_EQ(run.output, "");  // the usage text goes to standard error
    }
  }
}

}  // namespace
}  // namespace velmora::testing
