/*
 * Turns a library summary, a build report or a symbol look-up into JSON Lines, where "kind" is the
 * first field of an object that stands as a line. The Write functions at the end open or search
 * the files and pass the results to small helpers, which append to one JsonWriter. Helpers ending
 * in Fields add keys to an object already open; those ending in Object or Objects open and close
 * their own. The text gathers in a JsonLines: the summary goes out at Finish, the build report
 * after a member, the look-up after a file.
 */
#include "cli/json_reports.h"

#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_request.h"
#include "archive/build_report.h"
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

// Shared by the "definition" and "other_machine" lines of the look-up, which differ in `kind`
// alone, so a key added here appears in both.
void DefinitionObject(JsonWriter& json, std::string_view kind, const std::string& path,
                      const LibraryDefinition& definition) {
  json.BeginObject();
  json.Field("kind", kind);
  json.Field("file", path);
  // Two cases give a null name: an object file, which has no members, and a library definition
  // whose member is not there. The second still gets its "member_offset" below, because that test
  // looks at objectFile alone.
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

// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// missing one. A notice that falls through gives an empty word, which WriteDefinesJson takes as
// "nothing to report": a new notice without a case here would lose its "passed_over" line.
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
  // A notice from walking the paths wins over the outcome, which is then not looked at.
  if (file.notice) return NoticeReason(*file.notice);
  switch (file.outcome) {
    case FileOutcome::Unreadable: return "unreadable";
    case FileOutcome::CannotMap: return "cannot_map";
    case FileOutcome::Changed: return "changed";
    // These three make no line of their own. Empty files and files that are no library still show
    // up as the "empty" and "not_library" counts in the totals line.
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
  // List indexes count from 0 and a negative one means "not in the list". So -1 gives two nulls
  // and `name` is ignored, while 0 gives member_number 1.
  if (listIndex < 0) {
    json.NullField("member_number");
    json.NullField("member");
  } else {
    json.Field("member_number", listIndex + 1);
    json.Field("member", name);
  }
}

// The offset is written even when the list does not hold the member and the other two fields are
// null, so the line still says where in the archive the member is.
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

// Turns an empty text into null, for look-ups that answer with an empty view when they know no
// name. An empty value and a missing one therefore look the same to the reader.
void NullableField(JsonWriter& json, std::string_view key, std::string_view value) {
  if (value.empty()) {
    json.NullField(key);
  } else {
    json.Field(key, value);
  }
}

// Parts 19, 29 and 30133 give "19.29.30133"; with a qfe of 0 they give "19.29.30133.0", since the
// test is whether a qfe is there, not whether it is zero.
std::string VersionText(std::uint16_t major, std::uint16_t minor, std::uint16_t build, std::optional<std::uint16_t> qfe) {
  std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
  if (qfe) text += "." + std::to_string(*qfe);
  return text;
}

// Which compiler: the compile record's name and front-end version, or the
// @comp.id's product id and build number with the product they stand for.
void CompilerFields(JsonWriter& json, const CompilerKey& key) {
  // Both branches write the same seven keys, with null for those of the other source, so a key
  // added to one needs its null in the other. key.build serves both: in a compile record it is the
  // third part of "version" and "build" is null, in a @comp.id it is "build" itself.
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

// Needs a `count.first` that the member list holds: the index is raised by 1 without the test for
// a negative one that MemberFields makes. The member named is an example to look at, and "members"
// says how many share the key.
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
  // Nests two arrays, so that one line holds the whole conflict: a key with values "0" and "2"
  // becomes two objects in "values", each with the members that carry that value.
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
  // The order is compilers, then runtimes, then conflicts. The two "unknown" lines appear only for
  // a count above zero, so a reader must take a missing line as none.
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

// The librarian's layout is tested first, because such a library can have a first linker member
// too and would otherwise be called "gnu". An archive whose special members include no first
// linker member, for example just a long-names member, gives "none".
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

// Names the index that the public symbols were counted from, for the "index" field of the
// "public_symbols" line.
std::string_view IndexSourceWord(IndexSource source) {
  switch (source) {
    case IndexSource::SecondLinker: return "second_linker";
    case IndexSource::FirstLinker: return "first_linker";
    case IndexSource::MemberTables: return "member_tables";
  }
  return {};
}

// The first two words come from comparing the two linker members with each other, the others from
// setting an index against the members. IndexCheckObjects picks the source of the member fields by
// the same kinds, so a new kind needs a decision there as well.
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

// Used for the "machine" lines and again for the entries of "mixed_machines", so that both
// describe a machine with the same keys. Like FirstMemberFields, it expects a first member that is
// in the list.
void MachineMembersFields(JsonWriter& json, const MachineMembers& m) {
  MachineFields(json, m.machine);
  json.Field("members", m.members);
  json.Field("first_member_number", m.first.listIndex + 1);
  json.Field("first_member", m.first.name);
}

// Writes one "layout" line, a line for each special member, and one "members" line with the
// counts. The first and last are written for an empty archive too, with zeros where nothing was
// found.
void SummaryLayoutObjects(JsonWriter& json, const LibrarySummary& summary) {
  json.BeginObject();
  json.Field("kind", "layout");
  json.Field("layout", LayoutWord(summary));
  json.Field("special_members", summary.special.size());
  json.EndObject();
  // An index of 0 becomes 1 in whichever of the two fields applies; the other is null. A reader
  // must therefore look at which field is filled, since position 3 and member_number 3 are counted
  // in different lists.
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
  // No line at all when the list is empty, rather than a line with an empty array.
  if (summary.mixedMachines.empty()) return;
  json.BeginObject();
  json.Field("kind", "mixed_machines");
  json.Key("machines");
  json.BeginArray();
  // mixedMachines holds indexes into summary.machines, not copies, so the entries repeat what the
  // "machine" lines above already said. Sorting or filtering summary.machines after the indexes
  // were taken would make them name the wrong machines.
  for (const std::size_t i : summary.mixedMachines) {
    json.BeginObject();
    MachineMembersFields(json, summary.machines[i]);
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
}

// Goes from imports to public symbols to the findings about them. The "public_symbols" line is
// written even for a count of zero, while DLLs, duplicates and members defining nothing give a
// line only where there is one.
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

// `check` is repeated in each disagreement line, so that a line read alone still says which
// comparison it belongs to. "disagreements" comes from the result's own count and not from the
// length of `shown`; a reader should take the number from here instead of counting lines.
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
    // For these two kinds the disagreement is about a known member, so its number, name and header
    // offset come from d.member. For the other kinds -1 makes MemberFields write nulls, and the
    // offset is d.memberOffset.
    const bool named = d.kind == IndexDisagreement::Kind::NotInMember || d.kind == IndexDisagreement::Kind::NotInIndex;
    MemberFields(json, named ? d.member.listIndex : -1, d.member.name);
    json.Field("member_offset", named ? d.member.headerOffset : d.memberOffset);
    json.EndObject();
  }
}

void SummaryIndexObjects(JsonWriter& json, const LibrarySummary& summary) {
  // Tests whether the order is known, not whether it is sorted: a value of false still makes a
  // line, with "sorted" false, and an unset one makes none.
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


// An empty list gives an empty array, not null. Callers write null themselves where the thing that
// would hold the list is missing.
void StringArray(JsonWriter& json, std::string_view key, const std::vector<std::string_view>& values) {
  json.Key(key);
  json.BeginArray();
  for (const std::string_view value : values) json.String(value);
  json.EndArray();
}

std::string_view BuildMemberKindWord(BuildMemberKind kind) {
  switch (kind) {
    case BuildMemberKind::Object: return "object";
    case BuildMemberKind::BigObject: return "big_object";
    case BuildMemberKind::WholeProgramObject: return "whole_program_object";
    case BuildMemberKind::OtherAnonymousObject: return "other_anonymous_object";
    case BuildMemberKind::ShortImport: return "short_import";
  }
  return {};
}

// Lets the front-end and back-end versions of a compile record share the format of the compiler
// lines, so the texts can be compared between "member" and "compiler" lines.
std::string VersionText(const coff::CompilerVersion& v) { return VersionText(v.major, v.minor, v.build, v.qfe); }

// The compile record's fields and the @comp.id's; null where the object
// has none.
void CompilerRecordFields(JsonWriter& json, const coff::BuildFacts& facts) {
  // The null list in the other branch must name the same keys as this one, in the same order, or
  // objects without a compile record would have a different shape. There "compile_flag_names" is
  // null too, which tells "no record" from a record whose list of names is empty.
  if (facts.compile) {
    const coff::CompileRecord& c = *facts.compile;
    json.Field("compile_record", CompileRecordName(c.kind));
    json.Field("compiler", c.name);
    json.Field("compiler_name_whole", c.nameTerminated);
    json.Field("front_end_version", VersionText(c.frontEnd));
    json.Field("back_end_version", VersionText(c.backEnd));
    // The number is written beside the name, so a language without a known name gives null and
    // still leaves "language_number" to go by. The processor below works the same way.
    NullableField(json, "language", LanguageName(c.language));
    json.Field("language_number", c.language);
    json.Field("compile_flags", c.flags);
    StringArray(json, "compile_flag_names", CompileFlagNames(c.flags));
    NullableField(json, "processor", ProcessorName(c.machine));
    json.Field("processor_number", c.machine);
  } else {
    for (const char* key : {"compile_record", "compiler", "compiler_name_whole", "front_end_version", "back_end_version",
                            "language", "language_number", "compile_flags", "compile_flag_names", "processor",
                            "processor_number"}) {
      json.NullField(key);
    }
  }
  // Tested apart from the compile record, since an object may have either, both or neither. Unlike
  // CompilerFields, which keeps to one source, a member line shows both.
  if (facts.compId) {
    const coff::CompIdProduct product = coff::ProductOfCompId(facts.compId->productId(), facts.compId->build());
    json.Field("comp_id", facts.compId->value);
    json.Field("product_id", facts.compId->productId());
    json.Field("build", facts.compId->build());
    NullableField(json, "tool", product.tool);
    NullableField(json, "release", product.release);
  } else {
    for (const char* key : {"comp_id", "product_id", "build", "tool", "release"}) json.NullField(key);
  }
}

void FeatureFields(JsonWriter& json, const coff::BuildFacts& facts) {
  // Null in "feat00" means the object has no such symbol, which differs from a value of 0.
  if (!facts.feat00) {
    json.NullField("feat00");
    json.NullField("features");
    json.NullField("unknown_feature_bits");
    return;
  }
  json.Field("feat00", facts.feat00->value);
  StringArray(json, "features", Feat00FlagWords(*facts.feat00));
  json.Field("unknown_feature_bits", facts.feat00->unknownBits());
}

void RuntimeFields(JsonWriter& json, const std::optional<coff::RuntimeLibrary>& runtime) {
  if (!runtime) {
    json.NullField("runtime");
    json.NullField("runtime_source");
    json.NullField("runtime_value");
    return;
  }
  json.Field("runtime", RuntimeSwitchWord(runtime->runtime));
  // Whatever is not FailIfMismatch is written as "defaultlib", so a third source added to the enum
  // would need its own word here.
  json.Field("runtime_source", runtime->source == coff::RuntimeSource::FailIfMismatch ? "failifmismatch" : "defaultlib");
  json.Field("runtime_value", runtime->text);
}

void DirectiveFields(JsonWriter& json, const coff::BuildFacts& facts) {
  json.Key("directive_sections");
  json.BeginArray();
  for (const coff::DirectiveSection& section : facts.directiveSections) {
    json.BeginObject();
    json.Field("section", section.number);
    json.Field("whole", section.whole);
    json.Field("byte_order_mark", !section.byteOrderMark.empty());
    json.Key("directives");
    json.BeginArray();
    // The directives of the whole object lie in one list, and a section holds just its start and
    // count in it. With firstDirective 3 and directiveCount 2, entries 3 and 4 are written.
    for (std::size_t k = 0; k < section.directiveCount; ++k) json.String(facts.directives[section.firstDirective + k].text());
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
}

// `within` must be the buffer that the records' bytes point into, since the offset is a pointer
// difference. `types` tells RecordName whether the kind is a type record's or a symbol record's,
// because a number alone does not say which.
void RecordArray(JsonWriter& json, const std::vector<coff::CodeViewRecord>& records, ByteView within, bool types) {
  json.Key("records");
  json.BeginArray();
  for (const coff::CodeViewRecord& r : records) {
    json.BeginObject();
    json.Field("record", r.kind);
    NullableField(json, "name", RecordName(r.kind, types));
    json.Field("offset", r.bytes.data() - within.data());
    // The length stored in a CodeView record does not count its own two bytes: a stored 10 is a
    // size of 12. The size follows that stored length and not the extent of r.bytes, so it should
    // be read together with "whole".
    json.Field("size", r.length + 2);  // with the length field
    json.Field("whole", r.whole);
    json.EndObject();
  }
  json.EndArray();
}

void CodeViewFields(JsonWriter& json, const coff::BuildFacts& facts) {
  json.Key("codeview");
  json.BeginArray();
  for (const coff::CodeViewSection& section : facts.codeView) {
    // Decides the section's name and its shape: type records lie directly in a .debug$T section
    // and go to "records", while a .debug$S section has a layer of "subsections" that hold them.
    // An entry has one of these keys, not both.
    const bool types = section.kind == coff::CodeViewKind::Types;
    json.BeginObject();
    json.Field("section", section.number);
    json.Field("name", types ? ".debug$T" : ".debug$S");
    json.Field("size", section.data.size());
    if (section.signature) {
      json.Field("signature", section.signature->fields.value());
    } else {
      json.NullField("signature");
    }
    json.Field("whole", section.whole);
    if (!types) {
      json.Key("subsections");
      json.BeginArray();
      for (const coff::CodeViewSubsection& sub : section.subsections) {
        json.BeginObject();
        json.Field("type", sub.type);
        // The ignore bit is cleared for the name look-up, so a subsection marked ignorable is
        // named like the same one without the mark. "type" above keeps the raw number with the bit
        // in it.
        NullableField(json, "name", SubsectionName(sub.type & ~coff::kSubsectionIgnore));
        json.Field("ignorable", (sub.type & coff::kSubsectionIgnore) != 0);
        // Points at the subsection's header, not at its contents, and counts from the start of the
        // section's data. The records below are given section.data as well, so their offsets share
        // this base and need no adding up.
        json.Field("offset", sub.header.data() - section.data.data());
        json.Field("length", sub.length);
        json.Field("whole", sub.whole);
        RecordArray(json, sub.records, section.data, false);
        json.EndObject();
      }
      json.EndArray();
    } else {
      RecordArray(json, section.records, section.data, true);
    }
    json.Field("trailing_bytes", section.trailing.size());
    json.EndObject();
  }
  json.EndArray();
}

void MemberBuildObject(JsonWriter& json, const MemberBuild& m) {
  json.BeginObject();
  json.Field("kind", "member");
  MemberFields(json, m.member.listIndex, m.member.name);
  json.Field("member_kind", BuildMemberKindWord(m.kind));
  if (m.machine) {
    MachineFields(json, *m.machine);
  } else {
    json.NullField("machine");
    json.NullField("machine_number");
  }
  // The other kinds end after the machine fields: for a short import, say, the compiler, directive
  // and CodeView keys are absent, not null. A reader should check "member_kind" before looking for
  // them.
  if (m.kind == BuildMemberKind::Object || m.kind == BuildMemberKind::BigObject) {
    CompilerRecordFields(json, m.facts);
    FeatureFields(json, m.facts);
    RuntimeFields(json, m.runtime);
    DirectiveFields(json, m.facts);
    if (m.facts.objectName) {
      json.Field("object_path", m.facts.objectName->path);
      json.Field("object_path_whole", m.facts.objectName->terminated);
    } else {
      json.NullField("object_path");
      json.NullField("object_path_whole");
    }
    CodeViewFields(json, m.facts);
  }
  json.EndObject();
}

// Writes the "totals" line and then the compiler, runtime and conflict lines that the summary has
// as well. The SafeSEH counts appear here and not in the summary.
void BuildTotalsObject(JsonWriter& json, const BuildTotals& totals) {
  json.BeginObject();
  json.Field("kind", "totals");
  json.Field("objects", totals.objects());
  json.Field("safe_seh_compatible", totals.safeSeh().compatible);
  json.Field("safe_seh_not_compatible", totals.safeSeh().notCompatible);
  json.Field("no_feat00", totals.safeSeh().noFeat00);
  json.EndObject();
  BuildTotalsObjects(json, totals);
}

}  // namespace

// When the file cannot be opened, no line is made; Finish then writes zero bytes, which counts as
// success, and the result is written true and ok false. The two flags are independent: one is
// about `out`, the other about the library.
JsonWritten WriteSummaryJson(std::string_view file, ArchivePageControls& errors, std::FILE* out) {
  Report report(errors);
  JsonLines lines(out);
  if (const auto selected = OpenSelectedArchive(file, report)) {
    // The lines are built while the archive is mapped, but they gather in the string that
    // JsonLines owns, so Finish can write them after the mapping is gone.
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

JsonWritten WriteBuildJson(std::string_view file, ArchivePageControls& errors, std::FILE* out) {
  Report report(errors);
  JsonLines lines(out);
  if (const auto selected = OpenSelectedFile(file, report)) {
    // Settled before mapping, because it tells ReadBuilds how to read the bytes and later decides
    // whether totals follow.
    const BuildFile form = IsArchiveFile(selected->file) ? BuildFile::Library : BuildFile::Object;
    WithFileMapping(selected->file, report, [&](ByteView bytes) {
      JsonWriter& json = lines.json();
      BuildTotals totals;
      // Each member's line goes out as it is read, as the text's does.
      const bool known = ReadBuilds(bytes, form, totals, [&](const MemberBuild& member) {
        MemberBuildObject(json, member);
        lines.Flush();
      });
      // The bytes were neither form. The reason goes to the report, which makes "ok" false below,
      // and the return skips the totals.
      if (!known) {
        SetNotObjectOrLibrary(selected->shownPath, report);
        return;
      }
      // The totals are read after ReadBuilds has returned, when the members have been gone
      // through. An object file gets no totals, as they would just repeat its one line.
      if (form == BuildFile::Library) BuildTotalsObject(json, totals);
    });
  }
  return {lines.Finish(), !report.failed()};
}

// Writes what was found file by file, then the totals, then hints if nothing defines the name.
// Here ok means that at least one definition was found, so a search that ran well but found
// nothing returns false.
JsonWritten WriteDefinesJson(std::string_view name, std::span<const std::string> paths, ThreadPool& pool,
                             std::FILE* out) {
  JsonLines lines(out);
  JsonWriter& json = lines.json();
  const std::vector<WalkItem> items = WalkPaths(paths);
  std::vector<FileSearch> otherMachine;
  // The callback changes the writer, the buffer and `otherMachine` without a lock, so it relies on
  // being called for one file at a time although the search has a thread pool.
  const SearchTotals totals = SearchLibraries(items, name, pool, nullptr, [&](const FileSearch& file, std::size_t) {
    if (const std::string_view reason = PassedOverReason(file); !reason.empty()) {
      json.BeginObject();
      json.Field("kind", "passed_over");
      json.Field("file", file.path);
      json.Field("reason", reason);
      // An error number of 0 means the system gave no reason, hence null. The text from strerror
      // is used at once, as a later call may overwrite it.
      if (file.error != 0) {
        json.Field("error", std::string_view(std::strerror(file.error)));
      } else {
        json.NullField("error");
      }
      json.EndObject();
    }
    for (const LibraryDefinition& definition : file.definitions) DefinitionObject(json, "definition", file.path, definition);
    // Held back because these lines are wanted only if no file defines the name, which is not
    // known until the search ends. The whole FileSearch is copied, so nothing depends on `file`
    // living on after the callback.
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
  // Hints come in steps: definitions for another machine first, and near names only when there are
  // none of those either. One real definition suppresses both.
  if (totals.definitions == 0) {
    for (const FileSearch& file : otherMachine) {
      for (const LibraryDefinition& definition : file.otherMachine) {
        DefinitionObject(json, "other_machine", file.path, definition);
      }
    }
    if (otherMachine.empty()) {
      // The rank belongs to the name, not to the line: if the nearest name is in two files, both
      // lines have rank 1 and the next name has rank 2.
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
