/*
 * Shows and edits a code page 936 text that is kept as bytes, laying out only the lines near the
 * view. Writers change the text, the caret and the undo record under lock_ and then ask for a
 * catch-up; Sync copies the line figures for the window, sets the scroll bars and repaints.
 * Painting, hit tests and caret moves share LayOutLines, whose cache lasts until the text is
 * edited or the width, font or wrapping changes. Positions are byte offsets throughout, and
 * ShownLine turns them into UTF-16 units and rows and back. Key and mouse handlers end in
 * MoveCaret or ReplaceSelection.
 */
#include "app/report_pane_widget.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <cctype>

#include "app/cp936_text.h"
#include "archive/code_page.h"

namespace velmora::app {
namespace {

// How long workers' writes gather before the window takes them in: often
// enough to look live, seldom enough that painting costs next to nothing.
constexpr int kSyncMs = 40;
constexpr qreal kMargin = 4;

// Bytes from 0x80 up begin two-byte characters, so a stretch of Chinese text counts as one word.
// The parameter is unsigned because std::isalnum is undefined for negative values other than EOF.
bool IsWordByte(unsigned char byte) { return byte >= 0x80 || std::isalnum(byte) || byte == '_'; }

// The line that holds `offset`, from line end to line end, whole where the
// length bound broke it into several.
QByteArray WholeLineAt(const PaneText& text, std::size_t offset) {
  // A line that ends in an LF has its text end before the next line's start; a line broken for its
  // length ends exactly there. The line asked about must have a successor.
  const auto brokenAfter = [&text](std::size_t line) { return text.LineTextEnd(line) == text.LineStart(line + 1); };
  std::size_t first = text.LineOf(offset);
  std::size_t last = first;
  while (first > 0 && brokenAfter(first - 1)) --first;
  while (last + 1 < text.LineCount() && brokenAfter(last)) ++last;
  const std::size_t start = text.LineStart(first);
  // The view is valid only while the caller holds the lock, so the bytes are copied into the
  // result.
  const std::string_view bytes = text.Bytes().substr(start, text.LineTextEnd(last) - start);
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

// One line of the pane, decoded and laid out for the present width.
struct ReportPaneWidget::ShownLine {
  std::size_t start = 0;
  // The byte offset, from `start`, of each UTF-16 unit of the text, and of
  // its end.
  std::vector<std::uint32_t> offsets;
  // Each decoded character gives one UTF-16 unit, so `offsets` has one entry more than the text
  // has units. An "a" followed by a two-byte character has the offsets 0, 1 and 3.
  QTextLayout layout;
  qreal height = 0;

  // The unit at byte `offset` of the pane, or the one it falls inside.
  int UnitAt(std::size_t offset) const {
    // An offset before the line counts as its start, and one past its end gives the end unit. With
    // the offsets 0, 1 and 3, byte 2 lies inside the second character: the first greater entry is
    // at index 2, so the unit is 1.
    const std::size_t local = offset > start ? offset - start : 0;
    const auto after = std::upper_bound(offsets.begin(), offsets.end(), static_cast<std::uint32_t>(local));
    return static_cast<int>(after - offsets.begin()) - 1;
  }
  // The unit must lie between 0 and the last index of `offsets`; callers clamp what QTextLine
  // hands them.
  std::size_t ByteAt(int unit) const { return start + offsets[static_cast<std::size_t>(unit)]; }
  int RowOf(int unit) const {
    // A unit at a row break belongs to the lower row, and the end of the text to the last row.
    for (int row = 0; row + 1 < layout.lineCount(); ++row) {
      const QTextLine line = layout.lineAt(row);
      if (unit < line.textStart() + line.textLength()) return row;
    }
    return std::max(0, layout.lineCount() - 1);
  }
  int Rows() const { return std::max(1, layout.lineCount()); }
  qreal RowTop(int row) const { return row < layout.lineCount() ? layout.lineAt(row).y() : 0; }
  qreal RowBottom(int row) const {
    if (row >= layout.lineCount()) return height;
    const QTextLine line = layout.lineAt(row);
    return line.y() + line.height();
  }
};

ReportPaneWidget::ReportPaneWidget(QWidget* parent)
    : QAbstractScrollArea(parent), catchUp_(*this, kSyncMs, [this] { Sync(); }) {
  viewport()->setBackgroundRole(QPalette::Base);
  // paintEvent draws only text, selection and caret, so the background has to be filled by Qt
  // before it.
  viewport()->setAutoFillBackground(true);
  viewport()->setCursor(Qt::IBeamCursor);
  // Without this attribute Qt sends the widget no input method events, and inputMethodEvent would
  // not be reached.
  setAttribute(Qt::WA_InputMethodEnabled);
  setFocusPolicy(Qt::StrongFocus);
}

ReportPaneWidget::~ReportPaneWidget() { Shutdown(); }

// ---- the pane, for workers -------------------------------------------------

void ReportPaneWidget::NoteWrite(bool scrollToCaret) {
  // Callers hold lock_, which guards this flag. Once set it stays until Sync takes it, so a later
  // write without the wish to scroll does not cancel an earlier one.
  scrollToCaret_ = scrollToCaret_ || scrollToCaret;
  catchUp_.Request();
}

void ReportPaneWidget::SetText(std::string_view text) {
  std::lock_guard lock(lock_);
  if (closed_) return;
  text_.Assign(text);
  ++edits_;
  caret_ = anchor_ = 0;
  // The old record's offsets belong to the text that was just replaced, so it cannot be applied
  // any more.
  undo_ = {};
  NoteWrite(true);
}

int ReportPaneWidget::AppendReport(std::string_view text) {
  std::lock_guard lock(lock_);
  // The full length is returned here as well, although a closed pane keeps nothing.
  if (closed_) return static_cast<int>(text.size());
  // A report never loses text: the limit is raised in steps until the piece
  // fits, where it would otherwise be cut.
  const std::size_t size = text_.Size();
  limit_ = static_cast<std::int32_t>(LimitThatHolds(limit_, static_cast<std::int64_t>(size + text.size())));
  const std::string_view kept = text.substr(0, RoomBelowLimit(limit_, size));
  // edits_ stays as it is. Appending changes no byte already held, and the cache finds lines by
  // start and length, so a last line that grows gets a new key while the layouts of the others
  // remain usable.
  text_.Append(kept);
  // Undo after this takes the whole appended piece off again. As the record is not marked as
  // typing, a following keystroke starts a record of its own.
  undo_ = UndoRecord{size, kept.size(), {}, false, true};
  caret_ = anchor_ = text_.Size();
  NoteWrite(true);
  return static_cast<int>(text.size());
}

void ReportPaneWidget::WritesEnded() {
  std::lock_guard lock(lock_);
  if (closed_) return;
  // The queued call runs Flush in the thread the widget lives in, not in the caller's, since Flush
  // leads to work on scroll bars and the viewport.
  QMetaObject::invokeMethod(this, &ReportPaneWidget::Flush, Qt::QueuedConnection);
}

std::int64_t ReportPaneWidget::TextLength() const {
  std::lock_guard lock(lock_);
  return static_cast<std::int64_t>(text_.Size());
}

std::int32_t ReportPaneWidget::Limit() const {
  std::lock_guard lock(lock_);
  return limit_;
}

void ReportPaneWidget::SetLimit(std::int32_t limit) {
  std::lock_guard lock(lock_);
  limit_ = limit;
}

std::string ReportPaneWidget::Bytes() const {
  std::lock_guard lock(lock_);
  // A copy, because a view could point at moved or changed bytes as soon as the lock is released.
  return std::string(text_.Bytes());
}

QString ReportPaneWidget::toPlainText() const {
  Cp936LineDecoder decoder;
  std::lock_guard lock(lock_);
  return QStringFromCp936(text_.Bytes(), decoder);
}

std::pair<std::size_t, std::size_t> ReportPaneWidget::Selection() const {
  std::lock_guard lock(lock_);
  // The anchor comes first and the caret second, unsorted: after selecting backwards the first
  // value is the larger one.
  return {anchor_, caret_};
}

QByteArray ReportPaneWidget::caretLineBytes() const {
  std::lock_guard lock(lock_);
  return WholeLineAt(text_, caret_);
}

QByteArray ReportPaneWidget::lineBytesAt(const QPoint& viewportPos) const {
  if (!viewport()->rect().contains(viewportPos)) return {};
  // Below the last line there is none.
  const auto lines = LayOutLines(topLine_, RowsInView());
  if (lines.empty()) return {};
  // The top line may begin above the view, when topRow_ is not 0, so the sum starts at minus that
  // row's top.
  qreal bottom = -lines.front()->RowTop(topRow_);
  for (const auto& line : lines) bottom += line->height;
  // PositionAt would answer with the nearest line for a point down here, so the blank area has to
  // be ruled out first.
  if (viewportPos.y() >= bottom) return {};
  const std::size_t at = PositionAt(viewportPos);
  std::lock_guard lock(lock_);
  return WholeLineAt(text_, at);
}

void ReportPaneWidget::Shutdown() {
  std::lock_guard lock(lock_);
  // Taking the lock waits for a write in progress. Later writes and edits see the flag and return
  // early, while the text can still be read.
  closed_ = true;
}

// ---- catching up and laying out --------------------------------------------

void ReportPaneWidget::Flush() { catchUp_.RunNow(); }

void ReportPaneWidget::Sync() {
  bool scroll = false;
  {
    std::lock_guard lock(lock_);
    // The window works with these copies between two syncs, so the scroll range stays the same
    // while a worker goes on writing.
    shownLines_ = text_.LineCount();
    shownLongest_ = text_.LongestLine();
    scroll = scrollToCaret_;
    scrollToCaret_ = false;
  }
  // The text may have become shorter. It has at least one line, so the subtraction cannot wrap.
  if (topLine_ >= shownLines_) {
    topLine_ = shownLines_ - 1;
    topRow_ = 0;
  }
  // The range comes before the scrolling: a scroll bar cuts a value to its range, so with the old
  // range EnsureCaretVisible could not move the bar down to newly added lines.
  UpdateScrollBars();
  if (scroll) EnsureCaretVisible();
  viewport()->update();
  emit caretMoved();
}

void ReportPaneWidget::setLineWrap(bool wrap) {
  wrap_ = wrap;
  // LayOutLines notices a new width or edit count by itself but not a new wrap mode, so the cache
  // is emptied here. Row numbers counted under the old wrapping mean nothing either, hence topRow_
  // goes back to 0.
  ForgetLayouts();
  topRow_ = 0;
  UpdateScrollBars();
  viewport()->update();
}

qreal ReportPaneWidget::TextLeft() const { return kMargin - (wrap_ ? 0 : horizontalScrollBar()->value()); }

qreal ReportPaneWidget::WrapWidth() const {
  // The floor of four average characters keeps the width positive in a very narrow pane. A view
  // 300 wide gives 292; one 10 wide with an average character of 7 gives 28.
  return std::max<qreal>(viewport()->width() - 2 * kMargin, 4 * fontMetrics().averageCharWidth());
}

std::vector<ReportPaneWidget::ShownLinePtr> ReportPaneWidget::LayOutLines(std::size_t first, std::size_t count) const {
  // Lines laid out before are taken from the cache; the others' bytes are
  // copied under one lock and laid out after it, so painting keeps a
  // streaming worker waiting for no more than a copy.
  std::vector<ShownLinePtr> lines;
  std::vector<std::size_t> missing;  // indexes into `lines`
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::string bytes;
  if (WrapWidth() != layoutsWidth_) {
    layouts_.clear();
    layoutsWidth_ = WrapWidth();
  }
  {
    std::lock_guard lock(lock_);
    // The edit count is compared under the same lock under which the spans are read, so a layout
    // made for older bytes cannot be taken for a line of the present text.
    if (layoutsEdits_ != edits_) {
      layouts_.clear();
      layoutsEdits_ = edits_;
    }
    // Fewer lines than asked for come back near the end of the text, and none when `first` lies
    // past it. Callers work with the size of the result, since the text may have shrunk since
    // their figures were read.
    const std::size_t last = std::min(first + count, text_.LineCount());
    for (std::size_t line = first; line < last; ++line) {
      const std::size_t start = text_.LineStart(line);
      const std::size_t length = text_.LineTextEnd(line) - start;
      const auto cached = layouts_.find(LayoutKey(start, length));
      // A null entry holds the place of a missing line, so the order stays right; the second loop
      // fills it in.
      lines.push_back(cached == layouts_.end() ? nullptr : cached->second);
      if (lines.back()) continue;
      missing.push_back(lines.size() - 1);
      spans.emplace_back(start, length);
      bytes.append(text_.Bytes().substr(start, length));
    }
  }
  // Only the lines of a few views are kept.
  if (layouts_.size() + missing.size() > kCachedLayouts) layouts_.clear();
  // Emptying the cache takes nothing from `lines`, whose shared pointers keep the layouts found
  // there alive. From here on `at` walks through the joined copy, one span after another.
  std::size_t at = 0;
  for (std::size_t i = 0; i < missing.size(); ++i) {
    const auto [start, length] = spans[i];
    ShownLinePtr shown = LayOutBytes(start, std::string_view(bytes).substr(at, length));
    layouts_.emplace(LayoutKey(start, length), shown);
    lines[missing[i]] = std::move(shown);
    at += length;
  }
  return lines;
}

ReportPaneWidget::ShownLinePtr ReportPaneWidget::LayOutLine(std::size_t line) const {
  auto lines = LayOutLines(line, 1);
  // Null means that the text has no such line.
  return lines.empty() ? nullptr : std::move(lines.front());
}

void ReportPaneWidget::ForgetLayouts() {
  layouts_.clear();
  // The widest line was measured with the old font or wrapping and would otherwise keep the
  // horizontal range too large.
  widest_ = 0;
}

std::size_t ReportPaneWidget::RowsInView() const {
  // Two rows are added for those cut off at the top and bottom edges: a view 300 high with a font
  // 16 high gives 18 + 2 = 20.
  return static_cast<std::size_t>(viewport()->height() / std::max(1, fontMetrics().height())) + 2;
}

ReportPaneWidget::ShownLinePtr ReportPaneWidget::LayOutBytes(std::size_t start,
                                                                            std::string_view bytes) const {
  auto shown = std::make_shared<ShownLine>();
  shown->start = start;
  shown->offsets.reserve(bytes.size() + 1);
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  // One offset and one unit are added for each character, which keeps `offsets` and the text in
  // step; UnitAt and ByteAt rest on this.
  for (std::size_t i = 0; i < bytes.size();) {
    const Cp936Char ch = DecodeCp936Char(bytes.substr(i));
    shown->offsets.push_back(static_cast<std::uint32_t>(i));
    // A CR without its LF is no line end; it shows as a blank.
    text.append(ch.unit == u'\r' ? QChar(u' ') : QChar(ch.unit));
    i += ch.length;
  }
  shown->offsets.push_back(static_cast<std::uint32_t>(bytes.size()));

  QTextOption option;
  option.setWrapMode(wrap_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  // Tab stops every eight average characters, as in an edit box.
  option.setTabStopDistance(8 * fontMetrics().averageCharWidth());
  shown->layout.setText(text);
  shown->layout.setFont(font());
  shown->layout.setTextOption(option);
  shown->layout.setCacheEnabled(true);
  const qreal width = WrapWidth();
  qreal y = 0;
  shown->layout.beginLayout();
  // Rows are stacked from 0 downwards, so a row's y is its distance from the top of its own line.
  // Without wrapping the loop normally makes a single row.
  for (QTextLine row = shown->layout.createLine(); row.isValid(); row = shown->layout.createLine()) {
    row.setLineWidth(width);
    row.setPosition(QPointF(0, y));
    y += row.height();
  }
  shown->layout.endLayout();
  // The least height of one line spacing gives an empty line its place in the view, and lets the
  // sums over heights advance.
  shown->height = std::max<qreal>(y, fontMetrics().lineSpacing());
  return shown;
}

std::size_t ReportPaneWidget::LastTopLine() const {
  // The first line of the last page: as many lines from the end as fill the
  // view. Every line takes at least a row.
  const qreal room = viewport()->height();
  const std::size_t count = std::min(RowsInView(), shownLines_);
  const std::size_t first = shownLines_ - count;
  const auto lines = LayOutLines(first, count);
  qreal used = 0;
  // The size of the result is used and not `count`, as the text may have shrunk since the last
  // Sync.
  std::size_t top = first + lines.size();
  while (top > first) {
    const qreal height = lines[top - first - 1]->height;
    // The last line is taken even if it alone is taller than the view. With a room of 50 and
    // heights of 40, 20 and 20, the last two lines fit and the first would make 80, so the page
    // begins at the second.
    if (used > 0 && used + height > room) break;
    used += height;
    --top;
  }
  return std::min(top, shownLines_ - 1);
}

void ReportPaneWidget::UpdateScrollBars() {
  const int lineHeight = std::max(1, fontMetrics().lineSpacing());
  // While this is set, scrollContentsBy does not read the bar back into topLine_, which would also
  // reset topRow_ to 0.
  settingScroll_ = true;
  QScrollBar* vertical = verticalScrollBar();
  vertical->setRange(0, static_cast<int>(std::min<std::size_t>(LastTopLine(), INT32_MAX)));
  vertical->setPageStep(std::max(1, viewport()->height() / lineHeight));
  vertical->setSingleStep(1);
  vertical->setValue(static_cast<int>(std::min<std::size_t>(topLine_, INT32_MAX)));
  QScrollBar* horizontal = horizontalScrollBar();
  if (wrap_) {
    horizontal->setRange(0, 0);
  } else {
    // Every line is not laid out, so the width is reckoned from the longest
    // line's bytes (a code page 936 character takes two, and shows about
    // twice as wide) and corrected by what has been laid out.
    const qreal estimate = static_cast<qreal>(shownLongest_) * fontMetrics().averageCharWidth();
    // With a longest line of 200 bytes, an average character of 8 and nothing wider laid out, the
    // content is 1608 wide; in a view of 800 the bar then runs from 0 to 808.
    const qreal content = std::max(estimate, widest_) + 2 * kMargin;
    horizontal->setRange(0, std::max(0, static_cast<int>(content) - viewport()->width()));
    horizontal->setPageStep(std::max(1, viewport()->width()));
    horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth()));
  }
  settingScroll_ = false;
}

void ReportPaneWidget::ScrollToLine(std::size_t line, int row) {
  // The bar counts whole lines and cannot hold a row, so line and row are stored here and the bar
  // is only brought into line with them, under the flag that keeps the row from being lost.
  topLine_ = line;
  topRow_ = row;
  settingScroll_ = true;
  verticalScrollBar()->setValue(static_cast<int>(std::min<std::size_t>(line, INT32_MAX)));
  settingScroll_ = false;
  viewport()->update();
}

void ReportPaneWidget::scrollContentsBy(int, int) {
  if (!settingScroll_) {
    // A move by the user lands on the top of a line. Horizontal moves arrive here too, but they
    // occur when lines are not wrapped, where there is no lower row to lose.
    topLine_ = static_cast<std::size_t>(verticalScrollBar()->value());
    topRow_ = 0;
  }
  viewport()->update();
}

ReportPaneWidget::CaretPlace ReportPaneWidget::Caret() const {
  std::lock_guard lock(lock_);
  // All three are read under one lock, so the line number fits the caret even while a worker is
  // writing.
  return {caret_, anchor_, text_.LineOf(caret_)};
}

void ReportPaneWidget::EnsureCaretVisible() {
  const auto [caret, anchor, caretLine] = Caret();
  const auto shown = LayOutLine(caretLine);
  // The text may have been replaced by a shorter one after Caret returned; there is then nothing
  // to scroll to.
  if (!shown) return;
  const int unit = shown->UnitAt(caret);
  const int row = shown->RowOf(unit);

  if (!wrap_ && shown->layout.lineCount() > 0) {
    const qreal x = shown->layout.lineAt(row).cursorToX(unit);
    QScrollBar* horizontal = horizontalScrollBar();
    const int width = viewport()->width() - 2 * static_cast<int>(kMargin);
    // The range may date from before the line grew, and setValue would cut the new position to it,
    // so it is reckoned anew first.
    if (x > horizontal->maximum() + width) UpdateScrollBars();
    // To the left the caret lands on the edge of the view; to the right just inside the other
    // edge. With a width of 792 and the caret at 1000, the value becomes 209, which shows the
    // caret at 791.
    if (x < horizontal->value()) horizontal->setValue(static_cast<int>(x));
    else if (x > horizontal->value() + width) horizontal->setValue(static_cast<int>(x) - width + 1);
  }

  // Handling a caret above the view first also keeps the unsigned subtractions below from
  // wrapping.
  if (caretLine < topLine_ || (caretLine == topLine_ && row < topRow_)) {
    ScrollToLine(caretLine, row);
    return;
  }
  // Where the caret's row ends, counted from the top of the view; a caret
  // more lines down than the view has rows is below it anyway.
  const qreal room = viewport()->height();
  if (caretLine - topLine_ < RowsInView()) {
    const auto above = LayOutLines(topLine_, caretLine - topLine_);
    // When the caret is in the top line itself there are no lines above, so the caret line's own
    // hidden rows are taken off instead.
    qreal bottom = above.empty() ? -shown->RowTop(topRow_) : -above.front()->RowTop(topRow_);
    for (const auto& line : above) bottom += line->height;
    if (bottom + shown->RowBottom(row) <= room) return;
  }
  // Bring the caret's row to the bottom of the view: take whole rows back
  // from it while they fit.
  qreal used = shown->RowBottom(row);
  // The line is taller than the view down to this row, so nothing before it can be fitted in; the
  // row goes to the top.
  if (used > room) {
    ScrollToLine(caretLine, row);
    return;
  }
  const std::size_t count = std::min(RowsInView(), caretLine);
  const auto before = LayOutLines(caretLine - count, count);
  std::size_t top = caretLine;
  int topRow = 0;
  for (auto it = before.rbegin(); it != before.rend(); ++it) {
    const ShownLine& previous = **it;
    if (used + previous.height <= room) {
      used += previous.height;
      --top;
      continue;
    }
    // The line fits only in part, so its lowest rows are taken one by one. With 60 used of 100 and
    // a line of three rows of 20, rows 2 and 1 fill the view to exactly 100 and row 0 does not
    // fit, so the view starts at row 1.
    int firstRow = previous.Rows();
    while (firstRow > 0 && used + previous.height - previous.RowTop(firstRow - 1) <= room) --firstRow;
    // If not even the last row fits, the view starts with the line below.
    if (firstRow < previous.Rows()) {
      --top;
      topRow = firstRow;
    }
    break;
  }
  ScrollToLine(top, topRow);
}

// ---- painting ----------------------------------------------------------------

void ReportPaneWidget::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const auto [caret, anchor, caretLine] = Caret();
  const std::size_t selectionStart = std::min(caret, anchor);
  const std::size_t selectionEnd = std::max(caret, anchor);
  const bool focused = hasFocus();
  const qreal left = TextLeft();
  const qreal bottom = viewport()->height();
  bool widened = false;

