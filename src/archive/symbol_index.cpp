#include "archive/symbol_index.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "archive/member_symbols.h"
#include "archive/member_walk.h"

namespace velmora {
namespace {

// Reads `count` NUL-terminated names from the area into the rows, stopping
// where the data ends; false when it ended first.
bool ReadNames(const coff::NameArea& area, std::vector<IndexedSymbol>& rows) {
  const ByteView names = area.Bytes();
  const char* at = reinterpret_cast<const char*>(names.data());
  const char* const end = at + names.size();
  for (IndexedSymbol& row : rows) {
    const void* nul = at < end ? std::memchr(at, 0, static_cast<std::size_t>(end - at)) : nullptr;
    if (nul == nullptr) return false;
    row.name = std::string_view(at, static_cast<std::size_t>(static_cast<const char*>(nul) - at));
    at = static_cast<const char*>(nul) + 1;
  }
  return true;
}

// The entries of a table that lie wholly inside its data, read in one pass
// over its bytes (a table of half a million entries is read per look-up).
std::vector<std::uint32_t> WholeNumbers(const coff::NumberTable& table) {
  const ByteView bytes = table.Bytes();
  const auto width = static_cast<std::size_t>(table.width);
  const std::size_t count = table.count > 0 ? bytes.size() / width : 0;
  std::vector<std::uint32_t> numbers(count);
  const std::uint8_t* at = bytes.data();
  const bool big = table.endian == Endian::Big;
  for (std::size_t k = 0; k < count; ++k, at += width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      value |= static_cast<std::uint32_t>(at[big ? width - 1 - i : i]) << (8 * i);
    }
    numbers[k] = value;
  }
  return numbers;
}

// Drops the rows after the first that has no name.
void KeepNamedRows(std::vector<IndexedSymbol>& rows) {
  const auto unnamed = std::find_if(rows.begin(), rows.end(), [](const IndexedSymbol& row) { return row.name.data() == nullptr; });
  rows.erase(unnamed, rows.end());
}

bool ByName(const IndexedSymbol& a, const IndexedSymbol& b) { return a.name < b.name; }

// Names the rows read from a table of `count` entries; a table whose data
// ends early keeps the rows that lie wholly inside, named.
void NameRows(const coff::NameArea& names, std::int32_t count, LinkerTable& table) {
  table.complete = static_cast<std::int64_t>(table.rows.size()) == std::max(count, 0) && ReadNames(names, table.rows);
  if (!table.complete) KeepNamedRows(table.rows);
}

}  // namespace

ByteView LinkerTable::MemberRefBytes(std::uint32_t row) const {
  const auto entry = memberRefs.Entry(static_cast<std::int32_t>(row));
  return entry ? entry->bytes : ByteView();
}

ByteView LinkerTable::MemberOffsetBytes(std::uint32_t row) const {
  if (!memberOffsets) return MemberRefBytes(row);
  const auto index = memberRefs.Entry(static_cast<std::int32_t>(row));
  if (!index || index->value < 1 || static_cast<std::int64_t>(index->value) > memberOffsets->count) return {};
  const auto offset = memberOffsets->Entry(static_cast<std::int32_t>(index->value));
  return offset ? offset->bytes : ByteView();
}

LinkerTable ReadFirstLinkerTable(ByteView data) {
  LinkerTable table;
  table.data = data;
  const std::optional<coff::FirstLinkerTables> tables = coff::ReadFirstLinkerMember(data);
  if (!tables) {
    table.complete = false;
    return table;
  }
  table.symbolCount = tables->symbolCount.bytes;
  table.memberRefs = tables->memberOffsets;
  const std::vector<std::uint32_t> offsets = WholeNumbers(tables->memberOffsets);
  table.rows.resize(offsets.size());
  for (std::size_t k = 0; k < offsets.size(); ++k) table.rows[k] = {{}, offsets[k], static_cast<std::uint32_t>(k + 1)};
  NameRows(tables->names, tables->memberOffsets.count, table);
  return table;
}

