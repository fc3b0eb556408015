// The window while its chosen file changes on disk: rewritten in place,
// replaced by a rename, deleted and made again. The bar above the panes says
// what happened, the panes and the hex view keep what they show, and
// "重新加载" runs the last request again on the file as it is now.
//
// With VELMORA_SCREENSHOTS set to a folder, the window is saved there with
// the bar up after each change.
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <string>
#include <vector>

#include "qt_test_program.h"
#include "window_test_support.h"
#include "app/archive_page.h"
#include "app/change_bar.h"
#include "forms/dialog_builder.h"
#include "app/main_dialog.h"
#include "archive_writer.h"
#include "bytes.h"

using namespace velmora;
using namespace velmora::app;
using namespace velmora::app::window_test;

namespace {

// An archive whose one object member defines `symbol`.
std::vector<std::uint8_t> ArchiveOf(const std::string& symbol) {
  return testing::WriteWindowsArchive({{.name = "only.obj", .data = SmallObject(symbol)}}, {{symbol, 0}});
}

void SaveScreenshot(QWidget& window, const char* name) {
  const QByteArray folder = qgetenv("VELMORA_SCREENSHOTS");
  if (folder.isEmpty()) return;
  if (!window.grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(QString::fromLatin1(name)), "PNG")) {
    std::fprintf(stderr, "cannot save %s\n", name);
  }
}

}  // namespace

class FileChangeWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void barTellsEachChangeAndReloadReadsTheFileAsItIs();
  void newChoiceHidesTheBar();
};

void FileChangeWindowTest::barTellsEachChangeAndReloadReadsTheFileAsItIs() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const std::string path = dir.filePath("changing.lib").toStdString();
  testing::WriteFile(path, ArchiveOf("_alpha"));

  WindowWithHexView w;
  w.main.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w.main));
  w.main.DropPaths({QString::fromStdString(path)});
  ChangeBar& bar = w.main.changeBar();
  QVERIFY(!bar.isVisible());
  // The bar sits above the pages, inside the window.
  QVERIFY(bar.geometry().bottom() < w.main.PageTop());
  QVERIFY(w.main.rect().contains(bar.geometry()));

  Button(w.main, MainControl::ArchiveAnalysis)->click();  // "lib分析"
  Button(w.page, ArchiveControl::FirstLinker)->click();  // "读第一节"
  QTRY_VERIFY_WITH_TIMEOUT(PaneHas(w.page.pane(), "_alpha") && w.hex.calls() == 1, kWaitMs);
  QVERIFY(!bar.isVisible());

  struct Step {
    const char* name;
    std::function<void()> change;
    const char* message;
    const char* reported;  // what the request reports after "重新加载"
    const char* screenshot;
  };
  const std::string renamed = path + ".new";
  const Step steps[] = {
      {"rewritten in place", [&] { testing::WriteFile(path, ArchiveOf("_beta")); },
       "文件已在磁盘上被修改，窗格中仍为修改前的内容", "_beta", "change-bar-modified.png"},
      {"replaced by a rename",
       [&] {
         testing::WriteFile(renamed, ArchiveOf("_gamma"));
         QVERIFY(std::rename(renamed.c_str(), path.c_str()) == 0);
       },
       "文件已被替换，窗格中仍为替换前的内容", "_gamma", "change-bar-replaced.png"},
      {"deleted", [&] { QVERIFY(std::remove(path.c_str()) == 0); }, "文件已被删除，窗格中仍为删除前的内容",
       "打开指定分析文件错误!!!", "change-bar-deleted.png"},
      {"made again", [&] { testing::WriteFile(path, ArchiveOf("_delta")); },
       "文件已被替换，窗格中仍为替换前的内容", "_delta", "change-bar-made-again.png"},
  };
  for (const Step& step : steps) {
    qInfo("%s", step.name);
    const std::string shown = w.page.pane().Bytes();
    const int handOffs = w.hex.calls();
    const std::vector<std::uint8_t> hexBytes = w.hex.bytes();
    step.change();
    QTRY_VERIFY_WITH_TIMEOUT(bar.isVisible() && bar.message().text() == QString::fromUtf8(step.message), kWaitMs);
    QVERIFY(bar.reloadButton().isEnabled());
    SaveScreenshot(w.main, step.screenshot);
    // Until the user reloads, the panes and the hex view keep what they show.
    QCoreApplication::processEvents();
    QCOMPARE(w.page.pane().Bytes(), shown);
    QCOMPARE(w.hex.calls(), handOffs);
    QCOMPARE(w.hex.bytes(), hexBytes);

    QTest::mouseClick(&bar.reloadButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(PaneHas(w.page.pane(), step.reported), kWaitMs);
    const bool missing = !QFile::exists(QString::fromStdString(path));
    // A deleted file stays told while it is missing; else the bar goes.
    QCOMPARE(bar.isVisible(), missing);
    if (!missing) QTRY_COMPARE_WITH_TIMEOUT(w.hex.calls(), handOffs + 1, kWaitMs);
  }
}

void FileChangeWindowTest::newChoiceHidesTheBar() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const std::string first = dir.filePath("first.lib").toStdString();
  const std::string second = dir.filePath("second.lib").toStdString();
  testing::WriteFile(first, ArchiveOf("_alpha"));
  testing::WriteFile(second, ArchiveOf("_beta"));
  MainDialog main;
  main.show();
  main.DropPaths({QString::fromStdString(first)});
  ChangeBar& bar = main.changeBar();
  testing::WriteFile(first, ArchiveOf("_gamma"));
  QTRY_VERIFY_WITH_TIMEOUT(bar.isVisible(), kWaitMs);
  // Before any request there is nothing to run again.
  QVERIFY(!bar.reloadButton().isEnabled());
  main.DropPaths({QString::fromStdString(second)});
  QVERIFY(!bar.isVisible());
  // The file chosen now is the one watched.
  testing::WriteFile(second, ArchiveOf("_gamma"));
  QTRY_VERIFY_WITH_TIMEOUT(bar.isVisible(), kWaitMs);
  QCOMPARE(bar.message().text(), QStringLiteral("文件已在磁盘上被修改，窗格中仍为修改前的内容"));
}

VELMORA_QT_TEST(FileChangeWindowTest)
#include "file_change_window_test.moc"
