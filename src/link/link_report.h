// The link check's report: the model's findings (link_model.h) as Chinese
// report lines, each line linked to the bytes it is about. The printer only
// formats; the request reads the files, runs the model and prints it.
#pragma once

#include <cstdint>
#include <functional>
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

// A line about a definition in another file than the first, which a window
// cannot light in the bytes it shows: what opening that file shows.
struct OtherFileLine {
  std::string path;
  std::string symbol;              // the name the line is about
  bool objectFile = false;
  std::int64_t memberOffset = 0;   // the member's header, in a library
  std::uint64_t bytesOffset = 0;   // the symbol's bytes in the file
};
// Called with where each such line starts in the pane's text.
using OtherFileLines = std::function<void(std::int64_t lineStart, const OtherFileLine& line)>;

void ReportLinkCheck(const LinkModel& model, Report& report, LinkedFiles linked = LinkedFiles::All,
                     const OtherFileLines* otherFileLines = nullptr);

// The request: checks the link of `paths` in order and writes the report
// into the pane (replacing its text). Returns whether the link would
// succeed.
bool LinkCheckRequest(const std::vector<std::string>& paths, const LinkOptions& options, ArchivePageControls& page,
                      LinkedFiles linked = LinkedFiles::All, const OtherFileLines* otherFileLines = nullptr);

}  // namespace velmora::link
