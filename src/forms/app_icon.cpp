/*
 * Draws one small picture at four pixel sizes and gathers the pixmaps into a single icon.
 */
#include "forms/app_icon.h"

#include <QPainter>
#include <QPixmap>

namespace velmora {

QIcon AppIcon() {
  QIcon icon;
  for (int side : {16, 32, 48, 64}) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The coordinates below are on a 32 by 32 grid: at side 16 the factor is 0.5, so the handle's
    // end (30, 29) lands on (15, 14.5).
    painter.scale(side / 32.0, side / 32.0);
    // A stack of archive members under a magnifying glass.
    painter.setPen(QPen(QColor(40, 40, 90), 1.2));
    const QColor members[] = {QColor(90, 140, 220), QColor(120, 180, 240), QColor(160, 210, 250)};
    for (int i = 0; i < 3; ++i) {
      painter.setBrush(members[i]);
      painter.drawRoundedRect(QRectF(3, 4 + i * 7, 20, 6), 1.5, 1.5);
    }
    painter.setBrush(QColor(255, 255, 255, 180));
    painter.setPen(QPen(QColor(200, 30, 30), 2.5));
    painter.drawEllipse(QPointF(20, 19), 6.5, 6.5);
    painter.drawLine(QPointF(24.5, 23.5), QPointF(30, 29));
    // The painter must let go of the pixmap before the icon takes it.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace velmora
