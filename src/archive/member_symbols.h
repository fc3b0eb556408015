// The public symbols that one archive member defines by its own records: the
// external symbols of a COFF object's symbol table, or the names an import
// member makes public. This is the one rule for a member's public names: the
// index checks, the duplicates, the look-up and the link check all read
// members through it. It agrees with LLVM's readers (llvm-nm) on every kind
// of member, and says how strongly each name is defined.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/byte_view.h"

namespace velmora {

// How a member defines a public name, which decides what a second
// definition in another member means to a linker.
enum class SymbolStrength {
  Strong,        // in a section that is no COMDAT, absolute, or an import member's name
  Comdat,        // in a COMDAT section: the linker keeps one copy by its selection
  WeakExternal,  // a weak external: a stand-in the linker takes when nothing else defines the name
  Common,        // a common symbol: space the linker allots once, the largest size winning
};

// A COMDAT section's selection, from its section definition's auxiliary
// record; Unknown when no such record is there.
enum class ComdatSelection : std::uint8_t {
  Unknown = 0,
  NoDuplicates = 1,
  Any = 2,
  SameSize = 3,
  ExactMatch = 4,
  Associative = 5,
  Largest = 6,
  Newest = 7,
};

// One public symbol of a member: its name and the bytes that define it (the
// symbol record, or the import member's name).
struct MemberSymbol {
  // The name is `prefix`, `name` and `rest` one after the other. An import
  // member makes public "__imp_" (or "__imp_aux_") before its stored name,
  // which lies nowhere in the file whole; an ARM64EC import member's stored
  // name loses its mangling ("#f" reads "f", "?f@@$$hYAXXZ" reads
  // "?f@@YAXXZ"), so a stored name may stand in two parts.
  std::string_view prefix;
  std::string_view name;
  std::string_view rest;
  ByteView nameBytes;  // the stored name whole (short name, string table or import name)
  ByteView record;     // the symbol record; for an import member, its stored name
  std::int64_t entry = -1;  // the record's entry in the symbol table (from 0); -1 for an import member
  SymbolStrength strength = SymbolStrength::Strong;
  ComdatSelection selection = ComdatSelection::Unknown;  // for Comdat
  // The section number of an object's symbol: from 1 for a section, -1 for
  // an absolute symbol, 0 for a common one, a weak external or an import.
  std::int64_t section = 0;
  // A weak external's default: the name of the symbol its auxiliary record
  // names, which a linker takes when nothing else defines this one; empty
  // where that record or symbol cannot be read.
  std::string_view fallback;
  // A common symbol's size; an absolute symbol's value.
  std::uint32_t value = 0;

  std::size_t size() const { return prefix.size() + name.size() + rest.size(); }
  bool Is(std::string_view whole) const { return Compare(whole) == 0; }
  // Orders like the whole names compared byte by byte.
  int Compare(std::string_view whole) const;
  std::string Whole() const { return std::string(prefix).append(name).append(rest); }
  // Whether `name` is the whole name, as it lies in the file.
  bool NameIsWhole() const { return prefix.empty() && rest.empty(); }
  // A definition that a second one in another member of the same machine
  // clashes with: a strong one, or a COMDAT whose selection allows no
  // duplicates. Other COMDATs, weak externals and common symbols are kept
  // once by design.
  bool Exclusive() const {
    return strength == SymbolStrength::Strong ||
           (strength == SymbolStrength::Comdat && selection == ComdatSelection::NoDuplicates);
  }
};

// What the member's own records say about its public symbols.
enum class MemberSymbolsKnown {
  Yes,  // a COFF object, a big object or a short import member
  No,   // an anonymous object (such as a whole-program object), whose symbols are not COFF records
};

// Calls `visit(const MemberSymbol&)` for each public symbol of the member
// whose data is `data`, in the order of its records, and tells whether the
// member's symbols could be read at all. A name may come more than once
// (an ARM64EC import of data's stored name, say). Nothing outside `data` is
// read. Safe to call from many threads at once.
template <class Visit>
MemberSymbolsKnown ForEachMemberSymbol(ByteView data, Visit&& visit);

// A name that an object's records use without defining it: an external
// symbol in no section and of no size.
struct MemberReference {
  std::string_view name;
  ByteView record;
  std::int64_t entry = 0;  // in the symbol table, from 0
};

// As ForEachMemberSymbol, and also calls `use(const MemberReference&)` for
// each reference, both in the order of the records (as a linker meets them).
template <class Define, class Use>
MemberSymbolsKnown ForEachMemberSymbolAndUse(ByteView data, Define&& define, Use&& use);

// The first public symbol of the member named `whole`; a COMDAT's selection
// is looked for only when that symbol is one.
std::optional<MemberSymbol> FindMemberSymbol(ByteView data, std::string_view whole);

// The machine field of a member's data (object, big object or import);
// 0 when it cannot be read.
std::uint16_t MemberMachine(ByteView data);

namespace detail {
using MemberSymbolVisitor = void (*)(void* context, const MemberSymbol& symbol);
MemberSymbolsKnown VisitMemberSymbols(ByteView data, MemberSymbolVisitor visitor, void* context);
using MemberReferenceVisitor = void (*)(void* context, const MemberReference& reference);
MemberSymbolsKnown VisitMemberSymbolsAndUses(ByteView data, MemberSymbolVisitor visitor, void* context,
                                             MemberReferenceVisitor useVisitor, void* useContext);
}  // namespace detail

template <class Visit>
MemberSymbolsKnown ForEachMemberSymbol(ByteView data, Visit&& visit) {
  return detail::VisitMemberSymbols(
      data, [](void* context, const MemberSymbol& symbol) { (*static_cast<std::remove_reference_t<Visit>*>(context))(symbol); },
      &visit);
}

template <class Define, class Use>
MemberSymbolsKnown ForEachMemberSymbolAndUse(ByteView data, Define&& define, Use&& use) {
  return detail::VisitMemberSymbolsAndUses(
      data, [](void* context, const MemberSymbol& symbol) { (*static_cast<std::remove_reference_t<Define>*>(context))(symbol); },
      &define,
      [](void* context, const MemberReference& reference) {
        (*static_cast<std::remove_reference_t<Use>*>(context))(reference);
      },
      &use);
}

}  // namespace velmora
