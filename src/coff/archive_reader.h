// The records of a COFF library archive as they lie in the file, and the
// reader that finds them: the member walk, each member with its header
// fields, resolved name and kind, the linker members' tables and the long
// names. Nothing here formats text; the archive reports print these records.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/byte_view.h"

namespace velmora::coff {

inline constexpr std::int64_t kSignatureSize = 8;

// The 60-byte header before every member's data: text fields, padded with
// blanks, and the end marker "`\n".
struct MemberHeader {
  char name[16];
  char date[12];
  char userId[6];
  char groupId[6];
  char mode[8];
  char size[10];
  char endMarker[2];
};
static_assert(sizeof(MemberHeader) == 60);
inline constexpr std::int64_t kMemberHeaderSize = sizeof(MemberHeader);

// The header at `offset` of `from`, if it lies wholly inside and ends with
// the end marker.
std::optional<Record<MemberHeader>> ReadMemberHeader(ByteView from, std::int64_t offset);
inline constexpr int kSingleStepBudget = 1000;

// A text field's decimal value as a signed 32-bit number: leading white space
// skipped, one optional sign, digits up to the first other character; a value
// out of range saturates.
std::int32_t ParseDecimal(std::string_view text);

// Remove trailing blanks, respectively '/' characters, but never the first
// character: "   " keeps one blank, "/" stays "/" and "//" becomes "/".
std::string_view TrimTrailingSpaces(std::string_view text);
std::string_view TrimTrailingSlashes(std::string_view text);

// A header field as its text: up to the first NUL, trailing blanks removed.
template <std::size_t N>
std::string_view FieldText(const Record<MemberHeader>& header, const char (&field)[N]) {
  return TrimTrailingSpaces(header.Text(field));
}

struct FoundMember {
  std::int64_t offset;  // of the member's header, from the start of the walk
  std::int32_t size;    // the header's size field, never negative
};

// How the budget of single-byte steps over bytes that are not a header is
// counted: for the whole walk, or afresh after every header passed.
enum class StepBudget { PerWalk, PerHeader };

// Where a walk for a member ended: at the member, past the end of the file,
// or with its single-byte steps spent.
enum class WalkEnd { Found, PassedEnd, BudgetSpent };
struct MemberWalk {
  WalkEnd end = WalkEnd::PassedEnd;
  FoundMember member{0, 0};  // valid when end is Found
};

// Walks from the start of `from` (which runs to the end of the file) for the
// member with the given 0-based index. A header it finds lies wholly inside
// `from`. A negative size field counts as a walk past the end of the file.
MemberWalk WalkToMember(ByteView from, std::int32_t index, StepBudget budget = StepBudget::PerWalk);

// A member's name field: up to the first NUL, trailing blanks removed.
std::string_view MemberName(ByteView from, const FoundMember& member);

// The bytes of a member's data: `size` bytes after its header, ending at
// the end of the file at the latest.
inline ByteView MemberData(ByteView from, const FoundMember& member) {
  return from.Sub(member.offset + kMemberHeaderSize, member.size);
}

// True for the name of a special member other than the linker and long-names
// members: "/<" ... ">/", such as "/<ECSYMBOLS>/" or "/<XFGHASHMAP>/". Such a
// name is never a long-name reference.
bool IsSpecialMemberName(std::string_view field);
inline constexpr std::string_view kEcSymbolsName = "/<ECSYMBOLS>/";

// Which of the first members of an archive are its special members, found
// from their names: "/" for the linker members, "//" for the long-names
// member, and the "/<...>/" members that stand among them. A position the
// walk does not reach keeps the role it has in the librarian layout ("/",
// "/", "//", objects), so an archive that ends early is walked and reported
// as in that layout.
struct MemberRoles {
  std::optional<std::int32_t> firstLinker;
  std::optional<std::int32_t> secondLinker;
  std::optional<std::int32_t> longNames;
  std::int32_t firstObject = 0;  // the first member after all the special members at the start
  // The names of the members at index 0, 1 and 2; nothing where the walk
  // finds no member. They point into the walked bytes.
  std::array<std::optional<std::string_view>, 3> names{};
  // The first member of the member list: a "/<...>/" member after the linker
  // members keeps its place there, so the list starts with the first of
  // them, and passes over the long-names member should it come later.
  std::int32_t firstListed = 0;

