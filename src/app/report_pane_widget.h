// The report pane: a multi-line edit box over code page 936 bytes. Workers
// write to it from any thread; each write takes effect at once in the
// locked text, which also answers length and limit. The window paints only
// the lines in view, straight from that text, and catches up with what
// workers wrote on a short timer, so a report of millions of lines streams
// without a round trip per line and without a second copy of the text.
#pragma once

#include <QAbstractScrollArea>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/catch_up.h"
#include "app/pane_text.h"
#include "archive/page_io.h"

class QTextLayout;

namespace velmora::app {

// Guards a pane's text. A streaming worker takes it for every piece, so it
// costs one atomic exchange to take and a plain store to give back; every
// holder keeps it for a copy at most, so a waiter spins, yielding.
class PaneLock {
 public:
  void lock() noexcept {
    while (held_.exchange(true, std::memory_order_acquire)) {
      while (held_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
  }
  void unlock() noexcept { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_ = false;
};

class ReportPaneWidget final : public QAbstractScrollArea, public velmora::ReportPane {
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

  // A worker is done writing for now: the window takes in what it wrote
  // at once rather than at the next catch-up (any thread).
  void WritesEnded();

  // The pane's bytes.
  std::string Bytes() const;
  // The text decoded, one '\n' per line end.
  QString toPlainText() const;
  // How many lines the window has taken in so far.
  std::size_t ShownLineCount() const { return shownLines_; }
  // The selection as byte offsets, anchor first.
  std::pair<std::size_t, std::size_t> Selection() const;
  // The first line in view.
  std::size_t TopLine() const { return topLine_; }
  // The code page 936 bytes of the line, up to its line end (not broken for
  // length), that holds the caret; and of the one under a point of the
  // viewport, empty where there is none (UI thread).
  QByteArray caretLineBytes() const;
  QByteArray lineBytesAt(const QPoint& viewportPos) const;

  void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
  bool isReadOnly() const { return readOnly_; }
  void setLineWrap(bool wrap);
  bool lineWrap() const { return wrap_; }

  // Edits as the keyboard and the context menu make them (UI thread).
  void Undo();
  void Copy() const;
  void Cut();
  void Paste();
  void DeleteSelection();
  void SelectAll();

  // Takes in at once what workers wrote (UI thread only).
  void Flush();

  // From now on writes are dropped, so that workers still running finish
  // quickly while the window closes.
  void Shutdown();

 signals:
  // The caret moved, or the text under it changed (UI thread).
  void caretMoved();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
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
  void changeEvent(QEvent* event) override;

 private:
  struct ShownLine;
  // The last edit, which undo reverses: `inserted` bytes at `offset` stand
  // where `removed` stood.
  struct UndoRecord {
    std::size_t offset = 0;
    std::size_t inserted = 0;
    std::string removed;
    bool typing = false;
    bool valid = false;
  };
  enum class EditKind { Typing, Paste, Other };

  // Queues a catch-up from a worker's write (mutex held).
  void NoteWrite(bool scrollToCaret);
  void Sync();
  using ShownLinePtr = std::shared_ptr<const ShownLine>;
  std::vector<ShownLinePtr> LayOutLines(std::size_t first, std::size_t count) const;
  ShownLinePtr LayOutLine(std::size_t line) const;
  // Drops every layout, after a change of font or wrapping.
  void ForgetLayouts();
  static std::uint64_t LayoutKey(std::size_t start, std::size_t length) {
    return static_cast<std::uint64_t>(start) << 32 | length;
  }
  // More lines than the view can show, as each takes a row at least.
  std::size_t RowsInView() const;
  ShownLinePtr LayOutBytes(std::size_t start, std::string_view bytes) const;
  void UpdateScrollBars();
  std::size_t LastTopLine() const;
  // The caret, the selection's other end and the caret's line, read together.
  struct CaretPlace {
    std::size_t caret;
    std::size_t anchor;
    std::size_t line;
  };
  CaretPlace Caret() const;
  void EnsureCaretVisible();
  std::size_t PositionAt(QPoint point) const;
  std::size_t NextPosition(std::size_t offset, int direction) const;
  std::size_t WordPosition(std::size_t offset, int direction) const;
  // Where the runs of a line start (words, blanks, other signs), and its
  // end (lock held).
  std::vector<std::size_t> RunStarts(std::size_t line) const;
  std::size_t RowMove(std::size_t offset, int rows);
  void MoveCaret(std::size_t offset, bool extend);
  bool ReplaceSelection(std::string bytes, EditKind kind);
  std::string SelectedBytes() const;
  qreal TextLeft() const;
  qreal WrapWidth() const;
  void ScrollToLine(std::size_t line, int row);

  mutable PaneLock lock_;
  PaneText text_;
  std::size_t caret_ = 0;
  std::size_t anchor_ = 0;
  UndoRecord undo_;
  // Counts the changes other than appends: they may alter bytes that lines
  // already laid out show.
  std::uint64_t edits_ = 0;
  std::int32_t limit_ = kDefaultPaneLimit;
  bool closed_ = false;
  bool scrollToCaret_ = false;

  // UI thread only.
  CatchUp catchUp_;
  std::size_t shownLines_ = 1;
  std::size_t shownLongest_ = 0;
  std::size_t topLine_ = 0;
  int topRow_ = 0;  // rows of the top line scrolled out above the view
  bool settingScroll_ = false;
  bool readOnly_ = false;
  bool wrap_ = false;
  qreal goalX_ = -1;  // where up and down aim, kept across rows of different widths
  qreal widest_ = 0;  // the widest line laid out so far
  // Lines laid out for the present font and wrapping, by where they start
  // and how long they are; valid while `edits_` is `layoutsEdits_` and the
  // width they wrap at is `layoutsWidth_`.
  static constexpr std::size_t kCachedLayouts = 512;
  mutable std::unordered_map<std::uint64_t, ShownLinePtr> layouts_;
  mutable std::uint64_t layoutsEdits_ = 0;
  mutable qreal layoutsWidth_ = 0;
};

}  // namespace velmora::app
