/*
 * Lets assistive tools read and drive a pane in character offsets, while the pane's document keeps
 * code page 936 bytes. WalkCharacters sets what counts as one character, and the text, counts and
 * offset conversions are built on it so that they agree. PaneAccessible keeps no text of its own:
 * it reads the document anew for each query and sends selection changes to the AccessiblePane.
 * AccessibleCaretCounter works apart from it and keeps a resume point between calls.
 */
#include "pane/pane_accessible.h"

#include <QAccessibleWidget>
#include <QScrollBar>
#include <algorithm>

#include "core/code_page.h"
#include "pane/pane_view.h"

namespace velmora {
namespace {

// Walks pane bytes as the accessible text counts them: one character per
// code page 936 character, one per CR LF.
template <class Visit>
void WalkCharacters(std::string_view bytes, Visit visit) {
  // The visitor gets the byte offset, byte length and UTF-16 unit, and returns false to stop.
  // "a\r\nb" gives visits at 0, 1 (two bytes, as one line break) and 3.
  for (std::size_t at = 0; at < bytes.size();) {
    if (bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') {
      if (!visit(at, 2, u'\n')) return;
      at += 2;
      continue;
    }
    // A CR without an LF after it, or at the very end of the bytes, counts as a character of its
    // own.
    const Cp936Char ch = DecodeCp936Char(bytes.substr(at));
    if (!visit(at, ch.length, ch.unit)) return;
    at += ch.length;
  }
}

// Each character adds exactly one UTF-16 unit, so indexes into this string equal the character
// offsets used elsewhere here.
QString TextOf(std::string_view bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  WalkCharacters(bytes, [&text](std::size_t, std::size_t, char16_t unit) {
    text.append(QChar(unit));
    return true;
  });
  return text;
}

// An offset past the end counts the whole text. In "a\r\nb", offset 3 gives 2: the "a" and one
// line break.
std::size_t CharactersBefore(std::string_view bytes, std::size_t offset) {
  std::size_t count = 0;
  WalkCharacters(bytes.substr(0, std::min(offset, bytes.size())), [&count](std::size_t, std::size_t, char16_t) {
    ++count;
    return true;
  });
  return count;
}

// The inverse of CharactersBefore: in "a\r\nb", character 2 is byte 3. A character past the end
// gives the size of the bytes.
std::size_t ByteOfCharacter(std::string_view bytes, std::size_t character) {
  std::size_t found = bytes.size();
  std::size_t index = 0;
  WalkCharacters(bytes, [&](std::size_t at, std::size_t, char16_t) {
    if (index++ < character) return true;
    found = at;
    return false;
  });
  return found;
}

// The unit of text around `offset`: a character, a word, a line, or all.
void UnitAround(const QString& text, int offset, QAccessible::TextBoundaryType type, int* start, int* end) {
  const int size = static_cast<int>(text.size());
  offset = std::clamp(offset, 0, size);
  switch (type) {
    case QAccessible::CharBoundary:
      *start = offset;
      *end = std::min(offset + 1, size);
      return;
    case QAccessible::WordBoundary: {
      // In "ab  cd", offset 1 gives 0 to 4, the word with both blanks. A line break ends the range
      // and stays outside it.
      int from = offset;
      while (from > 0 && !text.at(from - 1).isSpace()) --from;
      int to = offset;
      while (to < size && !text.at(to).isSpace()) ++to;
      while (to < size && text.at(to).isSpace() && text.at(to) != u'\n') ++to;  // with its blanks
      *start = from;
      *end = to;
      return;
    }
    case QAccessible::SentenceBoundary:
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary: {
      // The search starts before `offset`, so a line break belongs to the line it ends: in
      // "ab\ncd", offset 2 gives 0 to 3 and offset 3 gives 3 to 5. Offset 0 is set apart because
      // lastIndexOf takes -1 as the last character.
      const int from = offset > 0 ? static_cast<int>(text.lastIndexOf(u'\n', offset - 1)) + 1 : 0;
      const int lineEnd = static_cast<int>(text.indexOf(u'\n', offset));
      *start = from;
      *end = lineEnd < 0 ? size : lineEnd + 1;
      return;
    }
    case QAccessible::NoBoundary:
      *start = 0;
      *end = size;
      return;
  }
}

class PaneAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  PaneAccessible(PaneView* view, AccessiblePane& pane)
      : QAccessibleWidget(view, QAccessible::EditableText), pane_(pane) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast must come before the conversion to void*: with two base classes, the text interface
    // has its own address within the object.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.multiLine = true;
    state.selectableText = true;
    state.readOnly = pane_.IsReadOnly();
    state.editable = !pane_.IsReadOnly();
    return state;
  }

  QString text(QAccessible::Text type) const override {
    if (type == QAccessible::Value) return Text();
    return QAccessibleWidget::text(type);
  }

