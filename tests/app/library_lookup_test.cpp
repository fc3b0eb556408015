// The archive page's library summary and look-up of a symbol's defining
// member, with the project's hex-view library beside this program: a name
// typed into the field and Enter pressed analyse the member that defines it,
// put the caret on the symbol's line, light the symbol's bytes and read the
// name out in the demangled strip.
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <string>

#include "qt_test_program.h"
#include "window_test_support.h"
#include "app/archive_page.h"
#include "forms/dialog_builder.h"
#include "app/main_dialog.h"
#include "pane/report_pane_widget.h"
#include "core/code_page.h"
#include "uikit/uikit_binding.h"

using namespace velmora;
using namespace velmora::app;
using namespace velmora::app::window_test;

namespace {

constexpr ArchiveControl kSummaryButton = ArchiveControl::Summary;
constexpr ArchiveControl kNameField = ArchiveControl::LookUpName;
constexpr ArchiveControl kFindButton = ArchiveControl::LookUp;
constexpr ArchiveControl kAnalyseFileButton = ArchiveControl::AnalyseObjectFile;
constexpr ArchiveControl kBackButton = ArchiveControl::Back;
constexpr ArchiveControl kFolderButton = ArchiveControl::LookUpInFolder;

const char* const kAsked = "geometry::Circle::Area";
const char* const kDecorated = "?Area@Circle@geometry@@UBENXZ";
const char* const kReadable = "public: virtual double __thiscall geometry::Circle::Area(void) const";

bool Run(const QString& program, const QStringList& arguments, const QString& folder) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  const bool ok = process.waitForFinished(kWaitMs) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  if (!ok) qWarning("%s", process.readAll().constData());
  return ok;
}

}  // namespace

class LibraryLookupTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void controlsSitBelowAnalyseObjectFile();
  void enterAnalysesTheMemberAndGoesToTheSymbol();
  void buttonOffersNearestNamesForATypo();
  void summaryButtonWritesTheSummary();
  void folderButtonSitsUnderFindWithItsTextWhole();
  void folderLookUpStreamsHitsAndOpensOne();
  void anotherRequestStopsAFolderLookUp();
  void objectFileHitOpensItsReportAtTheSymbol();

 private:
  // The window with the library chosen and the archive page shown.
  void OpenLibrary(MainDialog& main);

  QTemporaryDir dir_;
  QString library_;
  QByteArray libraryBytes_;
};

void LibraryLookupTest::initTestCase() {
  QVERIFY(dir_.isValid());
  const QString data = QStringLiteral(VELMORA_TEST_DATA);
  QVERIFY(Run("clang-19", {"--target=i686-pc-windows-msvc", "-c", data + "/helper.c", "-o", "helper.obj"}, dir_.path()));
  QVERIFY(Run("clang-19", {"--target=i686-pc-windows-msvc", "-c", data + "/shapes.cpp", "-o", "shapes.obj"}, dir_.path()));
  QVERIFY(Run("llvm-lib-19", {"/out:sample.lib", "helper.obj", "shapes.obj"}, dir_.path()));
  library_ = dir_.filePath("sample.lib");
  QFile file(library_);
  QVERIFY(file.open(QIODevice::ReadOnly));
  libraryBytes_ = file.readAll();
}

void LibraryLookupTest::OpenLibrary(MainDialog& main) {
  main.show();
  QVERIFY(QTest::qWaitForWindowExposed(&main));
  Button(main, MainControl::ArchiveAnalysis)->click();  // "lib分析"
  main.DropPaths({library_});
}

void LibraryLookupTest::controlsSitBelowAnalyseObjectFile() {
  MainDialog main;
  OpenLibrary(main);
  ArchivePage& page = main.archivePage();
  const QRect analyseFile = Button(page, kAnalyseFileButton)->geometry();
  const QRect back = Button(page, kBackButton)->geometry();
  for (const ArchiveControl id : {kSummaryButton, kNameField, kFindButton}) {
    const QRect rect = ControlAs<QWidget>(page, id)->geometry();
    QVERIFY2(rect.top() > analyseFile.bottom() && rect.bottom() < back.top(), qPrintable(QString::number(Number(id))));
    QVERIFY(rect.left() >= page.pane().geometry().right() && rect.right() < page.width());
  }
  QCOMPARE(Button(page, kSummaryButton)->text(), QStringLiteral("库概要"));
  QCOMPARE(Button(page, kFindButton)->text(), QStringLiteral("查找"));
}

