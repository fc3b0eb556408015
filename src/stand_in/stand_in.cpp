/*
 * Turns dumpbin options into LLVM command lines, finds the tools for them and writes a command as
 * readable text. PlanStandIn only plans: it reads the words, checks how the options combine and
 * collects the runs, each starting with a bare tool name. The caller looks that name up with
 * FindLlvmTool and starts the file found. CommandLineText is for display, since programs are
 * started from the argument list itself.
 */
#include "stand_in/stand_in.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <system_error>

#include "stand_in/programs.h"

namespace velmora {
namespace {

enum class Option { All, ArchiveMembers, Disasm, Exports, Headers, Relocations };

struct OptionName {
  std::string_view word;  // upper case, without the slash
  Option option;
};

// SECTION is not listed because it carries a value; PlanStandIn matches it by its prefix first.
constexpr std::array<OptionName, 6> kOptions{{
    {"ALL", Option::All},
    {"ARCHIVEMEMBERS", Option::ArchiveMembers},
    {"DISASM", Option::Disasm},
    {"EXPORTS", Option::Exports},
    {"HEADERS", Option::Headers},
    {"RELOCATIONS", Option::Relocations},
}};

constexpr std::string_view kSectionPrefix = "SECTION:";

std::string Upper(std::string_view text) {
  std::string upper(text);
  // toupper is undefined for negative values, which a plain char above 127 can be.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// A lone "-" or "/" is too short to be an option and counts as a file.
bool IsOptionWord(std::string_view word) { return word.size() > 1 && (word[0] == '/' || word[0] == '-'); }

// A file as a tool argument: a relative name that starts with "-" would be
// taken for an option.
std::string FileArgument(const std::string& file) { return file.starts_with('-') ? "./" + file : file; }

// The tool runs of one option on one file. Every run that prints symbol
// names asks for them demangled where the tool offers it; the symbol table of
// /ALL (llvm-objdump -t -C) shows each demangled name beside its mangled one.
std::vector<std::vector<std::string>> Commands(Option option, const std::string& file) {
  switch (option) {
    case Option::All:
      return {{"llvm-readobj", "--file-headers", "--sections", "--relocations", "--demangle", file},
              {"llvm-objdump", "-t", "-s", "-C", file}};
    case Option::ArchiveMembers:
      return {{"llvm-ar", "tvO", file}};
    case Option::Disasm:
      return {{"llvm-objdump", "-d", "-r", "-M", "intel", "-C", file}};
    case Option::Exports:
      return {{"llvm-nm", "--extern-only", "--defined-only", "-C", file}};
    case Option::Headers:
      return {{"llvm-readobj", "--file-headers", "--sections", file}};
    case Option::Relocations:
      return {{"llvm-objdump", "-r", "-C", file}};
  }
  // No enumerator gets here, as each case above returns.
  return {};
}

// The version of `entry` when it is `name-NN`, else nothing.
std::optional<int> ToolVersion(std::string_view entry, std::string_view name) {
  // The 2 stands for the dash and at least one digit.
  if (!entry.starts_with(name) || entry.size() < name.size() + 2 || entry[name.size()] != '-') return std::nullopt;
  const std::string_view digits = entry.substr(name.size() + 1);
  int version = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), version);
  // The whole rest must be a number that fits an int: for llvm-nm, "llvm-nm-19" gives 19, while
  // "llvm-nm-19.1" and "llvm-nm-09" give nothing.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.starts_with('0')) return std::nullopt;
  return version;
}

// The highest `name-NN` of all folders, of version `atLeast` or more; of equal
// versions the first in order.
std::optional<std::filesystem::path> FindNewest(std::string_view name,
                                                const std::vector<std::filesystem::path>& folders,
                                                int atLeast = 0) {
  std::optional<std::filesystem::path> best;
  // One below the minimum, so that the strict comparison admits the minimum itself: with atLeast
  // 19 it starts at 18, and version 19 passes. The same comparison keeps the earlier folder on a
  // tie.
  int bestVersion = atLeast - 1;
  for (const std::filesystem::path& folder : folders) {
    std::error_code error;
    // With the error code, a folder that is missing or cannot be read is passed over instead of
    // throwing.
    for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
      const std::string entry = entries->path().filename().string();
      const std::optional<int> version = ToolVersion(entry, name);
      if (version && *version > bestVersion && IsExecutableFile(entries->path())) {
        best = entries->path();
        bestVersion = *version;
      }
    }
  }
  return best;
}

}  // namespace

