#include "archive/member_list.h"

#include "archive/member_walk.h"

namespace velmora {
namespace {

const ReportFormat kArchiveLength("★★数据总长：%d★★\r\n");
const ReportFormat kLineEnd("\r\n");

// The pane's limit is raised once the list comes this close to it.
constexpr std::int64_t kLimitMargin = 1000;

}  // namespace

int ListObjectMembers(const ArchiveReader& reader, Report& report) {
  ReportPane& pane = report.pane();
  std::int32_t limit = pane.Limit();
  const ByteView body = reader.body();
  const std::int64_t bodyLength = static_cast<std::int64_t>(reader.archive().size()) - kSignatureSize;
  std::int64_t written = 0;
  std::int64_t position = 0;
  std::int32_t number = 0;
  if (bodyLength <= 0) return 0;
  for (;;) {
    // Each walk starts where the last member's data ended, with a budget of its own.
    const ByteView from = body.From(position);
    const auto found = FindArchiveMember(from, number == 0 ? reader.roles().firstObject : 0, report);
    if (!found) return 0;
    if (number == 0) written += report.Append(kArchiveLength, {static_cast<std::int32_t>(bodyLength)}, {body});
    if (const auto member = reader.MemberAt(from, found->offset)) {
      written += ReportMemberHeader(*member, number, report, HeaderForm::Object, true);
    }
    report.Append(kLineEnd);
    written += 4;
    position += found->offset + kMemberHeaderSize + found->size;
    if (written + kLimitMargin > limit) {
      limit = static_cast<std::int32_t>(static_cast<std::uint32_t>(limit) + kPaneLimitStep);
      pane.SetLimit(limit);
    }
    if (position + kMemberHeaderSize >= bodyLength) return 0;
    ++number;
  }
}

}  // namespace velmora
