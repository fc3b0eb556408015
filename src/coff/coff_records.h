// The records of a COFF object image as they lie in the file, and the reader
// that finds them: every record is read whole through ByteView, so a record
// that does not lie wholly inside the image is not there at all.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/byte_view.h"
#include "coff/object_kind.h"

namespace velmora::coff {

struct FileHeader {
  Le16 machine;
  Le16 numberOfSections;
  Le32 timeDateStamp;
  Le32 pointerToSymbolTable;
  Le32 numberOfSymbols;
  Le16 sizeOfOptionalHeader;
  Le16 characteristics;
};
static_assert(sizeof(FileHeader) == 20);

struct SectionHeader {
  char name[8];
  Le32 virtualSize;
  Le32 virtualAddress;
  Le32 sizeOfRawData;
  Le32 pointerToRawData;
  Le32 pointerToRelocations;
  Le32 pointerToLinenumbers;
  Le16 numberOfRelocations;
  Le16 numberOfLinenumbers;
  Le32 characteristics;
};
static_assert(sizeof(SectionHeader) == 40);

struct Relocation {
  Le32 virtualAddress;
  Le32 symbolTableIndex;
  Le16 type;
};
static_assert(sizeof(Relocation) == 10);

struct LineNumber {
  Le32 symbolIndexOrAddress;
  Le16 lineNumber;
};
static_assert(sizeof(LineNumber) == 6);

// A symbol's name: eight bytes of text, or zeroes and an offset into the
// string table.
struct StringTableRef {
  Le32 zeroes;
  Le32 offset;
};
union SymbolName {
  char shortName[8];
  StringTableRef longName;
};

// A symbol table entry. A regular object's section number is 16 bits wide
// and its entries 18 bytes; a big object's is 32 bits and its entries 20.
template <class SectionNumber>
struct SymbolOf {
  SymbolName name;
  Le32 value;
  SectionNumber sectionNumber;
  Le16 type;
  std::uint8_t storageClass;
  std::uint8_t numberOfAuxSymbols;
};
using Symbol = SymbolOf<LeI16>;
using BigSymbol = SymbolOf<LeI32>;
static_assert(sizeof(Symbol) == 18);
static_assert(sizeof(BigSymbol) == 20);

// The auxiliary record of a section's static symbol.
struct AuxSectionDefinition {
  Le32 length;
  Le16 numberOfRelocations;
  Le16 numberOfLinenumbers;
  Le32 checkSum;
  LeI16 number;
  std::uint8_t selection;
  std::uint8_t unused[3];
};
static_assert(sizeof(AuxSectionDefinition) == 18);

// The same in a big object: the associated section's number is 32 bits, its
// high half after the selection.
struct BigAuxSectionDefinition {
  Le32 length;
  Le16 numberOfRelocations;
  Le16 numberOfLinenumbers;
  Le32 checkSum;
  Le16 numberLow;
  std::uint8_t selection;
  std::uint8_t unused;
  Le16 numberHigh;
  std::uint8_t unused2[2];
};
static_assert(sizeof(BigAuxSectionDefinition) == 20);

// The machine field of an object's data of the given kind: the file
// header's for a regular object, the signature-led header's for the others;
// nothing when its two bytes do not lie inside.
inline std::optional<Record<Le16>> ReadMachine(ByteView data, ObjectKind kind) {
  const std::int64_t at = kind == ObjectKind::Regular ? offsetof(FileHeader, machine) : offsetof(AnonymousHeader, machine);
  return ReadRecord<Le16>(data, at);
}

// A section with more relocations than a 16-bit count holds has this flag and
// a count of kRelocationCountOverflow; its first relocation record's address
// then holds the true count, that record included.
inline constexpr std::uint32_t kSectionRelocationsOverflow = 0x01000000;
inline constexpr std::uint16_t kRelocationCountOverflow = 0xFFFF;
inline constexpr std::uint16_t kRelocDir32 = 0x0006;
inline constexpr std::uint16_t kRelocRel32 = 0x0014;
inline constexpr std::int16_t kSymUndefined = 0;
inline constexpr std::int16_t kSymAbsolute = -1;
inline constexpr std::int16_t kSymDebug = -2;
inline constexpr std::uint8_t kClassStatic = 3;
inline constexpr std::uint8_t kClassFile = 103;

// The widths of the two forms of an object. A regular object begins with a
// file header, which an optional header may follow; a big object with its
// 56-byte header. Everything else follows from the records' sizes.
struct RegularLayout {
  using Header = FileHeader;
  using Symbol = coff::Symbol;
  using AuxSectionDefinition = coff::AuxSectionDefinition;
  static std::int64_t SectionTableOffset(const Header& header) {
    return sizeof(Header) + header.sizeOfOptionalHeader.value();
  }
};
struct BigObjectLayout {
  using Header = BigObjectHeader;
  using Symbol = BigSymbol;
  using AuxSectionDefinition = BigAuxSectionDefinition;
  static std::int64_t SectionTableOffset(const Header&) { return sizeof(Header); }
};

// A section-definition record's associated section: the number and the
// bytes it is read from (in a big object, from its low half to its high one).
struct AssociatedSection {
  std::int32_t number;
  ByteView bytes;
};
inline AssociatedSection AssociatedSectionOf(const Record<AuxSectionDefinition>& aux) {
  return {aux->number, aux.Of(aux->number)};
}
inline AssociatedSection AssociatedSectionOf(const Record<BigAuxSectionDefinition>& aux) {
  const ByteView low = aux.Of(aux->numberLow);
  const ByteView high = aux.Of(aux->numberHigh);
  const auto number = static_cast<std::int32_t>(static_cast<std::uint32_t>(aux->numberLow.value()) |
                                                static_cast<std::uint32_t>(aux->numberHigh.value()) << 16);
  return {number, ByteView(low.data(), static_cast<std::size_t>(high.data() + high.size() - low.data()))};
}

// Finds the records of one object image, of either form. Offsets stored in
// the image count from its start; tables are found where the header and
// section headers say, and sums of 32-bit fields are made in 64 bits so they
// never wrap (except the string table's offset, which wraps like the fields
// it comes from).
template <class Layout>
class CoffReader {
 public:
  using Header = typename Layout::Header;
  using Symbol = typename Layout::Symbol;
  static constexpr std::int64_t kEntrySize = sizeof(Symbol);

