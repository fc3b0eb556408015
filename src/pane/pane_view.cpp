#include "pane/pane_view.h"

#include <QApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextLayout>
#include <QWheelEvent>
#include <algorithm>

#include "core/code_page.h"

namespace velmora {
namespace {

// How long workers' writes gather before the view takes them in: often
// enough to look live, seldom enough that painting costs next to nothing.
constexpr int kSyncMs = 40;
constexpr qreal kMargin = 4;

std::uint64_t LayoutKey(std::size_t start, std::size_t length) {
  return static_cast<std::uint64_t>(start) << 32 | length;
}

}  // namespace

// One line of the pane, decoded and laid out for the present width.
struct PaneView::ShownLine {
  std::size_t start = 0;
  // The byte offset, from `start`, of each UTF-16 unit of the text, and of
  // its end.
  std::vector<std::uint32_t> offsets;
  QTextLayout layout;
  qreal height = 0;

  // The unit at byte `offset` of the pane, or the one it falls inside.
  int UnitAt(std::size_t offset) const {
    const std::size_t local = offset > start ? offset - start : 0;
    const auto after = std::upper_bound(offsets.begin(), offsets.end(), static_cast<std::uint32_t>(local));
    return static_cast<int>(after - offsets.begin()) - 1;
  }
  std::size_t ByteAt(int unit) const {
    return start + offsets[static_cast<std::size_t>(std::clamp(unit, 0, static_cast<int>(offsets.size()) - 1))];
  }
  std::size_t End() const { return start + offsets.back(); }
  int RowOf(int unit) const {
    for (int row = 0; row + 1 < layout.lineCount(); ++row) {
      const QTextLine line = layout.lineAt(row);
      if (unit < line.textStart() + line.textLength()) return row;
    }
    return std::max(0, layout.lineCount() - 1);
  }
  int Rows() const { return std::max(1, layout.lineCount()); }
  qreal RowTop(int row) const { return row < layout.lineCount() ? layout.lineAt(row).y() : 0; }
  // A row's share of the line's height: the last row takes what the line
  // is given beyond its rows (a line is at least the font's line spacing).
  qreal RowBottom(int row) const { return row + 1 < layout.lineCount() ? RowTop(row + 1) : height; }
  qreal RowHeight(int row) const { return RowBottom(row) - RowTop(row); }
};

PaneView::PaneView(QWidget* parent)
    : QAbstractScrollArea(parent), catchUp_(*this, kSyncMs, [this] { Sync(); }) {
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  viewport()->setCursor(Qt::IBeamCursor);
  document_.SetChangeHandler([this](bool now) {
    if (now) QMetaObject::invokeMethod(this, &PaneView::Flush, Qt::QueuedConnection);
    else catchUp_.Request();
  });
  connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, &PaneView::OnScrollAction);
}

PaneView::~PaneView() { document_.Close(); }

// ---- catching up ---------------------------------------------------------------

void PaneView::Flush() {
  // What this thread wrote itself is taken in by the catch-up.
  document_.EndWrites();
  catchUp_.RunNow();
}

void PaneView::Sync() {
  // Writers gather pieces without a word to the view, so while any is
  // writing the view keeps catching up.
  if (document_.HasWriters()) catchUp_.Request();
  bool follow = false;
  {
    auto s = document_.Lock();
    const std::uint64_t version = document_.Version();
    if (version == shownVersion_) return;
    shownVersion_ = version;
    shownLines_ = s->text.LineCount();
    shownLongest_ = s->text.LongestLine();
    follow = s->followCaret;
    s->followCaret = false;
    if (s->edits != shownEdits_) {
      // The lines may all have changed: the width is found anew.
      shownEdits_ = s->edits;
      widest_ = 0;
    }
  }
  // After any change of the text the view stays within its last full page.
  SetTop({topLine_, topRow_});
  UpdateScrollBars();
  if (follow) EnsureCaretVisible();
  viewport()->update();
  CaughtUp();
}

void PaneView::setLineWrap(bool wrap) {
  wrap_ = wrap;
  ForgetLayouts();
  SetTop({topLine_, 0});
  UpdateScrollBars();
  viewport()->update();
}

// ---- laying out ----------------------------------------------------------------

qreal PaneView::TextLeft() const { return kMargin - (wrap_ ? 0 : horizontalScrollBar()->value()); }

