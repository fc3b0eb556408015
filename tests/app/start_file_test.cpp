// The program as a desktop starts it: with a file on its command line, with
// the toolkit's dialogs in the program's language, and the template controls
// that toolkits draw their own way (group boxes, the drop-down's open list).
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <functional>

#include "app/about_dialog.h"
#include "app/archive_page.h"
#include "app/dumpbin_page.h"
#include "app/main_dialog.h"
#include "app/member_list_control.h"
#include "app/velmora_app.h"
#include "archive_writer.h"
#include "bytes.h"
#include "coff_builder.h"
#include "core/code_page.h"
#include "forms/dialog_builder.h"
#include "forms/template_controls.h"
#include "pane/report_pane_widget.h"
#include "qt_test_program.h"
#include "window_test_support.h"

using namespace velmora;
using namespace velmora::app;
using namespace velmora::app::window_test;

namespace {





// The current folder for one test, put back when it ends.
struct InFolder {
  // The old folder is read in the initializer, before the body switches, so the destructor has the
  // right one to go back to. The tests expect relative arguments to come back as paths inside
  // their own folder, which calls for the switch.
  explicit InFolder(const QString& folder) : previous(QDir::currentPath()) { QDir::setCurrent(folder); }
  // A failed check returns from the test function at once; the destructor still runs then, so the
  // next test does not start in a folder that is about to be removed.
  ~InFolder() { QDir::setCurrent(previous); }
  QString previous;
};

}  // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase once ahead of
// them, and a slot ending in _data supplies the rows for the slot it is named after. The files are
// made once and shared, so a test must leave them as it found them.
class StartFileTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();

  void fileArgumentActsAsDrop_data();
  void fileArgumentActsAsDrop();
  void lastOfSeveralFileArgumentsWins();

  void toolkitDialogsSpeakTheLocaleOrChinese_data();
  void toolkitDialogsSpeakTheLocaleOrChinese();
  void allFilesFilterListsNamesWithoutExtension();

  void groupBoxTitlesSitOnTheirFrames();
  void dropDownOpensBelowWithTemplateHeight();
  void aboutBoxNamesTheVersion();

 private:
  // Lives as long as the test object, so the files written by initTestCase are there for the later
  // slots and go away at the end.
  QTemporaryDir dir;
};

void StartFileTest::initTestCase() {
  // A failure here makes Qt Test skip the test functions, which could not work without the folder.
  QVERIFY(dir.isValid());
  // The number beside a symbol is the place of its member in the list, counted from 0, so "_beta"
  // belongs to beta.obj.
  testing::WriteFile(dir.filePath("two.lib").toStdString(),
                     testing::WriteWindowsArchive({{.name = "alpha.obj", .data = SmallObject("_alpha")},
                                                   {.name = "beta.obj", .data = SmallObject("_beta")}},
                                                  {{"_alpha", 0}, {"_beta", 1}}));
  // Its symbol is in neither library member, so finding "_gamma" in the pane shows that this file
  // was the one analysed.
  testing::WriteFile(dir.filePath("one.obj").toStdString(), SmallObject("_gamma"));
  QVERIFY(QDir(dir.path()).mkdir("folder"));
}

void StartFileTest::fileArgumentActsAsDrop_data() {
  // The column names and types must match the QFETCH lines of the test function, which looks the
  // values up by name.
  QTest::addColumn<QString>("argument");
  QTest::addColumn<QString>("field");     // relative to the folder; a text of its own for a folder
  QTest::addColumn<QString>("selected");  // relative to the folder; empty: nothing chosen
  QTest::addColumn<int>("button");        // the archive page's button that reports on it
  QTest::addColumn<QString>("reported");
  QTest::newRow("archive, relative") << "two.lib" << "two.lib" << "two.lib" << Number(ArchiveControl::FirstLinker) << "第1节名称：/";
  QTest::newRow("object, as ./name") << "./one.obj" << "one.obj" << "one.obj" << Number(ArchiveControl::AnalyseObjectFile) << "_gamma";
  QTest::newRow("folder: the drop's message, nothing chosen")
      << "folder" << "不支持文件夹拖放" << "" << Number(ArchiveControl::FirstLinker) << "请指定要分析的文件!!!";
  // Differs from the folder row in leaving the field empty; missing.lib must therefore never be
  // created by initTestCase.
  QTest::newRow("missing: nothing") << "missing.lib" << "" << "" << Number(ArchiveControl::FirstLinker) << "请指定要分析的文件!!!";
}

