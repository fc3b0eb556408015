#pragma once

#include <string>

namespace velmora::app {

// What a dropped path names.
enum class PathKind {
  Nothing,
  File,  // anything that is not a folder
  Folder,
};

PathKind ProbePath(const std::string& path);

}  // namespace velmora::app