void LibraryLookupTest::enterAnalysesTheMemberAndGoesToTheSymbol() {
  UiKitBinding binding;
  MainDialog main(&binding);
  QVERIFY(binding.CanLink());
  OpenLibrary(main);
  ArchivePage& page = main.archivePage();
  ReportPaneWidget& pane = page.pane();
  QSignalSpy shown(&page, &ArchivePage::definitionShown);
  // The drop-down lists the members, none of them chosen yet.
  auto* members = ControlAs<QComboBox>(page, ArchiveControl::MemberList);
  Button(page, ArchiveControl::ObjectMembers)->click();  // "读Obj节"
  QTRY_COMPARE_WITH_TIMEOUT(members->count(), 2, kWaitMs);

  auto* field = ControlAs<QLineEdit>(page, kNameField);
  field->setFocus();
  QTest::keyClicks(field, QString::fromLatin1(kAsked));
  QTest::keyClick(field, Qt::Key_Return);
  QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, kWaitMs);
  // Enter in the field is the look-up's: it does not end the window.
  QVERIFY(main.isVisible());

  // The look-up's lines, then the defining member analysed.
  QVERIFY(PaneHas(pane, "查找符号：geometry::Circle::Area\r\n"));
  QVERIFY(PaneHas(pane, "定义成员：1个\r\n"));
  QVERIFY(PaneHas(pane, "Obj数据第4-1节名称：shapes.obj\r\n"));
  QVERIFY(PaneHas(pane, "◆◆Obj数据：◆◆"));

  // The caret sits on the symbol's line in the member's symbol table.
  const QString caretLine = QString::fromLatin1(pane.CaretLineBytes());
  QVERIFY2(QRegularExpression(QStringLiteral("^\\d+")).match(caretLine).hasMatch(), qPrintable(caretLine));
  QVERIFY2(pane.CaretLineBytes().endsWith(QByteArray(Utf8ToCp936("、符号名：").c_str()) + kDecorated),
           pane.CaretLineBytes().constData());

  // Its bytes are lit: the name, where the member holds it.
  QAbstractScrollArea* grid = HexGrid(page);
  QVERIFY(grid != nullptr);
  const auto shownBytes = page.hexView().ShownBytes();
  QVERIFY(shownBytes.has_value());
  QTRY_COMPARE_WITH_TIMEOUT(grid->property("selectionLength").toLongLong(), qint64(std::strlen(kDecorated)), kWaitMs);
  const qint64 lit = static_cast<qint64>(shownBytes->fileOffset) + grid->property("selectionStart").toLongLong();
  QCOMPARE(libraryBytes_.mid(lit, qint64(std::strlen(kDecorated))), QByteArray(kDecorated));

  // The demangled strip reads the name out.
  QCOMPARE(page.nameStrip().text(), QString::fromLatin1(kReadable));

  // The drop-down shows the member analysed, which "分析Obj节" analyses again.
  QCOMPARE(members->currentText(), QStringLiteral("1.shapes.obj"));
  const std::string lookedUp = pane.Bytes();
  const std::size_t memberReport = lookedUp.find(Utf8ToCp936("Obj数据第"));
  QVERIFY(memberReport != std::string::npos && memberReport > 0);
  Button(page, ArchiveControl::AnalyseMember)->click();
  QTRY_VERIFY_WITH_TIMEOUT(!pane.document().HasWriters() && pane.Bytes() != lookedUp, kWaitMs);
  QVERIFY(pane.Bytes() == lookedUp.substr(memberReport));
}

void LibraryLookupTest::buttonOffersNearestNamesForATypo() {
  MainDialog main;
  OpenLibrary(main);
  ArchivePage& page = main.archivePage();
  QSignalSpy shown(&page, &ArchivePage::definitionShown);
  ControlAs<QLineEdit>(page, kNameField)->setText(QStringLiteral("plain_x"));
  Button(page, kFindButton)->click();
  QTRY_VERIFY_WITH_TIMEOUT(PaneHas(page.pane(), "相近的符号：\r\n1：\t_plain_c\r\n"), kWaitMs);
  QVERIFY(PaneHas(page.pane(), "没有成员定义该符号：plain_x\r\n"));
  QTRY_VERIFY_WITH_TIMEOUT(!page.pane().document().HasWriters(), kWaitMs);
  QCoreApplication::processEvents();
  QCOMPARE(shown.count(), 0);
}

