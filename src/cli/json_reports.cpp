#include "cli/json_reports.h"

#include <cstring>
#include <string>
#include <vector>

#include "archive/library_search.h"
#include "coff/machine.h"
#include "core/json_writer.h"

namespace velmora::cli {
namespace {

// Writes each line as it is made, so that a script reads objects as files
// are done.
class JsonLines {
 public:
  explicit JsonLines(std::FILE* out) : out_(out), json_(text_) {}
  JsonWriter& json() { return json_; }
  void Flush() {
    written_ = written_ && std::fwrite(text_.data(), 1, text_.size(), out_) == text_.size();
    text_.clear();
  }
  bool Finish() {
    Flush();
    return written_ && std::fflush(out_) == 0;
  }

 private:
  std::FILE* out_;
  std::string text_;
  JsonWriter json_;
  bool written_ = true;
};

void MachineFields(JsonWriter& json, std::uint16_t machine) {
  const std::string_view word = coff::MachineWord(machine);
  if (word.empty()) {
    json.NullField("machine");
  } else {
    json.Field("machine", word);
  }
  json.Field("machine_number", machine);
}

void DefinitionObject(JsonWriter& json, std::string_view kind, const std::string& path,
                      const LibraryDefinition& definition) {
  json.BeginObject();
  json.Field("kind", kind);
  json.Field("file", path);
  if (definition.objectFile || !definition.memberThere) {
    json.NullField("member");
  } else {
    json.Field("member", definition.member);
  }
  if (definition.objectFile) {
    json.NullField("member_offset");
  } else {
    json.Field("member_offset", definition.memberOffset);
  }
  MachineFields(json, definition.machine);
  json.Field("symbol", definition.symbol);
  json.Field("indexed", definition.indexed);
  json.Field("confirmed", definition.confirmed);
  json.EndObject();
}

std::string_view NoticeReason(WalkNotice notice) {
  switch (notice) {
    case WalkNotice::Missing: return "missing";
    case WalkNotice::LinkOutOfFolder: return "link_out_of_folder";
    case WalkNotice::BrokenLink: return "broken_link";
    case WalkNotice::Loop: return "loop";
    case WalkNotice::FolderInside: return "link_to_folder_inside";
    case WalkNotice::UnreadableFolder: return "unreadable_folder";
    case WalkNotice::NotRegularFile: return "not_regular_file";
  }
  return {};
}

// The reason a file was passed over with a line of its own; empty for one
// searched, or only counted.
std::string_view PassedOverReason(const FileSearch& file) {
  if (file.notice) return NoticeReason(*file.notice);
  switch (file.outcome) {
    case FileOutcome::Unreadable: return "unreadable";
    case FileOutcome::CannotMap: return "cannot_map";
    case FileOutcome::Changed: return "changed";
    case FileOutcome::Searched:
    case FileOutcome::Empty:
    case FileOutcome::NotLibrary:
      break;
  }
  return {};
}

}  // namespace

JsonWritten WriteDefinesJson(std::string_view name, std::span<const std::string> paths, ThreadPool& pool,
                             std::FILE* out) {
  JsonLines lines(out);
  JsonWriter& json = lines.json();
  const std::vector<WalkItem> items = WalkPaths(paths);
  std::vector<FileSearch> otherMachine;
  const SearchTotals totals = SearchLibraries(items, name, pool, nullptr, [&](const FileSearch& file, std::size_t) {
    if (const std::string_view reason = PassedOverReason(file); !reason.empty()) {
      json.BeginObject();
      json.Field("kind", "passed_over");
      json.Field("file", file.path);
      json.Field("reason", reason);
      if (file.error != 0) {
        json.Field("error", std::string_view(std::strerror(file.error)));
      } else {
        json.NullField("error");
      }
      json.EndObject();
    }
    for (const LibraryDefinition& definition : file.definitions) DefinitionObject(json, "definition", file.path, definition);
    if (!file.otherMachine.empty()) otherMachine.push_back(file);
    lines.Flush();
  });
  json.BeginObject();
  json.Field("kind", "totals");
  json.Field("symbol", name);
  json.Field("files", totals.files);
  json.Field("files_defining", totals.filesDefining);
  json.Field("definitions", totals.definitions);
  json.Field("not_library", totals.notLibrary);
  json.Field("empty", totals.empty);
  json.EndObject();
  if (totals.definitions == 0) {
    for (const FileSearch& file : otherMachine) {
      for (const LibraryDefinition& definition : file.otherMachine) {
        DefinitionObject(json, "other_machine", file.path, definition);
      }
    }
    if (otherMachine.empty()) {
      std::size_t rank = 0;
      for (const NearName& near : NearestAcrossLibraries(items, name, pool, nullptr)) {
        ++rank;
        for (const std::string& file : near.files) {
          json.BeginObject();
          json.Field("kind", "nearest");
          json.Field("rank", rank);
          json.Field("symbol", near.name);
          json.Field("file", file);
          json.EndObject();
        }
      }
    }
  }
  return {lines.Finish(), totals.definitions > 0};
}

}  // namespace velmora::cli
