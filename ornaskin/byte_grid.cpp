/*
 * Draws the bytes of a shared ByteCopy as fixed-width rows and turns mouse, keyboard and menu
 * input into a selection over them. Painting and hit testing both work from the character columns,
 * the font metrics and the scroll bar values, so CellRect and ByteAt have to agree. The selection
 * is the pair anchor_ and caret_, either both -1 or both indexes of existing bytes, which lets
 * SelectionText read without a range check. A change of bytes, font or viewport size has to be
 * followed by UpdateScrollBars.
 */
#include "byte_grid.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace ornaskin {
namespace {

// The columns of a row, in characters.
constexpr int kOffsetChars = 8;
// The hex column starts at character 10, the text column at 59, and a full line has 75 characters.
// Text, highlight and hit testing share these values and move together.
constexpr int kHexColumn = kOffsetChars + 2;
constexpr int kHexStep = 3;
// The last pair has no blank after it: 16 * 3 - 1 = 47.
constexpr int kHexChars = ByteGrid::kBytesPerRow * kHexStep - 1;
constexpr int kTextColumn = kHexColumn + kHexChars + 2;
constexpr int kLineChars = kTextColumn + ByteGrid::kBytesPerRow;
// Pixels left of the offsets and right of the text.
constexpr int kMargin = 4;

constexpr char16_t kDigits[] = u"0123456789ABCDEF";

// Rounds towards minus infinity, for points above or left of the cells.
qint64 FloorDiv(qreal value, qreal divisor) { return static_cast<qint64>(std::floor(value / divisor)); }

}  // namespace

ByteGrid::ByteGrid(QWidget* parent) : QAbstractScrollArea(parent) {
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setFocusPolicy(Qt::StrongFocus);
  // Measures the font set above, and has to come before the scroll ranges, which depend on line
  // height and character width.
  UpdateMetrics();
  UpdateScrollBars();
}

void ByteGrid::SetBytes(std::shared_ptr<const ByteCopy> bytes) {
  bytes_ = std::move(bytes);
  // Old indexes may lie past the end of the new bytes, so they are dropped along with the old
  // data.
  anchor_ = caret_ = -1;
  UpdateScrollBars();
  verticalScrollBar()->setValue(0);
  viewport()->update();
}

// Starts from an all-blank line and writes only digits and text, so the gaps and the padding of a
// short last row come for free. With 20 bytes, row 1 starts at byte 16, has n = 4 and is 59 + 4 =
// 63 characters long.
QString ByteGrid::RowText(int row) const {
  if (row < 0 || row >= RowCount()) return {};
  const qint64 first = static_cast<qint64>(row) * kBytesPerRow;
  const int n = static_cast<int>(std::min<qint64>(kBytesPerRow, ByteCount() - first));
  QString line(kTextColumn + n, QLatin1Char(' '));
  QChar* out = line.data();
  // Highest digit first: the shift runs from 28 down to 0, so row 1 begins with 00000010.
  for (int i = 0; i < kOffsetChars; ++i) out[i] = kDigits[(first >> (4 * (kOffsetChars - 1 - i))) & 0xF];
  const std::uint8_t* bytes = bytes_->data() + first;
  for (int i = 0; i < n; ++i) {
    const std::uint8_t b = bytes[i];
    out[kHexColumn + kHexStep * i] = kDigits[b >> 4];
    out[kHexColumn + kHexStep * i + 1] = kDigits[b & 0xF];
    out[kTextColumn + i] = b >= 0x20 && b < 0x7F ? QChar(char16_t{b}) : QChar(u'.');
  }
  return line;
}

QRect ByteGrid::CellRect(qint64 index, int column, int step, int width) const {
  if (index < 0 || index >= ByteCount()) return {};
  const qint64 row = index / kBytesPerRow - TopRow();
  // One row more than fits whole, because a row cut by the bottom edge is still painted and needs
  // its highlight.
  if (row < 0 || row >= RowsInView() + 1) return {};
  const qreal x = kMargin + (column + step * static_cast<int>(index % kBytesPerRow)) * charWidth_ -
                  horizontalScrollBar()->value();
  // Rounds outwards to whole pixels, so the highlight's clip does not shave glyphs at fractional
  // positions: 101.5 to 116.5 becomes 101 to 117.
  return QRectF(x, static_cast<qreal>(row * lineHeight_), width * charWidth_, lineHeight_).toAlignedRect();
}

QRect ByteGrid::HexCellRect(qint64 index) const { return CellRect(index, kHexColumn, kHexStep, 2); }

QRect ByteGrid::TextCellRect(qint64 index) const { return CellRect(index, kTextColumn, 1, 1); }

