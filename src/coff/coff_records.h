// The records of a COFF object image as they lie in the file, and the reader
// that finds them: every record is read whole through ByteView, so a record
// that does not lie wholly inside the image is not there at all.
#pragma once

#include <cstdint>
#include <optional>

#include "archive/byte_view.h"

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

struct Symbol {
  SymbolName name;
  Le32 value;
  LeI16 sectionNumber;
  Le16 type;
  std::uint8_t storageClass;
  std::uint8_t numberOfAuxSymbols;
};
static_assert(sizeof(Symbol) == 18);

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

// Any other auxiliary record, as words, half-words and bytes.
struct AuxWords {
  Le32 word0;
  Le32 word1;
  Le32 word2;
  LeI16 half6;
  Le16 half7;
  std::uint8_t byte16;
  std::uint8_t byte17;
};
static_assert(sizeof(AuxWords) == 18);

inline constexpr std::uint16_t kRelocDir32 = 0x0006;
inline constexpr std::uint16_t kRelocRel32 = 0x0014;
inline constexpr std::int16_t kSymUndefined = 0;
inline constexpr std::int16_t kSymAbsolute = -1;
inline constexpr std::int16_t kSymDebug = -2;
inline constexpr std::uint8_t kClassStatic = 3;
inline constexpr std::uint8_t kClassFile = 103;

// Finds the records of one object image. Offsets stored in the image count
// from its start; tables are found where the header and section headers say,
// and sums of 32-bit fields are made in 64 bits so they never wrap (except
// the string table's offset, which wraps like the fields it comes from).
class CoffReader {
 public:
  explicit CoffReader(ByteView image) : image_(image), header_(ReadRecord<FileHeader>(image, 0)) {}

  ByteView image() const { return image_; }
  const std::optional<Record<FileHeader>>& header() const { return header_; }

  // Section headers follow the file header and its optional header.
  std::int64_t SectionTableOffset() const { return sizeof(FileHeader) + (header_ ? header_->fields.sizeOfOptionalHeader : 0); }
  ByteView SectionTable() const {
    return image_.Sub(SectionTableOffset(), static_cast<std::int64_t>(sizeof(SectionHeader)) * SectionCount());
  }
  std::uint16_t SectionCount() const { return header_ ? header_->fields.numberOfSections.value() : 0; }
  // Section header `i` (from 0), and whether the image ends right after it.
  std::optional<Record<SectionHeader>> Section(std::int64_t i) const {
    return ReadRecord<SectionHeader>(image_, SectionOffset(i));
  }
  bool EndsAfterSection(std::int64_t i) const {
    return SectionOffset(i + 1) >= static_cast<std::int64_t>(image_.size());
  }

  ByteView Relocations(const SectionHeader& section) const {
    return image_.Sub(section.pointerToRelocations, static_cast<std::int64_t>(sizeof(Relocation)) * section.numberOfRelocations);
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
  ByteView SymbolTable() const {
    return image_.Sub(SymbolTableOffset(), static_cast<std::int64_t>(sizeof(Symbol)) * SymbolCount());
  }
  // Entry j (from 0) of the symbol table, read as a symbol or as an auxiliary
  // record of type T.
  template <class T = Symbol>
  std::optional<Record<T>> Entry(std::int64_t j) const {
    static_assert(sizeof(T) == sizeof(Symbol));
    return ReadRecord<T>(image_, SymbolTableOffset() + static_cast<std::int64_t>(sizeof(Symbol)) * j);
  }
  // Entries j to j + count - 1, as far as they lie wholly inside the image.
  ByteView WholeEntries(std::int64_t j, std::int64_t count) const {
    const std::int64_t first = SymbolTableOffset() + static_cast<std::int64_t>(sizeof(Symbol)) * j;
    while (count > 0 && !image_.Contains(first, static_cast<std::int64_t>(sizeof(Symbol)) * count)) --count;
    return image_.Sub(first, static_cast<std::int64_t>(sizeof(Symbol)) * count);
  }

  // The string table follows the symbol table; its offset wraps at 32 bits
  // like the fields it is computed from.
  std::uint32_t StringTableOffset() const {
    return static_cast<std::uint32_t>(SymbolTableOffset() + 18u * SymbolCount());
  }
  // Its size field; nothing without a file header or outside the image.
  std::optional<Record<LittleEndian<std::int32_t>>> StringTableSize() const {
    if (!header_) return std::nullopt;
    return ReadRecord<LittleEndian<std::int32_t>>(image_, StringTableOffset());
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
  std::optional<Record<FileHeader>> header_;
};

}  // namespace velmora::coff
