#include "coff/object_request.h"

#include <cstdint>

#include "core/file_request.h"
#include "coff/coff_report.h"

namespace velmora {
namespace {

const ReportFormat kObjectLeadIn("分析Obj文件：\r\n");
const ReportFormat kNotAnObject("%s 不是Obj文件格式");

constexpr std::uint16_t kMachineI386 = 0x014C;

}  // namespace

bool IsObjectFile(const OpenFile& file, std::string_view shownPath) {
  std::uint8_t prefix[50];
  const std::size_t got = file.ReadPrefix(prefix, sizeof prefix);
  if (shownPath.size() <= 4) return false;
  const std::string_view suffix = shownPath.substr(shownPath.size() - 4);
  static constexpr char kSuffix[] = ".obj";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = suffix[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kSuffix[i]) return false;
  }
  return got >= 2 && (prefix[0] | (prefix[1] << 8)) == kMachineI386;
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
    ReportObjectFile(selected->file, report);
  } else {
    report.SetFailure(kNotAnObject, {selected->shownPath});
  }
  return !report.failed();
}

}  // namespace velmora
