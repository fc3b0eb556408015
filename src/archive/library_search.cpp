#include "archive/library_search.h"

#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "archive/member_symbols.h"
#include "archive/symbol_index.h"
#include "archive/symbol_lookup.h"
#include "coff/archive_reader.h"
#include "coff/machine.h"
#include "coff/object_kind.h"
#include "core/demangle.h"
#include "core/mapped_file.h"

namespace velmora {
namespace {

constexpr std::size_t kSignatureBytes = 8;
// The first read of a file: enough for the index of most libraries that
// have no second linker member.
constexpr std::int64_t kFirstRead = 64 * 1024;
constexpr std::string_view kArchiveSignature = "!<arch>\n";
constexpr std::string_view kImportPrefix = "__imp_";

// A file that is no archive is searched when it is a COFF object: one of the
// forms that begin 00 00 FF FF, or a file header of a machine people know.
bool IsCoffObject(ByteView data) {
  if (coff::HasAnonymousSignature(data)) return true;
  constexpr std::int64_t kFileHeaderSize = 20;
  return data.Contains(0, kFileHeaderSize) && !coff::MachineWord(MemberMachine(data)).empty();
}

// The definitions that the one-file look-up finds in the mapped library
// `archive`: every member that defines each name found, by its own records,
// with the one the index names marked; then the index rows of the name
// whose member does not define it.
std::vector<LibraryDefinition> DefinitionsInLibrary(ByteView archive, const DefiningMembers& found) {
  std::vector<LibraryDefinition> definitions;
  // Rows read from the members' own tables are no index a linker reads.
  const bool indexed = found.source != IndexSource::MemberTables;
  for (const FoundName& name : found.names) {
    for (const DefiningMember& definer : name.definers) {
      LibraryDefinition& definition = definitions.emplace_back();
      definition.symbol = name.name;
      definition.member = definer.member.name;
      definition.memberOffset = definer.member.headerOffset;
      definition.memberThere = true;
      definition.machine = definer.machine;
      definition.indexed = indexed && definer.row.has_value();
      definition.confirmed = true;
      definition.nameOffset = static_cast<std::uint64_t>(definer.symbol.nameBytes.data() - archive.data());
    }
    for (const FoundName::StrayRow& stray : name.strayRows) {
      LibraryDefinition& definition = definitions.emplace_back();
      definition.symbol = name.name;
      definition.memberOffset = stray.row.memberOffset;
      definition.indexed = indexed;
      if (stray.member) {
        definition.memberThere = true;
        definition.member = stray.member->name;
        definition.machine = MemberMachine(stray.member->data);
      }
    }
  }
  return definitions;
}

// The definitions in an object file: its public symbols named `name`, or
// `name` with the i386 C decorations.
std::vector<LibraryDefinition> DefinitionsInObject(ByteView object, std::string_view name) {
  std::vector<LibraryDefinition> definitions;
  const std::uint16_t machine = MemberMachine(object);
  ForEachMemberSymbol(object, [&](const MemberSymbol& symbol) {
    const std::string whole = symbol.Whole();
    if (whole != name && WithoutI386Decoration(whole) != name) return;
    LibraryDefinition definition;
    definition.symbol = whole;
    definition.objectFile = true;
    definition.machine = machine;
    definition.confirmed = true;
    definition.nameOffset = static_cast<std::uint64_t>(symbol.nameBytes.data() - object.data());
    definitions.push_back(std::move(definition));
  });
  return definitions;
}

struct SearchedName {
  std::string name;
  std::optional<std::string> otherMachineForm;
  // The name is no readable form: every index row that the look-up can take
  // for it holds its bytes (or its form's for another machine), and a
  // sorted index finds them all by binary searches.
  bool plain = false;
  // The other machine's form as an index row holds it, ended by its NUL:
  // that form is taken only whole.
  std::string otherMachineEntry;
};

// Whether `bytes` hold `text` anywhere.
bool Holds(ByteView bytes, std::string_view text) {
  return !text.empty() && memmem(bytes.data(), bytes.size(), text.data(), text.size()) != nullptr;
}

// Searches one file's bytes for the name; returns whether the whole file is
// wanted: an archive's index (`whole` false) that names the name, whose
// members must confirm it.
bool SearchFileBytes(ByteView view, bool archive, bool whole, const SearchedName& wanted, Demangler& demangler,
                     FileSearch& result) {
  if (!archive) {
    result.definitions = DefinitionsInObject(view, wanted.name);
    if (result.definitions.empty() && wanted.otherMachineForm) {
      result.otherMachine = DefinitionsInObject(view, *wanted.otherMachineForm);
    }
  } else if (!whole) {
    // The index alone: whether it holds the name, or its form for another
    // machine, which the members must then confirm. Most files of a folder
    // do not. For a plain name, a second linker member is searched in place,
    // as a linker searches it, reading only the pages its binary searches
    // touch; an index without one whose bytes do not hold the name is done
    // without reading its rows.
    if (wanted.plain) {
      if (const std::optional<IndexSearch> search = IndexSearch::Open(view)) {
        if (!LookUpSymbolInPlace(*search, wanted.name, demangler).empty()) return true;
        return wanted.otherMachineForm && !search->Named(*wanted.otherMachineForm).empty();
      }
      // Otherwise the bytes decide: the whole look-up that an index holding
      // them gets next reads the index anyway.
      return Holds(view, wanted.name) || (wanted.otherMachineForm && Holds(view, wanted.otherMachineEntry));
    }
    const SymbolIndex index = SymbolIndex::Read(view);
    if (!LookUpSymbol(index, wanted.name, demangler, false).matches.empty()) return true;
    return wanted.otherMachineForm && !index.Named(*wanted.otherMachineForm).empty();
  } else {
    result.definitions = DefinitionsInLibrary(view, LookUpDefiningMembers(view, wanted.name, false));
    if (result.definitions.empty() && wanted.otherMachineForm) {
      result.otherMachine = DefinitionsInLibrary(view, LookUpDefiningMembers(view, *wanted.otherMachineForm, false));
    }
  }
  std::erase_if(result.otherMachine, [](const LibraryDefinition& d) { return d.machine == coff::kMachineI386; });
  return false;
}

// How far an archive's start must be read to hold its index: the signature,
// the special members at its start (linker members, long names, "/<...>/"
// members) and the header after them, where the walk over them ends.
// `start` holds the file's first bytes; a length past them asks for more.
// Nothing when the start is irregular (no first linker member, or a header
// not where the one before it ends, padded or not): such a file is read
// through a mapping of the whole, as every reader of the program reads it.
std::optional<std::int64_t> IndexEnd(ByteView start) {
  constexpr int kMostSpecialMembers = 8;
  std::int64_t at = coff::kSignatureSize;
  for (int member = 0; member <= kMostSpecialMembers; ++member) {
    if (!start.Contains(at, coff::kMemberHeaderSize + 1)) return at + coff::kMemberHeaderSize + 1;
    auto header = coff::ReadMemberHeader(start, at);
    if (!header && member > 0) header = coff::ReadMemberHeader(start, ++at);  // the pad byte after odd data
    if (!header) return std::nullopt;
    const std::string_view name = coff::FieldText(*header, header->fields.name);
    if (member == 0 && name != "/") return std::nullopt;
    if (name != "/" && name != "//" && !coff::IsSpecialMemberName(name)) return at + coff::kMemberHeaderSize;
    const std::int32_t size = coff::ParseDecimal(coff::FieldText(*header, header->fields.size));
    if (size < 0) return std::nullopt;
    at += coff::kMemberHeaderSize + size;
  }
  return std::nullopt;
}

// The first bytes of an archive, as far as its index reaches (see
// IndexEnd), read through the open file into `buffer` rather than mapped:
// most files of a folder do not define the name, and their index is all
// that is read of them. Nothing when the file must be mapped whole.
// Whether the archive's second member is a second linker member, the
// librarian's layout: its header is read where the first member ends.
// `start` holds the file's first bytes.
bool HasSecondLinkerMember(const OpenFile& file, ByteView start, std::int64_t fileSize) {
  const auto first = coff::ReadMemberHeader(start, coff::kSignatureSize);
  if (!first || coff::FieldText(*first, first->fields.name) != "/") return false;
  const std::int32_t size = coff::ParseDecimal(coff::FieldText(*first, first->fields.size));
  if (size < 0) return false;
  std::int64_t at = coff::kSignatureSize + coff::kMemberHeaderSize + size;
  at += at & 1;  // members start at even offsets
  std::uint8_t header[coff::kMemberHeaderSize];
  if (at + coff::kMemberHeaderSize > fileSize ||
      ::pread(file.fd(), header, sizeof header, at) != static_cast<ssize_t>(sizeof header)) {
    return false;
  }
  const auto second = coff::ReadMemberHeader(ByteView(header, sizeof header), 0);
  return second && coff::FieldText(*second, second->fields.name) == "/";
}

// Room for `bytes` bytes at the start of `buffer`, which only grows: what
// it holds past the bytes read is never looked at, and filling it anew for
// each file would cost as much as the reading.
std::uint8_t* Room(std::vector<std::uint8_t>& buffer, std::int64_t bytes) {
  if (buffer.size() < static_cast<std::size_t>(bytes)) buffer.resize(static_cast<std::size_t>(bytes));
  return buffer.data();
}

// The index of an archive whose first bytes, `got` of them, `buffer` holds:
// those bytes where they reach as far as the index (see IndexEnd), else
// the file's start read again as far. Nothing when the file must be mapped
// whole, or when `inPlace` is set: an index that is better searched where
// it lies than read, a library in the librarian's layout, whose sorted
// second linker member a binary search reads a few pages of.
std::optional<ByteView> ReadIndexBytes(const OpenFile& file, std::int64_t fileSize, std::vector<std::uint8_t>& buffer,
                                       std::size_t got, bool& inPlace) {
  ByteView start(buffer.data(), got);
  if (HasSecondLinkerMember(file, start, fileSize)) {
    inPlace = true;
    return std::nullopt;
  }
  std::int64_t wanted = std::min(fileSize, kFirstRead);
  for (;;) {
    const std::optional<std::int64_t> end = IndexEnd(start);
    if (!end || *end > fileSize) return std::nullopt;
    if (*end <= static_cast<std::int64_t>(got)) return start;
    if (static_cast<std::int64_t>(got) < wanted) return std::nullopt;  // the file shrank
    wanted = std::min(fileSize, std::max(*end, wanted * 2));
    got = file.ReadPrefix(Room(buffer, wanted), static_cast<std::size_t>(wanted));
    start = ByteView(buffer.data(), got);
  }
}

// Opens and sorts out one file, and hands `search` its bytes: an archive's
// index alone first (`whole` false), read into `buffer`, or for the
// librarian's layout the whole mapping, of which a search in place reads
// only the pages it touches; and, where `search` asks for more (the index
// is missing, or names the name), the whole file through a mapping (`whole`
// true), which lives while `search` runs. `search(view, archive, whole,
// result)` returns whether it wants the whole file.
template <class Search>
FileSearch WithLibraryFile(const WalkItem& item, std::vector<std::uint8_t>& buffer, Search&& search) {
  FileSearch result{item.path, item.notice, FileOutcome::Searched, item.error, {}, {}};
  if (item.notice) return result;
  const OpenFile file(item.path);
  if (!file.IsOpen()) {
    result.outcome = FileOutcome::Unreadable;
    result.error = errno;
    return result;
  }
  const std::optional<FileStamp> stamp = FileStamp::Of(file);
  // The file's first bytes, read once: its signature, and most indexes of
  // a GNU layout whole.
  const std::int64_t first = std::clamp<std::int64_t>(stamp ? stamp->size : 0, 0, kFirstRead);
  const std::size_t got = first == 0 ? 0 : file.ReadPrefix(Room(buffer, first), static_cast<std::size_t>(first));
  if (got == 0 || !stamp) {
    result.outcome = FileOutcome::Empty;
    return result;
  }
  const bool archive = got >= kSignatureBytes && std::string_view(reinterpret_cast<const char*>(buffer.data()),
                                                                   kSignatureBytes) == kArchiveSignature;
  bool inPlace = false;
  if (archive) {
    if (const std::optional<ByteView> index = ReadIndexBytes(file, stamp->size, buffer, got, inPlace)) {
      if (!search(*index, true, false, result)) return result;
    }
  }
  const MappedFile mapping(file);
  if (mapping.status() != MappedFile::Status::Mapped) {
    result.outcome = FileOutcome::CannotMap;
    return result;
  }
  if (!archive && !IsCoffObject(mapping.view())) {
    result.outcome = FileOutcome::NotLibrary;
    return result;
  }
  if (inPlace && !search(mapping.view(), true, false, result)) return result;
  search(mapping.view(), archive, true, result);
  if (mapping.Changed()) {
    result.outcome = FileOutcome::Changed;
    result.definitions.clear();
    result.otherMachine.clear();
  }
  return result;
}

// Runs `job(item)` for every item on the pool and hands the results to
// `done` in the items' order on the calling thread. The jobs share their
// state with this call through a pointer they hold, so that a call that
// returns early (stopped) leaves them nothing dangling.
template <class Result, class Job, class Done>
bool InOrderOnPool(std::span<const WalkItem> items, ThreadPool& pool, const std::atomic<bool>* stop, Job job,
                   Done&& done) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<std::optional<Result>> results;  // guarded by mutex
    std::size_t awaited = 0;                     // guarded by mutex: the result the caller waits for
    std::vector<WalkItem> items;
    std::atomic<bool> abandoned{false};
  };
  auto shared = std::make_shared<Shared>();
  shared->results.resize(items.size());
  shared->items.assign(items.begin(), items.end());
  for (std::size_t i = 0; i < items.size(); ++i) {
    pool.Submit([shared, i, job, stop] {
      std::optional<Result> result;
      if (!shared->abandoned.load() && !(stop && stop->load())) result = job(shared->items[i]);
      bool awaited = false;
      {
        std::lock_guard lock(shared->mutex);
        shared->results[i] = result ? std::move(result) : std::optional<Result>(Result{});
        awaited = i == shared->awaited;
      }
      // The caller waits for one result at a time, in order: the others
      // need no wake-up.
      if (awaited) shared->ready.notify_all();
    });
  }
  for (std::size_t next = 0; next < items.size(); ++next) {
    std::optional<Result> result;
    {
      std::unique_lock lock(shared->mutex);
      shared->awaited = next;
      shared->ready.wait(lock, [&] { return shared->results[next].has_value() || (stop && stop->load()); });
      if (stop && stop->load()) {
        shared->abandoned = true;
        return false;
      }
      result = std::move(shared->results[next]);
      shared->results[next].reset();
    }
    done(*result, next + 1);
  }
  return true;
}

