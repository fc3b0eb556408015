/*
 * Writes a member's header lines, then lets the member's kind pick the one report that reads its
 * data.
 */
#include "archive/member_analysis.h"

#include "archive/import_member.h"
#include "archive/member_walk.h"
#include "archive/special_members.h"
#include "coff/anonymous_object.h"
#include "coff/coff_report.h"

namespace velmora {

void ReportMemberAnalysis(const ArchiveReader& reader, const ArchiveMember& member, std::int32_t index,
                          Report& report) {
  ReportMemberHeader(member, index, report, HeaderForm::Object, false);
  // There is no default case, so a kind added without a case here would get its header lines and
  // nothing more.
  switch (member.kind) {
    case MemberKind::ShortImport:
      ReportImportMember(member.data, report);
      break;
    case MemberKind::AnonymousObject:
      ReportAnonymousObject(member.data, report);
      break;
    case MemberKind::Special:
      // The kind alone does not single out the EC symbol map, so the name field decides; that
      // report also needs the archive reader.
      if (member.field == coff::kEcSymbolsName) {
        ReportEcSymbolMap(reader, member.data, report);
      } else {
        ReportSpecialMemberBytes(member.data, report);
      }
      break;
    case MemberKind::LinkerMember:
    case MemberKind::LongNames:
    case MemberKind::Object:
    case MemberKind::BigObject:
      ReportCoffObject(member.data, report);
      break;
  }
}

}  // namespace velmora