  qreal y = 0;
  std::vector<ShownLinePtr> batch;
  // `next` counts within the batch and starts equal to its size of 0, so the first round fetches
  // lines. More are fetched only if the first batch does not reach the bottom edge.
  for (std::size_t line = topLine_, next = 0; y < bottom; ++line, ++next) {
    if (next == batch.size()) {
      batch = LayOutLines(line, RowsInView());
      next = 0;
      if (batch.empty()) break;
    }
    const auto& shown = batch[next];
    // Moves the top line up by its hidden rows; the lines after it follow from y.
    if (line == topLine_) y -= shown->RowTop(topRow_);
    QList<QTextLayout::FormatRange> selections;
    // The last entry of `offsets` is the end of the line's text, so the line end's own bytes are
    // left out of the highlight.
    const std::size_t lineEnd = shown->ByteAt(static_cast<int>(shown->offsets.size()) - 1);
    // A selection shows while the pane has the focus, as in an edit box.
    if (focused && selectionStart < selectionEnd && selectionStart <= lineEnd && selectionEnd > shown->start) {
      QTextLayout::FormatRange range;
      // The selection is cut to this line before it is turned into units. A selection from 5 to 30
      // on a line holding bytes 10 to 20 covers the units of 10 to 20.
      range.start = shown->UnitAt(std::max(selectionStart, shown->start));
      range.length = shown->UnitAt(std::min(selectionEnd, lineEnd)) - range.start;
      range.format.setBackground(palette().brush(QPalette::Highlight));
      range.format.setForeground(palette().brush(QPalette::HighlightedText));
      selections.append(range);
    }
    painter.setPen(palette().color(QPalette::Text));
    shown->layout.draw(&painter, QPointF(left, y), selections);
    if (focused && line == caretLine) shown->layout.drawCursor(&painter, QPointF(left, y), shown->UnitAt(caret), 1);
    if (!wrap_ && shown->layout.lineCount() > 0) {
      // Without wrapping the line is one row, so the first row's width is that of the whole line.
      const qreal width = shown->layout.lineAt(0).naturalTextWidth();
      if (width > widest_) {
        widest_ = width;
        widened = true;
      }
    }
    y += shown->height;
  }
  // The scroll range follows a line wider than reckoned, after this paint.
  if (widened) QMetaObject::invokeMethod(this, &ReportPaneWidget::UpdateScrollBars, Qt::QueuedConnection);
}

void ReportPaneWidget::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A new width wraps the lines into other rows, so the old row number no longer fits. The layouts
  // need no clearing here, as LayOutLines compares the width.
  topRow_ = 0;
  UpdateScrollBars();
}

