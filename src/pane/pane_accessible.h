// What assistive tools read of a report pane: its text, caret and selection,
// through Qt's accessibility text interface. Offsets there count characters
// of the shown text, where a CR LF is one line break.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

class PaneDocument;

// What assistive tools may do to a pane beyond reading its view: a pane
// view that is also an AccessiblePane answers them.
class AccessiblePane {
 public:
  virtual bool IsReadOnly() const = 0;
  // Selects, moving the caret, as the user would.
  virtual void Select(std::size_t anchor, std::size_t caret) = 0;
  // The caret as an offset into the accessible text.
  virtual std::size_t AccessibleCaretOffset() = 0;

 protected:
  ~AccessiblePane() = default;
};

// Makes every such pane answer assistive tools; once is enough.
void InstallPaneAccessibility();
// The caret as an offset into the accessible text, counted on from where the
// last count stopped while the text has only grown: a caret that follows a
// report streaming in costs the new bytes, not the whole text, at every
// catch-up. Used on the window's thread.
class AccessibleCaretCounter {
 public:
  std::size_t CaretOffset(PaneDocument& document);

 private:
  // The text's count of changes other than appends when the count was made.
  std::uint64_t edits_ = UINT64_MAX;
  // Where a character starts (the text's start, or just after a line
  // break, which no appended byte can join), and the characters before it.
  std::size_t byte_ = 0;
  std::size_t characters_ = 0;
};

}  // namespace velmora
