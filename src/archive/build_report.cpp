/*
 * Reads how the objects of a library, or one object file, were built and writes it as lines of
 * text, each tied to the file bytes it came from. `BuildReportRequest` opens the file, tells a
 * library from an object by the archive signature and hands the mapping to `ReportBuildOf`. From
 * there `ReadBuilds` fills one `MemberBuild` at a time through `ReadMember`, and a visitor formats
 * it at once, so a large library is not held as records. The totals grow alongside and are written
 * after the last member. The records hold views into the mapping, so reading and formatting both
 * happen while it is open.
 */
#include "archive/build_report.h"

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "archive/archive_request.h"
#include "archive/symbol_index.h"
#include "coff/coff_records.h"
#include "coff/compiler_release.h"
#include "coff/machine.h"
#include "coff/object_kind.h"
#include "core/file_request.h"

namespace velmora {
namespace {

const ReportFormat kLeadIn("构建信息：");
const ReportFormat kLineEnd("\r\n");
const ReportFormat kNotObjectOrLibrary("%s 不是Obj文件或lib文件格式");
const ReportFormat kMemberHeading("%d.%s\r\n");
const ReportFormat kObjectHeading("Obj文件\r\n");

const ReportFormat kKindObject("  类型：Obj\r\n");
const ReportFormat kKindBigObject("  类型：大对象\r\n");
const ReportFormat kKindWholeProgram("  类型：全程序优化对象（/GL），其内容只有平台的链接器读得懂，没有构建信息\r\n");
const ReportFormat kKindOtherAnonymous("  类型：其他匿名对象，没有构建信息\r\n");
const ReportFormat kKindShortImport("  类型：短导入，没有构建信息\r\n");
const ReportFormat kMachineNamed("  机器：%s (0x%04x)\r\n");
const ReportFormat kMachineNumber("  机器：0x%04x\r\n");

const ReportFormat kCompilerFromRecord("  编译器：%s，前端版本 %s，后端版本 %s（%s）\r\n");
const ReportFormat kCompilerFromCompId("  编译器（@comp.id 0x%08x）：%s\r\n");
const ReportFormat kCompIdLine("  @comp.id：0x%08x（%s）\r\n");
const ReportFormat kCompilerUnknown("  编译器：未知（没有S_COMPILE3、S_COMPILE2或@comp.id）\r\n");
// The two version formats, `kNameNotEnded` and `kFlagNames` are not lines of their own.
// `FormatWhole` expands them to a string, which then fills a %s place of another format.
const ReportFormat kVersion4("%d.%d.%d.%d");
const ReportFormat kVersion3("%d.%d.%d");
const ReportFormat kNameNotEnded("%s（记录内没有结束符）");
const ReportFormat kLanguageNamed("  语言：%s (%d)\r\n");
const ReportFormat kLanguageNumber("  语言：%d\r\n");
const ReportFormat kCompileFlagsLine("  编译标志：0x%x%s\r\n");
const ReportFormat kProcessorNamed("  目标处理器：%s (0x%x)\r\n");
const ReportFormat kProcessorNumber("  目标处理器：0x%x\r\n");
const ReportFormat kFeatures("  特性（@feat.00 0x%08x）：%s\r\n");
const ReportFormat kNoFeatures("无");
const ReportFormat kUnknownBits("  未知特性位：0x%08x\r\n");
const ReportFormat kNoFeat00("  特性：没有@feat.00\r\n");
const ReportFormat kRuntimeFromMismatch("  运行库：%s（/FAILIFMISMATCH:RuntimeLibrary=%s）\r\n");
const ReportFormat kRuntimeFromDefaultLib("  运行库：%s（/DEFAULTLIB:%s）\r\n");
const ReportFormat kRuntimeUnknown("  运行库：未指定\r\n");
const ReportFormat kDirectiveCount("  链接器指令：%d条（第%d节 .drectve）\r\n");
const ReportFormat kNoDirectives("  链接器指令：无\r\n");
const ReportFormat kByteOrderMark("    UTF-8字节顺序标记\r\n");
const ReportFormat kSectionCut("    节数据超出对象的末尾，只有%d字节在对象内\r\n");
const ReportFormat kDirectiveRow("    %d：%s\r\n");
const ReportFormat kObjectPath("  对象路径：%s\r\n");
const ReportFormat kNoObjectPath("  对象路径：没有S_OBJNAME\r\n");

const ReportFormat kCodeViewHeading("  CodeView：\r\n");
const ReportFormat kCodeViewSection("    第%d节 %s：大小0x%x，签名%d\r\n");
const ReportFormat kCodeViewNoSignature("    第%d节 %s：大小0x%x，不足4字节，没有签名\r\n");
const ReportFormat kCodeViewOtherSignature("    第%d节 %s：大小0x%x，签名%d不是CodeView C13的4，未读取\r\n");
const ReportFormat kCodeViewSectionCut("      节数据超出对象的末尾，只有0x%x字节在对象内\r\n");
const ReportFormat kSubsectionNamed("      子节 0x%x %s：偏移0x%x，大小0x%x%s\r\n");
const ReportFormat kSubsectionNumber("      子节 0x%x：偏移0x%x，大小0x%x%s\r\n");
const ReportFormat kRecordNamed("%s%s (0x%04x)：偏移0x%x，大小0x%x%s\r\n");
const ReportFormat kRecordNumber("%s0x%04x：偏移0x%x，大小0x%x%s\r\n");
const ReportFormat kTrailing("%s余下%d字节，不足一个%s头\r\n");
const ReportFormat kIgnorable("（可忽略）");
const ReportFormat kPastSection("，超出节的末尾");
const ReportFormat kRecordCut("，记录被截断");
const ReportFormat kSubsectionWord("子节");
const ReportFormat kRecordWord("记录");
const ReportFormat kListSeparator("、");
const ReportFormat kFlagNames("（%s）");

// Symbol records stand under a subsection row and are indented by eight spaces. Type records stand
// directly under their section row and get six, the same depth as a subsection.
constexpr std::string_view kSubsectionRecordIndent = "        ";
constexpr std::string_view kTypeRecordIndent = "      ";

// Languages of the compile records (CV_CFL_LANG), by number.
constexpr std::array<std::string_view, 23> kLanguages = {
    "C",    "C++",   "Fortran", "MASM",    "Pascal", "Basic", "COBOL",    "LINK",  "CVTRES", "CVTPGD", "C#", "Visual Basic",
    "ILASM", "Java", "JScript", "MSIL",    "HLSL",   "Objective-C", "Objective-C++", "Swift", "ALIASOBJ", "Rust", "Go"};

// The flag bits of the compile records above the language (CV_COMPILESYM3).
constexpr std::array<std::string_view, 12> kCompileFlags = {"EC",         "NoDbgInfo",   "LTCG",    "NoDataAlign",
                                                            "ManagedPresent", "SecurityChecks", "HotPatch", "CVTCIL",
                                                            "MSILModule", "Sdl",         "PGO",     "Exp"};

// An entry of the sparse tables below, whose numbers have gaps and must be searched. The languages
// and compile flags above run without gaps, so their position in the array is the number.
struct Named {
  std::uint32_t number;
  std::string_view name;
};
// Processors of the compile records (CV_CPU_TYPE).
constexpr Named kProcessors[] = {{0x03, "80386"}, {0x04, "80486"},   {0x05, "Pentium"}, {0x06, "Pentium Pro"},
                                 {0x07, "Pentium III"}, {0xD0, "x64"}, {0xF4, "ARMNT"},  {0xF6, "ARM64"}};
// Subsection types of .debug$S.
constexpr Named kSubsections[] = {
    {0xF1, "Symbols"},      {0xF2, "Lines"},         {0xF3, "StringTable"},       {0xF4, "FileChecksums"},
    {0xF5, "FrameData"},    {0xF6, "InlineeLines"},  {0xF7, "CrossScopeImports"}, {0xF8, "CrossScopeExports"},
    {0xF9, "ILLines"},      {0xFA, "FuncMDTokenMap"}, {0xFB, "TypeMDTokenMap"},   {0xFC, "MergedAssemblyInput"},
    {0xFD, "CoffSymbolRVA"}};
// Symbol record kinds, the common ones.
constexpr Named kSymbolKinds[] = {
    {0x0006, "S_END"},           {0x1012, "S_FRAMEPROC"},     {0x1019, "S_ANNOTATION"},   {0x1101, "S_OBJNAME"},
    {0x1102, "S_THUNK32"},       {0x1103, "S_BLOCK32"},       {0x1105, "S_LABEL32"},      {0x1106, "S_REGISTER"},
    {0x1107, "S_CONSTANT"},      {0x1108, "S_UDT"},           {0x110B, "S_BPREL32"},      {0x110C, "S_LDATA32"},
    {0x110D, "S_GDATA32"},       {0x110E, "S_PUB32"},         {0x110F, "S_LPROC32"},      {0x1110, "S_GPROC32"},
    {0x1111, "S_REGREL32"},      {0x1112, "S_LTHREAD32"},     {0x1113, "S_GTHREAD32"},    {0x1116, "S_COMPILE2"},
    {0x1124, "S_UNAMESPACE"},    {0x1136, "S_SECTION"},       {0x1137, "S_COFFGROUP"},    {0x1138, "S_EXPORT"},
    {0x1139, "S_CALLSITEINFO"},  {0x113A, "S_FRAMECOOKIE"},   {0x113C, "S_COMPILE3"},     {0x113D, "S_ENVBLOCK"},
    {0x113E, "S_LOCAL"},         {0x1141, "S_DEFRANGE_REGISTER"}, {0x1142, "S_DEFRANGE_FRAMEPOINTER_REL"},
    {0x1143, "S_DEFRANGE_SUBFIELD_REGISTER"}, {0x1144, "S_DEFRANGE_FRAMEPOINTER_REL_FULL_SCOPE"},
    {0x1145, "S_DEFRANGE_REGISTER_REL"}, {0x1146, "S_LPROC32_ID"}, {0x1147, "S_GPROC32_ID"}, {0x114C, "S_BUILDINFO"},
    {0x114D, "S_INLINESITE"},    {0x114E, "S_INLINESITE_END"}, {0x114F, "S_PROC_ID_END"},  {0x1153, "S_FILESTATIC"},
    {0x115A, "S_CALLEES"},       {0x115B, "S_CALLERS"},       {0x115E, "S_HEAPALLOCSITE"}};
// Type record kinds, the common ones.
constexpr Named kTypeKinds[] = {
    {0x000A, "LF_VTSHAPE"},   {0x000E, "LF_LABEL"},      {0x0014, "LF_ENDPRECOMP"}, {0x1001, "LF_MODIFIER"},
    {0x1002, "LF_POINTER"},   {0x1008, "LF_PROCEDURE"},  {0x1009, "LF_MFUNCTION"},  {0x1201, "LF_ARGLIST"},
    {0x1203, "LF_FIELDLIST"}, {0x1205, "LF_BITFIELD"},   {0x1206, "LF_METHODLIST"}, {0x1503, "LF_ARRAY"},
    {0x1504, "LF_CLASS"},     {0x1505, "LF_STRUCTURE"},  {0x1506, "LF_UNION"},      {0x1507, "LF_ENUM"},
    {0x1509, "LF_PRECOMP"},   {0x1515, "LF_TYPESERVER2"}, {0x1519, "LF_INTERFACE"}, {0x151D, "LF_VFTABLE"},
    {0x1601, "LF_FUNC_ID"},   {0x1602, "LF_MFUNC_ID"},   {0x1603, "LF_BUILDINFO"},  {0x1604, "LF_SUBSTR_LIST"},
    {0x1605, "LF_STRING_ID"}, {0x1606, "LF_UDT_SRC_LINE"}, {0x1607, "LF_UDT_MOD_SRC_LINE"}};

// Searches the table from the front and returns an empty view when the number is not listed.
// Callers test for that and print the bare number instead: in `kProcessors`, 0xD0 gives "x64" and
// 0x08 gives nothing.
template <std::size_t N>
std::string_view NameOf(const Named (&table)[N], std::uint32_t number) {
  for (const Named& entry : table) {
    if (entry.number == number) return entry.name;
  }
  return {};
}

// Where `part` starts in `whole`, both views of one mapping.
std::int32_t OffsetIn(ByteView whole, ByteView part) { return static_cast<std::int32_t>(part.data() - whole.data()); }

// Indexed by the numeric value of `coff::RuntimeSwitch`, so the order must follow that enum.
// `RuntimeSwitchWord` handles the Unknown value before it indexes.
constexpr std::string_view kRuntimeSwitches[] = {"/MT", "/MTd", "/MD", "/MDd"};
constexpr std::string_view kUnknownRuntime = "?";
// Word i belongs to flag i of `coff::kFeat00Flags`, because `Feat00FlagWords` walks both tables
// with one index. A flag inserted there needs its word at the same position here.
constexpr std::string_view kFeat00Words[] = {"SafeSEH", "/GS", "/sdl", "/guard:cf", "/guard:ehcont", "/kernel"};
// This compares the lengths only. Two tables of equal length in a different order still compile,
// and would give flags the wrong words.
static_assert(std::size(kFeat00Words) == std::size(coff::kFeat00Flags));

// The names joined with the list separator.
std::string Joined(const std::vector<std::string_view>& names) {
  std::string joined;
  for (const std::string_view name : names) {
    // The separator goes in front of a name only when text is already there, so no names give an
    // empty string. The flag and feature lines rely on that to recognise an empty list.
    if (!joined.empty()) joined += kListSeparator.text();
    joined += name;
  }
  return joined;
}

// ---------------------------------------------------------------------------
// Reading.

MemberBuild ReadMember(ByteView data, const BuildMemberRef& ref, ByteView header) {
  // Classifies the data first and then reads only what that kind can supply. An object file passes
  // an empty `ref` and `header`, and the later lines then have no member to point to.
  MemberBuild build;
  build.member = ref;
  build.header = header;
  const coff::ObjectKind kind = coff::KindOfObjectData(data);
  // When no machine can be read, both fields keep their empty defaults. `ReportKindAndMachine`
  // then leaves the machine line out, and `ReadBuilds` refuses a lone object file.
  if (const auto machine = coff::ReadMachine(data, kind)) {
    build.machine = machine->fields.value();
    build.machineBytes = machine->bytes;
  }
  switch (kind) {
    case coff::ObjectKind::Regular:
    case coff::ObjectKind::BigObject:
      build.kind = kind == coff::ObjectKind::Regular ? BuildMemberKind::Object : BuildMemberKind::BigObject;
      // The framing depth is enough for this report, since `ReportCodeView` prints only the kinds,
      // offsets and sizes of subsections and records. The runtime on the next line is worked out
      // from these facts, so they must be filled first.
      build.facts = coff::ReadBuildFacts(data, coff::CodeViewDepth::Framing);
      build.runtime = coff::RuntimeLibraryOf(build.facts);
      break;
    case coff::ObjectKind::ShortImport:
      build.kind = BuildMemberKind::ShortImport;
      break;
    case coff::ObjectKind::AnonymousObject:
      // Whole-program objects are told apart from the other anonymous ones because `ReadBuilds`
      // accepts the former as a file of its own and rejects the latter.
      build.kind = coff::IsWholeProgramObject(data) ? BuildMemberKind::WholeProgramObject
                                                    : BuildMemberKind::OtherAnonymousObject;
      break;
  }
  return build;
}

// ---------------------------------------------------------------------------
// Formatting.

std::string VersionText(const coff::CompilerVersion& v) {
  // What counts is whether the fourth part is present, not whether it is zero. Parts 19, 29, 30133
  // and a qfe of 0 give "19.29.30133.0", and without a qfe the result is "19.29.30133".
  return v.qfe ? FormatWhole(kVersion4.text(), {v.major, v.minor, v.build, *v.qfe})
               : FormatWhole(kVersion3.text(), {v.major, v.minor, v.build});
}

// The kind line points at the member's archive header, the machine line at the machine field
// itself. For an object file the header view is empty.
void ReportKindAndMachine(const MemberBuild& m, Report& report) {
  switch (m.kind) {
    case BuildMemberKind::Object: report.Append(kKindObject, {}, {m.header}); break;
    case BuildMemberKind::BigObject: report.Append(kKindBigObject, {}, {m.header}); break;
    case BuildMemberKind::WholeProgramObject: report.Append(kKindWholeProgram, {}, {m.header}); break;
    case BuildMemberKind::OtherAnonymousObject: report.Append(kKindOtherAnonymous, {}, {m.header}); break;
    case BuildMemberKind::ShortImport: report.Append(kKindShortImport, {}, {m.header}); break;
  }
  if (!m.machine) return;
  const std::string_view word = coff::MachineWord(*m.machine);
  // A machine without a word is shown by number alone. `ReadBuilds` turns away a lone object file
  // with such a machine, so from there this case comes from a library member.
  if (word.empty()) {
    report.Append(kMachineNumber, {*m.machine}, {m.machineBytes});
  } else {
    report.Append(kMachineNamed, {word, *m.machine}, {m.machineBytes});
  }
}

// The compile record is the preferred source, then @comp.id, and with neither the compiler is
// reported as unknown. Language, flags and processor are known only from the compile record, so
// they are missing in the other two cases.
void ReportCompiler(const coff::BuildFacts& facts, Report& report) {
  if (facts.compile) {
    const coff::CompileRecord& c = *facts.compile;
    // A name that runs to the end of its record without a terminator is still shown, with a note
    // that it may be incomplete.
    const std::string name = c.nameTerminated ? std::string(c.name) : FormatWhole(kNameNotEnded.text(), {c.name});
    const std::string_view record = CompileRecordName(c.kind);
    report.Append(kCompilerFromRecord, {name, VersionText(c.frontEnd), VersionText(c.backEnd), record}, {c.record});
    // Beside a compile record the @comp.id is additional information and gets a line of its own.
    // The compiler line names the record as its source.
    if (facts.compId) {
      report.Append(kCompIdLine, {facts.compId->value, CompilerLabel(CompilerKeyOf(*facts.compId))}, {facts.compId->valueBytes});
    }
    // The number is printed either way, so a language newer than the table is not lost: 1 gives
    // "C++ (1)", and 40 gives only "40".
    if (const std::string_view language = LanguageName(c.language); !language.empty()) {
      report.Append(kLanguageNamed, {language, c.language}, {c.flagsBytes});
    } else {
      report.Append(kLanguageNumber, {c.language}, {c.flagsBytes});
    }
    const std::string flags = Joined(CompileFlagNames(c.flags));
    // The bracketed list is built only when at least one flag has a name. Without this test, flags
    // of 0 would be followed by an empty pair of brackets.
    report.Append(kCompileFlagsLine, {c.flags, flags.empty() ? flags : FormatWhole(kFlagNames.text(), {flags})}, {c.flagsBytes});
    const std::string_view processor = ProcessorName(c.machine);
    if (processor.empty()) {
      report.Append(kProcessorNumber, {c.machine}, {c.machineBytes});
    } else {
      report.Append(kProcessorNamed, {processor, c.machine}, {c.machineBytes});
    }
  } else if (facts.compId) {
    report.Append(kCompilerFromCompId, {facts.compId->value, CompilerLabel(CompilerKeyOf(*facts.compId))}, {facts.compId->valueBytes});
  } else {
    report.Append(kCompilerUnknown);
  }
}

void ReportFeatures(const coff::BuildFacts& facts, Report& report) {
  if (!facts.feat00) {
    report.Append(kNoFeat00);
    return;
  }
  const std::string names = Joined(Feat00FlagWords(*facts.feat00));
  // An @feat.00 that is present but sets no known flag is written with the word for "none", which
  // keeps it distinct from an object that has no @feat.00.
  report.Append(kFeatures, {facts.feat00->value, names.empty() ? std::string(kNoFeatures.text()) : names},
                {facts.feat00->valueBytes});
  // Bits outside the known flags get a separate line, and only when there are some, so the names
  // above do not pass for the full value.
  if (facts.feat00->unknownBits() != 0) report.Append(kUnknownBits, {facts.feat00->unknownBits()}, {facts.feat00->valueBytes});
}

void ReportRuntime(const MemberBuild& m, Report& report) {
  if (!m.runtime) {
    report.Append(kRuntimeUnknown);
    return;
  }
  const std::string_view word = RuntimeSwitchWord(m.runtime->runtime);
  // The source decides the wording, so the line quotes the directive that settled the runtime. For
  // an unknown switch the word is "?" and the quoted text is what identifies it.
  report.Append(m.runtime->source == coff::RuntimeSource::FailIfMismatch ? kRuntimeFromMismatch : kRuntimeFromDefaultLib,
                {word, m.runtime->text}, {m.runtime->bytes});
}

void ReportDirectives(const coff::BuildFacts& facts, Report& report) {
  // No return is needed here: with no sections the loop below does not run.
  if (facts.directiveSections.empty()) report.Append(kNoDirectives);
  for (const coff::DirectiveSection& section : facts.directiveSections) {
    report.Append(kDirectiveCount, {static_cast<std::int32_t>(section.directiveCount), section.number}, {section.header});
    if (!section.byteOrderMark.empty()) report.Append(kByteOrderMark, {}, {section.byteOrderMark});
    // The text holds only the bytes that lie inside the object, so its size is the number the note
    // needs.
    if (!section.whole) report.Append(kSectionCut, {static_cast<std::int32_t>(section.text.size())}, {section.header});
    // The directives of all sections share one vector, and each section names its slice by first
    // index and count. With `firstDirective` 3 and a count of 2, entries 3 and 4 are written as
    // rows 1 and 2, so the numbering starts again in each section.
    for (std::size_t k = 0; k < section.directiveCount; ++k) {
      const coff::Directive& d = facts.directives[section.firstDirective + k];
      report.Append(kDirectiveRow, {static_cast<std::int32_t>(k + 1), d.text()}, {d.bytes});
    }
  }
}

void ReportObjectPath(const coff::BuildFacts& facts, Report& report) {
  if (!facts.objectName) {
    report.Append(kNoObjectPath);
    return;
  }
  const coff::ObjectName& name = *facts.objectName;
  const std::string path = name.terminated ? std::string(name.path) : FormatWhole(kNameNotEnded.text(), {name.path});
  // `path` may be a formatted copy with a note added, so the bytes are taken from `name.path` and
  // not from the local string.
  report.Append(kObjectPath, {path}, {BytesOf(name.path)});
}

// Shared by symbol and type records: `types` picks the name table, and `indent` sets the depth of
// the row. `within` is the whole section's data, so offsets of records inside a subsection also
// count from the start of the section.
void ReportRecords(const std::vector<coff::CodeViewRecord>& records, ByteView within, std::string_view indent,
                   bool types, Report& report) {
  for (const coff::CodeViewRecord& r : records) {
    const std::string_view name = RecordName(r.kind, types);
    // The length field of a CodeView record does not count its own two bytes. A stored length of
    // 0x0E is therefore a record of 0x10 bytes.
    const std::int32_t size = r.length + 2;
    const std::string_view cut = r.whole ? std::string_view() : kRecordCut.text();
    if (name.empty()) {
      report.Append(kRecordNumber, {indent, r.kind, OffsetIn(within, r.bytes), size, cut}, {r.bytes});
    } else {
      report.Append(kRecordNamed, {indent, name, r.kind, OffsetIn(within, r.bytes), size, cut}, {r.bytes});
    }
  }
}

// Writes one row per section, then its subsections with their records, then records held directly
// by the section, and last the bytes left over. An object without CodeView sections gets no
// heading at all.
void ReportCodeView(const coff::BuildFacts& facts, Report& report) {
  if (facts.codeView.empty()) return;
  report.Append(kCodeViewHeading);
  for (const coff::CodeViewSection& section : facts.codeView) {
    const std::string_view name = section.kind == coff::CodeViewKind::Symbols ? ".debug$S" : ".debug$T";
    const auto size = static_cast<std::int32_t>(section.data.size());
    // There are three cases: too few bytes for a signature, a signature other than the expected
    // one, and the expected one. The first has no signature bytes to point at, so its row uses the
    // section header.
    if (!section.signature) {
      report.Append(kCodeViewNoSignature, {section.number, name, size}, {section.header});
    } else if (!section.HasSignature()) {
      report.Append(kCodeViewOtherSignature, {section.number, name, size, section.signature->fields.value()},
                    {section.signature->bytes});
    } else {
      report.Append(kCodeViewSection, {section.number, name, size, section.signature->fields.value()},
                    {section.signature->bytes});
    }
    if (!section.whole) report.Append(kCodeViewSectionCut, {size}, {section.header});
    for (const coff::CodeViewSubsection& sub : section.subsections) {
      // The ignore flag is masked out only for the name lookup. A type of 0xF1 with the flag set
      // is still found as "Symbols", while the row prints the number with the flag in it and adds
      // a note.
      const std::uint32_t type = sub.type & ~coff::kSubsectionIgnore;
      const std::string_view subName = SubsectionName(type);
      std::string notes((sub.type & coff::kSubsectionIgnore) != 0 ? kIgnorable.text() : std::string_view());
      if (!sub.whole) notes += kPastSection.text();
      // Measured from the start of the section's data, as for the records below, so the offsets of
      // subsections and records can be compared directly.
      const std::int32_t at = OffsetIn(section.data, sub.header);
      const auto length = static_cast<std::int32_t>(sub.length);
      if (subName.empty()) {
        report.Append(kSubsectionNumber, {sub.type, at, length, notes}, {sub.header});
      } else {
        report.Append(kSubsectionNamed, {sub.type, subName, at, length, notes}, {sub.header});
      }
      ReportRecords(sub.records, section.data, kSubsectionRecordIndent, false, report);
    }
    ReportRecords(section.records, section.data, kTypeRecordIndent, true, report);
    // Bytes too few for another header are reported rather than dropped. The word and the indent
    // follow the section kind: a type section ends in part of a record, a symbol section in part
    // of a subsection. Cutting two spaces from the record indent gives six, the depth of the
    // subsection rows.
    if (!section.trailing.empty()) {
      const bool types = section.kind == coff::CodeViewKind::Types;
      report.Append(kTrailing,
                    {types ? kTypeRecordIndent : kSubsectionRecordIndent.substr(2),
                     static_cast<std::int32_t>(section.trailing.size()), types ? kRecordWord.text() : kSubsectionWord.text()},
                    {section.trailing});
    }
  }
}

// True for the two kinds whose facts `ReadMember` fills. `ReadBuilds` uses it to decide which
// members enter the totals.
bool HoldsBuildFacts(BuildMemberKind kind) { return kind == BuildMemberKind::Object || kind == BuildMemberKind::BigObject; }

}  // namespace

// The array has 23 entries, so 22 is the last number with a name ("Go"), and 23 or more gives an
// empty view instead of reading past the end.
std::string_view LanguageName(std::uint32_t language) { return language < kLanguages.size() ? kLanguages[language] : std::string_view(); }

// Bit 0 of `flags` is the first name, so the caller passes the value with the language already
// removed. 0x24 has bits 2 and 5 set and gives "LTCG" and "SecurityChecks". Bits above the twelfth
// have no name and are passed over.
std::vector<std::string_view> CompileFlagNames(std::uint32_t flags) {
  std::vector<std::string_view> names;
  for (std::size_t bit = 0; bit < kCompileFlags.size(); ++bit) {
    if ((flags & (1u << bit)) != 0) names.push_back(kCompileFlags[bit]);
  }
  return names;
}

std::string_view ProcessorName(std::uint32_t processor) { return NameOf(kProcessors, processor); }

std::vector<std::string_view> Feat00FlagWords(const coff::Feat00& feat00) {
  std::vector<std::string_view> words;
  for (std::size_t i = 0; i < std::size(coff::kFeat00Flags); ++i) {
    if (feat00.Has(coff::kFeat00Flags[i])) words.push_back(kFeat00Words[i]);
  }
  return words;
}

std::string_view SubsectionName(std::uint32_t type) { return NameOf(kSubsections, type); }

// Each section kind is searched in its own table, so the caller must say where the record came
// from. 0x1002 is "LF_POINTER" as a type record and has no name as a symbol record.
std::string_view RecordName(std::uint16_t kind, bool types) {
  return types ? NameOf(kTypeKinds, kind) : NameOf(kSymbolKinds, kind);
}

// Whatever is not `kSymCompile3` is called "S_COMPILE2", so this is meant only for the kind of a
// compile record.
std::string_view CompileRecordName(std::uint16_t kind) { return kind == coff::kSymCompile3 ? "S_COMPILE3" : "S_COMPILE2"; }

std::string_view RuntimeSwitchWord(coff::RuntimeSwitch runtime) {
  // Unknown has to be tested before the cast, because the table has entries for the four known
  // switches only.
  return runtime == coff::RuntimeSwitch::Unknown ? kUnknownRuntime : kRuntimeSwitches[static_cast<std::size_t>(runtime)];
}

void SetNotObjectOrLibrary(std::string_view shownPath, Report& report) {
  report.SetFailure(kNotObjectOrLibrary, {shownPath});
}

bool ReadBuilds(ByteView file, BuildFile form, BuildTotals& totals, const std::function<void(const MemberBuild&)>& visit) {
  if (form == BuildFile::Object) {
    const MemberBuild object = ReadMember(file, {}, {});
    // A short import or another anonymous object is refused as a file of its own, though it is
    // reported as a library member. A whole-program object passes even without facts, so that its
    // kind can be shown.
    if (!HoldsBuildFacts(object.kind) && object.kind != BuildMemberKind::WholeProgramObject) return false;
    // A plain COFF object begins with its machine number and has no signature, so a machine the
    // program can name is part of the test for being an object.
    if (!object.machine || coff::MachineWord(*object.machine).empty()) return false;
    visit(object);
    return true;
  }
  ForEachObjectMember(coff::ArchiveReader(file), [&](const ObjectMember& member) {
    // Members that hold no object are passed over before they are read, so neither the totals nor
    // the visitor sees them.
    if (!member.HoldsObject()) return true;
    const BuildMemberRef ref{member.listIndex, member.name, member.nameBytes};
    const MemberBuild read = ReadMember(member.data, ref, file.Sub(member.headerOffset, coff::kMemberHeaderSize));
    // Imports and anonymous objects are visited but not counted, so the total can be lower than
    // the number of members shown. A missing machine is passed on as unknown, which keeps that
    // object out of the SafeSEH counts.
    if (HoldsBuildFacts(read.kind)) totals.Add(ref, read.facts, read.machine.value_or(coff::kMachineUnknown));
    visit(read);
    return true;
  });
  return true;
}

std::optional<BuildReport> ReadBuildReport(ByteView file, BuildFile form) {
  BuildReport build;
  build.library = form == BuildFile::Library;
  // The visited record ends with the call, so each one is copied into the list. The copies still
  // hold views into `file`, which must stay mapped for as long as the result is used.
  if (!ReadBuilds(file, form, build.totals, [&](const MemberBuild& member) { build.members.push_back(member); })) {
    return std::nullopt;
  }
  return build;
}

void ReportMemberBuild(const MemberBuild& m, Report& report) {
  // Only library members have an index of zero or more. It is shown counted from 1, so `listIndex`
  // 0 becomes "1." before the name.
  if (m.member.listIndex >= 0) {
    report.Append(kMemberHeading, {m.member.listIndex + 1, m.member.name}, {m.member.nameBytes});
  } else {
    report.Append(kObjectHeading);
  }
  ReportKindAndMachine(m, report);
  // The other kinds have no facts. Without this return an import would be reported as having an
  // unknown compiler and no directives, as if it had been examined for them.
  if (m.kind != BuildMemberKind::Object && m.kind != BuildMemberKind::BigObject) return;
  ReportCompiler(m.facts, report);
  ReportFeatures(m.facts, report);
  ReportRuntime(m, report);
  ReportDirectives(m.facts, report);
  ReportObjectPath(m.facts, report);
  ReportCodeView(m.facts, report);
}

// Formats records collected earlier by `ReadBuildReport` and gives the same lines as
// `ReportBuildOf`. The file must still be mapped, since the lines point at its bytes.
void ReportBuild(const BuildReport& build, Report& report) {
  for (const MemberBuild& member : build.members) ReportMemberBuild(member, report);
  if (build.library) ReportBuildTotals(build.totals, report);
}

bool ReportBuildOf(ByteView file, BuildFile form, Report& report) {
  BuildTotals totals;
  // Each member is written as soon as it is read, so only one record exists at a time. When this
  // returns false the visitor was not called.
  if (!ReadBuilds(file, form, totals, [&](const MemberBuild& member) { ReportMemberBuild(member, report); })) return false;
  if (form == BuildFile::Library) ReportBuildTotals(totals, report);
  return true;
}

bool BuildReportRequest(std::string_view selectedFile, ArchivePageControls& page) {
  Report report(page);
  const auto selected = OpenSelectedFile(selectedFile, report);
  if (!selected) return false;
  // Only the archive signature is tested here. Any other file is tried as an object, and
  // `ReadBuilds` decides later whether it is one.
  const BuildFile form = IsArchiveFile(selected->file) ? BuildFile::Library : BuildFile::Object;
  // `SetText` comes first because it replaces what the pane held. The path and line end are then
  // added to it, before the file is mapped.
  report.SetText(kLeadIn);
  report.AppendText(selected->shownPath);
  report.Append(kLineEnd);
  WithFileMapping(selected->file, report, [&](ByteView file) {
    if (!ReportBuildOf(file, form, report)) {
      // Returning from the lambda ends only the callback, so the failure is recorded in the
      // report. The last line of the function asks the report for it.
      SetNotObjectOrLibrary(selected->shownPath, report);
      return;
    }
    // Every line's bytes lie somewhere in the file: the view shows it whole.
    report.HandToHexView(file);
  });
  return !report.failed();
}

}  // namespace velmora
