/*
 * Turns one COFF object image into lines of text in a report pane, tying the lines to the image
 * bytes they come from. ReportCoffObject picks the regular or the big-object layout, and a single
 * run then writes the header, the sections with their relocations and line numbers, the symbols
 * and the strings, and hands the image to the hex view last. A block whose data is cut short
 * returns by itself, so the blocks after it still run. The section data total builds up while the
 * sections are written, so it can only be printed after them.
 */
#include "coff/coff_report.h"

#include <cstdint>
#include <optional>

#include "core/stamp_to_date.h"
#include "coff/anonymous_object.h"
#include "coff/coff_records.h"
#include "coff/object_kind.h"

namespace velmora {
namespace {

// Append takes the placeholder arguments and then a list of byte views, one for each text line of
// the format, in order. This heading opens with two blank lines, so the image goes third, after
// two empty views. Adding or removing a line break in a format means changing the view list at its
// calls too.
const ReportFormat kObjectHeading("\r\n\r\n◆◆Obj数据：◆◆\r\n");
const ReportFormat kFileHeaderHeading("▲头信息▲\r\n");
// Carries the block's heading itself, so kFileHeaderHeading is written only where no header could
// be read or where the big form lists its own fields.
const ReportFormat kFileHeaderMachine("▲头信息▲\r\n标识：0x%04x \r\n段数：%d \r\n");
const ReportFormat kFileHeaderDate("日期：%d年%d月%d日 (值：0x%x)\r\n");
const ReportFormat kFileHeaderRest("符号表偏移量：0x%08x \r\n符号个数：%d \r\n可选头大小：%d \r\n文件属性：%d \r\n");
const ReportFormat kBigObjectClass("大对象");
const ReportFormat kBigObjectTables("段数：%d \r\n符号表偏移量：0x%08x \r\n符号个数：%d \r\n");

const ReportFormat kSectionTableHeading("\r\n▲段表信息▲\r\n[段数：%d] \r\n");
const ReportFormat kSectionName("●段名：%s\r\n");
const ReportFormat kSectionVirtual("VirtualSize(Obj中应为0)：%x \r\nVirtualAddress(Obj中应为0)：%x\r\n");
const ReportFormat kSectionRaw("段长度：%x \r\n段偏移：%x\r\n");
const ReportFormat kSectionTables("重定位数据偏移：%d \r\n行号数据偏移：%d\r\n重定位数：%d \r\n行号数：%d\r\n");
const ReportFormat kSectionCharacteristics("段属性：%x / %d\r\n");
const ReportFormat kLineEnd("\r\n");
const ReportFormat kNone("无\r\n");

const ReportFormat kRelocationHeading("【重定位表信息】\r\n");
const ReportFormat kRelocation("%d、\r\n代码地址：%d\r\n符号表索引：%d\r\n");
const ReportFormat kRelocationNamedType("属性：%x (%s)\r\n");
const ReportFormat kRelocationType("属性：%x / %d\r\n");
const ReportFormat kRel32Name("相对偏移地址");
const ReportFormat kDir32Name("虚拟地址");

const ReportFormat kLineNumberHeading("【行号表信息】\r\n");
const ReportFormat kLineNumberTable("【行号表信息】\r\n偏移：0x%x / %d\r\n");
const ReportFormat kLineNumber("%d、\r\n索引：%d\r\n行号：%d\r\n");

const ReportFormat kSectionDataTotal("段数据总长：%d\r\n");

const ReportFormat kSymbolTableHeading("\r\n▲符号表信息▲\r\n偏移：0x%x / %d\r\n符号数：%d\r\n");
const ReportFormat kSymbolLongName("%d、符号名：%s\r\n 偏移：%x\r\n");
const ReportFormat kSymbolName("%d、符号名：%s\r\n");
const ReportFormat kSymbolValue("  值(地址)：%x\r\n");
const ReportFormat kSymbolExternal("  所在区段：%d (外部符号)\r\n");
const ReportFormat kSymbolAbsolute("  所在区段：%d (常量值)\r\n");
const ReportFormat kSymbolDebug("  所在区段：%d (调试符号)\r\n");
const ReportFormat kSymbolSection("  所在区段：%d\r\n");
const ReportFormat kSymbolType("  符号类型：%d\r\n");
const ReportFormat kSymbolClass("  符号存储类型：%d\r\n  附加记录数：%d\r\n");
const ReportFormat kAuxSourceFile("  附加信息(源文件名)：%s\r\n");
const ReportFormat kAuxDebugText("  附加信息(调试符号)：%s\r\n");
const ReportFormat kAuxEntries("☆%d ~ %d 符号表占用\r\n");
const ReportFormat kAuxSectionSizes("  [数据:]\r\n  长度：%d\r\n  重定位数：%d\r\n  行号数：%d\r\n");
const ReportFormat kAuxSectionComdat("  效验和：%x\r\n  关联节号：%d\r\n  类型：%d\r\n");
const ReportFormat kAuxRaw("  数据:\r\n  %08x %08x %08x %04x %02x %02x %02x \r\n");

const ReportFormat kStringTableHeading("\r\n▲字符串表信息▲\r\n偏移：0x%x / %d\r\n长度：%d\r\n");
const ReportFormat kStringEntry("%d、符号名：%s\r\n");

// A piece shows at most this many bytes, so a name need not be read further.
constexpr std::size_t kShownNameLimit = Report::kPieceLimit + 1;

// One run of the report: what the reader finds, formatted into the pane, with
// the bytes of each line. The two forms of an object differ only in their
// header block; the reader gives every other block the form's widths.
template <class Layout>
class CoffReport {
  using Header = typename Layout::Header;
  using Symbol = typename Layout::Symbol;
  using AuxSectionDefinition = typename Layout::AuxSectionDefinition;

