// Finding the member that defines a symbol: a binary search of the library's
// index, as a linker makes it, for the name as given or, for a readable
// (demangled) form, for the decorated names that read so; names nearest to
// one that nothing defines; and the report of what was found.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "archive/member_symbols.h"
#include "archive/symbol_index.h"
#include "core/byte_view.h"
#include "core/demangle.h"
#include "core/page_io.h"
#include "core/report.h"

namespace velmora {

// How many of the nearest names a look-up that finds nothing offers.
inline constexpr std::size_t kNearestNames = 5;

struct SymbolLookup {
  // The index rows of the defining members, in index order.
  std::vector<IndexedSymbol> matches;
  // With no match: the names one slip (a byte left out, added, replaced, or
  // two swapped) from the name asked for, then those that share the longest
  // start with it, longest first.
  std::vector<IndexedSymbol> nearest;
};

// The rows that LookUpSymbol would match for `name` in a second linker
// member (and EC map) searched in place, through the pages its binary
// searches touch; for a name that is no readable form only (LooksReadable:
// a readable form may need every name read).
std::vector<IndexedSymbol> LookUpSymbolInPlace(const IndexSearch& index, std::string_view name, Demangler& demangler);
// Whether `name` reads as a readable (demangled) form rather than a name.
bool LooksReadable(std::string_view name);

// Looks `name` up: as it stands; then with the i386 C decorations ("_name",
// "_name@N", "@name@N"); then, for a readable form of a C++ name, among the
// decorated names whose readable form is `name` or whose qualified name is.
// Without `offerNearest`, a miss looks for no near names (a look-up over
// many files offers them only when no file defines the name).
SymbolLookup LookUpSymbol(const SymbolIndex& index, std::string_view name, Demangler& demangler,
                          bool offerNearest = true);

// The object member whose header lies at `headerOffset` of `archive`, as the
// member list counts it; nothing when no object member starts there.
std::optional<ObjectMember> ObjectMemberAt(ByteView archive, std::uint32_t headerOffset);

// A member that defines a name the look-up found.
struct DefiningMember {
  ObjectMember member;
  std::uint16_t machine = 0;
  MemberSymbol symbol;  // its own record of the name
  // The index row that names this member for the name: the member a linker
  // takes. Nothing when the index names another definer (a librarian lists
  // a name once) or none.
  std::optional<IndexedSymbol> row;
  ByteView rowBytes;  // the bytes of that row's member offset
};

// One name the look-up found, with every member that defines it.
struct FoundName {
  std::string_view name;
  std::vector<DefiningMember> definers;  // in archive order
  // Index rows of the name that lead to no object member (nothing), or to
  // one that does not define the name.
  struct StrayRow {
    IndexedSymbol row;
    std::optional<ObjectMember> member;
    ByteView rowBytes;  // the bytes of its member offset
  };
  std::vector<StrayRow> strayRows;
};

// The look-up of one name in one mapped archive, as values: the names found
// through the index (both maps), each with the members that define it by
// their own records; or, with none found, the nearest names.
struct DefiningMembers {
  // Where the names were looked for: the source line and its bytes.
  IndexSource source = IndexSource::SecondLinker;
  bool storedInOrder = true;
  ByteView sourceBytes;
  std::vector<FoundName> names;
  std::vector<IndexedSymbol> nearest;
  // The whole index, where the look-up read it; the names above point into
  // it or into the file.
  std::optional<SymbolIndex> index;

  std::size_t DefinerCount() const;
};

// Looks `name` up in `archive` (the whole mapped file) and finds every
// member that defines each name found. Reads nothing but the file and keeps
// no state between calls: safe to call from many threads at once, each on
// its own file or on the same one. Without `offerNearest`, a miss looks for
// no near names.
DefiningMembers LookUpDefiningMembers(ByteView archive, std::string_view name, bool offerNearest = true);

// Writes a look-up's values: the defining members, the one the index names
// marked, or a line that none does with the nearest names.
void ReportLookUp(const DefiningMembers& found, std::string_view asked, Report& report);

// What a look-up found for the window to show: the first defining object
// member and the file offset of the symbol's name in it.
struct DefinitionShown {
  std::int32_t listIndex = 0;
  std::optional<std::uint64_t> nameOffset;
};

// Writes the look-up of `name` in `archive` (the whole mapped file): the
// defining members, or a line that none does with the nearest names. With
// `analyse`, then the header and report of the defining object member the
// index names, else the first; or of the one whose header lies at
// `member`, where that one defines the name.
std::optional<DefinitionShown> ReportDefiningMembers(ByteView archive, std::string_view name, bool analyse,
                                                     Report& report, std::optional<std::int64_t> member = std::nullopt);

// The request: checks and opens the selected archive, clears the pane and
// writes the look-up. `shown` receives what the window moves to. Returns
// false when the request failed or nothing defines the name.
bool DefinesRequest(std::string_view name, std::string_view selectedFile, bool analyse, ArchivePageControls& page,
                    std::optional<DefinitionShown>* shown = nullptr,
                    std::optional<std::int64_t> member = std::nullopt);

}  // namespace velmora
