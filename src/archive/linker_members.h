// Reports on the first linker member (big-endian symbol offsets and names)
// and the second linker member (little-endian member offsets, symbol indices
// and names).
#pragma once

#include "coff/archive_reader.h"
#include "core/byte_view.h"
#include "core/report.h"

namespace velmora {

// `data` is the member's data after its header, ending at the end of the file
// at the latest. Neither report reads outside it.
int ReportFirstLinkerMember(ByteView data, Report& report);
int ReportSecondLinkerMember(ByteView data, Report& report);

// The longest symbol or member name a report shows.
inline constexpr std::size_t kMaxNameLength = 1000;

// The row "k：\tname" for names 1 to `count` of the area. A name over
// kMaxNameLength bytes ends the list with its message; data that ends first
// ends it with the data-ended notice.
void ReportNameRows(const coff::NameArea& names, std::int32_t count, Report& report);

}  // namespace velmora
