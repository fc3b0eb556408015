#include "archive/archive_request.h"

#include <algorithm>

#include "archive/file_request.h"
#include "archive/linker_members.h"
#include "archive/long_names.h"
#include "archive/member_walk.h"

namespace velmora {
namespace {

const ReportFormat kNotAnArchive("%s 不是lib文件格式");
const ReportFormat kBadKind("指定节错误");

constexpr std::uint8_t kSignature[kSignatureSize] = {'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};

// Opens the selected archive and runs `analyse(file)` on it, or writes why not.
template <class Analyse>
void WithSelectedArchive(std::string_view selectedFile, Report& report, Analyse&& analyse) {
  const auto selected = OpenSelectedFile(selectedFile, report);
  if (!selected) return;
  if (!IsArchiveFile(selected->file)) {
    report.SetFailure(kNotAnArchive, {selected->shownPath});
    return;
  }
  analyse(selected->file);
}

}  // namespace

bool IsArchiveFile(const OpenFile& file) {
  std::uint8_t prefix[50];
  const std::size_t got = file.ReadPrefix(prefix, sizeof prefix);
  return got >= kSignatureSize && std::equal(kSignature, kSignature + kSignatureSize, prefix);
}

void ReportArchive(std::int32_t kind, ByteView archive, Report& report) {
  if (kind == static_cast<std::int32_t>(RequestKind::ObjectMemberList)) {
    ListObjectMembers(archive, report);
    return;
  }
  const ByteView body = archive.From(kSignatureSize);
  const auto member = FindArchiveMember(body, kind, report);
  if (!member) return;
  ReportMemberHeader(archive, kSignatureSize + member->offset, kind + 1, report, HeaderForm::Plain, false);
  // Header and data together, ending at the end of the file at the latest.
  const ByteView whole = body.Sub(member->offset, kMemberHeaderSize + member->size);
  report.page().hexView.SetData(whole.data(), static_cast<std::uint32_t>(whole.size()));
  const ByteView data = MemberData(body, *member);
  switch (static_cast<RequestKind>(kind)) {
    case RequestKind::FirstLinkerMember:
      ReportFirstLinkerMember(data, report);
      break;
    case RequestKind::SecondLinkerMember:
      ReportSecondLinkerMember(data, report);
      break;
    default:
      ReportLongNames(data, report);
      break;
  }
}

void RunArchiveRequest(std::int32_t kind, const OpenFile& file, Report& report) {
  if (kind < 0 || kind > 3) {
    report.SetFailure(kBadKind);
    return;
  }
  report.Clear();
  WithFileMapping(file, report, [&](ByteView archive) { ReportArchive(kind, archive, report); });
}

bool ArchiveRequestWorker(RequestKind kind, std::string_view selectedFile, ArchivePage& page) {
  Report report(page);
  WithSelectedArchive(selectedFile, report,
                      [&](const OpenFile& file) { RunArchiveRequest(static_cast<std::int32_t>(kind), file, report); });
  page.memberList.SetAnalyseEnabled(page.memberList.Count() > 0);
  return !report.failed();
}

bool AnalyseSelectedMember(std::int32_t index, std::string_view selectedFile, ArchivePage& page) {
  Report report(page);
  WithSelectedArchive(selectedFile, report,
                      [&](const OpenFile& file) { AnalyseObjectMember(index, file, report); });
  return !report.failed();
}

}  // namespace velmora