std::size_t CommonStart(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Whether `a` becomes `b` by one slip: a byte left out, added or replaced,
// or two neighbours swapped.
bool OneSlipApart(std::string_view a, std::string_view b) {
  if (a.size() > b.size()) std::swap(a, b);
  if (b.size() - a.size() > 1 || a == b) return false;
  const std::size_t start = CommonStart(a, b);
  if (a.size() + 1 == b.size()) return a.substr(start) == b.substr(start + 1);
  if (a.substr(start + 1) == b.substr(start + 1)) return true;
  return start + 1 < a.size() && a[start] == b[start + 1] && a[start + 1] == b[start] &&
         a.substr(start + 2) == b.substr(start + 2);
}

}  // namespace

std::optional<std::string> WithoutI386Decoration(std::string_view name) {
  std::string_view prefix;
  if (name.starts_with(kImportPrefix)) {
    prefix = kImportPrefix;
    name.remove_prefix(kImportPrefix.size());
  }
  const auto digitsAfterLastAt = [](std::string_view text) {
    const std::size_t at = text.rfind('@');
    if (at == std::string_view::npos || at + 1 == text.size()) return std::string_view::npos;
    const std::string_view digits = text.substr(at + 1);
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ? at
                                                                                                     : std::string_view::npos;
  };
  std::string_view bare;
  if (name.size() > 1 && name[0] == '_') {
    bare = name.substr(1);
    if (const std::size_t at = digitsAfterLastAt(bare); at != std::string_view::npos && at > 0) bare = bare.substr(0, at);
  } else if (name.size() > 1 && name[0] == '@') {
    const std::size_t at = digitsAfterLastAt(name.substr(1));
    if (at == std::string_view::npos || at == 0) return std::nullopt;
    bare = name.substr(1, at);
  } else {
    return std::nullopt;
  }
  if (bare.empty()) return std::nullopt;
  return std::string(prefix).append(bare);
}

