#include "forms/template_controls.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <qdrawutil.h>

namespace velmora {

TemplateGroupBox::TemplateGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

QRect TemplateGroupBox::TitleRect() const {
  const QFontMetrics metrics(font());
  // As the platform of the templates draws it: one average character in
  // from the left, with a little room either side of the text.
  const int pad = metrics.horizontalAdvance(QLatin1Char(' ')) / 2 + 1;
  const int width = metrics.horizontalAdvance(title()) + 2 * pad;
  return QRect(metrics.averageCharWidth(), 0, std::min(width, this->width()), metrics.height());
}

int TemplateGroupBox::FrameTop() const { return QFontMetrics(font()).height() / 2; }

void TemplateGroupBox::paintEvent(QPaintEvent*) {
  // Drawn here rather than by the style, as styles differ on where a title
  // goes (some put it above the frame) and move the frame to suit.
  QPainter painter(this);
  const QRect titleRect = title().isEmpty() ? QRect() : TitleRect();
  painter.setClipRegion(QRegion(rect()).subtracted(titleRect));
  // An etched line, as group boxes are drawn on the templates' platform.
  qDrawShadeRect(&painter, rect().adjusted(0, FrameTop(), 0, 0), palette(), true, 1, 0);
  painter.setClipping(false);
  if (!titleRect.isEmpty()) {
    style()->drawItemText(&painter, titleRect, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(),
                          title(), QPalette::WindowText);
  }
}

TemplateDropList::TemplateDropList(int openHeight, QWidget* parent) : QComboBox(parent), openHeight_(openHeight) {
  setEditable(false);
  setInsertPolicy(QComboBox::InsertAtBottom);
  // A list with a scroll bar, as the template asks, rather than the pop-up
  // over the current entry with scroll arrows that some styles choose.
  setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
}

void TemplateDropList::showPopup() {
  // As many rows as the template's height gives the open list.
  const int listHeight = std::max(openHeight_ - height(), fontMetrics().height() * 2);
  if (count() > 0) setMaxVisibleItems(std::max(1, listHeight / std::max(1, view()->sizeHintForRow(0))));
  QComboBox::showPopup();
  // The toolkit places and sizes the list for its style (on some, as tall
  // as the screen, over the current entry); the template's list hangs below
  // the control and is no taller than the template gives.
  QWidget* popup = view()->window();
  if (!popup || popup == window()) return;
  QRect geometry = popup->geometry();
  geometry.setHeight(std::min(geometry.height(), listHeight));
  // Wide enough for the longest entry, so that member names are read whole.
  const int contentWidth = view()->sizeHintForColumn(0) + view()->verticalScrollBar()->sizeHint().width() +
                           2 * view()->frameWidth() + (popup->width() - view()->width());
  geometry.setWidth(std::max({geometry.width(), width(), contentWidth}));
  const QPoint below = mapToGlobal(QPoint(0, height()));
  geometry.moveTopLeft(below);
  if (const QScreen* shown = screen()) {
    const QRect available = shown->availableGeometry();
    if (geometry.bottom() > available.bottom()) geometry.moveBottom(mapToGlobal(QPoint(0, 0)).y() - 1);
    geometry.setWidth(std::min(geometry.width(), available.width()));
    if (geometry.right() > available.right()) geometry.moveRight(available.right());
  }
  popup->setGeometry(geometry);
  view()->scrollTo(view()->currentIndex(), QAbstractItemView::EnsureVisible);
}

}  // namespace velmora
