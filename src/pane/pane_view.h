// The view of a report pane's document: lays out and paints only the lines
// in view, straight from the document's bytes, and scrolls by screen rows,
// so that a wrapped line of any height can be scrolled through. It catches
// up with what workers wrote when asked to (see CatchUp), comparing the
// document's version with what it last showed.
#pragma once

#include <QAbstractScrollArea>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "pane/catch_up.h"
#include "pane/pane_document.h"

class QTextLayout;

namespace velmora {

class PaneView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit PaneView(QWidget* parent = nullptr);
  ~PaneView() override;

  // Thread-safe in itself, so also reachable from const members.
  PaneDocument& document() const { return document_; }

  void setLineWrap(bool wrap);
  bool lineWrap() const { return wrap_; }

  // Takes in at once what workers wrote (UI thread); the calling thread's
  // own writes end here.
  void Flush();

  // How many lines the view has taken in so far.
  std::size_t ShownLineCount() const { return shownLines_; }
  // The first line in view, and how many of its rows are scrolled out above.
  std::size_t TopLine() const { return topLine_; }
  int TopRow() const { return topRow_; }
  // Moves the view by screen rows, down for positive counts.
  void ScrollByRows(int rows);

  // The byte offset nearest to a point of the viewport.
  std::size_t PositionAt(QPoint point) const;
  // The line under a point of the viewport, if any.
  std::optional<std::size_t> LineAt(QPoint point) const;
  // The offset `rows` screen rows away from `offset`, aiming at `goalX`
  // (set from the offset when negative).
  std::size_t RowMove(std::size_t offset, int rows, qreal& goalX) const;
  // Rows that a page key moves.
  int PageRows() const;
  // The caret's rectangle in the viewport, empty when out of view.
  QRect CaretRect() const;
  void EnsureCaretVisible();

  // Text being composed in an input method, drawn at the caret.
  void SetPreedit(const QString& text, int cursor);
  const QString& Preedit() const { return preedit_; }
  // Whether the caret is drawn now (it blinks).
  void SetCaretShown(bool shown);
  bool CaretShown() const { return caretShown_; }

 protected:
  // After the view took in a change of the document (UI thread).
  virtual void CaughtUp() {}
  // Whether the selection and the caret show: while the focus is here, as
  // in an edit box.
  virtual bool ShowsSelection() const { return hasFocus(); }

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void wheelEvent(QWheelEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct ShownLine;
  using ShownLinePtr = std::shared_ptr<const ShownLine>;
  // A place of the view: a line and a screen row within it.
  struct RowPlace {
    std::size_t line = 0;
    int row = 0;
    bool operator<(const RowPlace& other) const {
      return line < other.line || (line == other.line && row < other.row);
    }
  };

  void Sync();
  std::vector<ShownLinePtr> LayOutLines(std::size_t first, std::size_t count) const;
  ShownLinePtr LayOutLine(std::size_t line) const;
  ShownLinePtr LayOutBytes(std::size_t start, std::string_view bytes, int preeditAt) const;
  void ForgetLayouts();
  // More lines than the view can show, as each takes a row at least.
  std::size_t RowsInView() const;
  qreal TextLeft() const;
  qreal WrapWidth() const;
  // The top place of the last full page.
  RowPlace LastTop() const;
  RowPlace MovedByRows(RowPlace from, int rows) const;
  // Shows the view from `top`, held within the last full page.
  void SetTop(RowPlace top);
  void UpdateScrollBars();
  void OnScrollAction(int action);
  // The caret and its line, read together.
  struct CaretPlace {
    std::size_t caret;
    std::size_t anchor;
    std::size_t line;
  };
  CaretPlace Caret() const;

  mutable PaneDocument document_;
  CatchUp catchUp_;
  std::uint64_t shownVersion_ = 0;
  std::uint64_t shownEdits_ = 0;
  std::size_t shownLines_ = 1;
  std::size_t shownLongest_ = 0;
  std::size_t topLine_ = 0;
  int topRow_ = 0;  // rows of the top line scrolled out above the view
  bool wrap_ = false;
  bool settingBars_ = false;
  bool caretShown_ = true;
  int wheelRemainder_ = 0;
  QString preedit_;
  int preeditCursor_ = 0;
  qreal widest_ = 0;  // the widest line laid out since the text last changed
  // Lines laid out for the present font and wrapping, by where they start
  // and how long they are; valid while the document's edits are
  // `layoutsEdits_` and the width they wrap at is `layoutsWidth_`.
  static constexpr std::size_t kCachedLayouts = 512;
  mutable std::unordered_map<std::uint64_t, ShownLinePtr> layouts_;
  mutable std::uint64_t layoutsEdits_ = 0;
  mutable qreal layoutsWidth_ = 0;
};

}  // namespace velmora