 public:
  CoffReport(ByteView image, Report& report) : reader_(image), report_(report) {}

  // Call once per object: sectionDataTotal_ is not reset, so a second run would add to the sum of
  // the first.
  void Run() {
    report_.Append(kObjectHeading, {}, {{}, {}, reader_.image()});
    growth_.emplace(report_.pane());
    ReportFileHeader();
    ReportSectionTable();
    report_.Append(kSectionDataTotal, {sectionDataTotal_});
    ReportSymbolTable();
    ReportStringTable();
    const ByteView image = reader_.image();
    report_.HandToHexView(image);
  }

 private:
  // Needs growth_ to be filled, which Run does right after the object heading; the optional is
  // dereferenced without a test, so no block may be reported before that.
  void GrowthCheck() { growth_->Check(); }

  // The type of the reader's header record follows the layout, and overload resolution on it picks
  // the matching ReportHeader. With no whole header the block is just its heading and the notice.
  void ReportFileHeader() {
    const auto& header = reader_.header();
    if (!header) {
      report_.Append(kFileHeaderHeading);
      report_.NoteDataEnded();
      return;
    }
    ReportHeader(*header);
  }

  void ReportHeader(const Record<coff::FileHeader>& header) {
    const coff::FileHeader& h = header.fields;
    report_.Append(kFileHeaderMachine, {h.machine.value(), h.numberOfSections.value()},
                   {header.bytes, header.Of(h.machine), header.Of(h.numberOfSections)});
    const std::uint32_t stamp = h.timeDateStamp;
    // The stamp goes in as a signed 32-bit number, so 0x80000000 and above arrive negative. When
    // no date comes back the whole line is left out, raw value included.
    if (const auto date = StampToDate(static_cast<std::int32_t>(stamp))) {
      report_.Append(kFileHeaderDate, {date->year, date->month, date->day, stamp}, {header.Of(h.timeDateStamp)});
    }
    report_.Append(kFileHeaderRest,
                   {h.pointerToSymbolTable.value(), h.numberOfSymbols.value(), h.sizeOfOptionalHeader.value(),
                    h.characteristics.value()},
                   {header.Of(h.pointerToSymbolTable), header.Of(h.numberOfSymbols),
                    header.Of(h.sizeOfOptionalHeader), header.Of(h.characteristics)});
  }