void LibraryLookupTest::summaryButtonWritesTheSummary() {
  MainDialog main;
  OpenLibrary(main);
  ArchivePage& page = main.archivePage();
  Button(page, kSummaryButton)->click();
  QTRY_VERIFY_WITH_TIMEOUT(PaneHas(page.pane(), "◆◆库概要◆◆\r\n"), kWaitMs);
  QTRY_VERIFY_WITH_TIMEOUT(PaneHas(page.pane(), "  第二链接器成员与各成员的符号表：一致\r\n"), kWaitMs);
  QVERIFY(PaneHas(page.pane(), "  i386 (0x014c)：2个成员，首个：1.shapes.obj\r\n"));
}

void LibraryLookupTest::folderButtonSitsUnderFindWithItsTextWhole() {
  MainDialog main;
  OpenLibrary(main);
  ArchivePage& page = main.archivePage();
  QPushButton* folder = Button(page, kFolderButton);
  QCOMPARE(folder->text(), QStringLiteral("在文件夹中查找…"));
  const QRect find = Button(page, kFindButton)->geometry();
  const QRect rect = folder->geometry();
  QVERIFY(rect.top() > find.bottom() && rect.bottom() < Button(page, kBackButton)->geometry().top());
  QVERIFY(rect.left() >= page.pane().geometry().right() && rect.right() < page.width());
  // The whole text fits inside the button's face, which the style draws
  // with a margin on each side.
  const int textWidth = folder->fontMetrics().horizontalAdvance(folder->text());
  QVERIFY2(textWidth <= folder->contentsRect().width() - 4,
           qPrintable(QStringLiteral("%1 of %2").arg(textWidth).arg(folder->contentsRect().width())));
}

void LibraryLookupTest::folderLookUpStreamsHitsAndOpensOne() {
  UiKitBinding binding;
  MainDialog main(&binding);
  QVERIFY(binding.CanLink());
  OpenLibrary(main);
  ArchivePage& page = main.archivePage();
  ReportPaneWidget& pane = page.pane();
  // A folder with the library one level down, next to a file that is none.
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("libs")));
  const QString copy = folder.filePath(QStringLiteral("libs/sample.lib"));
  QVERIFY(QFile::copy(library_, copy));
  QFile notes(folder.filePath(QStringLiteral("notes.lib")));
  QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("not a library\n") > 0);
  notes.close();

  QSignalSpy ended(&page, &ArchivePage::folderLookUpEnded);
  QSignalSpy shown(&page, &ArchivePage::definitionShown);
  ControlAs<QLineEdit>(page, kNameField)->setText(QString::fromLatin1(kDecorated));
  page.LookUpInFolder(folder.path());
  QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kWaitMs);
  QCOMPARE(page.lookUpFolder(), folder.path());
  const std::string hitLine = "  成员：shapes.obj（偏移：";
  QTRY_VERIFY_WITH_TIMEOUT(PaneHas(pane, "共查找1个文件，1个文件中有1处定义\r\n"), kWaitMs);
  QVERIFY(PaneHas(pane, ("文件：" + copy.toStdString() + "\r\n" + hitLine).c_str()));
  QCOMPARE(page.nameStrip().text(), QStringLiteral("查找完毕：已查找2个文件"));

  // The caret on the hit's line, and the line chosen: the library is
  // selected, its member analysed and the symbol's bytes lit.
  const std::string text = pane.Bytes();
  const std::size_t hit = text.find(Utf8ToCp936(hitLine));
  QVERIFY(hit != std::string::npos);
  pane.Select(hit + 4, hit + 4);
  QVERIFY(page.OpenHitAtCaret());
  QCOMPARE(main.selectedFile().path, QFile::encodeName(copy).toStdString());
  QCOMPARE(ControlAs<QLineEdit>(main, MainControl::PathField)->text(), copy);
  QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, kWaitMs);
  QVERIFY(PaneHas(pane, "◆◆Obj数据：◆◆"));
  QVERIFY(pane.CaretLineBytes().endsWith(kDecorated));
  QAbstractScrollArea* grid = HexGrid(page);
  QVERIFY(grid != nullptr);
  QTRY_COMPARE_WITH_TIMEOUT(grid->property("selectionLength").toLongLong(), qint64(std::strlen(kDecorated)), kWaitMs);
  const auto shownBytes = page.hexView().ShownBytes();
  QVERIFY(shownBytes.has_value());
  const qint64 lit = static_cast<qint64>(shownBytes->fileOffset) + grid->property("selectionStart").toLongLong();
  QCOMPARE(libraryBytes_.mid(lit, qint64(std::strlen(kDecorated))), QByteArray(kDecorated));
  // The hits went with their text: no line opens anything now.
  QVERIFY(!page.OpenHitAtCaret());
}