qreal PaneView::WrapWidth() const {
  return std::max<qreal>(viewport()->width() - 2 * kMargin, 4 * fontMetrics().averageCharWidth());
}

std::size_t PaneView::RowsInView() const {
  return static_cast<std::size_t>(viewport()->height() / std::max(1, fontMetrics().height())) + 2;
}

std::vector<PaneView::ShownLinePtr> PaneView::LayOutLines(std::size_t first, std::size_t count) const {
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
    auto s = document_.Lock();
    if (layoutsEdits_ != s->edits) {
      layouts_.clear();
      layoutsEdits_ = s->edits;
    }
    const std::size_t last = std::min(first + count, s->text.LineCount());
    for (std::size_t line = first; line < last; ++line) {
      const std::size_t start = s->text.LineStart(line);
      const std::size_t length = s->text.LineTextEnd(line) - start;
      const auto cached = layouts_.find(LayoutKey(start, length));
      lines.push_back(cached == layouts_.end() ? nullptr : cached->second);
      if (lines.back()) continue;
      missing.push_back(lines.size() - 1);
      spans.emplace_back(start, length);
      bytes.append(s->text.Bytes().substr(start, length));
    }
  }
  // Only the lines of a few views are kept.
  if (layouts_.size() + missing.size() > kCachedLayouts) layouts_.clear();
  std::size_t at = 0;
  for (std::size_t i = 0; i < missing.size(); ++i) {
    const auto [start, length] = spans[i];
    ShownLinePtr shown = LayOutBytes(start, std::string_view(bytes).substr(at, length), -1);
    layouts_.emplace(LayoutKey(start, length), shown);
    lines[missing[i]] = std::move(shown);
    at += length;
  }
  return lines;
}

PaneView::ShownLinePtr PaneView::LayOutLine(std::size_t line) const {
  auto lines = LayOutLines(line, 1);
  return lines.empty() ? nullptr : std::move(lines.front());
}

void PaneView::ForgetLayouts() {
  layouts_.clear();
  widest_ = 0;
}

PaneView::ShownLinePtr PaneView::LayOutBytes(std::size_t start, std::string_view bytes, int preeditAt) const {
  auto shown = std::make_shared<ShownLine>();
  shown->start = start;
  shown->offsets.reserve(bytes.size() + 1);
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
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
  if (preeditAt >= 0) {
    // Composed text shows underlined at the caret, before it is committed.
    shown->layout.setPreeditArea(preeditAt, preedit_);
    QTextLayout::FormatRange underline;
    underline.start = preeditAt;
    underline.length = static_cast<int>(preedit_.size());
    underline.format.setFontUnderline(true);
    shown->layout.setFormats({underline});
  }
  const qreal width = WrapWidth();
  qreal y = 0;
  shown->layout.beginLayout();
  for (QTextLine row = shown->layout.createLine(); row.isValid(); row = shown->layout.createLine()) {
    row.setLineWidth(width);
    row.setPosition(QPointF(0, y));
    y += row.height();
  }
  shown->layout.endLayout();
  shown->height = std::max<qreal>(y, fontMetrics().lineSpacing());
  return shown;
}

// ---- scrolling -------------------------------------------------------------------

PaneView::RowPlace PaneView::LastTop() const {
  // As many rows back from the end as fill the view.
  const qreal room = viewport()->height();
  const std::size_t count = std::min(RowsInView(), shownLines_);
  const std::size_t first = shownLines_ - count;
  const auto lines = LayOutLines(first, count);
  qreal used = 0;
  for (std::size_t i = lines.size(); i-- > 0;) {
    const ShownLine& line = *lines[i];
    for (int row = line.Rows(); row-- > 0;) {
      const qreal height = line.RowHeight(row);
      if (used > 0 && used + height > room) {
        return row + 1 < line.Rows() ? RowPlace{first + i, row + 1} : RowPlace{first + i + 1, 0};
      }
      used += height;
    }
  }
  return {first, 0};
}

