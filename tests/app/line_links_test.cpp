// The report pane linked to the hex view, both ways, with the project's
// hex-view library beside this program: a line's bytes light up in the grid,
// and a clicked byte marks its line. Run again beside a stand-in library
// without the linking entries (ORNASKIN_OFFERED=no-links), the reports stay
// the same and nothing links.
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <span>
#include <thread>
#include <string>

#include "app/archive_page.h"
#include "app/main_dialog.h"
#include "coff/object_request.h"
#include "core/code_page.h"
#include "core/memory_page.h"
#include "forms/dialog_builder.h"
#include "pane/pane_document.h"
#include "pane/report_pane_widget.h"
#include "qt_test_program.h"
#include "uikit/uikit_binding.h"
#include "window_test_support.h"

using namespace velmora;
using namespace velmora::app;
using namespace velmora::app::window_test;

namespace {

bool StandInLibrary() { return qgetenv("ORNASKIN_OFFERED") == "no-links"; }

qint64 GridSelection(QAbstractScrollArea* grid, const char* which) { return grid->property(which).toLongLong(); }

}  // namespace

class LineLinksTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void clickOnLineSelectsItsBytesAndClickOnByteMarksItsLine();
  void linesOfAnEarlierRequestLinkToNothing();
  void reportIsTheSameWithOrWithoutLinks();
  void documentKeepsLinksThroughBatchesAndEdits();
  void bigObjectFileLinksItsSymbolLines();
  void bigObjectMemberOfAnArchiveIsAnalysed();
  void buildFactsLineLightsItsDirectiveValue();

 private:
  // Starts the window on the object, shows the archive page (attaching the
  // hex view) and analyses the object as a file.
  void AnalyseObject(MainDialog& main);

  // A big object from the mingw-w64 assembler, and an llvm-lib archive of it.
  void MakeBigObject();

  QTemporaryDir dir_;
  QString object_;
  QByteArray objectBytes_;
  QString bigObject_;
  QByteArray bigObjectBytes_;
  QString bigArchive_;
};

void LineLinksTest::initTestCase() {
  QVERIFY(dir_.isValid());
  object_ = dir_.filePath("helper.obj");
  QProcess clang;
  clang.setProcessChannelMode(QProcess::MergedChannels);
  clang.start("clang-19", {"--target=i686-pc-windows-msvc", "-c", VELMORA_TEST_DATA "/helper.c", "-o", object_});
  QVERIFY2(clang.waitForFinished(kWaitMs) && clang.exitCode() == 0, clang.readAll().constData());
  QFile file(object_);
  QVERIFY(file.open(QIODevice::ReadOnly));
  objectBytes_ = file.readAll();
}

void LineLinksTest::AnalyseObject(MainDialog& main) {
  main.show();
  Button(main, MainControl::ArchiveAnalysis)->click();  // "lib分析"
  main.DropPaths({object_});
  ArchivePage& page = main.archivePage();
  Button(page, ArchiveControl::AnalyseObjectFile)->click();  // "分析Obj文件"
  QTRY_VERIFY_WITH_TIMEOUT(LineStarting(page.pane(), "符号表偏移量：") != std::string::npos, kWaitMs);
  QTRY_VERIFY_WITH_TIMEOUT(!page.pane().document().HasWriters(), kWaitMs);
  page.pane().Flush();
}

