#pragma once

#include <string>

namespace velmora::app {

// 0 when nothing is at `path`, 1 for a file (anything not a folder), 2 for a
// folder.
int ProbePath(const std::string& path);

}  // namespace velmora::app
