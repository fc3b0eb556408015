#include "dumpbin/dumpbin_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/program_files.h"
#include "core/report_format.h"
#include "dumpbin/tool_text.h"
#include "stand_in/programs.h"
#include "stand_in/stand_in.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

const ReportFormat kNoFileSelected("没有选择文件");
const ReportFormat kPipeError("管道错误");

constexpr std::string_view kProgram = "DUMPBIN.EXE";
constexpr std::string_view kHigherVersionProgram = "10/DUMPBIN.EXE";
constexpr std::string_view kStandIn = "velmora-dumpbin";
constexpr std::size_t kChunkBytes = 4095;
constexpr std::int64_t kEstimatePerChunk = 4096;
// How long a tool asked to end may take before it is killed.
constexpr auto kStopGrace = 500ms;
// How often a run looks whether it is to end, should no wake-up descriptor be had.
constexpr int kStopCheckMs = 100;

// The runs under way, so that the program's close can end them and wait for
// them, and the threads of the started ones, which are joined once their runs
// have ended: no thread of a run outlives the close, so nothing it holds (the
// toolkit's data for a thread it posted from, say) is still being let go when
// the program exits. Never destroyed: a run's last touch of it may come after
// main returns. Threads are started, kept and joined on one thread, the
// window's.
class RunRegistry {
 public:
  RunRegistry() : stopFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  // A started run's thread, marked ended by its last act.
  struct StartedRun {
    std::thread thread;
    bool ended = false;
  };