  // A big object's header: the fields it shares with every anonymous header,
  // then its section count and symbol table.
  void ReportHeader(const Record<coff::BigObjectHeader>& header) {
    const coff::BigObjectHeader& h = header.fields;
    report_.Append(kFileHeaderHeading, {}, {header.bytes});
    // The shared fields are nested: the base header lies inside the v2 header, which lies inside
    // the big-object header. Part narrows the record to the inner one, so the helpers can still
    // tie each line to its bytes in the image.
    coff::ReportAnonymousHeaderFields(header.Part(h.v2.base), report_, kBigObjectClass.text());
    coff::ReportAnonymousHeaderV2Fields(header.Part(h.v2), report_);
    report_.Append(kBigObjectTables,
                   {h.numberOfSections.value(), h.pointerToSymbolTable.value(), h.numberOfSymbols.value()},
                   {header.Of(h.numberOfSections), header.Of(h.pointerToSymbolTable), header.Of(h.numberOfSymbols)});
  }

  void ReportSectionTable() {
    const std::uint32_t sections = reader_.SectionCount();
    report_.Append(kSectionTableHeading, {sections},
                   {{}, reader_.SectionTable(), reader_.HeaderField(&Header::numberOfSections)});
    // The table ends at the first header that does not lie wholly inside the
    // image, with no notice: the section data total follows at once.
    for (std::uint32_t i = 0; i < sections; ++i) {
      const auto section = reader_.Section(i);
      if (!section) return;
      ReportSection(*section);
      if (reader_.EndsAfterSection(i)) return;
      GrowthCheck();
    }
  }

  // Writes one section's block in a fixed order: header fields, relocations, line numbers, then a
  // blank line. A relocation or line number table that is cut short ends only its own part, so the
  // size below is still added to the total.
  void ReportSection(const Record<coff::SectionHeader>& section) {
    const coff::SectionHeader& s = section.fields;
    const std::uint32_t characteristics = s.characteristics;
    report_.Append(kSectionName, {section.Text(s.name)}, {section.Of(s.name)});
    report_.Append(kSectionVirtual, {s.virtualSize.value(), s.virtualAddress.value()},
                   {section.Of(s.virtualSize), section.Of(s.virtualAddress)});
    report_.Append(kSectionRaw, {s.sizeOfRawData.value(), s.pointerToRawData.value()},
                   {section.Of(s.sizeOfRawData), section.Of(s.pointerToRawData)});
    report_.Append(kSectionTables,
                   {s.pointerToRelocations.value(), s.pointerToLinenumbers.value(), s.numberOfRelocations.value(),
                    s.numberOfLinenumbers.value()},
                   {section.Of(s.pointerToRelocations), section.Of(s.pointerToLinenumbers),
                    section.Of(s.numberOfRelocations), section.Of(s.numberOfLinenumbers)});
    report_.Append(kSectionCharacteristics, {characteristics, characteristics}, {section.Of(s.characteristics)});
    ReportRelocations(s);
    ReportLineNumbers(section);
    report_.Append(kLineEnd);
    // Adds the size the header states, whether or not that many bytes are in the image. The sum is
    // unsigned 32-bit and wraps: 0xFFFFFFF0 plus 0x20 gives 0x10.
    sectionDataTotal_ += s.sizeOfRawData;
  }

