#include "archive/import_member.h"

#include <cstdint>

#include "core/stamp_to_date.h"

namespace velmora {
namespace {

const ReportFormat kHeading("\r\n\r\n◆◆导入数据：◆◆\r\n▲导入头信息▲\r\n");
const ReportFormat kVersionAndMachine("版本：%d\r\n标识：0x%04x \r\n");
const ReportFormat kDate("日期：%d年%d月%d日 (值：0x%x)\r\n");
const ReportFormat kSizeAndHint("数据长度：%d\r\n序号/提示：%d\r\n");
const ReportFormat kImportType("导入类型：%d (%s)\r\n");
const ReportFormat kNameType("名称类型：%d (%s)\r\n");
const ReportFormat kSymbolName("符号名：%s\r\n");
const ReportFormat kDllName("DLL名：%s\r\n");
const ReportFormat kExportName("导出名：%s\r\n");

const ReportFormat kTypeCode("代码");
const ReportFormat kTypeData("数据");
const ReportFormat kTypeConst("常量");
const ReportFormat kNameOrdinal("序号");
const ReportFormat kNameAsIs("名称");
const ReportFormat kNameNoPrefix("名称去前缀");
const ReportFormat kNameUndecorate("名称去修饰");
const ReportFormat kNameExportAs("导出名");
const ReportFormat kUnknown("未知");

// The import header that stands in place of an object: two signature
// words (0, 0xFFFF), then the fields below; the two names follow it.
struct ImportHeader {
  Le16 sig1;
  Le16 sig2;
  Le16 version;
  Le16 machine;
  Le32 timeDateStamp;
  Le32 sizeOfData;
  Le16 ordinalOrHint;
  Le16 typeBits;  // import type in bits 0-1, name type in bits 2-4
};
static_assert(sizeof(ImportHeader) == 20);
constexpr std::int64_t kHeaderSize = sizeof(ImportHeader);
constexpr unsigned kNameTypeExportAs = 4;

std::string_view ImportTypeWord(unsigned type) {
  switch (type) {
    case 0: return kTypeCode.text();
    case 1: return kTypeData.text();
    case 2: return kTypeConst.text();
    default: return kUnknown.text();
  }
}

std::string_view NameTypeWord(unsigned type) {
  switch (type) {
    case 0: return kNameOrdinal.text();
    case 1: return kNameAsIs.text();
    case 2: return kNameNoPrefix.text();
    case 3: return kNameUndecorate.text();
    case 4: return kNameExportAs.text();
    default: return kUnknown.text();
  }
}

void ReportHeaderAndNames(ByteView data, Report& report) {
  const auto header = ReadRecord<ImportHeader>(data, 0);
  if (!header) {
    report.NoteDataEnded();
    return;
  }
  const ImportHeader& h = header->fields;
  const std::uint32_t stamp = h.timeDateStamp;
  const unsigned typeBits = h.typeBits;
  report.Append(kVersionAndMachine, {h.version.value(), h.machine.value()},
                {header->Of(h.version), header->Of(h.machine)});
  if (const auto date = StampToDate(static_cast<std::int32_t>(stamp))) {
    report.Append(kDate, {date->year, date->month, date->day, stamp}, {header->Of(h.timeDateStamp)});
  }
  report.Append(kSizeAndHint, {h.sizeOfData.value(), h.ordinalOrHint.value()},
                {header->Of(h.sizeOfData), header->Of(h.ordinalOrHint)});
  report.Append(kImportType, {typeBits & 3u, ImportTypeWord(typeBits & 3u)}, {header->Of(h.typeBits)});
  report.Append(kNameType, {(typeBits >> 2) & 7u, NameTypeWord((typeBits >> 2) & 7u)}, {header->Of(h.typeBits)});

  const ByteView::CString symbol = data.CStringAt(kHeaderSize);
  report.Append(kSymbolName, {symbol.text}, {BytesOf(symbol.text)});
  if (!symbol.terminated) {
    report.NoteDataEnded();
    return;
  }
  const ByteView::CString dll = data.CStringAt(kHeaderSize + static_cast<std::int64_t>(symbol.text.size()) + 1);
  report.Append(kDllName, {dll.text}, {BytesOf(dll.text)});
  if (!dll.terminated) {
    report.NoteDataEnded();
    return;
  }
  // Name type 4 names the export apart from the symbol, in a third name.
  if (((typeBits >> 2) & 7u) != kNameTypeExportAs) return;
  const ByteView::CString exportName =
      data.CStringAt(kHeaderSize + static_cast<std::int64_t>(symbol.text.size() + dll.text.size()) + 2);
  report.Append(kExportName, {exportName.text}, {BytesOf(exportName.text)});
  if (!exportName.terminated) report.NoteDataEnded();
}

}  // namespace

void ReportImportMember(ByteView data, Report& report) {
  report.Append(kHeading, {}, {{}, {}, data, data.Sub(0, kHeaderSize)});
  ReportHeaderAndNames(data, report);
  report.HandToHexView(data);
}

}  // namespace velmora
