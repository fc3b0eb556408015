// The dumpbin runner: runs the outside COFF dumper DUMPBIN.EXE on the file the
// path field names, with one option, and streams what it prints into the
// dumpbin page's pane while it runs. Where no DUMPBIN.EXE is installed, as on
// most Linux desktops, it runs the program's own stand-in instead.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/page_io.h"
#include "core/program_files.h"

namespace velmora {

// What a run reads from the dumpbin page. A run calls these on its own
// thread, and the program's close waits for runs while its user-interface
// thread is busy, so none of them may wait for the user-interface thread:
// answer from copies kept under a lock, as the pane does.
class DumpbinPageControls {
 public:
  virtual ~DumpbinPageControls() = default;
  // The pane that receives the tool's output.
  virtual ReportPane& Pane() = 0;
  // The text of the main window's path field: the path's own bytes, whole.
  virtual std::string PathFieldText() = 0;
  // Whether the check box "使用高版本" is checked.
  virtual bool UseHigherVersion() = 0;
  // The text of the section-name field, as typed (UTF-8). Read by a
  // press, on the thread that handles it.
  virtual std::string SectionFieldText() = 0;
  // A run has written its last output (called on the run's thread).
  virtual void RunEnded() {}
  // The program run when no DUMPBIN.EXE is found: the project's stand-in
  // built on the LLVM tools (FindStandIn), or nothing to answer "管道错误".
  virtual std::optional<std::filesystem::path> StandIn() { return std::nullopt; }
  // The folder searched for DUMPBIN.EXE, and 10/DUMPBIN.EXE, before PATH:
  // the program's own.
  virtual std::filesystem::path ToolFolder() { return ProgramFolder(); }
};

// A started tool. It leads a process group of its own, so that ending it ends
// the helpers it started too (a wrapper script's commands).
struct ChildProcess {
  pid_t pid = 0;  // 0: none
};

// Ends the tool if it still runs and reaps it: SIGTERM to its process group,
// then SIGKILL if it is still there shortly after. A tool that has ended is
// only reaped. Does nothing for no process; afterwards `child` holds none.
void StopChildProcess(ChildProcess& child);

// The stand-in velmora-dumpbin that belongs to the program in
// `programFolder`: beside it (the build tree), else in the program's private
// folder (installed). Never looked for on PATH or in the current folder.
std::optional<std::filesystem::path> FindStandIn(const std::filesystem::path& programFolder);

// The tool's arguments, built without a shell: the program name, the option
// text split at blanks with "/" before its first word, and the whole path as
// one argument.
std::vector<std::string> DumpbinArguments(bool higherVersion, std::string_view option, std::string_view path);

// One run on the calling thread: reads the path field and the check box,
// starts the tool with `option` (the dumpbin option without its slash),
// appends its output to the pane as it arrives, and returns once the tool has
// closed its output and has exited, or when EndAllDumpbinRuns ends it.
void RunDumpbin(DumpbinPageControls& page, std::string_view option);

// Starts RunDumpbin on a thread of its own, which owns `option` and is joined
// by EndAllDumpbinRuns, WaitForDumpbinRuns or a later start once the run has
// ended. Call from the window's thread. `page` must stay until the run ends:
// the program ends all runs before its pages go. Returns false when no thread
// could be started.
bool StartDumpbinRun(DumpbinPageControls& page, std::string option);

// Ends every run under way and returns once all have ended: their tools are
// ended and reaped, and no run touches its page afterwards. Runs started while
// it waits are ended too. The program calls it when it closes, before its
// pages go; never from a run itself.
void EndAllDumpbinRuns();

// Waits until no run is under way, at most `timeout`; true when none is.
bool WaitForDumpbinRuns(std::chrono::milliseconds timeout);

}  // namespace velmora
