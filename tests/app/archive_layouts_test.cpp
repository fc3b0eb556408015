// The archive page on archives as the tools on Linux write them: a GNU-layout
// archive from llvm-ar and an import library from llvm-dlltool, made at test
// time and driven by control id as a user drives them.
#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <vector>

#include "app/archive_page.h"
#include "app/main_dialog.h"
#include "bytes.h"
#include "coff_builder.h"
#include "core/code_page.h"
#include "core/memory_page.h"
#include "forms/dialog_builder.h"
#include "pane/report_pane_widget.h"
#include "qt_test_program.h"
#include "window_test_support.h"

using namespace velmora;
using namespace velmora::app;
using namespace velmora::app::window_test;

namespace {





// Runs a tool in `dir`; false (with its output in the log) when it fails.
bool RunIn(const QTemporaryDir& dir, const QString& program, const QStringList& arguments) {
  QProcess tool;
  tool.setWorkingDirectory(dir.path());
  tool.setProcessChannelMode(QProcess::MergedChannels);
  tool.start(program, arguments);
  const bool ok = tool.waitForFinished(kWaitMs) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
  if (!ok) qWarning().noquote() << program << arguments.join(' ') << tool.readAll();
  return ok;
}


}  // namespace

class ArchiveLayoutsTest : public QObject {
  Q_OBJECT

 private slots:
  void gnuLayoutListsEveryObjectAndAnalysesIt();
  void importLibraryShowsImportHeaders();
  void ecSymbolMapMemberIsAnalysed();
};

void ArchiveLayoutsTest::gnuLayoutListsEveryObjectAndAnalysesIt() {
  // "/", "//", objects: the GNU layout of llvm-ar and the mingw-w64 tools.
  QTemporaryDir dir;
  const char* names[] = {"a_module_with_a_long_file_name.obj", "beta.obj", "another_long_module_name.obj"};
  QStringList arguments = {"--format=gnu", "rcs", "gnu.lib"};
  for (const char* name : names) {
    testing::WriteFile(dir.filePath(name).toStdString(), SmallObject(std::string("_") + name[0] + name[1]));
    arguments << name;
  }
  QVERIFY(RunIn(dir, "llvm-ar-19", arguments));
  WindowWithHexView window;
  auto& [hex, main, page] = window;
  main.DropPaths({dir.filePath("gnu.lib")});

  // The archive has no second linker member: its button says so and shows
  // no other member.
  Button(page, ArchiveControl::SecondLinker)->click();
  QTRY_VERIFY_WITH_TIMEOUT(PaneHas(page.pane(), "该lib文件没有第二链接器成员，第2节名称：//\r\n"), kWaitMs);
  QCOMPARE(hex.calls(), 0);
  Button(page, ArchiveControl::LongNames)->click();
  QTRY_VERIFY_WITH_TIMEOUT(PaneHas(page.pane(), "(0)\ta_module_with_a_long_file_name.obj\r\n"), kWaitMs);
  QVERIFY(PaneHas(page.pane(), "第2节名称：//\r\n"));
  QTRY_COMPARE_WITH_TIMEOUT(hex.calls(), 1, kWaitMs);

  auto* list = ControlAs<QComboBox>(page, ArchiveControl::MemberList);
  Button(page, ArchiveControl::ObjectMembers)->click();
  QTRY_VERIFY_WITH_TIMEOUT(Button(page, ArchiveControl::AnalyseMember)->isEnabled(), kWaitMs);
  QCOMPARE(list->count(), 3);
  for (int i = 0; i < 3; ++i) QCOMPARE(list->itemText(i), QString("%1.%2").arg(i + 1).arg(names[i]));

  list->setCurrentIndex(2);
  Button(page, ArchiveControl::AnalyseMember)->click();
  // The analysis runs on the UI thread: its text is there when the click returns.
  QVERIFY(PaneHas(page.pane(), "Obj数据第4-3节名称：another_long_module_name.obj\r\n长名偏移：/"));
  QVERIFY(PaneHas(page.pane(), "◆◆Obj数据：◆◆\r\n▲头信息▲\r\n标识：0x014c \r\n"));
  QVERIFY(PaneHas(page.pane(), "_an"));
  QCOMPARE(hex.calls(), 2);
}

