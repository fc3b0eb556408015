// Anonymous objects: data that begins 00 00 FF FF with a version of 1 or
// more, whose class id says what follows the header (a whole-program object
// of the platform compiler, or a format this program does not read). Their
// report shows the header; the header lines are shared with a big object's
// header block, whose header begins the same way.
#pragma once

#include "coff/object_kind.h"
#include "core/byte_view.h"
#include "core/report.h"

namespace velmora {

// Appends the anonymous header's fields, read only inside `data`, with the
// notice where the data ends before the header does, then hands `data` to
// the hex view as the object report does.
void ReportAnonymousObject(ByteView data, Report& report);

namespace coff {

// Version, machine, date, class id and size of data. `classNote`, when not
// empty, follows the class id in parentheses.
void ReportAnonymousHeaderFields(const Record<AnonymousHeader>& header, Report& report,
                                 std::string_view classNote = {});
// What version 2 adds: flags, metadata size and metadata offset.
void ReportAnonymousHeaderV2Fields(const Record<AnonymousHeaderV2>& header, Report& report);

}  // namespace coff
}  // namespace velmora
