// Shared by the tests: an in-memory archive page, text conversions, temporary
// files and the LLVM tools that serve as independent oracles. What runs over
// large texts and outputs is defined in report_harness.cpp (the library
// velmora_test_harness), optimised as the program is, whatever the test
// files are compiled with.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/wait.h>

#include "core/code_page.h"
#include "core/memory_page.h"
#include "core/page_io.h"

namespace velmora::testing {

std::string ToUtf8(std::string_view cp936);

inline std::string ToCp936(std::string_view utf8) { return Utf8ToCp936(utf8); }

// The archive page's controls, in memory. The pane enforces its limit like
// the window's pane unless told otherwise.
struct TestPage {
  explicit TestPage(bool enforceLimit = false) : pane(enforceLimit) {}
  MemoryPane pane;
  MemoryMemberList memberList;
  RecordingHexView hexView;
  ArchivePageControls page{pane, memberList, hexView};

  std::string Text() const { return ToUtf8(pane.text()); }
};

// Sets the process's time zone for the test's lifetime.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old, hadZone_ = true;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (hadZone_) ::setenv("TZ", saved_.c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::string saved_;
  bool hadZone_ = false;
};

// A fresh folder for one test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A command's exit status and standard output.
struct CommandRun {
  int exitCode = -1;
  std::string output;
};

CommandRun RunCommand(const std::string& command);

// Quotes `text` for the shell.
std::string ShellQuoted(std::string_view text);

// Runs a tool that must succeed and returns what it printed (standard error
// too, so that a failure shows why).
inline std::string RunTool(const std::string& command) {
  const CommandRun run = RunCommand(command + " 2>&1");
  EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.output;
  return run.output;
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);

// Lines of a text split at "\n" (a "\r" before it is dropped).
std::vector<std::string> Lines(std::string_view text);

}  // namespace velmora::testing
