// Objects as the platform's compiler writes them, byte by byte, for what no
// tool here writes: @comp.id, @feat.00, a .drectve with a byte-order mark,
// and .debug$S with S_OBJNAME and S_COMPILE2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "coff_builder.h"

namespace velmora::testing {

inline constexpr std::uint16_t kCodeViewObjName = 0x1101;   // S_OBJNAME
inline constexpr std::uint16_t kCodeViewCompile2 = 0x1116;  // S_COMPILE2
inline constexpr std::uint32_t kCodeViewSymbols = 0xF1;     // the symbols subsection
inline constexpr std::string_view kPlatformObjectPath = "C:\\b\\x.obj";
inline constexpr std::string_view kPlatformCompilerName = "Microsoft (R) Optimizing Compiler";
inline constexpr std::string_view kPlatformDirectives = " /DEFAULTLIB:\"LIBCMT\" /FAILIFMISMATCH:\"_MSC_VER=1900\"";

// A CodeView record: its length (of what follows it), its kind, the payload.
std::vector<std::uint8_t> CodeViewRecordBytes(std::uint16_t kind, const std::vector<std::uint8_t>& payload);
// .debug$S: the signature 4 and one symbols subsection holding `records`.
std::vector<std::uint8_t> DebugSymbols(const std::vector<std::vector<std::uint8_t>>& records);

// Adds what the platform compiler writes to `builder`: a .drectve of a
// byte-order mark and kPlatformDirectives, .debug$S with S_OBJNAME of
// `objectPath` and S_COMPILE2 of a C++ compiler 13.10.6030, and the symbols
// @comp.id and @feat.00 with the given values. Returns the sections'
// numbers, .drectve first.
struct PlatformSections {
  int directives = 0;
  int debugSymbols = 0;
  std::size_t objNameAt = 0;  // in the .debug$S data
  std::size_t compileAt = 0;
};
PlatformSections AddPlatformBuildFacts(CoffBuilder& builder, std::uint32_t compId, std::uint32_t feat00,
                                       std::string_view objectPath = kPlatformObjectPath);

struct PlatformObject {
  std::vector<std::uint8_t> bytes;
  CoffLayout layout;
  std::size_t objNameAt = 0;  // the S_OBJNAME record, from the start of the image
  std::size_t compileAt = 0;  // the S_COMPILE2 record
};
// Sections 1 .drectve (a byte-order mark, then kPlatformDirectives) and 2
// .debug$S (S_OBJNAME of kPlatformObjectPath, S_COMPILE2 of a C++ compiler
// 13.10.6030); symbols 0 @comp.id and 1 @feat.00 with the given values.
PlatformObject BuildPlatformObject(ObjectForm form, std::uint32_t compId, std::uint32_t feat00);

}  // namespace velmora::testing
