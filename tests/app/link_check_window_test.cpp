// The archive page's link check, with the project's hex-view library beside
// this program: "链接检查" on a library alone loads every member and reports
// what they reference but do not define; "添加文件…" adds objects to check
// with it, in the order shown; a line about the chosen file lights its bytes.
#include <QAbstractScrollArea>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <string>

#include "qt_test_program.h"
#include "window_test_support.h"
#include "app/archive_page.h"
#include "app/main_dialog.h"
#include "core/code_page.h"
#include "forms/dialog_builder.h"
#include "pane/report_pane_widget.h"
#include "uikit/uikit_binding.h"

using namespace velmora;
using namespace velmora::app;
using namespace velmora::app::window_test;

namespace {

// Runs a script through sh inside the given folder, so relative file names in it land there. A
// timeout, a crash or a nonzero exit code all give false, after the script's merged output and
// error text is logged.
bool Shell(const QString& script, const QString& folder) {
  QProcess shell;
  shell.setProcessChannelMode(QProcess::MergedChannels);
  shell.setWorkingDirectory(folder);
  shell.start("sh", {"-c", script});
  // The exit status is tested before the exit code, because the code of a crashed process means
  // nothing.
  const bool ok = shell.waitForFinished(kWaitMs) && shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
  if (!ok) qWarning("%s", shell.readAll().constData());
  return ok;
}

}  // namespace

// The tests share only the files built in initTestCase, and each one makes its own MainDialog, so
// selections and added files do not carry over. Qt Test runs no test function if initTestCase
// fails.
class LinkCheckWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void buttonsSitBelowTheLookUpAboveBack();
  void libraryAloneReportsWhatItsMembersLack();
  void addedFilesAreCheckedWithItInOrder();
  void lineAboutAnotherFileOpensItsMember();

 private:
  void OpenLibrary(MainDialog& main);

  QTemporaryDir dir_;
  // The library's full path, set once in initTestCase and only read afterwards.
  QString library_;
};

void LinkCheckWindowTest::initTestCase() {
  QVERIFY(dir_.isValid());
  // The three sources form a ring: outer calls inner, inner calls needs_outside, and main.c
  // defines needs_outside and calls outer. Only inner.obj and outer.obj go into the library, so
  // alone it lacks exactly one symbol, and with main.obj it lacks none. The commands are joined by
  // &&, so the first failure ends the script with its exit code.
  QVERIFY(Shell("printf 'void needs_outside(void);\\nvoid inner(void) { needs_outside(); }\\n' >inner.c && "
                "printf 'void inner(void);\\nvoid outer(void) { inner(); }\\n' >outer.c && "
                "printf 'void outer(void);\\nvoid needs_outside(void) {}\\nvoid start(void) { outer(); }\\n' >main.c && "
                "clang-19 --target=i686-pc-windows-msvc -c inner.c -o inner.obj && "
                "clang-19 --target=i686-pc-windows-msvc -c outer.c -o outer.obj && "
                "clang-19 --target=i686-pc-windows-msvc -c main.c -o main.obj && "
                "llvm-lib-19 /out:parts.lib inner.obj outer.obj",
                dir_.path()));
  library_ = dir_.filePath("parts.lib");
}

void LinkCheckWindowTest::OpenLibrary(MainDialog& main) {
  main.show();
  QVERIFY(QTest::qWaitForWindowExposed(&main));
  Button(main, MainControl::ArchiveAnalysis)->click();  // "lib分析"
  main.DropPaths({library_});
}