void StartFileTest::fileArgumentActsAsDrop() {
  QFETCH(QString, argument);
  QFETCH(QString, field);
  QFETCH(QString, selected);
  QFETCH(int, button);
  QFETCH(QString, reported);
  // Has to stand before the command line is read, as the arguments are relative and the expected
  // paths lie in dir.
  InFolder in(dir.path());
  // As VelmoraApp::Run hands its command line to the window.
  const QStringList files = CommandLineFiles({"velmora", argument});
  MainDialog main;
  main.show();
  main.DropPaths(files);

  // Two kinds of row are compared as they stand: an empty field and the folder message, known by
  // its first character. The others become full paths, so "two.lib" turns into dir's path with
  // "/two.lib" added. A file name starting with that character would be taken for a message.
  const QString expectedField =
      field.isEmpty() || field.startsWith(u'不') ? field : dir.filePath(field);
  QCOMPARE(ControlAs<QLineEdit>(main, MainControl::PathField)->text(), expectedField);
  // The empty case is kept apart because filePath of an empty name gives the folder's own path,
  // not an empty string.
  QCOMPARE(QString::fromStdString(main.selectedFile().path), selected.isEmpty() ? QString() : dir.filePath(selected));
  ArchivePage& page = main.archivePage();
  QVERIFY(!ControlAs<QPushButton>(page, ArchiveControl::AnalyseMember)->isEnabled());
  ControlAs<QPushButton>(main, MainControl::ArchiveAnalysis)->click();  // "lib分析"
  ControlAs<QPushButton>(page, button)->click();
  // The report need not be complete when the click returns, so the pane is polled. PaneHas
  // converts the UTF-8 text to code page 936 before it searches the pane's bytes.
  QTRY_VERIFY_WITH_TIMEOUT(PaneHas(page.pane(), reported.toUtf8().constData()), kWaitMs);
  // The dumpbin page reads the same path from the field.
  QCOMPARE(QString::fromStdString(main.PathFieldText()), expectedField);
}

void StartFileTest::lastOfSeveralFileArgumentsWins() {
  InFolder in(dir.path());
  MainDialog main;
  main.DropPaths(CommandLineFiles({"velmora", "one.obj", "two.lib", "folder"}));
  QCOMPARE(ControlAs<QLineEdit>(main, MainControl::PathField)->text(), QStringLiteral("不支持文件夹拖放"));
  // The folder came last and changed the field's text alone: the selection is still two.lib, which
  // had replaced one.obj.
  QCOMPARE(QString::fromStdString(main.selectedFile().path), dir.filePath("two.lib"));
  // An absolute path stays as it is; "--" lets a name start with "-".
  QCOMPARE(CommandLineFiles({"velmora", "--", dir.filePath("two.lib"), "-odd.lib"}),
           (QStringList{dir.filePath("two.lib"), dir.filePath("-odd.lib")}));
}

void StartFileTest::toolkitDialogsSpeakTheLocaleOrChinese_data() {
  QTest::addColumn<QString>("locale");
  QTest::addColumn<QString>("open");
  QTest::addColumn<QString>("cancel");
  QTest::newRow("Chinese locale") << "zh_CN" << "打开(&O)" << "取消";
  QTest::newRow("C locale, which has none: the program's Chinese") << "C" << "打开(&O)" << "取消";
  // Shows that a locale with translations of its own is not overridden by the Chinese fallback.
  QTest::newRow("German locale") << "de_DE" << "&Öffnen" << "Abbrechen";
}