void ReportPaneWidget::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // The cache is not checked against the font, so layouts made with the old one must be dropped
    // here before UpdateScrollBars measures lines.
    ForgetLayouts();
    UpdateScrollBars();
    viewport()->update();
  }
}

void ReportPaneWidget::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // The caret and the selection are drawn only with the focus, so gaining or losing it calls for a
  // repaint.
  viewport()->update();
}

void ReportPaneWidget::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

// ---- the caret ---------------------------------------------------------------

std::size_t ReportPaneWidget::PositionAt(QPoint point) const {
  // The line under the point, or the nearest one.
  auto lines = LayOutLines(topLine_, RowsInView());
  if (lines.empty()) return 0;
  qreal y = -lines.front()->RowTop(topRow_);
  std::size_t index = 0;
  while (index + 1 < lines.size() && point.y() >= y + lines[index]->height) y += lines[index++]->height;
  const ShownLine& line = *lines[index];
  if (line.layout.lineCount() == 0) return line.start;
  int row = 0;
  while (row + 1 < line.layout.lineCount() && point.y() >= y + line.RowBottom(row)) ++row;
  // TextLeft is taken off just as painting adds it, so margin and horizontal scrolling cancel out
  // and x is relative to the row.
  const int unit = line.layout.lineAt(row).xToCursor(point.x() - TextLeft());
  return line.ByteAt(std::clamp(unit, 0, static_cast<int>(line.offsets.size()) - 1));
}

