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

const ReportFormat kTypeCode("代码");
const ReportFormat kTypeData("数据");
const ReportFormat kTypeConst("常量");
const ReportFormat kNameOrdinal("序号");
const ReportFormat kNameAsIs("名称");
const ReportFormat kNameNoPrefix("名称去前缀");
const ReportFormat kNameUndecorate("名称去修饰");
const ReportFormat kNameExportAs("导出名");
const ReportFormat kUnknown("未知");

// The import header (IMPORT_OBJECT_HEADER): Sig1 0, Sig2 0xFFFF, Version,
// Machine, TimeDateStamp, SizeOfData, Ordinal/Hint, then the type bits.
constexpr std::int64_t kHeaderSize = 20;
constexpr std::int64_t kVersion = 4, kMachine = 6, kTimeDateStamp = 8, kSizeOfData = 12, kOrdinalOrHint = 16,
                       kTypeBits = 18;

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
  if (!data.Contains(0, kHeaderSize)) {
    report.NoteDataEnded();
    return;
  }
  const auto field16 = [&](std::int64_t at) { return *data.Read<std::uint16_t>(at); };
  const auto field32 = [&](std::int64_t at) { return *data.Read<std::uint32_t>(at); };
  const auto bytes16 = [&](std::int64_t at) { return data.Sub(at, 2); };
  const auto bytes32 = [&](std::int64_t at) { return data.Sub(at, 4); };
  const std::uint32_t stamp = field32(kTimeDateStamp);
  const unsigned typeBits = field16(kTypeBits);
  report.Append(kVersionAndMachine, {field16(kVersion), field16(kMachine)}, {bytes16(kVersion), bytes16(kMachine)});
  if (const auto date = StampToDate(static_cast<std::int32_t>(stamp))) {
    report.Append(kDate, {date->year, date->month, date->day, stamp}, {bytes32(kTimeDateStamp)});
  }
  report.Append(kSizeAndHint, {field32(kSizeOfData), field16(kOrdinalOrHint)},
                {bytes32(kSizeOfData), bytes16(kOrdinalOrHint)});
  report.Append(kImportType, {typeBits & 3u, ImportTypeWord(typeBits & 3u)}, {bytes16(kTypeBits)});
  report.Append(kNameType, {(typeBits >> 2) & 7u, NameTypeWord((typeBits >> 2) & 7u)}, {bytes16(kTypeBits)});

  const ByteView::CString symbol = data.CStringAt(kHeaderSize);
  report.Append(kSymbolName, {symbol.text}, {BytesOf(symbol.text)});
  if (!symbol.terminated) {
    report.NoteDataEnded();
    return;
  }
  const ByteView::CString dll = data.CStringAt(kHeaderSize + static_cast<std::int64_t>(symbol.text.size()) + 1);
  report.Append(kDllName, {dll.text}, {BytesOf(dll.text)});
  if (!dll.terminated) report.NoteDataEnded();
}

}  // namespace

bool IsImportMember(ByteView data) { return data.Read<std::uint32_t, Endian::Big>(0) == 0x0000FFFFu; }

void ReportImportMember(ByteView data, Report& report) {
  report.Append(kHeading, {}, {{}, {}, data, data.Sub(0, kHeaderSize)});
  ReportHeaderAndNames(data, report);
  report.HandToHexView(data);
}

}  // namespace velmora
