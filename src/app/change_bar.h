// The bar above the panes that tells the chosen file changed on disk since
// the panes were made from it, with a button that runs the last request
// again on the file as it is now.
#pragma once

#include <QFrame>

#include "app/file_watch.h"

class QLabel;
class QPushButton;

namespace velmora::app {

class ChangeBar final : public QFrame {
  Q_OBJECT

 public:
  explicit ChangeBar(QWidget* parent = nullptr);

  // Shows what became of the file, or hides the bar for FileChange::None.
  // The button is offered once a request has run.
  void Show(FileChange change, bool canReload);

  QLabel& message() { return *message_; }
  QPushButton& reloadButton() { return *reload_; }

 signals:
  void reloadRequested();

 private:
  QLabel* message_ = nullptr;
  QPushButton* reload_ = nullptr;
};

}  // namespace velmora::app