std::size_t ReportPaneWidget::NextPosition(std::size_t offset, int direction) const {
  std::lock_guard lock(lock_);
  const std::string_view bytes = text_.Bytes();
  const std::size_t line = text_.LineOf(offset);
  const std::size_t start = text_.LineStart(line);
  const std::size_t end = text_.LineTextEnd(line);
  if (direction > 0) {
    // Past the line end to the next line's start, else one character on.
    if (offset >= end) return line + 1 < text_.LineCount() ? text_.LineStart(line + 1) : end;
    // Goes from the line's start, since characters can only be told apart in order, to the first
    // boundary beyond the offset. With boundaries at 0, 1, 3 and 4, offset 1 gives 3.
    std::size_t at = start;
    while (at <= offset) at += DecodeCp936Char(bytes.substr(at, end - at)).length;
    return std::min(at, end);
  }
  if (offset == 0) return 0;
  std::size_t from = start;
  if (offset <= start) {
    // Back over the line end, or, where the line was broken for its length,
    // to the last character of the line before.
    const std::size_t previousEnd = text_.LineTextEnd(line - 1);
    // The step goes to before the CR, so a CR LF pair is crossed at once and Backspace removes
    // both bytes.
    if (previousEnd < offset) return previousEnd;
    from = text_.LineStart(line - 1);
  }
  // Keeps the last boundary seen before the offset, which is the start of the character to its
  // left.
  std::size_t previous = from;
  for (std::size_t at = from; at < offset;) {
    previous = at;
    at += DecodeCp936Char(bytes.substr(at, offset - at)).length;
  }
  return previous;
}

