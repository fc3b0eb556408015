/*
 * Answers the archive page's requests by opening the chosen file, checking its signature, mapping
 * it and writing a report on the part asked for. Both entry points at the end build a Report over
 * the page's controls and pass through the same open-and-check step. From there a request either
 * picks a member by its role or walks to one chosen from the list. Failures are recorded in the
 * Report on the way, and the entry points turn that record into their result.
 */
#include "archive/archive_request.h"
#include "archive/selected_archive.h"

#include <algorithm>

#include "core/file_request.h"
#include "archive/linker_members.h"
#include "archive/long_names.h"
#include "archive/member_analysis.h"
#include "archive/member_list.h"
#include "archive/member_walk.h"

namespace velmora {
namespace {

const ReportFormat kNotAnArchive("%s 不是lib文件格式");
const ReportFormat kBadKind("指定节错误");
const ReportFormat kNoFirstLinker("该lib文件没有第一链接器成员，第%d节名称：%s\r\n");
const ReportFormat kNoSecondLinker("该lib文件没有第二链接器成员，第%d节名称：%s\r\n");
const ReportFormat kNoLongNames("该lib文件没有长名成员，第%d节名称：%s\r\n");

constexpr std::uint8_t kSignature[kSignatureSize] = {'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};

// Opens the selected archive and runs `analyse(file)` on it, or writes why not.
template <class Analyse>
void WithSelectedArchive(std::string_view selectedFile, Report& report, Analyse&& analyse) {
  // The opened selection lives until `analyse` returns, so the file reference must not be kept
  // beyond that call.
  if (const auto selected = OpenSelectedArchive(selectedFile, report)) analyse(selected->file);
}

}  // namespace

std::optional<OpenedSelection> OpenSelectedArchive(std::string_view selectedFile, Report& report) {
  auto selected = OpenSelectedFile(selectedFile, report);
  if (selected && !IsArchiveFile(selected->file)) {
    report.SetFailure(kNotAnArchive, {selected->shownPath});
    return std::nullopt;
  }
  return selected;
}

bool IsArchiveFile(const OpenFile& file) {
  std::uint8_t prefix[50];
  const std::size_t got = file.ReadPrefix(prefix, sizeof prefix);
  // The length is tested first, so a file of 5 bytes is refused before bytes that were not read
  // are compared.
  return got >= kSignatureSize && std::equal(kSignature, kSignature + kSignatureSize, prefix);
}

void ReportArchive(RequestKind kind, ByteView archive, Report& report) {
  const ArchiveReader reader(archive);
  if (kind == RequestKind::ObjectMemberList) {
    ListObjectMembers(reader, report);
    return;
  }
  const MemberRoles& roles = reader.roles();
  // Also the zero-based place where long names would stand: with both linker members present it is
  // 2, shown as 3 in the message.
  const std::int32_t linkers = (roles.firstLinker ? 1 : 0) + (roles.secondLinker ? 1 : 0);
  // The member of the kind's role, or where it would stand and what is there.
  struct Role {
    std::optional<std::int32_t> index;
    std::int32_t place;
    const ReportFormat& missing;
  };
  // The second linker member's place depends on the first: if only the first exists, place is 1
  // and the message names member 2; if neither does, place is 0.
  const Role role = kind == RequestKind::FirstLinkerMember    ? Role{roles.firstLinker, 0, kNoFirstLinker}
                    : kind == RequestKind::SecondLinkerMember ? Role{roles.secondLinker, roles.firstLinker ? 1 : 0, kNoSecondLinker}
                                : Role{roles.longNames, linkers, kNoLongNames};
  if (!role.index) {
    // A role is only missing where a member of another name stands.
    const auto there = roles.names[static_cast<std::size_t>(role.place)];
    report.AppendFailure(role.missing, {role.place + 1, there.value_or(std::string_view{})});
    return;
  }
  const std::int32_t index = *role.index;
  const auto found = FindArchiveMember(reader.body(), index, report);
  if (!found) return;
  const auto member = reader.MemberAt(reader.body(), found->offset);
  if (!member) return;
  ReportMemberHeader(*member, index + 1, report, HeaderForm::Plain, false);
  report.HandToHexView(member->bytes);
  switch (kind) {
    case RequestKind::FirstLinkerMember:
      ReportFirstLinkerMember(member->data, report);
      break;
    case RequestKind::SecondLinkerMember:
      ReportSecondLinkerMember(member->data, report);
      break;
    default:
      ReportLongNames(member->data, report);
      break;
  }
}

void AnalyseObjectMemberInImage(std::int32_t index, ByteView archive, Report& report) {
  const ArchiveReader reader(archive);
  const auto first = FindArchiveMember(reader.body(), reader.roles().firstListed, report);
  if (!first) return;
  // Each header passed renews the step budget, so every listed member is found.
  const ByteView from = reader.body().From(first->offset);
  const MemberWalk walk = WalkToMember(from, reader.ListIndexToWalkIndex(index), StepBudget::PerHeader);
  if (walk.end != WalkEnd::Found) {
    ReportWalkFailure(walk.end, index, report);
    return;
  }
  if (const auto member = reader.MemberAt(from, walk.member.offset)) ReportMemberAnalysis(reader, *member, index, report);
}

void AnalyseObjectMember(std::int32_t index, const OpenFile& file, Report& report) {
  report.Clear();
  WithFileMapping(file, report, [&](ByteView archive) { AnalyseObjectMemberInImage(index, archive, report); });
}

void RunArchiveRequest(RequestKind kind, const OpenFile& file, Report& report) {
  // Relies on the enumerators' order. A kind added between these two would pass and be treated as
  // long names by ReportArchive's fallback branches.
  if (kind < RequestKind::FirstLinkerMember || kind > RequestKind::ObjectMemberList) {
    report.SetFailure(kBadKind);
    return;
  }
  // Cleared before mapping, so that whatever the mapping step reports is not wiped.
  report.Clear();
  WithFileMapping(file, report, [&](ByteView archive) { ReportArchive(kind, archive, report); });
}

bool ArchiveRequestWorker(RequestKind kind, std::string_view selectedFile, ArchivePageControls& page) {
  Report report(page);
  WithSelectedArchive(selectedFile, report,
                      [&](const OpenFile& file) { RunArchiveRequest(kind, file, report); });
  // Done after a failed request too: the button follows what the list holds, not how the request
  // ended.
  page.memberList.SetAnalyseEnabled(page.memberList.Count() > 0);
  return !report.failed();
}

bool AnalyseSelectedMember(std::int32_t index, std::string_view selectedFile, ArchivePageControls& page) {
  Report report(page);
  WithSelectedArchive(selectedFile, report,
                      [&](const OpenFile& file) { AnalyseObjectMember(index, file, report); });
  return !report.failed();
}

}  // namespace velmora