  // ---- QAccessibleTextInterface ----
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    const auto [anchor, caret] = Selection();
    // A pane has at most one selection, so another index, or a caret without a selection, reports
    // 0 to 0.
    if (index != 0 || anchor == caret) return;
    const std::string bytes = view()->document().Bytes();
    *start = static_cast<int>(CharactersBefore(bytes, std::min(anchor, caret)));
    *end = static_cast<int>(CharactersBefore(bytes, std::max(anchor, caret)));
  }
  int selectionCount() const override {
    const auto [anchor, caret] = Selection();
    return anchor == caret ? 0 : 1;
  }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int index) override {
    // Selecting nothing at the caret drops the selection and leaves the caret where it is.
    if (index == 0) setCursorPosition(cursorPosition());
  }
  void setSelection(int index, int start, int end) override {
    if (index != 0) return;
    const std::string bytes = view()->document().Bytes();
    // Negative offsets become 0 before the cast, which would otherwise turn them into huge values
    // that mean the end of the text. `start` becomes the anchor and `end` the caret.
    pane_.Select(ByteOfCharacter(bytes, static_cast<std::size_t>(std::max(0, start))),
                   ByteOfCharacter(bytes, static_cast<std::size_t>(std::max(0, end))));
  }
  int cursorPosition() const override { return static_cast<int>(pane_.AccessibleCaretOffset()); }
  void setCursorPosition(int position) override {
    const std::size_t at = ByteOfCharacter(view()->document().Bytes(), static_cast<std::size_t>(std::max(0, position)));
    pane_.Select(at, at);
  }
  QString text(int start, int end) const override {
    const QString all = Text();
    start = std::clamp(start, 0, static_cast<int>(all.size()));
    // A negative `end` means the end of the text, and one before `start` gives an empty string.
    end = end < 0 ? static_cast<int>(all.size()) : std::clamp(end, start, static_cast<int>(all.size()));
    return all.mid(start, end - start);
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    const QString all = Text();
    UnitAround(all, offset, type, start, end);
    if (*start == 0) {
      *end = 0;
      return {};
    }
    // The character just before the current unit lies in the previous one. By lines in "ab\ncd",
    // offset 4 first gives 3 to 5, then offset 2 gives 0 to 3.
    UnitAround(all, *start - 1, type, start, end);
    return all.mid(*start, *end - *start);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    const QString all = Text();
    UnitAround(all, offset, type, start, end);
    if (*end >= all.size()) {
      *start = *end = static_cast<int>(all.size());
      return {};
    }
    // `*end` is exclusive, so it is where the search for the following unit begins.
    UnitAround(all, *end, type, start, end);
    return all.mid(*start, *end - *start);
  }
  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    const QString all = Text();
    UnitAround(all, offset, type, start, end);
    return all.mid(*start, *end - *start);
  }
  int characterCount() const override { return static_cast<int>(CharactersBefore(view()->document().Bytes(), SIZE_MAX)); }
  QRect characterRect(int offset) const override {
    // Only the caret's place is known without laying out the text around
    // the offset; other characters answer with none.
    if (offset != cursorPosition()) return {};
    const QRect caret = view()->CaretRect();
    if (caret.isEmpty()) return {};
    return QRect(view()->viewport()->mapToGlobal(caret.topLeft()), caret.size());
  }
  int offsetAtPoint(const QPoint& point) const override {
    const QPoint local = view()->viewport()->mapFromGlobal(point);
    if (!view()->viewport()->rect().contains(local)) return -1;
    return static_cast<int>(CharactersBefore(view()->document().Bytes(), view()->PositionAt(local)));
  }
  // Goes by way of a selection, so it also replaces the user's selection and moves the caret.
  void scrollToSubstring(int start, int end) override { setSelection(0, start, end); }
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }

 private:
  PaneView* view() const { return static_cast<PaneView*>(widget()); }
  std::pair<std::size_t, std::size_t> Selection() const {
    // One lock covers both reads, so anchor and caret come from the same state.
    auto s = view()->document().Lock();
    return {s->anchor, s->caret};
  }
  QString Text() const { return TextOf(view()->document().Bytes()); }

  AccessiblePane& pane_;
};

QAccessibleInterface* PaneAccessibleFactory(const QString&, QObject* object) {
  auto* view = qobject_cast<PaneView*>(object);
  // Other objects, and pane views that are not an AccessiblePane, end as null here, which leaves
  // them to Qt's other factories.
  if (auto* pane = dynamic_cast<AccessiblePane*>(view)) return new PaneAccessible(view, *pane);
  return nullptr;
}

}  // namespace

void InstallPaneAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(PaneAccessibleFactory);
    return true;
  }();
  (void)installed;
}

// Counts from the resume point to the caret. With "ab\ncd" and the caret at 5 the result is 5 and
// the resume point is byte 3; once "e" is appended and the caret is at 6, only three bytes are
// walked.
std::size_t AccessibleCaretCounter::CaretOffset(PaneDocument& document) {
  auto s = document.Lock();
  // This views the document's own memory, so the lock must be held until the walk ends.
  const std::string_view bytes = s->text.Bytes();
  const std::size_t caret = std::min(s->caret, bytes.size());
  // An edit other than an append may have changed the counted bytes, and a caret before the resume
  // point cannot be reached by counting forward; both start again from 0.
  if (s->edits != edits_ || caret < byte_) {
    edits_ = s->edits;
    byte_ = characters_ = 0;
  }
  // `at` counts from where this walk began, so that start is kept apart from `byte_`, which moves
  // during the walk.
  const std::size_t from = byte_;
  std::size_t characters = characters_;
  WalkCharacters(bytes.substr(from, caret - from), [&](std::size_t at, std::size_t length, char16_t unit) {
    ++characters;
    // The resume point moves only past line breaks, since a trailing lead byte or CR could still
    // join with the next appended byte and change the count.
    if (unit == u'\n') {
      byte_ = from + at + length;
      characters_ = characters;
    }
    return true;
  });
  return characters;
}

}  // namespace velmora
