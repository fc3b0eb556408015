// The report tool's --json output: JSON Lines, one object per definition,
// member or finding, with the fields of the text report. The README lists
// every kind of object and its fields.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "core/page_io.h"
#include "core/thread_pool.h"

namespace velmora::cli {

struct JsonWritten {
  bool written;  // every line reached `out`
  bool ok;       // the report is no failure (for defines: something defines the name)
};

// The summary of the library `file`. Where the file cannot be read as one,
// the text that says why goes to `errors`' pane, and nothing to `out`.
JsonWritten WriteSummaryJson(std::string_view file, ArchivePageControls& errors, std::FILE* out);

// The build report of `file`, a library (each member, then the totals) or
// an object; a failure's text goes to `errors`' pane, as for the summary.
JsonWritten WriteBuildJson(std::string_view file, ArchivePageControls& errors, std::FILE* out);

// The look-up of `name` over `paths` (libraries, objects, folders).
JsonWritten WriteDefinesJson(std::string_view name, std::span<const std::string> paths, ThreadPool& pool,
                             std::FILE* out);

}  // namespace velmora::cli
