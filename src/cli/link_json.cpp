/*
 * Writes the result of a link check as JSON Lines: the inputs, the target, the members loaded, the
 * findings, and a verdict last. WriteLinkJson has link::CheckLink fill a LinkModel, then a
 * LinkJson walks its lists in a fixed order and sends out a line per entry. Most lists hold
 * indexes into model_.loaded or model_.files, which the shared helpers turn into a path, a member
 * name and offsets. The model is read and not changed here.
 */
#include "cli/link_json.h"

#include <cstring>

#include "cli/json_lines.h"
#include "coff/machine.h"

namespace velmora::cli {
namespace {

using link::LinkModel;
using link::SymbolPlace;

std::string_view StateWord(link::FileState state) {
  switch (state) {
    case link::FileState::Read: return "read";
    case link::FileState::Unreadable: return "unreadable";
    case link::FileState::CannotMap: return "cannot_map";
    case link::FileState::NotCoff: return "not_coff";
  }
  return {};
}

// The "comdat_" prefix marks the kinds where the COMDAT rules decide, so a script can tell them
// from two plain definitions by the word alone.
std::string_view DuplicateWord(link::DuplicateKind kind) {
  switch (kind) {
    case link::DuplicateKind::Strong: return "strong";
    case link::DuplicateKind::StrongAndComdat: return "strong_and_comdat";
    case link::DuplicateKind::NoDuplicates: return "comdat_no_duplicates";
    case link::DuplicateKind::SizeDiffers: return "comdat_size_differs";
    case link::DuplicateKind::ContentDiffers: return "comdat_content_differs";
    case link::DuplicateKind::SelectionDiffers: return "comdat_selection_differs";
    case link::DuplicateKind::Absolute: return "absolute";
    case link::DuplicateKind::Import: return "import";
  }
  return {};
}

std::string_view TargetWord(link::TargetSource source) {
  switch (source) {
    case link::TargetSource::Option: return "option";
    case link::TargetSource::FirstFile: return "first_file";
    case link::TargetSource::None: return "none";
  }
  return {};
}

// Made for one run of Write. Its methods have the names of some types in link, such as Unresolved
// and Duplicate, which hide them inside the class; that is why those types are written with link::
// throughout.
class LinkJson {
 public:
  LinkJson(const LinkModel& model, std::FILE* out) : model_(model), lines_(out), json_(lines_.json()) {}

  // The verdict comes last because it counts the lists written before it. A line goes out as soon
  // as it is done, so the return value covers the whole run: one short write makes it false, even
  // if later ones succeed.
  bool Write() {
    for (std::size_t i = 0; i < model_.files.size(); ++i) Input(i);
    Target();
    for (std::size_t i = 0; i < model_.loaded.size(); ++i) Loaded(i);
    for (const link::Unresolved& missing : model_.unresolved) Unresolved(missing);
    for (const link::Duplicate& duplicate : model_.duplicates) Duplicate(duplicate);
    for (const link::Mismatch& mismatch : model_.mismatches) Mismatch("mismatch", mismatch);
    for (const link::Mismatch& conflict : model_.alternateNameConflicts) Mismatch("alternate_name_conflict", conflict);
    for (const std::size_t member : model_.otherMachine) OtherMachine(member);
    for (const SymbolPlace& place : model_.noSafeSeh) NoSafeSeh(place);
    for (const std::size_t member : model_.wholeProgram) WholeProgram(member);
    for (const link::DefaultLibrary& library : model_.defaultLibraries) DefaultLibrary(library);
    for (const LinkModel::FallBack& fallBack : model_.fallBacks) FallBack(fallBack);
    Verdict();
    return lines_.Finish();
  }

 private:
  // Each call needs an End. Objects nested in a line use json_.BeginObject and json_.EndObject
  // directly, since End would flush a line that is still half made.
  void Begin(std::string_view kind) {
    json_.BeginObject();
    json_.Field("kind", kind);
  }
  void End() {
    json_.EndObject();
    lines_.Flush();
  }

