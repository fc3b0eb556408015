// The build report: how each member of a library (or one object file) was
// built: its kind and machine, compiler, language, features, runtime
// library, linker directives, object path and the framing of its CodeView
// sections; for a library, the totals after the members. `ReadBuilds` reads
// the values into records, member by member; `ReportMemberBuild` and
// `ReportBuildTotals` only format them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "archive/build_totals.h"
#include "coff/build_facts.h"
#include "core/byte_view.h"
#include "core/page_io.h"
#include "core/report.h"

namespace velmora {

enum class BuildMemberKind { Object, BigObject, WholeProgramObject, OtherAnonymousObject, ShortImport };

struct MemberBuild {
  BuildMemberRef member;  // listIndex -1 for an object file
  ByteView header;        // the member's header; empty for an object file
  BuildMemberKind kind = BuildMemberKind::Object;
  std::optional<std::uint16_t> machine;
  ByteView machineBytes;
  coff::BuildFacts facts;  // with the CodeView framing; none for an import or anonymous object
  std::optional<coff::RuntimeLibrary> runtime;
};

struct BuildReport {
  bool library = false;
  std::vector<MemberBuild> members;  // every member of the member list that holds an object or import
  BuildTotals totals;                // for a library
};

// `file` is the whole mapped file, a library (it begins "!<arch>\n") or an
// object. Nothing for an object whose data is none of the object forms
// with a machine the program names.
enum class BuildFile { Library, Object };

// Calls `visit` for each member in order (the object, for an object file),
// and adds the objects of a library to `totals`; false, with no call, for
// an object file of no known form. A member's records live for its call.
bool ReadBuilds(ByteView file, BuildFile form, BuildTotals& totals, const std::function<void(const MemberBuild&)>& visit);
// Every member's records at once.
std::optional<BuildReport> ReadBuildReport(ByteView file, BuildFile form);

// The names the build report gives numbers and flags; empty (or none)
// where a number has no name.
std::string_view LanguageName(std::uint32_t language);        // CV_CFL_LANG
std::vector<std::string_view> CompileFlagNames(std::uint32_t flags);  // the bits above the language
std::string_view ProcessorName(std::uint32_t processor);      // CV_CPU_TYPE
std::vector<std::string_view> Feat00FlagWords(const coff::Feat00& feat00);
std::string_view SubsectionName(std::uint32_t type);           // a .debug$S subsection's, without the ignore flag
std::string_view RecordName(std::uint16_t kind, bool types);   // a symbol or (`types`) type record's
std::string_view CompileRecordName(std::uint16_t kind);        // "S_COMPILE3" or "S_COMPILE2"
// "/MT", "/MTd", "/MD", "/MDd"; "?" for a value of no known switch.
std::string_view RuntimeSwitchWord(coff::RuntimeSwitch runtime);
void ReportMemberBuild(const MemberBuild& member, Report& report);
void ReportBuild(const BuildReport& build, Report& report);
// The request's failure for a file that is neither an object nor a library.
void SetNotObjectOrLibrary(std::string_view shownPath, Report& report);

// Reads and reports member by member, then a library's totals; false for
// an object file of no known form, of which nothing is written.
bool ReportBuildOf(ByteView file, BuildFile form, Report& report);

// The request: opens the selected file, clears the pane and writes the
// build report. Returns false when the request failed.
bool BuildReportRequest(std::string_view selectedFile, ArchivePageControls& page);

}  // namespace velmora
