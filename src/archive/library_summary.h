// The library at a glance: its layout, its members by kind and machine, the
// DLLs an import library imports from, its public symbols, the symbols more
// than one member defines, the object members that define none, and whether
// its index agrees with itself and with the members. `SummariseLibrary`
// reads the values; `ReportLibrarySummary` only formats them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/build_totals.h"
#include "archive/member_walk.h"
#include "archive/symbol_index.h"
#include "core/byte_view.h"
#include "core/page_io.h"
#include "core/report.h"

namespace velmora {

// How many disagreements of one comparison the summary names.
inline constexpr std::size_t kShownDisagreements = 5;

// A member as the summary names it: the member list's number and name, and
// the bytes of its header's name field (or of its long name).
struct NamedMember {
  std::int32_t listIndex = -1;  // -1: not an object member
  std::uint32_t headerOffset = 0;
  std::string_view name;
  ByteView nameBytes;
};

struct SpecialMember {
  // Other: a "/<...>/" member, such as an EC symbol map, which the member
  // list shows among the objects.
  enum class Role { FirstLinker, SecondLinker, LongNames, Other } role;
  std::int32_t index = 0;  // 0-based position in the archive; for Other, in the member list
  ByteView header;
  std::string_view name;
};

struct MachineMembers {
  std::uint16_t machine = 0;
  std::int32_t members = 0;
  NamedMember first;
  ByteView firstMachineBytes;  // the machine field of the first member
};

struct DllImports {
  std::string_view dll;
  std::int32_t symbols = 0;
  ByteView firstNameBytes;  // the DLL's name in its first import member
};

// A name that two or more members of one machine define exclusively.
struct DuplicateDefinition {
  std::string name;    // whole, with an import member's "__imp_"
  ByteView nameBytes;  // in the first of those members
  std::vector<NamedMember> members;
};

// One way in which the index and the members disagree.
struct IndexDisagreement {
  enum class Kind {
    OnlyInFirst,      // a row of the first linker member missing from the second
    OnlyInSecond,     // and the other way round
    NotInMember,      // an index row whose member does not define the name
    NotInIndex,       // a member's public symbol the index does not list
    NotAMember,       // an index row whose offset is no member's header
  } kind;
  std::string name;  // whole, with an import member's "__imp_"
  NamedMember member;
  std::uint32_t memberOffset = 0;
  ByteView bytes;  // the row's or the symbol's bytes
};

struct IndexCheck {
  bool compared = false;  // both sides were there to compare
  std::int64_t disagreements = 0;
  std::vector<IndexDisagreement> shown;  // the first few
};

struct LibrarySummary {
  std::vector<SpecialMember> special;
  bool librarianLayout = false;  // both linker members

  std::int32_t members = 0;  // every member, special ones too
  std::int32_t objects = 0;
  std::int32_t shortImports = 0;
  std::int32_t bigObjects = 0;
  std::int32_t wholeProgramObjects = 0;
  std::int32_t otherAnonymous = 0;

  std::vector<MachineMembers> machines;  // in the order first met
  // Where the object and import members target more than one machine, the
  // ones to warn of (indexes into `machines`, in their order): every one but
  // the members of no machine (0), which go with any. Empty when they agree,
  // and when all are of the ARM64 family, which one ARM64X library holds.
  std::vector<std::size_t> mixedMachines;
  BuildTotals builds;                    // compilers, runtime libraries, /FAILIFMISMATCH
  std::vector<DllImports> dlls;          // likewise

  IndexSource indexSource = IndexSource::MemberTables;
  std::int64_t publicSymbols = 0;
  ByteView publicSymbolsBytes;  // the index's count field
  std::vector<DuplicateDefinition> duplicates;
  std::vector<NamedMember> definingNothing;

  std::optional<bool> secondInOrder;  // whether the second linker member is sorted by name
  IndexCheck firstAgainstSecond;
  IndexCheck firstAgainstMembers;
  IndexCheck secondAgainstMembers;
};

// `archive` is the whole mapped file.
LibrarySummary SummariseLibrary(ByteView archive);
void ReportLibrarySummary(const LibrarySummary& summary, Report& report);

// The request: checks and opens the selected archive, clears the pane and
// writes the summary. Returns false when the request failed.
bool LibrarySummaryRequest(std::string_view selectedFile, ArchivePageControls& page);

}  // namespace velmora
