// The link check's model: which members a link of the given objects and
// libraries loads, in the order LLD's COFF linker loads them, and every
// reason the link would fail. It follows the linker's rules: objects are
// always loaded; a library's member is loaded when its index names it for a
// symbol that is still undefined (the first library to list a name holds
// it); loads are made one after another in the order they are asked for;
// weak externals and /ALTERNATENAME fall back to their default; /INCLUDE
// makes a symbol undefined; /DEFAULTLIB libraries follow the given inputs
// when one of that name is among the inputs or in a library folder.
//
// The model only reads: every value comes with the bytes it was read from,
// in the file `LinkMember::file` names. The printer (link_report.h) formats
// it. The model maps its files itself and keeps them mapped as long as it
// lives; it lives on one thread, which makes and destroys it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/member_symbols.h"
#include "coff/build_facts.h"
#include "core/byte_view.h"

namespace velmora::link {

struct LinkOptions {
  std::optional<std::uint16_t> machine;  // the target; else the first file's machine
  std::vector<std::string> libraryFolders;  // where /DEFAULTLIB libraries are looked for
  std::optional<std::string> entry;      // the entry point, undecorated ("main")
  // When no given file is an object, every member of the given libraries
  // is loaded (as /WHOLEARCHIVE loads them), so that a library checked
  // alone shows the conflicts among its members and the symbols they
  // reference but do not define.
  bool wholeLibrariesWithoutObjects = false;
};

// What became of one input file.
enum class FileState {
  Read,
  Unreadable,  // it did not open (error: errno)
  CannotMap,
  NotCoff,     // neither a library nor a COFF object
};

struct LinkFile {
  std::string path;
  std::string name;  // the path's last part, as a linker names the file
  bool library = false;
  // Found for a /DEFAULTLIB directive rather than given.
  bool defaultLibrary = false;
  FileState state = FileState::Read;
  int error = 0;
  ByteView bytes;  // the whole mapped file
};

// A loaded object: an object file, or a library's member.
struct LinkMember {
  std::size_t file = 0;             // in LinkModel::files
  std::int64_t headerOffset = -1;   // the member's header in its library; -1 for an object file
  std::string_view memberName;      // as the member list shows it; empty for an object file
  ByteView nameBytes;               // where that name lies
  ByteView data;                    // the object's bytes
  std::uint16_t machine = 0;
  ByteView machineBytes;
  // Why it was loaded: the symbol (empty for a library loaded whole), the
  // index row's bytes that name this member for it, and the loaded member
  // whose reference asked for it (nothing for a given file, or a symbol the
  // link itself asks for).
  std::string forSymbol;
  ByteView indexBytes;
  std::optional<std::size_t> askedBy;
  bool shortImport = false;
  bool wholeProgram = false;  // an anonymous whole-program (/GL) object
  std::uint16_t anonymousVersion = 0;  // the /GL object's header version
  MemberSymbolsKnown symbolsKnown = MemberSymbolsKnown::Yes;
  coff::BuildFacts facts;  // regular and big objects only
};

// A symbol's record in a loaded member (a definition, a reference, a
// directive's word).
struct SymbolPlace {
  std::size_t member = 0;  // in LinkModel::loaded
  ByteView bytes;
};

// A definition found outside the link: in a member that was not loaded, or
// under another name.
struct OtherDefinition {
  std::string name;
  std::size_t file = 0;
  std::int64_t headerOffset = -1;  // -1 for an object file
  std::string memberName;
  std::uint16_t machine = 0;
  ByteView nameBytes;
};

struct Unresolved {
  std::string name;
  std::vector<SymbolPlace> references;  // empty: the link itself asks for it (entry, /INCLUDE of the command line)
  bool forEntry = false;
  // The same name under another decoration, or for another machine.
  std::vector<OtherDefinition> otherForms;
  std::vector<std::string> nearest;  // the nearest names defined in the inputs
};

enum class DuplicateKind {
  Strong,          // two definitions, neither a COMDAT
  StrongAndComdat, // a COMDAT beside a definition that is none
  NoDuplicates,    // a COMDAT whose selection allows no second one
  SizeDiffers,     // same-size selection, sizes differ
  ContentDiffers,  // exact-match selection, contents differ
  SelectionDiffers,// the two COMDATs' selections differ
  Absolute,        // two absolute symbols of different values
  Import,          // an import beside another import or an absolute symbol
};

struct Duplicate {
  std::string name;
  DuplicateKind kind = DuplicateKind::Strong;
  SymbolPlace first;   // the definition the linker kept
  SymbolPlace second;  // the one that clashed with it
};

// One /FAILIFMISMATCH key whose loaded members give different values.
struct Mismatch {
  std::string key;
  struct Value {
    std::string value;
    std::vector<SymbolPlace> members;  // each member's directive
  };
  std::vector<Value> values;  // in the order first met
};

// The C runtime libraries are these four; asking for two of them is a
// warning.
struct DefaultLibrary {
  std::string name;                  // as the first member asked for it
  std::vector<SymbolPlace> askedBy;  // each member's directive
  std::optional<std::size_t> file;   // the library searched for it
  bool cRuntime = false;
};

enum class TargetSource { Option, FirstFile, None };

struct LinkModel {
  LinkOptions options;
  std::deque<LinkFile> files;  // given ones in order, then the default libraries found
  std::vector<LinkMember> loaded;  // in the order loaded

  std::uint16_t target = 0;
  TargetSource targetSource = TargetSource::None;
  std::optional<std::size_t> targetMember;  // the loaded member that set it

  std::vector<Unresolved> unresolved;
  std::vector<Duplicate> duplicates;
  std::vector<Mismatch> mismatches;
  // /ALTERNATENAME directives that give one name two different defaults (the
  // key is the name, each value a default with the members that give it).
  std::vector<Mismatch> alternateNameConflicts;
  std::vector<std::size_t> otherMachine;  // loaded members of another machine
  std::vector<SymbolPlace> noSafeSeh;     // i386 objects without the SafeSEH flag; the @feat.00 record or the machine
  std::vector<std::size_t> wholeProgram;  // loaded /GL members
  bool wholeProgramCompilersDiffer = false;
  std::vector<DefaultLibrary> defaultLibraries;
  bool severalRuntimes = false;
  // Weak externals and alternate names that stood in for a missing definition.
  struct FallBack {
    std::string name;
    std::string fallback;
    SymbolPlace place;  // the weak external's record, or the /ALTERNATENAME word
  };
  std::vector<FallBack> fallBacks;

  std::size_t UnreadableFiles() const;
  // The problems that stop the link, all kinds together.
  std::size_t ProblemCount() const;
  bool Links() const { return ProblemCount() == 0; }

  // The mappings, kept while the model lives.
  struct Mappings;
  std::shared_ptr<Mappings> mappings;
};

// Reads `paths` in order and runs the link's loading over them.
LinkModel CheckLink(const std::vector<std::string>& paths, const LinkOptions& options);

// The same over files already in memory (named `name`), which outlive the
// model; default libraries are still looked for in the options' folders.
struct LinkBytes {
  std::string name;
  ByteView bytes;
};
LinkModel CheckLinkOfBytes(const std::vector<LinkBytes>& inputs, const LinkOptions& options);

// "lib.lib(member.obj)" or "file.obj", as the linker names a loaded object.
std::string MemberTitle(const LinkModel& model, std::size_t loaded);

// The i386 and x64 spelling of a machine option ("x86", "i386", "x64",
// "amd64", "arm64", ...); nothing for another word.
std::optional<std::uint16_t> MachineOfOption(std::string_view word);

}  // namespace velmora::link
