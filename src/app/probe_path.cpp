/*
 * Tells folders from other existing paths by one status query that follows symbolic links; a
 * failed query counts as nothing.
 */
#include "app/probe_path.h"

#include <filesystem>
#include <system_error>

namespace velmora::app {

PathKind ProbePath(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) return PathKind::Nothing;
  return std::filesystem::is_directory(status) ? PathKind::Folder : PathKind::File;
}

}  // namespace velmora::app