void LibraryLookupTest::anotherRequestStopsAFolderLookUp() {
  MainDialog main;
  OpenLibrary(main);
  ArchivePage& page = main.archivePage();
  ReportPaneWidget& pane = page.pane();
  // Many libraries (links inside the folder to one, each searched), so
  // that the look-up still runs when the summary is asked for.
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  const QString first = folder.filePath(QStringLiteral("a0000.lib"));
  QVERIFY(QFile::copy(library_, first));
  for (int i = 1; i < 3000; ++i) {
    QVERIFY(QFile::link(first, folder.filePath(QStringLiteral("a%1.lib").arg(i, 4, 10, QLatin1Char('0')))));
  }
  QSignalSpy ended(&page, &ArchivePage::folderLookUpEnded);
  ControlAs<QLineEdit>(page, kNameField)->setText(QString::fromLatin1(kDecorated));
  page.LookUpInFolder(folder.path());
  QVERIFY(page.nameStrip().text().startsWith(QStringLiteral("正在查找")));
  Button(page, kSummaryButton)->click();
  QCOMPARE(ended.count(), 1);
  QVERIFY(!page.nameStrip().text().startsWith(QStringLiteral("正在查找")));
  QTRY_VERIFY_WITH_TIMEOUT(PaneHas(pane, "  第二链接器成员与各成员的符号表：一致\r\n"), kWaitMs);
  QTRY_VERIFY_WITH_TIMEOUT(!pane.document().HasWriters(), kWaitMs);
  // Wait for the stopped look-up's thread too: nothing of it follows.
  page.Shutdown();
  const std::string text = pane.Bytes();
  QVERIFY2(text.rfind(Utf8ToCp936("◆◆库概要◆◆"), 0) == 0, text.substr(0, 200).c_str());
  QVERIFY(text.find(Utf8ToCp936("文件：")) == std::string::npos);
  QVERIFY(text.find(Utf8ToCp936("查找已停止")) == std::string::npos);
  QCOMPARE(ended.count(), 1);
}

// A hit in an object file of its own opens that file's object report, the
// caret on the symbol's line.
void LibraryLookupTest::objectFileHitOpensItsReportAtTheSymbol() {
  MainDialog main;
  OpenLibrary(main);
  ArchivePage& page = main.archivePage();
  ReportPaneWidget& pane = page.pane();
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  const QString object = folder.filePath(QStringLiteral("helper.obj"));
  QVERIFY(QFile::copy(dir_.filePath(QStringLiteral("helper.obj")), object));
  QSignalSpy ended(&page, &ArchivePage::folderLookUpEnded);
  QSignalSpy shown(&page, &ArchivePage::definitionShown);
  ControlAs<QLineEdit>(page, kNameField)->setText(QStringLiteral("helper_defined_elsewhere"));
  page.LookUpInFolder(folder.path());
  QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kWaitMs);
  const std::string hitLine = "  目标文件  机器：i386  符号：_helper_defined_elsewhere";
  QTRY_VERIFY_WITH_TIMEOUT(PaneHas(pane, hitLine.c_str()), kWaitMs);
  const std::size_t hit = pane.Bytes().find(Utf8ToCp936(hitLine));
  QVERIFY(hit != std::string::npos);
  pane.Select(hit, hit);
  QVERIFY(page.OpenHitAtCaret());
  QCOMPARE(main.selectedFile().path, QFile::encodeName(object).toStdString());
  QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, kWaitMs);
  QVERIFY(PaneHas(pane, "◆◆Obj数据：◆◆"));
  QVERIFY2(pane.CaretLineBytes().endsWith("_helper_defined_elsewhere"), pane.CaretLineBytes().constData());
}

VELMORA_QT_TEST(LibraryLookupTest)
#include "library_lookup_test.moc"
