// What assistive tools read of a report pane: its text, caret and selection,
// through Qt's accessibility text interface. Offsets there count characters
// of the shown text, where a CR LF is one line break.
#pragma once

#include <cstddef>

namespace velmora {

class PaneDocument;

// What assistive tools may do to a pane beyond reading its view: a pane
// view that is also an AccessiblePane answers them.
class AccessiblePane {
 public:
  virtual bool IsReadOnly() const = 0;
  // Selects, moving the caret, as the user would.
  virtual void Select(std::size_t anchor, std::size_t caret) = 0;

 protected:
  ~AccessiblePane() = default;
};

// Makes every such pane answer assistive tools; once is enough.
void InstallPaneAccessibility();
// The caret as an offset into the accessible text.
std::size_t AccessibleOffsetOfCaret(PaneDocument& document);

}  // namespace velmora
