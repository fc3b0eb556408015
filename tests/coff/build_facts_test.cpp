// The build facts reader: directives, @comp.id, @feat.00 and the CodeView
// compile and object name records, on objects that clang compiles (checked
// against llvm-readobj and llvm-objdump), on directive texts, and on
// byte-built objects for what no tool here writes and for records cut short.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coff/build_facts.h"
#include "build_facts_fixtures.h"
#include "report_harness.h"

namespace velmora::testing {
namespace {

using namespace std::string_literals;

using velmora::coff::BuildFacts;
using velmora::coff::CodeViewDepth;
using velmora::coff::CodeViewKind;
using velmora::coff::Directive;
using velmora::coff::DirectiveKind;
using velmora::coff::Feat00Flag;
using velmora::coff::ReadBuildFacts;
using velmora::coff::RuntimeSource;
using velmora::coff::RuntimeSwitch;

// The view owns nothing, and the facts read through it point into the same bytes. The vector must
// therefore outlive the facts and must not be resized while they are in use.
ByteView ViewOf(const std::vector<std::uint8_t>& bytes) { return ByteView(bytes.data(), bytes.size()); }
std::string_view TextOf(ByteView bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// What a readobj line "  Key: value" holds, for the first line with that key.
std::string ReadobjValue(const std::string& output, std::string_view key) {
  for (const std::string& line : Lines(output)) {
    const std::size_t at = line.find_first_not_of(' ');
    // Indentation is skipped and the key has to be followed by ": ", so a key that is only the
    // start of a longer one does not match. The value begins after the key and those 2 characters.
    if (at != std::string::npos && std::string_view(line).substr(at).starts_with(std::string(key) + ": ")) {
      return line.substr(at + key.size() + 2);
    }
  }
  // A missing key gives an empty string, so comparing it with a value that was read fails instead
  // of passing unseen.
  return {};
}

// The bytes of a section as `llvm-objdump -s -j NAME` prints them.
std::vector<std::uint8_t> ObjdumpSectionBytes(const std::string& output) {
  std::vector<std::uint8_t> bytes;
  bool inContents = false;
  for (const std::string& line : Lines(output)) {
    if (line.starts_with("Contents of section")) {
      inContents = true;
      continue;
    }
    // Skips the lines before the contents and those that do not begin with a blank, as data rows
    // do.
    if (!inContents || line.size() < 6 || line[0] != ' ') continue;
    // " 0000 202f4445 4641554c 544c4942 3a757365   /DEFAULTLIB:use": four
    // groups of up to 8 hex digits after the offset.
    const std::string hex = line.substr(6, 35);
    // The slice starts after a blank, four offset digits and another blank, and its 35 characters
    // are 4 groups of 8 digits with 3 blanks between them. The text column lies beyond it, so
    // letters there are not taken for hex digits. On a short last row the missing groups are
    // blanks and are skipped.
    for (std::size_t i = 0; i + 1 < hex.size(); ++i) {
      if (hex[i] == ' ') continue;
      bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      // Steps over the low digit. Together with the loop's own step this moves on by one byte,
      // while a blank moves on by one character.
      ++i;
    }
  }
  return bytes;
}

// An empty key means that the directive is not checked for a key and value. The last two fields
// have defaults, so most rows can leave them out.
struct ExpectedDirective {
  DirectiveKind kind;
  std::string text;   // the word as written
  std::string value;  // without quotes
  std::string key = {};  // of a key=value pair
  std::string pairValue = {};
};

// One source with the command that compiles it and the facts expected from the object. When
// runtime is empty, no runtime library may be found, and runtimeSource is not looked at.
struct ClangCase {
  std::string name;
  std::string source;
  std::string compile;  // with {in} and {out}
  std::vector<ExpectedDirective> directives;
  std::optional<RuntimeSwitch> runtime;
  std::optional<RuntimeSource> runtimeSource;
  std::uint32_t feat00;
  bool codeView;
};

std::string Substituted(std::string command, const std::string& in, const std::string& out) {
  // Each command must contain both marks, because replace throws when find returns npos. The paths
  // are quoted for the shell, and a quoted path directly after /Fo still forms one argument with
  // it.
  command.replace(command.find("{in}"), 4, ShellQuoted(in));
  command.replace(command.find("{out}"), 5, ShellQuoted(out));
  return command;
}

// The three cases cover the ways a runtime library is found: MT from the RuntimeLibrary pair of
// /FAILIFMISMATCH, MDd from the default library msvcrtd.lib, and none from the mingw object, which
// names neither and has no CodeView data. Its -export words also show that an option may start
// with a dash.
TEST(BuildFacts, ObjectsThatClangCompilesAgreeWithTheLlvmTools) {
  const std::vector<ClangCase> cases = {
      {"pragmas.c",
       "#pragma comment(lib, \"user32\")\n#pragma comment(lib, \"my lib.lib\")\n"
       "#pragma detect_mismatch(\"RuntimeLibrary\", \"MT_StaticRelease\")\n"
       "#pragma comment(linker, \"/include:_foo\")\nint foo(int x) { return x + 1; }\n",
       "clang-19 --target=i686-pc-windows-msvc -gcodeview -g -c {in} -o {out}",
       {{DirectiveKind::DefaultLib, "/DEFAULTLIB:user32.lib", "user32.lib"},
        {DirectiveKind::DefaultLib, "/DEFAULTLIB:\"my lib.lib\"", "my lib.lib"},
        {DirectiveKind::FailIfMismatch, "/FAILIFMISMATCH:\"RuntimeLibrary=MT_StaticRelease\"",
         "RuntimeLibrary=MT_StaticRelease", "RuntimeLibrary", "MT_StaticRelease"},
        {DirectiveKind::Include, "/include:_foo", "_foo"}},
       RuntimeSwitch::MT, RuntimeSource::FailIfMismatch, 0x1, true},
      {"cl_z7.c", "int g(int x) { char b[64]; b[x] = 1; return b[0]; }\n",
       "clang-19 --driver-mode=cl --target=i686-pc-windows-msvc /c /Z7 /MDd /guard:cf /Fo{out} {in}",
       {{DirectiveKind::DefaultLib, "/DEFAULTLIB:msvcrtd.lib", "msvcrtd.lib"},
        {DirectiveKind::DefaultLib, "/DEFAULTLIB:oldnames.lib", "oldnames.lib"}},
       RuntimeSwitch::MDd, RuntimeSource::DefaultLib, 0x801, true},
      {"mingw.c", "__declspec(dllexport) int ex(void) { return 1; }\n__declspec(dllexport) int dat;\n",
       "clang-19 --target=i686-w64-mingw32 -c {in} -o {out}",
       {{DirectiveKind::Export, "-export:ex", "ex"}, {DirectiveKind::Export, "-export:dat,data", "dat,data"}},
       std::nullopt, std::nullopt, 0x1, false},
  };
  TempDir dir;
  for (const ClangCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = (dir / c.name).string();
    const std::string out = in + ".obj";
    WriteFile(in, std::span(reinterpret_cast<const std::uint8_t*>(c.source.data()), c.source.size()));
    RunTool(Substituted(c.compile, in, out));
    const std::vector<std::uint8_t> object = ReadBytes(out);
    // Framing depth also collects the CodeView sections, subsections and records, which the checks
    // at the end of the loop need.
    const BuildFacts facts = ReadBuildFacts(ViewOf(object), CodeViewDepth::Framing);

    // The directives' section holds the bytes objdump shows, and they split
    // into the expected words, each pointing at its bytes.
    ASSERT_EQ(facts.directiveSections.size(), 1u);
    // The bytes are compared with llvm-objdump's before any directive is looked at, so a wrong
    // section is not mistaken for a wrong split.
    const std::vector<std::uint8_t> dumped = ObjdumpSectionBytes(RunTool("llvm-objdump-19 -s -j .drectve " + ShellQuoted(out)));
    const ByteView text = facts.directiveSections[0].text;
    EXPECT_EQ(std::vector<std::uint8_t>(text.data(), text.data() + text.size()), dumped);
    ASSERT_EQ(facts.directives.size(), c.directives.size());
    for (std::size_t i = 0; i < c.directives.size(); ++i) {
      const Directive& d = facts.directives[i];
      EXPECT_EQ(d.kind, c.directives[i].kind) << i;
      EXPECT_EQ(d.text(), c.directives[i].text);
      ASSERT_TRUE(d.value.has_value());
      EXPECT_EQ(*d.value, c.directives[i].value);
      // The value's bytes leave out the quotes, as the value does: "my lib.lib" in quotes gives
      // the ten characters between them.
      EXPECT_EQ(TextOf(d.valueBytes), c.directives[i].value);
      // These are pointer comparisons: each directive has to be a range inside the section's text,
      // not a copy of it.
      EXPECT_GE(d.bytes.data(), text.data());
      EXPECT_LE(d.bytes.data() + d.bytes.size(), text.data() + text.size());
      if (!c.directives[i].key.empty()) {
        ASSERT_TRUE(d.pair.has_value());
        EXPECT_EQ(d.pair->key, c.directives[i].key);
        EXPECT_EQ(d.pair->value, c.directives[i].pairValue);
        EXPECT_EQ(TextOf(d.pair->valueBytes), c.directives[i].pairValue);
      }
    }

    const auto runtime = RuntimeLibraryOf(facts);
    // The test stops unless both sides agree on whether there is a runtime, so the expected values
    // below are dereferenced only when they are present.
    ASSERT_EQ(runtime.has_value(), c.runtime.has_value());
    if (runtime) {
      EXPECT_EQ(runtime->runtime, *c.runtime);
      EXPECT_EQ(runtime->source, *c.runtimeSource);
    }
    ASSERT_TRUE(facts.feat00.has_value());
    EXPECT_EQ(facts.feat00->value, c.feat00);
    EXPECT_FALSE(facts.compId.has_value());  // clang writes none

    if (!c.codeView) {
      // Without CodeView there is nothing for llvm-readobj to be compared with, so the rest of the
      // loop is skipped.
      EXPECT_FALSE(facts.compile.has_value());
      continue;
    }
    const std::string readobj = RunTool("llvm-readobj-19 --codeview " + ShellQuoted(out));
    ASSERT_TRUE(facts.objectName.has_value());
    EXPECT_EQ(facts.objectName->path, ReadobjValue(readobj, "ObjectName"));
    ASSERT_TRUE(facts.compile.has_value());
    EXPECT_EQ(facts.compile->kind, velmora::coff::kSymCompile3);
    // Brings a version into the four-part form that llvm-readobj prints, with 0 for a last part
    // the record does not have.
    const auto version = [](const velmora::coff::CompilerVersion& v) {
      return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build) + "." +
             std::to_string(v.qfe.value_or(0));
    };
    EXPECT_EQ(version(facts.compile->frontEnd), ReadobjValue(readobj, "FrontendVersion"));
    EXPECT_EQ(version(facts.compile->backEnd), ReadobjValue(readobj, "BackendVersion"));
    EXPECT_EQ(facts.compile->name, ReadobjValue(readobj, "VersionName"));
    EXPECT_EQ(facts.compile->language, velmora::coff::kLanguageC);

    // The framing: both CodeView sections, every subsection's type as readobj
    // lists them in order.
    std::vector<std::string> readobjTypes;
    for (const std::string& line : Lines(readobj)) {
      const std::size_t at = line.find("SubSectionType: ");
      if (at == std::string::npos) continue;
      // The type's number stands in brackets at the end of the line. The slice starts after the
      // opening bracket and drops the closing one, so "Symbols (0xF1)" gives 0xF1.
      const std::size_t open = line.rfind("(0x");
      readobjTypes.push_back(line.substr(open + 1, line.size() - open - 2));
    }
    std::vector<std::string> types;
    bool sawTypes = false;
    for (const auto& section : facts.codeView) {
      EXPECT_TRUE(section.HasSignature());
      EXPECT_TRUE(section.whole);
      // A types section is a plain run of records, while a symbols section is divided into
      // subsections. Only the first kind is checked for records directly under the section.
      if (section.kind == CodeViewKind::Types) {
        sawTypes = true;
        EXPECT_FALSE(section.records.empty());
        for (const auto& record : section.records) EXPECT_TRUE(record.whole);
      }
      for (const auto& subsection : section.subsections) {
        char hex[16];
        // Upper-case digits after a lower-case 0x, the way llvm-readobj writes the number, because
        // the two lists are compared as text and in order.
        std::snprintf(hex, sizeof hex, "0x%X", subsection.type);
        types.push_back(hex);
        EXPECT_TRUE(subsection.whole);
      }
    }
    EXPECT_TRUE(sawTypes);
    EXPECT_EQ(types, readobjTypes);

    // The summary's depth finds the same compiler and reads no framing.
    const BuildFacts quick = ReadBuildFacts(ViewOf(object));
    // The default depth leaves the framing empty but must still find the compile record. Both runs
    // read the same buffer, so equal addresses mean that it is the same record and not just an
    // equal one.
    EXPECT_TRUE(quick.codeView.empty());
    ASSERT_TRUE(quick.compile.has_value());
    EXPECT_EQ(quick.compile->record.data(), facts.compile->record.data());
  }
}

// words, names and values run in parallel, one entry per directive. A value of nullopt means the
// word has no colon part.
struct DirectiveTextCase {
  std::string name;
  std::string text;
  std::vector<std::string> words;   // each directive's text
  std::vector<std::string> names;   // its option name ("" for a word that is none)
  std::vector<std::optional<std::string>> values;
};

// Blanks, line ends and NULs separate words, except inside quotes, and a byte-order mark at the
// start is dropped. Quotes around a value are removed only when they are closed: with "a b left
// open, the value keeps its quote. A word without a slash or dash is kept with an empty name, and
// names keep the case they were written in.
TEST(BuildFacts, DirectiveTextSplitsAsALinkerSplitsIt) {
  const std::vector<DirectiveTextCase> cases = {
      {"byte-order mark", "\xEF\xBB\xBF/DEFAULTLIB:LIBCMT", {"/DEFAULTLIB:LIBCMT"}, {"DEFAULTLIB"}, {"LIBCMT"}},
      {"blanks of every kind, NUL padding",
       "\t/NODEFAULTLIB\r\n/MERGE:.a=.b  \0\0\0"s,
       {"/NODEFAULTLIB", "/MERGE:.a=.b"},
       {"NODEFAULTLIB", "MERGE"},
       {std::nullopt, ".a=.b"}},
      {"quoted value with a blank", " /DEFAULTLIB:\"my lib\" -export:f,DATA",
       {"/DEFAULTLIB:\"my lib\"", "-export:f,DATA"},
       {"DEFAULTLIB", "export"},
       {"my lib", "f,DATA"}},
      {"a quote left open runs to the end", "/X:\"a b", {"/X:\"a b"}, {"X"}, {"\"a b"}},
      {"a word that is no option", "stray /ALTERNATENAME:_a=_b", {"stray", "/ALTERNATENAME:_a=_b"}, {"", "ALTERNATENAME"},
       {std::nullopt, "_a=_b"}},
      {"only blanks and a mark", "\xEF\xBB\xBF  \0"s, {}, {}, {}},
  };
  for (const DirectiveTextCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Directive> directives =
        velmora::coff::ParseDirectives(ByteView(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size()));
    // Comes before the loop because the loop indexes the expected lists by the directives that
    // were found.
    ASSERT_EQ(directives.size(), c.words.size());
    for (std::size_t i = 0; i < directives.size(); ++i) {
      EXPECT_EQ(directives[i].text(), c.words[i]);
      EXPECT_EQ(directives[i].name, c.names[i]);
      EXPECT_EQ(directives[i].value, c.values[i]);
    }
  }
  // The length 20 covers the text without its NUL: 15 characters up to the colon and 5 for the
  // pair. The option is recognised in lower case too, and the pair is split at the equals sign.
  const std::vector<Directive> pair = velmora::coff::ParseDirectives(
      ByteView(reinterpret_cast<const std::uint8_t*>("/alternatename:_a=_b"), 20));
  ASSERT_EQ(pair.size(), 1u);
  EXPECT_EQ(pair[0].kind, DirectiveKind::AlternateName);
  ASSERT_TRUE(pair[0].pair.has_value());
  EXPECT_EQ(pair[0].pair->key, "_a");
  EXPECT_EQ(pair[0].pair->value, "_b");
}

// ---------------------------------------------------------------------------
// Byte-built objects: what the platform's compiler writes, and cut records.

TEST(BuildFacts, WhatThePlatformCompilerWritesInBothObjectForms) {
  // Both object forms carry the same facts, so one set of expectations serves for both, and only
  // the place of the bytes may differ.
  for (const ObjectForm form : {ObjectForm::Regular, ObjectForm::BigObject}) {
    SCOPED_TRACE(form == ObjectForm::Regular ? "regular" : "big object");
    // The high half of the first number is the product, 0x0104, and the low half is the build,
    // 0x7556 = 30038. The second number mixes known and unknown flags: taking 0x80000002 out of
    // 0x80004103 leaves 0x4101, the bits of the three flags expected below.
    const PlatformObject object = BuildPlatformObject(form, 0x01047556, 0x80004103);
    const ByteView image = ViewOf(object.bytes);
    const BuildFacts facts = ReadBuildFacts(image, CodeViewDepth::Framing);

    ASSERT_TRUE(facts.compId.has_value());
    EXPECT_EQ(facts.compId->productId(), 0x0104);
    EXPECT_EQ(facts.compId->build(), 30038);
    EXPECT_EQ(facts.compId->entry, 0);
    ASSERT_TRUE(facts.feat00.has_value());
    EXPECT_TRUE(facts.feat00->Has(Feat00Flag::SafeSeh));
    EXPECT_TRUE(facts.feat00->Has(Feat00Flag::GuardEhCont));
    EXPECT_TRUE(facts.feat00->Has(Feat00Flag::GuardStack));
    EXPECT_FALSE(facts.feat00->Has(Feat00Flag::Sdl));
    // Bits without a known flag are kept and reported together instead of being dropped.
    EXPECT_EQ(facts.feat00->unknownBits(), 0x80000002u);
    // The value lies 8 bytes into the symbol record, behind the name field, in both object forms.
    EXPECT_EQ(facts.feat00->valueBytes.data(), facts.feat00->record.data() + 8);

    ASSERT_EQ(facts.directiveSections.size(), 1u);
    EXPECT_EQ(facts.directiveSections[0].byteOrderMark.size(), 3u);
    ASSERT_EQ(facts.directives.size(), 2u);
    EXPECT_EQ(*facts.directives[0].value, "LIBCMT");
    EXPECT_TRUE(facts.directives[0].quoted);
    // The key is found whatever its case. The lookup returns a pointer, so it is checked for null
    // before the next line reads through one.
    ASSERT_NE(facts.FailIfMismatch("_msc_ver"), nullptr);
    EXPECT_EQ(facts.FailIfMismatch("_MSC_VER")->pair->value, "1900");
    const auto runtime = RuntimeLibraryOf(facts);
    ASSERT_TRUE(runtime.has_value());
    // The only mismatch pair here is for _MSC_VER, so the runtime has to come from the default
    // library LIBCMT.
    EXPECT_EQ(runtime->runtime, RuntimeSwitch::MT);
    EXPECT_EQ(runtime->source, RuntimeSource::DefaultLib);

    ASSERT_TRUE(facts.objectName.has_value());
    EXPECT_EQ(facts.objectName->path, kPlatformObjectPath);
    ASSERT_TRUE(facts.compile.has_value());
    EXPECT_EQ(facts.compile->kind, velmora::coff::kSymCompile2);
    EXPECT_EQ(facts.compile->language, velmora::coff::kLanguageCxx);
    EXPECT_EQ(facts.compile->flags, 0x20u);
    EXPECT_EQ(facts.compile->frontEnd.build, 6030);
    // This older kind of compile record has three version parts. The missing fourth one is empty,
    // which is not the same as 0.
    EXPECT_FALSE(facts.compile->frontEnd.qfe.has_value());
    EXPECT_EQ(facts.compile->name, kPlatformCompilerName);
    EXPECT_EQ(facts.compile->record.data(), image.data() + object.compileAt);
    ASSERT_EQ(facts.codeView.size(), 1u);
    ASSERT_EQ(facts.codeView[0].subsections.size(), 1u);
    // The object name record and the compile record, in that order; the tests of cut records below
    // rely on it.
    EXPECT_EQ(facts.codeView[0].subsections[0].records.size(), 2u);
  }
}

// Each record cut short: the value is not there, and the framing says where
// the cut lies.
TEST(BuildFacts, RecordsCutShortAreNotThere) {
  // Every block below changes its own copy of this object, so the cuts do not add up. Section 0
  // holds the directives and section 1 the CodeView symbols.
  const PlatformObject whole = BuildPlatformObject(ObjectForm::Regular, 0x01047556, 0x1);
  const std::size_t debugAt = whole.layout.rawDataOffsets[1];

  {  // The compile record's length reaches past its subsection.
    std::vector<std::uint8_t> bytes = whole.bytes;
    // Overwrites the record's 16-bit length. The object name comes before it and is still read,
    // and the broken record stays in the framing, marked as not whole and pointing at its start.
    PutU16(bytes, whole.compileAt, 0x400);
    const BuildFacts facts = ReadBuildFacts(ViewOf(bytes), CodeViewDepth::Framing);
    EXPECT_FALSE(facts.compile.has_value());
    EXPECT_TRUE(facts.objectName.has_value());
    const auto& records = facts.codeView.at(0).subsections.at(0).records;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(records[1].whole);
    EXPECT_EQ(records[1].bytes.data(), ViewOf(bytes).data() + whole.compileAt);
  }
  {  // The compile record holds less than its fixed part.
    std::vector<std::uint8_t> bytes = whole.bytes;
    // A record's length counts the 2 bytes of its kind but not the length field itself. Ten bytes
    // are then left, fewer than the fixed fields in front of the compiler's name.
    PutU16(bytes, whole.compileAt, 2 + 10);
    const BuildFacts facts = ReadBuildFacts(ViewOf(bytes), CodeViewDepth::Framing);
    EXPECT_FALSE(facts.compile.has_value());
  }
  {  // The subsection's length reaches past its section.
    std::vector<std::uint8_t> bytes = whole.bytes;
    // The subsection's length comes after the 4-byte signature and the 4-byte type, hence 8 bytes
    // into the section.
    PutU32(bytes, debugAt + 8, 0x10000);
    const BuildFacts facts = ReadBuildFacts(ViewOf(bytes), CodeViewDepth::Framing);
    ASSERT_EQ(facts.codeView.at(0).subsections.size(), 1u);
    EXPECT_FALSE(facts.codeView[0].subsections[0].whole);
    EXPECT_TRUE(facts.compile.has_value());  // what lies inside is read
  }
  {  // The object name has no NUL inside its record.
    std::vector<std::uint8_t> bytes = whole.bytes;
    PutU16(bytes, whole.objNameAt, static_cast<std::uint16_t>(2 + 4 + 5));
    const BuildFacts facts = ReadBuildFacts(ViewOf(bytes), CodeViewDepth::Framing);
    // The records after it are read from where its length says it ends.
    ASSERT_TRUE(facts.objectName.has_value());
    EXPECT_FALSE(facts.objectName->terminated);
    EXPECT_EQ(facts.objectName->path, "C:\\b\\");
  }
  {  // .debug$S shorter than its signature; .drectve past the end of the object.
    std::vector<std::uint8_t> bytes = whole.bytes;
    const std::size_t debugHeader = whole.layout.sectionHeaderOffsets[1];
    // Three bytes cannot hold the 4-byte signature. The section is still listed, but without a
    // signature, and nothing is read from it.
    PutU32(bytes, debugHeader + coff::kSizeOfRawDataField, 3);
    const std::size_t directiveHeader = whole.layout.sectionHeaderOffsets[0];
    // The directives' data now begins 20 bytes before the end of the object while its header
    // claims 64. The text is cut to the 20 bytes that exist, and the section is marked as not
    // whole.
    PutU32(bytes, directiveHeader + coff::kPointerToRawDataField, static_cast<std::uint32_t>(bytes.size() - 20));
    PutU32(bytes, directiveHeader + coff::kSizeOfRawDataField, 64);
    const BuildFacts facts = ReadBuildFacts(ViewOf(bytes), CodeViewDepth::Framing);
    ASSERT_EQ(facts.codeView.size(), 1u);
    EXPECT_FALSE(facts.codeView[0].signature.has_value());
    EXPECT_FALSE(facts.compile.has_value());
    ASSERT_EQ(facts.directiveSections.size(), 1u);
    EXPECT_FALSE(facts.directiveSections[0].whole);
    EXPECT_EQ(facts.directiveSections[0].text.size(), 20u);
  }
  {  // The object ends inside @feat.00's record: @comp.id stays, @feat.00 is not there.
    std::vector<std::uint8_t> bytes = whole.bytes;
    // Keeps the first symbol record whole and 10 bytes of the second: its 8-byte name and half of
    // its 4-byte value. The name alone is not enough for the fact to be reported.
    bytes.resize(whole.layout.symbolTableOffset + coff::kSymbolSize + 10);
    const BuildFacts facts = ReadBuildFacts(ViewOf(bytes));
    EXPECT_TRUE(facts.compId.has_value());
    EXPECT_FALSE(facts.feat00.has_value());
  }
}

}  // namespace
}  // namespace velmora::testing
