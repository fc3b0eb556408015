#include "archive/long_names.h"

#include "archive/file_request.h"
#include "archive/import_member.h"
#include "archive/linker_members.h"
#include "archive/member_walk.h"
#include "coff/coff_report.h"

namespace velmora {
namespace {

const ReportFormat kLongNameRow("%d：(%d)\t%s\r\n");
const ReportFormat kArchiveLength("★★数据总长：%d★★\r\n");
const ReportFormat kLineEnd("\r\n");

constexpr std::int64_t kLimitMargin = 1000;

}  // namespace

int ReportLongNames(ByteView data, Report& report) {
  const auto size = static_cast<std::int64_t>(data.size());
  std::int64_t position = 0;
  std::int32_t row = 0;
  while (position < size) {
    const LongName name = LongNameAt(data, position, kMaxNameLength);
    if (name.text.size() > kMaxNameLength) {
      report.Append(text::kNameTooLong);
      return 0;
    }
    if (name.text.empty()) return 0;
    report.Append(kLongNameRow, {++row, position, name.text}, {BytesOf(name.text)});
    if (name.terminator == 0) {
      report.NoteDataEnded();
      return 0;
    }
    position += static_cast<std::int64_t>(name.text.size() + name.terminator);
  }
  return 0;
}

int ListObjectMembers(ByteView archive, Report& report) {
  ReportPane& pane = report.pane();
  std::int32_t limit = pane.Limit();
  const ByteView body = archive.From(kSignatureSize);
  const std::int64_t bodyLength = static_cast<std::int64_t>(archive.size()) - kSignatureSize;
  std::int64_t written = 0;
  std::int64_t position = 0;
  std::int32_t number = 0;
  if (bodyLength <= 0) return 0;
  const MemberRoles roles = FindMemberRoles(body);
  for (;;) {
    const ByteView from = body.From(position);
    const auto member = FindArchiveMember(from, number == 0 ? roles.firstObject : 0, report);
    if (!member) return 0;
    if (number == 0) written += report.Append(kArchiveLength, {static_cast<std::int32_t>(bodyLength)}, {body});
    written += ReportMemberHeader(archive, kSignatureSize + position + member->offset, number, report,
                                  HeaderForm::Object, true, roles.longNames);
    report.Append(kLineEnd);
    written += 4;
    position += member->offset + kMemberHeaderSize + member->size;
    if (written + kLimitMargin > limit) {
      limit = static_cast<std::int32_t>(static_cast<std::uint32_t>(limit) + kPaneLimitStep);
      pane.SetLimit(limit);
    }
    if (position + kMemberHeaderSize >= bodyLength) return 0;
    ++number;
  }
}

void AnalyseObjectMemberInImage(std::int32_t index, ByteView archive, Report& report) {
  const ByteView body = archive.From(kSignatureSize);
  const MemberRoles roles = FindMemberRoles(body);
  const auto first = FindArchiveMember(body, roles.firstObject, report);
  if (!first) return;
  // Each header passed renews the step budget, so every listed member is found.
  const ByteView from = body.From(first->offset);
  const auto member = FindArchiveMember(from, index, report, StepBudget::PerHeader);
  if (!member) return;
  ReportMemberHeader(archive, kSignatureSize + first->offset + member->offset, index, report, HeaderForm::Object,
                     false, roles.longNames);
  const ByteView data = MemberData(from, *member);
  if (IsImportMember(data)) {
    ReportImportMember(data, report);
  } else {
    ReportCoffObject(data, report);
  }
}

int AnalyseObjectMember(std::int32_t index, const OpenFile& file, Report& report) {
  report.Clear();
  const bool mapped =
      WithFileMapping(file, report, [&](ByteView archive) { AnalyseObjectMemberInImage(index, archive, report); });
  return mapped ? 1 : 0;
}

}  // namespace velmora
