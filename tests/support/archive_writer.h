// Writes COFF library archives in the Windows layout (two linker members and
// a long-names member before the objects), for tests and benchmark inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"

namespace velmora::testing {

namespace archive {

inline constexpr std::string_view kMagic = "!<arch>\n";
inline constexpr std::size_t kMemberHeaderSize = 60;
inline constexpr uint32_t kDefaultDate = 1700000000;  // 2023-11-14 22:13:20 UTC

// Field offsets and widths inside a member header.
inline constexpr std::size_t kNameField = 0, kNameWidth = 16;
inline constexpr std::size_t kDateField = 16, kDateWidth = 12;
inline constexpr std::size_t kUidField = 28, kUidWidth = 6;
inline constexpr std::size_t kGidField = 34, kGidWidth = 6;
inline constexpr std::size_t kModeField = 40, kModeWidth = 8;
inline constexpr std::size_t kSizeField = 48, kSizeWidth = 10;
inline constexpr std::size_t kEndField = 58;

}  // namespace archive

// Field texts exactly as they go into the header, e.g. name "/", "//",
// "a.obj/" or "/26".
struct MemberHeader {
  std::string name;
  std::string date;
  std::string uid{};
  std::string gid{};
  std::string mode;
  std::string size;
};

// Appends the 60-byte member header: every field left-aligned and blank
// filled, then 0x60 0x0A. Throws std::length_error when a text is wider than
// its field, since a cut field would silently make a different fixture.
void AppendMemberHeader(std::vector<uint8_t>& out, const MemberHeader& header);

// Appends a header whose size field is data.size(), the data, and one '\n'
// when the size is odd (the pad is not counted in the size field).
void AppendMember(std::vector<uint8_t>& out, MemberHeader header, std::span<const uint8_t> data);

struct ArchiveMember {
  std::string name;  // file name without the '/' terminator
  std::vector<uint8_t> data;
  uint32_t date = archive::kDefaultDate;
  std::string uid{};
  std::string gid{};
  std::string mode = "100666";
};

struct ArchiveSymbol {
  std::string name;
  std::size_t member = 0;  // 0-based index into the member list
};

// Header offsets of what WriteWindowsArchive wrote; longNamesOffset is 0
// when no long-names member was written.
struct ArchiveLayout {
  std::size_t firstLinkerOffset = 0;
  std::size_t secondLinkerOffset = 0;
  std::size_t longNamesOffset = 0;
  std::vector<std::size_t> memberOffsets;
};

// "!<arch>\n", the first linker member (big-endian; symbols in member order),
// the second linker member (little-endian; symbols sorted by name), the
// long-names member "//", then
// the members. Such members are named "/<offset into //>", others "name/".
// The long-names member is written, empty, even when no name needs it,
// unless `longNames` is WhenNeeded.
enum class LongNamesMember { Always, WhenNeeded };

// A member such as "/<XFGHASHMAP>/" that stands among the special members:
// its name field as it is written, and its data.
struct SpecialMember {
  std::string name;
  std::vector<uint8_t> data;
};

// `specials` come right after the long-names member (or after the linker
// members, without one), before the members.
std::vector<uint8_t> WriteWindowsArchive(const std::vector<ArchiveMember>& members,
                                         const std::vector<ArchiveSymbol>& symbols,
                                         ArchiveLayout* layout = nullptr,
                                         LongNamesMember longNames = LongNamesMember::Always,
                                         const std::vector<SpecialMember>& specials = {});

}  // namespace velmora::testing
