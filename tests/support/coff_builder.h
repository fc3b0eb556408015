// Builds i386 COFF object images byte by byte, for tests and benchmark inputs,
// in the regular form or as big objects (56-byte header, 20-byte symbols).
// The builder fills every pointer and count itself; a malformed fixture is made
// by patching the built image afterwards (PutU16/PutU32 at the field offsets
// below, or image.resize() to truncate).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"

namespace velmora::testing {

namespace coff {

inline constexpr uint16_t kMachineI386 = 0x014C;

inline constexpr std::size_t kFileHeaderSize = 20;
inline constexpr std::size_t kBigObjectHeaderSize = 56;
inline constexpr std::size_t kSectionHeaderSize = 40;
inline constexpr std::size_t kSymbolSize = 18;
inline constexpr std::size_t kBigSymbolSize = 20;
inline constexpr std::size_t kRelocationSize = 10;
inline constexpr std::size_t kLineNumberSize = 6;

// Field offsets inside the file header.
inline constexpr std::size_t kMachineField = 0;
inline constexpr std::size_t kNumberOfSectionsField = 2;
inline constexpr std::size_t kTimeDateStampField = 4;
inline constexpr std::size_t kPointerToSymbolTableField = 8;
inline constexpr std::size_t kNumberOfSymbolsField = 12;
inline constexpr std::size_t kSizeOfOptionalHeaderField = 16;
inline constexpr std::size_t kCharacteristicsField = 18;

// Field offsets inside a big object's header (and, up to the metadata
// offset, inside every header that begins 00 00 FF FF with a version of 1
// or more).
inline constexpr std::size_t kAnonymousVersionField = 4;
inline constexpr std::size_t kAnonymousMachineField = 6;
inline constexpr std::size_t kAnonymousTimeDateStampField = 8;
inline constexpr std::size_t kAnonymousClassIdField = 12;
inline constexpr std::size_t kAnonymousSizeOfDataField = 28;
inline constexpr std::size_t kAnonymousFlagsField = 32;
inline constexpr std::size_t kAnonymousMetaDataSizeField = 36;
inline constexpr std::size_t kAnonymousMetaDataOffsetField = 40;
inline constexpr std::size_t kBigNumberOfSectionsField = 44;
inline constexpr std::size_t kBigPointerToSymbolTableField = 48;
inline constexpr std::size_t kBigNumberOfSymbolsField = 52;

// Class ids as they lie on disk: the big object's, and the whole-program
// (/GL) object's.
inline constexpr std::array<uint8_t, 16> kBigObjectClassId = {0xC7, 0xA1, 0xBA, 0xD1, 0xEE, 0xBA, 0xA9, 0x4B,
                                                              0xAF, 0x20, 0xFA, 0xF6, 0x6A, 0xA4, 0xDC, 0xB8};
inline constexpr std::array<uint8_t, 16> kWholeProgramClassId = {0x38, 0xFE, 0xB3, 0x0C, 0xA5, 0xD9, 0xAB, 0x4D,
                                                                 0xAC, 0x9B, 0xD6, 0xB6, 0x22, 0x26, 0x53, 0xC2};

// Field offsets inside a section header.
inline constexpr std::size_t kSectionNameField = 0;
inline constexpr std::size_t kVirtualSizeField = 8;
inline constexpr std::size_t kVirtualAddressField = 12;
inline constexpr std::size_t kSizeOfRawDataField = 16;
inline constexpr std::size_t kPointerToRawDataField = 20;
inline constexpr std::size_t kPointerToRelocationsField = 24;
inline constexpr std::size_t kPointerToLinenumbersField = 28;
inline constexpr std::size_t kNumberOfRelocationsField = 32;
inline constexpr std::size_t kNumberOfLinenumbersField = 34;
inline constexpr std::size_t kSectionCharacteristicsField = 36;

// Special section numbers.
inline constexpr int16_t kUndefinedSection = 0;
inline constexpr int16_t kAbsoluteSection = -1;
inline constexpr int16_t kDebugSection = -2;

// Storage classes.
inline constexpr uint8_t kClassExternal = 2;
inline constexpr uint8_t kClassStatic = 3;
inline constexpr uint8_t kClassLabel = 6;
inline constexpr uint8_t kClassFunction = 101;
inline constexpr uint8_t kClassFile = 103;
inline constexpr uint8_t kClassWeakExternal = 105;

// Symbol type of a function (complex type "function" in the high nibble).
inline constexpr uint16_t kTypeFunction = 0x20;

// i386 relocation types.
inline constexpr uint16_t kRelI386Dir32 = 0x0006;
inline constexpr uint16_t kRelI386Dir32Nb = 0x0007;
inline constexpr uint16_t kRelI386Section = 0x000A;
inline constexpr uint16_t kRelI386SecRel = 0x000B;
inline constexpr uint16_t kRelI386Rel32 = 0x0014;

// Section characteristics.
inline constexpr uint32_t kScnCode = 0x00000020;
inline constexpr uint32_t kScnInitializedData = 0x00000040;
inline constexpr uint32_t kScnUninitializedData = 0x00000080;
inline constexpr uint32_t kScnLnkComdat = 0x00001000;
inline constexpr uint32_t kScnAlign4 = 0x00300000;
inline constexpr uint32_t kScnAlign16 = 0x00500000;
inline constexpr uint32_t kScnMemExecute = 0x20000000;
inline constexpr uint32_t kScnMemRead = 0x40000000;
inline constexpr uint32_t kScnMemWrite = 0x80000000;

// COMDAT selection values of a section-definition auxiliary record.
inline constexpr uint8_t kSelectNoDuplicates = 1;
inline constexpr uint8_t kSelectAny = 2;
inline constexpr uint8_t kSelectAssociative = 5;

}  // namespace coff

using AuxRecord = std::array<uint8_t, coff::kSymbolSize>;

struct CoffRelocation {
  uint32_t virtualAddress = 0;
  uint32_t symbolTableIndex = 0;
  uint16_t type = 0;
};

struct CoffLineNumber {
  uint32_t symbolIndexOrAddress = 0;  // symbol index when lineNumber is 0
  uint16_t lineNumber = 0;
};

struct CoffSection {
  // Up to 8 bytes go into the header (no NUL when exactly 8); a longer name is
  // placed in the string table when the section is added (or by build(), if
  // changed since) and the header gets "/<offset>".
  std::string name;
  uint32_t virtualSize = 0;
  uint32_t virtualAddress = 0;
  std::vector<uint8_t> data;  // empty: SizeOfRawData and PointerToRawData are 0
  std::vector<CoffRelocation> relocations;
  std::vector<CoffLineNumber> lineNumbers;
  uint32_t characteristics = 0;
};

struct CoffSymbol {
  // Up to 8 bytes are stored in the record; a longer name goes to the string
  // table automatically.
  std::string name;
  uint32_t value = 0;
  int32_t sectionNumber = coff::kUndefinedSection;  // 16 bits in a regular object
  uint16_t type = 0;
  uint8_t storageClass = coff::kClassExternal;
  std::vector<AuxRecord> aux;
};

// Where build() put each part, so a test can patch fields of the result.
struct CoffLayout {
  std::size_t sectionTableOffset = 0;
  // One entry per section, in section order; 0 where the part is empty.
  std::vector<std::size_t> sectionHeaderOffsets;
  std::vector<std::size_t> rawDataOffsets;
  std::vector<std::size_t> relocationOffsets;
  std::vector<std::size_t> lineNumberOffsets;
  std::size_t symbolTableOffset = 0;
  std::size_t stringTableOffset = 0;
};

// Section-definition auxiliary record of a regular object: Length, NumberOfRelocations,
// NumberOfLinenumbers, CheckSum, Number, Selection and 3 pad bytes.
AuxRecord SectionDefinitionAux(uint32_t length, uint16_t numberOfRelocations,
                               uint16_t numberOfLinenumbers, uint32_t checkSum = 0,
                               int16_t number = 0, uint8_t selection = 0);

// File-name text spread over as many records as it needs, NUL padded (none
// when the text exactly fills its records); an empty name gives one record.
std::vector<AuxRecord> FileNameAux(std::string_view fileName);

enum class ObjectForm { Regular, BigObject };

class CoffBuilder {
 public:
  explicit CoffBuilder(ObjectForm form = ObjectForm::Regular) : form_(form) {}

