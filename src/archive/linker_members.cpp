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

// Rows 1 to `count` of the table of `Field`s at `offset`.
template <class Field, Endian E>
void ReportHexRows(ByteView data, std::int64_t offset, std::int32_t count, Report& report) {
  for (std::int32_t i = 1; i <= count; ++i) {
    const std::int64_t at = offset + static_cast<std::int64_t>(sizeof(Field)) * (i - 1);
    const auto value = data.Read<Field, E>(at);
    if (!value) {
      report.NoteDataEnded();
      return;
    }
    report.Append(kHexRow, {i, *value}, {data.Sub(at, sizeof(Field))});
  }
}

}  // namespace

void ReportNameRows(ByteView data, std::int64_t offset, std::int32_t count, Report& report) {
  for (std::int32_t k = 1; k <= count; ++k) {
    const ByteView::CString name = data.CStringAt(offset, kMaxNameLength + 1);
    if (name.text.size() > kMaxNameLength) {
      report.Append(text::kNameTooLong);
      return;
    }
    if (!name.terminated) {
      if (!name.text.empty()) report.Append(kNameRow, {k, name.text}, {BytesOf(name.text)});
      report.NoteDataEnded();
      return;
    }
    report.Append(kNameRow, {k, name.text}, {BytesOf(name.text)});
    offset += static_cast<std::int64_t>(name.text.size()) + 1;
  }
}

int ReportFirstLinkerMember(ByteView data, Report& report) {
  const auto symbols = data.Read<std::int32_t, Endian::Big>(0);
  if (!symbols) {
    report.NoteDataEnded();
    return 0;
  }
  const std::int32_t n = *symbols;
  const auto size = static_cast<std::int64_t>(data.size());
  const std::int64_t namesAt = 4 + 4 * static_cast<std::int64_t>(n);
  const ByteView offsets = data.Sub(4, 4 * static_cast<std::int64_t>(n));
  const ByteView names = data.From(namesAt);
  report.Append(kSymbolCount, {n}, {{}, data.Sub(0, 4)});
  report.Append(kTargetOffsetsHeading, {Wrap32(4 * static_cast<std::int64_t>(n))}, {offsets, offsets});
  ReportHexRows<std::uint32_t, Endian::Big>(data, 4, n, report);
  report.Append(kNameCount, {n}, {{}, names});
  report.Append(kLengthLine, {Wrap32(size - 4 - 4 * static_cast<std::int64_t>(n))}, {names});
  if (n > 0) ReportNameRows(data, namesAt, n, report);
  return 0;
}

int ReportSecondLinkerMember(ByteView data, Report& report) {
  const auto members = data.Read<std::int32_t>(0);
  if (!members) {
    report.NoteDataEnded();
    return 0;
  }
  const std::int32_t m = *members;
  const std::int64_t symbolCountOffset = 4 + 4 * static_cast<std::int64_t>(m);
  const ByteView offsets = data.Sub(4, 4 * static_cast<std::int64_t>(m));
  report.Append(kMemberCount, {m}, {{}, data.Sub(0, 4)});
  report.Append(kMemberOffsetsHeading, {Wrap32(4 * static_cast<std::int64_t>(m))}, {offsets, offsets});
  ReportHexRows<std::uint32_t, Endian::Little>(data, 4, m, report);
  // The symbol count sits after the offsets; when they run out it is not there.
  const auto symbols = data.Read<std::int32_t>(symbolCountOffset);
  if (!symbols) {
    if (m <= 0 || data.Contains(4, 4 * static_cast<std::int64_t>(m))) report.NoteDataEnded();
    return 0;
  }
  const std::int32_t n = *symbols;
  const auto size = static_cast<std::int64_t>(data.size());
  const std::int64_t namesAt = symbolCountOffset + 4 + 2 * static_cast<std::int64_t>(n);
  const ByteView indices = data.Sub(symbolCountOffset + 4, 2 * static_cast<std::int64_t>(n));
  const ByteView names = data.From(namesAt);
  report.Append(kSecondSymbolCount, {n}, {{}, data.Sub(symbolCountOffset, 4)});
  report.Append(kIndicesHeading, {Wrap32(2 * static_cast<std::int64_t>(n))}, {indices, indices});
  ReportHexRows<std::uint16_t, Endian::Little>(data, symbolCountOffset + 4, n, report);
  report.Append(kNameCount, {n}, {{}, names});
  report.Append(kLengthLine, {Wrap32(size - 8 - 4 * static_cast<std::int64_t>(m) - 2 * static_cast<std::int64_t>(n))},
                {names});
  if (n > 0) ReportNameRows(data, namesAt, n, report);
  return 0;
}

}  // namespace velmora