  void Enter() {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  void Leave(StartedRun* started = nullptr) {
    std::lock_guard lock(mutex_);
    if (started) started->ended = true;
    if (--running_ == 0) idle_.notify_all();
  }

  // A place for a run about to start, entered: stays put until joined.
  StartedRun& AddStarted() {
    JoinEnded();
    std::lock_guard lock(mutex_);
    ++running_;
    return started_.emplace_back();
  }
  void Keep(StartedRun& started, std::thread thread) {
    std::lock_guard lock(mutex_);
    started.thread = std::move(thread);
  }
  // The run could not start: its place goes and its entry ends.
  void Drop(StartedRun& started) {
    std::lock_guard lock(mutex_);
    started_.remove_if([&](const StartedRun& run) { return &run == &started; });
    if (--running_ == 0) idle_.notify_all();
  }

  // Readable while the runs are being ended.
  int stopFd() const { return stopFd_; }
  bool Stopping() {
    std::lock_guard lock(mutex_);
    return closing_ > 0;
  }

  void EndAll() {
    {
      std::unique_lock lock(mutex_);
      if (closing_++ == 0 && stopFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
      }
      idle_.wait(lock, [this] { return running_ == 0; });
      if (--closing_ == 0 && stopFd_ >= 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(stopFd_, &count, sizeof count);
      }
    }
    JoinEnded();
  }

  bool Wait(std::chrono::milliseconds timeout) {
    {
      std::unique_lock lock(mutex_);
      if (!idle_.wait_for(lock, timeout, [this] { return running_ == 0; })) return false;
    }
    JoinEnded();
    return true;
  }

  // Held by a run while it raises the pane's limit and appends, so that
  // runs sharing a pane each see the text the others have appended.
  std::mutex& appendMutex() { return appendMutex_; }

 private:
  // Joins the threads of the runs that have ended: each is past its last
  // touch of the registry, so the join waits for nothing but its exit.
  void JoinEnded() {
    std::list<StartedRun> ended;
    {
      std::lock_guard lock(mutex_);
      for (auto run = started_.begin(); run != started_.end();) {
        const auto next = std::next(run);
        if (run->ended && run->thread.joinable()) ended.splice(ended.end(), started_, run);
        run = next;
      }
    }
    for (StartedRun& run : ended) run.thread.join();
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;
  int closing_ = 0;
  const int stopFd_;
  std::mutex appendMutex_;
  std::list<StartedRun> started_;
};

RunRegistry& Registry() {
  static RunRegistry* const registry = new RunRegistry;
  return *registry;
}

// Ends a run's stay in the registry when it goes out of scope, and marks a
// started run's thread as ready to be joined.
struct LeaveWhenDone {
  explicit LeaveWhenDone(RunRegistry::StartedRun* started = nullptr) : started_(started) {}
  LeaveWhenDone(const LeaveWhenDone&) = delete;
  LeaveWhenDone& operator=(const LeaveWhenDone&) = delete;
  ~LeaveWhenDone() { Registry().Leave(started_); }

 private:
  RunRegistry::StartedRun* const started_;
};

// Whether `pid` has ended. It is not reaped, so that its number still names
// its process group.
bool Ended(pid_t pid) {
  siginfo_t info{};
  int result;
  do {
    result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (result < 0 && errno == EINTR);
  return result != 0 || info.si_pid != 0;  // failed: no longer a child to wait for
}

void Reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// The tool and its process group; the tool by itself too, in case it has
// left the group.
void Signal(pid_t pid, int signal) {
  ::kill(-pid, signal);
  ::kill(pid, signal);
}

// Appends a run's chunks to the pane, raising the pane's text limit in steps
// of 10000 as the output grows.
class PaneWriter {
 public:
  explicit PaneWriter(ReportPane& pane) : pane_(pane), limit_(pane.Limit()) {}

  void Append(std::string_view text) {
    std::lock_guard lock(Registry().appendMutex());
    estimate_ += kEstimatePerChunk;
    // The limit is raised from the run's own estimate, and also far enough
    // for the text already in the pane, which other runs may share, and
    // never below what another run has set.
    limit_ = std::max<std::int64_t>(limit_, pane_.Limit());
    const std::int64_t needed =
        std::max<std::int64_t>(estimate_, pane_.TextLength() + static_cast<std::int64_t>(text.size()));
    if (needed > limit_) {
      limit_ = LimitThatHolds(limit_, needed);
      pane_.SetLimit(static_cast<std::int32_t>(limit_));
    }
    if (!text.empty()) pane_.AppendReport(text);
  }

 private:
  ReportPane& pane_;
  std::int64_t limit_;
  std::int64_t estimate_ = 0;
};

// A started tool with the read end of the pipe that carries its output.
// Ending it stops the tool and closes the read end.
class RunningTool {
 public:
  RunningTool() = default;
  RunningTool(const RunningTool&) = delete;
  RunningTool& operator=(const RunningTool&) = delete;
  ~RunningTool() {
    StopChildProcess(child_);
    if (output_ >= 0) ::close(output_);
  }

  bool Start(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    const StartedProgram started = StartProgram(program, arguments, {.output = ends[1], .ownProcessGroup = true});
    // Only the tool holds the write end now, so the pipe reports its end
    // once the tool has closed it.
    ::close(ends[1]);
    if (started.pid == 0) {
      ::close(ends[0]);
      return false;
    }
    child_.pid = started.pid;
    output_ = ends[0];
    return true;
  }

  // Appends the tool's output to the pane as it arrives, until the tool has
  // closed its output or the runs are being ended.
  void ReadInto(ReportPane& pane) {
    PaneWriter writer(pane);
    ToolText text;
    const int stopFd = Registry().stopFd();
    char buffer[kChunkBytes];
    for (;;) {
      pollfd ready[2] = {{output_, POLLIN, 0}, {stopFd, POLLIN, 0}};
      const int count = ::poll(ready, 2, stopFd >= 0 ? -1 : kStopCheckMs);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) break;
      if (ready[1].revents != 0 || (count == 0 && Registry().Stopping())) return;
      if (ready[0].revents == 0) continue;
      const ssize_t got = ::read(output_, buffer, sizeof buffer);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) break;
      writer.Append(text.Convert(std::string_view(buffer, static_cast<std::size_t>(got))));
    }
    const std::string rest = text.Finish();
    if (!rest.empty()) writer.Append(rest);
  }

 private:
  ChildProcess child_;
  int output_ = -1;
};

// What a run starts: the program file and its arguments.
struct ToolCommand {
  std::filesystem::path program;
  std::vector<std::string> arguments;
};

// DUMPBIN.EXE (or 10/DUMPBIN.EXE) where the runner looks for it; else the
// page's stand-in with the same dumpbin words, told to take the newest LLVM
// tools for the higher version.
std::optional<ToolCommand> ChooseTool(DumpbinPageControls& page, bool higherVersion, std::string_view option,
                                      std::string_view path) {
  std::vector<std::string> arguments = DumpbinArguments(higherVersion, option, path);
  const char* searchPath = std::getenv("PATH");
  if (std::optional<std::filesystem::path> program =
          FindProgram(arguments.front(), page.ToolFolder(), searchPath != nullptr ? searchPath : "")) {
    return ToolCommand{std::move(*program), std::move(arguments)};
  }
  std::optional<std::filesystem::path> standIn = page.StandIn();
  if (!standIn) return std::nullopt;
  arguments.front() = std::string(kStandIn);
  if (higherVersion) arguments.insert(arguments.begin() + 1, std::string(kNewestLlvmOption));
  return ToolCommand{std::move(*standIn), std::move(arguments)};
}

// The run itself, counted in the registry by its caller.
void RunCounted(DumpbinPageControls& page, std::string_view option) {
  ReportPane& pane = page.Pane();
  const std::string path = page.PathFieldText();
  if (path.empty()) {
    pane.SetText(kNoFileSelected.text());
    return;
  }
  const bool higherVersion = page.UseHigherVersion();
  pane.Clear();
  const std::optional<ToolCommand> command = ChooseTool(page, higherVersion, option, path);
  RunningTool tool;
  if (!command || !tool.Start(command->program, command->arguments)) {
    pane.SetText(kPipeError.text());
    return;
  }
  tool.ReadInto(pane);
}

}  // namespace

