/*
 * Finds programs in absolute folders and starts them without a shell. FindProgram walks the list
 * that SearchFolders makes and lets IsExecutableFile judge each candidate. StartProgram returns
 * without waiting, so its caller must wait for the pid.
 */
#include "stand_in/programs.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace velmora {

bool IsExecutableFile(const std::filesystem::path& path) {
  struct stat status {};
  // stat follows links, so a link to a regular file counts. The type test keeps out folders, which
  // can pass X_OK as well.
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::filesystem::path> SearchFolders(std::string_view searchPath) {
  std::vector<std::filesystem::path> folders;
  while (true) {
    const std::size_t colon = searchPath.find(':');
    // Without a colon the count is npos, which takes the whole rest.
    std::filesystem::path folder(searchPath.substr(0, colon));
    // An empty or relative folder would mean the current one.
    if (folder.is_absolute()) folders.push_back(std::move(folder));
    if (colon == std::string_view::npos) return folders;
    searchPath.remove_prefix(colon + 1);
  }
}

std::optional<std::filesystem::path> FindProgram(std::string_view name, const std::filesystem::path& programFolder,
                                                 std::string_view searchPath) {
  if (programFolder.is_absolute() && IsExecutableFile(programFolder / name)) return programFolder / name;
  for (const std::filesystem::path& folder : SearchFolders(searchPath)) {
    if (IsExecutableFile(folder / name)) return folder / name;
  }
  return std::nullopt;
}

StartedProgram StartProgram(const std::filesystem::path& program, std::span<const std::string> arguments,
                            const StartOptions& options) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  // posix_spawn finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  if (options.output >= 0) {
    ::posix_spawn_file_actions_adddup2(&actions, options.output, STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, options.output, STDERR_FILENO);
  }
  ::posix_spawnattr_init(&attributes);
  // Group 0 means a new group numbered like the child's pid.
  if (options.ownProcessGroup) {
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attributes, 0);
  }
  StartedProgram started;
  // The error number is the return value, not errno. After a failure the pid is unspecified, hence
  // the reset to 0.
  started.error = ::posix_spawn(&started.pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  if (started.error != 0) started.pid = 0;
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  return started;
}

}  // namespace velmora
