// The about box (template 100) and its web link.
#pragma once

#include <QDialog>
#include <QTimer>
#include <QWidget>

#include "app/link_label.h"

namespace velmora::app {

class AboutDialog final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTimerId = 2000;
  static constexpr int kTickMs = 200;

  explicit AboutDialog(QWidget* parent = nullptr);

  // One step of the animated ruler line; the timer calls it every 200 ms.
  void Tick();
  const QTimer& timer() const { return timer_; }
  LinkLabel& link() { return *link_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;

 private:
  QTimer timer_;
  LinkLabel* link_ = nullptr;
};

}  // namespace velmora::app