void StopChildProcess(ChildProcess& child) {
  const pid_t pid = std::exchange(child.pid, 0);
  if (pid <= 0) return;
  if (!Ended(pid)) {
    Signal(pid, SIGTERM);
    auto step = 1ms;
    for (auto waited = 0ms; waited < kStopGrace && !Ended(pid); waited += step, step = std::min(step * 2, 50ms)) {
      std::this_thread::sleep_for(step);
    }
    // What is left of the group goes now: whatever ignored the request, and
    // a helper started while it came, which a signal to the group can miss.
    Signal(pid, SIGKILL);
  }
  Reap(pid);
}

std::optional<std::filesystem::path> FindStandIn(const std::filesystem::path& programFolder) {
  for (const std::filesystem::path& place : OwnFilePlaces(programFolder, kStandIn)) {
    if (IsExecutableFile(place)) return place;
  }
  return std::nullopt;
}

std::vector<std::string> DumpbinArguments(bool higherVersion, std::string_view option, std::string_view path) {
  std::vector<std::string> arguments{std::string(higherVersion ? kHigherVersionProgram : kProgram)};
  constexpr std::string_view kBlanks = " \t";
  for (std::size_t start = option.find_first_not_of(kBlanks); start != std::string_view::npos;) {
    const std::size_t end = std::min(option.find_first_of(kBlanks, start), option.size());
    const std::string_view word = option.substr(start, end - start);
    // append rather than "/" + word: GCC 12 warns of a false overlap there at -O3.
    arguments.push_back(arguments.size() == 1 ? std::string("/").append(word) : std::string(word));
    start = option.find_first_not_of(kBlanks, end);
  }
  arguments.emplace_back(path);
  return arguments;
}

void RunDumpbin(DumpbinPageControls& page, std::string_view option) {
  Registry().Enter();
  const LeaveWhenDone leave;
  RunCounted(page, option);
  page.RunEnded();
}

bool StartDumpbinRun(DumpbinPageControls& page, std::string option) {
  // Counted before the thread exists, so that EndAllDumpbinRuns cannot miss it.
  RunRegistry::StartedRun& started = Registry().AddStarted();
  try {
    Registry().Keep(started, std::thread([&page, &started, owned = std::move(option)]() mutable {
      const LeaveWhenDone leave(&started);  // last: after the run has let go of everything
      const std::string runOption = std::move(owned);
      RunCounted(page, runOption);
      page.RunEnded();
    }));
    return true;
  } catch (const std::system_error&) {
    Registry().Drop(started);
    return false;
  }
}

void EndAllDumpbinRuns() { Registry().EndAll(); }

bool WaitForDumpbinRuns(std::chrono::milliseconds timeout) { return Registry().Wait(timeout); }

}  // namespace velmora
