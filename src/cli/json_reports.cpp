#include "cli/json_reports.h"

#include <cstring>
#include <string>
#include <vector>

#include "archive/library_search.h"
#include "archive/library_summary.h"
#include "archive/selected_archive.h"
#include "coff/compiler_release.h"
#include "coff/machine.h"
#include "core/file_request.h"
#include "core/json_writer.h"
#include "cli/json_lines.h"

namespace velmora::cli {
namespace {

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

// A member as the member list names it: its number there (from 1) and its
// name; both null for a member the list does not hold.
void MemberFields(JsonWriter& json, std::int32_t listIndex, std::string_view name) {
  if (listIndex < 0) {
    json.NullField("member_number");
    json.NullField("member");
  } else {
    json.Field("member_number", listIndex + 1);
    json.Field("member", name);
  }
}

void NamedMemberFields(JsonWriter& json, const NamedMember& member) {
  MemberFields(json, member.listIndex, member.name);
  json.Field("member_offset", member.headerOffset);
}

// A member reference as an object of its own, in an array.
void MemberObject(JsonWriter& json, std::int32_t listIndex, std::string_view name) {
  json.BeginObject();
  MemberFields(json, listIndex, name);
  json.EndObject();
}

void NullableField(JsonWriter& json, std::string_view key, std::string_view value) {
  if (value.empty()) {
    json.NullField(key);
  } else {
    json.Field(key, value);
  }
}

std::string VersionText(std::uint16_t major, std::uint16_t minor, std::uint16_t build, std::optional<std::uint16_t> qfe) {
  std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
  if (qfe) text += "." + std::to_string(*qfe);
  return text;
}

// Which compiler: the compile record's name and front-end version, or the
// @comp.id's product id and build number with the product they stand for.
void CompilerFields(JsonWriter& json, const CompilerKey& key) {
  const bool record = key.source == CompilerKey::Source::CompileRecord;
  json.Field("source", record ? "compile_record" : "comp_id");
  if (record) {
    json.Field("compiler", key.name);
    json.Field("version", VersionText(key.major, key.minor, key.build, key.qfe));
    json.NullField("product_id");
    json.NullField("build");
    json.NullField("tool");
    json.NullField("release");
    return;
  }
  const coff::CompIdProduct product = coff::ProductOfCompId(key.productId, key.build);
  json.NullField("compiler");
  json.NullField("version");
  json.Field("product_id", key.productId);
  json.Field("build", key.build);
  NullableField(json, "tool", product.tool);
  NullableField(json, "release", product.release);
}

template <class Key>
void FirstMemberFields(JsonWriter& json, const KeyCount<Key>& count) {
  json.Field("members", count.members);
  json.Field("first_member_number", count.first.listIndex + 1);
  json.Field("first_member", count.first.name);
}

// A /FAILIFMISMATCH key whose members disagree: each value with its members.
void ConflictObject(JsonWriter& json, const MismatchKey& key) {
  json.BeginObject();
  json.Field("kind", "failifmismatch_conflict");
  json.Field("key", key.key);
  json.Key("values");
  json.BeginArray();
  for (const MismatchValue& value : key.values) {
    json.BeginObject();
    json.Field("value", value.value);
    json.Key("members");
    json.BeginArray();
    for (const BuildMemberRef& member : value.members) MemberObject(json, member.listIndex, member.name);
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
}

// The members by compiler and by runtime library, the members of neither
// known, and the /FAILIFMISMATCH conflicts: the lines the summary and the
// build report's totals share.
void BuildTotalsObjects(JsonWriter& json, const BuildTotals& totals) {
  for (const KeyCount<CompilerKey>& c : totals.compilers()) {
    json.BeginObject();
    json.Field("kind", "compiler");
    CompilerFields(json, c.key);
    FirstMemberFields(json, c);
    json.EndObject();
  }
  if (totals.unknownCompiler() > 0) {
    json.BeginObject();
    json.Field("kind", "unknown_compiler");
    json.Field("members", totals.unknownCompiler());
    json.EndObject();
  }
  for (const KeyCount<RuntimeKey>& c : totals.runtimes()) {
    json.BeginObject();
    json.Field("kind", "runtime");
    json.Field("runtime", RuntimeLabel(c.key));
    FirstMemberFields(json, c);
    json.EndObject();
  }
  if (totals.unknownRuntime() > 0) {
    json.BeginObject();
    json.Field("kind", "unknown_runtime");
    json.Field("members", totals.unknownRuntime());
    json.EndObject();
  }
  for (const MismatchKey* key : totals.Conflicts()) ConflictObject(json, *key);
}

std::string_view LayoutWord(const LibrarySummary& summary) {
  if (summary.librarianLayout) return "librarian";
  const bool hasFirst = std::any_of(summary.special.begin(), summary.special.end(),
                                    [](const SpecialMember& m) { return m.role == SpecialMember::Role::FirstLinker; });
  return hasFirst ? "gnu" : "none";
}

std::string_view RoleWord(SpecialMember::Role role) {
  switch (role) {
    case SpecialMember::Role::FirstLinker: return "first_linker";
    case SpecialMember::Role::SecondLinker: return "second_linker";
    case SpecialMember::Role::LongNames: return "long_names";
    case SpecialMember::Role::Other: return "other";
  }
  return {};
}

std::string_view IndexSourceWord(IndexSource source) {
  switch (source) {
    case IndexSource::SecondLinker: return "second_linker";
    case IndexSource::FirstLinker: return "first_linker";
    case IndexSource::MemberTables: return "member_tables";
  }
  return {};
}

std::string_view DisagreementWord(IndexDisagreement::Kind kind) {
  switch (kind) {
    case IndexDisagreement::Kind::OnlyInFirst: return "only_in_first";
    case IndexDisagreement::Kind::OnlyInSecond: return "only_in_second";
    case IndexDisagreement::Kind::NotInMember: return "not_in_member";
    case IndexDisagreement::Kind::NotInIndex: return "not_in_index";
    case IndexDisagreement::Kind::NotAMember: return "not_a_member";
  }
  return {};
}

void MachineMembersFields(JsonWriter& json, const MachineMembers& m) {
  MachineFields(json, m.machine);
  json.Field("members", m.members);
  json.Field("first_member_number", m.first.listIndex + 1);
  json.Field("first_member", m.first.name);
}

void SummaryLayoutObjects(JsonWriter& json, const LibrarySummary& summary) {
  json.BeginObject();
  json.Field("kind", "layout");
  json.Field("layout", LayoutWord(summary));
  json.Field("special_members", summary.special.size());
  json.EndObject();
  for (const SpecialMember& special : summary.special) {
    json.BeginObject();
    json.Field("kind", "special_member");
    json.Field("role", RoleWord(special.role));
    // A linker or long-names member by its place in the archive, another
    // by its number in the member list, which shows it.
    if (special.role == SpecialMember::Role::Other) {
      json.NullField("position");
      json.Field("member_number", special.index + 1);
    } else {
      json.Field("position", special.index + 1);
      json.NullField("member_number");
    }
    NullableField(json, "name", special.name);  // a "/<...>/" member's
    json.EndObject();
  }
  json.BeginObject();
  json.Field("kind", "members");
  json.Field("members", summary.members);
  json.Field("objects", summary.objects);
  json.Field("short_imports", summary.shortImports);
  json.Field("big_objects", summary.bigObjects);
  json.Field("whole_program_objects", summary.wholeProgramObjects);
  json.Field("other_anonymous", summary.otherAnonymous);
  json.Field("special", summary.special.size());
  json.EndObject();
}

void SummaryMachineObjects(JsonWriter& json, const LibrarySummary& summary) {
  for (const MachineMembers& m : summary.machines) {
    json.BeginObject();
    json.Field("kind", "machine");
    MachineMembersFields(json, m);
    json.EndObject();
  }
  if (summary.mixedMachines.empty()) return;
  json.BeginObject();
  json.Field("kind", "mixed_machines");
  json.Key("machines");
  json.BeginArray();
  for (const std::size_t i : summary.mixedMachines) {
    json.BeginObject();
    MachineMembersFields(json, summary.machines[i]);
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
}

void SummarySymbolObjects(JsonWriter& json, const LibrarySummary& summary) {
  for (const DllImports& dll : summary.dlls) {
    json.BeginObject();
    json.Field("kind", "dll");
    json.Field("dll", dll.dll);
    json.Field("symbols", dll.symbols);
    json.EndObject();
  }
  json.BeginObject();
  json.Field("kind", "public_symbols");
  json.Field("symbols", summary.publicSymbols);
  json.Field("index", IndexSourceWord(summary.indexSource));
  json.EndObject();
  for (const DuplicateDefinition& duplicate : summary.duplicates) {
    json.BeginObject();
    json.Field("kind", "duplicate");
    json.Field("symbol", duplicate.name);
    json.Key("members");
    json.BeginArray();
    for (const NamedMember& member : duplicate.members) {
      json.BeginObject();
      NamedMemberFields(json, member);
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
  }
  for (const NamedMember& member : summary.definingNothing) {
    json.BeginObject();
    json.Field("kind", "defining_nothing");
    NamedMemberFields(json, member);
    json.EndObject();
  }
}

void IndexCheckObjects(JsonWriter& json, std::string_view check, const IndexCheck& result) {
  json.BeginObject();
  json.Field("kind", "index_check");
  json.Field("check", check);
  json.Field("compared", result.compared);
  json.Field("disagreements", result.disagreements);
  json.EndObject();
  for (const IndexDisagreement& d : result.shown) {
    json.BeginObject();
    json.Field("kind", "disagreement");
    json.Field("check", check);
    json.Field("disagreement", DisagreementWord(d.kind));
    json.Field("symbol", d.name);
    const bool named = d.kind == IndexDisagreement::Kind::NotInMember || d.kind == IndexDisagreement::Kind::NotInIndex;
    MemberFields(json, named ? d.member.listIndex : -1, d.member.name);
    json.Field("member_offset", named ? d.member.headerOffset : d.memberOffset);
    json.EndObject();
  }
}

void SummaryIndexObjects(JsonWriter& json, const LibrarySummary& summary) {
  if (summary.secondInOrder) {
    json.BeginObject();
    json.Field("kind", "second_linker_order");
    json.Field("sorted", *summary.secondInOrder);
    json.EndObject();
  }
  IndexCheckObjects(json, "first_against_second", summary.firstAgainstSecond);
  IndexCheckObjects(json, "first_against_members", summary.firstAgainstMembers);
  IndexCheckObjects(json, "second_against_members", summary.secondAgainstMembers);
}

}  // namespace

JsonWritten WriteSummaryJson(std::string_view file, ArchivePageControls& errors, std::FILE* out) {
  Report report(errors);
  JsonLines lines(out);
  if (const auto selected = OpenSelectedArchive(file, report)) {
    WithFileMapping(selected->file, report, [&](ByteView archive) {
      const LibrarySummary summary = SummariseLibrary(archive);
      JsonWriter& json = lines.json();
      SummaryLayoutObjects(json, summary);
      SummaryMachineObjects(json, summary);
      BuildTotalsObjects(json, summary.builds);
      SummarySymbolObjects(json, summary);
      SummaryIndexObjects(json, summary);
    });
  }
  return {lines.Finish(), !report.failed()};
}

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
