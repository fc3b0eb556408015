/*
 * Decides whether a selected file is an i386 object and, if it is, writes its analysis into a
 * page. The request opens the selection, tests the path's suffix and the leading bytes, and only
 * then maps the file for the full report; a file that fails the test gets a failure text instead.
 */
#include "coff/object_request.h"

#include <cstdint>

#include "core/file_request.h"
#include "coff/coff_report.h"
#include "coff/object_kind.h"

namespace velmora {
namespace {

const ReportFormat kObjectLeadIn("分析Obj文件：\r\n");
const ReportFormat kNotAnObject("%s 不是Obj文件格式");

constexpr std::uint16_t kMachineI386 = 0x014C;

}  // namespace

bool IsObjectFile(const OpenFile& file, std::string_view shownPath) {
  // Enough for a big object's whole header, which tells it from the other
  // forms that begin 00 00 FF FF.
  std::uint8_t prefix[sizeof(coff::BigObjectHeader)];
  const std::size_t got = file.ReadPrefix(prefix, sizeof prefix);
  if (shownPath.size() <= 4) return false;
  // Bytes can be compared singly: "." (0x2E) lies below every second byte of code page 936 (0x40
  // up), so it is never half a character.
  const std::string_view suffix = shownPath.substr(shownPath.size() - 4);
  static constexpr char kSuffix[] = ".obj";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = suffix[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kSuffix[i]) return false;
  }
  const ByteView data(prefix, got);
  switch (coff::KindOfObjectData(data)) {
    case coff::ObjectKind::Regular:
      // Under two bytes the read is empty, which compares unequal, so the file is refused.
      return data.Read<std::uint16_t>(0) == kMachineI386;
    case coff::ObjectKind::BigObject:
      // Dereferenced unchecked: this kind implies all 56 header bytes were read.
      return ReadRecord<coff::BigObjectHeader>(data, 0)->fields.v2.base.machine == kMachineI386;
    case coff::ObjectKind::ShortImport:
    case coff::ObjectKind::AnonymousObject:
      break;
  }
  return false;
}

bool ReportObjectFile(const OpenFile& file, Report& report) {
  return WithFileMapping(file, report, [&](ByteView view) {
    // The byte count is the file's size as a 32-bit number.
    const auto count = static_cast<std::uint32_t>(view.size());
    ReportCoffObject(view.Sub(0, count), report);
  });
}

bool ObjectFileRequest(std::string_view selectedFile, ArchivePage& page) {
  Report report(page);
  const auto selected = OpenSelectedFile(selectedFile, report);
  if (!selected) return false;
  if (IsObjectFile(selected->file, selected->shownPath)) {
    report.SetText(kObjectLeadIn);
    report.AppendText(selected->shownPath);
    // The result is dropped here because the return below asks the report itself.
    ReportObjectFile(selected->file, report);
  } else {
    report.SetFailure(kNotAnObject, {selected->shownPath});
  }
  return !report.failed();
}

}  // namespace velmora
