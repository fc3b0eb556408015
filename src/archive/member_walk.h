// Archive members: the walk that finds a member by its position, and the
// report of one 60-byte member header.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "archive/byte_view.h"
#include "archive/report.h"

namespace velmora {

inline constexpr std::int64_t kSignatureSize = 8;

// The 60-byte header before every member's data: text fields, padded with
// blanks, and the end marker "`\n".
struct MemberHeader {
  char name[16];
  char date[12];
  char userId[6];
  char groupId[6];
  char mode[8];
  char size[10];
  char endMarker[2];
};
static_assert(sizeof(MemberHeader) == 60);
inline constexpr std::int64_t kMemberHeaderSize = sizeof(MemberHeader);

// The header at `offset` of `from`, if it lies wholly inside and ends with
// the end marker.
std::optional<Record<MemberHeader>> ReadMemberHeader(ByteView from, std::int64_t offset);
inline constexpr int kSingleStepBudget = 1000;

// A text field's decimal value as a signed 32-bit number: leading white space
// skipped, one optional sign, digits up to the first other character; a value
// out of range saturates.
std::int32_t ParseDecimal(std::string_view text);

// Remove trailing blanks, respectively '/' characters, but never the first
// character: "   " keeps one blank, "/" stays "/" and "//" becomes "/".
std::string_view TrimTrailingSpaces(std::string_view text);
std::string_view TrimTrailingSlashes(std::string_view text);

struct FoundMember {
  std::int64_t offset;  // of the member's header, from the start of the walk
  std::int32_t size;    // the header's size field, never negative
};

// How the budget of single-byte steps over bytes that are not a header is
// counted: for the whole walk, or afresh after every header passed.
enum class StepBudget { PerWalk, PerHeader };

// Where a walk for a member ended: at the member, past the end of the file,
// or with its single-byte steps spent.
enum class WalkEnd { Found, PassedEnd, BudgetSpent };
struct MemberWalk {
  WalkEnd end = WalkEnd::PassedEnd;
  FoundMember member{0, 0};  // valid when end is Found
};

// Walks from the start of `from` (which runs to the end of the file) for the
// member with the given 0-based index, writing nothing. A header it finds
// lies wholly inside `from`. A negative size field counts as a walk past the
// end of the file.
MemberWalk WalkToMember(ByteView from, std::int32_t index, StepBudget budget = StepBudget::PerWalk);

// The same walk; on failure appends the walk's messages and returns nothing.
std::optional<FoundMember> FindArchiveMember(ByteView from, std::int32_t index, Report& report,
                                             StepBudget budget = StepBudget::PerWalk);

// A member's name field: up to the first NUL, trailing blanks removed.
std::string_view MemberName(ByteView from, const FoundMember& member);

// Which of the first members of an archive are its special members, found
// from their names: "/" for the linker members, "//" for the long-names
// member. A position the walk does not reach keeps the role it has in the
// librarian layout ("/", "/", "//", objects), so an archive that ends early
// is walked and reported as in that layout.
struct MemberRoles {
  std::optional<std::int32_t> firstLinker;
  std::optional<std::int32_t> secondLinker;
  std::optional<std::int32_t> longNames;
  std::int32_t firstObject = 0;
  // The names of the members at index 0, 1 and 2; nothing where the walk
  // finds no member. They point into the walked bytes.
  std::array<std::optional<std::string_view>, 3> names{};

  // The roles of the librarian layout, whatever the names.
  static MemberRoles Librarian() { return {0, 1, 2, 3, {}}; }
};

// Looks at the names of the members at index 0, 1 and 2 of `body` with silent
// walks.
MemberRoles FindMemberRoles(ByteView body);

enum class HeaderForm { Plain, Object };

// Appends the lines of the header at `headerOffset` of the whole `archive` and
// returns their byte count (messages of a long-name walk are not counted).
// Plain form prints `number` as is; object form prints number + 1 and, with
// `addListEntry`, adds the member's entry to the member list. A long-name
// reference is resolved in the member `longNames` names, if any.
int ReportMemberHeader(ByteView archive, std::int64_t headerOffset, std::int32_t number, Report& report,
                       HeaderForm form, bool addListEntry, std::optional<std::int32_t> longNames);

// One name of the long-names member's data, from `offset`: it ends at the
// first NUL or at the first "/\n", whichever comes first, looking at no more
// than `maxLength` + 2 bytes. `terminator` is the byte length of the end
// found (1 or 2), or 0 when none lies in that window or the data ends first.
struct LongName {
  std::string_view text;
  std::size_t terminator = 0;
};
LongName LongNameAt(ByteView names, std::int64_t offset, std::size_t maxLength);

// The bytes of a member's data: `size` bytes after its header, ending at
// the end of the file at the latest.
inline ByteView MemberData(ByteView from, const FoundMember& member) {
  return from.Sub(member.offset + kMemberHeaderSize, member.size);
}

}  // namespace velmora