namespace {

// Rows whose members are 1-based indexes into `offsets`, named from `names`.
void ReadIndexedRows(const coff::NumberTable& indexTable, const coff::NameArea& names,
                     const std::optional<coff::NumberTable>& offsetTable, IndexMap map, LinkerTable& table) {
  table.memberRefs = indexTable;
  const std::vector<std::uint32_t> offsets = offsetTable ? WholeNumbers(*offsetTable) : std::vector<std::uint32_t>();
  const std::vector<std::uint32_t> indexes = WholeNumbers(indexTable);
  table.rows.resize(indexes.size());
  for (std::size_t k = 0; k < indexes.size(); ++k) {
    // Members count from 1; an index past the offsets names no member.
    const std::uint32_t member = indexes[k];
    const std::uint32_t offset = member >= 1 && member <= offsets.size() ? offsets[member - 1] : 0;
    table.rows[k] = {{}, offset, static_cast<std::uint32_t>(k + 1), map};
  }
  NameRows(names, indexTable.count, table);
}

}  // namespace

LinkerTable ReadSecondLinkerTable(ByteView data) {
  LinkerTable table;
  table.data = data;
  const std::optional<coff::SecondLinkerTables> tables = coff::ReadSecondLinkerMember(data);
  if (!tables || !tables->symbolCount) {
    table.complete = false;
    return table;
  }
  table.symbolCount = tables->symbolCount->bytes;
  table.memberOffsets = tables->memberOffsets;
  ReadIndexedRows(tables->memberIndexes, tables->names, tables->memberOffsets, IndexMap::Linker, table);
  return table;
}

LinkerTable ReadEcMapTable(ByteView data, const std::optional<coff::NumberTable>& memberOffsets) {
  LinkerTable table;
  table.data = data;
  const std::optional<coff::EcSymbolMap> map = coff::ReadEcSymbolMap(data);
  if (!map) {
    table.complete = false;
    return table;
  }
  table.symbolCount = map->symbolCount.bytes;
  table.memberOffsets = memberOffsets;
  ReadIndexedRows(map->memberIndexes, map->names, memberOffsets, IndexMap::Ec, table);
  return table;
}

std::optional<ByteView> FindEcSymbolMap(const coff::ArchiveReader& reader) {
  coff::MemberListWalk walk(reader);
  // The special members come first in the list.
  while (const std::optional<coff::ArchiveMember> member = walk.Next()) {
    if (member->kind != coff::MemberKind::Special) break;
    if (member->field == coff::kEcSymbolsName) return member->data;
  }
  return std::nullopt;
}

namespace {

// How many NUL bytes `bytes` holds: sixteen at a time, each lane counting
// its own in a byte for up to 255 rounds before they are summed.
std::uint64_t CountNuls(ByteView bytes) {
  const std::uint8_t* at = bytes.data();
  std::size_t left = bytes.size();
  std::uint64_t count = 0;
#if defined(__SSE2__)
  constexpr std::size_t kLanes = 16;
  constexpr std::size_t kRounds = 255;
  const __m128i nul = _mm_setzero_si128();
  while (left >= kLanes) {
    __m128i lanes = _mm_setzero_si128();
    for (std::size_t round = 0; round < kRounds && left >= kLanes; ++round, at += kLanes, left -= kLanes) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(chunk, nul));  // a match is -1
    }
    const __m128i sums = _mm_sad_epu8(lanes, nul);
    count += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; left > 0; ++at, --left) count += *at == 0;
  return count;
}

// The names' bytes up to the end of the last name: a tail without a NUL, and
// the empty names of padding after the last, are no names.
ByteView TrimmedNames(ByteView area) {
  std::size_t end = area.size();
  while (end > 0 && area.data()[end - 1] != 0) --end;
  while (end >= 2 && area.data()[end - 2] == 0) --end;
  return ByteView(area.data(), end);
}

// The name that starts at `at` of `names` (which ends in a NUL).
std::string_view NameAt(ByteView names, std::size_t at) {
  const char* begin = reinterpret_cast<const char*>(names.data()) + at;
  return std::string_view(begin, std::strlen(begin));
}