  void ReportRelocations(const coff::SectionHeader& section) {
    // The rows follow the reader's count, not the numberOfRelocations field that the section's own
    // lines print.
    const std::uint32_t count = reader_.RelocationRecordCount(section);
    report_.Append(kRelocationHeading, {}, {reader_.Relocations(section)});
    if (count == 0) {
      report_.Append(kNone);
      return;
    }
    // Rows are numbered from 1, both in the text and for the reader. The 64-bit counter lets the
    // loop end even for a count of 0xFFFFFFFF, where a 32-bit unsigned k would wrap to 0 and never
    // exceed it.
    for (std::int64_t k = 1; k <= count; ++k) {
      // A full pane would drop every further row of this block.
      if (!report_.pane().AcceptsMore()) return;
      const auto row = reader_.RelocationRow(section, k);
      if (!row) {
        report_.NoteDataEnded();
        return;
      }
      const coff::Relocation& r = row->fields;
      report_.Append(kRelocation, {k, r.virtualAddress.value(), r.symbolTableIndex.value()},
                     {row->bytes, row->Of(r.virtualAddress), row->Of(r.symbolTableIndex)});
      const std::uint16_t type = r.type;
      const ByteView typeBytes = row->Of(r.type);
      // Two types are shown in hexadecimal with a name; any other is printed twice, in hexadecimal
      // and in decimal, which is why the same value is passed two times.
      if (type == coff::kRelocRel32) {
        report_.Append(kRelocationNamedType, {type, kRel32Name.text()}, {typeBytes});
      } else if (type == coff::kRelocDir32) {
        report_.Append(kRelocationNamedType, {type, kDir32Name.text()}, {typeBytes});
      } else {
        report_.Append(kRelocationType, {type, type}, {typeBytes});
      }
    }
  }

  // Takes the whole record, unlike ReportRelocations, because the table's offset line points back
  // at the bytes of pointerToLinenumbers in the section header.
  void ReportLineNumbers(const Record<coff::SectionHeader>& section) {
    const coff::SectionHeader& s = section.fields;
    const std::uint16_t count = s.numberOfLinenumbers;
    if (count == 0) {
      report_.Append(kLineNumberHeading);
      report_.Append(kNone);
      return;
    }
    const std::uint32_t table = s.pointerToLinenumbers;
    report_.Append(kLineNumberTable, {table, table}, {reader_.LineNumbers(s), section.Of(s.pointerToLinenumbers)});
    for (std::int32_t k = 1; k <= count; ++k) {
      // Stops for the same reason as the relocation rows: once the pane is full, reading on would
      // show nothing more.
      if (!report_.pane().AcceptsMore()) return;
      const auto row = reader_.LineNumberRow(s, k);
      if (!row) {
        report_.NoteDataEnded();
        return;
      }
      const coff::LineNumber& l = row->fields;
      report_.Append(kLineNumber, {k, l.symbolIndexOrAddress.value(), l.lineNumber.value()},
                     {row->bytes, row->Of(l.symbolIndexOrAddress), row->Of(l.lineNumber)});
    }
  }

