#include "app/velmora_app.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

#include "app/main_dialog.h"
#include "forms/app_icon.h"
#include "forms/dialog_builder.h"
#include "res/dialog_templates.h"

namespace velmora::app {

QTranslator* InstallToolkitTranslations(QCoreApplication& application, const QLocale& locale) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  auto* translator = new QTranslator(&application);
  // The program's own texts are Chinese: where the locale has no
  // translation, the dialogs speak the program's language, not English.
  for (const QLocale& language : {locale, QLocale(QLocale::Chinese, QLocale::China)}) {
    if (translator->load(language, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
      QCoreApplication::installTranslator(translator);
      return translator;
    }
  }
  delete translator;
  return nullptr;
}

QStringList CommandLineFiles(const QStringList& arguments) {
  // The manual page velmora.1.in beside this file lists the same options; a
  // test compares the two.
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Looks inside COFF library archives (.lib) and COFF i386 object files (.obj)."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("FILE"),
                               QStringLiteral("A file to open, as if dropped on the window; of several, the last."),
                               QStringLiteral("[FILE...]"));
  parser.process(arguments);
  QStringList files;
  const QDir current = QDir::current();
  for (const QString& file : parser.positionalArguments()) files << QDir::cleanPath(current.absoluteFilePath(file));
  return files;
}

int CVelmoraApp::Run(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("velmora"));
  QApplication::setApplicationVersion(Utf8(res::kVersion));
  QApplication::setWindowIcon(AppIcon());
  InstallToolkitTranslations(application);
  const QStringList files = CommandLineFiles(QApplication::arguments());
  // Built in this order and gone in the reverse one: the application, the
  // hex-view library binding, the main window with its pages.
  velmora::UiKitBinding binding;
  CMainDlg mainWindow(&binding);
  if (!files.isEmpty()) mainWindow.DropPaths(files);
  mainWindow.exec();
  return 0;
}

}  // namespace velmora::app