void LineLinksTest::clickOnLineSelectsItsBytesAndClickOnByteMarksItsLine() {
  if (StandInLibrary()) QSKIP("the stand-in library has no grid");
  UiKitBinding binding;
  MainDialog main(&binding);
  QVERIFY(binding.CanLink());
  AnalyseObject(main);
  ArchivePage& page = main.archivePage();
  ReportPaneWidget& pane = page.pane();
  QAbstractScrollArea* grid = HexGrid(page);
  QVERIFY(grid != nullptr);
  QTRY_COMPARE_WITH_TIMEOUT(grid->property("byteCount").toLongLong(), qint64(objectBytes_.size()), kWaitMs);

  // A click on the line of the symbol table's offset: its four bytes at
  // offset 8 of the file header light up, and they hold the value shown.
  const std::size_t line = LineStarting(pane, "符号表偏移量：0x");
  ClickText(pane, line + 2);
  QTRY_COMPARE_WITH_TIMEOUT(GridSelection(grid, "selectionStart"), qint64(8), kWaitMs);
  QCOMPARE(GridSelection(grid, "selectionLength"), qint64(4));
  std::uint32_t pointer = 0;
  std::memcpy(&pointer, objectBytes_.constData() + 8, 4);
  QVERIFY(pane.CaretLineBytes().startsWith(QByteArray::fromStdString(Utf8ToCp936("符号表偏移量：0x") +
                                                                       QString::asprintf("%08x", pointer).toStdString())));

  // Moving the caret onto another line selects that line's bytes: the
  // machine field, the first two bytes of the file.
  const std::size_t machine = LineStarting(pane, "标识：0x");
  QVERIFY(machine != std::string::npos);
  pane.Select(machine, machine);
  QTRY_COMPARE_WITH_TIMEOUT(GridSelection(grid, "selectionStart"), qint64(0), kWaitMs);
  QCOMPARE(GridSelection(grid, "selectionLength"), qint64(2));

  // A click on the third byte of the symbol table pointer marks its line,
  // the narrowest that holds it (the file header's heading holds it too),
  // and the grid then shows the whole field.
  pane.Select(0, 0);
  QRect cell;
  QVERIFY(QMetaObject::invokeMethod(grid, "HexCellRect", Q_RETURN_ARG(QRect, cell), Q_ARG(qint64, 10)));
  QVERIFY(!cell.isEmpty());
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  QCOMPARE(pane.Selection().second, line);
  QVERIFY(pane.CaretLineBytes().startsWith(QByteArray::fromStdString(Utf8ToCp936("符号表偏移量："))));
  QTRY_COMPARE_WITH_TIMEOUT(GridSelection(grid, "selectionStart"), qint64(8), kWaitMs);
  QCOMPARE(GridSelection(grid, "selectionLength"), qint64(4));

  // Another byte of the same field, its line already marked: the whole
  // field lights again.
  QVERIFY(QMetaObject::invokeMethod(grid, "HexCellRect", Q_RETURN_ARG(QRect, cell), Q_ARG(qint64, 9)));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  QTRY_COMPARE_WITH_TIMEOUT(GridSelection(grid, "selectionLength"), qint64(4), kWaitMs);
  QCOMPARE(GridSelection(grid, "selectionStart"), qint64(8));
}

