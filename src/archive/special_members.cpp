/*
 * Writes two reports over a special member's data: the EC symbol rows and a hexadecimal dump. For
 * a symbol, the k-th index and the k-th name are read in step; the index selects an offset of the
 * second linker member, and that offset is searched among the listed members. Both loops stop once
 * the pane accepts no more, and the data goes to the hex view even when the rows were cut short.
 */
#include "archive/special_members.h"

#include <algorithm>
#include <vector>

#include "archive/linker_members.h"

namespace velmora {
namespace {

const ReportFormat kEcHeading("\r\n\r\n◆◆EC符号表：◆◆\r\n");
const ReportFormat kEcSymbolCount("符号个数：%d\r\n");
const ReportFormat kEcSymbol("%d：\t%s\t成员索引：%d (%d.%s)\r\n");
const ReportFormat kEcIndexZero("%d：\t%s\t成员索引：0 (不指向任何成员)\r\n");
const ReportFormat kEcIndexPastMembers("%d：\t%s\t成员索引：%d (超出成员数%d)\r\n");
const ReportFormat kEcNoSecondLinker("%d：\t%s\t成员索引：%d (没有第二链接器成员)\r\n");
const ReportFormat kEcNoMemberThere("%d：\t%s\t成员索引：%d (偏移0x%x处没有列出的成员)\r\n");

const ReportFormat kBytesHeading("\r\n\r\n◆◆特殊成员数据：◆◆\r\n");
const ReportFormat kBytesLength("数据长度：%d\r\n");
const ReportFormat kBytesRow("%08x  %s\r\n");

constexpr std::int64_t kBytesPerRow = 16;
// Stands for a member offset the second linker member does not hold; no
// member header lies there, as the signature does.
constexpr std::uint32_t kNoOffset = 0;

// What the second linker member's offsets say of the members: their count,
// and which member of the list has its header at each offset.
class MemberIndex {
 public:
  explicit MemberIndex(const coff::ArchiveReader& reader) {
    if (const auto second = reader.SecondLinker()) tables_ = coff::ReadSecondLinkerMember(second->data);
    // The list is gathered only with offsets at hand, as nothing else leads to a search in it.
    if (tables_) listed_ = reader.ListedMembers();
  }
  bool HasOffsets() const { return tables_.has_value(); }
  std::int32_t Count() const { return tables_ ? tables_->memberOffsets.count : 0; }
  std::optional<std::uint32_t> OffsetOf(std::int32_t index) const {
    // Needs HasOffsets() to be true, since tables_ is dereferenced unchecked.
    const auto entry = tables_->memberOffsets.Entry(index);
    return entry ? std::optional<std::uint32_t>(entry->value) : std::nullopt;
  }
  const coff::ListedMember* MemberAt(std::uint32_t headerOffset) const {
    // The search relies on the list's header order and finds the first header not below the
    // offset, so equality must still be tested: with headers at 8, 100 and 300, offset 150 lands
    // on 300 and yields null.
    const auto at = std::lower_bound(listed_.begin(), listed_.end(), static_cast<std::int64_t>(headerOffset),
                                     [](const coff::ListedMember& m, std::int64_t o) { return m.headerOffset < o; });
    return at != listed_.end() && at->headerOffset == headerOffset ? &*at : nullptr;
  }

 private:
  std::optional<coff::SecondLinkerTables> tables_;
  std::vector<coff::ListedMember> listed_;  // in the order of their headers
};

// The hexadecimal text of up to 16 bytes, "xx " each, the last without its blank.
std::string_view HexText(ByteView bytes, char (&out)[kBytesPerRow * 3]) {
  // Sixteen bytes take 32 digits and 15 blanks, 47 of the 48 chars, so a longer view would overrun
  // `out`. The result points into `out` and changes with the next call on the same buffer.
  static constexpr char kDigits[] = "0123456789abcdef";
  std::size_t n = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out[n++] = ' ';
    out[n++] = kDigits[bytes.data()[i] >> 4];
    out[n++] = kDigits[bytes.data()[i] & 0xF];
  }
  return std::string_view(out, n);
}

}  // namespace

void ReportEcSymbolMap(const coff::ArchiveReader& reader, ByteView data, Report& report) {
  report.Append(kEcHeading, {}, {{}, {}, data});
  const auto map = coff::ReadEcSymbolMap(data);
  if (!map) {
    report.NoteDataEnded();
    report.HandToHexView(data);
    return;
  }
  const std::int32_t count = map->symbolCount.value;
  report.Append(kEcSymbolCount, {count}, {map->symbolCount.bytes});
  const MemberIndex members(reader);
  PaneLimitGrowth growth(report.pane());
  coff::NameCursor names(map->names);
  // Each round must take one name and one index, or later rows would pair wrongly. A count of zero
  // or less writes no row.
  for (std::int32_t k = 1; k <= count; ++k) {
    if (!report.pane().AcceptsMore()) break;
    const auto index = map->memberIndexes.Entry(k);
    if (!index) {
      report.NoteDataEnded();
      break;
    }
    // One char beyond the limit is requested so that an overlong name can be told from one of
    // exactly kMaxNameLength.
    const ByteView::CString name = names.Next(kMaxNameLength + 1);
    // An empty name with its terminator is still a name; only an empty one without it means that
    // the names ran out.
    if (!name.terminated && name.text.empty()) {
      report.NoteDataEnded();
      break;
    }
    if (name.text.size() > kMaxNameLength) {
      report.Append(text::kNameTooLong);
      break;
    }
    const auto i = static_cast<std::int32_t>(index->value);
    // Zero is tested first because indexes count from 1, and HasOffsets() before the offset lookup
    // that depends on it. With 5 members, index 6 is reported as past them.
    if (i == 0) {
      report.Append(kEcIndexZero, {k, name.text}, {index->bytes});
    } else if (!members.HasOffsets()) {
      report.Append(kEcNoSecondLinker, {k, name.text, i}, {index->bytes});
    } else if (i > members.Count()) {
      report.Append(kEcIndexPastMembers, {k, name.text, i, members.Count()}, {index->bytes});
    } else {
      // An offset the second linker member's data does not hold names no member either.
      const std::uint32_t offset = members.OffsetOf(i).value_or(kNoOffset);
      const coff::ListedMember* member = members.MemberAt(offset);
      if (member == nullptr) {
        report.Append(kEcNoMemberThere, {k, name.text, i, offset}, {index->bytes});
      } else {
        report.Append(kEcSymbol, {k, name.text, i, member->number, member->name}, {index->bytes});
      }
    }
    // A name cut off by the end of the data keeps its row, and the notice follows it.
    if (!name.terminated) {
      report.NoteDataEnded();
      break;
    }
    growth.Check();
  }
  report.HandToHexView(data);
}

void ReportSpecialMemberBytes(ByteView data, Report& report) {
  report.Append(kBytesHeading, {}, {{}, {}, data});
  report.Append(kBytesLength, {static_cast<std::int64_t>(data.size())}, {data});
  PaneLimitGrowth growth(report.pane());
  char hex[kBytesPerRow * 3];
  // Forty bytes give rows at 00000000, 00000010 and 00000020; empty data gives none.
  for (std::int64_t at = 0; at < static_cast<std::int64_t>(data.size()); at += kBytesPerRow) {
    if (!report.pane().AcceptsMore()) break;
    const ByteView row = data.Sub(at, kBytesPerRow);
    report.Append(kBytesRow, {at, HexText(row, hex)}, {row});
    growth.Check();
  }
  report.HandToHexView(data);
}

}  // namespace velmora
