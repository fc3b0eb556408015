// Short import members: the 20-byte import header that import libraries hold
// in place of an object for each imported symbol, followed by the symbol's
// name, the DLL's name and, for name type 4, the export's name.
#pragma once

#include "core/byte_view.h"
#include "core/report.h"

namespace velmora {

// Appends the import header's fields and the two names, read only inside
// `data`, then hands `data` to the hex view as the object report does.
void ReportImportMember(ByteView data, Report& report);

}  // namespace velmora
