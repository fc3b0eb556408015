// velmora-screenshots OUTDIR FILE [LIBRARY]: opens the main window as the program does,
// takes FILE as if dropped on it, and saves pictures of the windows to OUTDIR:
// dumpbin-page.png (the page shown first), dumpbin-disasm.png (after "反汇编",
// run by the stand-in when no DUMPBIN.EXE is installed), archive-page.png
// (after "读Obj节" and "读第一节" on FILE, the member list open),
// linked-bytes.png (a field of the first object member, its bytes lit in the
// hex view), change-bar.png (FILE touched, as a rebuild that writes it again
// does: the bar above the panes tells so) and about-box.png; with LIBRARY,
// also library-summary.png ("库概要" on it) and library-lookup.png (a C++ name
// looked up in it: its member analysed, the caret on the symbol's line, its
// bytes lit). Used by
// docs/screenshots.sh; not installed.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "app/about_animation.h"
#include "app/about_dialog.h"
#include "app/change_bar.h"
#include "app/archive_page.h"
#include "app/dumpbin_page.h"
#include "app/main_dialog.h"
#include "core/code_page.h"
#include "forms/app_icon.h"
#include "forms/dialog_builder.h"

using namespace velmora;
using namespace velmora::app;

namespace {

// Runs the event loop until `done` holds or 30 s pass; false on the latter.
bool WaitFor(const std::function<bool()>& done) {
  QDeadlineTimer deadline(30000);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Lets painting and late updates settle for `ms` milliseconds.
void Settle(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool Save(QWidget& window, const QDir& dir, const char* name) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  // Quality 0: the smallest file PNG allows (lossless either way).
  if (window.grab().save(path, "PNG", 0)) return true;
  std::fprintf(stderr, "velmora-screenshots: cannot write %s\n", qPrintable(path));
  return false;
}

// The name looked up in the library's picture, in its readable form.
constexpr const char* kLookedUp = "geometry::Circle::Area";

// library-summary.png and library-lookup.png, on `library`.
bool SaveLibraryPictures(MainDialog& main, const QDir& dir, const QString& library) {
  ArchivePage& page = main.archivePage();
  main.DropPaths({library});
  ControlAs<QPushButton>(page, ArchiveControl::Summary)->click();  // "库概要"
  if (!WaitFor([&page] {
        return page.pane().Bytes().find(velmora::Utf8ToCp936("索引检查：")) != std::string::npos &&
               !page.pane().document().HasWriters();
      })) {
    std::fprintf(stderr, "velmora-screenshots: no summary of %s\n", qPrintable(library));
    return false;
  }
  page.pane().Flush();
  page.pane().Select(0, 0);
  Settle(500);
  bool ok = Save(main, dir, "library-summary.png");

  bool shown = false;
  QObject::connect(&page, &ArchivePage::definitionShown, &page, [&shown] { shown = true; });
  auto* field = ControlAs<QLineEdit>(page, ArchiveControl::LookUpName);
  field->setText(QString::fromLatin1(kLookedUp));
  ControlAs<QPushButton>(page, ArchiveControl::LookUp)->click();  // "查找"
  if (!WaitFor([&shown] { return shown; })) {
    std::fprintf(stderr, "velmora-screenshots: %s not found in %s\n", kLookedUp, qPrintable(library));
    return false;
  }
  Settle(500);
  return Save(main, dir, "library-lookup.png") && ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: velmora-screenshots OUTDIR FILE [LIBRARY]\n");
    return 2;
  }
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  const QString file = QString::fromLocal8Bit(argv[2]);
  QApplication::setApplicationName(QStringLiteral("velmora"));
  QApplication::setWindowIcon(AppIcon());
  velmora::UiKitBinding binding;
  MainDialog main(&binding);
  main.show();
  main.DropPaths({file});
  Settle(500);
  bool ok = Save(main, dir, "dumpbin-page.png");

  DumpbinPage& dumpbin = main.dumpbinPage();
  ControlAs<QPushButton>(dumpbin, DumpbinControl::Disassemble)->click();  // "反汇编"
  if (!WaitFor([] { return velmora::WaitForDumpbinRuns(std::chrono::milliseconds(0)); })) {
    std::fprintf(stderr, "velmora-screenshots: the disassembly did not end\n");
    return 1;
  }
  dumpbin.pane().Flush();
  dumpbin.pane().verticalScrollBar()->setValue(0);  // the run's first lines
  Settle(300);
  ok = Save(main, dir, "dumpbin-disasm.png") && ok;

  ControlAs<QPushButton>(main, MainControl::ArchiveAnalysis)->click();  // "lib分析"
  ArchivePage& page = main.archivePage();
  // The member list filled first ("读Obj节"), then the report pictured.
  auto* members = ControlAs<QComboBox>(page, ArchiveControl::MemberList);
  ControlAs<QPushButton>(page, ArchiveControl::ObjectMembers)->click();  // "读Obj节"
  // The request has ended once it enables "分析Obj节" for the filled list.
  auto* analyse = ControlAs<QPushButton>(page, ArchiveControl::AnalyseMember);
  if (!WaitFor([members, analyse] { return members->count() > 0 && analyse->isEnabled(); })) {
    std::fprintf(stderr, "velmora-screenshots: no object members in %s\n", qPrintable(file));
    return 1;
  }
  page.pane().Clear();
  ControlAs<QPushButton>(page, ArchiveControl::FirstLinker)->click();  // "读第一节"
  if (!WaitFor([&page] { return !page.pane().Bytes().empty(); })) {
    std::fprintf(stderr, "velmora-screenshots: no report for %s\n", qPrintable(file));
    return 1;
  }
  Settle(500);
  page.pane().Flush();
  page.pane().verticalScrollBar()->setValue(0);  // the report's start
  // The list open, as its own window over the page: drawn into the picture
  // where it shows on the screen.
  members->showPopup();
  Settle(300);
  QWidget* list = members->view()->window();
  // The list may reach past the window's edge, as it does on the screen.
  const QRect listRect(main.mapFromGlobal(list->pos()), list->size());
  const QRect canvas = main.rect().united(listRect);
  QPixmap picture(canvas.size());
  picture.fill(Qt::transparent);
  {
    QPainter painter(&picture);
    painter.drawPixmap(-canvas.topLeft(), main.grab());
    painter.drawPixmap(listRect.topLeft() - canvas.topLeft(), list->grab());
  }
  members->hidePopup();
  const QString archivePicture = dir.filePath(QStringLiteral("archive-page.png"));
  if (!picture.save(archivePicture, "PNG", 0)) {
    std::fprintf(stderr, "velmora-screenshots: cannot write %s\n", qPrintable(archivePicture));
    ok = false;
  }

  // The first object member of the list analysed, and the caret put on its
  // symbol table's offset: the hex view lights that field's bytes.
  if (!WaitFor([&page] {
        return ControlAs<QComboBox>(page, ArchiveControl::MemberList)->count() > 0 && ControlAs<QPushButton>(page, ArchiveControl::AnalyseMember)->isEnabled();
      })) {
    std::fprintf(stderr, "velmora-screenshots: no object members in %s\n", qPrintable(file));
    return 1;
  }
  ControlAs<QComboBox>(page, ArchiveControl::MemberList)->setCurrentIndex(0);
  ControlAs<QPushButton>(page, ArchiveControl::AnalyseMember)->click();  // "分析Obj节"
  const std::string bytes = page.pane().Bytes();
  const std::size_t field = bytes.rfind(velmora::Utf8ToCp936("符号表偏移量："));
  if (field == std::string::npos) {
    std::fprintf(stderr, "velmora-screenshots: no object report for %s\n", qPrintable(file));
    return 1;
  }
  main.activateWindow();
  page.pane().setFocus();
  page.pane().Select(field, field);
  Settle(500);
  ok = Save(main, dir, "linked-bytes.png") && ok;

  // FILE written again, the same bytes at a later time: the window tells
  // that the panes show the file as it was.
  const QByteArray path = QFile::encodeName(file);
  const timespec now[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  if (::utimensat(AT_FDCWD, path.constData(), now, 0) != 0 ||
      !WaitFor([&main] { return main.changeBar().isVisible(); })) {
    std::fprintf(stderr, "velmora-screenshots: no change told for %s\n", qPrintable(file));
    return 1;
  }
  Settle(300);
  ok = Save(main, dir, "change-bar.png") && ok;

  if (argc == 4) ok = SaveLibraryPictures(main, dir, QString::fromLocal8Bit(argv[3])) && ok;

  // The about box is modal: it is pictured from inside its own event loop.
  QTimer::singleShot(0, &main, [&dir, &ok] {
    if (!WaitFor([] { return qobject_cast<AboutDialog*>(QApplication::activeModalWidget()) != nullptr; })) {
      ok = false;
      return;
    }
    auto* about = qobject_cast<AboutDialog*>(QApplication::activeModalWidget());
    // The same picture every run: the animated line restarts from the last
    // step of its text, and the box is pictured right after the tick that
    // shows all of it (the next one is a timer interval away).
    Settle(300);
    auto* line = ControlAs<QLabel>(*about, AboutControl::Ruler);
    AboutAnimation& animation = ProgramAboutAnimation();
    AboutAnimation restarted;
    restarted.savedText = animation.savedText;
    restarted.savedLength = animation.savedLength;
    restarted.position = animation.savedLength;
    animation = restarted;
    line->clear();
    const auto whole = [line, &animation] {
      return velmora::Utf8ToCp936(line->text().toUtf8().toStdString()) == animation.savedText;
    };
    if (!WaitFor(whole)) ok = false;
    ok = Save(*about, dir, "about-box.png") && ok;
    about->reject();
  });
  main.ShowAbout();
  return ok ? 0 : 1;
}
