#include "dumpbin/dumpbin_commands.h"

#include "core/code_page.h"
#include "core/report_format.h"

namespace velmora {
namespace {

const ReportFormat kIncomplete("指定信息不全");

// The first `limit` bytes of a code page 936 text, less a double-byte
// character that would be cut in two.
std::string_view WholeCharacters(std::string_view cp936, std::size_t limit) {
  std::size_t end = 0;
  while (end < cp936.size()) {
    const std::size_t width = static_cast<unsigned char>(cp936[end]) >= 0x81 ? 2 : 1;
    if (end + width > limit) break;
    end += width;
  }
  return cp936.substr(0, end);
}

}  // namespace

const DumpbinCommand* FindDumpbinCommand(int buttonId) {
  for (const DumpbinCommand& command : kDumpbinCommands) {
    if (command.buttonId == buttonId) return &command;
  }
  return nullptr;
}

std::optional<std::string> SectionOptionText(std::string_view format, std::string_view sectionField) {
  if (sectionField.empty()) return std::nullopt;
  // The name is measured in code page 936, and reaches the tool in the
  // locale's encoding like every other argument.
  const std::string cp936 = Utf8ToCp936(sectionField);
  std::string name;
  Cp936Decoder decoder;
  decoder.Decode(WholeCharacters(cp936, kSectionNameBytes), true, name);
  return FormatWhole(format, {name});
}

bool PressDumpbinCommand(DumpbinPageControls& page, int buttonId) {
  const DumpbinCommand* command = FindDumpbinCommand(buttonId);
  if (command == nullptr) return false;
  if (!command->section) return StartDumpbinRun(page, std::string(command->option));
  std::optional<std::string> option = SectionOptionText(command->option, page.SectionFieldText());
  if (!option) {
    page.Pane().SetText(kIncomplete.text());
    return false;
  }
  return StartDumpbinRun(page, std::move(*option));
}

}  // namespace velmora
