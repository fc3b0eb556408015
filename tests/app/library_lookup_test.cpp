// The archive page's library summary and look-up of a symbol's defining
// member, with the project's hex-view library beside this program: a name
// typed into the field and Enter pressed analyse the member that defines it,
// put the caret on the symbol's line, light the symbol's bytes and read the
// name out in the demangled strip.
#include <QAbstractScrollArea>
#include <QComboBox>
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

VELMORA_QT_TEST(LibraryLookupTest)
#include "library_lookup_test.moc"