PaneView::RowPlace PaneView::MovedByRows(RowPlace place, int rows) const {
  if (!wrap_) {
    // One row a line.
    const auto moved = static_cast<std::int64_t>(place.line) + rows;
    return {static_cast<std::size_t>(std::clamp<std::int64_t>(moved, 0, static_cast<std::int64_t>(shownLines_) - 1)),
            0};
  }
  while (rows > 0) {
    const auto shown = LayOutLine(place.line);
    if (!shown) break;
    const int below = shown->Rows() - 1 - place.row;
    if (rows <= below) {
      place.row += rows;
      break;
    }
    if (place.line + 1 >= shownLines_) {
      place.row = shown->Rows() - 1;
      break;
    }
    rows -= below + 1;
    ++place.line;
    place.row = 0;
  }
  while (rows < 0) {
    if (-rows <= place.row) {
      place.row += rows;
      break;
    }
    if (place.line == 0) {
      place.row = 0;
      break;
    }
    rows += place.row + 1;
    --place.line;
    const auto shown = LayOutLine(place.line);
    place.row = shown ? shown->Rows() - 1 : 0;
  }
  return place;
}

void PaneView::SetTop(RowPlace top) {
  const RowPlace last = LastTop();
  if (last < top) top = last;
  if (top.row > 0) {
    const auto shown = LayOutLine(top.line);
    top.row = shown ? std::min(top.row, shown->Rows() - 1) : 0;
  }
  const bool moved = top.line != topLine_ || top.row != topRow_;
  topLine_ = top.line;
  topRow_ = top.row;
  QScrollBar* vertical = verticalScrollBar();
  if (static_cast<std::size_t>(vertical->maximum()) < topLine_) UpdateScrollBars();
  vertical->setValue(static_cast<int>(std::min<std::size_t>(topLine_, INT32_MAX)));
  if (moved) viewport()->update();
}

void PaneView::ScrollByRows(int rows) { SetTop(MovedByRows({topLine_, topRow_}, rows)); }

int PaneView::PageRows() const {
  return std::max(1, viewport()->height() / std::max(1, fontMetrics().lineSpacing()) - 1);
}

void PaneView::OnScrollAction(int action) {
  // The bar counts lines; its steps move by screen rows instead.
  int rows = 0;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: rows = 1; break;
    case QAbstractSlider::SliderSingleStepSub: rows = -1; break;
    case QAbstractSlider::SliderPageStepAdd: rows = PageRows(); break;
    case QAbstractSlider::SliderPageStepSub: rows = -PageRows(); break;
    case QAbstractSlider::SliderToMaximum: SetTop(LastTop()); break;
    default: return;
  }
  if (rows != 0) ScrollByRows(rows);
  verticalScrollBar()->setSliderPosition(static_cast<int>(std::min<std::size_t>(topLine_, INT32_MAX)));
}

void PaneView::scrollContentsBy(int, int) {
  // The bar moved to another line than the top one: dragged, or clicked to
  // an end. Its value is the top line whenever the view set it.
  const auto value = static_cast<std::size_t>(verticalScrollBar()->value());
  if (!settingBars_ && value != topLine_) {
    topLine_ = value;
    topRow_ = 0;
  }
  viewport()->update();
}

void PaneView::wheelEvent(QWheelEvent* event) {
  const QPoint delta = event->angleDelta();
  if ((event->modifiers() & Qt::ShiftModifier) || std::abs(delta.x()) > std::abs(delta.y())) {
    QAbstractScrollArea::wheelEvent(event);
    return;
  }
  // A notch of 120 scrolls the desktop's number of rows; finer wheels add up.
  const int perRow = std::max(1, 120 / std::max(1, QApplication::wheelScrollLines()));
  wheelRemainder_ += delta.y();
  const int rows = wheelRemainder_ / perRow;
  wheelRemainder_ -= rows * perRow;
  if (rows != 0) ScrollByRows(-rows);
  event->accept();
}

void PaneView::UpdateScrollBars() {
  const int lineHeight = std::max(1, fontMetrics().lineSpacing());
  QScrollBar* vertical = verticalScrollBar();
  // The top is set here, not taken from the bar while its range changes.
  settingBars_ = true;
  vertical->setRange(0, static_cast<int>(std::min<std::size_t>(LastTop().line, INT32_MAX)));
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
    const qreal content = std::max(estimate, widest_) + 2 * kMargin;
    horizontal->setRange(0, std::max(0, static_cast<int>(content) - viewport()->width()));
    horizontal->setPageStep(std::max(1, viewport()->width()));
    horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth()));
  }
  settingBars_ = false;
  viewport()->update();
}

PaneView::CaretPlace PaneView::Caret() const {
  auto s = document_.Lock();
  return {s->caret, s->anchor, s->text.LineOf(s->caret)};
}