std::vector<std::size_t> ReportPaneWidget::RunStarts(std::size_t line) const {
  // Walked by characters, so that no run splits one.
  const std::string_view bytes = text_.Bytes();
  // The caller holds lock_. The result begins with the line's start and closes with its text end:
  // "ab  c" at 0 gives 0, 2, 4 and 5, and an empty line gives a single entry.
  const std::size_t start = text_.LineStart(line);
  const std::size_t end = text_.LineTextEnd(line);
  const auto kind = [&bytes](std::size_t at) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    return byte == ' ' || byte == '\t' ? 0 : IsWordByte(byte) ? 1 : 2;
  };
  std::vector<std::size_t> runs{start};
  for (std::size_t at = start; at < end;) {
    const std::size_t next = at + DecodeCp936Char(bytes.substr(at, end - at)).length;
    if (next < end && kind(next) != kind(at)) runs.push_back(next);
    at = next;
  }
  if (runs.back() != end) runs.push_back(end);
  return runs;
}

std::size_t ReportPaneWidget::WordPosition(std::size_t offset, int direction) const {
  std::lock_guard lock(lock_);
  const std::string_view bytes = text_.Bytes();
  const auto blank = [&bytes](std::size_t at) { return bytes[at] == ' ' || bytes[at] == '\t'; };
  std::size_t line = text_.LineOf(offset);
  if (direction > 0) {
    // To the start of the next run that is not blanks, or over the line end.
    if (offset >= text_.LineTextEnd(line)) return line + 1 < text_.LineCount() ? text_.LineStart(line + 1) : offset;
    const std::vector<std::size_t> runs = RunStarts(line);
    // The first loop leaves the present run, the second passes blanks. In "ab  c" the caret goes
    // from 0 over 2 to 4. Testing run + 1 keeps `blank` away from the closing entry, which may be
    // the end of the bytes.
    std::size_t run = 0;
    while (run + 1 < runs.size() && runs[run] <= offset) ++run;
    while (run + 1 < runs.size() && blank(runs[run])) ++run;
    return runs[run];
  }
  // To the start of the run before, passing blanks, or back over the line end.
  if (offset <= text_.LineStart(line)) {
    if (line == 0) return 0;
    const std::size_t previousEnd = text_.LineTextEnd(line - 1);
    if (previousEnd < offset) return previousEnd;
    --line;  // a line broken for its length goes on in the one before
  }
  const std::vector<std::size_t> runs = RunStarts(line);
  // Going back from 4 in "ab  c", the last start below it is 2, which is a blank run, so the
  // result is 0; from 5 it is 4.
  std::size_t run = runs.size() - 1;
  while (run > 0 && runs[run] >= offset) --run;
  while (run > 0 && blank(runs[run])) --run;
  return runs[run];
}