QString ByteGrid::SelectionText() const {
  if (!HasSelection()) return {};
  const qint64 first = std::min(anchor_, caret_);
  const qint64 count = std::max(anchor_, caret_) - first + 1;
  // Three characters a byte, less the blank after the last: two bytes take 5, as in "0A FF".
  QString text(count * kHexStep - 1, QLatin1Char(' '));
  QChar* out = text.data();
  const std::uint8_t* bytes = bytes_->data() + first;
  for (qint64 i = 0; i < count; ++i) {
    out[kHexStep * i] = kDigits[bytes[i] >> 4];
    out[kHexStep * i + 1] = kDigits[bytes[i] & 0xF];
  }
  return text;
}

void ByteGrid::CopySelection() {
  if (HasSelection()) QGuiApplication::clipboard()->setText(SelectionText());
}

void ByteGrid::SelectAll() {
  if (ByteCount() == 0) return;
  anchor_ = 0;
  caret_ = ByteCount() - 1;
  viewport()->update();
}

void ByteGrid::SelectRange(qint64 offset, qint64 length) {
  const qint64 count = ByteCount();
  if (offset < 0 || length <= 0 || offset >= count) {
    anchor_ = caret_ = -1;
  } else {
    anchor_ = offset;
    // The length is cut before it is added, so a huge one cannot overflow. With 32 bytes, offset
    // 20 and length 100 leave min(100, 12) bytes and put the caret on 31.
    caret_ = offset + std::min(length, count - offset) - 1;
    const int firstRow = static_cast<int>(anchor_ / kBytesPerRow);
    const int lastRow = static_cast<int>(caret_ / kBytesPerRow);
    const int rowsInView = RowsInView();
    QScrollBar* vertical = verticalScrollBar();
    // A range that starts above the view or is taller than it gets its first row at the top. One
    // that ends below scrolls just far enough: with ten rows in view from row 0, a last row of 12
    // gives a top row of 3. A range already in view does not scroll.
    if (firstRow < TopRow() || lastRow - firstRow + 1 > rowsInView) {
      vertical->setValue(firstRow);
    } else if (lastRow >= TopRow() + rowsInView) {
      vertical->setValue(lastRow - rowsInView + 1);
    }
  }
  viewport()->update();
}

// The enabled states are those of the moment the menu is built, so each opening needs a new one.
QMenu* ByteGrid::CreateContextMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  QAction* copy = menu->addAction(QStringLiteral("复制(&C)"));
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(HasSelection());
  connect(copy, &QAction::triggered, this, &ByteGrid::CopySelection);
  QAction* all = menu->addAction(QStringLiteral("全选(&A)"));
  all->setShortcut(QKeySequence::SelectAll);
  all->setEnabled(ByteCount() != 0);
  connect(all, &QAction::triggered, this, &ByteGrid::SelectAll);
  return menu;
}

int ByteGrid::TopRow() const { return verticalScrollBar()->value(); }

// Rows wholly in view; the scroll range ends where the last row is one.
int ByteGrid::RowsInView() const { return std::max(1, viewport()->height() / lineHeight_); }

void ByteGrid::UpdateMetrics() {
  const QFontMetrics metrics(font());
  // Glyphs advance by fractions of a pixel; whole pixels would drift a few
  // pixels off by the end of a line.
  charWidth_ = std::max<qreal>(1, QFontMetricsF(font()).horizontalAdvance(QLatin1Char('0')));
  // At least 1, like the character width, because both are used as divisors.
  lineHeight_ = std::max(1, metrics.lineSpacing());
  ascent_ = metrics.ascent();
}

void ByteGrid::UpdateScrollBars() {
  const int rowsInView = RowsInView();
  QScrollBar* vertical = verticalScrollBar();
  // Setting the range also pulls the current value into it, so the top row stays valid when the
  // data shrinks or the viewport grows. 100 rows with 30 in view scroll to row 70 at most.
  vertical->setRange(0, std::max(0, RowCount() - rowsInView));
  vertical->setPageStep(rowsInView);
  vertical->setSingleStep(1);
  const int width = viewport()->width();
  QScrollBar* horizontal = horizontalScrollBar();
  const int lineWidth = static_cast<int>(std::ceil(2 * kMargin + kLineChars * charWidth_));
  horizontal->setRange(0, std::max(0, lineWidth - width));
  horizontal->setPageStep(width);
  horizontal->setSingleStep(static_cast<int>(charWidth_));
}