  // The roles of the librarian layout, whatever the names.
  static MemberRoles Librarian() { return {0, 1, 2, 3, {}, 3}; }
};

// Looks at the names of the first members of `body` with walks.
MemberRoles FindMemberRoles(ByteView body);

// One name of the long-names member's data, from `offset`: it ends at the
// first NUL or at the first "/\n", whichever comes first, looking at no more
// than `maxLength` + 2 bytes. `terminator` is the byte length of the end
// found (1 or 2), or 0 when none lies in that window or the data ends first.
struct LongName {
  std::string_view text;
  std::size_t terminator = 0;
};
LongName LongNameAt(ByteView names, std::int64_t offset, std::size_t maxLength);

// Reads the names of the long-names member's data in order.
class LongNamesCursor {
 public:
  explicit LongNamesCursor(ByteView names) : names_(names) {}
  bool AtEnd() const { return position_ >= static_cast<std::int64_t>(names_.size()); }
  // The offset by which member names refer to the name at the cursor.
  std::int64_t position() const { return position_; }
  // The name at the cursor (see LongNameAt); the cursor moves past its end.
  LongName Next(std::size_t maxLength) {
    const LongName name = LongNameAt(names_, position_, maxLength);
    position_ += static_cast<std::int64_t>(name.text.size() + name.terminator);
    return name;
  }

 private:
  ByteView names_;
  std::int64_t position_ = 0;
};

// What a member holds, from its place among the special members and from
// its data.
enum class MemberKind {
  LinkerMember,     // "/" at the first or second linker member's place
  LongNames,        // "//" at the long-names member's place
  Special,          // "/<...>/", wherever it stands
  Object,           // a COFF object, or data of no other kind
  BigObject,
  AnonymousObject,  // an anonymous object of another class, such as a whole-program object
  ShortImport,
};

// A walk that did not find its member: the walk's end and the index it
// looked for.
struct MissedMember {
  WalkEnd end;
  std::int32_t index;
};

// A member's name as the member list shows it. A reference "/n" into the
// long-names member is replaced by the name found there when it is shorter
// than kLongNameLimit; any other name loses its trailing '/' characters.
struct ResolvedName {
  std::string_view text;
  ByteView bytes;  // where `text` lies: in the header's name field or in the long-names member
  // The name field, for a reference whose long-names member was found.
  std::optional<std::string_view> longNameReference;
  // For a reference whose long-names member was not found.
  std::optional<MissedMember> missedLongNames;
};
inline constexpr std::size_t kLongNameLimit = 240;

struct ArchiveMember {
  Record<MemberHeader> header;
  std::int64_t offset;  // of the header, from the start of the walk that found it
  std::int32_t size;    // the size field's value, never negative
  ByteView data;        // `size` bytes after the header, ending at the end of the file at the latest
  std::string_view field;  // the name field, trailing blanks removed
  ResolvedName name;
  MemberKind kind;

  // Header and data together, ending at the end of the file at the latest.
  ByteView bytes;
};

// A table of `count` numbers of one width at `at` of a member's data.
struct NumberEntry {
  std::uint32_t value;
  ByteView bytes;
};
struct NumberTable {
  ByteView data;
  std::int64_t at = 0;
  std::int32_t count = 0;  // as stored; a negative count has no entries
  std::int64_t width = 4;
  Endian endian = Endian::Little;

  // What the count says the table takes, and the part of it inside the data.
  std::int64_t Length() const { return width * count; }
  ByteView Bytes() const { return data.Sub(at, Length()); }
  bool IsWhole() const { return data.Contains(at, Length()); }
  std::int64_t End() const { return at + Length(); }
  // Entry k (from 1); nothing when it does not lie wholly inside the data.
  std::optional<NumberEntry> Entry(std::int32_t k) const;
};

// NUL-terminated names one after another from `at` of a member's data.
struct NameArea {
  ByteView data;
  std::int64_t at = 0;

  // What the area takes by the member's size (negative when the tables
  // before it claim more), and the part of the data from `at` on.
  std::int64_t Length() const { return static_cast<std::int64_t>(data.size()) - at; }
  ByteView Bytes() const { return data.From(at); }
};

// Reads the names of an area in order.
class NameCursor {
 public:
  explicit NameCursor(const NameArea& area) : data_(area.data), position_(area.at) {}
  // The name at the cursor, looking at no more than `maxBytes` bytes; the
  // cursor moves past its NUL.
  ByteView::CString Next(std::size_t maxBytes) {
    const ByteView::CString name = data_.CStringAt(position_, maxBytes);
    position_ += static_cast<std::int64_t>(name.text.size()) + 1;
    return name;
  }