std::size_t ReportPaneWidget::RowMove(std::size_t offset, int rows) {
  std::size_t line = 0;
  {
    std::lock_guard lock(lock_);
    line = text_.LineOf(offset);
  }
  auto shown = LayOutLine(line);
  if (!shown) return offset;
  int unit = shown->UnitAt(offset);
  int row = shown->RowOf(unit);
  // A negative goalX_ means that no column is set. It is taken from the first vertical move and
  // kept through the next ones, so that the caret returns to its column after passing a short row.
  if (goalX_ < 0) goalX_ = shown->layout.lineAt(row).cursorToX(unit);
  // Each step is one row on the screen, not one line; only at a line's first or last row does it
  // go on to the neighbouring line.
  for (int step = 0; step < std::abs(rows); ++step) {
    if (rows > 0 && row + 1 < shown->layout.lineCount()) {
      ++row;
    } else if (rows < 0 && row > 0) {
      --row;
    } else {
      auto next = LayOutLine(rows > 0 ? line + 1 : line - 1);
      if ((rows < 0 && line == 0) || !next) break;
      line = rows > 0 ? line + 1 : line - 1;
      shown = std::move(next);
      row = rows > 0 ? 0 : shown->layout.lineCount() - 1;
    }
  }
  if (shown->layout.lineCount() == 0) return shown->start;
  unit = shown->layout.lineAt(row).xToCursor(goalX_);
  return shown->ByteAt(std::clamp(unit, 0, static_cast<int>(shown->offsets.size()) - 1));
}

void ReportPaneWidget::MoveCaret(std::size_t offset, bool extend) {
  {
    std::lock_guard lock(lock_);
    // The offset was worked out under an earlier lock, and the text may have become shorter since.
    caret_ = std::min(offset, text_.Size());
    if (!extend) anchor_ = caret_;
  }
  // The lock is let go first, because Caret takes it again.
  EnsureCaretVisible();
  viewport()->update();
  emit caretMoved();
}

void ReportPaneWidget::SelectAll() {
  {
    std::lock_guard lock(lock_);
    anchor_ = 0;
    caret_ = text_.Size();
  }
  EnsureCaretVisible();
  viewport()->update();
  emit caretMoved();
}

// ---- editing -----------------------------------------------------------------

std::string ReportPaneWidget::SelectedBytes() const {
  std::lock_guard lock(lock_);
  // The caret lies before the anchor after selecting backwards, so the two are sorted here.
  const std::size_t from = std::min(caret_, anchor_);
  const std::size_t to = std::min(std::max(caret_, anchor_), text_.Size());
  return from < to ? std::string(text_.Bytes().substr(from, to - from)) : std::string();
}

bool ReportPaneWidget::ReplaceSelection(std::string bytes, EditKind kind) {
  if (readOnly_) return false;
  {
    std::lock_guard lock(lock_);
    if (closed_) return false;
    const std::size_t from = std::min(std::min(caret_, anchor_), text_.Size());
    const std::size_t to = std::min(std::max(caret_, anchor_), text_.Size());
    // Typed and pasted text stays bound by the limit, as in an edit box:
    // a keystroke that does not fit is refused, a paste is cut to fit,
    // never inside a character or a line end.
    const std::size_t room = RoomBelowLimit(limit_, text_.Size() - (to - from));
    if (kind != EditKind::Other && bytes.size() > room) {
      if (kind == EditKind::Typing) return false;
      // With room for 5, a paste of "ab", CR LF and a two-byte character reaches the boundaries 1,
      // 2, 4 and 6, so 4 bytes are kept.
      std::size_t fits = 0;
      for (std::size_t at = 0; at < bytes.size();) {
        const bool lineEnd = bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n';
        const std::size_t next = at + (lineEnd ? 2 : DecodeCp936Char(std::string_view(bytes).substr(at)).length);
        if (next > room) break;
        fits = at = next;
      }
      bytes.resize(fits);
    }
    // Returning here keeps an edit that changes nothing from overwriting the undo record.
    if (bytes.empty() && from == to) return false;
    // Copied before Replace moves the bytes that the view points at.
    std::string removed(text_.Bytes().substr(from, to - from));
    text_.Replace(from, to - from, bytes);
    ++edits_;
    const bool typing = kind == EditKind::Typing;
    // Keystrokes in a row are taken back together.
    if (typing && removed.empty() && undo_.valid && undo_.typing && undo_.offset + undo_.inserted == from) {
      undo_.inserted += bytes.size();
    } else {
      undo_ = UndoRecord{from, bytes.size(), std::move(removed), typing, true};
    }
    caret_ = anchor_ = from + bytes.size();
  }
  // Runs at once and outside the lock, which it takes itself, so that EnsureCaretVisible works
  // with the new line count and scroll range.
  Sync();
  EnsureCaretVisible();
  return true;
}

