// The steps every file request begins with: check and open the selected file,
// then map it for the report.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/mapped_file.h"
#include "core/report.h"

namespace velmora {

struct SelectedFile {
  OpenFile file;
  std::string shownPath;  // the path in code page 936, as panes show it
};

// Copies and opens the selected file. A path shorter than 5 bytes in code
// page 936, or a file that does not open, sets the pane's text and yields
// nothing.
std::optional<SelectedFile> OpenSelectedFile(std::string_view selectedPath, Report& report);

// Maps `file` and runs `reportOn(view)`. When the file cannot be sized nothing
// is written; when it cannot be mapped the pane's text says so. When the file
// changes while the report reads it, the report ends with a line that says
// so. The mapping is released before this returns.
template <class ReportOn>
bool WithFileMapping(const OpenFile& file, Report& report, ReportOn&& reportOn) {
  const MappedFile mapping(file);
  switch (mapping.status()) {
    case MappedFile::Status::Mapped:
      report.SetFile(mapping);
      reportOn(mapping.view());
      report.EndIfFileChanged();
      return true;
    case MappedFile::Status::ViewFailed:
      report.SetFailure(text::kCannotMapFile);
      return false;
    case MappedFile::Status::MappingFailed:
      report.MarkFailed();
      return false;
  }
  return false;
}

}  // namespace velmora
