// A library's index of public symbols as a linker reads it: the second
// linker member, sorted by name, where there is one; else the first linker
// member; else the public symbols of the members' own symbol tables. An
// ARM64EC or ARM64X library lists its EC symbols in an EC symbol map
// ("/<ECSYMBOLS>/") beside the linker members: the index is both. Every
// name points into the mapped file (or, for an import member's "__imp_"
// name, into the index's own store).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "coff/archive_reader.h"
#include "core/byte_view.h"

namespace velmora {

enum class IndexSource { SecondLinker, FirstLinker, MemberTables };

// The table an index row stands in.
enum class IndexMap : std::uint8_t {
  Linker,  // the linker member the index is read from, or the member tables
  Ec,      // the EC symbol map
};

// One row of an index: a name and the member that defines it, by the file
// offset of its header (0 when the row names no member: an index entry out
// of range).
struct IndexedSymbol {
  std::string_view name;
  std::uint32_t memberOffset = 0;
  std::uint32_t row = 0;  // 1-based row in its table; for member tables, the symbol's entry + 1
  IndexMap map = IndexMap::Linker;
};

// The rows of a linker member in the order it stores them, read through
// the archive reader's tables; a table whose data ends early keeps the rows
// that lie wholly inside.
struct LinkerTable {
  ByteView data;  // the member's data
  std::vector<IndexedSymbol> rows;
  ByteView symbolCount;            // the count field's bytes
  coff::NumberTable memberRefs;    // per row: a member offset (first), or a member index (second)
  std::optional<coff::NumberTable> memberOffsets;  // the second linker member's offsets
  bool complete = true;            // false when the data ended before the count did

  // The bytes that name row `row`'s member: a 4-byte offset in the first
  // linker member, a 2-byte index in the second.
  ByteView MemberRefBytes(std::uint32_t row) const;
  // The bytes of the member offset row `row` leads to: its own in the first
  // linker member; in the second, the offset its index picks.
  ByteView MemberOffsetBytes(std::uint32_t row) const;
};

LinkerTable ReadFirstLinkerTable(ByteView data);
LinkerTable ReadSecondLinkerTable(ByteView data);
// An EC symbol map's rows: its member indexes count into the second linker
// member's member offsets (`memberOffsets`; none without that member).
LinkerTable ReadEcMapTable(ByteView data, const std::optional<coff::NumberTable>& memberOffsets);

// The data of the archive's EC symbol map, which stands among the special
// members at the start of the member list; nothing when there is none.
std::optional<ByteView> FindEcSymbolMap(const coff::ArchiveReader& reader);

// A member of the member list with its places in the list and in the file.
struct ObjectMember {
  std::int32_t listIndex = 0;     // from 0, as AnalyseSelectedMember takes it
  std::int64_t headerOffset = 0;  // in the file
  ByteView data;                  // ends at the end of the file at the latest
  std::string_view name;          // as the member list shows it
  ByteView nameBytes;
  coff::MemberKind kind = coff::MemberKind::Object;

  // A member whose data is an object or an import, not a special member
  // that the list shows among them.
  bool HoldsObject() const {
    return kind != coff::MemberKind::LinkerMember && kind != coff::MemberKind::LongNames &&
           kind != coff::MemberKind::Special;
  }
};

// Calls `visit(const ObjectMember&)` for every member of the member list in
// order; `visit` returns false to stop.
template <class Visit>
void ForEachObjectMember(const coff::ArchiveReader& reader, Visit&& visit) {
  coff::MemberListWalk walk(reader);
  for (std::int32_t listIndex = 0;; ++listIndex) {
    const std::optional<coff::ArchiveMember> member = walk.Next();
    if (!member) return;
    const ObjectMember listed{listIndex, member->header.bytes.data() - reader.archive().data(), member->data,
                              member->name.text, member->name.bytes, member->kind};
    if (!visit(listed)) return;
  }
}

// The index searched where it lies in the file: binary searches over the
// sorted names of the second linker member and of the EC map, with no table
// of their rows, so that one look-up costs what it finds rather than what
// the index holds. It trusts their order, as a linker does; a name it does
// not find may still stand in a table out of order, which SymbolIndex sorts.
class IndexSearch {
 public:
  // Nothing when the archive has no second linker member with its tables.
  static std::optional<IndexSearch> Open(ByteView archive);

  // The second linker member's data.
  ByteView linkerData() const { return linkerData_; }
  // The rows of exactly `name`, and of the names that begin with `prefix`,
  // the linker member's before the EC map's.
  std::vector<IndexedSymbol> Named(std::string_view name) const;
  std::vector<IndexedSymbol> Prefixed(std::string_view prefix) const;
  // The bytes of the member offset that `row` leads to.
  ByteView MemberOffsetBytes(const IndexedSymbol& row) const;

 private:
  // One sorted table: its names' bytes, up to the end of the last name, and
  // each row's member index.
  struct Names {
    ByteView bytes;
    coff::NumberTable memberIndexes;
    IndexMap map;
  };
  template <class Take>
  void Collect(std::string_view key, Take&& take, std::vector<IndexedSymbol>& into) const;

  ByteView linkerData_;
  coff::NumberTable memberOffsets_;
  std::vector<Names> tables_;
};

class SymbolIndex {
 public:
  // `archive` is the whole mapped file.
  static SymbolIndex Read(ByteView archive);
  SymbolIndex() = default;
  SymbolIndex(SymbolIndex&&) = default;
  SymbolIndex& operator=(SymbolIndex&&) = default;
  SymbolIndex(const SymbolIndex&) = delete;
  SymbolIndex& operator=(const SymbolIndex&) = delete;

  IndexSource source() const { return source_; }
  // The linker member the index was read from; empty data for member tables.
  const LinkerTable& table() const { return table_; }
  // The EC symbol map, where the archive has one.
  const std::optional<LinkerTable>& ecTable() const { return ecTable_; }
  // The bytes of the member offset that `row` leads to, or of its name where
  // the index is the members' own tables.
  ByteView MemberOffsetBytes(const IndexedSymbol& row) const;
  // Whether the tables stood sorted by name as stored (as the second linker
  // member and the EC map must, for a linker's binary search).
  bool storedInOrder() const { return storedInOrder_; }

  // Every row, sorted by name (byte order); rows of one name keep their
  // stored order.
  std::span<const IndexedSymbol> symbols() const { return symbols_; }
  // The rows of exactly this name, by binary search.
  std::span<const IndexedSymbol> Named(std::string_view name) const;
  // The rows whose names begin with `prefix`.
  std::span<const IndexedSymbol> Prefixed(std::string_view prefix) const;
  // Where `name` would stand among the sorted rows.
  std::size_t InsertionPoint(std::string_view name) const;

 private:
  IndexSource source_ = IndexSource::MemberTables;
  LinkerTable table_;
  std::optional<LinkerTable> ecTable_;
  std::vector<IndexedSymbol> sorted_;  // member tables' rows, or a sorted copy of a table out of order
  std::span<const IndexedSymbol> symbols_;  // into table_.rows or sorted_; both keep their buffers when moved
  bool storedInOrder_ = true;
  std::deque<std::string> joinedNames_;  // "__imp_" names of import members
};

}  // namespace velmora