void PaneView::EnsureCaretVisible() {
  const auto [caret, anchor, caretLine] = Caret();
  const auto shown = LayOutLine(caretLine);
  if (!shown) return;
  const int unit = shown->UnitAt(caret);
  const int row = shown->RowOf(unit);

  if (!wrap_ && shown->layout.lineCount() > 0) {
    const qreal x = shown->layout.lineAt(row).cursorToX(unit);
    QScrollBar* horizontal = horizontalScrollBar();
    const int width = viewport()->width() - 2 * static_cast<int>(kMargin);
    if (x > horizontal->maximum() + width) UpdateScrollBars();
    if (x < horizontal->value()) horizontal->setValue(static_cast<int>(x));
    else if (x > horizontal->value() + width) horizontal->setValue(static_cast<int>(x) - width + 1);
  }

  if (RowPlace{caretLine, row} < RowPlace{topLine_, topRow_}) {
    SetTop({caretLine, row});
    return;
  }
  // Where the caret's row ends, counted from the top of the view; a caret
  // more lines down than the view has rows is below it anyway.
  const qreal room = viewport()->height();
  if (caretLine - topLine_ < RowsInView()) {
    const auto above = LayOutLines(topLine_, caretLine - topLine_);
    qreal bottom = above.empty() ? -shown->RowTop(topRow_) : -above.front()->RowTop(topRow_);
    for (const auto& line : above) bottom += line->height;
    if (bottom + shown->RowBottom(row) <= room) return;
  }
  // Bring the caret's row to the bottom of the view: take rows back from
  // it while they fit.
  if (shown->RowHeight(row) >= room) {
    SetTop({caretLine, row});
    return;
  }
  RowPlace top{caretLine, row};
  qreal used = shown->RowHeight(row);
  for (int steps = 0; steps < 4096; ++steps) {
    const RowPlace above = MovedByRows(top, -1);
    if (!(above < top)) break;
    const auto line = LayOutLine(above.line);
    const qreal height = line ? line->RowHeight(above.row) : room;
    if (used + height > room) break;
    used += height;
    top = above;
  }
  SetTop(top);
}

// ---- geometry of points ------------------------------------------------------------

std::size_t PaneView::PositionAt(QPoint point) const {
  // The line under the point, or the nearest one.
  auto lines = LayOutLines(topLine_, RowsInView());
  if (lines.empty()) return 0;
  qreal y = -lines.front()->RowTop(topRow_);
  std::size_t index = 0;
  while (index + 1 < lines.size() && point.y() >= y + lines[index]->height) y += lines[index++]->height;
  const ShownLine& line = *lines[index];
  if (line.layout.lineCount() == 0) return line.start;
  int row = index == 0 ? topRow_ : 0;
  while (row + 1 < line.layout.lineCount() && point.y() >= y + line.RowBottom(row)) ++row;
  return line.ByteAt(line.layout.lineAt(row).xToCursor(point.x() - TextLeft()));
}

std::optional<std::size_t> PaneView::LineAt(QPoint point) const {
  if (!viewport()->rect().contains(point)) return std::nullopt;
  auto lines = LayOutLines(topLine_, RowsInView());
  if (lines.empty()) return std::nullopt;
  qreal y = -lines.front()->RowTop(topRow_);
  for (std::size_t index = 0; index < lines.size(); ++index) {
    y += lines[index]->height;
    if (point.y() < y) return topLine_ + index;
  }
  return std::nullopt;
}

std::size_t PaneView::RowMove(std::size_t offset, int rows, qreal& goalX) const {
  std::size_t line = 0;
  {
    auto s = document_.Lock();
    line = s->text.LineOf(std::min(offset, s->text.Size()));
  }
  auto shown = LayOutLine(line);
  if (!shown) return offset;
  int unit = shown->UnitAt(offset);
  int row = shown->RowOf(unit);
  if (goalX < 0 && shown->layout.lineCount() > 0) goalX = shown->layout.lineAt(row).cursorToX(unit);
  for (int step = 0; step < std::abs(rows); ++step) {
    if (rows > 0 && row + 1 < shown->layout.lineCount()) {
      ++row;
    } else if (rows < 0 && row > 0) {
      --row;
    } else {
      if (rows < 0 && line == 0) break;
      auto next = LayOutLine(rows > 0 ? line + 1 : line - 1);
      if (!next) break;
      line = rows > 0 ? line + 1 : line - 1;
      shown = std::move(next);
      row = rows > 0 ? 0 : shown->layout.lineCount() - 1;
    }
  }
  if (shown->layout.lineCount() == 0) return shown->start;
  unit = shown->layout.lineAt(row).xToCursor(goalX);
  return shown->ByteAt(unit);
}

