// The report pane as the pages create it: a multi-line edit box over code
// page 936 bytes. Workers write to its document from any thread (see
// PaneDocument); the view (PaneView) shows it; this class is the editor:
// keys, mouse, clipboard and primary selection, input method, context menu,
// undo, finding and saving.
#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QPoint>
#include <QTimer>
#include <cstdint>
#include <string>
#include <utility>

#include "core/page_io.h"
#include "pane/pane_accessible.h"
#include "pane/pane_find_bar.h"
#include "pane/pane_view.h"

namespace velmora {

class ReportPaneWidget final : public PaneView,
                               public velmora::ReportPane,
                               public FindBarHost,
                               public AccessiblePane {
  Q_OBJECT

 public:
  explicit ReportPaneWidget(QWidget* parent = nullptr);
  ~ReportPaneWidget() override;

  // velmora::ReportPane, callable from any thread. Setting the text puts the
  // caret at the start and leaves nothing to undo; appending puts the caret
  // at the end, scrolls there, and becomes the edit that undo takes back.
  void SetText(std::string_view text) override;
  int AppendReport(std::string_view text) override;
  std::int64_t TextLength() const override;
  std::int32_t Limit() const override;
  void SetLimit(std::int32_t limit) override;

  // A worker is done writing for now: the window takes in what it wrote at
  // once rather than at the next catch-up (any thread).
  void WritesEnded();
  // From now on writes are dropped, so that workers still running finish
  // quickly while the window closes.
  void Shutdown();

  // The pane's bytes.
  std::string Bytes() const;
  // The text decoded, one '\n' per line end.
  QString PlainText() const;
  // The selection as byte offsets, anchor first.
  std::pair<std::size_t, std::size_t> Selection() const override;
  // The code page 936 bytes of the line that holds the caret, or of the line
  // under a point of the viewport (empty when none), without the line end;
  // lines broken for their length are joined.
  QByteArray CaretLineBytes() const;
  QByteArray LineBytesAt(const QPoint& viewportPos) const;

  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  bool IsReadOnly() const override { return readOnly_; }

  // Edits as the keyboard and the context menu make them (UI thread).
  void Undo();
  void Copy() const;
  void Cut();
  void Paste();
  void DeleteSelection();
  void SelectAll();
  void Select(std::size_t anchor, std::size_t caret) override;
  std::size_t AccessibleCaretOffset() override { return accessibleCaret_.CaretOffset(document()); }

  // Finding: Ctrl+F opens the bar under the text.
  void OpenFindBar();
  PaneFindBar* findBar() const { return findBar_; }
  // Makes room for the find bar under the text while it shows.
  void PlaceFindBar() override;
  PaneDocument& SearchedDocument() const override { return document(); }

  // Saving: Ctrl+S and "另存为..." ask for a file; SaveTo writes one. UTF-8
  // with LF line ends, or the pane's own bytes (code page 936, CR LF).
  enum class SaveFormat { Utf8Lf, PaneBytes };
  void SaveAs();
  bool SaveTo(const QString& path, SaveFormat format, QString* error = nullptr);

 signals:
  // The caret moved, or the text under it changed.
  void caretMoved();

 protected:
  void CaughtUp() override;
  // Also while the find bar has the focus, so that its match shows.
  bool ShowsSelection() const override;
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void MoveCaret(std::size_t offset, bool extend);
  bool ReplaceSelection(std::string bytes, EditKind kind);
  // After the user changed the selection: the primary selection follows.
  void SelectionMade();
  // Emits caretMoved when the caret or the text changed since last time.
  void NoteCaret();
  void RestartBlink();
  void DragScroll();
  QByteArray LogicalLineBytes(std::size_t offset) const;

  bool readOnly_ = false;
  qreal goalX_ = -1;  // where up and down aim, kept across rows of different widths
  std::pair<std::size_t, std::uint64_t> notedCaret_{SIZE_MAX, 0};
  AccessibleCaretCounter accessibleCaret_;
  QTimer blink_;
  // A selection is being dragged with the left button, and where the mouse
  // is; past the view's edge it scrolls on a timer.
  bool dragging_ = false;
  QBasicTimer dragScroll_;
  QPoint dragPoint_;
  // A press soon after a double click near it selects the whole line.
  QElapsedTimer sinceDoubleClick_;
  QPoint doubleClickPoint_;
  PaneFindBar* findBar_ = nullptr;
};

}  // namespace velmora
