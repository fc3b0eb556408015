// velmora-report: prints the text that the archive page's report pane would
// hold after one request, for scripts and tests.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_request.h"
#include "archive/build_report.h"
#include "archive/library_search_report.h"
#include "archive/library_summary.h"
#include "archive/symbol_lookup.h"
#include "core/code_page.h"
#include "core/memory_page.h"
#include "cli/json_reports.h"
#include "cli/link_json.h"
#include "cli/output_pane.h"
#include "coff/object_request.h"
#include "link/link_report.h"

namespace {

// The manual page velmora-report.1.in beside this file lists the same
// commands and options; a test compares them.
constexpr const char* kUsage =
    "usage: velmora-report [--raw] [--list | [--offsets] [--demangle]] COMMAND FILE\n"
    "       velmora-report [--json] defines NAME PATH...\n"
    "       velmora-report [--json] link [--machine M] [--libpath DIR]... [--entry NAME] FILE...\n"
    "       velmora-report --json summary|build FILE\n"

    "\n"
    "Prints the report that the archive page's pane would hold after one request.\n"
    "\n"
    "commands:\n"
    "  first-linker   the first linker member (request kind 0)\n"
    "  second-linker  the second linker member (request kind 1)\n"
    "  long-names     the long-names member (request kind 2)\n"
    "  members        the headers of every object member (request kind 3)\n"
    "  member N       object member N of the member list (entry \"N.\"), with its object report\n"
    "  object         the object-file request on a COFF .obj file\n"
    "  summary        the library at a glance: layout, members by kind and machine,\n"
    "                 imported DLLs, public symbols, duplicate definitions, members\n"
    "                 that define nothing, and whether the index is sound\n"
    "  defines NAME   the members that define the public symbol NAME (decorated,\n"
    "                 or its readable form), or the names nearest to it; with\n"
    "                 several PATHs, or a folder (searched for .lib, .a and .obj\n"
    "                 files below it), every file and member that defines it\n"
    "  link FILE...   the link check: which members a link of the objects and\n"
    "                 libraries FILE... (in that order) loads and for which symbol,\n"
    "                 the symbols left unresolved, duplicate definitions, mismatch\n"
    "                 keys whose values differ, members of another machine, members\n"
    "                 without SafeSEH (i386), whole-program members, the default\n"
    "                 libraries, and whether the link would succeed\n"
    "  build          how each member (or the object) was built: compiler, language,\n"
    "                 features, runtime library, linker directives, object path,\n"
    "                 CodeView framing; for a library, the totals\n"
    "\n"
    "options:\n"
    "  --raw   print the pane's bytes as they stand (code page 936, CR LF line ends)\n"
    "          instead of UTF-8 with LF line ends\n"
    "  --list  with members: print the member-list entries, one per line\n"
    "  --demangle\n"
    "          after each decorated C++ name the report shows, add its readable\n"
    "          form in parentheses: ?foo@@YAXXZ (void __cdecl foo(void))\n"
    "  --offsets  print before each line the file bytes it describes, as\n"
    "          OFFSET+LENGTH in hexadecimal from the start of the file, and a tab\n"
    "          (a tab alone for a line that describes no bytes)\n"
    "  --machine M  for link: the target machine (x86, x64, arm64, ...); else the\n"
    "          first object's\n"
    "  --libpath DIR  for link: a folder where the default libraries that members\n"
    "          ask for are looked for (may be given more than once)\n"
    "  --entry NAME  for link: the entry point, undecorated (main)\n"
    "  --json  for defines, summary, build and link: JSON Lines, one object per\n"
    "          definition, member or finding (fields in the README)\n"
    "  --help  print this text\n"
    "\n"
    "exit status: 0 the report was written; 1 the pane holds a failure text\n"
    "(for defines: also when no member defines NAME; for link: the link would\n"
    "fail); 2 usage error\n";

// Fills the hex view's place in ArchivePageControls, which takes a pane, a member list and a hex
// view together. A request may hand over bytes to show, and they are dropped here because the tool
// prints only text.
class NoHexView final : public velmora::HexView {
 public:
  void SetData(const std::uint8_t*, std::uint32_t) override {}
};

// Returns the exit status 2 itself, so that a check in main can end with one return statement. The
// message and the usage text go to standard error, which keeps them out of a report piped from
// standard output.
int UsageError(const char* message) {
  std::fprintf(stderr, "velmora-report: %s\n\n%s", message, kUsage);
  return 2;
}

// Gives the same status 1 as a report that holds a failure text; only the line on standard error
// tells the two apart.
int CannotWrite() {
  std::fprintf(stderr, "velmora-report: cannot write the report\n");
  return 1;
}

// A path that stat cannot read counts as no folder, so a missing file goes on to the ordinary
// request. Since stat follows symbolic links, a link to a folder counts as a folder.
bool IsFolder(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// defines over several paths, or a folder: the look-up over many files.
int SearchLibraries(std::string_view name, const std::vector<std::string>& paths, bool json, bool raw) {
  velmora::ThreadPool pool;
  if (json) {
    const velmora::cli::JsonWritten result = velmora::cli::WriteDefinesJson(name, paths, pool, stdout);
    // The write is judged before the result: output cut short must not end with 0, even when the
    // name was found.
    if (!result.written) return CannotWrite();
    return result.ok ? 0 : 1;
  }
  velmora::cli::OutputPane pane(stdout, raw);
  velmora::MemoryMemberList memberList;
  NoHexView hexView;
  velmora::ArchivePageControls page{pane, memberList, hexView};
  // The result is kept rather than returned at once, because the pane holds back text until its
  // buffer fills and only Finish writes the rest. Returning before Finish would lose the end of
  // the report.
  const bool ok = velmora::LibrarySearchRequest(name, paths, pool, nullptr, page);
  if (!pane.Finish()) return CannotWrite();
  return ok ? 0 : 1;
}

// link: the link check over the files in order; 0 when it would link.
int LinkCheck(const std::vector<std::string>& paths, const velmora::link::LinkOptions& options, bool json, bool raw,
              bool offsets) {
  if (json) {
    const velmora::cli::LinkJsonWritten result = velmora::cli::WriteLinkJson(paths, options, stdout);
    if (!result.written) return CannotWrite();
    return result.links ? 0 : 1;
  }
  // The pane's demangle argument stays at its default of false, since main has already refused
  // --demangle with link.
  velmora::cli::OutputPane pane(stdout, raw, offsets);
  velmora::MemoryMemberList memberList;
  NoHexView hexView;
  velmora::ArchivePageControls page{pane, memberList, hexView};
  const bool links = velmora::link::LinkCheckRequest(paths, options, page);
  if (!pane.Finish()) return CannotWrite();
  return links ? 0 : 1;
}

// summary or build as JSON Lines; a failure's text goes to standard error.
int JsonReport(std::string_view command, std::string_view file) {
  // The page's text goes to standard error, so that standard output carries nothing but JSON
  // Lines. With raw false it is written as UTF-8.
  velmora::cli::OutputPane errors(stderr, false);
  velmora::MemoryMemberList memberList;
  NoHexView hexView;
  velmora::ArchivePageControls page{errors, memberList, hexView};
  // Any command other than build is taken as summary here, so the caller must have ruled out the
  // rest, as main does.
  const velmora::cli::JsonWritten result = command == "build" ? velmora::cli::WriteBuildJson(file, page, stdout)
                                                               : velmora::cli::WriteSummaryJson(file, page, stdout);
  // Without this call a short failure text would stay in the pane's buffer. The exit status below
  // depends on the JSON output alone.
  errors.Finish();
  if (!result.written) return CannotWrite();
  return result.ok ? 0 : 1;
}

}  // namespace

// Works in three stages: collect options and words, refuse combinations that do not fit, then run
// one request and write what it left. Options may stand before or after the command, so nothing
// that depends on the command is checked inside the loop.
int main(int argc, char** argv) {
  bool raw = false;
  bool list = false;
  bool demangle = false;
  bool offsets = false;
  bool json = false;
  // The words that are not options, in order: the command first, then its operands. The views
  // point into argv, which lasts as long as the program.
  std::vector<std::string_view> words;
  // The link check's options.
  velmora::link::LinkOptions linkOptions;
  // Remembers that one of the link options was seen, because the command may follow it: in
  // "--entry main link a.obj" the command is not yet known when --entry is read.
  bool linkOption = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--raw") {
      raw = true;
    } else if (arg == "--list") {
      list = true;
    } else if (arg == "--demangle") {
      demangle = true;
    } else if (arg == "--offsets") {
      offsets = true;
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "--machine" || arg == "--libpath" || arg == "--entry") {
      // The next argument is taken as the value whatever it looks like, so "--entry --raw" sets
      // the name to "--raw". The test must come first, since argv[argc] is null and cannot be made
      // into a string_view.
      if (i + 1 >= argc) return UsageError("an option lacks its value");
      const std::string_view value = argv[++i];
      linkOption = true;
      if (arg == "--machine") {
        linkOptions.machine = velmora::link::MachineOfOption(value);
        if (!linkOptions.machine) return UsageError("unknown machine");
      } else if (arg == "--libpath") {
        // Folders add up in the order given, whereas a repeated --machine or --entry replaces the
        // earlier value.
        linkOptions.libraryFolders.emplace_back(value);
      } else {
        if (value.empty()) return UsageError("--entry needs a name");
        linkOptions.entry = std::string(value);
      }
    } else if (arg == "--") {
      // Everything after "--" is a word, even with a leading dash: "defines -- -f a.lib" gives
      // defines, -f and a.lib. The loop shares i with the outer one and runs it to argc, so the
      // outer loop ends too.
      for (++i; i < argc; ++i) words.emplace_back(argv[i]);
    } else if (arg.size() > 1 && arg.front() == '-') {
      return UsageError("unknown option");
    } else {
      // A lone "-" and an empty argument also land here, because the option test above asks for
      // more than one character.
      words.push_back(arg);
    }
  }
  // Must come before words[0] is read, which an empty list does not have.
  if (words.empty()) return UsageError("missing command");
  const std::string_view command = words[0];
  if (list && command != "members") return UsageError("--list goes with members");
  if (list && demangle) return UsageError("--demangle goes with a report, not with --list");
  if (list && offsets) return UsageError("--offsets goes with the pane's text, not --list");
  if (json && (raw || list || offsets || demangle)) return UsageError("--json goes alone");
  if (linkOption && command != "link") return UsageError("--machine, --libpath and --entry go with link");
  if (command == "link") {
    if (list || demangle) return UsageError("--list and --demangle do not go with link");
    if (words.size() < 2) return UsageError("link needs a FILE");
    const std::vector<std::string> paths(words.begin() + 1, words.end());
    return LinkCheck(paths, linkOptions, json, raw, offsets);
  }
  // The command link needs no mention, as it has returned above with or without --json.
  if (json && command != "defines" && command != "summary" && command != "build") {
    return UsageError("--json goes with defines, summary or build");
  }
  if (command == "defines") {
    if (words.size() < 3) return UsageError("defines needs NAME and a PATH");
    const std::vector<std::string> paths(words.begin() + 2, words.end());
    // Only one path that is not a folder, without --json, falls through to DefinesRequest below.
    // The count check above ensures that there is a first path to test.
    if (json || paths.size() > 1 || IsFolder(paths.front())) return SearchLibraries(words[1], paths, json, raw);
  }

  // Only summary and build reach this point with --json, which is what JsonReport relies on.
  if (json) {
    if (words.size() != 2) return UsageError("expected COMMAND FILE");
    return JsonReport(command, words[1]);
  }

  // With --list the pane's text is not printed.
  velmora::cli::OutputPane pane(list ? nullptr : stdout, raw, offsets, demangle);
  velmora::MemoryMemberList memberList;
  NoHexView hexView;
  velmora::ArchivePageControls page{pane, memberList, hexView};

  bool ok = false;
  if (command == "member") {
    if (words.size() != 3) return UsageError("member needs N and FILE");
    const std::string number(words[1]);
    char* end = nullptr;
    // strtol sets errno on failure but does not clear it on success, so an older error would
    // otherwise be taken for a number out of range.
    errno = 0;
    const long n = std::strtol(number.c_str(), &end, 10);
    // "12x" fails because end stops at the x. An empty N converts to 0 and fails the lower bound.
    // The upper bound keeps the cast below exact where long has 64 bits.
    if (errno != 0 || *end != '\0' || n < 1 || n > INT32_MAX) return UsageError("N must be a number from 1 on");
    // The user counts members from 1 and the request from 0: "member 1" asks for index 0.
    ok = velmora::AnalyseSelectedMember(static_cast<std::int32_t>(n - 1), words[2], page);
  } else if (command == "defines") {
    ok = velmora::DefinesRequest(words[1], words[2], false, page);
  } else {
    // The count is checked before the name, so an unknown command without a file gets this message
    // and one with a file gets "unknown command".
    if (words.size() != 2) return UsageError("expected COMMAND FILE");
    const std::string_view file = words[1];
    if (command == "first-linker") {
      ok = velmora::ArchiveRequestWorker(velmora::RequestKind::FirstLinkerMember, file, page);
    } else if (command == "second-linker") {
      ok = velmora::ArchiveRequestWorker(velmora::RequestKind::SecondLinkerMember, file, page);
    } else if (command == "long-names") {
      ok = velmora::ArchiveRequestWorker(velmora::RequestKind::LongNamesMember, file, page);
    } else if (command == "members") {
      ok = velmora::ArchiveRequestWorker(velmora::RequestKind::ObjectMemberList, file, page);
    } else if (command == "summary") {
      ok = velmora::LibrarySummaryRequest(file, page);
    } else if (command == "build") {
      ok = velmora::BuildReportRequest(file, page);
    } else if (command == "object") {
      ok = velmora::ObjectFileRequest(file, page);
    } else {
      return UsageError("unknown command");
    }
  }
  bool written = true;
  if (list) {
    // One writer serves all entries, because its decoder carries a character or line end split
    // between pieces from one call to the next.
    velmora::cli::Utf8Writer utf8(stdout);
    for (const std::string& entry : memberList.entries()) {
      const std::string line = entry + "\n";
      // After the first failed write, the && skips every later one, so no entry is printed after a
      // gap.
      written = written && (raw ? std::fwrite(line.data(), 1, line.size(), stdout) == line.size() : utf8.Write(line, false));
    }
    // The empty last piece lets the decoder give out anything it still holds. The flush belongs to
    // the check because stdio buffers its output, and a full disk may show only here.
    written = written && (raw || utf8.Write({}, true)) && std::fflush(stdout) == 0;
  } else {
    written = pane.Finish();
  }
  // As in the helpers above, a failed write outranks the request's own result.
  if (!written) return CannotWrite();
  return ok ? 0 : 1;
}
