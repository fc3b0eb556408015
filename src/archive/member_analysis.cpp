#include "archive/member_analysis.h"

#include "archive/import_member.h"
#include "archive/member_walk.h"
#include "coff/coff_report.h"

namespace velmora {

void ReportMemberAnalysis(const ArchiveMember& member, std::int32_t index, Report& report) {
  ReportMemberHeader(member, index, report, HeaderForm::Object, false);
  switch (member.kind) {
    case MemberKind::ShortImport:
    case MemberKind::BigObject:
    case MemberKind::AnonymousObject:
      ReportImportMember(member.data, report);
      break;
    case MemberKind::LinkerMember:
    case MemberKind::LongNames:
    case MemberKind::Object:
      ReportCoffObject(member.data, report);
      break;
  }
}

}  // namespace velmora