  // "file", "member" and "member_offset" of a loaded member.
  void MemberFields(std::size_t member) {
    const link::LinkMember& m = model_.loaded[member];
    json_.Field("file", model_.files[m.file].path);
    // A negative header offset marks an object file given by itself, which has no member name.
    // Offset 0 or more is a member of the library at `path`.
    if (m.headerOffset < 0) {
      json_.NullField("member");
      json_.NullField("member_offset");
    } else {
      json_.Field("member", m.memberName);
      json_.Field("member_offset", m.headerOffset);
    }
  }
  // "offset" and "length" of bytes in file `file`; null where there are none.
  void BytesFields(std::size_t file, ByteView bytes) {
    const ByteView whole = model_.files[file].bytes;
    // A view may point at bytes outside the file's mapping or be empty, and an offset would then
    // be meaningless, so both give null. A view that ends exactly at the end of the file still
    // counts as inside. For bytes starting 64 into the file and 4 long, the fields are 64 and 4.
    if (bytes.empty() || bytes.data() < whole.data() || bytes.data() + bytes.size() > whole.data() + whole.size()) {
      json_.NullField("offset");
      json_.NullField("length");
      return;
    }
    json_.Field("offset", static_cast<std::uint64_t>(bytes.data() - whole.data()));
    json_.Field("length", static_cast<std::uint64_t>(bytes.size()));
  }
  // Writes a bare object, so the caller must have written a key or opened an array first.
  void Place(const SymbolPlace& place) {
    json_.BeginObject();
    MemberFields(place.member);
    BytesFields(model_.loaded[place.member].file, place.bytes);
    json_.EndObject();
  }
  void Places(std::string_view key, const std::vector<SymbolPlace>& places) {
    json_.Key(key);
    json_.BeginArray();
    for (const SymbolPlace& place : places) Place(place);
    json_.EndArray();
  }

  void Input(std::size_t i) {
    const link::LinkFile& file = model_.files[i];
    Begin("input");
    json_.Field("file", file.path);
    // The default-library test comes first: a library brought in that way is a library as well,
    // and would otherwise be shown as one the user named.
    json_.Field("role", file.defaultLibrary ? "default_library" : file.library ? "library" : "object");
    json_.Field("state", StateWord(file.state));
    // The error number is used for this state alone; the other states, "cannot_map" among them,
    // give null.
    if (file.state == link::FileState::Unreadable) {
      json_.Field("error", std::string_view(std::strerror(file.error)));
    } else {
      json_.NullField("error");
    }
    End();
  }

  void Target() {
    Begin("target");
    MachineFields(json_, model_.target);
    json_.Field("source", TargetWord(model_.targetSource));
    // Without a target member, as when the machine was not taken from a file, the three keys of
    // MemberFields are written as null here. A key added there needs its null here too.
    if (model_.targetMember) {
      MemberFields(*model_.targetMember);
    } else {
      json_.NullField("file");
      json_.NullField("member");
      json_.NullField("member_offset");
    }
    if (model_.options.entry) {
      json_.Field("entry", *model_.options.entry);
    } else {
      json_.NullField("entry");
    }
    End();
  }

  void Loaded(std::size_t i) {
    const link::LinkMember& member = model_.loaded[i];
    Begin("loaded");
    json_.Field("order", i + 1);
    MemberFields(i);
    MachineFields(json_, member.machine);
    // An object file is loaded because it was named, so there is no symbol to give and the bytes
    // shown are those of its machine. A library member was loaded for a symbol, and the bytes are
    // those of the index instead.
    if (member.headerOffset < 0) {
      json_.NullField("for_symbol");
      BytesFields(member.file, member.machineBytes);
    } else {
      json_.Field("for_symbol", member.forSymbol);
      BytesFields(member.file, member.indexBytes);
    }
    if (member.askedBy) {
      // A title as text, unlike the "asked_by" of a "default_library" line, which is an array of
      // places.
      json_.Field("asked_by", link::MemberTitle(model_, *member.askedBy));
    } else {
      json_.NullField("asked_by");
    }
    End();
  }

  void Unresolved(const link::Unresolved& missing) {
    Begin("unresolved");
    json_.Field("symbol", missing.name);
    json_.Field("entry", missing.forEntry);
    Places("referenced_by", missing.references);
    json_.Key("other_forms");
    json_.BeginArray();
    for (const link::OtherDefinition& form : missing.otherForms) {
      json_.BeginObject();
      json_.Field("symbol", form.name);
      json_.Field("file", model_.files[form.file].path);
      // The same rule as in MemberFields, written out again because that helper takes an index
      // into model_.loaded, while this definition carries its own file, name and offset.
      if (form.headerOffset < 0) {
        json_.NullField("member");
        json_.NullField("member_offset");
      } else {
        json_.Field("member", form.memberName);
        json_.Field("member_offset", form.headerOffset);
      }
      MachineFields(json_, form.machine);
      BytesFields(form.file, form.nameBytes);
      json_.EndObject();
    }
    json_.EndArray();
    json_.Key("nearest");
    json_.BeginArray();
    for (const std::string& name : missing.nearest) json_.String(name);
    json_.EndArray();
    End();
  }

