// The first step of every request on an archive: the selected file, opened
// and with the archive signature.
#pragma once

#include <optional>
#include <string_view>

#include "core/file_request.h"
#include "core/report.h"

namespace velmora {

// Copies and opens the selected file and checks its signature; otherwise
// sets the pane's text to why not and yields nothing.
std::optional<OpenedSelection> OpenSelectedArchive(std::string_view selectedFile, Report& report);

}  // namespace velmora