  explicit CoffReader(ByteView image) : image_(image), header_(ReadRecord<Header>(image, 0)) {}

  ByteView image() const { return image_; }
  const std::optional<Record<Header>>& header() const { return header_; }
  // The bytes of a header field; none without a header.
  template <class F>
  ByteView HeaderField(F Header::*field) const {
    return header_ ? header_->Of(header_->fields.*field) : ByteView();
  }

  // Section headers follow the object's header (and a regular object's
  // optional header).
  std::int64_t SectionTableOffset() const {
    return header_ ? Layout::SectionTableOffset(header_->fields) : static_cast<std::int64_t>(sizeof(Header));
  }
  ByteView SectionTable() const {
    return image_.Sub(SectionTableOffset(), static_cast<std::int64_t>(sizeof(SectionHeader)) * SectionCount());
  }
  std::uint32_t SectionCount() const { return header_ ? header_->fields.numberOfSections.value() : 0; }
  // Section header `i` (from 0), and whether the image ends right after it.
  std::optional<Record<SectionHeader>> Section(std::int64_t i) const {
    return ReadRecord<SectionHeader>(image_, SectionOffset(i));
  }
  bool EndsAfterSection(std::int64_t i) const {
    return SectionOffset(i + 1) >= static_cast<std::int64_t>(image_.size());
  }