void LineLinksTest::linesOfAnEarlierRequestLinkToNothing() {
  if (StandInLibrary()) QSKIP("the stand-in library has no grid");
  // An archive of two objects.
  const QString archive = dir_.filePath("two.lib");
  const QString second = dir_.filePath("lookup_table.obj");
  QProcess tool;
  tool.setProcessChannelMode(QProcess::MergedChannels);
  tool.start("clang-19", {"--target=i686-pc-windows-msvc", "-c", VELMORA_TEST_DATA "/lookup_table.c", "-o", second});
  QVERIFY2(tool.waitForFinished(kWaitMs) && tool.exitCode() == 0, tool.readAll().constData());
  tool.start("llvm-lib-19", {"/out:" + archive, object_, second});
  QVERIFY2(tool.waitForFinished(kWaitMs) && tool.exitCode() == 0, tool.readAll().constData());

  // The grid shows the object's bytes; then the archive's members are
  // listed, whose lines describe bytes of another file, some at offsets
  // that the grid shows too.
  UiKitBinding binding;
  MainDialog main(&binding);
  AnalyseObject(main);
  ArchivePage& page = main.archivePage();
  ReportPaneWidget& pane = page.pane();
  QAbstractScrollArea* grid = HexGrid(page);
  QVERIFY(grid != nullptr);
  const std::size_t objectLine = LineStarting(pane, "符号表偏移量：0x");
  pane.Select(objectLine, objectLine);
  QTRY_COMPARE_WITH_TIMEOUT(GridSelection(grid, "selectionLength"), qint64(4), kWaitMs);

  main.DropPaths({archive});
  Button(page, ArchiveControl::ObjectMembers)->click();  // "读Obj节"
  QTRY_VERIFY_WITH_TIMEOUT(Button(page, ArchiveControl::AnalyseMember)->isEnabled(), kWaitMs);
  QTRY_VERIFY_WITH_TIMEOUT(!pane.document().HasWriters(), kWaitMs);
  pane.Flush();
  std::optional<LineLink> archiveLine;
  {
    auto s = pane.document().Lock();
    for (const LineLink& link : s->links) {
      if (link.offset < std::uint64_t(objectBytes_.size())) {
        archiveLine = link;
        break;
      }
    }
  }
  QVERIFY(archiveLine.has_value());
  pane.Select(archiveLine->textStart, archiveLine->textStart);
  QTRY_COMPARE_WITH_TIMEOUT(GridSelection(grid, "selectionLength"), qint64(0), kWaitMs);
  // Nor does a byte of the object mark a line of the archive's report.
  const auto before = pane.Selection();
  QRect cell;
  QVERIFY(QMetaObject::invokeMethod(grid, "HexCellRect", Q_RETURN_ARG(QRect, cell),
                                    Q_ARG(qint64, qint64(archiveLine->offset))));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  QCOMPARE(pane.Selection(), before);
}

void LineLinksTest::reportIsTheSameWithOrWithoutLinks() {
  UiKitBinding binding;
  MainDialog main(&binding);
  QCOMPARE(binding.LoadFailure(), std::string());  // either library is beside the program
  QCOMPARE(binding.CanLink(), !StandInLibrary());
  AnalyseObject(main);
  ReportPaneWidget& pane = main.archivePage().pane();

  MemoryPane memoryPane;
  MemoryMemberList memberList;
  RecordingHexView hex;
  ArchivePageControls memoryPage{memoryPane, memberList, hex};
  ObjectFileRequest(object_.toStdString(), memoryPage);
  QCOMPARE(pane.Bytes(), memoryPane.text());

  // Clicking lines links to nothing without the entries, and harms nothing.
  const std::size_t line = LineStarting(pane, "符号表偏移量：0x");
  pane.Select(line, line);
  QCOMPARE(pane.Bytes(), memoryPane.text());
}

void LineLinksTest::documentKeepsLinksThroughBatchesAndEdits() {
  // A worker writes more lines and bytes than one batch holds, so that
  // batches go in whole, early, and under the lock; every line keeps its
  // bytes, at its place in the text.
  PaneDocument document;
  constexpr std::uint32_t kLines = 20000;
  std::thread writer([&document] {
    std::string piece;
    for (std::uint32_t i = 0; i < kLines; ++i) {
      piece = "line " + std::to_string(i) + "\r\n";
      const LineRange line{0, {1000 + i, 1 + i % 7}};
      document.Append(piece, 7, std::span<const LineRange>(&line, 1));
      // Now and then a piece whose line describes nothing.
      if (i % 1000 == 0) document.Append("\r\n");
    }
    document.EndWrites();
  });
  writer.join();
  std::size_t second = 0;
  {
    auto s = document.Lock();
    QCOMPARE(s->links.size(), std::size_t(kLines));
    const std::string_view text = s->text.Bytes();
    for (std::uint32_t i = 0; i < kLines; ++i) {
      const LineLink& link = s->links[i];
      QCOMPARE(link.offset, std::uint64_t(1000 + i));
      QCOMPARE(link.request, 7u);
      QVERIFY(text.substr(link.textStart).starts_with("line " + std::to_string(i) + "\r\n"));
    }
    QCOMPARE(LinkOfLineAt(*s, s->links[5].textStart + 3), &s->links[5]);
    QCOMPARE(LinkOfLineAt(*s, s->text.Size()), nullptr);
    // Byte 1003 lies in the bytes of lines 2 (three bytes) and 3 (four):
    // the narrower one is taken.
    QCOMPARE(LinkHolding(*s, 7, 1003), &s->links[2]);
    QCOMPARE(LinkHolding(*s, 8, 1003), nullptr);
    second = s->links[1].textStart;
  }
  // An edit before a line moves its link; an edit over it drops it.
  document.Select(0, 0);
  QVERIFY(document.ReplaceSelection("ab", EditKind::Other));
  {
    auto s = document.Lock();
    QCOMPARE(std::size_t(s->links[1].textStart), second + 2);
  }
  document.Select(second + 2, second + 4);
  QVERIFY(document.ReplaceSelection("", EditKind::Other));
  QCOMPARE(document.Lock()->links.size(), std::size_t(kLines - 1));
  document.SetText("new");
  QVERIFY(document.Lock()->links.empty());
}

