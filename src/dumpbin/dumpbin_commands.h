// The eight commands of the dumpbin page and the option texts they hand to a
// run.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "dumpbin/dumpbin_runner.h"
#include "res/control_ids.h"

namespace velmora {

struct DumpbinCommand {
  int buttonId;
  // The option text, or for a section command the format its text is built
  // from, with the section name in place of %s.
  std::string_view option;
  bool section;
};

using res::DumpbinControl;
using res::Number;

inline constexpr std::array<DumpbinCommand, 8> kDumpbinCommands{{
    {Number(DumpbinControl::AnalyseFile), "ALL", false},
    {Number(DumpbinControl::ArchiveMembers), "ARCHIVEMEMBERS", false},
    {Number(DumpbinControl::Disassemble), "DISASM", false},
    {Number(DumpbinControl::Exports), "EXPORTS", false},
    {Number(DumpbinControl::SectionInfo), "SECTION:%s", true},
    {Number(DumpbinControl::DisassembleSection), "SECTION:%s /DISASM", true},
    {Number(DumpbinControl::MemberHeaders), "HEADERS", false},
    {Number(DumpbinControl::Relocations), "RELOCATIONS", false},
}};

// The command of a button, or null.
const DumpbinCommand* FindDumpbinCommand(int buttonId);

// Longest section name handed to the tool, in code page 936 bytes.
inline constexpr std::size_t kSectionNameBytes = 19;

// The option text of a section command from the section-name field's text
// (UTF-8): the name as typed, cut to its first 19 code page 936 bytes (never
// inside a character), in place of %s. Nothing for an empty field.
std::optional<std::string> SectionOptionText(std::string_view format, std::string_view sectionField);

// A press of the button `buttonId`: a section command reads the section-name
// field and, when it is empty, sets the pane's text to "指定信息不全" and
// starts nothing; otherwise the press starts one run with the option text and
// returns at once. Returns whether a run was started.
bool PressDumpbinCommand(DumpbinPageControls& page, int buttonId);

}  // namespace velmora
