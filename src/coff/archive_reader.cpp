/*
 * Finds the members of a library archive by stepping from header to header, and turns them into
 * records with name, kind and data. FindMemberRoles decides from the leading names which members
 * are special; the ArchiveReader constructor then locates those, and MemberAt relies on the stored
 * places through ResolveName and KindOf. MemberListWalk drives WalkToMember and MemberAt along the
 * list. Names and data are views into the archive's bytes, so the mapped file must outlive them.
 */
#include "coff/archive_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "coff/object_kind.h"

namespace velmora::coff {
namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr std::int64_t kCountSize = 4;
// How many members at the start of an archive are looked at for special
// members: two linker members, the long names and a few "/<...>/" members.
constexpr std::int32_t kMostLeadingMembers = 8;

std::optional<CountField> ReadCount(ByteView data, std::int64_t at, Endian endian) {
  const auto value = endian == Endian::Big ? data.Read<std::int32_t, Endian::Big>(at) : data.Read<std::int32_t>(at);
  if (!value) return std::nullopt;
  return CountField{*value, data.Sub(at, kCountSize)};
}

// The member found by a walk for `index` from the start of `body`.
std::optional<FoundMember> Found(ByteView body, std::optional<std::int32_t> index) {
  if (!index) return std::nullopt;
  const MemberWalk walk = WalkToMember(body, *index);
  if (walk.end != WalkEnd::Found) return std::nullopt;
  return walk.member;
}

}  // namespace

// Text without digits gives 0; " 12 " gives 12, "-5x" gives -5 and "3000000000" gives 2147483647.
std::int32_t ParseDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Stopping here keeps the 64-bit value from overflowing on long digit runs: it is at most
    // 2147483648 before a step, so at most 21474836489 after it.
    if (value > static_cast<std::int64_t>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<std::int32_t>(value);
}

