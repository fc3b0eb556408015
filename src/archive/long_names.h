// The long-names member report, the list of object members, and the analysis
// of one object member chosen from that list.
#pragma once

#include <cstdint>

#include "archive/byte_view.h"
#include "archive/mapped_file.h"
#include "archive/report.h"

namespace velmora {

// `data` is the long-names member's data; lists its names up to the first
// empty one, each with the offset by which member names refer to it.
int ReportLongNames(ByteView data, Report& report);

// Reports the header of every object member (every member after the special
// members, found by their names) and adds each to the member list; `archive`
// is the whole mapped file.
int ListObjectMembers(ByteView archive, Report& report);

// Clears the pane, finds object member `index` (0 is the first member after
// the special members) and writes its header and its object report, or the
// import header of a short import member.
int AnalyseObjectMember(std::int32_t index, const OpenFile& file, Report& report);
void AnalyseObjectMemberInImage(std::int32_t index, ByteView archive, Report& report);

}  // namespace velmora
