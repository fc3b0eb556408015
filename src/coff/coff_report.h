// The report of one COFF object image: file header, section table with each
// section's relocations and line numbers, symbol table with auxiliary
// records, and string table. The image is read only through a ByteView.
#pragma once

#include "core/byte_view.h"
#include "core/report.h"

namespace velmora {

// Appends the whole report (every block, whatever the earlier ones found) and
// then hands the image to the hex view. Never clears the pane.
void ReportCoffObject(ByteView image, Report& report);

}  // namespace velmora
