// The about box's web link (AboutControl::WebLink): the maker's web
// address in magenta, green while the mouse is over it, opened in the
// desktop's browser when clicked.
#pragma once

#include <QColor>
#include <QWidget>

namespace velmora::app {

class LinkLabel final : public QWidget {
  Q_OBJECT

 public:
  static constexpr QRgb kRestingColour = 0xFF00FF;
  static constexpr QRgb kHoverColour = 0x00FF00;

  explicit LinkLabel(QWidget* parent = nullptr);

  QColor textColour() const { return textColour_; }
  bool hovering() const { return hovering_; }
  QString Address() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QColor textColour_{QColor::fromRgb(kRestingColour)};
  bool hovering_ = false;
};

}  // namespace velmora::app