void LineLinksTest::MakeBigObject() {
  if (!bigObject_.isEmpty()) return;
  const QString source = dir_.filePath("big.s");
  QFile asm_(source);
  QVERIFY(asm_.open(QIODevice::WriteOnly));
  asm_.write("\t.file \"big.c\"\n\t.text\n\t.globl _big_function\n_big_function:\n\tcall _elsewhere\n\tret\n"
             "\t.data\n_big_data:\n\t.long _big_function\n");
  asm_.close();
  bigObject_ = dir_.filePath("big.obj");
  bigArchive_ = dir_.filePath("big.lib");
  QProcess tool;
  tool.setProcessChannelMode(QProcess::MergedChannels);
  tool.start("i686-w64-mingw32-as", {"-mbig-obj", source, "-o", bigObject_});
  QVERIFY2(tool.waitForFinished(kWaitMs) && tool.exitCode() == 0, tool.readAll().constData());
  tool.start("llvm-lib-19", {"/out:" + bigArchive_, bigObject_});
  QVERIFY2(tool.waitForFinished(kWaitMs) && tool.exitCode() == 0, tool.readAll().constData());
  QFile file(bigObject_);
  QVERIFY(file.open(QIODevice::ReadOnly));
  bigObjectBytes_ = file.readAll();
}