// Cuts the selection to this row, then joins the rectangles of its first and last byte, which also
// covers the blanks between hex pairs. A selection of 10 to 40 gives 10 to 15 in row 0, 16 to 31
// in row 1 and 32 to 40 in row 2.
QRegion ByteGrid::SelectedCells(int row) const {
  if (!HasSelection()) return {};
  const qint64 rowFirst = static_cast<qint64>(row) * kBytesPerRow;
  const qint64 first = std::max(std::min(anchor_, caret_), rowFirst);
  const qint64 last = std::min(std::max(anchor_, caret_), rowFirst + kBytesPerRow - 1);
  if (first > last) return {};
  QRegion cells(HexCellRect(first).united(HexCellRect(last)));
  return cells.united(TextCellRect(first).united(TextCellRect(last)));
}

void ByteGrid::paintEvent(QPaintEvent* event) {
  const int rows = RowCount();
  if (rows == 0) return;
  QPainter painter(viewport());
  painter.setFont(font());
  const QPalette& colours = palette();
  const int top = TopRow();
  const QRect dirty = event->rect();
  const int firstRow = top + std::max(0, dirty.top()) / lineHeight_;
  const int lastRow = std::min(rows - 1, top + std::max(0, dirty.bottom()) / lineHeight_);
  const int x = kMargin - horizontalScrollBar()->value();
  for (int row = firstRow; row <= lastRow; ++row) {
    const int baseline = (row - top) * lineHeight_ + ascent_;
    const QString line = RowText(row);
    painter.setPen(colours.color(QPalette::Text));
    painter.drawText(x, baseline, line);
    const QRegion selected = SelectedCells(row);
    if (selected.isEmpty()) continue;
    // The selected cells again, clipped, in the highlight's colours.
    painter.save();
    painter.setClipRegion(selected);
    painter.fillRect(selected.boundingRect(), colours.highlight());
    painter.setPen(colours.color(QPalette::HighlightedText));
    // Same text from the same origin, so the recoloured glyphs land on the ones drawn before.
    painter.drawText(x, baseline, line);
    painter.restore();
  }
}

void ByteGrid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

void ByteGrid::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    UpdateMetrics();
    UpdateScrollBars();
    viewport()->update();
  }
}

// A blank after a hex pair counts with that pair: 13.5 characters in, floor(3.5 / 3) = 1 is the
// second byte of the row. Points beside the cells go to the nearest end of the row, and points
// past a short last row to the last byte.
qint64 ByteGrid::ByteAt(QPoint point) const {
  const qint64 count = ByteCount();
  if (count == 0) return -1;
  const qint64 row = std::clamp<qint64>(TopRow() + FloorDiv(point.y(), lineHeight_), 0, RowCount() - 1);
  const qreal x = point.x() + horizontalScrollBar()->value() - kMargin;
  // Everything left of the gap before the text column belongs to the hex
  // column, the rest to the text column.
  const qint64 column = x < (kTextColumn - 1) * charWidth_
                            ? FloorDiv(x - kHexColumn * charWidth_, kHexStep * charWidth_)
                            : FloorDiv(x - kTextColumn * charWidth_, charWidth_);
  return std::min(row * kBytesPerRow + std::clamp<qint64>(column, 0, kBytesPerRow - 1), count - 1);
}

void ByteGrid::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  const qint64 index = ByteAt(event->position().toPoint());
  if (index < 0) return;
  // Shift-click extends the selection from where it began.
  const bool extending = (event->modifiers() & Qt::ShiftModifier) && HasSelection();
  if (!extending) anchor_ = index;
  caret_ = index;
  viewport()->update();
  // Comes last, so a listener already finds the new selection in place.
  if (!extending) emit byteClicked(index);
}

void ByteGrid::mouseMoveEvent(QMouseEvent* event) {
  // A selection also implies there is data, so ByteAt cannot return -1 below.
  if (!(event->buttons() & Qt::LeftButton) || !HasSelection()) return;
  const QPoint point = event->position().toPoint();
  // Dragging past the top or bottom scrolls a row each move.
  if (point.y() < 0) {
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  } else if (point.y() >= viewport()->height()) {
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  }
  // Taken after the scroll, since ByteAt counts rows from the current top.
  caret_ = ByteAt(point);
  viewport()->update();
}

// The menu's actions exist only as long as the menu, so the grid handles both shortcuts itself.
void ByteGrid::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    CopySelection();
  } else if (event->matches(QKeySequence::SelectAll)) {
    SelectAll();
  } else {
    QAbstractScrollArea::keyPressEvent(event);
  }
}

void ByteGrid::contextMenuEvent(QContextMenuEvent* event) {
  // Deleted once exec returns; otherwise each opening would leave another menu behind as a child
  // of the grid.
  const std::unique_ptr<QMenu> menu(CreateContextMenu(this));
  menu->exec(event->globalPos());
}

}  // namespace ornaskin
