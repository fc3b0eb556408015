// Short import members: the 20-byte import header that import libraries hold
// in place of an object for each imported symbol, followed by the symbol's
// name and the DLL's name.
#pragma once

#include "archive/byte_view.h"
#include "archive/report.h"

namespace velmora {

// True when the member's data begins with the import header's signature
// 00 00 FF FF.
bool IsImportMember(ByteView data);

// Appends the import header's fields and the two names, read only inside
// `data`, then hands `data` to the hex view as the object report does.
void ReportImportMember(ByteView data, Report& report);

}  // namespace velmora