// The object-file request takes an i386 big object; its symbol lines link
// to the fields of 20-byte records, both ways.
void LineLinksTest::bigObjectFileLinksItsSymbolLines() {
  if (StandInLibrary()) QSKIP("the stand-in library has no grid");
  MakeBigObject();
  UiKitBinding binding;
  MainDialog main(&binding);
  main.show();
  Button(main, MainControl::ArchiveAnalysis)->click();  // "lib分析"
  main.DropPaths({bigObject_});
  ArchivePage& page = main.archivePage();
  ReportPaneWidget& pane = page.pane();
  Button(page, ArchiveControl::AnalyseObjectFile)->click();  // "分析Obj文件"
  QTRY_VERIFY_WITH_TIMEOUT(LineStarting(pane, "▲字符串表信息▲") != std::string::npos, kWaitMs);
  QTRY_VERIFY_WITH_TIMEOUT(!pane.document().HasWriters(), kWaitMs);
  pane.Flush();
  QVERIFY(PaneHas(pane, "类标识：{D1BAA1C7-BAEE-4BA9-AF20-FAF66AA4DCB8} (大对象)"));
  QAbstractScrollArea* grid = HexGrid(page);
  QVERIFY(grid != nullptr);
  QTRY_COMPARE_WITH_TIMEOUT(grid->property("byteCount").toLongLong(), qint64(bigObjectBytes_.size()), kWaitMs);

  // The symbol table's place, from the big object's header (offset 48).
  std::uint32_t symbols = 0;
  std::memcpy(&symbols, bigObjectBytes_.constData() + 48, 4);
  // The first symbol (.file, one auxiliary record) is entry 1; entry 3 is
  // the next symbol, 40 bytes on. The caret on its value line lights the
  // four bytes at 8 in its record.
  const std::size_t third = LineStarting(pane, "3、符号名：");
  QVERIFY(third != std::string::npos);
  const std::size_t value = pane.Bytes().find(Utf8ToCp936("  值(地址)："), third);
  QVERIFY(value != std::string::npos);
  pane.Select(value + 2, value + 2);
  QTRY_COMPARE_WITH_TIMEOUT(GridSelection(grid, "selectionStart"), qint64(symbols + 40 + 8), kWaitMs);
  QCOMPARE(GridSelection(grid, "selectionLength"), qint64(4));

  // A click on a byte of that symbol's 32-bit section number marks its
  // section line, and the grid shows the whole field.
  pane.Select(0, 0);
  QRect cell;
  QVERIFY(QMetaObject::invokeMethod(grid, "HexCellRect", Q_RETURN_ARG(QRect, cell), Q_ARG(qint64, symbols + 40 + 14)));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  QVERIFY(pane.CaretLineBytes().startsWith(QByteArray::fromStdString(Utf8ToCp936("  所在区段："))));
  QVERIFY(pane.Selection().second > value);
  QTRY_COMPARE_WITH_TIMEOUT(GridSelection(grid, "selectionStart"), qint64(symbols + 40 + 12), kWaitMs);
  QCOMPARE(GridSelection(grid, "selectionLength"), qint64(4));
  // VELMORA_SCREENSHOT_DIR keeps a picture of the window for a person to look at.
  if (!qEnvironmentVariableIsEmpty("VELMORA_SCREENSHOT_DIR")) {
    main.grab().save(qEnvironmentVariable("VELMORA_SCREENSHOT_DIR") + "/big-object-file.png");
  }
}

// The archive page lists the big object as a member and gives it the object
// report, whose lines link to the member's bytes.
void LineLinksTest::bigObjectMemberOfAnArchiveIsAnalysed() {
  MakeBigObject();
  UiKitBinding binding;
  MainDialog main(&binding);
  main.show();
  Button(main, MainControl::ArchiveAnalysis)->click();  // "lib分析"
  main.DropPaths({bigArchive_});
  ArchivePage& page = main.archivePage();
  ReportPaneWidget& pane = page.pane();
  Button(page, ArchiveControl::ObjectMembers)->click();  // "读Obj节"
  QTRY_VERIFY_WITH_TIMEOUT(Button(page, ArchiveControl::AnalyseMember)->isEnabled(), kWaitMs);
  auto* list = ControlAs<QComboBox>(page, ArchiveControl::MemberList);
  QCOMPARE(list->count(), 1);
  list->setCurrentIndex(0);
  Button(page, ArchiveControl::AnalyseMember)->click();  // "分析Obj节", on this thread
  pane.Flush();
  const std::string text = pane.Bytes();
  for (const char* line : {"◆◆Obj数据：◆◆", "版本：2", "类标识：{D1BAA1C7-BAEE-4BA9-AF20-FAF66AA4DCB8} (大对象)",
                           "[段数：", "●段名：.text", "符号名：_big_function", "▲字符串表信息▲"}) {
    QVERIFY2(text.find(Utf8ToCp936(line)) != std::string::npos, line);
  }
  QVERIFY(text.find(Utf8ToCp936("◆◆导入数据：◆◆")) == std::string::npos);
  if (StandInLibrary()) return;

  // The grid shows the member's data; the machine line names its two bytes
  // at 6.
  QAbstractScrollArea* grid = HexGrid(page);
  QVERIFY(grid != nullptr);
  QTRY_COMPARE_WITH_TIMEOUT(grid->property("byteCount").toLongLong(), qint64(bigObjectBytes_.size()), kWaitMs);
  const std::size_t machine = LineStarting(pane, "标识：0x014c");
  QVERIFY(machine != std::string::npos);
  pane.Select(machine, machine);
  QTRY_COMPARE_WITH_TIMEOUT(GridSelection(grid, "selectionStart"), qint64(6), kWaitMs);
  QCOMPARE(GridSelection(grid, "selectionLength"), qint64(2));
  if (!qEnvironmentVariableIsEmpty("VELMORA_SCREENSHOT_DIR")) {
    main.grab().save(qEnvironmentVariable("VELMORA_SCREENSHOT_DIR") + "/big-object-member.png");
  }
}

