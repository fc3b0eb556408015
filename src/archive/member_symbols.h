// The public symbols that one archive member defines by its own records: the
// external symbols of a COFF object's symbol table, or the names an import
// member makes public. The index of a library (its linker members) lists
// these; the look-up and the summary hold the two against each other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/byte_view.h"

namespace velmora {

// One public symbol of a member: its name and the bytes that define it (the
// symbol record, or the import member's name).
struct MemberSymbol {
  // The name is `prefix` followed by `name`: an import member makes public
  // "__imp_" before its symbol's name, which lies nowhere in the file whole.
  std::string_view prefix;
  std::string_view name;
  ByteView nameBytes;  // the name as it lies in the member (short name, string table or import name)
  ByteView record;     // the symbol record; for an import member, its name
  std::int64_t entry = -1;  // the record's entry in the symbol table (from 0); -1 for an import member
  // A weak external: some librarians list it in the index, others do not.
  bool weak = false;

  std::size_t size() const { return prefix.size() + name.size(); }
  bool Is(std::string_view whole) const {
    return whole.size() == size() && whole.starts_with(prefix) && whole.substr(prefix.size()) == name;
  }
  // Orders like the whole names compared byte by byte.
  int Compare(std::string_view whole) const;
  std::string Whole() const { return std::string(prefix).append(name); }
};

// What the member's own records say about its public symbols.
enum class MemberSymbolsKnown {
  Yes,  // a COFF object, a big object or a short import member
  No,   // an anonymous object (such as a whole-program object), whose symbols are not COFF records
};

// Calls `visit(const MemberSymbol&)` for each public symbol of the member
// whose data is `data`, in the order of its records, and tells whether the
// member's symbols could be read at all. Nothing outside `data` is read.
template <class Visit>
MemberSymbolsKnown ForEachMemberSymbol(ByteView data, Visit&& visit);

namespace detail {
using MemberSymbolVisitor = void (*)(void* context, const MemberSymbol& symbol);
MemberSymbolsKnown VisitMemberSymbols(ByteView data, MemberSymbolVisitor visitor, void* context);
}  // namespace detail

template <class Visit>
MemberSymbolsKnown ForEachMemberSymbol(ByteView data, Visit&& visit) {
  return detail::VisitMemberSymbols(
      data, [](void* context, const MemberSymbol& symbol) { (*static_cast<std::remove_reference_t<Visit>*>(context))(symbol); },
      &visit);
}

}  // namespace velmora
