// The application object: starts the toolkit, runs the main window modally
// and ends the program when it closes.
#pragma once

#include <QLocale>
#include <QStringList>

class QCoreApplication;
class QTranslator;

namespace velmora::app {

class VelmoraApp {
 public:
  // `velmora [FILE...]`: the window starts with the files as if they had
  // been dropped on it.
  int Run(int argc, char** argv);
};

// Installs the toolkit's own translations of its standard dialogs (the file
// dialog's buttons, labels and messages) for `locale`, or in the program's
// language, Chinese, where the locale has none. Returns the installed
// translator, owned by `application`; null when none is installed.
QTranslator* InstallToolkitTranslations(QCoreApplication& application, const QLocale& locale = QLocale());

// The files named by a command line (the program's name first), each made
// absolute from the current folder as a drop names it. --help and --version
// print their text and end the program.
QStringList CommandLineFiles(const QStringList& arguments);

}  // namespace velmora::app