// Where the first name not less than `key` starts, by a binary search over
// byte positions: the name around the middle byte is found by stepping back
// to the NUL before it.
std::size_t LowerBound(ByteView names, std::string_view key) {
  const std::uint8_t* bytes = names.data();
  std::size_t low = 0;
  std::size_t high = names.size();
  while (low < high) {
    std::size_t at = low + (high - low) / 2;
    while (at > low && bytes[at - 1] != 0) --at;
    const std::string_view name = NameAt(names, at);
    if (name < key) {
      low = at + name.size() + 1;
    } else {
      high = at;
    }
  }
  return low;
}

}  // namespace

std::optional<IndexSearch> IndexSearch::Open(ByteView archive) {
  const coff::ArchiveReader reader(archive);
  const std::optional<coff::ArchiveMember> second = reader.SecondLinker();
  if (!second) return std::nullopt;
  const std::optional<coff::SecondLinkerTables> tables = coff::ReadSecondLinkerMember(second->data);
  if (!tables || !tables->symbolCount) return std::nullopt;
  IndexSearch search;
  search.linkerData_ = second->data;
  search.memberOffsets_ = tables->memberOffsets;
  search.tables_.push_back({TrimmedNames(tables->names.Bytes()), tables->memberIndexes, IndexMap::Linker});
  if (const auto ecData = FindEcSymbolMap(reader)) {
    if (const auto map = coff::ReadEcSymbolMap(*ecData)) {
      search.tables_.push_back({TrimmedNames(map->names.Bytes()), map->memberIndexes, IndexMap::Ec});
    }
  }
  return search;
}

template <class Take>
void IndexSearch::Collect(std::string_view key, Take&& take, std::vector<IndexedSymbol>& into) const {
  for (const Names& table : tables_) {
    std::size_t at = LowerBound(table.bytes, key);
    if (at >= table.bytes.size() || !take(NameAt(table.bytes, at))) continue;
    // Rows count the names before them.
    std::uint64_t row = CountNuls(ByteView(table.bytes.data(), at)) + 1;
    for (; at < table.bytes.size(); ++row) {
      const std::string_view name = NameAt(table.bytes, at);
      if (!take(name) || row > static_cast<std::uint64_t>(std::max(table.memberIndexes.count, 0))) break;
      const auto index = table.memberIndexes.Entry(static_cast<std::int32_t>(row));
      if (!index) break;
      const auto offset = index->value >= 1 && static_cast<std::int64_t>(index->value) <= memberOffsets_.count
                              ? memberOffsets_.Entry(static_cast<std::int32_t>(index->value))
                              : std::nullopt;
      into.push_back({name, offset ? offset->value : 0, static_cast<std::uint32_t>(row), table.map});
      at += name.size() + 1;
    }
  }
}

std::vector<IndexedSymbol> IndexSearch::Named(std::string_view name) const {
  std::vector<IndexedSymbol> rows;
  Collect(name, [&](std::string_view found) { return found == name; }, rows);
  return rows;
}

std::vector<IndexedSymbol> IndexSearch::Prefixed(std::string_view prefix) const {
  std::vector<IndexedSymbol> rows;
  Collect(prefix, [&](std::string_view found) { return found.starts_with(prefix); }, rows);
  return rows;
}

ByteView IndexSearch::MemberOffsetBytes(const IndexedSymbol& row) const {
  const auto& refs = tables_[row.map == IndexMap::Ec && tables_.size() > 1 ? 1 : 0].memberIndexes;
  const auto index = refs.Entry(static_cast<std::int32_t>(row.row));
  if (!index || index->value < 1 || static_cast<std::int64_t>(index->value) > memberOffsets_.count) return {};
  const auto offset = memberOffsets_.Entry(static_cast<std::int32_t>(index->value));
  return offset ? offset->bytes : ByteView();
}

