/*
 * Turns the tables of the two linker members into report rows. Each entry point has the coff
 * reader split the data, then writes headings, lengths and rows for one table after another. Two
 * helpers write the rows and end their list early with a notice when the data gives out. Both
 * entry points return 0 however far they got, so a shortfall shows only in the report.
 */
#include "archive/linker_members.h"

#include <cstdint>

namespace velmora {
namespace {

const ReportFormat kSymbolCount("\r\n符号个数：%d\r\n");
const ReportFormat kTargetOffsetsHeading("长度：%d\r\n  目标偏移：\r\n");
const ReportFormat kMemberCount("\r\nObj Sec数量：%d\r\n");
const ReportFormat kMemberOffsetsHeading("长度：%d\r\n  Obj Sec偏移：\r\n");
const ReportFormat kSecondSymbolCount("\r\n符号数量：%d\r\n");
const ReportFormat kIndicesHeading("长度：%d\r\n  索引：\r\n");
const ReportFormat kNameCount("\r\n符号名称：%d个\r\n");
const ReportFormat kLengthLine("长度：%d\r\n");
const ReportFormat kHexRow("%d：\t%x\r\n");
const ReportFormat kNameRow("%d：\t%s\r\n");

// Lengths as the member's 32-bit fields give them, wrapping like them.
std::int32_t Wrap32(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

// Rows 1 to `count` of a table of numbers.
void ReportHexRows(const coff::NumberTable& table, Report& report) {
  // Rows count from 1 and pass the same number to Entry; a count of zero or less writes none.
  for (std::int32_t i = 1; i <= table.count; ++i) {
    const auto entry = table.Entry(i);
    if (!entry) {
      report.NoteDataEnded();
      return;
    }
    report.Append(kHexRow, {i, entry->value}, {entry->bytes});
  }
}

}  // namespace

void ReportNameRows(const coff::NameArea& names, std::int32_t count, Report& report) {
  coff::NameCursor cursor(names);
  for (std::int32_t k = 1; k <= count; ++k) {
    // One byte over the limit is asked for so that an overlong name can be told from one that just
    // fits: 1000 bytes pass the check below, 1001 do not.
    const ByteView::CString name = cursor.Next(kMaxNameLength + 1);
    if (name.text.size() > kMaxNameLength) {
      report.Append(text::kNameTooLong);
      return;
    }
    if (!name.terminated) {
      // A name cut off by the end of the data is still shown as far as it goes; with no bytes
      // left, only the notice is written.
      if (!name.text.empty()) report.Append(kNameRow, {k, name.text}, {BytesOf(name.text)});
      report.NoteDataEnded();
      return;
    }
    report.Append(kNameRow, {k, name.text}, {BytesOf(name.text)});
  }
}

int ReportFirstLinkerMember(ByteView data, Report& report) {
  const auto tables = coff::ReadFirstLinkerMember(data);
  if (!tables) {
    report.NoteDataEnded();
    return 0;
  }
  const coff::NumberTable& offsets = tables->memberOffsets;
  const ByteView names = tables->names.Bytes();
  report.Append(kSymbolCount, {tables->symbolCount.value}, {{}, tables->symbolCount.bytes});
  // Wrap32 fits the 64-bit length to a signed 32-bit number: 3,000,000,000 would become
  // -1,294,967,296.
  report.Append(kTargetOffsetsHeading, {Wrap32(offsets.Length())}, {offsets.Bytes(), offsets.Bytes()});
  ReportHexRows(offsets, report);
  report.Append(kNameCount, {tables->symbolCount.value}, {{}, names});
  report.Append(kLengthLine, {Wrap32(tables->names.Length())}, {names});
  ReportNameRows(tables->names, tables->symbolCount.value, report);
  return 0;
}

int ReportSecondLinkerMember(ByteView data, Report& report) {
  const auto tables = coff::ReadSecondLinkerMember(data);
  if (!tables) {
    report.NoteDataEnded();
    return 0;
  }
  const coff::NumberTable& offsets = tables->memberOffsets;
  report.Append(kMemberCount, {tables->memberCount.value}, {{}, tables->memberCount.bytes});
  report.Append(kMemberOffsetsHeading, {Wrap32(offsets.Length())}, {offsets.Bytes(), offsets.Bytes()});
  ReportHexRows(offsets, report);
  // The symbol count sits after the offsets; when they ran out, their rows
  // already said so.
  if (!tables->symbolCount) {
    // A whole table, or a count of zero or less, leaves no notice behind, so the missing symbol
    // count is noted here. With a count of 3 and only two offsets present, row 3 has already
    // written it.
    if (offsets.count <= 0 || offsets.IsWhole()) report.NoteDataEnded();
    return 0;
  }
  const std::int32_t n = tables->symbolCount->value;
  const coff::NumberTable& indexes = tables->memberIndexes;
  const ByteView names = tables->names.Bytes();
  report.Append(kSecondSymbolCount, {n}, {{}, tables->symbolCount->bytes});
  report.Append(kIndicesHeading, {Wrap32(indexes.Length())}, {indexes.Bytes(), indexes.Bytes()});
  ReportHexRows(indexes, report);
  report.Append(kNameCount, {n}, {{}, names});
  report.Append(kLengthLine, {Wrap32(tables->names.Length())}, {names});
  ReportNameRows(tables->names, n, report);
  return 0;
}

}  // namespace velmora
