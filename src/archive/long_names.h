// The long-names member report.
#pragma once

#include "core/byte_view.h"
#include "core/report.h"

namespace velmora {

// `data` is the long-names member's data; lists its names up to the first
// empty one, each with the offset by which member names refer to it.
int ReportLongNames(ByteView data, Report& report);

}  // namespace velmora