  // How many records a section's relocation table holds: its count field, or
  // past that field's reach, the count its first record holds where that
  // record can be read.
  std::uint32_t RelocationRecordCount(const SectionHeader& section) const {
    const std::uint16_t field = section.numberOfRelocations;
    if (field != kRelocationCountOverflow || (section.characteristics & kSectionRelocationsOverflow) == 0) return field;
    const auto first = RelocationRow(section, 1);
    return first && first->fields.virtualAddress > field ? first->fields.virtualAddress.value() : field;
  }
  ByteView Relocations(const SectionHeader& section) const {
    return image_.Sub(section.pointerToRelocations,
                      static_cast<std::int64_t>(sizeof(Relocation)) * RelocationRecordCount(section));
  }
  // Row k (from 1) of a section's relocations or line numbers.
  std::optional<Record<Relocation>> RelocationRow(const SectionHeader& section, std::int64_t k) const {
    return ReadRecord<Relocation>(image_, section.pointerToRelocations + static_cast<std::int64_t>(sizeof(Relocation)) * (k - 1));
  }
  ByteView LineNumbers(const SectionHeader& section) const {
    return image_.Sub(section.pointerToLinenumbers, static_cast<std::int64_t>(sizeof(LineNumber)) * section.numberOfLinenumbers);
  }
  std::optional<Record<LineNumber>> LineNumberRow(const SectionHeader& section, std::int64_t k) const {
    return ReadRecord<LineNumber>(image_, section.pointerToLinenumbers + static_cast<std::int64_t>(sizeof(LineNumber)) * (k - 1));
  }

  std::uint32_t SymbolTableOffset() const { return header_ ? header_->fields.pointerToSymbolTable.value() : 0; }
  std::uint32_t SymbolCount() const { return header_ ? header_->fields.numberOfSymbols.value() : 0; }
  ByteView SymbolTable() const { return image_.Sub(SymbolTableOffset(), kEntrySize * SymbolCount()); }
  // Entry j (from 0) of the symbol table, read as a symbol or as an auxiliary
  // record of type T.
  template <class T = Symbol>
  std::optional<Record<T>> Entry(std::int64_t j) const {
    static_assert(sizeof(T) == sizeof(Symbol));
    return ReadRecord<T>(image_, SymbolTableOffset() + kEntrySize * j);
  }
  // Entries j to j + count - 1, as far as they lie wholly inside the image.
  ByteView WholeEntries(std::int64_t j, std::int64_t count) const {
    const std::int64_t first = SymbolTableOffset() + kEntrySize * j;
    const std::int64_t size = static_cast<std::int64_t>(image_.size());
    const std::int64_t room = first >= 0 && first <= size ? (size - first) / kEntrySize : 0;
    return image_.Sub(first, kEntrySize * std::clamp<std::int64_t>(count, 0, room));
  }

  // The string table follows the symbol table; its offset wraps at 32 bits
  // like the fields it is computed from.
  std::uint32_t StringTableOffset() const {
    return static_cast<std::uint32_t>(SymbolTableOffset() + static_cast<std::uint32_t>(kEntrySize) * SymbolCount());
  }
  // Its size field; nothing without a header or outside the image.
  std::optional<Record<LeI32>> StringTableSize() const {
    if (!header_) return std::nullopt;
    return ReadRecord<LeI32>(image_, StringTableOffset());
  }
  // The NUL-terminated text at `position` of the string table, looking at no
  // more than `maxBytes` bytes.
  ByteView::CString StringAt(std::int64_t position, std::size_t maxBytes = SIZE_MAX) const {
    return image_.CStringAt(static_cast<std::int64_t>(StringTableOffset()) + position, maxBytes);
  }
  bool HasStringByte(std::int64_t position) const {
    return image_.Contains(static_cast<std::int64_t>(StringTableOffset()) + position, 1);
  }

 private:
  std::int64_t SectionOffset(std::int64_t i) const {
    return SectionTableOffset() + static_cast<std::int64_t>(sizeof(SectionHeader)) * i;
  }

  ByteView image_;
  std::optional<Record<Header>> header_;
};

}  // namespace velmora::coff
