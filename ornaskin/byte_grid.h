// The hex grid: offsets, sixteen bytes a row in hexadecimal, and the same
// bytes as text. Only the rows in view are drawn, so neither painting nor
// scrolling grows with the size of the data; the vertical scroll bar counts
// rows, which stay within int for any 32-bit byte count (at most 2^28 rows).
#pragma once

#include <QAbstractScrollArea>
#include <QRect>
#include <QRegion>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <memory>

#include "byte_copy.h"

class QMenu;

namespace ornaskin {

class ByteGrid final : public QAbstractScrollArea {
  Q_OBJECT
  // Readable by name, for programs that only have the QWidget.
  Q_PROPERTY(qint64 byteCount READ ByteCount)
  Q_PROPERTY(qint64 selectionStart READ SelectionStart)
  Q_PROPERTY(qint64 selectionLength READ SelectionLength)

 public:
  static constexpr int kBytesPerRow = 16;

  explicit ByteGrid(QWidget* parent = nullptr);

  // Shows `bytes` from the top, with nothing selected.
  void SetBytes(std::shared_ptr<const ByteCopy> bytes);
  qint64 ByteCount() const { return bytes_ ? bytes_->size() : 0; }
  int RowCount() const { return static_cast<int>((ByteCount() + kBytesPerRow - 1) / kBytesPerRow); }

  // Row `row` exactly as drawn: eight hex digits of offset, two blanks, the
  // bytes as upper-case hex pairs one blank apart (blank-padded in the last
  // row), two blanks, the bytes as text with '.' for all but printable ASCII.
  // Empty past the end.
  Q_INVOKABLE QString RowText(int row) const;

  // Where byte `index` is drawn in the hex and in the text column, in
  // viewport coordinates; empty when its row is out of view.
  Q_INVOKABLE QRect HexCellRect(qint64 index) const;
  QRect TextCellRect(qint64 index) const;

  bool HasSelection() const { return anchor_ >= 0; }
  // The selected bytes, first and count; 0 and 0 with none.
  qint64 SelectionStart() const { return HasSelection() ? std::min(anchor_, caret_) : 0; }
  qint64 SelectionLength() const { return HasSelection() ? std::max(anchor_, caret_) - SelectionStart() + 1 : 0; }
  // Selects `length` bytes from `offset`, cut at the end of the data, and
  // scrolls them into view (their start, when they are taller than it);
  // nothing is selected when none of them is in the data.
  void SelectRange(qint64 offset, qint64 length);
  // The selected bytes as upper-case hex pairs one blank apart.
  QString SelectionText() const;
  void CopySelection();
  void SelectAll();

  // The context menu: copy (enabled with a selection) and select all. The
  // caller owns it.
  QMenu* CreateContextMenu(QWidget* parent);

 signals:
  // The user pressed the left button on byte `index`, not extending a
  // selection.
  void byteClicked(qint64 index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  int TopRow() const;
  int RowsInView() const;
  void UpdateMetrics();
  void UpdateScrollBars();
  // A cell's rectangle: `column` and `step` in characters, `width` in cells.
  QRect CellRect(qint64 index, int column, int step, int width) const;
  // The selected cells of `row` in both columns; empty when none.
  QRegion SelectedCells(int row) const;
  // The byte under a viewport point, clamped to the data; -1 when empty.
  qint64 ByteAt(QPoint point) const;

  std::shared_ptr<const ByteCopy> bytes_;
  // The selection runs from the anchor to the caret, both included; -1 when
  // nothing is selected.
  qint64 anchor_ = -1;
  qint64 caret_ = -1;
  qreal charWidth_ = 1;
  int lineHeight_ = 1;
  int ascent_ = 0;
};

}  // namespace ornaskin
