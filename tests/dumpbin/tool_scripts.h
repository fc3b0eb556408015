// Shared by the dumpbin tests: an in-memory dumpbin page whose pane, like the
// window's, takes writes from several threads, and stand-in DUMPBIN.EXE
// scripts in a temporary folder at the front of PATH.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "dumpbin/dumpbin_runner.h"
#include "report_harness.h"

namespace velmora::testing {

// A pane guarded by its own lock. It can copy every appended piece to a log
// file, so that a stand-in tool can wait until the pane has shown a piece,
// and record which thread appended each piece.
class SharedPane final : public ReportPane {
 public:
  void SetText(std::string_view text) override {
    std::lock_guard lock(mutex_);
    inner_.SetText(text);
  }
  int AppendReport(std::string_view text) override {
    std::lock_guard lock(mutex_);
    if (!log_.empty()) std::ofstream(log_, std::ios::binary | std::ios::app) << text;
    if (recording_) pieces_.emplace_back(std::this_thread::get_id(), std::string(text));
    return inner_.AppendReport(text);
  }
  std::int64_t TextLength() const override {
    std::lock_guard lock(mutex_);
    return inner_.TextLength();
  }
  std::int32_t Limit() const override {
    std::lock_guard lock(mutex_);
    return inner_.Limit();
  }
  void SetLimit(std::int32_t limit) override {
    std::lock_guard lock(mutex_);
    inner_.SetLimit(limit);
  }

  void LogTo(std::filesystem::path log) { log_ = std::move(log); }
  void RecordPieces() { recording_ = true; }

  std::string Bytes() const {
    std::lock_guard lock(mutex_);
    return inner_.text();
  }
  std::vector<std::pair<std::thread::id, std::string>> Pieces() const {
    std::lock_guard lock(mutex_);
    return pieces_;
  }

 private:
  mutable std::mutex mutex_;
  MemoryPane inner_{/*enforceLimit=*/true};
  std::filesystem::path log_;
  bool recording_ = false;
  std::vector<std::pair<std::thread::id, std::string>> pieces_;
};

class TestDumpbinPage final : public DumpbinPageControls {
 public:
  ReportPane& Pane() override { return pane; }
  std::string PathFieldText() override { return path; }
  bool UseHigherVersion() override { return higherVersion; }
  std::string SectionFieldText() override { return section; }
  std::optional<std::filesystem::path> StandIn() override { return standIn; }
  // A folder of the test's own, never the test program's, which tests
  // running beside it share.
  std::filesystem::path ToolFolder() override { return toolFolder; }

  // The pane's text in UTF-8.
  std::string Text() const { return ToUtf8(pane.Bytes()); }

  SharedPane pane;
  std::string path = "/work/lib/module.obj";
  bool higherVersion = false;
  std::string section;
  std::optional<std::filesystem::path> standIn;  // none: "管道错误" when no tool is found
  std::filesystem::path toolFolder;  // none: PATH only
};

// Waits for `done` with a generous timeout, for what a tool does by itself.
template <class Done>
bool Eventually(Done done) {
  for (int i = 0; i < 6000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// Whether a process still runs (a zombie does not).
inline bool IsRunning(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

// Whether a process has been reaped: not even a zombie is left.
inline bool IsReaped(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Whether this process has no child left, running or waiting to be reaped.
inline bool NoChildLeft() { return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

// Stand-in tools named DUMPBIN.EXE in a folder at the front of PATH. Every
// test ends with the program's close: all runs ended, no child left.
class StandInToolTest : public ::testing::Test {
 protected:
  StandInToolTest() {
    std::filesystem::create_directories(tools());
    if (const char* path = std::getenv("PATH")) savedPath_ = path;
    ::setenv("PATH", (tools().string() + ":" + savedPath_).c_str(), 1);
  }
  ~StandInToolTest() override {
    EndAllDumpbinRuns();
    ::setenv("PATH", savedPath_.c_str(), 1);
  }
  void TearDown() override {
    EndAllDumpbinRuns();
    EXPECT_TRUE(NoChildLeft());
    EXPECT_TRUE(Eventually([this] { return ToolsStillRunning().empty(); }));
  }

  std::filesystem::path tools() const { return dir_ / "tools"; }
  std::filesystem::path file(std::string_view name) const { return dir_ / name; }
  // The log that a page's pane writes for the tools to wait on.
  std::filesystem::path log() const { return dir_ / "pane.log"; }

  // Writes a stand-in tool: a shell script running `body`, with $DIR the test's
  // folder and two helpers that wait, at most half a minute, until the pane
  // has shown a text (await_text) or a file exists (await_file).
  void WriteTool(std::string_view body, const std::filesystem::path& where = {}) {
    const std::filesystem::path path = where.empty() ? tools() / "DUMPBIN.EXE" : where;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << "#!/bin/sh\n"
        << "DIR=" << ShellQuoted(dir_.path().string()) << "\n"
        << "LOG=" << ShellQuoted(log().string()) << "\n"
        << "await_text() { n=0; until grep -qF -- \"$1\" \"$LOG\" 2>/dev/null; do\n"
        << "  [ $n -ge 3000 ] && exit 1; n=$((n+1)); sleep 0.01; done; }\n"
        << "await_file() { n=0; until [ -e \"$1\" ]; do\n"
        << "  [ $n -ge 3000 ] && exit 1; n=$((n+1)); sleep 0.01; done; }\n"
        << body << "\n";
    ::chmod(path.c_str(), 0755);
  }

  // A tool that prints each of its arguments in brackets on a line.
  void WriteArgumentsTool() { WriteTool("for a in \"$@\"; do printf '[%s]\\r\\n' \"$a\"; done"); }

  pid_t ReadPid(std::string_view name) const {
    const std::filesystem::path path = file(name);
    EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(path) && std::filesystem::file_size(path) > 0; }));
    pid_t pid = 0;
    std::ifstream(path) >> pid;
    return pid;
  }

  // The processes but this one that run with the tools' folder on their PATH:
  // the tools and whatever they started.
  std::vector<pid_t> ToolsStillRunning() const {
    const std::string mark = "PATH=" + tools().string() + ":";
    std::vector<pid_t> running;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = std::stoi(name);
      if (pid == ::getpid()) continue;
      std::ifstream environment(entry.path() / "environ", std::ios::binary);
      for (std::string variable; std::getline(environment, variable, '\0');) {
        if (variable.starts_with(mark) && IsRunning(pid)) running.push_back(pid);
      }
    }
    return running;
  }

  TempDir dir_;

 private:
  std::string savedPath_;
};

}  // namespace velmora::testing