  void ReportSymbolTable() {
    const std::uint32_t table = reader_.SymbolTableOffset();
    // The count is taken as signed, so a field of 0xFFFFFFFF is shown as -1 and the loop below
    // lists no symbols.
    const auto count = static_cast<std::int32_t>(reader_.SymbolCount());
    report_.Append(kSymbolTableHeading, {table, table, count},
                   {{}, reader_.SymbolTable(), reader_.HeaderField(&Header::pointerToSymbolTable),
                    reader_.HeaderField(&Header::numberOfSymbols)});
    // j counts table entries from 0, auxiliary records included, while the text numbers them from
    // 1. A symbol at j = 0 with two auxiliary records is shown as 1 and its records as 2 ~ 3; j
    // then moves to 2 and, with the loop's own step, to 3, so the next symbol is number 4.
    for (std::int64_t j = 0; j < count; ++j) {
      const auto symbol = reader_.Entry(j);
      if (!symbol) {
        report_.NoteDataEnded();
        return;
      }
      const Symbol& s = symbol->fields;
      const auto index = static_cast<std::int32_t>(j + 1);
      // Four zero bytes at the start mean that the name is in the string table, at the offset held
      // in the next four. Otherwise the name is stored in the record itself.
      if (s.name.longName.zeroes == 0) {
        const std::uint32_t nameOffset = s.name.longName.offset;
        const std::string_view name = reader_.StringAt(nameOffset, kShownNameLimit).text;
        report_.Append(kSymbolLongName, {index, name, nameOffset}, {BytesOf(name), symbol->Of(s.name.longName.offset)});
      } else {
        report_.Append(kSymbolName, {index, symbol->Text(s.name.shortName)}, {symbol->Of(s.name.shortName)});
      }
      // Held as a signed 32-bit number, so the special negative section numbers compare correctly
      // and the same tests serve both layouts.
      const std::int32_t section = s.sectionNumber;
      const ByteView sectionBytes = symbol->Of(s.sectionNumber);
      report_.Append(kSymbolValue, {s.value.value()}, {symbol->Of(s.value)});
      switch (section) {
        case coff::kSymUndefined:
          report_.Append(kSymbolExternal, {section}, {sectionBytes});
          break;
        case coff::kSymAbsolute:
          report_.Append(kSymbolAbsolute, {section}, {sectionBytes});
          break;
        case coff::kSymDebug:
          report_.Append(kSymbolDebug, {section}, {sectionBytes});
          break;
        default:
          report_.Append(kSymbolSection, {section}, {sectionBytes});
          break;
      }
      report_.Append(kSymbolType, {s.type.value()}, {symbol->Of(s.type)});
      report_.Append(kSymbolClass, {s.storageClass, s.numberOfAuxSymbols},
                     {symbol->Of(s.storageClass), symbol->Of(s.numberOfAuxSymbols)});
      if (s.numberOfAuxSymbols > 0) {
        // A false result has already written the notice, so the symbol table ends here. After a
        // true one, j must skip the auxiliary records, or they would be read as symbols.
        if (!ReportAuxiliaryRecords(j, section, s.storageClass, s.numberOfAuxSymbols)) return;
        j += s.numberOfAuxSymbols;
      }
      GrowthCheck();
    }
  }

  // Writes the auxiliary records of the symbol at entry j; false when they
  // ran past the end of the image.
  bool ReportAuxiliaryRecords(std::int64_t j, std::int32_t section, std::uint8_t storageClass, std::uint8_t count) {
    const auto firstEntry = static_cast<std::int32_t>(j + 2);
    const auto lastEntry = static_cast<std::int32_t>(j + count + 1);
    // Only whole records count.
    const ByteView records = reader_.WholeEntries(j + 1, count);
    // Every symbol in the debug section is handled here, whatever its storage class; the class
    // only chooses the label. Reading the records as one run matters for long names: with 18-byte
    // records, a 20-character name goes on two bytes into the second record.
    if (section == coff::kSymDebug) {
      // The text is all of the records together.
      const std::string_view text = records.CStringAt(0).text;
      report_.Append(storageClass == coff::kClassFile ? kAuxSourceFile : kAuxDebugText, {text}, {records});
      report_.Append(kAuxEntries, {firstEntry, lastEntry}, {records});
      // Fewer bytes than count records means that the image ended early. The text found so far has
      // been shown by then, and the notice follows it.
      if (records.size() < sizeof(Symbol) * count) {
        report_.NoteDataEnded();
        return false;
      }
      return true;
    }
    report_.Append(kAuxEntries, {firstEntry, lastEntry}, {records});
    // Only a static symbol in a numbered section has its records read as section definitions.
    // Undefined and absolute symbols have numbers that are not above zero and take the other
    // branch.
    const bool sectionDefinition = section > 0 && storageClass == coff::kClassStatic;
    for (std::int64_t r = 0; r < count; ++r) {
      const std::int64_t entry = j + 1 + r;
      if (sectionDefinition) {
        const auto aux = reader_.template Entry<AuxSectionDefinition>(entry);
        if (!aux) {
          report_.NoteDataEnded();
          return false;
        }
        const AuxSectionDefinition& a = aux->fields;
        // Gives the section number together with the bytes it was read from, so the line showing
        // it can point at them.
        const coff::AssociatedSection associated = coff::AssociatedSectionOf(*aux);
        report_.Append(kAuxSectionSizes,
                       {a.length.value(), a.numberOfRelocations.value(), a.numberOfLinenumbers.value()},
                       {aux->bytes, aux->Of(a.length), aux->Of(a.numberOfRelocations), aux->Of(a.numberOfLinenumbers)});
        report_.Append(kAuxSectionComdat, {a.checkSum.value(), associated.number, a.selection},
                       {aux->Of(a.checkSum), associated.bytes, aux->Of(a.selection)});
      } else {
        // Any other record is shown as the fields of a symbol record.
        const auto aux = reader_.Entry(entry);
        if (!aux) {
          report_.NoteDataEnded();
          return false;
        }
        const Symbol& a = aux->fields;
        report_.Append(kAuxRaw,
                       {a.name.longName.zeroes.value(), a.name.longName.offset.value(), a.value.value(),
                        a.sectionNumber.value(), a.type.value(), a.storageClass, a.numberOfAuxSymbols},
                       {aux->bytes, aux->bytes});
      }
    }
    return true;
  }

