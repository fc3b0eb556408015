#include "app/probe_path.h"

#include <filesystem>
#include <system_error>

namespace velmora::app {

int ProbePath(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) return 0;
  return std::filesystem::is_directory(status) ? 2 : 1;
}

}  // namespace velmora::app