void ArchiveLayoutsTest::importLibraryShowsImportHeaders() {
  QTemporaryDir dir;
  {
    QFile def(dir.filePath("vtest.def"));
    QVERIFY(def.open(QIODevice::WriteOnly));
    def.write("LIBRARY vtest.dll\nEXPORTS\n  code_export\n  data_export DATA\n");
  }
  QVERIFY(RunIn(dir, "llvm-dlltool-19", {"-m", "i386", "-d", "vtest.def", "-l", "vtest.lib"}));
  WindowWithHexView window;
  auto& [hex, main, page] = window;
  main.DropPaths({dir.filePath("vtest.lib")});

  Button(page, ArchiveControl::LongNames)->click();
  QTRY_VERIFY_WITH_TIMEOUT(PaneHas(page.pane(), "该lib文件没有长名成员，第3节名称：vtest.dll/\r\n"), kWaitMs);

  auto* list = ControlAs<QComboBox>(page, ArchiveControl::MemberList);
  Button(page, ArchiveControl::ObjectMembers)->click();
  QTRY_VERIFY_WITH_TIMEOUT(Button(page, ArchiveControl::AnalyseMember)->isEnabled(), kWaitMs);
  // Three import descriptor objects, then one import member per export.
  QCOMPARE(list->count(), 5);
  for (int i = 0; i < 5; ++i) QCOMPARE(list->itemText(i), QString("%1.vtest.dll").arg(i + 1));

  list->setCurrentIndex(4);
  Button(page, ArchiveControl::AnalyseMember)->click();
  QVERIFY(PaneHas(page.pane(), "Obj数据第4-5节名称：vtest.dll\r\n"));
  QVERIFY(PaneHas(page.pane(), "◆◆导入数据：◆◆\r\n▲导入头信息▲\r\n版本：0\r\n标识：0x014c \r\n"));
  QVERIFY(PaneHas(page.pane(), "导入类型：1 (数据)\r\n"));
  QVERIFY(PaneHas(page.pane(), "符号名：_data_export\r\nDLL名：vtest.dll\r\n"));
  QVERIFY(!PaneHas(page.pane(), "◆◆Obj数据"));
  QCOMPARE(hex.calls(), 1);
  QCOMPARE(hex.count(), 20u + 23u);

  // The import descriptors keep their object reports.
  list->setCurrentIndex(0);
  Button(page, ArchiveControl::AnalyseMember)->click();
  QVERIFY(PaneHas(page.pane(), "◆◆Obj数据：◆◆"));
  QVERIFY(!PaneHas(page.pane(), "◆◆导入数据"));
}

void ArchiveLayoutsTest::ecSymbolMapMemberIsAnalysed() {
  // An ARM64EC library: "/", "/", "/<ECSYMBOLS>/", the objects.
  QTemporaryDir dir;
  {
    QFile source(dir.filePath("ec.c"));
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.write("int alpha(int x) { return x + 1; }\nint beta_value = 3;\n");
  }
  QVERIFY(RunIn(dir, "clang-19", {"--target=arm64ec-pc-windows-msvc", "-c", "ec.c", "-o", "ec.obj"}));
  QVERIFY(RunIn(dir, "llvm-lib-19", {"/machine:arm64ec", "/out:ec.lib", "ec.obj"}));
  WindowWithHexView window;
  auto& [hex, main, page] = window;
  main.DropPaths({dir.filePath("ec.lib")});

  auto* list = ControlAs<QComboBox>(page, ArchiveControl::MemberList);
  Button(page, ArchiveControl::ObjectMembers)->click();
  QTRY_VERIFY_WITH_TIMEOUT(Button(page, ArchiveControl::AnalyseMember)->isEnabled(), kWaitMs);
  QCOMPARE(list->count(), 2);
  QCOMPARE(list->itemText(0), QString("1./<ECSYMBOLS>/"));
  QCOMPARE(list->itemText(1), QString("2.ec.obj"));

  list->setCurrentIndex(0);
  Button(page, ArchiveControl::AnalyseMember)->click();
  QVERIFY(PaneHas(page.pane(), "Obj数据第4-1节名称：/<ECSYMBOLS>/\r\n日期："));
  QVERIFY(!PaneHas(page.pane(), "长名偏移"));
  QVERIFY(PaneHas(page.pane(), "\r\n\r\n◆◆EC符号表：◆◆\r\n符号个数："));
  QVERIFY(PaneHas(page.pane(), "\t#alpha\t成员索引：1 (2.ec.obj)\r\n"));
  QVERIFY(PaneHas(page.pane(), "\tbeta_value\t成员索引：1 (2.ec.obj)\r\n"));
  QVERIFY(!PaneHas(page.pane(), "◆◆Obj数据"));
  QCOMPARE(hex.calls(), 1);
  // The map's bytes, all of the member's data.
  QVERIFY(PaneHas(page.pane(), ("节长度：" + std::to_string(hex.count()) + "\r\n").c_str()));
  QVERIFY(PaneHas(page.pane(), ("符号个数：" + std::to_string(hex.bytes()[0]) + "\r\n").c_str()));
}

VELMORA_QT_TEST(ArchiveLayoutsTest)
#include "archive_layouts_test.moc"