void ReportPaneWidget::Undo() {
  if (readOnly_) return;
  {
    std::lock_guard lock(lock_);
    if (closed_ || !undo_.valid) return;
    const std::size_t offset = std::min(undo_.offset, text_.Size());
    const std::size_t count = std::min(undo_.inserted, text_.Size() - offset);
    // The bytes taken out become the next record. If "xy" had replaced "abc" at 5, "abc" comes
    // back, the record becomes offset 5 with 3 inserted and "xy" removed, and the caret goes to 8.
    std::string taken(text_.Bytes().substr(offset, count));
    // This must come before undo_ is overwritten, as the text to put back is read from it.
    text_.Replace(offset, count, undo_.removed);
    ++edits_;
    // Undoing again redoes, as in an edit box.
    undo_ = UndoRecord{offset, undo_.removed.size(), std::move(taken), false, true};
    caret_ = anchor_ = offset + undo_.inserted;
  }
  Sync();
  EnsureCaretVisible();
}

void ReportPaneWidget::Copy() const {
  const std::string bytes = SelectedBytes();
  Cp936LineDecoder decoder;
  // An empty selection leaves the clipboard as it was.
  if (!bytes.empty()) QGuiApplication::clipboard()->setText(QStringFromCp936(bytes, decoder));
}

void ReportPaneWidget::Cut() {
  if (readOnly_) return;
  Copy();
  DeleteSelection();
}

// As the kind is Other, the limit is not consulted, so text can be deleted from a pane that is
// already over it.
void ReportPaneWidget::DeleteSelection() { ReplaceSelection({}, EditKind::Other); }

void ReportPaneWidget::Paste() {
  QString text = QGuiApplication::clipboard()->text();
  if (text.isEmpty()) return;
  // Joining CR LF into LF first keeps existing pairs from turning into CR CR LF when each LF is
  // widened. A paste may therefore use either line end.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\n', QStringLiteral("\r\n"));
  ReplaceSelection(Utf8ToCp936(text.toStdString()), EditKind::Paste);
}

// ---- keyboard, mouse, menu -----------------------------------------------------

void ReportPaneWidget::keyPressEvent(QKeyEvent* event) {
  std::size_t caret = 0;
  std::size_t size = 0;
  bool hasSelection = false;
  {
    std::lock_guard lock(lock_);
    caret = caret_;
    size = text_.Size();
    hasSelection = caret_ != anchor_;
  }
  // One row less than the view holds, so a row stays in sight for context: a height of 320 with a
  // spacing of 16 gives 19.
  const int pageRows = std::max(1, viewport()->height() / std::max(1, fontMetrics().lineSpacing()) - 1);
  struct Move {
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
  };
  static const Move kMoves[] = {
      {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar},
      {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar},
      {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord},
      {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord},
      {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine},
      {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine},
      {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage},
      {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage},
      {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine},
      {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine},
      {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument},
      {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument},
  };
  for (const Move& m : kMoves) {
    const bool extend = event->matches(m.select);
    if (!extend && !event->matches(m.move)) continue;
    const bool vertical = m.move == QKeySequence::MoveToNextLine || m.move == QKeySequence::MoveToPreviousLine ||
                          m.move == QKeySequence::MoveToNextPage || m.move == QKeySequence::MoveToPreviousPage;
    // Only vertical moves keep the column that RowMove aims for; any other move sets a new one.
    if (!vertical) goalX_ = -1;
    std::size_t target = caret;
    switch (m.move) {
      case QKeySequence::MoveToNextChar: target = NextPosition(caret, 1); break;
      case QKeySequence::MoveToPreviousChar: target = NextPosition(caret, -1); break;
      case QKeySequence::MoveToNextWord: target = WordPosition(caret, 1); break;
      case QKeySequence::MoveToPreviousWord: target = WordPosition(caret, -1); break;
      case QKeySequence::MoveToNextLine: target = RowMove(caret, 1); break;
      case QKeySequence::MoveToPreviousLine: target = RowMove(caret, -1); break;
      case QKeySequence::MoveToNextPage: target = RowMove(caret, pageRows); break;
      case QKeySequence::MoveToPreviousPage: target = RowMove(caret, -pageRows); break;
      case QKeySequence::MoveToStartOfLine:
      case QKeySequence::MoveToEndOfLine: {
        std::lock_guard lock(lock_);
        const std::size_t line = text_.LineOf(caret);
        target = m.move == QKeySequence::MoveToStartOfLine ? text_.LineStart(line) : text_.LineTextEnd(line);
        break;
      }
      case QKeySequence::MoveToStartOfDocument: target = 0; break;
      case QKeySequence::MoveToEndOfDocument: target = size; break;
      default: break;
    }
    MoveCaret(target, extend);
    event->accept();
    return;
  }
  // A key that is no caret move ends the run of vertical moves too.
  goalX_ = -1;
  if (event->matches(QKeySequence::Copy)) return Copy();
  if (event->matches(QKeySequence::Cut)) return Cut();
  if (event->matches(QKeySequence::Paste)) return Paste();
  if (event->matches(QKeySequence::Undo)) return Undo();
  if (event->matches(QKeySequence::SelectAll)) return SelectAll();
  if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
    if (readOnly_) return;
    if (!hasSelection) {
      // With nothing selected, the neighbouring character or line end is selected first and then
      // deleted by the same path as a selection. At the start or end of the text the position does
      // not change and nothing happens.
      const std::size_t other = NextPosition(caret, event->key() == Qt::Key_Delete ? 1 : -1);
      if (other == caret) return;
      MoveCaret(other, true);
    }
    DeleteSelection();
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // The beep tells of a refused keystroke; a read-only pane stays silent.
    if (!ReplaceSelection("\r\n", EditKind::Typing) && !readOnly_) QApplication::beep();
    return;
  }
  const QString typed = event->text();
  // Control characters are kept out by isPrint, and shortcuts not handled above by the test for
  // Ctrl; both go on to the base class.
  if (!typed.isEmpty() && typed.at(0).isPrint() && !(event->modifiers() & Qt::ControlModifier)) {
    if (!ReplaceSelection(Utf8ToCp936(typed.toStdString()), EditKind::Typing) && !readOnly_) QApplication::beep();
    return;
  }
  // Escape and the rest go to the window, as from an edit box in a dialog.
  QAbstractScrollArea::keyPressEvent(event);
}

