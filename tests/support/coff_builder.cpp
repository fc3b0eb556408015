/*
 * Collects sections, symbols and strings and turns them into a COFF object, in the regular or the
 * big form. Symbols become bytes as soon as they are added, while sections stay editable until
 * build, which lays out the header, section table, section contents, symbol table and string table
 * in that order. What is not yet known is written as zero and patched later: file pointers once
 * the contents are placed, and the sizes in section symbols through deferredAux_. The form decides
 * the width of a symbol record, which entrySize gives to the code that adds or counts them.
 */
#include "coff_builder.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace velmora::testing {
namespace {

constexpr std::size_t kNameFieldSize = 8;
constexpr std::size_t kStringTableSizeField = 4;

// Offsets count from the start of the table, whose 4-byte size field is not kept in `strings`: the
// first text lands at 4 and, if that was "abc", the next at 8. Equal texts are not merged.
uint32_t AppendString(std::vector<uint8_t>& strings, std::string_view text) {
  const std::size_t offset = kStringTableSizeField + strings.size();
  if (offset + text.size() + 1 > std::numeric_limits<uint32_t>::max()) {
    throw std::length_error("COFF string table exceeds 4 GiB");
  }
  AppendText(strings, text);
  strings.push_back(0);
  return static_cast<uint32_t>(offset);
}

// Writes an 8-byte name field at `offset`. Long symbol names use the
// {0, offset} form; long section names use the "/<decimal offset>" form.
void PutName(std::vector<uint8_t>& out, std::size_t offset, std::string_view name,
             std::vector<uint8_t>& strings, bool sectionName) {
  if (out.size() < offset + kNameFieldSize) out.resize(offset + kNameFieldSize);
  std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(offset), kNameFieldSize, uint8_t{0});
  // A name of exactly 8 characters fills the field with no NUL; a shorter one is ended by the
  // zeros just written.
  if (name.size() <= kNameFieldSize) {
    std::copy(name.begin(), name.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
    return;
  }
  const uint32_t stringOffset = AppendString(strings, name);
  if (!sectionName) {
    // The first four bytes stay zero, which marks the other four as an offset rather than text.
    PutU32(out, offset + 4, stringOffset);
    return;
  }
  // append rather than "/" + text: GCC 12 warns of a false overlap there at -O3.
  const std::string reference = std::string("/").append(std::to_string(stringOffset));
  // Beside the slash there is room for seven digits, so the largest offset that fits is 9999999.
  if (reference.size() > kNameFieldSize) {
    throw std::length_error("section name offset does not fit a \"/<decimal>\" name field");
  }
  std::copy(reference.begin(), reference.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
}

uint32_t BigCountField(std::size_t count, const char* what) {
  if (count > std::numeric_limits<uint32_t>::max()) {
    throw std::length_error(std::string("too many ") + what + " for a 32-bit count");
  }
  return static_cast<uint32_t>(count);
}

uint16_t CountField(std::size_t count, const char* what) {
  if (count > std::numeric_limits<uint16_t>::max()) {
    throw std::length_error(std::string("too many ") + what + " for a 16-bit count");
  }
  return static_cast<uint16_t>(count);
}

uint8_t CountAux(std::size_t count) {
  if (count > std::numeric_limits<uint8_t>::max()) {
    throw std::length_error("too many auxiliary records for one symbol");
  }
  return static_cast<uint8_t>(count);
}

uint32_t OffsetField(std::size_t offset) {
  if (offset > std::numeric_limits<uint32_t>::max()) {
    throw std::length_error("COFF image exceeds 4 GiB");
  }
  return static_cast<uint32_t>(offset);
}

}  // namespace

AuxRecord SectionDefinitionAux(uint32_t length, uint16_t numberOfRelocations,
                               uint16_t numberOfLinenumbers, uint32_t checkSum, int16_t number,
                               uint8_t selection) {
  std::vector<uint8_t> bytes;
  AppendU32(bytes, length);
  AppendU16(bytes, numberOfRelocations);
  AppendU16(bytes, numberOfLinenumbers);
  AppendU32(bytes, checkSum);
  AppendU16(bytes, static_cast<uint16_t>(number));
  bytes.push_back(selection);
  // The fields above make 15 bytes; value-initialising the record keeps the rest zero, and
  // addSectionSymbol puts the high half of a section number there for a big object.
  AuxRecord record{};
  std::copy(bytes.begin(), bytes.end(), record.begin());
  return record;
}

namespace {

// The records of a file name `recordSize` bytes each, NUL padded.
std::vector<uint8_t> FileNameRecords(std::string_view fileName, std::size_t recordSize) {
  // Rounds up, with one record even for an empty name. With 18-byte records, 18 characters fill
  // one and leave no NUL, and 19 take two.
  const std::size_t count = std::max<std::size_t>(1, (fileName.size() + recordSize - 1) / recordSize);
  std::vector<uint8_t> bytes(count * recordSize, 0);
  std::copy(fileName.begin(), fileName.end(), bytes.begin());
  return bytes;
}

}  // namespace

std::vector<AuxRecord> FileNameAux(std::string_view fileName) {
  const std::vector<uint8_t> bytes = FileNameRecords(fileName, coff::kSymbolSize);
  std::vector<AuxRecord> records(bytes.size() / coff::kSymbolSize, AuxRecord{});
  for (std::size_t i = 0; i < bytes.size(); ++i) records[i / coff::kSymbolSize][i % coff::kSymbolSize] = bytes[i];
  return records;
}

std::size_t CoffBuilder::entrySize() const {
  return form_ == ObjectForm::BigObject ? coff::kBigSymbolSize : coff::kSymbolSize;
}

CoffBuilder& CoffBuilder::setMachine(uint16_t machine) {
  machine_ = machine;
  return *this;
}

CoffBuilder& CoffBuilder::setTimeDateStamp(uint32_t stamp) {
  timeDateStamp_ = stamp;
  return *this;
}

CoffBuilder& CoffBuilder::setCharacteristics(uint16_t characteristics) {
  characteristics_ = characteristics;
  return *this;
}

CoffBuilder& CoffBuilder::setOptionalHeader(std::vector<uint8_t> filler) {
  if (form_ == ObjectForm::BigObject) throw std::logic_error("a big object has no optional header");
  // Called for its range check alone, since build casts this size to a 16-bit field.
  CountField(filler.size(), "optional header bytes");
  optionalHeader_ = std::move(filler);
  return *this;
}

int CoffBuilder::addSection(CoffSection section) {
  // The count is tested as it will be with this section, before any state changes.
  if (form_ == ObjectForm::BigObject) {
    BigCountField(sections_.size() + 1, "sections");
  } else {
    CountField(sections_.size() + 1, "sections");
  }
  // Long section names go in now, ahead of later texts, so their offsets stay
  // small enough for the "/<decimal>" form.
  SectionNameField name{section.name, {}};
  PutName(name.field, 0, name.name, strings_, true);
  // sectionNames_ and sections_ must grow together, because build pairs them by index.
  sectionNames_.push_back(std::move(name));
  sections_.push_back(std::move(section));
  return static_cast<int>(sections_.size());
}

// Numbers start at 1, so zero and negative ones throw. Edits made through the reference show up in
// build, which reads the sections afresh.
CoffSection& CoffBuilder::section(int number) {
  if (number < 1 || static_cast<std::size_t>(number) > sections_.size()) {
    throw std::out_of_range("no section number " + std::to_string(number));
  }
  return sections_[static_cast<std::size_t>(number - 1)];
}

int CoffBuilder::sectionCount() const { return static_cast<int>(sections_.size()); }

uint32_t CoffBuilder::addSymbol(const CoffSymbol& symbol) {
  // Taken before the record is added. Auxiliary records count as entries too: after a symbol at
  // index 0 with one auxiliary record, the next symbol gets index 2.
  const uint32_t index = symbolCount();
  const std::size_t start = symbols_.size();
  PutName(symbols_, start, symbol.name, strings_, false);
  AppendU32(symbols_, symbol.value);
  if (form_ == ObjectForm::BigObject) {
    AppendU32(symbols_, static_cast<uint32_t>(symbol.sectionNumber));
  } else {
    AppendU16(symbols_, static_cast<uint16_t>(symbol.sectionNumber));
  }
  AppendU16(symbols_, symbol.type);
  symbols_.push_back(symbol.storageClass);
  symbols_.push_back(CountAux(symbol.aux.size()));
  for (const AuxRecord& aux : symbol.aux) {
    AppendBytes(symbols_, aux);
    // A big object's records are two bytes longer.
    symbols_.resize(symbols_.size() + entrySize() - aux.size(), 0);
  }
  return index;
}

uint32_t CoffBuilder::addSectionSymbol(int number, uint8_t selection, int32_t associatedSection,
                                       uint32_t checkSum) {
  // An unknown number throws here, before any symbol is added.
  const CoffSection& target = section(number);
  CoffSymbol symbol;
  symbol.name = target.name;
  symbol.sectionNumber = number;
  symbol.storageClass = coff::kClassStatic;
  const auto associated = static_cast<uint32_t>(associatedSection);
  // The length and both counts are zero for now; build fills them in from the section.
  AuxRecord aux = SectionDefinitionAux(0, 0, 0, checkSum, static_cast<int16_t>(associated & 0xFFFF), selection);
  if (form_ == ObjectForm::BigObject) {
    // The section number is split in two: 0x12345 leaves 45 23 at bytes 12 and 13 and 01 00 at
    // bytes 16 and 17.
    aux[16] = static_cast<uint8_t>(associated >> 16);
    aux[17] = static_cast<uint8_t>(associated >> 24);
  }
  symbol.aux.push_back(aux);
  const uint32_t index = addSymbol(symbol);
  // The auxiliary record was added last, so it starts one entry before the end. This holds only
  // until something else is appended to symbols_.
  deferredAux_.push_back({symbols_.size() - entrySize(), number});
  return index;
}

uint32_t CoffBuilder::addFileSymbol(std::string_view fileName) {
  CoffSymbol symbol;
  symbol.name = ".file";
  symbol.sectionNumber = coff::kDebugSection;
  symbol.storageClass = coff::kClassFile;
  const uint32_t index = addSymbol(symbol);
  // The name fills whole records of this object's width.
  const std::vector<uint8_t> records = FileNameRecords(fileName, entrySize());
  // The count is the last byte of a symbol record, and addSymbol left it 0 because symbol.aux is
  // empty. It must be set before the name records are appended, while it is still the last byte.
  symbols_[symbols_.size() - 1] = CountAux(records.size() / entrySize());
  // Appended directly, because symbol.aux would pad each piece in a big object and leave zeros
  // inside a long name.
  AppendBytes(symbols_, records);
  return index;
}

uint32_t CoffBuilder::symbolCount() const {
  return static_cast<uint32_t>(symbols_.size() / entrySize());
}

uint32_t CoffBuilder::addString(std::string_view text) { return AppendString(strings_, text); }

std::vector<uint8_t> CoffBuilder::build(CoffLayout* layout) const {
  CoffLayout where;
  // Worked on as a copy, because a renamed section may add a text here; strings_ stays as it was,
  // so a second build starts from the same table.
  std::vector<uint8_t> strings = strings_;
  std::vector<uint8_t> image;

  std::size_t pointerToSymbolTableField = coff::kPointerToSymbolTableField;
  if (form_ == ObjectForm::BigObject) {
    // Zero and 0xFFFF stand where a regular header has its machine and section count, which is how
    // readers recognise the big form.
    AppendU16(image, 0);
    AppendU16(image, 0xFFFF);
    AppendU16(image, 2);  // version
    AppendU16(image, machine_);
    AppendU32(image, timeDateStamp_);
    AppendBytes(image, coff::kBigObjectClassId);
    AppendU32(image, 0);  // size of data
    AppendU32(image, 0);  // flags
    AppendU32(image, 0);  // metadata size
    AppendU32(image, 0);  // metadata offset
    AppendU32(image, static_cast<uint32_t>(sections_.size()));
    AppendU32(image, 0);  // PointerToSymbolTable, filled below
    AppendU32(image, symbolCount());
    pointerToSymbolTableField = coff::kBigPointerToSymbolTableField;
  } else {
    AppendU16(image, machine_);
    AppendU16(image, static_cast<uint16_t>(sections_.size()));
    AppendU32(image, timeDateStamp_);
    AppendU32(image, 0);  // PointerToSymbolTable, filled below
    AppendU32(image, symbolCount());
    AppendU16(image, static_cast<uint16_t>(optionalHeader_.size()));
    AppendU16(image, characteristics_);
    AppendBytes(image, optionalHeader_);
  }

  where.sectionTableOffset = image.size();
  // The headers form one contiguous table, so they are all written before any contents, and their
  // three pointers stay zero until the next loop knows them.
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    const CoffSection& s = sections_[i];
    const std::size_t header = image.size();
    where.sectionHeaderOffsets.push_back(header);
    // The field encoded by addSection is reused while the name is unchanged. A section renamed
    // through section() is encoded anew, and a long new name goes to the end of the local string
    // table.
    if (s.name == sectionNames_[i].name) {
      AppendBytes(image, sectionNames_[i].field);
    } else {
      PutName(image, header, s.name, strings, true);
    }
    AppendU32(image, s.virtualSize);
    AppendU32(image, s.virtualAddress);
    AppendU32(image, OffsetField(s.data.size()));
    AppendU32(image, 0);  // PointerToRawData
    AppendU32(image, 0);  // PointerToRelocations
    AppendU32(image, 0);  // PointerToLinenumbers
    AppendU16(image, CountField(s.relocations.size(), "relocations"));
    AppendU16(image, CountField(s.lineNumbers.size(), "line numbers"));
    AppendU32(image, s.characteristics);
  }

