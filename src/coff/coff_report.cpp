#include "coff/coff_report.h"

#include <cstdint>

#include "archive/stamp_to_date.h"

namespace velmora {
namespace {

const ReportFormat kObjectHeading("\r\n\r\n◆◆Obj数据：◆◆\r\n");
const ReportFormat kFileHeaderHeading("▲头信息▲\r\n");
const ReportFormat kFileHeaderMachine("▲头信息▲\r\n标识：0x%04x \r\n段数：%d \r\n");
const ReportFormat kFileHeaderDate("日期：%d年%d月%d日 (值：0x%x)\r\n");
const ReportFormat kFileHeaderRest("符号表偏移量：0x%08x \r\n符号个数：%d \r\n可选头大小：%d \r\n文件属性：%d \r\n");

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

constexpr std::int64_t kFileHeaderSize = 20;
constexpr std::int64_t kSectionHeaderSize = 40;
constexpr std::int64_t kRelocationSize = 10;
constexpr std::int64_t kLineNumberSize = 6;
constexpr std::int64_t kSymbolSize = 18;
constexpr std::uint16_t kRelocDir32 = 0x0006;
constexpr std::uint16_t kRelocRel32 = 0x0014;
constexpr std::int16_t kSymUndefined = 0;
constexpr std::int16_t kSymAbsolute = -1;
constexpr std::int16_t kSymDebug = -2;
constexpr std::uint8_t kClassStatic = 3;
constexpr std::uint8_t kClassFile = 103;
// A piece shows at most this many bytes, so a name need not be read further.
constexpr std::size_t kShownNameLimit = Report::kPieceLimit + 1;

struct FileHeader {
  bool present = false;
  std::uint16_t machine = 0;
  std::uint16_t numberOfSections = 0;
  std::uint32_t timeDateStamp = 0;
  std::uint32_t pointerToSymbolTable = 0;
  std::uint32_t numberOfSymbols = 0;
  std::uint16_t sizeOfOptionalHeader = 0;
  std::uint16_t characteristics = 0;
};

// One run of the report: the image, its pane, the text limit and the total.
class CoffReport {
 public:
  CoffReport(ByteView image, Report& report) : image_(image), report_(report) {}

  void Run() {
    report_.Append(kObjectHeading);
    limit_ = report_.pane().Limit();
    ReadFileHeader();
    ReportFileHeader();
    ReportSectionTable();
    report_.Append(kSectionDataTotal, {sectionDataTotal_});
    ReportSymbolTable();
    ReportStringTable();
    report_.page().hexView.SetData(image_.data(), static_cast<std::uint32_t>(image_.size()));
  }

 private:
  template <class T>
  T Field(std::int64_t offset) const {
    return image_.Read<T>(offset).value_or(T{});
  }

  void GrowthCheck() {
    ReportPane& pane = report_.pane();
    if (pane.TextLength() + 1000 > limit_) {
      limit_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(limit_) + kPaneLimitStep);
      pane.SetLimit(limit_);
    }
  }

  void ReadFileHeader() {
    if (!image_.Contains(0, kFileHeaderSize)) return;
    header_.present = true;
    header_.machine = Field<std::uint16_t>(0);
    header_.numberOfSections = Field<std::uint16_t>(2);
    header_.timeDateStamp = Field<std::uint32_t>(4);
    header_.pointerToSymbolTable = Field<std::uint32_t>(8);
    header_.numberOfSymbols = Field<std::uint32_t>(12);
    header_.sizeOfOptionalHeader = Field<std::uint16_t>(16);
    header_.characteristics = Field<std::uint16_t>(18);
  }

  void ReportFileHeader() {
    if (!header_.present) {
      report_.Append(kFileHeaderHeading);
      report_.NoteDataEnded();
      return;
    }
    report_.Append(kFileHeaderMachine, {header_.machine, header_.numberOfSections});
    if (const auto date = StampToDate(static_cast<std::int32_t>(header_.timeDateStamp))) {
      report_.Append(kFileHeaderDate, {date->year, date->month, date->day, header_.timeDateStamp});
    }
    report_.Append(kFileHeaderRest, {header_.pointerToSymbolTable, header_.numberOfSymbols,
                                     header_.sizeOfOptionalHeader, header_.characteristics});
  }

  void ReportSectionTable() {
    const std::uint16_t sections = header_.numberOfSections;
    report_.Append(kSectionTableHeading, {sections});
    std::int64_t offset = kFileHeaderSize + header_.sizeOfOptionalHeader;
    // The table ends at the first header that does not lie wholly inside the
    // image, with no notice: the section data total follows at once.
    for (std::uint16_t i = 0; i < sections; ++i) {
      if (!image_.Contains(offset, kSectionHeaderSize)) return;
      ReportSection(offset);
      offset += kSectionHeaderSize;
      if (offset >= static_cast<std::int64_t>(image_.size())) return;
      GrowthCheck();
    }
  }

