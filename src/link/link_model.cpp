/*
 * Works out what a linker would make of a set of objects and libraries, without linking them, and
 * collects what would go wrong in a LinkModel. Inputs are classified and queued as tasks; reading
 * a library enters its index as lazy names, and reading an object enters its definitions,
 * references and directives, which may queue library members or default libraries in turn. All of
 * this meets in one symbol table, where order counts: the first definition or listing of a name
 * usually leads. When the queue runs dry, names still undefined get their fallbacks and the queue
 * is run again until nothing is added. Only then are unresolved names and the other findings
 * written to the model, whose views point into the mapped files or the caller's bytes.
 */
#include "link/link_model.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "archive/library_search.h"
#include "archive/symbol_index.h"
#include "archive/symbol_lookup.h"
#include "coff/archive_reader.h"
#include "coff/coff_records.h"
#include "coff/machine.h"
#include "coff/object_kind.h"
#include "core/demangle.h"
#include "core/mapped_file.h"

namespace velmora::link {

// Keeps alive what the model's byte views and the linker's name views point into. The model holds
// it by shared pointer, so it goes wherever the model is moved or copied.
struct LinkModel::Mappings {
  struct Held {
    std::unique_ptr<OpenFile> file;
    std::unique_ptr<MappedFile> mapping;  // destroyed before its file
  };
  std::deque<Held> held;
  // A deque, as growing at the end moves no string already in it. In a vector, a short name stored
  // inside its string object would move on growth and leave the views of it dangling.
  std::deque<std::string> names;  // names that lie nowhere whole (import names)
};

namespace {

// Eight bytes, the newline included; Classify compares the whole of it.
constexpr std::string_view kArchiveSignature = "!<arch>\n";
constexpr std::string_view kImportPrefix = "__imp_";
constexpr std::string_view kLibraryExtension = ".lib";
// How far a chain of weak aliases is followed: a loop of them resolves nothing.
constexpr int kLongestAliasChain = 16;

// The C runtime's libraries, of which a program takes one.
constexpr std::string_view kCRuntimes[] = {"libcmt", "msvcrt", "libcmtd", "msvcrtd"};

// Names the linker defines itself (without the i386 underscore).
constexpr std::string_view kLinkerDefined[] = {
    "__ImageBase",          "__guard_fids_count",    "__guard_fids_table",    "__guard_flags",
    "__guard_iat_count",    "__guard_iat_table",     "__guard_longjmp_count", "__guard_longjmp_table",
    "__guard_eh_cont_count", "__guard_eh_cont_table", "__enclave_config"};
// Tried for i386 alone. LinkerDefines expects one more underscore in front, so the first of these
// matches "___safe_se_handler_table".
constexpr std::string_view kLinkerDefinedI386[] = {"__safe_se_handler_table", "__safe_se_handler_count"};

// ASCII letters only and independent of the locale, so bytes of other characters in a name pass
// through unchanged.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Only '/' divides; a backslash stays part of the name. "lib/a.obj" gives "a.obj", and a path
// ending in '/' gives an empty name.
std::string LastPart(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// stat follows symbolic links, so a link to a file counts, while a folder or a missing path does
// not.
bool IsRegularFile(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// A library's name without ".lib" and any case, for the C runtime's four.
bool IsCRuntime(std::string_view name) {
  std::string lower = Lower(name);
  if (lower.ends_with(kLibraryExtension)) lower.resize(lower.size() - kLibraryExtension.size());
  return std::find(std::begin(kCRuntimes), std::end(kCRuntimes), lower) != std::end(kCRuntimes);
}

// A section's raw data in an object of either form; nothing when its header
// does not lie inside.
std::optional<ByteView> SectionData(ByteView object, std::int64_t number) {
  // One body for both layouts, which differ in their record types. Section numbers in symbols
  // count from 1, with zero and negative numbers kept for symbols that lie in no section, so those
  // yield nothing and the reader is asked for number - 1.
  const auto read = [&](auto reader) -> std::optional<ByteView> {
    if (number < 1 || number > reader.SectionCount()) return std::nullopt;
    const auto section = reader.Section(number - 1);
    if (!section) return std::nullopt;
    return object.Sub(section->fields.pointerToRawData, section->fields.sizeOfRawData);
  };
  switch (coff::KindOfObjectData(object)) {
    case coff::ObjectKind::Regular: return read(coff::CoffReader<coff::RegularLayout>(object));
    case coff::ObjectKind::BigObject: return read(coff::CoffReader<coff::BigObjectLayout>(object));
    default: return std::nullopt;
  }
}
// The size the section's header states, not checked against the bytes that are there. Whatever
// cannot be read counts as 0, so two such sections compare as equal in size.
std::uint32_t SectionSize(ByteView object, std::int64_t number) {
  const auto read = [&](auto reader) -> std::uint32_t {
    if (number < 1 || number > reader.SectionCount()) return 0;
    const auto section = reader.Section(number - 1);
    return section ? section->fields.sizeOfRawData.value() : 0;
  };
  switch (coff::KindOfObjectData(object)) {
    case coff::ObjectKind::Regular: return read(coff::CoffReader<coff::RegularLayout>(object));
    case coff::ObjectKind::BigObject: return read(coff::CoffReader<coff::BigObjectLayout>(object));
    default: return 0;
  }
}

// Undefined is a name asked for, Lazy one that a library lists but whose member has not defined it
// yet; the rest are definitions. A defined name never goes back to the first two, and a Lazy one
// becomes Undefined only through a weak reference.
enum class SymKind : std::uint8_t { Undefined, Lazy, Regular, Comdat, Common, Absolute, Import };

// What is known of one name. Which fields count depends on the kind, and a change of kind does not
// clear the others: a name that gets defined keeps its references and its alias.
struct Sym {
  SymKind kind = SymKind::Undefined;
  // Set once a member has been queued for this name and never cleared, so that further references
  // do not queue it again.
  bool pendingLoad = false;
  // Lazy: the library and the member its index names.
  std::size_t library = 0;
  std::uint32_t memberOffset = 0;
  // The bytes of the index that give the member's offset, passed on to the loaded member to show
  // why it was taken.
  ByteView rowBytes;
  // Defined.
  SymbolPlace place;
  // Read only when a second COMDAT of the name turns up and the two have to be compared.
  ComdatSelection selection = ComdatSelection::Unknown;
  std::int64_t section = 0;
  // For a common symbol this is its size, which decides between two of them; for an absolute one
  // it is the number itself.
  std::uint32_t value = 0;
  // Undefined.
  std::string_view weakAlias;
  SymbolPlace aliasPlace;
  // One for each request that has a place in an object, also when the name is already defined. The
  // entry and names asked for by the link itself add none.
  std::vector<SymbolPlace> references;

  bool Defined() const { return kind != SymKind::Undefined && kind != SymKind::Lazy; }
  // Common is left out on purpose: a COMDAT or strong definition replaces a common one without a
  // duplicate being reported.
  bool DefinedRegular() const { return kind == SymKind::Regular || kind == SymKind::Comdat; }
  // A definition read from an object's sections (LLD's DefinedCOFF).
  bool DefinedInObject() const { return DefinedRegular() || kind == SymKind::Common; }
};

struct Library {
  std::size_t file = 0;
  coff::ArchiveReader reader;
  SymbolIndex index;
  // Many names of an index may lead to one member; its header offset is kept here so that it is
  // loaded once.
  std::unordered_set<std::uint32_t> loadedMembers;
};

// One step of work: a whole file, or one member of a library at `memberOffset`. The symbol, row
// and asker say why a member is loaded and stay empty when the library is taken whole.
struct Task {
  std::size_t file = 0;
  bool member = false;
  std::uint32_t memberOffset = 0;
  std::string_view symbol;
  ByteView rowBytes;
  std::optional<std::size_t> askedBy;
};

Task FileTask(std::size_t file) {
  Task task;
  task.file = file;
  return task;
}

// Good for one run: the queue, the table and the directive sets start empty and are not reset, and
// results go straight into the caller's model.
class Linker {
 public:
  Linker(LinkModel& model) : model_(model) {
    model_.mappings = std::make_shared<LinkModel::Mappings>();
    // With a machine from the options the target stands before anything is read, so even the first
    // object is held against it.
    if (model_.options.machine) {
      model_.target = *model_.options.machine;
      model_.targetSource = TargetSource::Option;
    }
  }

  void Run(const std::vector<std::string>& paths) {
    std::vector<std::size_t> given;
    // Every input is added before any task runs, so a /DEFAULTLIB in the first object finds a
    // library given after it.
    for (const std::string& path : paths) given.push_back(AddFile(path, false));
    Run(given);
  }
  void Run(const std::vector<LinkBytes>& inputs) {
    std::vector<std::size_t> given;
    for (const LinkBytes& input : inputs) given.push_back(AddBytes(input.name, input.bytes, false));
    Run(given);
  }

 private:
  void Run(const std::vector<std::size_t>& given) {
    bool objects = false;
    for (const std::size_t file : given) {
      if (model_.files[file].library) visitedLibraries_.insert(Lower(model_.files[file].name));
      objects = objects || (model_.files[file].state == FileState::Read && !model_.files[file].library);
      tasks_.push_back(FileTask(file));
    }
    // With libraries alone nothing would ask for a member, and no member would be checked. This
    // has to be settled before the tasks run, as ReadLibrary reads it.
    wholeLibraries_ = model_.options.wholeLibrariesWithoutObjects && !objects;
    RunTasks();
    if (model_.options.entry) {
      // Comes after the inputs, since the first object may be what sets the target: "main" is
      // looked for as "_main" on i386 and as "main" elsewhere.
      entry_ = Keep(Mangle(*model_.options.entry));
      AddUndefined(entry_, std::nullopt, false);
      RunTasks();
    }
    // What is still undefined gets its last chances: the entry's decorated
    // form, the alternate names, the load configuration; then whatever
    // they load, until nothing more is loaded.
    do {
      // Each round may load objects that bring new undefined names and new alternate names, so all
      // three chances are tried again. A name that has an alias is passed over, and a round that
      // queues nothing ends the loop.
      if (!entry_.empty()) MangleEntry();
      for (const auto& [from, alternate] : alternateNames_) {
        const auto found = table_.find(from);
        if (found == table_.end() || found->second.kind != SymKind::Undefined || !found->second.weakAlias.empty()) continue;
        // The alias is set before AddUndefined, which may insert a name and rehash the table;
        // `found` would not be valid after that.
        found->second.weakAlias = alternate.to;
        found->second.aliasPlace = alternate.place;
        AddUndefined(alternate.to, std::nullopt, false);
      }
      const std::string loadConfig = Mangle("_load_config_used");
      // Asked for only where an object or library already mentions it, so its absence is no
      // finding. The name is kept because the queued task holds a view of it and runs after this
      // string is gone.
      if (table_.contains(loadConfig)) AddUndefined(Keep(loadConfig), std::nullopt, false);
    } while (RunTasks());
    Resolve();
    CollectFindings();
  }

  std::string Mangle(std::string_view name) const {
    return model_.target == coff::kMachineI386 ? "_" + std::string(name) : std::string(name);
  }
  std::string_view Keep(std::string text) { return model_.mappings->names.emplace_back(std::move(text)); }

  // ---------------------------------------------------------------------
  // Files.

  std::size_t AddFile(const std::string& path, bool defaultLibrary) {
    // A file that cannot be opened or mapped still gets its entry and its index, with the reason
    // in its state; RunTasks then passes over it.
    LinkFile& file = model_.files.emplace_back();
    file.path = path;
    file.name = LastPart(path);
    file.defaultLibrary = defaultLibrary;
    auto& held = model_.mappings->held.emplace_back();
    held.file = std::make_unique<OpenFile>(path);
    const std::size_t index = model_.files.size() - 1;
    if (!held.file->IsOpen()) {
      file.state = FileState::Unreadable;
      // Taken at once, as a later system call may overwrite errno.
      file.error = errno;
      return index;
    }
    held.mapping = std::make_unique<MappedFile>(*held.file);
    if (held.mapping->status() != MappedFile::Status::Mapped) {
      file.state = FileState::CannotMap;
      return index;
    }
    Classify(file, held.mapping->view());
    return index;
  }

  std::size_t AddBytes(const std::string& name, ByteView bytes, bool defaultLibrary) {
    // The bytes are not held by the mappings, so the caller has to keep them for as long as the
    // model is used.
    LinkFile& file = model_.files.emplace_back();
    file.path = name;
    file.name = LastPart(name);
    file.defaultLibrary = defaultLibrary;
    Classify(file, bytes);
    return model_.files.size() - 1;
  }

  // A library, an object, or neither.
  static void Classify(LinkFile& file, ByteView bytes) {
    file.bytes = bytes;
    // Cut to the shorter of the two lengths so that a short file is not read past its end: three
    // bytes give a three-character start, which cannot equal the signature.
    const std::string_view start(reinterpret_cast<const char*>(bytes.data()), std::min(bytes.size(), kArchiveSignature.size()));
    if (!bytes.empty() && start == kArchiveSignature) {
      file.library = true;
    } else if (bytes.empty() || MemberMachine(bytes) == coff::kMachineUnknown) {
      file.state = FileState::NotCoff;
    }
  }

  // First in, first out: inputs are read in the order given, and members and default libraries
  // follow in the order they were asked for. The result says whether the queue held anything, even
  // if the task led to nothing, and drives the loop in Run.
  bool RunTasks() {
    bool ran = false;
    while (!tasks_.empty()) {
      // A copy, taken off the queue before the work starts, as the work itself adds to the queue.
      const Task task = tasks_.front();
      tasks_.pop_front();
      ran = true;
      const LinkFile& file = model_.files[task.file];
      if (file.state != FileState::Read) continue;
      if (task.member) {
        LoadMember(task);
      } else if (file.library) {
        ReadLibrary(task.file);
      } else {
        LinkMember member;
        member.file = task.file;
        member.data = file.bytes;
        AddObject(std::move(member));
      }
    }
    return ran;
  }

  void ReadLibrary(std::size_t file) {
    const ByteView bytes = model_.files[file].bytes;
    auto& library = libraries_.emplace_back(std::make_unique<Library>(Library{file, coff::ArchiveReader(bytes),
                                                                              SymbolIndex::Read(bytes), {}}));
    const std::size_t number = libraries_.size() - 1;
    // Default libraries are left out: they are there to supply names, not to be checked in full.
    // Members queued here have no symbol, and one that a name asks for as well is loaded once,
    // thanks to loadedMembers.
    if (wholeLibraries_ && !model_.files[file].defaultLibrary) {
      ForEachObjectMember(library->reader, [&](const ObjectMember& member) {
        if (member.HoldsObject()) {
          Task task;
          task.file = file;
          task.member = true;
          task.memberOffset = static_cast<std::uint32_t>(member.headerOffset);
          tasks_.push_back(task);
        }
        return true;
      });
    }
    const auto addRows = [&](const LinkerTable& table) {
      for (const IndexedSymbol& row : table.rows) AddLazy(number, row);
    };
    // Names gathered from the members' own symbol tables are all in one list. Otherwise they come
    // from the linker's table, then from the EC table where there is one; a name in both keeps the
    // row of the first, as AddLazy leaves a Lazy name alone.
    if (library->index.source() == IndexSource::MemberTables) {
      for (const IndexedSymbol& row : library->index.symbols()) AddLazy(number, row);
    } else {
      addRows(library->index.table());
      if (library->index.ecTable()) addRows(*library->index.ecTable());
    }
  }

  void LoadMember(const Task& task) {
    // Tasks name a file, not a place in `libraries_`, as the two are numbered apart.
    const auto found = std::find_if(libraries_.begin(), libraries_.end(),
                                    [&](const auto& library) { return library->file == task.file; });
    if (found == libraries_.end()) return;
    Library& library = **found;
    // Noted before the member is read, so one that cannot be read is not tried again for the next
    // name.
    if (!library.loadedMembers.insert(task.memberOffset).second) return;
    const auto member = library.reader.MemberAt(library.reader.archive(), task.memberOffset);
    if (!member) return;
    LinkMember loaded;
    loaded.file = task.file;
    loaded.headerOffset = task.memberOffset;
    loaded.memberName = member->name.text;
    loaded.nameBytes = member->name.bytes;
    loaded.data = member->data;
    loaded.forSymbol = std::string(task.symbol);
    loaded.indexBytes = task.rowBytes;
    loaded.askedBy = task.askedBy;
    AddObject(std::move(loaded), task.symbol);
  }

  // ---------------------------------------------------------------------
  // One object: its symbols in the order of its records, its machine, its
  // directives.

  void AddObject(LinkMember member, std::string_view loadedFor = {}) {
    // A copy of the view, since `member` is moved into the model before the symbols are read.
    const ByteView data = member.data;
    const coff::ObjectKind kind = coff::KindOfObjectData(data);
    if (const auto machine = coff::ReadMachine(data, kind)) {
      member.machine = machine->fields.value();
      member.machineBytes = machine->bytes;
    }
    member.shortImport = kind == coff::ObjectKind::ShortImport;
    if (kind == coff::ObjectKind::AnonymousObject) {
      member.wholeProgram = coff::IsWholeProgramObject(data);
      if (const auto header = ReadRecord<coff::AnonymousHeader>(data, 0)) member.anonymousVersion = header->fields.version;
    }
    // Short imports and anonymous objects keep empty facts, so ReadDirectives finds nothing to do
    // for them.
    if (kind == coff::ObjectKind::Regular || kind == coff::ObjectKind::BigObject) member.facts = coff::ReadBuildFacts(data);
    // The member has to be in the model before its symbols are entered: their places carry its
    // number, and the COMDAT comparison fetches the object's bytes through it.
    model_.loaded.push_back(std::move(member));
    const std::size_t number = model_.loaded.size() - 1;

    const MemberSymbolsKnown known = ForEachMemberSymbolAndUse(
        data, [&](const MemberSymbol& symbol) { Define(symbol, number, kind == coff::ObjectKind::ShortImport); },
        [&](const MemberReference& reference) {
          AddUndefined(reference.name, SymbolPlace{number, reference.record}, false);
        });
    model_.loaded[number].symbolsKnown = known;
    // An object whose symbols are no COFF records defines, as far as can be
    // told, what its library's index says it does.
    if (known == MemberSymbolsKnown::No && !loadedFor.empty()) {
      Sym& sym = Insert(loadedFor).first;
      // A definition already there keeps its place; this stands in only for a name nobody has
      // defined yet.
      if (!sym.Defined()) {
        sym.kind = SymKind::Regular;
        sym.place = SymbolPlace{number, model_.loaded[number].nameBytes};
      }
    }
    CheckMachine(number);
    ReadDirectives(number);
  }

  // Without a machine option the first object that states one sets the target. If that is x64, an
  // i386 object after it is listed as another machine, yet its symbols still take part. Objects
  // that state no machine neither set the target nor are listed.
  void CheckMachine(std::size_t number) {
    const std::uint16_t machine = model_.loaded[number].machine;
    if (machine == coff::kMachineUnknown) return;
    if (model_.targetSource == TargetSource::None) {
      model_.target = machine;
      model_.targetSource = TargetSource::FirstFile;
      model_.targetMember = number;
    } else if (machine != model_.target) {
      model_.otherMachine.push_back(number);
    }
  }

  void ReadDirectives(std::size_t number) {
    const coff::BuildFacts& facts = model_.loaded[number].facts;
    for (const coff::Directive& directive : facts.directives) {
      // A missing value leaves nothing to look up or enter; the one directive that means something
      // without a value is handled after the loop.
      if (!directive.value) continue;
      const SymbolPlace place{number, directive.bytes};
      switch (directive.kind) {
        case coff::DirectiveKind::DefaultLib: DefaultLibrary(*directive.value, place); break;
        // Stored in lower case with the extension, so "LIBCMT" and "libcmt.lib" are one entry. It
        // is checked when a library is asked for, so it holds back requests that come after it.
        case coff::DirectiveKind::NoDefaultLib: noDefaultLibraries_.insert(Lower(WithExtension(*directive.value))); break;
        case coff::DirectiveKind::Include: AddUndefined(*directive.value, place, false); break;
        case coff::DirectiveKind::AlternateName:
          if (directive.pair && !directive.pair->key.empty() && !directive.pair->value.empty()) {
            // The first alternate for a name is the one used, as try_emplace leaves an existing
            // entry alone. Every value is also collected with its place, so that differing ones
            // can be reported at the end.
            alternateNames_.try_emplace(directive.pair->key, Alternate{directive.pair->value, place});
            AddValue(alternateValues_[std::string(directive.pair->key)], directive.pair->value, place);
          }
          break;
        case coff::DirectiveKind::FailIfMismatch:
          if (directive.pair) FailIfMismatch(directive.pair->key, directive.pair->value, place);
          break;
        default: break;
      }
    }
    if (facts.directives.empty()) return;
    // A directive with no value may still say /NODEFAULTLIB for all.
    for (const coff::Directive& directive : facts.directives) {
      // Set once this object's other directives are done, so it holds back the default libraries
      // of objects read later, not those this object names itself.
      if (directive.kind == coff::DirectiveKind::NoDefaultLib && !directive.value) noDefaultLibraryAll_ = true;
    }
  }

  // Any dot counts as an extension: "libcmt" becomes "libcmt.lib", while "core.v2" stays as it is.
  static std::string WithExtension(std::string_view name) {
    return name.find('.') == std::string_view::npos ? std::string(name) + std::string(kLibraryExtension) : std::string(name);
  }

  // A /DEFAULTLIB: searched once, after what is already asked for, when it
  // is among the inputs or in a library folder. Only a plain file name is
  // looked for there: a name from a file never reaches outside those folders.
  void DefaultLibrary(std::string_view name, const SymbolPlace& place) {
    const std::string fileName = WithExtension(name);
    const std::string lower = Lower(fileName);
    auto entry = std::find_if(model_.defaultLibraries.begin(), model_.defaultLibraries.end(),
                              [&](const link::DefaultLibrary& d) { return Lower(WithExtension(d.name)) == lower; });
    // One entry for each library, whatever the case or extension it is asked for with; a further
    // request only adds its place.
    if (entry != model_.defaultLibraries.end()) {
      entry->askedBy.push_back(place);
      return;
    }
    // Entered before the checks below, so a library that is held back or not found is still
    // listed, along with who asked for it.
    link::DefaultLibrary& library = model_.defaultLibraries.emplace_back();
    library.name = std::string(name);
    library.askedBy.push_back(place);
    library.cRuntime = IsCRuntime(fileName);
    if (noDefaultLibraryAll_ || noDefaultLibraries_.contains(lower)) return;
    for (std::size_t i = 0; i < model_.files.size(); ++i) {
      // A library among the files has its task already, so it is linked to this entry but not
      // queued a second time.
      if (model_.files[i].library && Lower(model_.files[i].name) == lower) {
        library.file = i;
        return;
      }
    }
    if (fileName.find('/') != std::string::npos || fileName.find('\\') != std::string::npos || fileName == "..") return;
    for (const std::string& folder : model_.options.libraryFolders) {
      // An empty folder name leaves the bare file name, which means the current folder. The first
      // folder that has the file wins, and the name is tried in the case the directive gives it.
      const std::string path = folder.empty() || folder.ends_with('/') ? folder + fileName : folder + "/" + fileName;
      if (!IsRegularFile(path)) continue;
      const std::size_t file = AddFile(path, true);
      library.file = file;
      visitedLibraries_.insert(lower);
      tasks_.push_back(FileTask(file));
      return;
    }
  }

  void FailIfMismatch(std::string_view key, std::string_view value, const SymbolPlace& place) {
    AddValue(mustMatch_[std::string(key)], value, place);
  }

  // `place` gives `value` for a key whose values are `values`.
  static void AddValue(std::vector<Mismatch::Value>& values, std::string_view value, const SymbolPlace& place) {
    // Values are compared exactly, and each distinct one is kept once with all its places. A key
    // with more than one entry is therefore a conflict, which is what CollectFindings looks for.
    auto found = std::find_if(values.begin(), values.end(), [&](const Mismatch::Value& v) { return v.value == value; });
    if (found == values.end()) {
      values.push_back(Mismatch::Value{std::string(value), {}});
      // Set anew because push_back may have moved the elements and made the old iterator invalid.
      found = values.end() - 1;
    }
    found->members.push_back(place);
  }

  // ---------------------------------------------------------------------
  // The symbol table, as the linker keeps it.

  std::pair<Sym&, bool> Insert(std::string_view name) {
    // The one way into the table, so `order_` holds each name once. The key is a view and has to
    // stay valid for the whole run. The returned reference survives later insertions, as an
    // unordered_map does not move its elements on a rehash.
    auto [at, inserted] = table_.try_emplace(name);
    if (inserted) order_.push_back(name);
    return {at->second, inserted};
  }

  void Enqueue(std::size_t library, std::uint32_t memberOffset, std::string_view symbol, ByteView rowBytes,
               std::optional<std::size_t> askedBy) {
    tasks_.push_back(Task{libraries_[library]->file, true, memberOffset, symbol, rowBytes, askedBy});
  }

  void AddUndefined(std::string_view name, std::optional<SymbolPlace> place, bool weakAlias) {
    auto [sym, inserted] = Insert(name);
    if (place) sym.references.push_back(*place);
    // A weak reference turns a lazy name back into an undefined one instead of loading its member,
    // so that its fallback can serve. A new name starts out undefined either way.
    if (inserted || (sym.kind == SymKind::Lazy && weakAlias)) {
      sym.kind = SymKind::Undefined;
      return;
    }
    // A strong reference to a lazy name queues its member. The name stays Lazy until an object
    // defines it, and pendingLoad keeps the next reference from queueing it again.
    if (sym.kind == SymKind::Lazy && !sym.pendingLoad) {
      sym.pendingLoad = true;
      Enqueue(sym.library, sym.memberOffset, name, sym.rowBytes,
              place ? std::optional<std::size_t>(place->member) : std::nullopt);
    }
  }

  void AddLazy(std::size_t library, const IndexedSymbol& row) {
    if (row.name.empty()) return;
    auto [sym, inserted] = Insert(row.name);
    // Nothing is loaded for a name nobody has asked for yet; the row is only remembered. A later
    // library that lists the same name is then ignored, so the first one read supplies it.
    if (inserted) {
      sym.kind = SymKind::Lazy;
      sym.library = library;
      sym.memberOffset = row.memberOffset;
      sym.rowBytes = libraries_[library]->index.MemberOffsetBytes(row);
      return;
    }
    // What remains is a name asked for before this library was read: its member is queued right
    // away. Names with an alias are left to the alias.
    if (sym.kind != SymKind::Undefined || !sym.weakAlias.empty() || sym.pendingLoad) return;
    sym.pendingLoad = true;
    // The first reference is given as the reason for the load; the entry has none if no object
    // refers to it.
    const std::optional<std::size_t> askedBy =
        sym.references.empty() ? std::nullopt : std::optional<std::size_t>(sym.references.front().member);
    Enqueue(library, row.memberOffset, row.name, libraries_[library]->index.MemberOffsetBytes(row), askedBy);
  }

  void Duplicate(std::string_view name, DuplicateKind kind, const SymbolPlace& first, const SymbolPlace& second) {
    model_.duplicates.push_back(link::Duplicate{std::string(name), kind, first, second});
  }

  // Used for a first definition and for one that takes over from another; references and alias are
  // left as they were.
  void SetDefined(Sym& sym, SymKind kind, const SymbolPlace& place, const MemberSymbol& symbol) {
    sym.kind = kind;
    sym.place = place;
    sym.selection = symbol.selection;
    sym.section = symbol.section;
    sym.value = symbol.value;
  }

  void Define(const MemberSymbol& symbol, std::size_t member, bool import) {
    // A name that lies in the file in one piece is used where it is; one that has to be put
    // together is stored first, since the table keeps only a view.
    const std::string_view name = symbol.NameIsWhole() ? symbol.name : Keep(symbol.Whole());
    const SymbolPlace place{member, symbol.record};
    if (symbol.strength == SymbolStrength::WeakExternal) {
      AddUndefined(name, place, true);
      Sym& sym = table_.find(name)->second;
      // The fallback counts only while the name is undefined and has none, so an earlier
      // definition or an earlier fallback stands.
      if (sym.kind == SymKind::Undefined && sym.weakAlias.empty() && !symbol.fallback.empty()) {
        sym.weakAlias = symbol.fallback;
        sym.aliasPlace = place;
      }
      return;
    }
    auto [sym, inserted] = Insert(name);
    switch (symbol.strength) {
      case SymbolStrength::Common:
        // The largest common symbol wins: after sizes 4 and 16 the second leads, and a later 8
        // changes nothing. A strong or COMDAT definition is kept over a common one, while an
        // import or absolute symbol gives way to it.
        if (inserted || !sym.DefinedInObject() || (sym.kind == SymKind::Common && symbol.value > sym.value)) {
          SetDefined(sym, SymKind::Common, place, symbol);
        }
        return;
      case SymbolStrength::Comdat:
        // Lazy, common, absolute and import symbols give way without a finding; only a strong
        // definition or another COMDAT has to be dealt with.
        if (inserted || !sym.DefinedRegular()) {
          SetDefined(sym, SymKind::Comdat, place, symbol);
        } else if (sym.kind == SymKind::Regular) {
          Duplicate(name, DuplicateKind::StrongAndComdat, sym.place, place);
        } else {
          ComdatAgainstLeader(name, sym, symbol, place);
        }
        return;
      case SymbolStrength::Strong:
      case SymbolStrength::WeakExternal:
        break;
    }
    if (import) {
      // A definition in an object quietly wins over an import of the same name; a second import,
      // or an absolute symbol of that name, is a duplicate.
      if (inserted || !sym.Defined()) {
        SetDefined(sym, SymKind::Import, place, symbol);
      } else if (!sym.DefinedInObject()) {
        Duplicate(name, DuplicateKind::Import, sym.place, place);
      }
    } else if (symbol.section == coff::kSymAbsolute) {
      // The same absolute symbol may be defined many times as long as the value agrees: 1 and 1
      // pass, 1 and 2 are reported. A definition from an object's sections is kept without a
      // finding.
      if (inserted || !sym.Defined()) {
        SetDefined(sym, SymKind::Absolute, place, symbol);
      } else if (sym.kind == SymKind::Absolute && sym.value != symbol.value) {
        Duplicate(name, DuplicateKind::Absolute, sym.place, place);
      } else if (sym.kind == SymKind::Import) {
        Duplicate(name, DuplicateKind::Import, sym.place, place);
      }
    } else if (inserted || !sym.DefinedRegular()) {
      // As with a COMDAT, weaker kinds are replaced. Past this point the name has a strong or
      // COMDAT leader, so the finding's kind depends on which.
      SetDefined(sym, SymKind::Regular, place, symbol);
    } else {
      Duplicate(name, sym.kind == SymKind::Comdat ? DuplicateKind::StrongAndComdat : DuplicateKind::Strong, sym.place,
                place);
    }
  }

  // A second COMDAT of a name: its selection decides, as the linker
  // applies it (any and largest go together as largest).
  void ComdatAgainstLeader(std::string_view name, Sym& leader, const MemberSymbol& symbol, const SymbolPlace& place) {
    ComdatSelection leaderSelection = leader.selection;
    ComdatSelection selection = symbol.selection;
    const auto anyOrLargest = [](ComdatSelection a, ComdatSelection b) {
      return a == ComdatSelection::Any && b == ComdatSelection::Largest;
    };
    if (anyOrLargest(selection, leaderSelection) || anyOrLargest(leaderSelection, selection)) {
      leaderSelection = selection = ComdatSelection::Largest;
    }
    // Any other mix of selections is a finding in itself, and the contents are not compared.
    if (selection != leaderSelection) {
      Duplicate(name, DuplicateKind::SelectionDiffers, leader.place, place);
      return;
    }
    const ByteView leaderObject = model_.loaded[leader.place.member].data;
    const ByteView newObject = model_.loaded[place.member].data;
    switch (selection) {
      case ComdatSelection::NoDuplicates:
        Duplicate(name, DuplicateKind::NoDuplicates, leader.place, place);
        break;
      case ComdatSelection::SameSize:
        if (SectionSize(leaderObject, leader.section) != SectionSize(newObject, symbol.section)) {
          Duplicate(name, DuplicateKind::SizeDiffers, leader.place, place);
        }
        break;
      case ComdatSelection::ExactMatch: {
        const auto a = SectionData(leaderObject, leader.section);
        const auto b = SectionData(newObject, symbol.section);
        // If either section cannot be read the two do not count as the same, so the pair is
        // reported. Empty sections are equal without memcmp, which must not be given a null
        // pointer even for a length of 0.
        const bool same = a && b && a->size() == b->size() &&
                          (a->empty() || std::memcmp(a->data(), b->data(), a->size()) == 0);
        if (!same) Duplicate(name, DuplicateKind::ContentDiffers, leader.place, place);
        break;
      }
      case ComdatSelection::Largest:
        // Only a strictly larger section takes the lead: after 16 bytes, 24 replaces it, while
        // another 16 leaves the first in place.
        if (SectionSize(leaderObject, leader.section) < SectionSize(newObject, symbol.section)) {
          SetDefined(leader, SymKind::Comdat, place, symbol);
        }
        break;
      default:
        // Includes Any: the first copy stays and the second is dropped without a finding.
        break;
    }
  }

  // The entry point's decorated form, when only that is defined: "_main@0"
  // for "_main", or a C++ function of that name.
  void MangleEntry() {
    const auto found = table_.find(entry_);
    // A plain definition or an alias already set makes the search needless. A lazy entry is on its
    // way to being loaded and is left alone as well.
    if (found == table_.end() || found->second.kind != SymKind::Undefined || !found->second.weakAlias.empty()) return;
    std::vector<std::string> prefixes;
    if (model_.target != coff::kMachineI386) {
      // "@@Y" follows the name of a C++ function in the global namespace, so "main" finds any
      // overload whose name starts with "?main@@Y".
      prefixes.push_back("?" + std::string(entry_) + "@@Y");
    } else if (entry_.starts_with('_')) {
      prefixes.push_back(std::string(entry_) + "@");
      prefixes.push_back("?" + std::string(entry_.substr(1)) + "@@Y");
    }
    // The prefixes are tried in turn over all names, so on i386 a "_main@" form is preferred to a
    // C++ one even if it was met later. Names that a library merely lists count too, and asking
    // for one loads its member.
    for (const std::string& prefix : prefixes) {
      for (const std::string_view name : order_) {
        if (!name.starts_with(prefix)) continue;
        found->second.weakAlias = name;
        AddUndefined(name, std::nullopt, false);
        return;
      }
    }
  }

  // ---------------------------------------------------------------------
  // The end: what is left undefined.

  bool LinkerDefines(std::string_view name) const {
    const bool i386 = model_.target == coff::kMachineI386;
    const auto is = [&](std::string_view plain) {
      // On i386 exactly one underscore is expected in front: "__ImageBase" matches as
      // "___ImageBase" there, and as it stands elsewhere.
      return i386 ? name.size() == plain.size() + 1 && name.front() == '_' && name.substr(1) == plain : name == plain;
    };
    if (std::any_of(std::begin(kLinkerDefined), std::end(kLinkerDefined), is)) return true;
    return i386 && std::any_of(std::begin(kLinkerDefinedI386), std::end(kLinkerDefinedI386), is);
  }

  const Sym* AliasTarget(const Sym& sym) const {
    const Sym* at = &sym;
    // Follows aliases until a name is not undefined or has no alias. For a pair that point at each
    // other the steps run out with the name still undefined, which gives null, as does a chain
    // that ends in a name merely listed by a library.
    for (int step = 0; step < kLongestAliasChain && at->kind == SymKind::Undefined && !at->weakAlias.empty(); ++step) {
      const auto next = table_.find(at->weakAlias);
      if (next == table_.end()) return nullptr;
      at = &next->second;
    }
    return at->Defined() ? at : nullptr;
  }

  void Resolve() {
    // Goes by `order_` and not by the table, whose order is unspecified, so the findings come out
    // in the order the names were first met.
    for (const std::string_view name : order_) {
      const Sym& sym = table_.at(name);
      if (sym.kind != SymKind::Undefined) continue;
      const bool forEntry = name == entry_;
      if (sym.references.empty() && !forEntry && !sym.pendingLoad) {
        // Asked for by the link alone (an alternate name's target, the load
        // configuration): missing only matters through who asked.
        continue;
      }
      if (!sym.weakAlias.empty()) {
        if (AliasTarget(sym) != nullptr) {
          // A name whose alias leads to a definition is no problem, but it is noted, so that a
          // reader can see the fallback is in use.
          model_.fallBacks.push_back(LinkModel::FallBack{std::string(name), std::string(sym.weakAlias), sym.aliasPlace});
          continue;
        }
      }
      if (name.starts_with(kImportPrefix)) {
        const auto local = table_.find(name.substr(kImportPrefix.size()));
        // "__imp_f" is a pointer to f. When f is defined in the link itself, the linker can make
        // that pointer, so nothing is missing.
        if (local != table_.end() && local->second.Defined()) continue;
      }
      if (LinkerDefines(name)) continue;
      Unresolved& missing = model_.unresolved.emplace_back();
      missing.name = std::string(name);
      missing.forEntry = forEntry;
      // One place per referring member.
      for (const SymbolPlace& place : sym.references) {
        if (std::none_of(missing.references.begin(), missing.references.end(),
                         [&](const SymbolPlace& p) { return p.member == place.member; })) {
          missing.references.push_back(place);
        }
      }
    }
    // Searching all libraries for similar names is costly, so it is done only when something is
    // missing.
    if (!model_.unresolved.empty()) FindOtherForms();
  }

  // For each unresolved name: definitions of it under another decoration or
  // for another machine, in the libraries and the loaded objects, and the
  // nearest names the libraries define.
  void FindOtherForms() {
    Demangler demangler;
    std::unordered_multimap<std::string, std::string_view> definedByBase;
    for (const std::string_view name : order_) {
      const Sym& sym = table_.at(name);
      if (!sym.Defined()) continue;
      // Keyed by the name without its i386 decoration, or as it is when it has none, so that
      // differently decorated forms of one name meet under one key.
      definedByBase.emplace(WithoutI386Decoration(name).value_or(std::string(name)), name);
    }
    for (Unresolved& missing : model_.unresolved) {
      const std::string base = WithoutI386Decoration(missing.name).value_or(missing.name);
      const auto [from, to] = definedByBase.equal_range(base);
      for (auto at = from; at != to; ++at) {
        const Sym& sym = table_.at(at->second);
        const LinkMember& member = model_.loaded[sym.place.member];
        missing.otherForms.push_back(OtherDefinition{std::string(at->second), member.file, member.headerOffset,
                                                     std::string(member.memberName), member.machine, sym.place.bytes});
      }
      for (const auto& library : libraries_) {
        const SymbolLookup forms = LookUpSymbol(library->index, base, demangler, false);
        for (const IndexedSymbol& row : forms.matches) {
          // The name itself is left to the next loop, which looks it up directly.
          if (row.name == missing.name) continue;
          AddOtherForm(missing, *library, row);
        }
        // The name itself, where a library lists it for a member that was
        // not loaded (another library held the name first).
        for (const IndexedSymbol& row : library->index.Named(missing.name)) AddOtherForm(missing, *library, row);
        // The limit holds for all libraries together, so the ones read first fill the list, and a
        // name found in several of them is listed once.
        if (missing.nearest.size() < kNearestNames) {
          for (const IndexedSymbol& row : LookUpSymbol(library->index, missing.name, demangler, true).nearest) {
            if (missing.nearest.size() == kNearestNames) break;
            if (std::find(missing.nearest.begin(), missing.nearest.end(), row.name) == missing.nearest.end()) {
              missing.nearest.emplace_back(row.name);
            }
          }
        }
      }
    }
  }

  void AddOtherForm(Unresolved& missing, const Library& library, const IndexedSymbol& row) {
    const auto member = library.reader.MemberAt(library.reader.archive(), row.memberOffset);
    for (const OtherDefinition& known : missing.otherForms) {
      // The searches overlap each other and the loaded members, so a form is the same when
      // library, member offset and name all agree.
      if (known.file == library.file && known.headerOffset == row.memberOffset && known.name == row.name) return;
    }
    OtherDefinition form;
    form.name = std::string(row.name);
    form.file = library.file;
    form.headerOffset = row.memberOffset;
    // A member that cannot be read is still listed by the name and offset its index gives, but
    // without a machine or member name.
    if (member) {
      form.memberName = std::string(member->name.text);
      form.machine = MemberMachine(member->data);
      if (const auto symbol = FindMemberSymbol(member->data, row.name)) form.nameBytes = symbol->nameBytes;
    }
    // When the member does not show where the name lies, the bytes of the name in the library's
    // index stand in.
    if (form.nameBytes.empty()) form.nameBytes = BytesOf(row.name);
    missing.otherForms.push_back(std::move(form));
  }

  void CollectFindings() {
    // The values are moved out, which leaves the collections hollow; that is fine as this is the
    // last step of a run. A key given as "1" by two objects has one entry and passes, while "1"
    // and "2" make a mismatch.
    for (auto& [key, values] : mustMatch_) {
      if (values.size() > 1) model_.mismatches.push_back(Mismatch{key, std::move(values)});
    }
    for (auto& [name, values] : alternateValues_) {
      if (values.size() > 1) model_.alternateNameConflicts.push_back(Mismatch{name, std::move(values)});
    }
    std::optional<std::uint16_t> firstVersion;
    for (std::size_t i = 0; i < model_.loaded.size(); ++i) {
      const LinkMember& member = model_.loaded[i];
      if (member.wholeProgram) {
        model_.wholeProgram.push_back(i);
        // Each version is compared with that of the first whole-program object, which is enough to
        // tell whether they all agree.
        if (firstVersion && *firstVersion != member.anonymousVersion) model_.wholeProgramCompilersDiffer = true;
        if (!firstVersion) firstVersion = member.anonymousVersion;
      }
      // Only objects whose symbols could be read are judged, as elsewhere a missing flag would
      // prove nothing.
      const bool object = !member.shortImport && member.symbolsKnown == MemberSymbolsKnown::Yes;
      if (model_.target == coff::kMachineI386 && object && member.machine == coff::kMachineI386) {
        const auto& feat = member.facts.feat00;
        if (!feat || !feat->Has(coff::Feat00Flag::SafeSeh)) {
          // An object with no feature symbol counts as lacking the flag. The place then falls back
          // to its machine field, so that the finding still points at bytes of the object.
          model_.noSafeSeh.push_back(SymbolPlace{i, feat ? feat->record : member.machineBytes});
        }
      }
    }
    std::size_t runtimes = 0;
    // Counts the distinct C runtimes asked for by directives, including any that were held back or
    // not found.
    for (const link::DefaultLibrary& library : model_.defaultLibraries) runtimes += library.cRuntime ? 1 : 0;
    model_.severalRuntimes = runtimes > 1;
  }

  LinkModel& model_;
  std::deque<Task> tasks_;
  std::vector<std::unique_ptr<Library>> libraries_;
  std::unordered_map<std::string_view, Sym> table_;
  std::vector<std::string_view> order_;  // the table's names, in the order first met
  std::string_view entry_;
  bool wholeLibraries_ = false;
  struct Alternate {
    std::string_view to;
    SymbolPlace place;
  };
  std::map<std::string_view, Alternate> alternateNames_;
  std::map<std::string, std::vector<Mismatch::Value>> mustMatch_;
  std::map<std::string, std::vector<Mismatch::Value>> alternateValues_;
  std::set<std::string> visitedLibraries_;
  std::set<std::string> noDefaultLibraries_;
  bool noDefaultLibraryAll_ = false;
};

}  // namespace

std::size_t LinkModel::UnreadableFiles() const {
  return static_cast<std::size_t>(
      std::count_if(files.begin(), files.end(), [](const LinkFile& f) { return f.state != FileState::Read; }));
}

// Fallbacks and the use of several C runtimes are not counted; they are for information.
std::size_t LinkModel::ProblemCount() const {
  return UnreadableFiles() + unresolved.size() + duplicates.size() + mismatches.size() + alternateNameConflicts.size() +
         otherMachine.size() + noSafeSeh.size() + (wholeProgramCompilersDiffer ? 1 : 0);
}

LinkModel CheckLink(const std::vector<std::string>& paths, const LinkOptions& options) {
  LinkModel model;
  // Set before the Linker is made, as its constructor reads the machine option.
  model.options = options;
  Linker(model).Run(paths);
  return model;
}

// Works like CheckLink on bytes already in memory. The model keeps views of them, so they have to
// outlive it.
LinkModel CheckLinkOfBytes(const std::vector<LinkBytes>& inputs, const LinkOptions& options) {
  LinkModel model;
  model.options = options;
  Linker(model).Run(inputs);
  return model;
}

std::string MemberTitle(const LinkModel& model, std::size_t loaded) {
  const LinkMember& member = model.loaded[loaded];
  const LinkFile& file = model.files[member.file];
  // A negative offset marks an object that is a file of its own; a member of a library is shown as
  // "core.lib(main.obj)", without any folders in its name.
  if (member.headerOffset < 0) return file.name;
  return file.name + "(" + LastPart(member.memberName) + ")";
}

// Case does not matter, and several words may mean one machine: "X64" and "amd64" give the same.
// An unknown word gives nothing, which leaves it to the caller to report it.
std::optional<std::uint16_t> MachineOfOption(std::string_view word) {
  const std::string lower = Lower(word);
  if (lower == "x86" || lower == "i386") return coff::kMachineI386;
  if (lower == "x64" || lower == "amd64") return coff::kMachineAmd64;
  if (lower == "arm64") return coff::kMachineArm64;
  if (lower == "arm64ec") return coff::kMachineArm64Ec;
  if (lower == "arm64x") return coff::kMachineArm64X;
  if (lower == "arm" || lower == "armnt") return coff::kMachineArmNt;
  return std::nullopt;
}

}  // namespace velmora::link