  // Each section's raw data, then its relocations, then its line numbers.
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    const CoffSection& s = sections_[i];
    const std::size_t header = where.sectionHeaderOffsets[i];
    // Zero remains, in the header and in the layout, for a part the section does not have.
    std::size_t rawData = 0, relocations = 0, lineNumbers = 0;
    if (!s.data.empty()) {
      rawData = image.size();
      AppendBytes(image, s.data);
    }
    if (!s.relocations.empty()) {
      relocations = image.size();
      for (const CoffRelocation& r : s.relocations) {
        AppendU32(image, r.virtualAddress);
        AppendU32(image, r.symbolTableIndex);
        AppendU16(image, r.type);
      }
    }
    if (!s.lineNumbers.empty()) {
      lineNumbers = image.size();
      for (const CoffLineNumber& l : s.lineNumbers) {
        AppendU32(image, l.symbolIndexOrAddress);
        AppendU16(image, l.lineNumber);
      }
    }
    PutU32(image, header + coff::kPointerToRawDataField, OffsetField(rawData));
    PutU32(image, header + coff::kPointerToRelocationsField, OffsetField(relocations));
    PutU32(image, header + coff::kPointerToLinenumbersField, OffsetField(lineNumbers));
    where.rawDataOffsets.push_back(rawData);
    where.relocationOffsets.push_back(relocations);
    where.lineNumberOffsets.push_back(lineNumbers);
  }

  where.symbolTableOffset = image.size();
  // The field's place depends on the form, so it was chosen together with the header above.
  PutU32(image, pointerToSymbolTableField, OffsetField(where.symbolTableOffset));
  AppendBytes(image, symbols_);
  // Sizes are read now, so edits made after addSectionSymbol are included. The symbol table must
  // already be in the image, as these patches overwrite its bytes. The casts lose nothing, since
  // CountField checked both counts in the header loop.
  for (const DeferredSectionAux& deferred : deferredAux_) {
    const CoffSection& s = sections_[static_cast<std::size_t>(deferred.section - 1)];
    const std::size_t aux = where.symbolTableOffset + deferred.auxOffset;
    PutU32(image, aux, OffsetField(s.data.size()));
    PutU16(image, aux + 4, static_cast<uint16_t>(s.relocations.size()));
    PutU16(image, aux + 6, static_cast<uint16_t>(s.lineNumbers.size()));
  }

  where.stringTableOffset = image.size();
  // The size includes its own four bytes, so a table without texts is written as 4.
  AppendU32(image, OffsetField(kStringTableSizeField + strings.size()));
  AppendBytes(image, strings);

  if (layout) *layout = std::move(where);
  return image;
}

}  // namespace velmora::testing