SymbolIndex SymbolIndex::Read(ByteView archive) {
  SymbolIndex index;
  const coff::ArchiveReader reader(archive);
  const ByteView body = reader.body();
  const MemberRoles& roles = reader.roles();
  const auto linkerData = [&](std::optional<std::int32_t> at) {
    if (!at || !roles.names[static_cast<std::size_t>(*at)]) return std::optional<ByteView>();
    const MemberWalk walk = WalkToMember(body, *at);
    return walk.end == WalkEnd::Found ? std::optional<ByteView>(MemberData(body, walk.member)) : std::nullopt;
  };
  if (const auto second = linkerData(roles.secondLinker)) {
    index.source_ = IndexSource::SecondLinker;
    index.table_ = ReadSecondLinkerTable(*second);
  } else if (const auto first = linkerData(roles.firstLinker)) {
    index.source_ = IndexSource::FirstLinker;
    index.table_ = ReadFirstLinkerTable(*first);
  } else {
    index.source_ = IndexSource::MemberTables;
    ForEachObjectMember(reader, [&](const ObjectMember& member) {
      if (!member.HoldsObject()) return true;
      ForEachMemberSymbol(member.data, [&](const MemberSymbol& symbol) {
        std::string_view name = symbol.name;
        if (!symbol.NameIsWhole()) name = index.joinedNames_.emplace_back(symbol.Whole());
        index.sorted_.push_back({name, static_cast<std::uint32_t>(member.headerOffset),
                                 static_cast<std::uint32_t>(symbol.entry + 1)});
      });
      return true;
    });
  }
  if (index.source_ != IndexSource::MemberTables) {
    if (const auto ecMap = FindEcSymbolMap(reader)) index.ecTable_ = ReadEcMapTable(*ecMap, index.table_.memberOffsets);
  }
  // A table in order is searched where it stands; one out of order, or a
  // linker member and an EC map together, through a sorted copy.
  const std::vector<IndexedSymbol>& stored = index.source_ == IndexSource::MemberTables ? index.sorted_ : index.table_.rows;
  index.storedInOrder_ = std::is_sorted(stored.begin(), stored.end(), ByName) &&
                         (!index.ecTable_ || std::is_sorted(index.ecTable_->rows.begin(), index.ecTable_->rows.end(), ByName));
  if (index.storedInOrder_ && !index.ecTable_) {
    index.symbols_ = stored;
    return index;
  }
  if (&stored != &index.sorted_) index.sorted_ = stored;
  if (index.ecTable_) index.sorted_.insert(index.sorted_.end(), index.ecTable_->rows.begin(), index.ecTable_->rows.end());
  // Rows of one name keep the order they are stored in: a table's by row
  // (the linker member's before the EC map's), the members' by member, then
  // by entry.
  const bool byMember = index.source_ == IndexSource::MemberTables;
  std::sort(index.sorted_.begin(), index.sorted_.end(), [byMember](const IndexedSymbol& a, const IndexedSymbol& b) {
    if (a.name != b.name) return a.name < b.name;
    if (byMember && a.memberOffset != b.memberOffset) return a.memberOffset < b.memberOffset;
    if (a.map != b.map) return a.map < b.map;
    return a.row < b.row;
  });
  index.symbols_ = index.sorted_;
  return index;
}

ByteView SymbolIndex::MemberOffsetBytes(const IndexedSymbol& row) const {
  if (source_ == IndexSource::MemberTables) return BytesOf(row.name);
  if (row.map == IndexMap::Ec) return ecTable_ ? ecTable_->MemberOffsetBytes(row.row) : ByteView();
  return table_.MemberOffsetBytes(row.row);
}

std::size_t SymbolIndex::InsertionPoint(std::string_view name) const {
  const auto at = std::lower_bound(symbols_.begin(), symbols_.end(), name,
                                   [](const IndexedSymbol& row, std::string_view wanted) { return row.name < wanted; });
  return static_cast<std::size_t>(at - symbols_.begin());
}

std::span<const IndexedSymbol> SymbolIndex::Named(std::string_view name) const {
  const std::size_t first = InsertionPoint(name);
  std::size_t last = first;
  while (last < symbols_.size() && symbols_[last].name == name) ++last;
  return symbols_.subspan(first, last - first);
}

std::span<const IndexedSymbol> SymbolIndex::Prefixed(std::string_view prefix) const {
  const std::size_t first = InsertionPoint(prefix);
  std::size_t last = first;
  while (last < symbols_.size() && symbols_[last].name.starts_with(prefix)) ++last;
  return symbols_.subspan(first, last - first);
}

}  // namespace velmora
