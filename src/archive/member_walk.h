// Archive members in the reports: the walk that finds a member by its
// position and says why it did not, and the report of one member header.
#pragma once

#include <cstdint>
#include <optional>

#include "coff/archive_reader.h"
#include "core/byte_view.h"
#include "core/report.h"

namespace velmora {

using coff::ArchiveMember;
using coff::ArchiveReader;
using coff::FindMemberRoles;
using coff::FoundMember;
using coff::kMemberHeaderSize;
using coff::kSignatureSize;
using coff::kSingleStepBudget;
using coff::LongName;
using coff::LongNameAt;
using coff::MemberData;
using coff::MemberHeader;
using coff::MemberKind;
using coff::MemberName;
using coff::MemberRoles;
using coff::MemberWalk;
using coff::ParseDecimal;
using coff::ReadMemberHeader;
using coff::StepBudget;
using coff::TrimTrailingSlashes;
using coff::TrimTrailingSpaces;
using coff::WalkEnd;
using coff::WalkToMember;

// Appends the messages of a walk for member `index` that ended without it.
void ReportWalkFailure(WalkEnd end, std::int32_t index, Report& report);

// The walk of WalkToMember; on failure appends the walk's messages and
// returns nothing.
std::optional<FoundMember> FindArchiveMember(ByteView from, std::int32_t index, Report& report,
                                             StepBudget budget = StepBudget::PerWalk);

enum class HeaderForm { Plain, Object };

// Appends the lines of a member's header and returns their byte count
// (messages of a missed long-names member are not counted). Plain form shows
// the name field and prints `number` as is; object form shows the resolved
// name, prints number + 1 and, with `addListEntry`, adds the member's entry
// to the member list.
int ReportMemberHeader(const ArchiveMember& member, std::int32_t number, Report& report, HeaderForm form,
                       bool addListEntry);

}  // namespace velmora