// Every error returns before the first command is added, so a plan with an error has no commands,
// though it may already hold files.
StandInPlan PlanStandIn(std::span<const std::string> words) {
  StandInPlan plan;
  std::vector<Option> options;
  std::optional<std::string> section;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // The last word is the file even if it looks like an option, so that an absolute path such as
    // /tmp/a.lib works. "/ALL" alone is therefore a file, and the plan fails with "no option
    // given".
    if (i + 1 == words.size() || !IsOptionWord(word)) {
      plan.files.push_back(word);
      continue;
    }
    const std::string upper = Upper(std::string_view(word).substr(1));
    if (upper.starts_with(kSectionPrefix)) {
      // The name is cut from the word as typed, not from the upper-case copy, because section
      // names are case-sensitive: "/section:.text" loses 9 characters and leaves ".text". A later
      // /SECTION replaces an earlier one.
      section = word.substr(1 + kSectionPrefix.size());
      if (section->empty()) {
        plan.error = "the option " + word + " names no section";
        return plan;
      }
      continue;
    }
    const auto known =
        std::find_if(kOptions.begin(), kOptions.end(), [&](const OptionName& o) { return o.word == upper; });
    if (known == kOptions.end()) {
      plan.error = "unknown option " + word;
      return plan;
    }
    // A repeated option runs once, at its first place.
    if (std::find(options.begin(), options.end(), known->option) == options.end()) options.push_back(known->option);
  }
  if (plan.files.empty()) {
    plan.error = "no file named";
    return plan;
  }
  if (options.empty() && !section) {
    plan.error = "no option given";
    return plan;
  }
  if (section && !(options.empty() || (options.size() == 1 && options[0] == Option::Disasm))) {
    plan.error = "the option /SECTION goes with /DISASM only";
    return plan;
  }
  // Runs are grouped by file: /HEADERS /EXPORTS a.obj b.obj gives both runs for a.obj, then both
  // for b.obj.
  for (const std::string& file : plan.files) {
    const std::string argument = FileArgument(file);
    if (section) {
      // One section: its header and raw data, or its disassembly.
      const std::string only = "--section=" + *section;
      if (options.empty()) {
        plan.commands.push_back({"llvm-objdump", "-h", "-s", "-C", only, argument});
      } else {
        plan.commands.push_back({"llvm-objdump", "-d", "-r", "-M", "intel", "-C", only, argument});
      }
      continue;
    }
    for (const Option option : options) {
      for (std::vector<std::string>& command : Commands(option, argument)) plan.commands.push_back(std::move(command));
    }
  }
  return plan;
}

std::optional<std::filesystem::path> FindLlvmTool(std::string_view name, std::string_view searchPath, bool newest) {
  const std::vector<std::filesystem::path> folders = SearchFolders(searchPath);
  // The empty program folder is not absolute, so FindProgram goes straight to the search path.
  const auto plain = [&] { return FindProgram(name, {}, searchPath); };
  if (std::optional<std::filesystem::path> current = FindNewest(name, folders, kFirstChoiceLlvmVersion)) return current;
  std::optional<std::filesystem::path> first = newest ? FindNewest(name, folders) : plain();
  // Only versions below kFirstChoiceLlvmVersion are left here. If llvm-nm and llvm-nm-17 are both
  // there, the plain name wins, or 17 when newest is set; the other choice is the fallback.
  return first ? first : (newest ? plain() : FindNewest(name, folders));
}

std::string CommandLineText(std::span<const std::string> arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    // An empty argument is quoted too, or it would vanish from the line.
    const bool plain = !argument.empty() && argument.find_first_of(" \t\n'\"\\$`;&|<>()*?[]{}!#~") == std::string::npos;
    if (plain) {
      line += argument;
      continue;
    }
    line += '\'';
    // A quote cannot stand inside single quotes, so it closes them, adds an escaped one and
    // reopens: it's becomes 'it'\''s'.
    for (const char c : argument) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

}  // namespace velmora
