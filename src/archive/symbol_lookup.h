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

// The public symbol `name` in the member's own records.
std::optional<MemberSymbol> FindMemberSymbol(ByteView data, std::string_view name);

// What a look-up found for the window to show: the first defining object
// member and the file offset of the symbol's name in it.
struct DefinitionShown {
  std::int32_t listIndex = 0;
  std::optional<std::uint64_t> nameOffset;
};

// Writes the look-up of `name` in `archive` (the whole mapped file): the
// defining members, or a line that none does with the nearest names. With
// `analyse`, then the header and report of the first defining object member.
std::optional<DefinitionShown> ReportDefiningMembers(ByteView archive, std::string_view name, bool analyse,
                                                     Report& report);

// The request: checks and opens the selected archive, clears the pane and
// writes the look-up. `shown` receives what the window moves to. Returns
// false when the request failed or nothing defines the name.
bool DefinesRequest(std::string_view name, std::string_view selectedFile, bool analyse, ArchivePageControls& page,
                    std::optional<DefinitionShown>* shown = nullptr);

}  // namespace velmora
