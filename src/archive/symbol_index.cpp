#include "archive/symbol_index.h"

#include <algorithm>
#include <cstring>

#include "archive/linker_members.h"
#include "archive/member_symbols.h"
#include "archive/member_walk.h"

namespace velmora {
namespace {

// Reads `count` NUL-terminated names from `offset` of `data` into the rows,
// stopping where the data ends; false when it ended first.
bool ReadNames(ByteView data, std::int64_t offset, std::int64_t count, std::vector<IndexedSymbol>& rows) {
  const char* at = reinterpret_cast<const char*>(data.data()) + std::min<std::int64_t>(offset, static_cast<std::int64_t>(data.size()));
  const char* const end = reinterpret_cast<const char*>(data.data()) + data.size();
  for (std::int64_t k = 0; k < count; ++k) {
    const void* nul = at < end ? std::memchr(at, 0, static_cast<std::size_t>(end - at)) : nullptr;
    if (nul == nullptr) return false;
    const auto length = static_cast<std::size_t>(static_cast<const char*>(nul) - at);
    rows[static_cast<std::size_t>(k)].name = std::string_view(at, length);
    at += length + 1;
  }
  return true;
}

// The rows that lie wholly inside: a count larger than the data allows is
// cut to what the member references can hold.
std::int64_t RowsThatFit(std::int64_t count, std::int64_t refsAt, std::int64_t refSize, std::int64_t size) {
  if (count <= 0) return 0;
  const std::int64_t room = size > refsAt ? (size - refsAt) / refSize : 0;
  return std::min(count, room);
}

bool ByName(const IndexedSymbol& a, const IndexedSymbol& b) { return a.name < b.name; }

// The member's name as the member list shows it.
void NameMember(ByteView archive, ByteView longNames, ObjectMember& member) {
  const auto header = ReadMemberHeader(archive, member.headerOffset);
  if (!header) return;
  member.nameBytes = header->Of(header->fields.name);
  const std::string_view field = TrimTrailingSpaces(header->Text(header->fields.name));
  member.name = TrimTrailingSlashes(field);
  if (field.empty() || field.front() != '/' || longNames.empty()) return;
  member.name = field;
  const std::int32_t offset = ParseDecimal(field.substr(1));
  if (offset < 0) return;
  const std::string_view name = LongNameAt(longNames, offset, kMaxNameLength).text;
  if (name.empty()) return;
  member.name = name;
  member.nameBytes = BytesOf(name);
}

}  // namespace

namespace detail {

void VisitObjectMembers(ByteView archive, ObjectMemberVisitor visitor, void* context) {
  const ByteView body = archive.From(kSignatureSize);
  const MemberRoles roles = FindMemberRoles(body);
  const MemberWalk longNames = roles.longNames ? WalkToMember(body, *roles.longNames) : MemberWalk{};
  const ByteView names = longNames.end == WalkEnd::Found ? MemberData(body, longNames.member) : ByteView();
  const MemberWalk first = WalkToMember(body, roles.firstObject);
  if (first.end != WalkEnd::Found) return;
  std::int64_t position = first.member.offset;
  for (std::int32_t listIndex = 0;; ++listIndex) {
    // The walk of one member at a time steps over pad bytes with a budget
    // renewed at every header, as the analysis of a chosen member does.
    const ByteView from = body.From(position);
    const MemberWalk walk = WalkToMember(from, 0, StepBudget::PerHeader);
    if (walk.end != WalkEnd::Found) return;
    ObjectMember member{listIndex, kSignatureSize + position + walk.member.offset, MemberData(from, walk.member), {}, {}};
    NameMember(archive, names, member);
    if (!visitor(context, member)) return;
    position += walk.member.offset + kMemberHeaderSize + walk.member.size;
  }
}

}  // namespace detail

ByteView LinkerTable::MemberOffsetBytes(std::uint32_t row) const {
  const ByteView ref = MemberRefBytes(row);
  if (memberRefSize == 4) return ref;
  const std::optional<std::uint16_t> member = ref.Read<std::uint16_t>(0);
  const std::int32_t members = data.Read<std::int32_t>(0).value_or(0);
  return member && *member >= 1 && *member <= members ? data.Sub(4 * static_cast<std::int64_t>(*member), 4) : ByteView();
}

LinkerTable ReadFirstLinkerTable(ByteView data) {
  LinkerTable table;
  table.data = data;
  table.memberRefsAt = 4;
  table.memberRefSize = 4;
  const std::int64_t count = data.Read<std::int32_t, Endian::Big>(0).value_or(0);
  const std::int64_t rows = RowsThatFit(count, 4, 4, static_cast<std::int64_t>(data.size()));
  table.namesAt = 4 + 4 * count;
  table.rows.resize(static_cast<std::size_t>(rows));
  for (std::int64_t k = 0; k < rows; ++k) {
    IndexedSymbol& row = table.rows[static_cast<std::size_t>(k)];
    row.row = static_cast<std::uint32_t>(k + 1);
    row.memberOffset = *data.Read<std::uint32_t, Endian::Big>(4 + 4 * k);
  }
  table.complete = rows == std::max<std::int64_t>(count, 0) && ReadNames(data, table.namesAt, rows, table.rows);
  if (!table.complete) {
    // Rows without a name are not rows.
    const auto named = std::find_if(table.rows.begin(), table.rows.end(),
                                    [](const IndexedSymbol& row) { return row.name.data() == nullptr; });
    table.rows.erase(named, table.rows.end());
  }
  return table;
}

LinkerTable ReadSecondLinkerTable(ByteView data) {
  LinkerTable table;
  table.data = data;
  table.memberRefSize = 2;
  const std::int64_t members = std::max<std::int64_t>(data.Read<std::int32_t>(0).value_or(0), 0);
  const std::int64_t countAt = 4 + 4 * members;
  const std::int64_t count = data.Read<std::int32_t>(countAt).value_or(0);
  table.memberRefsAt = countAt + 4;
  table.namesAt = table.memberRefsAt + 2 * std::max<std::int64_t>(count, 0);
  const std::int64_t rows = RowsThatFit(count, table.memberRefsAt, 2, static_cast<std::int64_t>(data.size()));
  table.rows.resize(static_cast<std::size_t>(rows));
  for (std::int64_t k = 0; k < rows; ++k) {
    IndexedSymbol& row = table.rows[static_cast<std::size_t>(k)];
    row.row = static_cast<std::uint32_t>(k + 1);
    const std::uint16_t member = *data.Read<std::uint16_t>(table.memberRefsAt + 2 * k);
    // Members count from 1; an index past the offsets names no member.
    if (member >= 1 && member <= members) row.memberOffset = data.Read<std::uint32_t>(4 * member).value_or(0);
  }
  table.complete = data.Contains(countAt, 4) && rows == std::max<std::int64_t>(count, 0) &&
                   ReadNames(data, table.namesAt, rows, table.rows);
  if (!table.complete) {
    const auto named = std::find_if(table.rows.begin(), table.rows.end(),
                                    [](const IndexedSymbol& row) { return row.name.data() == nullptr; });
    table.rows.erase(named, table.rows.end());
  }
  return table;
}

SymbolIndex SymbolIndex::Read(ByteView archive) {
  SymbolIndex index;
  const ByteView body = archive.From(kSignatureSize);
  const MemberRoles roles = FindMemberRoles(body);
  const auto linkerData = [&](std::int32_t at) {
    const MemberWalk walk = WalkToMember(body, at);
    return walk.end == WalkEnd::Found ? MemberData(body, walk.member) : ByteView();
  };
  if (roles.secondLinker && roles.names[static_cast<std::size_t>(*roles.secondLinker)]) {
    index.source_ = IndexSource::SecondLinker;
    index.table_ = ReadSecondLinkerTable(linkerData(*roles.secondLinker));
  } else if (roles.firstLinker && roles.names[static_cast<std::size_t>(*roles.firstLinker)]) {
    index.source_ = IndexSource::FirstLinker;
    index.table_ = ReadFirstLinkerTable(linkerData(*roles.firstLinker));
  } else {
    index.source_ = IndexSource::MemberTables;
    ForEachObjectMember(archive, [&](const ObjectMember& member) {
      ForEachMemberSymbol(member.data, [&](const MemberSymbol& symbol) {
        std::string_view name = symbol.name;
        if (!symbol.prefix.empty()) name = index.joinedNames_.emplace_back(symbol.Whole());
        index.sorted_.push_back({name, static_cast<std::uint32_t>(member.headerOffset),
                                 static_cast<std::uint32_t>(symbol.entry + 1)});
      });
      return true;
    });
  }
  // A table in order is searched where it stands; one out of order through
  // a sorted copy.
  const std::vector<IndexedSymbol>& stored = index.source_ == IndexSource::MemberTables ? index.sorted_ : index.table_.rows;
  index.storedInOrder_ = std::is_sorted(stored.begin(), stored.end(), ByName);
  if (index.storedInOrder_) {
    index.symbols_ = stored;
  } else {
    if (&stored != &index.sorted_) index.sorted_ = stored;
    std::stable_sort(index.sorted_.begin(), index.sorted_.end(), ByName);
    index.symbols_ = index.sorted_;
  }
  return index;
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