  void Duplicate(const link::Duplicate& duplicate) {
    Begin("duplicate");
    json_.Field("symbol", duplicate.name);
    json_.Field("reason", DuplicateWord(duplicate.kind));
    json_.Key("first");
    Place(duplicate.first);
    json_.Key("second");
    Place(duplicate.second);
    End();
  }

  // Serves both the mismatches and the alternate-name conflicts, which have the same shape; `kind`
  // tells the lines apart. Each value lists the places that ask for it.
  void Mismatch(std::string_view kind, const link::Mismatch& mismatch) {
    Begin(kind);
    json_.Field("key", mismatch.key);
    json_.Key("values");
    json_.BeginArray();
    for (const link::Mismatch::Value& value : mismatch.values) {
      json_.BeginObject();
      json_.Field("value", value.value);
      Places("members", value.members);
      json_.EndObject();
    }
    json_.EndArray();
    End();
  }

  void OtherMachine(std::size_t i) {
    const link::LinkMember& member = model_.loaded[i];
    Begin("other_machine");
    MemberFields(i);
    MachineFields(json_, member.machine);
    // Repeated from the "target" line so that both machines can be compared within this line.
    json_.Field("target_number", model_.target);
    BytesFields(member.file, member.machineBytes);
    End();
  }

  void NoSafeSeh(const SymbolPlace& place) {
    const auto& feat = model_.loaded[place.member].facts.feat00;
    Begin("no_safeseh");
    MemberFields(place.member);
    // Tells the two cases apart: null where the object has no @feat.00, a number where it has one.
    if (feat) {
      json_.Field("feat00", feat->value);
    } else {
      json_.NullField("feat00");
    }
    BytesFields(model_.loaded[place.member].file, place.bytes);
    End();
  }

  void WholeProgram(std::size_t i) {
    Begin("whole_program");
    MemberFields(i);
    json_.Field("format_version", model_.loaded[i].anonymousVersion);
    End();
  }

  void DefaultLibrary(const link::DefaultLibrary& library) {
    Begin("default_library");
    json_.Field("name", library.name);
    // A library that was not found still gets its line, with "file" null and the places that asked
    // for it. library.file is an index into model_.files, so its presence is tested, not its
    // value: index 0 is a real file.
    json_.Field("found", library.file.has_value());
    if (library.file) {
      json_.Field("file", model_.files[*library.file].path);
    } else {
      json_.NullField("file");
    }
    json_.Field("c_runtime", library.cRuntime);
    Places("asked_by", library.askedBy);
    End();
  }

  void FallBack(const LinkModel::FallBack& fallBack) {
    Begin("fallback");
    json_.Field("symbol", fallBack.name);
    json_.Field("fallback", fallBack.fallback);
    json_.Key("place");
    Place(fallBack.place);
    End();
  }

  // The counts are the lengths of the lists above, so they match the number of lines of those
  // kinds. The last two fields are flags without lines of their own and can be learnt only here.
  void Verdict() {
    Begin("verdict");
    json_.Field("links", model_.Links());
    json_.Field("problems", model_.ProblemCount());
    json_.Field("unreadable_files", model_.UnreadableFiles());
    json_.Field("unresolved", model_.unresolved.size());
    json_.Field("duplicates", model_.duplicates.size());
    json_.Field("mismatches", model_.mismatches.size());
    json_.Field("alternate_name_conflicts", model_.alternateNameConflicts.size());
    json_.Field("other_machine", model_.otherMachine.size());
    json_.Field("no_safeseh", model_.noSafeSeh.size());
    json_.Field("whole_program_compilers_differ", model_.wholeProgramCompilersDiffer);
    json_.Field("several_c_runtimes", model_.severalRuntimes);
    End();
  }

  const LinkModel& model_;
  // Must stay declared before json_: members are initialised in the order of declaration, and
  // json_ refers to the writer inside this one.
  JsonLines lines_;
  JsonWriter& json_;
};

}  // namespace

// The two results are separate: a link that would fail but was reported in full gives true and
// then false. LinkJson keeps a reference to `model`, which outlives it here.
LinkJsonWritten WriteLinkJson(const std::vector<std::string>& paths, const link::LinkOptions& options, std::FILE* out) {
  const LinkModel model = link::CheckLink(paths, options);
  const bool written = LinkJson(model, out).Write();
  return {written, model.Links()};
}

}  // namespace velmora::cli
