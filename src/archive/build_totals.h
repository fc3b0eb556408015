// How a library's members were built, added up: its members by compiler,
// by C runtime library and by SafeSEH, and each /FAILIFMISMATCH key whose
// value differs between members. The build report closes with these totals
// and the library summary shows them in three lines; `BuildTotals` reads the
// values, `ReportBuildTotals` and `ReportBuildSummaryLines` only format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coff/build_facts.h"
#include "core/byte_view.h"
#include "core/report.h"

namespace velmora {

// A member as the totals name it: its number in the member list (from 0)
// and its name.
struct BuildMemberRef {
  std::int32_t listIndex = -1;
  std::string_view name;
  ByteView nameBytes;
};

// Which compiler built a member: the name and front-end version of its
// compile record where it has one, else the product id and build number of
// its @comp.id.
struct CompilerKey {
  enum class Source { CompileRecord, CompId } source = Source::CompileRecord;
  std::string_view name;
  std::uint16_t major = 0, minor = 0, build = 0;
  std::optional<std::uint16_t> qfe;  // S_COMPILE3 only
  std::uint16_t productId = 0;
  bool operator==(const CompilerKey&) const = default;
};
// Nothing when the member has neither.
std::optional<CompilerKey> CompilerKeyOf(const coff::BuildFacts& facts);
CompilerKey CompilerKeyOf(const coff::CompId& compId);

// The runtime library as the totals group it: by its switch, or by its text
// where the switch is not one of the four.
struct RuntimeKey {
  coff::RuntimeSwitch runtime = coff::RuntimeSwitch::Unknown;
  std::string_view text;  // for Unknown
  bool operator==(const RuntimeKey&) const = default;
};

template <class Key>
struct KeyCount {
  Key key;
  std::int32_t members = 0;
  BuildMemberRef first;
  ByteView firstBytes;  // the record, directive or value that says so in the first member
};

struct SafeSehCounts {
  std::int32_t compatible = 0;
  std::int32_t notCompatible = 0;  // @feat.00 without the SafeSEH flag
  std::int32_t noFeat00 = 0;
};

// One /FAILIFMISMATCH key with the members of each of its values.
struct MismatchValue {
  std::string_view value;
  ByteView firstBytes;
  std::vector<BuildMemberRef> members;
};
struct MismatchKey {
  std::string_view key;
  std::vector<MismatchValue> values;
};

class BuildTotals {
 public:
  // Adds an object member (regular or big object) with its facts.
  void Add(const BuildMemberRef& member, const coff::BuildFacts& facts, std::uint16_t machine);

  std::int32_t objects() const { return objects_; }
  const std::vector<KeyCount<CompilerKey>>& compilers() const { return compilers_; }  // in the order first met
  std::int32_t unknownCompiler() const { return unknownCompiler_; }
  const std::vector<KeyCount<RuntimeKey>>& runtimes() const { return runtimes_; }
  std::int32_t unknownRuntime() const { return unknownRuntime_; }
  // Of the i386 objects, for which SafeSEH means something.
  const SafeSehCounts& safeSeh() const { return safeSeh_; }
  // The keys whose value differs between members (or within one).
  std::vector<const MismatchKey*> Conflicts() const;

 private:
  std::int32_t objects_ = 0;
  std::vector<KeyCount<CompilerKey>> compilers_;
  std::int32_t unknownCompiler_ = 0;
  std::vector<KeyCount<RuntimeKey>> runtimes_;
  std::int32_t unknownRuntime_ = 0;
  SafeSehCounts safeSeh_;
  std::vector<MismatchKey> mismatchKeys_;  // every key, in the order first met
};

// The compiler as the reports name it: "NAME 19.1.7.0", or the product id
// with its tool and release and the build number.
std::string CompilerLabel(const CompilerKey& key);
// "/MT", "/MDd", ...; the text for a value of no known switch.
std::string RuntimeLabel(const RuntimeKey& key);

// The totals of the build report.
void ReportBuildTotals(const BuildTotals& totals, Report& report);
// The library summary's lines: compilers, runtime libraries and
// /FAILIFMISMATCH conflicts, with a warning line where members disagree.
void ReportBuildSummaryLines(const BuildTotals& totals, Report& report);

}  // namespace velmora