  void ReportSection(std::int64_t header) {
    const std::uint32_t rawSize = Field<std::uint32_t>(header + 16);
    const std::uint32_t relocations = Field<std::uint32_t>(header + 24);
    const std::uint32_t lineNumbers = Field<std::uint32_t>(header + 28);
    const std::uint16_t relocationCount = Field<std::uint16_t>(header + 32);
    const std::uint16_t lineNumberCount = Field<std::uint16_t>(header + 34);
    const std::uint32_t characteristics = Field<std::uint32_t>(header + 36);
    report_.Append(kSectionName, {image_.FixedText(header, 8)});
    report_.Append(kSectionVirtual, {Field<std::uint32_t>(header + 8), Field<std::uint32_t>(header + 12)});
    report_.Append(kSectionRaw, {rawSize, Field<std::uint32_t>(header + 20)});
    report_.Append(kSectionTables, {relocations, lineNumbers, relocationCount, lineNumberCount});
    report_.Append(kSectionCharacteristics, {characteristics, characteristics});
    ReportRelocations(relocations, relocationCount);
    ReportLineNumbers(lineNumbers, lineNumberCount);
    report_.Append(kLineEnd);
    sectionDataTotal_ += rawSize;
  }

  void ReportRelocations(std::uint32_t table, std::uint16_t count) {
    report_.Append(kRelocationHeading);
    if (count == 0) {
      report_.Append(kNone);
      return;
    }
    for (std::int32_t k = 1; k <= count; ++k) {
      // A full pane would drop every further row of this block.
      if (!report_.pane().AcceptsMore()) return;
      const std::int64_t record = table + kRelocationSize * (k - 1);
      if (!image_.Contains(record, kRelocationSize)) {
        report_.NoteDataEnded();
        return;
      }
      report_.Append(kRelocation, {k, Field<std::uint32_t>(record), Field<std::uint32_t>(record + 4)});
      const std::uint16_t type = Field<std::uint16_t>(record + 8);
      if (type == kRelocRel32) {
        report_.Append(kRelocationNamedType, {type, kRel32Name.text()});
      } else if (type == kRelocDir32) {
        report_.Append(kRelocationNamedType, {type, kDir32Name.text()});
      } else {
        report_.Append(kRelocationType, {type, type});
      }
    }
  }

  void ReportLineNumbers(std::uint32_t table, std::uint16_t count) {
    if (count == 0) {
      report_.Append(kLineNumberHeading);
      report_.Append(kNone);
      return;
    }
    report_.Append(kLineNumberTable, {table, table});
    for (std::int32_t k = 1; k <= count; ++k) {
      if (!report_.pane().AcceptsMore()) return;
      const std::int64_t record = table + kLineNumberSize * (k - 1);
      if (!image_.Contains(record, kLineNumberSize)) {
        report_.NoteDataEnded();
        return;
      }
      report_.Append(kLineNumber, {k, Field<std::uint32_t>(record), Field<std::uint16_t>(record + 4)});
    }
  }

  // The string table follows the symbol table; its offset wraps at 32 bits
  // like the fields it is computed from.
  std::uint32_t StringTableOffset() const {
    return static_cast<std::uint32_t>(header_.pointerToSymbolTable + 18u * header_.numberOfSymbols);
  }

  void ReportSymbolTable() {
    const std::uint32_t table = header_.pointerToSymbolTable;
    const auto count = static_cast<std::int32_t>(header_.numberOfSymbols);
    report_.Append(kSymbolTableHeading, {table, table, count});
    for (std::int64_t j = 0; j < count; ++j) {
      const std::int64_t record = table + kSymbolSize * j;
      if (!image_.Contains(record, kSymbolSize)) {
        report_.NoteDataEnded();
        return;
      }
      const auto index = static_cast<std::int32_t>(j + 1);
      if (Field<std::uint32_t>(record) == 0) {
        const std::uint32_t nameOffset = Field<std::uint32_t>(record + 4);
        const std::int64_t name = static_cast<std::int64_t>(StringTableOffset()) + nameOffset;
        report_.Append(kSymbolLongName, {index, image_.CStringAt(name, kShownNameLimit).text, nameOffset});
      } else {
        report_.Append(kSymbolName, {index, image_.FixedText(record, 8)});
      }
      const auto section = Field<std::int16_t>(record + 12);
      const std::uint8_t storageClass = Field<std::uint8_t>(record + 16);
      const std::uint8_t auxCount = Field<std::uint8_t>(record + 17);
      report_.Append(kSymbolValue, {Field<std::uint32_t>(record + 8)});
      switch (section) {
        case kSymUndefined:
          report_.Append(kSymbolExternal, {section});
          break;
        case kSymAbsolute:
          report_.Append(kSymbolAbsolute, {section});
          break;
        case kSymDebug:
          report_.Append(kSymbolDebug, {section});
          break;
        default:
          report_.Append(kSymbolSection, {section});
          break;
      }
      report_.Append(kSymbolType, {Field<std::uint16_t>(record + 14)});
      report_.Append(kSymbolClass, {storageClass, auxCount});
      if (auxCount > 0) {
        if (!ReportAuxiliaryRecords(record, j, section, storageClass, auxCount)) return;
        j += auxCount;
      }
      GrowthCheck();
    }
  }