void LinkCheckWindowTest::buttonsSitBelowTheLookUpAboveBack() {
  MainDialog main;
  OpenLibrary(main);
  ArchivePage& page = main.archivePage();
  QCOMPARE(Button(page, ArchiveControl::LinkCheck)->text(), QStringLiteral("链接检查"));
  QCOMPARE(Button(page, ArchiveControl::AddLinkFiles)->text(), QStringLiteral("添加文件…"));
  const QRect find = Button(page, ArchiveControl::LookUp)->geometry();
  const QRect back = Button(page, ArchiveControl::Back)->geometry();
  const QRect check = Button(page, ArchiveControl::LinkCheck)->geometry();
  const QRect add = Button(page, ArchiveControl::AddLinkFiles)->geometry();
  // QRect::bottom() is the last row inside the rectangle, so the strict comparisons leave no
  // shared row between neighbouring buttons.
  QVERIFY(check.top() > find.bottom() && check.bottom() < add.top() && add.bottom() < back.top());
  QVERIFY(check.left() >= page.pane().geometry().right() && add.right() < page.width());
  QVERIFY(Button(page, ArchiveControl::LinkCheck)->isVisible());
}

void LinkCheckWindowTest::libraryAloneReportsWhatItsMembersLack() {
  UiKitBinding binding;
  MainDialog main(&binding);
  OpenLibrary(main);
  ArchivePage& page = main.archivePage();
  ReportPaneWidget& pane = page.pane();
  Button(page, ArchiveControl::LinkCheck)->click();
  // The conclusion is awaited before the writers, because a document that nothing has begun to
  // write to could also report no writers. The leading line break makes the match start a line.
  QTRY_VERIFY_WITH_TIMEOUT(PaneHas(pane, "\r\n结论："), kWaitMs);
  QTRY_VERIFY_WITH_TIMEOUT(!pane.document().HasWriters(), kWaitMs);
  pane.Flush();
  QVERIFY(PaneHas(pane, "链接检查：1个输入文件\r\n"));
  QVERIFY(PaneHas(pane, "（整个库载入）\r\n"));
  // outer.obj's reference to _inner is met by inner.obj, which leaves only inner.obj's call to
  // needs_outside. The names carry a leading underscore because the target is 32-bit x86. Matching
  // across the line breaks pins the count, the symbol and its first referrer together.
  QVERIFY(PaneHas(pane, "未解析的符号（1个）：\r\n  _needs_outside\r\n    引用者：parts.lib(inner.obj)\r\n"));
  QVERIFY(PaneHas(pane, "结论：不能链接，共1个问题：未解析的符号1个\r\n"));

  // The unresolved line lights the reference's symbol record in the library.
  QFile file(library_);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  QAbstractScrollArea* grid = HexGrid(page);
  QVERIFY(grid != nullptr);
  // With the whole library in the grid, a selection offset is also an index into the bytes read
  // from the file.
  QTRY_COMPARE_WITH_TIMEOUT(grid->property("byteCount").toLongLong(), qint64(bytes.size()), kWaitMs);
  const std::size_t line = LineStarting(pane, "  _needs_outside");
  QVERIFY(line != std::string::npos);
  ClickText(pane, line + 2);
  QTRY_COMPARE_WITH_TIMEOUT(grid->property("selectionLength").toLongLong(), qint64(18), kWaitMs);  // a symbol record
  // Read only after the wait above, once the selection has arrived. The name _needs_outside has 14
  // characters, more than the 8 that a COFF record can hold itself, so it must go through the
  // string table.
  const qint64 start = grid->property("selectionStart").toLongLong();
  // The record names the symbol through the string table: its first four
  // bytes are zero.
  QCOMPARE(bytes.mid(start, 4), QByteArray(4, '\0'));
}

