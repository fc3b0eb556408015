// The reports of the special members named "/<...>/": the EC symbol map,
// and the bytes of those whose format is not public.
#pragma once

#include "coff/archive_reader.h"
#include "core/byte_view.h"
#include "core/report.h"

namespace velmora {

// The EC symbol map ("/<ECSYMBOLS>/") in `data`: its symbol count, then a
// row per symbol with its name, its index and the member list entry of the
// member that index names through the second linker member's offsets. Reads
// the map only inside `data`; hands `data` to the hex view at the end.
void ReportEcSymbolMap(const coff::ArchiveReader& reader, ByteView data, Report& report);

// The size of `data` and its bytes in hexadecimal, 16 to a row after the
// row's offset in the data; hands `data` to the hex view at the end.
void ReportSpecialMemberBytes(ByteView data, Report& report);

}  // namespace velmora
