// The about box (template 100) and its web link (control 1016).
#pragma once

#include <QColor>
#include <QDialog>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace velmora::app {

class CLinkLabel final : public QWidget {
  Q_OBJECT

 public:
  static constexpr QRgb kRestingColour = 0xFF00FF;
  static constexpr QRgb kHoverColour = 0x00FF00;

  explicit CLinkLabel(QWidget* parent = nullptr);

  QColor textColour() const { return textColour_; }
  bool hovering() const { return hovering_; }
  QString address() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QColor textColour_{QColor::fromRgb(kRestingColour)};
  bool hovering_ = false;
};

class CAboutDlg final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTimerId = 2000;
  static constexpr int kTickMs = 200;

  explicit CAboutDlg(QWidget* parent = nullptr);

  // One step of the animated line 1015; the timer calls it every 200 ms.
  void Tick();
  const QTimer& timer() const { return timer_; }
  CLinkLabel& link() { return *link_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;

 private:
  QTimer timer_;
  CLinkLabel* link_ = nullptr;
};

}  // namespace velmora::app