SearchTotals SearchLibraries(std::span<const WalkItem> items, std::string_view name, ThreadPool& pool,
                             const std::atomic<bool>* stop,
                             const std::function<void(const FileSearch&, std::size_t doneCount)>& done) {
  SearchedName wanted{std::string(name), WithoutI386Decoration(name), !LooksReadable(name), {}};
  if (wanted.otherMachineForm) wanted.otherMachineEntry = *wanted.otherMachineForm + '\0';
  const auto job = [wanted](const WalkItem& item) {
    // Per thread: a demangler keeps its buffers from name to name, and the
    // buffer for indexes grows to the largest index read.
    thread_local Demangler demangler;
    thread_local std::vector<std::uint8_t> buffer;
    return WithLibraryFile(item, buffer, [&](ByteView view, bool archive, bool whole, FileSearch& result) {
      return SearchFileBytes(view, archive, whole, wanted, demangler, result);
    });
  };
  SearchTotals totals;
  totals.stopped = !InOrderOnPool<FileSearch>(items, pool, stop, job, [&](const FileSearch& file, std::size_t count) {
    if (file.notice) {
      ++totals.notices;
    } else {
      switch (file.outcome) {
        case FileOutcome::Searched:
          ++totals.files;
          break;
        case FileOutcome::Empty:
          ++totals.empty;
          ++totals.notLibrary;
          break;
        case FileOutcome::NotLibrary:
          ++totals.notLibrary;
          break;
        case FileOutcome::Unreadable:
        case FileOutcome::CannotMap:
        case FileOutcome::Changed:
          ++totals.notices;
          break;
      }
    }
    totals.definitions += file.definitions.size();
    if (!file.definitions.empty()) ++totals.filesDefining;
    done(file, count);
  });
  return totals;
}

