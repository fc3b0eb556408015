// What assistive tools read of a report pane: its text, caret and selection,
// through Qt's accessibility text interface. Offsets there count characters
// of the shown text, where a CR LF is one line break.
#pragma once

#include <cstddef>

namespace velmora::app {

class ReportPaneWidget;

// Makes every report pane answer assistive tools; once is enough.
void InstallPaneAccessibility();
// The caret as an offset into the accessible text.
std::size_t AccessibleOffsetOfCaret(ReportPaneWidget& pane);

}  // namespace velmora::app