  // Writes the auxiliary records of the symbol at `record` (entry j); false
  // when they ran past the end of the image.
  bool ReportAuxiliaryRecords(std::int64_t record, std::int64_t j, std::int16_t section, std::uint8_t storageClass,
                              std::uint8_t count) {
    const std::int64_t first = record + kSymbolSize;
    const auto firstEntry = static_cast<std::int32_t>(j + 2);
    const auto lastEntry = static_cast<std::int32_t>(j + count + 1);
    if (section == kSymDebug) {
      // Only whole records count; the text is all of them together.
      std::int64_t whole = count;
      while (whole > 0 && !image_.Contains(first, kSymbolSize * whole)) --whole;
      const std::string_view text = image_.Sub(first, kSymbolSize * whole).CStringAt(0).text;
      report_.Append(storageClass == kClassFile ? kAuxSourceFile : kAuxDebugText, {text});
      report_.Append(kAuxEntries, {firstEntry, lastEntry});
      if (whole < count) {
        report_.NoteDataEnded();
        return false;
      }
      return true;
    }
    report_.Append(kAuxEntries, {firstEntry, lastEntry});
    const bool sectionDefinition = section > 0 && storageClass == kClassStatic;
    for (std::int64_t r = 0; r < count; ++r) {
      const std::int64_t aux = first + kSymbolSize * r;
      if (!image_.Contains(aux, kSymbolSize)) {
        report_.NoteDataEnded();
        return false;
      }
      if (sectionDefinition) {
        report_.Append(kAuxSectionSizes,
                       {Field<std::uint32_t>(aux), Field<std::uint16_t>(aux + 4), Field<std::uint16_t>(aux + 6)});
        report_.Append(kAuxSectionComdat,
                       {Field<std::uint32_t>(aux + 8), Field<std::int16_t>(aux + 12), Field<std::uint8_t>(aux + 14)});
      } else {
        report_.Append(kAuxRaw, {Field<std::uint32_t>(aux), Field<std::uint32_t>(aux + 4),
                                 Field<std::uint32_t>(aux + 8), Field<std::int16_t>(aux + 12),
                                 Field<std::uint16_t>(aux + 14), Field<std::uint8_t>(aux + 16),
                                 Field<std::uint8_t>(aux + 17)});
      }
    }
    return true;
  }

  void ReportStringTable() {
    const std::uint32_t table = StringTableOffset();
    // Without a file header there is no symbol table for it to follow.
    const auto size = header_.present ? image_.Read<std::int32_t>(table) : std::optional<std::int32_t>();
    const std::int32_t length = size.value_or(0);
    report_.Append(kStringTableHeading, {table, table, length});
    if (!size) {
      report_.NoteDataEnded();
      return;
    }
    if (length <= 4) return;
    std::int64_t position = 4;
    std::int32_t entry = 1;
    do {
      const std::int64_t at = static_cast<std::int64_t>(table) + position;
      if (!image_.Contains(at, 1)) {
        report_.NoteDataEnded();
        return;
      }
      const ByteView::CString text = image_.CStringAt(at);
      if (!text.text.empty()) report_.Append(kStringEntry, {entry, text.text});
      if (!text.terminated) {
        report_.NoteDataEnded();
        return;
      }
      position += static_cast<std::int64_t>(text.text.size()) + 1;
      ++entry;
      GrowthCheck();
    } while (position < length);
  }

  ByteView image_;
  Report& report_;
  FileHeader header_;
  std::int32_t limit_ = 0;
  std::uint32_t sectionDataTotal_ = 0;
};

}  // namespace

void ReportCoffObject(ByteView image, Report& report) { CoffReport(image, report).Run(); }

}  // namespace velmora