 private:
  ByteView data_;
  std::int64_t position_;
};

// A 32-bit count at the start of a table.
struct CountField {
  std::int32_t value;
  ByteView bytes;
};

// The first linker member: a big-endian symbol count, the big-endian offsets
// of the members that define the symbols, then the symbols' names.
struct FirstLinkerTables {
  CountField symbolCount;
  NumberTable memberOffsets;
  NameArea names;
};
// Nothing when the data does not hold the count.
std::optional<FirstLinkerTables> ReadFirstLinkerMember(ByteView data);

// The second linker member: little-endian member count and member offsets,
// then the symbol count, each symbol's 1-based member index and the names.
struct SecondLinkerTables {
  CountField memberCount;
  NumberTable memberOffsets;
  // Nothing from here on when the data ends before the symbol count.
  std::optional<CountField> symbolCount;
  NumberTable memberIndexes;
  NameArea names;
};
std::optional<SecondLinkerTables> ReadSecondLinkerMember(ByteView data);

// An EC symbol map ("/<ECSYMBOLS>/"): a little-endian symbol count, each
// symbol's 1-based index into the second linker member's member offsets,
// then the symbols' names.
struct EcSymbolMap {
  CountField symbolCount;
  NumberTable memberIndexes;
  NameArea names;
};
// Nothing when the data does not hold the count.
std::optional<EcSymbolMap> ReadEcSymbolMap(ByteView data);

// A member of the member list: where its header lies in the file, its
// number in the list (from 1) and its name as the list shows it.
struct ListedMember {
  std::int64_t headerOffset;
  std::int32_t number;
  std::string_view name;
};

// Reads one mapped archive file: its special members' places (found from
// their names, or given), and each member as a record.
class ArchiveReader;

// The walk over the members of the member list: the first walk goes from the
// start of the body to the first listed member, each later one from the end
// of the last member's data to the next header, with a budget of its own.
// The list ends without a miss when less than a header follows a member.
class MemberListWalk {
 public:
  explicit MemberListWalk(const ArchiveReader& reader) : reader_(reader) {}
  // The next member of the list; nothing when the list has ended.
  std::optional<ArchiveMember> Next();
  // Why the list ended: a walk that missed its member, with the index it
  // looked for; nothing when the list ended at the end of the file.
  const std::optional<MissedMember>& missed() const { return missed_; }

 private:
  const ArchiveReader& reader_;
  std::int64_t position_ = 0;  // from the start of the body
  bool first_ = true;
  bool ended_ = false;
  std::optional<MissedMember> missed_;
};

class ArchiveReader {
 public:
  explicit ArchiveReader(ByteView archive) : ArchiveReader(archive, FindMemberRoles(archive.From(kSignatureSize))) {}
  ArchiveReader(ByteView archive, const MemberRoles& roles);

  ByteView archive() const { return archive_; }
  // The members, one after another after the signature.
  ByteView body() const { return body_; }
  const MemberRoles& roles() const { return roles_; }

  // The member whose header is at `offset` of `from`, a part of the body
  // that runs to its end; nothing when no whole header is there.
  std::optional<ArchiveMember> MemberAt(ByteView from, std::int64_t offset) const;

  // The second linker member, where there is one.
  std::optional<ArchiveMember> SecondLinker() const;

  // The walk index of list entry `index` (from 0), counted from the first
  // listed member: a long-names member among the listed ones is passed over.
  std::int32_t ListIndexToWalkIndex(std::int32_t index) const;

  // Every member of the member list, in order, as far as the list walk gets.
  std::vector<ListedMember> ListedMembers() const;

 private:
  ResolvedName ResolveName(const Record<MemberHeader>& header, std::string_view field) const;
  MemberKind KindOf(const ArchiveMember& member) const;

  ByteView archive_;
  ByteView body_;
  MemberRoles roles_;
  // The special members' headers, where the walk found them.
  std::optional<FoundMember> firstLinker_;
  std::optional<FoundMember> secondLinker_;
  MemberWalk longNamesWalk_;
};

}  // namespace velmora::coff