void StartFileTest::toolkitDialogsSpeakTheLocaleOrChinese() {
  QFETCH(QString, locale);
  QFETCH(QString, open);
  QFETCH(QString, cancel);
  // Must come before the dialog is built, since widgets take their texts when they are
  // constructed. The test removes and deletes the translator itself.
  QTranslator* translator = InstallToolkitTranslations(*qApp, QLocale(locale));
  QVERIFY2(translator, "the toolkit's translations are installed (package qt6-translations-l10n)");
  MainDialog main;
  QStringList buttons;
  QString nameLabel;
  // Armed before the click, because the click does not return while the dialog is open; the timer
  // fires inside the dialog's own event loop. The captured locals are still alive then, and
  // WhenModal rejects the dialog afterwards.
  WhenModal<QFileDialog>([&](QFileDialog* dialog) {
    for (QAbstractButton* b : dialog->findChild<QDialogButtonBox*>()->buttons()) buttons << b->text();
    nameLabel = dialog->findChild<QLabel*>(QStringLiteral("fileNameLabel"))->text();
  });
  ControlAs<QPushButton>(main, MainControl::OpenFile)->click();  // "打开文件"
  // Done ahead of the checks: a failing check leaves the function, and the translator would stay
  // installed for the rows that follow.
  QCoreApplication::removeTranslator(translator);
  delete translator;
  QCOMPARE(buttons.size(), 2);
  // Looks for the text anywhere in the list, as the order of the buttons in a button box depends
  // on the style.
  QVERIFY2(buttons.contains(open), qPrintable(buttons.join(u'|')));
  QVERIFY2(buttons.contains(cancel), qPrintable(buttons.join(u'|')));
  QVERIFY(!nameLabel.contains(QStringLiteral("File")));
}

void StartFileTest::allFilesFilterListsNamesWithoutExtension() {
  QTemporaryDir files;
  for (const char* name : {"a.lib", "b.obj", "noext"}) testing::WriteFile(files.filePath(name).toStdString(), std::vector<uint8_t>{1});
  MainDialog main;
  QStringList listed;
  WhenModal<QFileDialog>([&](QFileDialog* dialog) {
    dialog->setDirectory(files.path());
    // Relies on the all-files filter being the last one in the dialog's list.
    dialog->selectNameFilter(dialog->nameFilters().constLast());  // "所有文件(*.*)"
    auto* model = dialog->findChild<QFileSystemModel*>();
    const QModelIndex root = model->index(files.path());
    // Reads the model afresh on each call, since the rows arrive over time, and sorts the names so
    // that the model's order does not matter.
    const auto names = [&] {
      QStringList shown;
      for (int row = 0; row < model->rowCount(root); ++row) shown << model->index(row, 0, root).data().toString();
      shown.sort();
      return shown;
    };
    // The file system model is filled in the background. Were "*.*" matched literally, "noext"
    // would be left out and the count would stay at 2 until the wait ran out.
    QTRY_COMPARE_WITH_TIMEOUT(names().size(), 3, kWaitMs);
    listed = names();
  });
  ControlAs<QPushButton>(main, MainControl::OpenFile)->click();
  // If the wait fails inside the callback, its macro leaves just the callback; the list is then
  // still empty and this comparison fails as well.
  QCOMPARE(listed, (QStringList{"a.lib", "b.obj", "noext"}));
}

