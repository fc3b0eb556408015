/*
 * Builds CodeView records, and the sections and symbols that carry build facts, and puts them into
 * an object through CoffBuilder. The payload helpers feed CodeViewRecordBytes, and DebugSymbols
 * joins the records into one section. AddPlatformBuildFacts notes where the two records start
 * within that section, and BuildPlatformObject turns these positions into image offsets once build
 * has reported where the raw data went.
 */
#include "build_facts_fixtures.h"

namespace velmora::testing {
namespace {

constexpr std::uint32_t kCodeViewSignature = 4;
constexpr std::size_t kSubsectionAlignment = 4;
constexpr std::size_t kFramingBytes = 12;  // the signature, the subsection's type and length
constexpr std::uint32_t kLanguageCxx = 1;
constexpr std::uint32_t kSecurityChecksFlag = 0x2000;  // a flag above the language
constexpr std::uint16_t kPentiumIII = 0x07;
constexpr std::uint32_t kScnLnkInfo = 0x200;
constexpr std::uint32_t kScnLnkRemove = 0x800;
constexpr std::uint32_t kScnDiscardable = 0x02000000;

std::vector<std::uint8_t> Compile2Payload() {
  std::vector<std::uint8_t> p;
  AppendU32(p, kLanguageCxx | kSecurityChecksFlag);
  AppendU16(p, kPentiumIII);
  for (const int v : {13, 10, 6030, 13, 10, 6030}) AppendU16(p, static_cast<std::uint16_t>(v));
  AppendText(p, kPlatformCompilerName);
  p.push_back(0);
  p.push_back(0);  // the list of further strings ends
  return p;
}

std::vector<std::uint8_t> ObjNamePayload(std::string_view path) {
  std::vector<std::uint8_t> p;
  // This zero field puts the path 8 bytes into the finished record, after the length and the kind.
  AppendU32(p, 0);
  AppendText(p, path);
  p.push_back(0);
  return p;
}

}  // namespace

std::vector<std::uint8_t> CodeViewRecordBytes(std::uint16_t kind, const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> record;
  // The length counts the kind and the payload but not itself: the 10-character default path makes
  // a 15-byte payload, so the field holds 17 and the record takes 19 bytes.
  AppendU16(record, static_cast<std::uint16_t>(payload.size() + 2));
  AppendU16(record, kind);
  AppendBytes(record, payload);
  return record;
}

std::vector<std::uint8_t> DebugSymbols(const std::vector<std::vector<std::uint8_t>>& records) {
  std::vector<std::uint8_t> payload;
  for (const auto& record : records) AppendBytes(payload, record);
  std::vector<std::uint8_t> section;
  AppendU32(section, kCodeViewSignature);
  AppendU32(section, kCodeViewSymbols);
  // Taken from the payload alone, so the zeros that round the section up to 4 bytes are not
  // counted.
  AppendU32(section, static_cast<std::uint32_t>(payload.size()));
  AppendBytes(section, payload);
  while (section.size() % kSubsectionAlignment != 0) section.push_back(0);
  return section;
}

PlatformSections AddPlatformBuildFacts(CoffBuilder& builder, std::uint32_t compId, std::uint32_t feat00,
                                       std::string_view objectPath) {
  std::vector<std::uint8_t> directives;
  AppendText(directives, "\xEF\xBB\xBF");
  AppendText(directives, kPlatformDirectives);
  PlatformSections sections;
  sections.directives = builder.addSection({".drectve", 0, 0, directives, {}, {}, kScnLnkInfo | kScnLnkRemove});
  const std::vector<std::uint8_t> objName = CodeViewRecordBytes(kCodeViewObjName, ObjNamePayload(objectPath));
  sections.debugSymbols =
      builder.addSection({".debug$S", 0, 0, DebugSymbols({objName, CodeViewRecordBytes(kCodeViewCompile2, Compile2Payload())}),
                          {}, {}, kScnDiscardable | coff::kScnMemRead});
  sections.objNameAt = kFramingBytes;
  // The second record follows the first with no padding between them; with the default path it
  // starts at 12 + 19 = 31.
  sections.compileAt = kFramingBytes + objName.size();
  builder.addSymbol({"@comp.id", compId, coff::kAbsoluteSection, 0, coff::kClassStatic, {}});
  builder.addSymbol({"@feat.00", feat00, coff::kAbsoluteSection, 0, coff::kClassStatic, {}});
  return sections;
}

PlatformObject BuildPlatformObject(ObjectForm form, std::uint32_t compId, std::uint32_t feat00) {
  CoffBuilder builder(form);
  const PlatformSections sections = AddPlatformBuildFacts(builder, compId, feat00);
  PlatformObject object;
  object.bytes = builder.build(&object.layout);
  // Section numbers start at 1, while rawDataOffsets is indexed from 0.
  const std::size_t debugAt = object.layout.rawDataOffsets[static_cast<std::size_t>(sections.debugSymbols - 1)];
  object.objNameAt = debugAt + sections.objNameAt;
  object.compileAt = debugAt + sections.compileAt;
  return object;
}

}  // namespace velmora::testing