std::string_view TrimTrailingSpaces(std::string_view text) {
  while (text.size() > 1 && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string_view TrimTrailingSlashes(std::string_view text) {
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  return text;
}

std::optional<Record<MemberHeader>> ReadMemberHeader(ByteView from, std::int64_t offset) {
  auto header = ReadRecord<MemberHeader>(from, offset);
  if (!header || header->fields.endMarker[0] != '`' || header->fields.endMarker[1] != '\n') return std::nullopt;
  return header;
}

// Index 0 is the first header found. A member whose data runs past the end is still found, since
// only its header is checked.
MemberWalk WalkToMember(ByteView from, std::int32_t index, StepBudget budget) {
  const auto length = static_cast<std::int64_t>(from.size());
  std::int64_t pos = 0;
  std::int64_t headersFound = 0;
  int singleSteps = 0;
  for (;;) {
    if (pos + kMemberHeaderSize > length) break;
    const auto header = ReadMemberHeader(from, pos);
    if (!header) {
      // A member of odd size is followed by a padding byte in this format, and one single step
      // gets over it: a header at 0 with size 11 puts pos at 71, and the next header is at 72.
      // Under PerWalk these steps add up over the whole walk, and the 1001st mismatch ends it.
      if (singleSteps >= kSingleStepBudget) return {WalkEnd::BudgetSpent};
      ++singleSteps;
      ++pos;
      continue;
    }
    const std::int32_t size = ParseDecimal(FieldText(*header, header->fields.size));
    // A negative size would lead the walk backwards, before the body.
    if (size < 0) break;
    if (++headersFound > index) return {WalkEnd::Found, FoundMember{pos, size}};
    pos += kMemberHeaderSize + size;
    if (budget == StepBudget::PerHeader) singleSteps = 0;
  }
  return {WalkEnd::PassedEnd};
}

std::string_view MemberName(ByteView from, const FoundMember& member) {
  const auto header = ReadRecord<MemberHeader>(from, member.offset);
  return header ? FieldText(*header, header->fields.name) : std::string_view();
}

bool IsSpecialMemberName(std::string_view field) {
  return field.size() >= 4 && field.starts_with("/<") && field.ends_with(">/");
}

// Example: the names "/", "/", "/<ECSYMBOLS>/", "//", "a.obj/" give linker members 0 and 1,
// longNames 3, firstObject 4 and firstListed 2. An empty body gives the same roles as Librarian().
MemberRoles FindMemberRoles(ByteView body) {
  MemberRoles roles;
  // The names at the start, as far as the special members there reach.
  std::array<std::optional<std::string_view>, kMostLeadingMembers> names{};
  for (std::int32_t index = 0; index < kMostLeadingMembers; ++index) {
    const MemberWalk walk = WalkToMember(body, index);
    if (walk.end != WalkEnd::Found) break;
    names[static_cast<std::size_t>(index)] = MemberName(body, walk.member);
    const std::string_view name = *names[static_cast<std::size_t>(index)];
    // Names 0 to 2 are looked up whatever they say, because the roles report them. The name that
    // stops the loop has already been stored.
    if (index >= 2 && !IsSpecialMemberName(name) && name != "//") break;
  }
  std::copy_n(names.begin(), roles.names.size(), roles.names.begin());
  // Only the librarian layout's places keep their roles unreached.
  const auto named = [&](std::int32_t index, std::string_view name) {
    const auto& found = names[static_cast<std::size_t>(index)];
    // An unreached index 0, 1 or 2 matches whatever name is asked for, which yields the librarian
    // layout; from 3 on it matches nothing.
    return found ? *found == name : index < static_cast<std::int32_t>(roles.names.size());
  };
  const auto special = [&](std::int32_t index) {
    const auto& found = names[static_cast<std::size_t>(index)];
    return found && IsSpecialMemberName(*found);
  };
  std::int32_t next = 0;
  if (named(0, "/")) roles.firstLinker = next++;
  if (roles.firstLinker && named(1, "/")) roles.secondLinker = next++;
  std::optional<std::int32_t> firstSpecial;
  while (next < kMostLeadingMembers) {
    if (special(next)) {
      if (!firstSpecial) firstSpecial = next;
      ++next;
    } else if (!roles.longNames && named(next, "//")) {
      roles.longNames = next++;
    } else {
      break;
    }
  }
  roles.firstObject = next;
  roles.firstListed = firstSpecial ? *firstSpecial : next;
  return roles;
}

LongName LongNameAt(ByteView names, std::int64_t offset, std::size_t maxLength) {
  // The two extra bytes leave room for a "/\n" after a name of maxLength characters. Without a
  // terminator the whole window is returned, which can be longer than maxLength.
  const ByteView window = names.Sub(offset, static_cast<std::int64_t>(maxLength) + 2);
  const char* begin = reinterpret_cast<const char*>(window.data());
  std::size_t end = window.size();
  std::size_t terminator = 0;
  if (const void* nul = window.empty() ? nullptr : std::memchr(begin, 0, end)) {
    end = static_cast<std::size_t>(static_cast<const char*>(nul) - begin);
    terminator = 1;
  }
  // A "/\n" before the NUL ends the name there.
  for (const char* slash = begin; end > 0;) {
    slash = static_cast<const char*>(std::memchr(slash, '/', end - static_cast<std::size_t>(slash - begin)));
    if (slash == nullptr) break;
    const auto at = static_cast<std::size_t>(slash - begin);
    // A slash inside a path is passed over: in "dir/a.obj/\n" the one at 3 is followed by "a", and
    // the one at 9 ends the name. The window bounds this test because it guards the read of
    // slash[1].
    if (at + 1 < window.size() && slash[1] == '\n') {
      end = at;
      terminator = 2;
      break;
    }
    ++slash;
  }
  return {std::string_view(begin, end), terminator};
}

std::optional<NumberEntry> NumberTable::Entry(std::int32_t k) const {
  // k is not compared with count, so the caller keeps to 1..count; a larger k still inside the
  // data would yield bytes after the table. With at 4 and width 4, entry 3 lies at 12.
  const std::int64_t offset = at + width * (static_cast<std::int64_t>(k) - 1);
  std::optional<std::uint32_t> value;
  if (width == 2) {
    value = endian == Endian::Big ? data.Read<std::uint16_t, Endian::Big>(offset) : data.Read<std::uint16_t>(offset);
  } else {
    value = endian == Endian::Big ? data.Read<std::uint32_t, Endian::Big>(offset) : data.Read<std::uint32_t>(offset);
  }
  if (!value) return std::nullopt;
  return NumberEntry{*value, data.Sub(offset, width)};
}

std::optional<FirstLinkerTables> ReadFirstLinkerMember(ByteView data) {
  const auto symbols = ReadCount(data, 0, Endian::Big);
  if (!symbols) return std::nullopt;
  const NumberTable offsets{data, kCountSize, symbols->value, 4, Endian::Big};
  return FirstLinkerTables{*symbols, offsets, NameArea{data, offsets.End()}};
}

std::optional<SecondLinkerTables> ReadSecondLinkerMember(ByteView data) {
  const auto members = ReadCount(data, 0, Endian::Little);
  if (!members) return std::nullopt;
  SecondLinkerTables tables{*members, NumberTable{data, kCountSize, members->value, 4, Endian::Little}, {}, {}, {}};
  // The second count can only be located through the first: with 2 members it lies at 12 and the
  // indexes at 16, and 3 symbols then put the names at 22. If it is cut off, the member offsets
  // are still returned.
  tables.symbolCount = ReadCount(data, tables.memberOffsets.End(), Endian::Little);
  if (tables.symbolCount) {
    tables.memberIndexes = NumberTable{data, tables.memberOffsets.End() + kCountSize, tables.symbolCount->value, 2,
                                       Endian::Little};
    tables.names = NameArea{data, tables.memberIndexes.End()};
  }
  return tables;
}

std::optional<EcSymbolMap> ReadEcSymbolMap(ByteView data) {
  const auto symbols = ReadCount(data, 0, Endian::Little);
  if (!symbols) return std::nullopt;
  const NumberTable indexes{data, kCountSize, symbols->value, 2, Endian::Little};
  return EcSymbolMap{*symbols, indexes, NameArea{data, indexes.End()}};
}

std::optional<ArchiveMember> MemberListWalk::Next() {
  const ByteView body = reader_.body();
  const auto bodyLength = static_cast<std::int64_t>(reader_.archive().size()) - kSignatureSize;
  while (!ended_) {
    // The first walk skips the remaining-length test, so a non-empty body too short for the first
    // listed member is recorded as a miss.
    if (bodyLength <= 0 || (!first_ && position_ + kMemberHeaderSize >= bodyLength)) break;
    const std::int32_t index = first_ ? reader_.roles().firstListed : 0;
    const ByteView from = body.From(position_);
    const MemberWalk walk = WalkToMember(from, index);
    if (walk.end != WalkEnd::Found) {
      missed_ = MissedMember{walk.end, index};
      break;
    }
    first_ = false;
    // The offset counts from `from`, not from the body, hence the addition. Moving on before the
    // kind is looked at lets the loop pass over a long-names member without finding it again.
    position_ += walk.member.offset + kMemberHeaderSize + walk.member.size;
    auto member = reader_.MemberAt(from, walk.member.offset);
    if (!member) break;
    if (member->kind != MemberKind::LongNames) return member;
  }
  ended_ = true;
  return std::nullopt;
}

ArchiveReader::ArchiveReader(ByteView archive, const MemberRoles& roles)
    : archive_(archive), body_(archive.From(kSignatureSize)), roles_(roles) {
  firstLinker_ = Found(body_, roles_.firstLinker);
  secondLinker_ = Found(body_, roles_.secondLinker);
  // The whole walk is kept, not just the place, because ResolveName reports how a failed one
  // ended.
  if (roles_.longNames) longNamesWalk_ = WalkToMember(body_, *roles_.longNames);
}

std::optional<ArchiveMember> ArchiveReader::MemberAt(ByteView from, std::int64_t offset) const {
  const auto header = ReadMemberHeader(from, offset);
  if (!header) return std::nullopt;
  const std::int32_t size = ParseDecimal(FieldText(*header, header->fields.size));
  if (size < 0) return std::nullopt;
  const FoundMember found{offset, size};
  const std::string_view field = FieldText(*header, header->fields.name);
  ArchiveMember member{*header,
                       offset,
                       size,
                       MemberData(from, found),
                       field,
                       ResolveName(*header, field),
                       MemberKind::Object,
                       from.Sub(offset, kMemberHeaderSize + size)};
  // KindOf reads the other fields, so the record is built first with a provisional kind.
  member.kind = KindOf(member);
  return member;
}

std::optional<ArchiveMember> ArchiveReader::SecondLinker() const {
  if (!secondLinker_) return std::nullopt;
  return MemberAt(body_, secondLinker_->offset);
}

std::int32_t ArchiveReader::ListIndexToWalkIndex(std::int32_t index) const {
  const auto& longNames = roles_.longNames;
  // With firstListed 2 and longNames 3, entry 0 stays 0 and entry 1 becomes 2.
  const bool listedPast = longNames && *longNames > roles_.firstListed && index >= *longNames - roles_.firstListed;
  // The last index stays as it is: no walk reaches that far anyway.
  return listedPast && index < INT32_MAX ? index + 1 : index;
}

std::vector<ListedMember> ArchiveReader::ListedMembers() const {
  std::vector<ListedMember> listed;
  MemberListWalk walk(*this);
  while (const auto member = walk.Next()) {
    // member->offset counts from the start of its own walk, so the position in the file is taken
    // from the addresses.
    const auto headerOffset = static_cast<std::int64_t>(member->header.bytes.data() - archive_.data());
    listed.push_back({headerOffset, static_cast<std::int32_t>(listed.size()) + 1, member->name.text});
  }
  return listed;
}

ResolvedName ArchiveReader::ResolveName(const Record<MemberHeader>& header, std::string_view field) const {
  ResolvedName name{field, header.Of(header.fields.name), std::nullopt, std::nullopt};
  // This test must come before the reference handling: "/<ECSYMBOLS>/" also starts with '/', and
  // ParseDecimal would read the rest as 0, the offset of the first long name.
  if (IsSpecialMemberName(field)) return name;
  if (field.empty() || field.front() != '/') {
    name.text = TrimTrailingSlashes(field);
    return name;
  }
  // Without a long-names member the reference stays as it is.
  if (!roles_.longNames) return name;
  if (longNamesWalk_.end != WalkEnd::Found) {
    name.missedLongNames = MissedMember{longNamesWalk_.end, *roles_.longNames};
    return name;
  }
  const std::int32_t offset = ParseDecimal(field.substr(1));
  const ByteView names = MemberData(body_, longNamesWalk_.member);
  if (offset >= 0 && static_cast<std::uint64_t>(offset) < names.size()) {
    const std::string_view longName = LongNameAt(names, offset, kLongNameLimit).text;
    // A name that reaches the limit, or an offset outside the member, leaves text and bytes on the
    // name field; the reference is recorded either way.
    if (longName.size() < kLongNameLimit) {
      name.text = longName;
      name.bytes = BytesOf(longName);
    }
  }
  name.longNameReference = field;
  return name;
}

// Name comes first, then place, then data, so that a linker member's tables are not examined as
// object data. Places are compared by address, since member.offset may count from a later start
// than the body's.
MemberKind ArchiveReader::KindOf(const ArchiveMember& member) const {
  const auto at = [&](const std::optional<FoundMember>& special) {
    return special && member.header.bytes.data() == body_.data() + special->offset;
  };
  if (IsSpecialMemberName(member.field)) return MemberKind::Special;
  if (at(firstLinker_) || at(secondLinker_)) return MemberKind::LinkerMember;
  if (longNamesWalk_.end == WalkEnd::Found && at(longNamesWalk_.member)) return MemberKind::LongNames;
  switch (KindOfObjectData(member.data)) {
    case ObjectKind::ShortImport: return MemberKind::ShortImport;
    case ObjectKind::BigObject: return MemberKind::BigObject;
    case ObjectKind::AnonymousObject: return MemberKind::AnonymousObject;
    case ObjectKind::Regular: break;
  }
  return MemberKind::Object;
}

}  // namespace velmora::coff