  void ReportStringTable() {
    const std::uint32_t table = reader_.StringTableOffset();
    // Without a file header there is no symbol table for it to follow.
    const auto size = reader_.StringTableSize();
    // A missing size field counts as 0. The field is read as signed, so a value of 0x80000000 or
    // more is shown negative and ends the block at the test below, as an empty table does.
    const std::int32_t length = size ? size->fields.value() : 0;
    const ByteView sizeBytes = size ? size->bytes : ByteView();
    // The table as its size field gives it, ending at the end of the image.
    const ByteView tableBytes = size ? reader_.image().Sub(table, length > 4 ? length : 4) : ByteView();
    report_.Append(kStringTableHeading, {table, table, length}, {{}, tableBytes, {}, sizeBytes});
    if (!size) {
      report_.NoteDataEnded();
      return;
    }
    if (length <= 4) return;
    // The size includes its own four bytes, so the first string starts at 4. With a length of 13
    // holding "main" and "foo", the position goes from 4 to 9 to 13 and the loop ends after two
    // entries.
    std::int64_t position = 4;
    std::int32_t entry = 1;
    do {
      if (!reader_.HasStringByte(position)) {
        report_.NoteDataEnded();
        return;
      }
      // Read without kShownNameLimit, unlike a symbol's name: the position advances by the length
      // of this text, so a shortened one would make the next entry start in the middle of a
      // string.
      const ByteView::CString text = reader_.StringAt(position);
      // An empty string writes no line but still uses up an entry number, so the numbers shown can
      // have gaps.
      if (!text.text.empty()) report_.Append(kStringEntry, {entry, text.text}, {BytesOf(text.text)});
      // Text that reaches the end of the image without a terminator is shown first, then the
      // notice.
      if (!text.terminated) {
        report_.NoteDataEnded();
        return;
      }
      position += static_cast<std::int64_t>(text.text.size()) + 1;
      ++entry;
      GrowthCheck();
    } while (position < length);
  }

  coff::CoffReader<Layout> reader_;
  Report& report_;
  std::optional<PaneLimitGrowth> growth_;  // from after the heading
  // Sum of sizeOfRawData over the sections reported so far, modulo 2^32.
  std::uint32_t sectionDataTotal_ = 0;
};

}  // namespace

// Only a big object gets the wider layout. Every other kind, short imports and other anonymous
// objects included, is read as a regular COFF object.
void ReportCoffObject(ByteView image, Report& report) {
  if (coff::KindOfObjectData(image) == coff::ObjectKind::BigObject) {
    CoffReport<coff::BigObjectLayout>(image, report).Run();
  } else {
    CoffReport<coff::RegularLayout>(image, report).Run();
  }
}

}  // namespace velmora
