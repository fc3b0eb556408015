/*
 * Paints a web address as a link and opens it in the desktop's browser on a left click, switching
 * colour and cursor while the mouse is over it.
 */
#include "app/link_label.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include "forms/dialog_builder.h"
#include "res/dialog_templates.h"

namespace velmora::app {

// Without tracking, moves arrive only while a button is held, and hovering would go unseen.
LinkLabel::LinkLabel(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

QString LinkLabel::Address() const { return Utf8(res::kWebAddress); }

void LinkLabel::paintEvent(QPaintEvent*) {
  // Only the text, in the link's colour, on a transparent background.
  QPainter painter(this);
  painter.setPen(textColour_);
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, Address());
}

void LinkLabel::mouseMoveEvent(QMouseEvent* event) {
  if (!hovering_) {
    setCursor(Qt::PointingHandCursor);
    hovering_ = true;
    // The grab keeps moves coming once the mouse is outside the widget; the rect test below needs
    // such a move to end the hover.
    grabMouse();
    textColour_ = QColor::fromRgb(kHoverColour);
    repaint();
    QWidget::mouseMoveEvent(event);
    return;
  }
  if (rect().contains(event->position().toPoint())) {
    QWidget::mouseMoveEvent(event);
    return;
  }
  hovering_ = false;
  releaseMouse();
  unsetCursor();
  textColour_ = QColor::fromRgb(kRestingColour);
  repaint();
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) QDesktopServices::openUrl(QUrl(Address()));
  QWidget::mouseReleaseEvent(event);
}

}  // namespace velmora::app