std::vector<NearName> NearestAcrossLibraries(std::span<const WalkItem> items, std::string_view name,
                                             ThreadPool& pool, const std::atomic<bool>* stop) {
  struct FileNearest {
    std::vector<std::string> names;
  };
  const std::string wanted(name);
  const auto job = [wanted](const WalkItem& item) {
    thread_local Demangler demangler;
    thread_local std::vector<std::uint8_t> buffer;
    FileNearest nearest;
    WithLibraryFile(item, buffer, [&](ByteView view, bool archive, bool, FileSearch&) {
      if (!archive) return false;
      const SymbolIndex index = SymbolIndex::Read(view);
      for (const IndexedSymbol& row : LookUpSymbol(index, wanted, demangler).nearest) nearest.names.emplace_back(row.name);
      return false;
    });
    return nearest;
  };
  struct Candidate {
    NearName near;
    bool oneSlip;
    std::size_t shared;
    std::size_t found;  // the order the files gave it: the last key, so equal names keep it
  };
  std::vector<Candidate> candidates;
  const std::string underscored = "_" + wanted;
  InOrderOnPool<FileNearest>(items, pool, stop, job, [&](const FileNearest& file, std::size_t count) {
    const std::string& path = items[count - 1].path;
    for (const std::string& near : file.names) {
      const auto seen = std::find_if(candidates.begin(), candidates.end(), [&](const Candidate& c) { return c.near.name == near; });
      if (seen != candidates.end()) {
        seen->near.files.push_back(path);
        continue;
      }
      const std::optional<std::string> bare = WithoutI386Decoration(near);
      const std::size_t decorated = CommonStart(near, underscored);
      candidates.push_back({{near, {path}},
                            OneSlipApart(near, wanted) || (bare && OneSlipApart(*bare, wanted)),
                            std::max(CommonStart(near, wanted), decorated > 0 ? decorated - 1 : 0),
                            candidates.size()});
    }
  });
  // A plain sort with the order found as the last key: libstdc++ 12's stable sort takes a buffer
  // through a function clang reports as deprecated.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.oneSlip != b.oneSlip) return a.oneSlip;
    if (a.shared != b.shared) return a.shared > b.shared;
    return a.found < b.found;
  });
  std::vector<NearName> nearest;
  for (Candidate& c : candidates) {
    if (nearest.size() == kNearestNames) break;
    nearest.push_back(std::move(c.near));
  }
  return nearest;
}

}  // namespace velmora
