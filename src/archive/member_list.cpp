/*
 * Walks the object members of an archive once, writing each header into the report and raising the
 * pane's limit as the text grows. A running total of what was written decides when to raise it.
 */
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
  const auto bodyLength = static_cast<std::int64_t>(reader.archive().size()) - kSignatureSize;
  std::int64_t written = 0;
  std::int32_t number = 0;
  coff::MemberListWalk walk(reader);
  while (const auto member = walk.Next()) {
    // Written with the first member, so a walk that finds none leaves no length line.
    if (number == 0) {
      written += report.Append(kArchiveLength, {static_cast<std::int32_t>(bodyLength)}, {reader.body()});
    }
    written += ReportMemberHeader(*member, number, report, HeaderForm::Object, true);
    report.Append(kLineEnd);
    written += 4;
    // With a limit of 30,000, a total of 29,001 raises it by one step.
    if (written + kLimitMargin > limit) {
      limit = static_cast<std::int32_t>(static_cast<std::uint32_t>(limit) + kPaneLimitStep);
      pane.SetLimit(limit);
    }
    ++number;
  }
  // Asked only after the walk has stopped, so the failure follows the members already listed.
  if (const auto& missed = walk.missed()) ReportWalkFailure(missed->end, missed->index, report);
  return 0;
}

}  // namespace velmora
