// The link check's report: the model's findings (link_model.h) as Chinese
// report lines, each line linked to the bytes it is about. The printer only
// formats; the request reads the files, runs the model and prints it.
#pragma once

#include <string>
#include <vector>

#include "core/page_io.h"
#include "core/report.h"
#include "link/link_model.h"

namespace velmora::link {

// Which lines are linked to their bytes: every line to the bytes of the file
// it names (the report tool, whose offsets then count in that file), or
// only those about the first file (a window that shows that file's bytes).
enum class LinkedFiles { All, FirstOnly };

void ReportLinkCheck(const LinkModel& model, Report& report, LinkedFiles linked = LinkedFiles::All);

// The request: checks the link of `paths` in order and writes the report
// into the pane (replacing its text). Returns whether the link would
// succeed.
bool LinkCheckRequest(const std::vector<std::string>& paths, const LinkOptions& options, ArchivePageControls& page,
                      LinkedFiles linked = LinkedFiles::All);

}  // namespace velmora::link
