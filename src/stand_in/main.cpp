// velmora-dumpbin [--newest-llvm] /OPTION... FILE
// The program's stand-in for DUMPBIN.EXE, which Linux lacks: runs the LLVM
// tools that show what the dumpbin option asks for, one after the other,
// their output passed straight through. Each run is announced first, so that
// nobody takes the text for the original tool's.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "stand_in/programs.h"
#include "stand_in/stand_in.h"

namespace {

constexpr int kUsageFailure = 2;
constexpr int kFileFailure = 1;
constexpr int kToolMissing = 127;

int Fail(int status, const std::string& message) {
  std::fprintf(stderr, "velmora-dumpbin: %s\n", message.c_str());
  return status;
}

// Why `file` cannot be read as a file, or empty when it can.
std::string Unreadable(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat status {};
  const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  ::close(fd);
  return regular ? std::string() : std::string("not a file");
}

// Runs one tool with this program's standard output and error; its status.
int Run(const std::filesystem::path& program, const std::vector<std::string>& command) {
  std::vector<std::string> arguments = command;
  arguments.front() = program.filename().string();
  const velmora::StartedProgram started = velmora::StartProgram(program, arguments);
  if (started.pid == 0) {
    return Fail(kToolMissing, "cannot start " + program.string() + ": " + std::strerror(started.error));
  }
  int status = 0;
  while (::waitpid(started.pid, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  bool newest = false;
  if (!words.empty() && words.front() == velmora::kNewestLlvmOption) {
    newest = true;
    words.erase(words.begin());
  }
  if (words.empty() || words.front() == "--help") {
    // The manual page velmora-dumpbin.1.in beside this file lists the same
    // options; a test compares the two.
    std::fputs("usage: velmora-dumpbin [--newest-llvm] /OPTION... FILE\n"
               "A stand-in for DUMPBIN.EXE built on the LLVM tools. It takes the highest tool of\n"
               "LLVM 19 or newer (llvm-objdump-NN) from PATH, else the plain tool names\n"
               "(llvm-objdump), else the highest older version.\n"
               "\n"
               "options (any case, \"-\" in place of \"/\" too):\n"
               "  /ALL             headers, sections, relocations, symbols and contents\n"
               "  /ARCHIVEMEMBERS  the members of an archive\n"
               "  /DISASM          the disassembly of the code sections\n"
               "  /EXPORTS         the defined external names\n"
               "  /HEADERS         the file header and the section headers\n"
               "  /RELOCATIONS     the relocations\n"
               "  /SECTION:name    one section; with /DISASM its disassembly\n"
               "  --newest-llvm    take the highest version of the LLVM tools first\n"
               "  --help           print this text\n",
               words.empty() ? stderr : stdout);
    return words.empty() ? kUsageFailure : 0;
  }

  const velmora::StandInPlan plan = velmora::PlanStandIn(words);
  if (!plan.error.empty()) return Fail(kUsageFailure, plan.error);
  for (const std::string& file : plan.files) {
    if (const std::string why = Unreadable(file); !why.empty()) {
      return Fail(kFileFailure, "cannot open '" + file + "': " + why);
    }
  }
  const char* searchPath = std::getenv("PATH");
  std::map<std::string, std::filesystem::path> programs;
  for (const std::vector<std::string>& command : plan.commands) {
    const std::string& tool = command.front();
    if (programs.contains(tool)) continue;
    const std::optional<std::filesystem::path> program =
        velmora::FindLlvmTool(tool, searchPath != nullptr ? searchPath : "", newest);
    if (!program) {
      return Fail(kToolMissing, tool + " is not on PATH: it needs the LLVM tools (e.g. the package llvm-19)");
    }
    programs.emplace(tool, *program);
  }

  int result = 0;
  bool first = true;
  for (const std::vector<std::string>& command : plan.commands) {
    const std::filesystem::path& program = programs.at(command.front());
    std::vector<std::string> shown = command;
    shown.front() = program.string();
    std::printf("%svelmora-dumpbin (a stand-in for DUMPBIN.EXE) runs: %s\n", first ? "" : "\n",
                velmora::CommandLineText(shown).c_str());
    std::fflush(stdout);
    first = false;
    const int status = Run(program, command);
    if (result == 0) result = status;
  }
  return result;
}
