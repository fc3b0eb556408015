/*
 * Turns one short import member into report text, pairing each line with the bytes it was read
 * from. A heading goes out first, then the decoded header fields, then the names in stored order.
 * Data that is cut short ends the field list early with a note, but the whole member still goes to
 * the hex view afterwards.
 */
#include "archive/import_member.h"

#include <cstdint>

#include "coff/short_import.h"
#include "core/stamp_to_date.h"

namespace velmora {
namespace {

// The calls below pass one byte range for each line of a format, not for each value: the date line
// prints four values from a single range. A line added or removed here needs the same change in
// the range list at its call.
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

// Codes other than 0, 1 and 2 get the "unknown" word, and the caller prints the number beside it,
// so an odd value stays visible.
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
  const auto import = coff::ReadShortImport(data);
  if (!import) {
    report.NoteDataEnded();
    return;
  }
  const Record<coff::ImportHeader>& header = import->header;
  const coff::ImportHeader& h = header.fields;
  const std::uint32_t stamp = h.timeDateStamp;
  report.Append(kVersionAndMachine, {h.version.value(), h.machine.value()}, {header.Of(h.version), header.Of(h.machine)});
  // The stamp is reinterpreted as signed, so 0xFFFFFFFF goes in as -1. Where no date comes back
  // the whole line is left out, raw value included.
  if (const auto date = StampToDate(static_cast<std::int32_t>(stamp))) {
    report.Append(kDate, {date->year, date->month, date->day, stamp}, {header.Of(h.timeDateStamp)});
  }
  report.Append(kSizeAndHint, {h.sizeOfData.value(), h.ordinalOrHint.value()},
                {header.Of(h.sizeOfData), header.Of(h.ordinalOrHint)});
  const unsigned importType = coff::ImportTypeOf(h);
  const unsigned nameType = coff::NameTypeOf(h);
  // Both types are packed into the same field, so this line and the next point at the same bytes.
  report.Append(kImportType, {importType, ImportTypeWord(importType)}, {header.Of(h.typeBits)});
  report.Append(kNameType, {nameType, NameTypeWord(nameType)}, {header.Of(h.typeBits)});

  // Each name up to its NUL; one that runs to the end of the data ends the list.
  const auto shown = [&](const ReportFormat& format, const ByteView::CString& name) {
    report.Append(format, {name.text}, {BytesOf(name.text)});
    if (!name.terminated) report.NoteDataEnded();
    return name.terminated;
  };
  // The order of the tests matters: a symbol name without its NUL stops before the DLL name is
  // looked at, and the export name needs both before it to be complete.
  if (!shown(kSymbolName, import->symbolName) || !import->dllName || !shown(kDllName, *import->dllName)) return;
  if (import->exportName) shown(kExportName, *import->exportName);
}

}  // namespace

void ReportImportMember(ByteView data, Report& report) {
  // The heading has four lines: the two blank ones get empty ranges, the title the whole member,
  // and the last the header, or as much of it as `data` holds.
  report.Append(kHeading, {}, {{}, {}, data, data.Sub(0, sizeof(coff::ImportHeader))});
  ReportHeaderAndNames(data, report);
  report.HandToHexView(data);
}

}  // namespace velmora
