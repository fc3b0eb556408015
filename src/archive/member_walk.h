// Archive members: the walk that finds a member by its position, and the
// report of one 60-byte member header.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "archive/byte_view.h"
#include "archive/report.h"

namespace velmora {

inline constexpr std::int64_t kSignatureSize = 8;
inline constexpr std::int64_t kMemberHeaderSize = 60;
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

// Finds the member with the given 0-based index, walking from the start of
// `from` (which runs to the end of the file). On failure appends the walk's
// messages and returns nothing. A header it returns lies wholly inside `from`.
// A negative size field counts as a walk past the end of the file.
std::optional<FoundMember> FindArchiveMember(ByteView from, std::int32_t index, Report& report,
                                             StepBudget budget = StepBudget::PerWalk);

enum class HeaderForm { Plain, Object };

// Appends the lines of the header at `headerOffset` of the whole `archive` and
// returns their byte count (messages of a long-name walk are not counted).
// Plain form prints `number` as is; object form prints number + 1 and, with
// `addListEntry`, adds the member's entry to the member list.
int ReportMemberHeader(ByteView archive, std::int64_t headerOffset, std::int32_t number, Report& report,
                       HeaderForm form, bool addListEntry);

// The bytes of a member's data: `size` bytes after its header, ending at
// the end of the file at the latest.
inline ByteView MemberData(ByteView from, const FoundMember& member) {
  return from.Sub(member.offset + kMemberHeaderSize, member.size);
}

}  // namespace velmora
