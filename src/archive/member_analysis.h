// The analysis of one archive member: its header lines, then the report of
// what it holds.
#pragma once

#include <cstdint>

#include "coff/archive_reader.h"
#include "core/report.h"

namespace velmora {

// Appends the member's header in object form (numbered `index` + 1), then
// the report of its kind: the object report, or the import header of a
// short import member.
void ReportMemberAnalysis(const coff::ArchiveMember& member, std::int32_t index, Report& report);

}  // namespace velmora