// "构建信息" on a library of two objects built for different runtime
// libraries: the report and its totals, and a member's runtime line lights
// the value of its /FAILIFMISMATCH in the .drectve text.
void LineLinksTest::buildFactsLineLightsItsDirectiveValue() {
  if (StandInLibrary()) QSKIP("the stand-in library has no grid");
  QProcess shell;
  shell.setProcessChannelMode(QProcess::MergedChannels);
  shell.setWorkingDirectory(dir_.path());
  shell.start("sh", {"-c",
                     "printf '#pragma detect_mismatch(\"RuntimeLibrary\", \"MT_StaticRelease\")\\nint f(void) { return 1; }\\n' >mt.c && "
                     "printf '#pragma detect_mismatch(\"RuntimeLibrary\", \"MD_DynamicRelease\")\\nint g(void) { return 2; }\\n' >md.c && "
                     "clang-19 --target=i686-pc-windows-msvc -c mt.c -o mt.obj && "
                     "clang-19 --target=i686-pc-windows-msvc -c md.c -o md.obj && "
                     "llvm-lib-19 /out:runtimes.lib mt.obj md.obj"});
  QVERIFY2(shell.waitForFinished(kWaitMs) && shell.exitCode() == 0, shell.readAll().constData());
  QFile library(dir_.filePath("runtimes.lib"));
  QVERIFY(library.open(QIODevice::ReadOnly));
  const QByteArray bytes = library.readAll();
  const qint64 value = bytes.indexOf("MT_StaticRelease");
  QVERIFY(value > 0);

  UiKitBinding binding;
  MainDialog main(&binding);
  main.show();
  Button(main, MainControl::ArchiveAnalysis)->click();  // "lib分析"
  main.DropPaths({library.fileName()});
  ArchivePage& page = main.archivePage();
  Button(page, ArchiveControl::BuildFacts)->click();  // "构建信息"
  ReportPaneWidget& pane = page.pane();
  QTRY_VERIFY_WITH_TIMEOUT(LineStarting(pane, "  /FAILIFMISMATCH冲突：1个") != std::string::npos, kWaitMs);
  QTRY_VERIFY_WITH_TIMEOUT(!pane.document().HasWriters(), kWaitMs);
  pane.Flush();
  QVERIFY(LineStarting(pane, "  按运行库：") != std::string::npos);
  QAbstractScrollArea* grid = HexGrid(page);
  QVERIFY(grid != nullptr);
  QTRY_COMPARE_WITH_TIMEOUT(grid->property("byteCount").toLongLong(), qint64(bytes.size()), kWaitMs);

  const std::size_t line = LineStarting(pane, "  运行库：/MT（/FAILIFMISMATCH:RuntimeLibrary=MT_StaticRelease）");
  QVERIFY(line != std::string::npos);
  ClickText(pane, line + 2);
  QTRY_COMPARE_WITH_TIMEOUT(GridSelection(grid, "selectionStart"), value, kWaitMs);
  QCOMPARE(GridSelection(grid, "selectionLength"), qint64(std::strlen("MT_StaticRelease")));
}

VELMORA_QT_TEST(LineLinksTest)
#include "line_links_test.moc"
