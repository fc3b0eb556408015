/*
 * Turns the outcome of a member walk and the fields of a member header into report text. A lookup
 * passes the walk's member through when it was found; otherwise the failure messages are written,
 * which the header report also uses when an object's long name could not be reached. Header lines
 * are appended together with the bytes they describe, and the results of those appends are summed
 * for the caller.
 */
#include "archive/member_walk.h"

#include "core/stamp_to_date.h"

namespace velmora {
namespace {

const ReportFormat kWalkPassedEnd("分析lib文件没有找到该数据块");
const ReportFormat kMemberNotFound("指定节%d 未搜索到");
const ReportFormat kPlainNameLine("第%d节名称：%s\r\n");
const ReportFormat kObjectNameLine("Obj数据第4-%d节名称：%s\r\n");
const ReportFormat kListEntry("%d.%s");
const ReportFormat kLongNameOffsetLine("长名偏移：%s\r\n");
const ReportFormat kDateLine("日期：%d年%d月%d日\r\n");
const ReportFormat kUserIdLine("用户ID：%s\r\n");
const ReportFormat kGroupIdLine("组ID：%s\r\n");
const ReportFormat kModeLine("模式：%s\r\n");
const ReportFormat kSizeLine("节长度：%s\r\n");

}  // namespace

void ReportWalkFailure(WalkEnd end, std::int32_t index, Report& report) {
  // Passing the end gives two messages, this one and then the one below; another end gives only
  // the second.
  if (end == WalkEnd::PassedEnd) report.AppendFailure(kWalkPassedEnd);
  report.AppendFailure(kMemberNotFound, {index});
}

std::optional<FoundMember> FindArchiveMember(ByteView from, std::int32_t index, Report& report, StepBudget budget) {
  const MemberWalk walk = WalkToMember(from, index, budget);
  if (walk.end == WalkEnd::Found) return walk.member;
  ReportWalkFailure(walk.end, index, report);
  return std::nullopt;
}

int ReportMemberHeader(const ArchiveMember& member, std::int32_t number, Report& report, HeaderForm form,
                       bool addListEntry) {
  const Record<MemberHeader>& header = member.header;
  const MemberHeader& h = header.fields;
  int written = 0;
  if (form == HeaderForm::Plain) {
    written += report.Append(kPlainNameLine, {number, member.field}, {header.Of(h.name)});
  } else {
    const coff::ResolvedName& name = member.name;
    // The message carries the index of the walk that missed, not `number`, and comes before the
    // name line.
    if (name.missedLongNames) ReportWalkFailure(name.missedLongNames->end, name.missedLongNames->index, report);
    if (addListEntry) {
      char entry[Report::kPieceLimit + 1];
      // Number 3 with the name foo.obj gives the entry "4.foo.obj".
      const std::size_t length = FormatPiece(kListEntry.text(), {number + 1, name.text}, entry, Report::kPieceLimit);
      report.AddListEntry(std::string_view(entry, length));
    }
    written += report.Append(kObjectNameLine, {number + 1, name.text}, {name.bytes});
    if (name.longNameReference) {
      // Points at the header's name field, which holds the reference, while the line above points
      // at the bytes of the resolved name.
      written += report.Append(kLongNameOffsetLine, {*name.longNameReference}, {header.Of(h.name)});
    }
  }
  // A stamp that yields no date drops the line and adds nothing to the sum.
  if (const auto date = StampToDate(ParseDecimal(coff::FieldText(header, h.date)))) {
    written += report.Append(kDateLine, {date->year, date->month, date->day}, {header.Of(h.date)});
  }
  written += report.Append(kUserIdLine, {coff::FieldText(header, h.userId)}, {header.Of(h.userId)});
  written += report.Append(kGroupIdLine, {coff::FieldText(header, h.groupId)}, {header.Of(h.groupId)});
  written += report.Append(kModeLine, {coff::FieldText(header, h.mode)}, {header.Of(h.mode)});
  written += report.Append(kSizeLine, {coff::FieldText(header, h.size)}, {header.Of(h.size)});
  return written;
}

}  // namespace velmora