void StartFileTest::groupBoxTitlesSitOnTheirFrames() {
  MainDialog main;
  main.show();
  main.archivePage().show();
  QVERIFY(QTest::qWaitForWindowExposed(&main));
  const QList<TemplateGroupBox*> boxes = main.findChildren<TemplateGroupBox*>();
  QStringList titles;
  for (TemplateGroupBox* box : boxes) {
    titles << box->title();
    const QRect title = box->TitleRect();
    // Inside the template's rectangle, a little in from its left, centred
    // on the frame's top line.
    QVERIFY(box->rect().contains(title));
    QVERIFY(title.left() > 0);
    QVERIFY(qAbs(title.center().y() - box->FrameTop()) <= 1);
    // The line is drawn left of the title and broken behind it.
    const QImage image = box->grab().toImage();
    // The middle of the box stands for the background colour; grab() draws the box with its own
    // children, not sibling controls lying over it.
    const QColor background = image.pixelColor(box->width() / 2, box->height() / 2);
    QVERIFY(image.pixelColor(1, box->FrameTop()) != background);
    QCOMPARE(image.pixelColor(title.left() + 1, box->FrameTop()), background);
  }
  titles.sort();
  QCOMPARE(titles, (QStringList{"Obj", "lib文件", "查找定义", "节"}));
  // "lib文件" stays clear of the top row's buttons.
  for (TemplateGroupBox* box : boxes) {
    // Mapped into the main window's coordinates, since the geometry it is compared with belongs to
    // controls placed in that window.
    const QRect title(box->mapTo(&main, box->TitleRect().topLeft()), box->TitleRect().size());
    for (int id : {Number(MainControl::OpenFile), Number(MainControl::ArchiveAnalysis), Number(MainControl::About)}) QVERIFY(!title.intersects(Control(main, id)->geometry()));
  }
}

void StartFileTest::dropDownOpensBelowWithTemplateHeight() {
  MainDialog main;
  main.show();
  ControlAs<QPushButton>(main, MainControl::ArchiveAnalysis)->click();
  ArchivePage& page = main.archivePage();
  auto* list = qobject_cast<TemplateDropList*>(Control(page, ArchiveControl::MemberList));
  QVERIFY(list);
  // Units of the template's font at full size, so the height expected below holds where the window
  // is not scaled down to fit its screen.
  const DialogUnits units(DialogFont("宋体", 10));
  QCOMPARE(list->openHeight(), units.ToPixels(601, 131).height());
  QVERIFY(list->height() < list->openHeight());
  // Both places of %1 take the number, as in "7.member7.obj". Sixty rows are more than the open
  // height can show, which is what brings up the scroll bar.
  for (int i = 1; i <= 60; ++i) list->addItem(QStringLiteral("%1.member%1.obj").arg(i));
  list->setCurrentIndex(30);
  list->showPopup();
  QWidget* popup = list->view()->window();
  QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), kWaitMs);
  const QRect open = popup->geometry();
  const QRect closed(list->mapToGlobal(QPoint(0, 0)), list->size());
  // The template's height covers the closed control and its open list together, so the list may
  // use what the control leaves.
  QVERIFY2(open.height() <= list->openHeight() - list->height(), qPrintable(QString::number(open.height())));
  // As tall as the template gives, give or take a row, with a scroll bar.
  const int row = list->view()->sizeHintForRow(0);
  QVERIFY2(open.height() > list->openHeight() - list->height() - 2 * row, qPrintable(QString::number(open.height())));
  QVERIFY(list->view()->verticalScrollBar()->isVisible());
  // QRect's bottom() is its last row of pixels: a control at top 100 with height 20 ends at 119,
  // and a list touching it starts at 120.
  QVERIFY2(open.top() == closed.bottom() + 1 || open.bottom() == closed.top() - 1, "hangs below (or above) the control");
  QVERIFY(open.width() >= closed.width());
  // The chosen entry is in view.
  QVERIFY(list->view()->visualRect(list->view()->currentIndex()).intersects(list->view()->viewport()->rect()));
  list->hidePopup();
}

void StartFileTest::aboutBoxNamesTheVersion() {
  AboutDialog about;
  QStringList texts;
  for (QLabel* label : about.findChildren<QLabel*>()) texts << label->text();
  // One version: the box shows its major and minor number.
  const QString version = QString::fromUtf8(res::kVersion.data(), static_cast<qsizetype>(res::kVersion.size()));
  // With exactly two dots, cutting at the last one leaves major and minor: 1.2.3 would be shown as
  // "Velmora 1.2".
  QCOMPARE(version.count(u'.'), 2);
  QVERIFY2(texts.contains(QStringLiteral("Velmora ") + version.left(version.lastIndexOf(u'.'))),
           qPrintable(texts.join(u'|')));
}

VELMORA_QT_TEST(StartFileTest)
#include "start_file_test.moc"
