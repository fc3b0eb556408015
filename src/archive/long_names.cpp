#include "archive/long_names.h"

#include "archive/file_request.h"
#include "archive/linker_members.h"
#include "archive/member_walk.h"
#include "coff/coff_report.h"

namespace velmora {
namespace {

const ReportFormat kLongNameRow("%d：(%d)\t%s\r\n");
const ReportFormat kArchiveLength("★★数据总长：%d★★\r\n");
const ReportFormat kLineEnd("\r\n");

constexpr std::int32_t kFirstObjectMember = 3;
constexpr std::int64_t kLimitMargin = 1000;

}  // namespace

int ReportLongNames(ByteView data, Report& report) {
  const auto size = static_cast<std::int64_t>(data.size());
  std::int64_t position = 0;
  std::int32_t row = 0;
  while (position < size) {
    const ByteView::CString name = data.CStringAt(position, kMaxNameLength + 1);
    if (name.text.size() > kMaxNameLength) {
      report.Append(text::kNameTooLong);
      return 0;
    }
    if (name.text.empty()) return 0;
    report.Append(kLongNameRow, {++row, position, name.text});
    if (!name.terminated) {
      report.NoteDataEnded();
      return 0;
    }
    position += static_cast<std::int64_t>(name.text.size()) + 1;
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
  for (;;) {
    const ByteView from = body.From(position);
    const auto member = FindArchiveMember(from, number == 0 ? kFirstObjectMember : 0, report);
    if (!member) return 0;
    if (number == 0) written += report.Append(kArchiveLength, {static_cast<std::int32_t>(bodyLength)});
    written += ReportMemberHeader(archive, kSignatureSize + position + member->offset, number, report,
                                  HeaderForm::Object, true);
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
  const auto fourth = FindArchiveMember(body, kFirstObjectMember, report);
  if (!fourth) return;
  // Each header passed renews the step budget, so every listed member is found.
  const ByteView from = body.From(fourth->offset);
  const auto member = FindArchiveMember(from, index, report, StepBudget::PerHeader);
  if (!member) return;
  ReportMemberHeader(archive, kSignatureSize + fourth->offset + member->offset, index, report, HeaderForm::Object,
                     false);
  ReportCoffObject(MemberData(from, *member), report);
}

int AnalyseObjectMember(std::int32_t index, const OpenFile& file, Report& report) {
  report.Clear();
  const bool mapped =
      WithFileMapping(file, report, [&](ByteView archive) { AnalyseObjectMemberInImage(index, archive, report); });
  return mapped ? 1 : 0;
}

}  // namespace velmora
