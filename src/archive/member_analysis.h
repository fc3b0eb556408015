// The analysis of one archive member: its header lines, then the report of
// what it holds.
#pragma once

#include <cstdint>

#include "coff/archive_reader.h"
#include "core/report.h"

namespace velmora {

// Appends the member's header in object form (numbered `index` + 1), then
// the report of its kind: the object report, the import header of a short
// import member, the header of an anonymous object, or the report of a
// special member; every one ends by handing the member's data to the hex
// view.
void ReportMemberAnalysis(const coff::ArchiveReader& reader, const coff::ArchiveMember& member, std::int32_t index,
                          Report& report);

}  // namespace velmora
