/*
 * Builds a library archive in memory in two passes. WriteWindowsArchive first encodes the name
 * fields and adds up the size of each member, which gives the header offsets; it writes the two
 * linker members after that, since both hold those offsets. The bytes must go out in the order in
 * which the sizes were added, so a change to one pass needs the same change in the other. Each
 * member goes through AppendMember, which sets the size field and the pad, and AppendMemberHeader,
 * which checks the texts against their field widths.
 */
#include "archive_writer.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <tuple>
#include <stdexcept>
#include <utility>

namespace velmora::testing {
namespace {

void AppendField(std::vector<uint8_t>& out, std::string_view text, std::size_t width,
                 const char* field) {
  if (text.size() > width) {
    throw std::length_error(std::string("member header ") + field + " \"" + std::string(text) +
                            "\" is wider than " + std::to_string(width) + " bytes");
  }
  AppendText(out, text);
  out.insert(out.end(), width - text.size(), static_cast<uint8_t>(' '));
}

// Rounds up to an even size, 3 to 4 while 4 stays 4. It must agree with the pad AppendMember
// writes, or later offsets are wrong.
std::size_t PaddedSize(std::size_t size) { return size + (size & 1); }

std::size_t MemberSpan(std::size_t dataSize) {
  return archive::kMemberHeaderSize + PaddedSize(dataSize);
}

uint32_t U32(std::size_t value, const char* what) {
  if (value > std::numeric_limits<uint32_t>::max()) {
    throw std::length_error(std::string(what) + " does not fit 32 bits");
  }
  return static_cast<uint32_t>(value);
}

// The size is left empty because AppendMember fills it in; the empty uid and gid become blank
// fields.
MemberHeader SpecialHeader(std::string name) {
  return {std::move(name), std::to_string(archive::kDefaultDate), "", "", "0", ""};
}

}  // namespace

void AppendMemberHeader(std::vector<uint8_t>& out, const MemberHeader& header) {
  AppendField(out, header.name, archive::kNameWidth, "name");
  AppendField(out, header.date, archive::kDateWidth, "date");
  AppendField(out, header.uid, archive::kUidWidth, "uid");
  AppendField(out, header.gid, archive::kGidWidth, "gid");
  AppendField(out, header.mode, archive::kModeWidth, "mode");
  AppendField(out, header.size, archive::kSizeWidth, "size");
  out.push_back(0x60);
  out.push_back(0x0A);
}

void AppendMember(std::vector<uint8_t>& out, MemberHeader header, std::span<const uint8_t> data) {
  // `header` is a copy, so a size given by the caller is replaced without touching the caller's
  // object.
  header.size = std::to_string(data.size());
  AppendMemberHeader(out, header);
  AppendBytes(out, data);
  if (data.size() & 1) out.push_back('\n');
}

std::vector<uint8_t> WriteWindowsArchive(const std::vector<ArchiveMember>& members,
                                         const std::vector<ArchiveSymbol>& symbols,
                                         ArchiveLayout* layout, LongNamesMember longNamesMember,
                                         const std::vector<SpecialMember>& specials) {
  if (members.size() > std::numeric_limits<uint16_t>::max()) {
    throw std::length_error("the second linker member indexes members with 16 bits");
  }
  // Checked up front, because symbol.member is used further down as an index without another test.
  for (const ArchiveSymbol& symbol : symbols) {
    if (symbol.member >= members.size()) {
      throw std::out_of_range("symbol " + symbol.name + " names member " +
                              std::to_string(symbol.member) + " of " +
                              std::to_string(members.size()));
    }
  }

  // Member name fields, collecting the long names.
  std::vector<uint8_t> longNames;
  std::vector<std::string> nameFields;
  for (const ArchiveMember& member : members) {
    // One byte is kept for the closing '/', so a 15-character name still fits and a 16-character
    // one goes to the long names.
    if (member.name.size() + 1 <= archive::kNameWidth) {
      nameFields.push_back(member.name + "/");
    } else {
      // append rather than "/" + text: GCC 12 warns of a false overlap there at -O3.
      nameFields.push_back(std::string("/").append(std::to_string(longNames.size())));
      // The field above took the size before this append, so it points at the start of this name.
      // A first long name of 20 characters gets "/0" and takes 21 bytes with its NUL, so the next
      // gets "/21".
      AppendText(longNames, member.name);
      longNames.push_back(0);
    }
  }

  std::vector<std::size_t> byMember(symbols.size());
  std::iota(byMember.begin(), byMember.end(), std::size_t{0});
  std::vector<std::size_t> byName = byMember;
  // Ties keep the order given: the index as the last key (libstdc++ 12's
  // stable sort trips clang's deprecation warnings).
  std::sort(byMember.begin(), byMember.end(), [&](std::size_t a, std::size_t b) {
    return std::tie(symbols[a].member, a) < std::tie(symbols[b].member, b);
  });
  std::sort(byName.begin(), byName.end(), [&](std::size_t a, std::size_t b) {
    return std::tie(symbols[a].name, a) < std::tie(symbols[b].name, b);
  });

  std::size_t nameBytes = 0;
  for (const ArchiveSymbol& symbol : symbols) nameBytes += symbol.name.size() + 1;
  const std::size_t firstSize = 4 + 4 * symbols.size() + nameBytes;
  // One member and one symbol "f" give nameBytes 2, firstSize 10 and secondSize 16, so the linker
  // members stand at 8 and 78 and the next header at 154.
  const std::size_t secondSize = 4 + 4 * members.size() + 4 + 2 * symbols.size() + nameBytes;

  ArchiveLayout where;
  where.firstLinkerOffset = archive::kMagic.size();
  where.secondLinkerOffset = where.firstLinkerOffset + MemberSpan(firstSize);
  std::size_t next = where.secondLinkerOffset + MemberSpan(secondSize);
  // By default the long-names member is written, empty when no name needs
  // it, so that object members begin at the fourth member.
  const bool writeLongNames = longNamesMember == LongNamesMember::Always || !longNames.empty();
  if (writeLongNames) {
    where.longNamesOffset = next;
    next += MemberSpan(longNames.size());
  }
  for (const SpecialMember& special : specials) next += MemberSpan(special.data.size());
  for (const ArchiveMember& member : members) {
    where.memberOffsets.push_back(next);
    next += MemberSpan(member.data.size());
  }
  // Offsets are handed out in rising order, so once the end fits 32 bits each member offset does
  // too.
  U32(next, "archive size");

  std::vector<uint8_t> first;
  AppendBigU32(first, U32(symbols.size(), "symbol count"));
  // One offset per symbol, repeated when a member has several. The names below must follow in the
  // same order, as position alone pairs them.
  for (std::size_t i : byMember) {
    AppendBigU32(first, U32(where.memberOffsets[symbols[i].member], "member offset"));
  }
  for (std::size_t i : byMember) {
    AppendText(first, symbols[i].name);
    first.push_back(0);
  }

  std::vector<uint8_t> second;
  AppendU32(second, U32(members.size(), "member count"));
  for (std::size_t offset : where.memberOffsets) AppendU32(second, U32(offset, "member offset"));
  AppendU32(second, U32(symbols.size(), "symbol count"));
  // Indices here are 1-based. The member limit at the top keeps the largest at 65535, so the cast
  // loses nothing.
  for (std::size_t i : byName) AppendU16(second, static_cast<uint16_t>(symbols[i].member + 1));
  for (std::size_t i : byName) {
    AppendText(second, symbols[i].name);
    second.push_back(0);
  }

  std::vector<uint8_t> out;
  out.reserve(next);
  AppendText(out, archive::kMagic);
  AppendMember(out, SpecialHeader("/"), first);
  AppendMember(out, SpecialHeader("/"), second);
  if (writeLongNames) AppendMember(out, SpecialHeader("//"), longNames);
  for (const SpecialMember& special : specials) AppendMember(out, SpecialHeader(special.name), special.data);
  for (std::size_t i = 0; i < members.size(); ++i) {
    const ArchiveMember& member = members[i];
    AppendMember(out,
                 {nameFields[i], std::to_string(member.date), member.uid, member.gid, member.mode,
                  ""},
                 member.data);
  }

  // Reached when nothing has thrown, so a failed call leaves the caller's layout untouched.
  if (layout) *layout = std::move(where);
  return out;
}

}  // namespace velmora::testing
