/*
 * Turns a selected UTF-8 path into an open file with its code page 936 form, or sets a failure
 * text.
 */
#include "core/file_request.h"

#include "core/code_page.h"

namespace velmora {

std::optional<OpenedSelection> OpenSelectedFile(std::string_view selectedPath, Report& report) {
  const std::string path(selectedPath);
  std::string shownPath = Utf8ToCp936(path);
  // Counts encoded bytes: "a.obj" has five and passes.
  if (shownPath.size() < 5) {
    report.SetFailure(text::kNoFileChosen);
    return std::nullopt;
  }
  OpenFile file(path);
  if (!file.IsOpen()) {
    report.SetFailure(text::kCannotOpenFile);
    return std::nullopt;
  }
  return OpenedSelection{std::move(file), std::move(shownPath)};
}

}  // namespace velmora
