// Finding and starting programs, as both the dumpbin runner and the stand-in
// do it: an argument vector handed over as it is, never a shell, and never a
// program from the current folder.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Whether `path` is a regular file this process may run.
bool IsExecutableFile(const std::filesystem::path& path);

// The folders of `searchPath` (the form of PATH) that are searched: the
// absolute ones, in order. Never the current folder.
std::vector<std::filesystem::path> SearchFolders(std::string_view searchPath);

// The program file for `name` ("DUMPBIN.EXE" or "10/DUMPBIN.EXE"): looked for
// in `programFolder`, then in each folder of `searchPath` (the form of PATH).
// A folder that is not absolute, the empty one among them, would mean the
// current folder, which is never searched. Only an executable file counts.
std::optional<std::filesystem::path> FindProgram(std::string_view name, const std::filesystem::path& programFolder,
                                                 std::string_view searchPath);

// How a program is started.
struct StartOptions {
  // The descriptor that becomes the program's standard output and standard
  // error; negative: this process's own.
  int output = -1;
  // The program leads a process group of its own, so that signals to the
  // group reach the helpers it starts too.
  bool ownProcessGroup = false;
};

// A started program, or why it could not be started.
struct StartedProgram {
  pid_t pid = 0;  // 0: not started
  int error = 0;  // the error number of a failed start
};

// Starts `program` with `arguments`, the first being the name it is given,
// in this process's environment.
StartedProgram StartProgram(const std::filesystem::path& program, std::span<const std::string> arguments,
                            const StartOptions& options = {});

}  // namespace velmora
