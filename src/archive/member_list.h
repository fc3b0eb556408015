// The list of an archive's object members: each member's header lines, and
// its entry in the member list.
#pragma once

#include "coff/archive_reader.h"
#include "core/report.h"

namespace velmora {

// Reports the header of every object member (every member after the special
// members, found by their names) and adds each to the member list.
int ListObjectMembers(const coff::ArchiveReader& reader, Report& report);

}  // namespace velmora
