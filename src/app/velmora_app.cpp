#include "app/velmora_app.h"

#include <QApplication>

#include "app/app_icon.h"
#include "app/main_dialog.h"

namespace velmora::app {

int CVelmoraApp::Run(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("velmora"));
  QApplication::setWindowIcon(AppIcon());
  // Built in this order and gone in the reverse one: the application, the
  // hex-view library binding, the main window with its pages.
  velmora::UiKitBinding binding;
  CMainDlg mainWindow(&binding);
  mainWindow.exec();
  return 0;
}

}  // namespace velmora::app