void LinkCheckWindowTest::addedFilesAreCheckedWithItInOrder() {
  MainDialog main;
  OpenLibrary(main);
  ArchivePage& page = main.archivePage();
  ReportPaneWidget& pane = page.pane();
  const QString object = dir_.filePath("main.obj");
  // The chooser is replaced so that the click gets its files from the test and no dialog waits for
  // a user.
  page.SetLinkFileChooser([object] { return QStringList{object}; });
  // This one click both adds the object and starts the check; the link check button is not pressed
  // here.
  Button(page, ArchiveControl::AddLinkFiles)->click();
  QTRY_VERIFY_WITH_TIMEOUT(PaneHas(pane, "\r\n结论："), kWaitMs);
  QTRY_VERIFY_WITH_TIMEOUT(!pane.document().HasWriters(), kWaitMs);
  pane.Flush();
  QVERIFY(PaneHas(pane, "链接检查：2个输入文件\r\n"));
  QVERIFY(PaneHas(pane, ("  1. 库：" + library_.toStdString() + "\r\n  2. Obj文件：" + object.toStdString() + "\r\n").c_str()));
  // Members are listed in the order references pull them in, not in archive order, where inner.obj
  // comes first: main.obj needs _outer, and outer.obj then needs _inner. The _needs_outside of
  // inner.obj is met by main.obj, so the link succeeds.
  QVERIFY(PaneHas(pane, "  2. parts.lib(outer.obj)  为 _outer（main.obj 引用）\r\n"));
  QVERIFY(PaneHas(pane, "  3. parts.lib(inner.obj)  为 _inner（parts.lib(outer.obj) 引用）\r\n"));
  QVERIFY(PaneHas(pane, "结论：可以链接\r\n"));
  // Only added files are counted here, so the list holds one while the report speaks of two
  // inputs.
  QCOMPARE(page.LinkFiles().size(), std::size_t{1});

  // "链接检查" again checks the same files; another file chosen drops them.
  main.DropPaths({object});
  // There is no wait before this, so the list must already be empty when DropPaths returns.
  QVERIFY(page.LinkFiles().empty());
}

// A finding about another file names it; a double click on its line opens
// that file at the member, with the caret on the symbol's line.
void LinkCheckWindowTest::lineAboutAnotherFileOpensItsMember() {
  MainDialog main;
  main.show();
  QVERIFY(QTest::qWaitForWindowExposed(&main));
  Button(main, MainControl::ArchiveAnalysis)->click();  // "lib分析"
  const QString object = dir_.filePath("main.obj");
  main.DropPaths({object});
  ArchivePage& page = main.archivePage();
  ReportPaneWidget& pane = page.pane();
  // The roles are swapped from the test before: the object is the chosen file and the library is
  // the added one, so a finding about outer.obj concerns a file that is not open.
  page.SetLinkFileChooser([this] { return QStringList{library_}; });
  Button(page, ArchiveControl::AddLinkFiles)->click();
  QTRY_VERIFY_WITH_TIMEOUT(PaneHas(pane, "\r\n结论："), kWaitMs);
  QTRY_VERIFY_WITH_TIMEOUT(!pane.document().HasWriters(), kWaitMs);
  pane.Flush();
  const std::size_t line = LineStarting(pane, "  2. parts.lib(outer.obj)  为 _outer（main.obj 引用）");
  QVERIFY(line != std::string::npos);

  // The spy is connected before the double click, so a signal sent during the click is counted
  // too.
  QSignalSpy shown(&page, &ArchivePage::definitionShown);
  pane.Select(0, 0);
  // The caret is placed on the finding to learn where to click, since its rectangle gives the
  // point. The offset of 2 steps over the line's two leading spaces.
  pane.Select(line + 2, line + 2);
  const QPoint onLine = pane.CaretRect().center();
  QTest::mouseDClick(pane.viewport(), Qt::LeftButton, {}, onLine);
  QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, kWaitMs);
  // The selection began as main.obj, so finding the library's path here shows that the double
  // click changed the chosen file.
  QCOMPARE(QString::fromStdString(main.selectedFile().path), library_);
  QVERIFY(PaneHas(pane, "outer.obj\r\n"));
  QVERIFY2(pane.CaretLineBytes().endsWith("_outer"), pane.CaretLineBytes().constData());
}

VELMORA_QT_TEST(LinkCheckWindowTest)
#include "link_check_window_test.moc"