QRect PaneView::CaretRect() const {
  const auto [caret, anchor, caretLine] = Caret();
  if (caretLine < topLine_ || caretLine - topLine_ >= RowsInView()) return {};
  const auto lines = LayOutLines(topLine_, caretLine - topLine_ + 1);
  if (lines.size() != caretLine - topLine_ + 1) return {};
  qreal y = -lines.front()->RowTop(topRow_);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) y += lines[i]->height;
  const ShownLine& shown = *lines.back();
  if (shown.layout.lineCount() == 0) return {};
  const int unit = shown.UnitAt(caret);
  const QTextLine row = shown.layout.lineAt(shown.RowOf(unit));
  return QRectF(TextLeft() + row.cursorToX(unit), y + row.y(), 1, row.height()).toRect();
}

void PaneView::SetPreedit(const QString& text, int cursor) {
  preedit_ = text;
  preeditCursor_ = cursor;
  viewport()->update();
}

void PaneView::SetCaretShown(bool shown) {
  if (caretShown_ == shown) return;
  caretShown_ = shown;
  const QRect caret = CaretRect();
  viewport()->update(preedit_.isEmpty() && !caret.isEmpty() ? caret.adjusted(-2, 0, 2, 0) : viewport()->rect());
}

// ---- painting ----------------------------------------------------------------

void PaneView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const auto [caret, anchor, caretLine] = Caret();
  const std::size_t selectionStart = std::min(caret, anchor);
  const std::size_t selectionEnd = std::max(caret, anchor);
  const bool focused = ShowsSelection();
  const qreal left = TextLeft();
  const qreal bottom = viewport()->height();
  bool widened = false;

  qreal y = 0;
  std::vector<ShownLinePtr> batch;
  for (std::size_t line = topLine_, next = 0; y < bottom; ++line, ++next) {
    if (next == batch.size()) {
      batch = LayOutLines(line, RowsInView());
      next = 0;
      if (batch.empty()) break;
    }
    ShownLinePtr shown = batch[next];
    const bool composing = line == caretLine && !preedit_.isEmpty();
    if (composing) {
      // The caret's line with the composed text in it, laid out for this
      // paint only.
      std::string bytes;
      {
        auto s = document_.Lock();
        const std::size_t end = std::min(shown->End(), s->text.Size());
        if (shown->start <= end) bytes = s->text.Bytes().substr(shown->start, end - shown->start);
      }
      shown = LayOutBytes(shown->start, bytes, shown->UnitAt(caret));
    }
    if (line == topLine_) y -= shown->RowTop(topRow_);
    QList<QTextLayout::FormatRange> selections;
    const std::size_t lineEnd = shown->End();
    if (focused && !composing && selectionStart < selectionEnd && selectionStart <= lineEnd &&
        selectionEnd > shown->start) {
      QTextLayout::FormatRange range;
      range.start = shown->UnitAt(std::max(selectionStart, shown->start));
      range.length = shown->UnitAt(std::min(selectionEnd, lineEnd)) - range.start;
      range.format.setBackground(palette().brush(QPalette::Highlight));
      range.format.setForeground(palette().brush(QPalette::HighlightedText));
      selections.append(range);
    }
    painter.setPen(palette().color(QPalette::Text));
    shown->layout.draw(&painter, QPointF(left, y), selections);
    if (line == caretLine && (composing || (focused && caretShown_))) {
      const int unit = shown->UnitAt(caret) + (composing ? preeditCursor_ : 0);
      shown->layout.drawCursor(&painter, QPointF(left, y), unit, 1);
    }
    if (!wrap_ && shown->layout.lineCount() > 0) {
      const qreal width = shown->layout.lineAt(0).naturalTextWidth();
      if (width > widest_) {
        widest_ = width;
        widened = true;
      }
    }
    y += shown->height;
  }
  // The scroll range follows a line wider than reckoned, after this paint.
  if (widened) QMetaObject::invokeMethod(this, &PaneView::UpdateScrollBars, Qt::QueuedConnection);
}

void PaneView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  SetTop({topLine_, 0});
  UpdateScrollBars();
}

void PaneView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    ForgetLayouts();
    SetTop({topLine_, 0});
    UpdateScrollBars();
  }
}

}  // namespace velmora
