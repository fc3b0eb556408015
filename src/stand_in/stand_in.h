// velmora-dumpbin, the program's own stand-in for DUMPBIN.EXE: it takes a
// dumpbin command line as the runner builds it and runs the LLVM tools that
// show the same information. These are its parts that decide; the program
// itself (main.cpp) only checks, announces and starts.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The stand-in's own option, before the dumpbin options: take the newest
// LLVM tools installed (the runner passes it for "使用高版本").
inline constexpr std::string_view kNewestLlvmOption = "--newest-llvm";

// What one dumpbin command line asks the stand-in to run.
struct StandInPlan {
  // The tool runs in order: each names its tool by its plain LLVM name
  // ("llvm-objdump"), then its arguments, the files last.
  std::vector<std::vector<std::string>> commands;
  // The files named, in order, as given.
  std::vector<std::string> files;
  // Why the line cannot be run; empty when it can.
  std::string error;
};

// The dumpbin words without the program: options ("/ALL", "-disasm", any
// case), then the file. The last word is always a file; an earlier word that
// does not start with "/" or "-" is a file too, as dumpbin takes it.
StandInPlan PlanStandIn(std::span<const std::string> words);

// The oldest LLVM whose tools read every archive the program reads (older
// ones reject the "/<XFGHASHMAP>/" member of today's import libraries).
inline constexpr int kFirstChoiceLlvmVersion = 19;

// The LLVM tool `name` ("llvm-objdump") in the absolute folders of
// `searchPath` (the form of PATH): the highest version `name-NN` from
// kFirstChoiceLlvmVersion on; else by default the plain name, else the
// highest older version; with `newest` those two the other way round. Only
// an executable file counts.
std::optional<std::filesystem::path> FindLlvmTool(std::string_view name, std::string_view searchPath, bool newest);

// A command as one line for people to read: words with blanks or quotes in
// single quotes.
std::string CommandLineText(std::span<const std::string> arguments);

}  // namespace velmora