  CoffBuilder& setMachine(uint16_t machine);
  CoffBuilder& setTimeDateStamp(uint32_t stamp);
  CoffBuilder& setCharacteristics(uint16_t characteristics);
  // Filler placed between the file header and the section table; its size
  // becomes SizeOfOptionalHeader. Regular objects only.
  CoffBuilder& setOptionalHeader(std::vector<uint8_t> filler);

  // Returns the new section's 1-based number.
  int addSection(CoffSection section);
  // `number` is 1-based, as returned by addSection.
  CoffSection& section(int number);
  int sectionCount() const;

  // Returns the symbol table index of the new record; its aux records follow it.
  uint32_t addSymbol(const CoffSymbol& symbol);
  // Static symbol named like section `number`, with a section-definition aux
  // record whose Length and counts are taken from that section when build()
  // runs, so relocations added later are counted. A big object's record
  // holds the associated section's high 16 bits at offset 16.
  uint32_t addSectionSymbol(int number, uint8_t selection = 0, int32_t associatedSection = 0,
                            uint32_t checkSum = 0);
  // ".file" symbol in the debug section carrying `fileName` in aux records
  // (20 bytes of it a record in a big object).
  uint32_t addFileSymbol(std::string_view fileName);
  // Records in the symbol table so far, auxiliary records included; this is
  // the index the next symbol gets.
  uint32_t symbolCount() const;

  // Appends NUL-terminated text to the string table and returns its offset
  // (counted from the table's start, size field included).
  uint32_t addString(std::string_view text);

  std::vector<uint8_t> build(CoffLayout* layout = nullptr) const;

 private:
  // A section's name as it was when added, with its encoded header field.
  struct SectionNameField {
    std::string name;
    std::vector<uint8_t> field;
  };

  struct DeferredSectionAux {
    std::size_t auxOffset;  // into symbols_
    int section;
  };

  std::size_t entrySize() const;

  ObjectForm form_;
  uint16_t machine_ = coff::kMachineI386;
  uint32_t timeDateStamp_ = 0;
  uint16_t characteristics_ = 0;
  std::vector<uint8_t> optionalHeader_;
  std::vector<CoffSection> sections_;
  std::vector<SectionNameField> sectionNames_;
  std::vector<uint8_t> symbols_;       // encoded records, entrySize() bytes each
  std::vector<DeferredSectionAux> deferredAux_;
  std::vector<uint8_t> strings_;  // string table text after the size field
};

}  // namespace velmora::testing