void ReportPaneWidget::inputMethodEvent(QInputMethodEvent* event) {
  // Only committed text enters the pane. It counts as typing, so it is refused whole if it exceeds
  // the room and joins the undo record of the keystrokes before it.
  if (!event->commitString().isEmpty()) {
    if (!ReplaceSelection(Utf8ToCp936(event->commitString().toStdString()), EditKind::Typing) && !readOnly_) {
      QApplication::beep();
    }
  }
  event->accept();
}

QVariant ReportPaneWidget::inputMethodQuery(Qt::InputMethodQuery query) const {
  if (query != Qt::ImCursorRectangle) return QAbstractScrollArea::inputMethodQuery(query);
  // Where the caret is, so an input method's window opens beside it.
  const auto [caret, anchor, caretLine] = Caret();
  if (caretLine >= topLine_ && caretLine - topLine_ < RowsInView()) {
    const auto lines = LayOutLines(topLine_, caretLine - topLine_ + 1);
    // The text may have shrunk after Caret read the line; a shorter result would make `lines` end
    // on another line than the caret's.
    if (lines.size() == caretLine - topLine_ + 1) {
      qreal y = -lines.front()->RowTop(topRow_);
      for (std::size_t i = 0; i + 1 < lines.size(); ++i) y += lines[i]->height;
      const ShownLine& shown = *lines.back();
      if (shown.layout.lineCount() > 0) {
        const int unit = shown.UnitAt(caret);
        const QTextLine row = shown.layout.lineAt(shown.RowOf(unit));
        const QRectF rect(TextLeft() + row.cursorToX(unit), y + row.y(), 1, row.height());
        // Layout positions count from the viewport, while Qt asks for them relative to the widget.
        return rect.toRect().translated(viewport()->pos());
      }
    }
  }
  return QRect(viewport()->pos(), QSize(1, fontMetrics().height()));
}

void ReportPaneWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
  goalX_ = -1;
  // With Shift the anchor stays and the selection reaches to the point pressed.
  MoveCaret(PositionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void ReportPaneWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  const QPoint point = event->position().toPoint();
  // Dragging past the top or bottom edge scrolls a line at a time.
  if (point.y() < 0) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  else if (point.y() > viewport()->height()) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  // Comes after the scrolling, so that the point is looked up among the lines now shown. A point
  // outside the view takes the nearest line laid out.
  MoveCaret(PositionAt(point), true);
}

void ReportPaneWidget::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void ReportPaneWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The run around the point: a word, blanks, or other signs.
  const std::size_t at = PositionAt(event->position().toPoint());
  {
    std::lock_guard lock(lock_);
    const std::vector<std::size_t> runs = RunStarts(text_.LineOf(at));
    // The last entry closes the list and begins no run, hence the test for run + 2. With 0, 2, 4
    // and 5, byte 3 selects 2 to 4.
    std::size_t run = 0;
    while (run + 2 < runs.size() && runs[run + 1] <= at) ++run;
    anchor_ = runs[run];
    // An empty line has one entry, so caret and anchor meet there and nothing is selected.
    caret_ = runs[std::min(run + 1, runs.size() - 1)];
  }
  EnsureCaretVisible();
  viewport()->update();
  emit caretMoved();
}

void ReportPaneWidget::contextMenuEvent(QContextMenuEvent* event) {
  bool hasSelection = false;
  bool canUndo = false;
  bool empty = false;
  {
    std::lock_guard lock(lock_);
    // The states are copied so that the lock is free while the menu is open: exec runs an event
    // loop, and the chosen action takes the lock itself.
    hasSelection = caret_ != anchor_;
    canUndo = undo_.valid;
    empty = text_.Size() == 0;
  }
  const bool editable = !readOnly_;
  QMenu menu(this);
  menu.addAction(QStringLiteral("撤消(&U)"), this, &ReportPaneWidget::Undo)->setEnabled(editable && canUndo);
  menu.addSeparator();
  menu.addAction(QStringLiteral("剪切(&T)"), this, &ReportPaneWidget::Cut)->setEnabled(editable && hasSelection);
  menu.addAction(QStringLiteral("复制(&C)"), this, &ReportPaneWidget::Copy)->setEnabled(hasSelection);
  menu.addAction(QStringLiteral("粘贴(&P)"), this, &ReportPaneWidget::Paste)
      ->setEnabled(editable && !QGuiApplication::clipboard()->text().isEmpty());
  menu.addAction(QStringLiteral("删除(&D)"), this, &ReportPaneWidget::DeleteSelection)
      ->setEnabled(editable && hasSelection);
  menu.addSeparator();
  menu.addAction(QStringLiteral("全选(&A)"), this, &ReportPaneWidget::SelectAll)->setEnabled(!empty);
  menu.exec(event->globalPos());
}

}  // namespace velmora::app
