#include "core/program_files.h"

#include <system_error>

namespace velmora {

std::filesystem::path ProgramFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : program.parent_path();
}

std::vector<std::filesystem::path> OwnFilePlaces(const std::filesystem::path& programFolder, std::string_view name) {
  if (!programFolder.is_absolute()) return {};
  // VELMORA_BIN_TO_PRIVATE: the private folder seen from the programs'
  // folder, as the install rules place them.
  return {programFolder / name, (programFolder / VELMORA_BIN_TO_PRIVATE / name).lexically_normal()};
}

}  // namespace velmora
