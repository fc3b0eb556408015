// The windows driven as a user drives them: by control id, with real
// archives on disk, waiting for the workers' text to arrive.
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <set>
#include <thread>

#include "app/about_animation.h"
#include "app/about_dialog.h"
#include "app/archive_page.h"
#include "app/dumpbin_page.h"
#include "app/main_dialog.h"
#include "app/probe_path.h"
#include "archive_writer.h"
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


// The pane holds code page 936 bytes, so expected text written here in UTF-8 is converted before
// it is compared with them.
std::string Cp(const char* utf8) { return Utf8ToCp936(utf8); }



// A Windows-layout archive with two object members.

std::string WriteArchive(const QTemporaryDir& dir, const char* name) {
  // The order matters to the tests: alpha.obj becomes entry 0 of the member list and beta.obj
  // entry 1. The symbol table below pairs each symbol with the index of its member in this vector.
  std::vector<testing::ArchiveMember> members = {{.name = "alpha.obj", .data = SmallObject("_alpha")},
                                                 {.name = "beta.obj", .data = SmallObject("_beta")}};
  const std::string path = dir.filePath(QString::fromLatin1(name)).toStdString();
  testing::WriteFile(path, testing::WriteWindowsArchive(members, {{"_alpha", 0}, {"_beta", 1}}));
  return path;
}

std::string WriteBytes(const QTemporaryDir& dir, const char* name, const std::vector<uint8_t>& bytes) {
  const std::string path = dir.filePath(QString::fromLatin1(name)).toStdString();
  testing::WriteFile(path, bytes);
  return path;
}



}  // namespace

// Qt Test runs the private slots that take no arguments as tests, after initTestCase, and feeds a
// test the rows of the slot that has its name with "_data" added.
class AppWindowsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void templatesHaveUniqueIdsAndBuildByThem_data();
  void templatesHaveUniqueIdsAndBuildByThem();
  void aboutMenuString();
  void templateShrinksOnlyToFitItsRoom_data();
  void templateShrinksOnlyToFitItsRoom();

  void paneRaisesLimitInStepsInsteadOfCutting_data();
  void paneRaisesLimitInStepsInsteadOfCutting();
  void paneSetTextIsNeverCutNorRaises();
  void paneShowsDecodedTextWithLineBreaks();
  void paneKeepsOrderOfManyWorkers();
  void paneTypingStaysBoundByLimit();

  void archiveButtonsReportOnRealArchive();
  void analyseButtonFollowsTheRules();
  void objectMembersOnNonArchiveDisablesAnalyse();
  void objectFileButtonAnalysesObject();
  void pressingTwiceRunsTwoWorkers();
  void largeReportsAreNeverCut_data();
  void largeReportsAreNeverCut();
  void closingWhileRequestsRunExitsCleanly();

  void drops_data();
  void drops();
  void openFileCancelledKeepsFieldAndButton();
  void openFileChoosesFileAndDisablesAnalyse();
  void pagesSwitchAndHexViewAttachesOnce();
  void contextMenuItemOpensAbout();
  void enterAndEscapeEndTheMainWindow_data();
  void enterAndEscapeEndTheMainWindow();
  void hexViewLibraryAttachesOnce();
  void hexViewAreaSaysWhyWithoutTheLibrary();

  void dumpbinCommands_data();
  void dumpbinCommands();
  void dumpbinUsesPathFieldAndCheckBox();

  void aboutTicksPrefixAndColours();
  void aboutReopeningContinues();
  void aboutClosingStopsTimer();
  void linkHoverAndClick();
  // The QUrl argument keeps Qt Test from running this slot as a test; linkHoverAndClick registers
  // it by name as the handler for https links.
  void openUrl(const QUrl& url) { openedUrls.append(url); }

 private:
  QList<QUrl> openedUrls;
  // A member, not a local of initTestCase, because the folder is deleted with its object and the
  // tool script in it has to last through the dumpbin tests.
  QTemporaryDir toolDir;
};

// The counts take in the controls without an id as well, so adding any control to a template means
// raising its number here.
void AppWindowsTest::templatesHaveUniqueIdsAndBuildByThem_data() {
  QTest::addColumn<int>("templateId");
  QTest::addColumn<int>("controls");
  QTest::newRow("about box 100") << res::kAboutDialog << 9;
  QTest::newRow("main window 102") << res::kMainDialog << 5;
  QTest::newRow("dumpbin page 129") << res::kDumpbinPage << 12;
  QTest::newRow("archive page 130") << res::kArchivePage << 21;  // with 库概要, 查找定义, 在文件夹中查找…, 构建信息, 链接检查 and 添加文件…
}

// Builds the template into a plain widget, finds the numbered controls again by id and checks
// their positions, then compares the number of nameless children with the number of controls
// without an id.
void AppWindowsTest::templatesHaveUniqueIdsAndBuildByThem() {
  QFETCH(int, templateId);
  QFETCH(int, controls);
  const res::DialogTemplate& dialog = res::Template(templateId);
  QCOMPARE(static_cast<int>(dialog.controls.size()), controls);
  QWidget window;
  BuildFromTemplate(dialog, window);
  std::set<int> ids;
  int unnamed = 0;
  for (const res::ControlTemplate& c : dialog.controls) {
    if (c.id == res::kNoId) {
      ++unnamed;
      continue;
    }
    // insert returns false in second when the id is already in the set, so a duplicate stops the
    // test at the control that repeats it.
    QVERIFY2(ids.insert(c.id).second, "control ids are unique within a template");
    QWidget* widget = Control(window, c.id);
    QVERIFY(widget);
    // Positions follow the dialog units of the template's font.
    const DialogUnits units(DialogFont(dialog.fontFamily, dialog.pointSize));
    // The top left corner alone is compared; a control's size is not checked here.
    QCOMPARE(widget->pos(), units.ToPixels(c.rect).topLeft());
  }
  int anonymous = 0;
  // Direct children only, since compound widgets such as combo boxes create inner widgets of their
  // own that are no controls of the template.
  for (QWidget* child : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (child->objectName().isEmpty()) ++anonymous;
  }
  // Holds only if the builder gives numbered controls an object name and leaves the others without
  // one.
  QCOMPARE(anonymous, unnamed);
}

void AppWindowsTest::templateShrinksOnlyToFitItsRoom_data() {
  // The room for the main window, as the template's own size in pixels
  // (full) and some more or less.
  QTest::addColumn<int>("extraWidth");
  QTest::addColumn<int>("extraHeight");
  QTest::addColumn<bool>("fits");
  QTest::newRow("a desktop's screen") << 700 << 300 << true;
  QTest::newRow("exactly the template") << 0 << 0 << true;
  QTest::newRow("a pixel too low") << 0 << -1 << false;
  QTest::newRow("a pixel too narrow") << -1 << 0 << false;
  // Works out as 177 pixels more in width and 141 fewer in height: one side that is too short is
  // enough for the template not to fit.
  QTest::newRow("a laptop's 1366 x 768, less the frame") << 1356 - 1179 << 728 - 869 << false;
  QTest::newRow("wide but low") << 1000 << -300 << false;
}

// The room is set relative to the template's size as measured here, so the rows hold whatever
// pixel size the fonts of the test machine give.
void AppWindowsTest::templateShrinksOnlyToFitItsRoom() {
  QFETCH(int, extraWidth);
  QFETCH(int, extraHeight);
  QFETCH(bool, fits);
  const res::DialogTemplate& dialog = res::Template(res::kMainDialog);
  // Dialog units come from the font's measures, so the point size alone decides the pixel size of
  // the whole window.
  const auto pixelsAt = [&](qreal pointSize) {
    return DialogUnits(DialogFont(dialog.fontFamily, pointSize)).ToPixels(dialog.width, dialog.height);
  };
  const QSize full = pixelsAt(dialog.pointSize);
  const QSize room = full + QSize(extraWidth, extraHeight);
  const qreal scale = FittingFontScale(dialog, room);
  // Spare room never enlarges the window: 700 by 300 pixels extra still gives exactly 1.0.
  if (fits) {
    QCOMPARE(scale, 1.0);
    return;
  }
  QVERIFY(scale < 1.0);
  const QSize scaled = pixelsAt(dialog.pointSize * scale);
  QVERIFY2(scaled.width() <= room.width() && scaled.height() <= room.height(), "it fits");
  // The largest size that fits: a quarter point more does not.
  const QSize larger = pixelsAt(dialog.pointSize * scale + 0.25);
  // One side over the room is enough, because width and height follow from the same font and
  // cannot be scaled apart.
  QVERIFY2(larger.width() > room.width() || larger.height() > room.height(), "no larger size fits");
}

void AppWindowsTest::aboutMenuString() {
  QCOMPARE(QString::fromUtf8(res::String(res::kAboutMenuString).data()), QStringLiteral("关于 Velmora(&A)..."));
  // An id that has no string gives an empty text instead of failing; 102 is a template's number.
  QVERIFY(res::String(102).empty());
}

void AppWindowsTest::paneRaisesLimitInStepsInsteadOfCutting_data() {
  QTest::addColumn<int>("before");
  QTest::addColumn<int>("piece");
  QTest::addColumn<int>("limitAfter");
  QTest::newRow("fits below default") << 0 << 100 << 32767;
  // 32000 + 767 = 32767 just reaches the limit, which does not raise it.
  QTest::newRow("exactly at limit") << 32000 << 767 << 32767;
  // 32768 bytes are one too many for 32767, and the limit goes up by a whole step of 10000, not by
  // the one byte missing.
  QTest::newRow("one byte over") << 32000 << 768 << 42767;
  // 55000 bytes are 22233 over the default limit, so three steps are needed: 32767 + 30000 =
  // 62767.
  QTest::newRow("several steps") << 30000 << 25000 << 62767;
}

// Sets the starting text with SetText, which leaves the limit alone, so that the limit found
// afterwards is the work of the one AppendReport.
void AppWindowsTest::paneRaisesLimitInStepsInsteadOfCutting() {
  QFETCH(int, before);
  QFETCH(int, piece);
  QFETCH(int, limitAfter);
  ReportPaneWidget pane;
  QCOMPARE(pane.Limit(), velmora::kDefaultPaneLimit);
  pane.SetText(std::string(static_cast<std::size_t>(before), 'a'));
  // The result is the number of bytes taken; equal to the piece, it shows that nothing was cut
  // off.
  QCOMPARE(pane.AppendReport(std::string(static_cast<std::size_t>(piece), 'b')), piece);
  QCOMPARE(pane.TextLength(), static_cast<std::int64_t>(before + piece));
  QCOMPARE(pane.Limit(), limitAfter);
  // Raising the limit must leave the pane open for the next piece, even when the text ends exactly
  // at the limit as in the second row.
  QVERIFY(pane.AcceptsMore());
}

// Where AppendReport raises the limit to make room, SetText goes past it: 50000 bytes are held
// while the limit stays at its default.
void AppWindowsTest::paneSetTextIsNeverCutNorRaises() {
  ReportPaneWidget pane;
  pane.SetText(std::string(50000, 'x'));
  QCOMPARE(pane.TextLength(), 50000);
  QCOMPARE(pane.Limit(), velmora::kDefaultPaneLimit);
  pane.Clear();
  QCOMPARE(pane.TextLength(), 0);
}

void AppWindowsTest::paneShowsDecodedTextWithLineBreaks() {
  ReportPaneWidget pane;
  pane.SetText(Cp("第1节\r\n"));
  pane.AppendReport(std::string("\xB5\xDA", 2));  // "第" split after its lead byte below
  // The line end is split over two appends, "\r" here and "\n" at the start of the next, and must
  // still show as one line break.
  pane.AppendReport(std::string("2\r", 2));
  // The length is given as 8 bytes: the line feed, "bad:", the byte FF and the line end. FF starts
  // no character in code page 936 and shows as U+FFFD.
  pane.AppendReport(std::string("\nbad:\xFF\r\n", 8));
  // Waits because appended text reaches the widget later, through the event loop, while Bytes has
  // it at once.
  QTRY_COMPARE_WITH_TIMEOUT(pane.PlainText(), QStringLiteral("第1节\n第2\nbad:\uFFFD\n"), kWaitMs);
  // The bytes stay in the pane as they were.
  QCOMPARE(pane.Bytes(), Cp("第1节\r\n第2\r\nbad:") + "\xFF\r\n");
  // A line end split between two hand-overs to the widget is one line break.
  pane.SetText("x\r");
  // Flush hands the pending "\r" to the widget now. Without it both appends could go over
  // together, and the split between two hand-overs would not be tested.
  pane.Flush();
  pane.AppendReport("\ny");
  pane.Flush();
  QCOMPARE(pane.PlainText(), QStringLiteral("x\ny"));
}

// One worker thread appends numbered lines, and the shown text must have them in the same order.
void AppWindowsTest::paneKeepsOrderOfManyWorkers() {
  ReportPaneWidget pane;
  constexpr int kLines = 20000;
  std::thread worker([&] {
    // The lines come to 128890 bytes (88890 digits and 40000 for line ends), far past the default
    // limit, so the order has to hold while the limit is being raised too.
    for (int i = 0; i < kLines; ++i) pane.AppendReport(std::to_string(i) + "\r\n");
  });
  // The UI thread is blocked here while the worker appends, so AppendReport must not wait for the
  // UI thread; if it did, neither would go on.
  worker.join();
  // One more than was written, since the last line end is followed by an empty line.
  QTRY_COMPARE_WITH_TIMEOUT(pane.ShownLineCount(), std::size_t{kLines + 1}, kWaitMs);
  const QStringList lines = pane.PlainText().split(u'\n');
  for (int i = 0; i < kLines; ++i) QCOMPARE(lines[i], QString::number(i));
}

// Typing does not raise the limit as AppendReport does: with a limit of 4, "abcdef" leaves "abcd",
// and the keys after that are dropped.
void AppWindowsTest::paneTypingStaysBoundByLimit() {
  ReportPaneWidget pane;
  pane.SetLimit(4);
  pane.show();
  pane.setFocus();
  QTest::keyClicks(&pane, "abcdef");
  QTRY_COMPARE_WITH_TIMEOUT(pane.TextLength(), 4, kWaitMs);
  QCOMPARE(pane.PlainText(), QStringLiteral("abcd"));
}

void AppWindowsTest::archiveButtonsReportOnRealArchive() {
  QTemporaryDir dir;
  const std::string archive = WriteArchive(dir, "two.lib");
  WindowWithHexView window;
  // These names refer to parts of `window`, which owns them and has to stay in scope as long as
  // they are used.
  auto& [hex, main, page] = window;
  main.DropPaths({QString::fromStdString(archive)});

  struct Case {
    int button;
    const char* expected;
  } cases[] = {{Number(ArchiveControl::FirstLinker), "第1节名称："}, {Number(ArchiveControl::SecondLinker), "第2节名称："}, {Number(ArchiveControl::LongNames), "第3节名称："}};
  for (const Case& c : cases) {
    // The view counts calls over the whole test, so each case measures from the count just before
    // its own click.
    const int callsBefore = hex.calls();
    Button(page, c.button)->click();
    QTRY_VERIFY_WITH_TIMEOUT(PaneHas(page.pane(), c.expected), kWaitMs);
    // Each report of the first three members hands its bytes to the hex view.
    QTRY_COMPARE_WITH_TIMEOUT(hex.calls(), callsBefore + 1, kWaitMs);
    // These reports leave the member list empty, and the button is enabled by a report only when
    // the list has entries; analyseButtonFollowsTheRules shows the other case.
    QVERIFY(!Button(page, ArchiveControl::AnalyseMember)->isEnabled());
  }
}

// Takes the button through its states in order: off at the start, on after the members are listed,
// off after a new file, on again after a report. Each step relies on the state the one before
// left.
void AppWindowsTest::analyseButtonFollowsTheRules() {
  QTemporaryDir dir;
  const std::string archive = WriteArchive(dir, "two.lib");
  const std::string other = WriteArchive(dir, "other.lib");
  MainDialog main;
  ArchivePage& page = main.archivePage();
  auto* list = ControlAs<QComboBox>(page, ArchiveControl::MemberList);
  QVERIFY(!Button(page, ArchiveControl::AnalyseMember)->isEnabled());  // disabled from the template
  main.DropPaths({QString::fromStdString(archive)});

  // "读Obj节" lists the members and enables the button, without a selection.
  Button(page, ArchiveControl::ObjectMembers)->click();
  QTRY_VERIFY_WITH_TIMEOUT(Button(page, ArchiveControl::AnalyseMember)->isEnabled(), kWaitMs);
  QCOMPARE(list->count(), 2);
  // An entry is the member's number counted from 1, a dot and the member's name, so entry 0 reads
  // "1.alpha.obj".
  QCOMPARE(list->itemText(0), QStringLiteral("1.alpha.obj"));
  QCOMPARE(list->currentIndex(), -1);
  // Bytes can be compared right after the click, without waiting, because this analysis does not
  // go through a worker.
  const std::string before = page.pane().Bytes();
  Button(page, ArchiveControl::AnalyseMember)->click();
  QCOMPARE(page.pane().Bytes(), before);  // no selection: nothing happens

  // Index 1 is beta.obj, whose symbol is the one looked for below.
  list->setCurrentIndex(1);
  Button(page, ArchiveControl::AnalyseMember)->click();
  // The analysis runs on the UI thread: its text is there when the click returns.
  QVERIFY(PaneHas(page.pane(), "_beta"));
  QVERIFY(Button(page, ArchiveControl::AnalyseMember)->isEnabled());

  // A new file disables the button and keeps the entries; a report of the
  // first member enables it again since the list is not empty.
  main.DropPaths({QString::fromStdString(other)});
  QVERIFY(!Button(page, ArchiveControl::AnalyseMember)->isEnabled());
  QCOMPARE(list->count(), 2);
  Button(page, ArchiveControl::FirstLinker)->click();
  QTRY_VERIFY_WITH_TIMEOUT(Button(page, ArchiveControl::AnalyseMember)->isEnabled(), kWaitMs);
}

// Lists a real archive first, so the list and the button have something to lose; on a fresh
// window, empty and disabled would prove nothing.
void AppWindowsTest::objectMembersOnNonArchiveDisablesAnalyse() {
  QTemporaryDir dir;
  const std::string archive = WriteArchive(dir, "two.lib");
  const std::string object = WriteBytes(dir, "one.obj", SmallObject("_one"));
  MainDialog main;
  ArchivePage& page = main.archivePage();
  main.DropPaths({QString::fromStdString(archive)});
  Button(page, ArchiveControl::ObjectMembers)->click();
  QTRY_VERIFY_WITH_TIMEOUT(Button(page, ArchiveControl::AnalyseMember)->isEnabled(), kWaitMs);

  main.DropPaths({QString::fromStdString(object)});
  Button(page, ArchiveControl::ObjectMembers)->click();
  QTRY_VERIFY_WITH_TIMEOUT(PaneHas(page.pane(), "不是lib文件格式"), kWaitMs);
  QCOMPARE(ControlAs<QComboBox>(page, ArchiveControl::MemberList)->count(), 0);
  // The message in the pane does not mark the end of the request, so the list's count and the
  // button's state are waited for as well.
  QTRY_VERIFY_WITH_TIMEOUT(page.memberList().Count() == 0 && !Button(page, ArchiveControl::AnalyseMember)->isEnabled(), kWaitMs);
}

// Presses the button without a file first, which must give the message alone, then with an object
// file. The one hex-view call at the end belongs to the second press.
void AppWindowsTest::objectFileButtonAnalysesObject() {
  QTemporaryDir dir;
  const std::string object = WriteBytes(dir, "one.obj", SmallObject("_one"));
  WindowWithHexView window;
  auto& [hex, main, page] = window;
  Button(page, ArchiveControl::AnalyseObjectFile)->click();
  QTRY_VERIFY_WITH_TIMEOUT(PaneHas(page.pane(), "请指定要分析的文件!!!"), kWaitMs);
  main.DropPaths({QString::fromStdString(object)});
  Button(page, ArchiveControl::AnalyseObjectFile)->click();
  QTRY_VERIFY_WITH_TIMEOUT(PaneHas(page.pane(), "_one"), kWaitMs);
  QTRY_COMPARE_WITH_TIMEOUT(hex.calls(), 1, kWaitMs);
}

// The second click comes without waiting for the first request. It must be neither ignored nor
// merged, so two hand-offs to the hex view are expected.
void AppWindowsTest::pressingTwiceRunsTwoWorkers() {
  QTemporaryDir dir;
  const std::string archive = WriteArchive(dir, "two.lib");
  WindowWithHexView window;
  auto& [hex, main, page] = window;
  main.DropPaths({QString::fromStdString(archive)});
  Button(page, ArchiveControl::FirstLinker)->click();
  Button(page, ArchiveControl::FirstLinker)->click();
  QTRY_COMPARE_WITH_TIMEOUT(hex.calls(), 2, kWaitMs);
  QVERIFY(PaneHas(page.pane(), "第1节名称："));
}

namespace {

// Many members make long reports: the first linker member's passes the
// default limit several times over.
std::string WriteBigArchive(const QTemporaryDir& dir) {
  std::vector<testing::ArchiveMember> members;
  std::vector<testing::ArchiveSymbol> symbols;
  for (int i = 0; i < 3000; ++i) {
    // append rather than "_s" + text: GCC 12 warns of a false overlap there at -O3.
    const std::string symbol = std::string("_s").append(std::to_string(i));
    members.push_back({.name = std::string("m").append(std::to_string(i)).append(".obj"), .data = SmallObject(symbol)});
    // Symbol i belongs to member i, so 3000 members give 3000 symbols and the linker members'
    // reports grow with them.
    symbols.push_back({symbol, static_cast<std::size_t>(i)});
  }
  const std::string path = dir.filePath("big.lib").toStdString();
  testing::WriteFile(path, testing::WriteWindowsArchive(members, symbols));
  return path;
}

}  // namespace

void AppWindowsTest::largeReportsAreNeverCut_data() {
  QTest::addColumn<int>("button");
  // The value is cast to RequestKind for the reference run, so it must name the same request as
  // the button in its row; otherwise two different reports are compared.
  QTest::addColumn<int>("kind");
  QTest::newRow("first linker member") << Number(ArchiveControl::FirstLinker) << 0;
  QTest::newRow("second linker member") << Number(ArchiveControl::SecondLinker) << 1;
  QTest::newRow("object members") << Number(ArchiveControl::ObjectMembers) << 3;
}

// Runs the request once directly, into controls held in memory, and once through the window's
// button. The pane must end up with the same bytes as the unlimited reference.
void AppWindowsTest::largeReportsAreNeverCut() {
  QFETCH(int, button);
  QFETCH(int, kind);
  QTemporaryDir dir;
  const std::string path = WriteBigArchive(dir);
  // The whole report, as a pane without a limit holds it.
  MemoryPane whole(false);
  MemoryMemberList list;
  RecordingHexView hex;
  ArchivePageControls memory{whole, list, hex};
  QVERIFY(ArchiveRequestWorker(static_cast<RequestKind>(kind), path, memory));
  // Guards the test itself: a report shorter than the default limit could not be cut, and the
  // checks below would pass without showing anything.
  QVERIFY(whole.text().size() > static_cast<std::size_t>(velmora::kDefaultPaneLimit));

  MainDialog main;
  ReportPaneWidget& pane = main.archivePage().pane();
  main.DropPaths({QString::fromStdString(path)});
  Button(main.archivePage(), button)->click();
  // Waits for the full byte count first; until then the worker may still be appending, and
  // comparing the bytes would be too early.
  QTRY_COMPARE_WITH_TIMEOUT(pane.TextLength(), static_cast<std::int64_t>(whole.text().size()), kWaitMs);
  QCOMPARE(pane.Bytes(), whole.text());
  QVERIFY(pane.Limit() >= pane.TextLength());
  // The limit has grown by whole steps: with steps of 10000, a report of 40000 bytes would leave
  // it at 42767, a difference of exactly 10000.
  QCOMPARE((pane.Limit() - velmora::kDefaultPaneLimit) % velmora::kPaneLimitStep, 0);
  std::string utf8;
  Cp936Decoder decoder;
  decoder.Decode(whole.text(), true, utf8);
  // The widget shows "\r\n" as a single line break, so the carriage returns are taken out of the
  // expected text. Its text arrives after the bytes, hence a second wait.
  QTRY_COMPARE_WITH_TIMEOUT(pane.PlainText(), QString::fromStdString(utf8).remove(u'\r'), kWaitMs);
}

// Has no checks of its own: it fails by crashing or hanging if a worker is still using the
// window's controls when they are destroyed.
void AppWindowsTest::closingWhileRequestsRunExitsCleanly() {
  QTemporaryDir dir;
  const std::string path = WriteBigArchive(dir);
  for (int round = 0; round < 3; ++round) {
    // Held by pointer so that the window can be destroyed at a chosen moment, right after the
    // clicks.
    auto main = std::make_unique<MainDialog>();
    main->DropPaths({QString::fromStdString(path)});
    // No event loop runs between these clicks and the reset, so text the workers send to the UI
    // thread is still undelivered when the window goes.
    for (int id : {Number(ArchiveControl::FirstLinker), Number(ArchiveControl::SecondLinker), Number(ArchiveControl::ObjectMembers), Number(ArchiveControl::FirstLinker), Number(ArchiveControl::ObjectMembers)}) Button(main->archivePage(), id)->click();
    main.reset();  // waits for the workers; they must not touch freed controls
  }
}

void AppWindowsTest::drops_data() {
  QTest::addColumn<QStringList>("items");
  QTest::addColumn<QString>("fieldAfter");
  QTest::addColumn<QString>("selectedAfter");
  QTest::addColumn<bool>("analyseDisabled");
  QTest::newRow("two files: the last wins") << QStringList{"a.lib", "b.lib"} << "b.lib" << "b.lib" << true;
  // Field and selection differ here: the field shows the refusal of the folder, while the file
  // dropped with it is selected and disables the button.
  QTest::newRow("file and folder: folder text, file selected")
      << QStringList{"a.lib", "folder"} << "不支持文件夹拖放" << "a.lib" << true;
  // No new file is selected, so the button stays enabled for the list that belongs to the earlier
  // one.
  QTest::newRow("only a folder: earlier choice kept") << QStringList{"folder"} << "不支持文件夹拖放" << "earlier.lib" << false;
  // The test never writes missing.lib, so the dropped path leads to nothing on disk.
  QTest::newRow("only a missing item: field empty, choice kept") << QStringList{"missing.lib"} << "" << "earlier.lib" << false;
}

// Brings the window to a known state, with earlier.lib selected, its two members listed and the
// button enabled, then drops the row's items and checks what changed.
void AppWindowsTest::drops() {
  QFETCH(QStringList, items);
  QFETCH(QString, fieldAfter);
  QFETCH(QString, selectedAfter);
  QFETCH(bool, analyseDisabled);
  QTemporaryDir dir;
  QVERIFY(QDir(dir.path()).mkdir("folder"));
  for (const char* name : {"a.lib", "b.lib", "earlier.lib"}) WriteArchive(dir, name);
  MainDialog main;
  main.show();
  ArchivePage& page = main.archivePage();
  main.DropPaths({dir.filePath("earlier.lib")});
  Button(page, ArchiveControl::ObjectMembers)->click();
  QTRY_VERIFY_WITH_TIMEOUT(Button(page, ArchiveControl::AnalyseMember)->isEnabled(), kWaitMs);

  QStringList paths;
  for (const QString& item : items) paths << dir.filePath(item);
  // Through the platform's drop, onto a child of the window.
  QMimeData mime;
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  mime.setUrls(urls);
  // The events go to the path field, so the test also covers that a drop on a child control is
  // handled as a drop on the window.
  QWidget* target = Control(main, MainControl::PathField);
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  // Acceptance is checked for itself, because the platform offers no drop to a target that refused
  // the drag.
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);

  const QString field = ControlAs<QLineEdit>(main, MainControl::PathField)->text();
  // The column holds either literal text (empty, or the refusal starting with 不) or a bare file
  // name that needs the folder in front: "b.lib" becomes the full path of b.lib.
  QCOMPARE(field, fieldAfter.isEmpty() || fieldAfter.startsWith(u'不') ? fieldAfter : dir.filePath(fieldAfter));
  QCOMPARE(QString::fromStdString(main.selectedFile().path), dir.filePath(selectedAfter));
  QCOMPARE(Button(page, ArchiveControl::AnalyseMember)->isEnabled(), !analyseDisabled);
  // No drop touches the list: the two members of earlier.lib stay in every row, also where the
  // button is disabled.
  QCOMPARE(ControlAs<QComboBox>(page, ArchiveControl::MemberList)->count(), 2);
}

// Cancelling drops the selected file but leaves the path field and the button as they were, so the
// next report asks for a file although the field still shows one.
void AppWindowsTest::openFileCancelledKeepsFieldAndButton() {
  QTemporaryDir dir;
  MainDialog main;
  ArchivePage& page = main.archivePage();
  main.DropPaths({QString::fromStdString(WriteArchive(dir, "a.lib"))});
  Button(page, ArchiveControl::ObjectMembers)->click();
  QTRY_VERIFY_WITH_TIMEOUT(Button(page, ArchiveControl::AnalyseMember)->isEnabled(), kWaitMs);
  const QString field = ControlAs<QLineEdit>(main, MainControl::PathField)->text();
  QStringList filters;
  // The labels as the dialog shows them, each pattern once.
  WhenModal<QFileDialog>([&](QFileDialog* dialog) {
    // fileTypeCombo is the name Qt gives the filter box in its own file dialog; a native dialog
    // has no such child, the list would stay empty and the comparison below would fail.
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    for (int i = 0; types && i < types->count(); ++i) filters << types->itemText(i);
  });
  // The click returns only when the modal dialog has closed. The callback therefore has to be set
  // up beforehand, and `filters` is filled by the next line.
  Button(main, MainControl::OpenFile)->click();
  QCOMPARE(filters, (QStringList{"lib文件(*.lib)", "obj文件(*.obj)", "可执行文件(*.exe)", "dll文件(*.dll)",
                                 "OCX文件(*.ocx)", "所有文件(*.*)"}));
  QVERIFY(main.selectedFile().path.empty());
  QCOMPARE(ControlAs<QLineEdit>(main, MainControl::PathField)->text(), field);
  QVERIFY(Button(page, ArchiveControl::AnalyseMember)->isEnabled());
  Button(page, ArchiveControl::FirstLinker)->click();
  QTRY_VERIFY_WITH_TIMEOUT(PaneHas(page.pane(), "请指定要分析的文件!!!"), kWaitMs);
}

void AppWindowsTest::openFileChoosesFileAndDisablesAnalyse() {
  QTemporaryDir dir;
  const QString path = QString::fromStdString(WriteArchive(dir, "a.lib"));
  MainDialog main;
  WhenModal<QFileDialog>([path](QFileDialog* dialog) {
    // selectFile leaves a focused name field alone.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    dialog->selectFile(path);
    // QFileDialog makes done protected; through the QDialog base it is public, and being virtual
    // it still runs the file dialog's own version.
    static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
  });
  Button(main, MainControl::OpenFile)->click();
  QCOMPARE(QString::fromStdString(main.selectedFile().path), path);
  QCOMPARE(ControlAs<QLineEdit>(main, MainControl::PathField)->text(), path);
  QVERIFY(!Button(main.archivePage(), ArchiveControl::AnalyseMember)->isEnabled());
  // The filter last chosen is offered again.
  WhenModal<QFileDialog>([](QFileDialog* dialog) { dialog->selectNameFilter(dialog->nameFilters().at(5)); });
  // Filters count from 0, so 5 is the last of the six, 所有文件(*.*). This opening makes the choice,
  // and the next one reads which filter is offered.
  Button(main, MainControl::OpenFile)->click();
  QString offered;
  WhenModal<QFileDialog>([&](QFileDialog* dialog) {
    offered = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText();
  });
  Button(main, MainControl::OpenFile)->click();
  QCOMPARE(offered, QStringLiteral("所有文件(*.*)"));
}

// Goes back and forth between the two pages twice, checking that one is visible at a time, that
// they share one rectangle, and that the pane's text and the attached view outlast the switches.
void AppWindowsTest::pagesSwitchAndHexViewAttachesOnce() {
  MainDialog main;
  main.show();
  int attached = 0;
  // Stands in for the real attaching and only counts, so the test needs no hex-view library.
  main.SetHexViewAttacher([&](ArchivePage&) { ++attached; });
  ArchivePage& page = main.archivePage();
  DumpbinPage& dumpbin = main.dumpbinPage();
  QVERIFY(dumpbin.isVisible());
  QVERIFY(!page.isVisible());
  QCOMPARE(page.geometry(), QRect(0, main.PageTop(), main.width(), main.height() - main.PageTop()));
  QVERIFY(main.PageTop() >= 70);
  // The window's own controls must end above the pages, which start at PageTop and would cover
  // anything lower.
  for (int id : {Number(MainControl::PathField), Number(MainControl::OpenFile), Number(MainControl::ArchiveAnalysis), Number(MainControl::About)}) QVERIFY(Control(main, id)->geometry().bottom() < main.PageTop());
  QCOMPARE(dumpbin.geometry(), page.geometry());
  page.pane().SetText(Cp("保留的报告"));
  for (int round = 0; round < 2; ++round) {
    Button(main, MainControl::ArchiveAnalysis)->click();
    QVERIFY(page.isVisible());
    QVERIFY(!dumpbin.isVisible());
    Button(page, ArchiveControl::Back)->click();
    QVERIFY(!page.isVisible());
    QVERIFY(dumpbin.isVisible());
  }
  // The page was opened twice, but the view is attached at the first opening alone.
  QCOMPARE(attached, 1);
  QVERIFY(page.hexViewAttached);
  QVERIFY(PaneHas(page.pane(), "保留的报告"));
  QCOMPARE(main.windowTitle(), QStringLiteral("lib文件分析"));
  QCOMPARE(ControlAs<QLabel>(main, MainControl::Introduction)->palette().color(QPalette::WindowText), QColor(250, 20, 20));
}

void AppWindowsTest::contextMenuItemOpensAbout() {
  MainDialog main;
  QSignalSpy shown(&main, &MainDialog::aboutShown);
  QAction* item = nullptr;
  for (QAction* action : main.systemMenu().actions()) {
    if (action->text() == QStringLiteral("关于 Velmora(&A)...")) item = action;
  }
  QVERIFY(item);
  // The item carries its command number, 16, the lowest of the range 16 to 31 that opens the about
  // box.
  QCOMPARE(item->data().toInt(), 16);
  auto closeAbout = [] {
    // The callback has nothing to do; it is there so that the dialog gets closed. It must be set
    // up again before each opening, as the call that opens the box returns only after it closes.
    WhenModal<AboutDialog>([](AboutDialog*) {});
  };
  closeAbout();
  item->trigger();
  closeAbout();
  main.SystemCommand(31);
  main.SystemCommand(32);  // outside 16 to 31: default handling only
  closeAbout();
  Button(main, MainControl::About)->click();
  // Three openings: the menu item, command 31 and the button. Had command 32 opened the box too,
  // the count would be 4.
  QCOMPARE(shown.count(), 3);
}

void AppWindowsTest::enterAndEscapeEndTheMainWindow_data() {
  QTest::addColumn<int>("focusId");
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("result");  // -1: still open
  QTest::newRow("Enter in the path field") << Number(MainControl::PathField) << int(Qt::Key_Return) << int(QDialog::Accepted);
  QTest::newRow("Escape") << Number(MainControl::PathField) << int(Qt::Key_Escape) << int(QDialog::Rejected);
  // The focused button takes the key, so the window stays open and the archive page appears
  // instead.
  QTest::newRow("Enter on a button presses it") << Number(MainControl::ArchiveAnalysis) << int(Qt::Key_Return) << -1;
}

void AppWindowsTest::enterAndEscapeEndTheMainWindow() {
  QFETCH(int, focusId);
  QFETCH(int, key);
  QFETCH(int, result);
  MainDialog main;
  main.show();
  // Waits until the window is really on screen, so that focus and key events behave as they do for
  // a user.
  QVERIFY(QTest::qWaitForWindowExposed(&main));
  QWidget* focus = Control(main, focusId);
  focus->setFocus();
  // Set up before the key is sent, since the signal comes while the key is being handled and would
  // be missed afterwards.
  QSignalSpy finished(&main, &QDialog::finished);
  QTest::keyClick(focus, Qt::Key(key));
  if (result < 0) {
    QVERIFY(main.isVisible());
    QVERIFY(main.archivePage().isVisible());  // "lib分析" was pressed
    QCOMPARE(finished.count(), 0);
  } else {
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), result);
  }
}

void AppWindowsTest::hexViewLibraryAttachesOnce() {
  // The project's hex-view library sits beside this program.
  velmora::UiKitBinding binding;
  MainDialog main(&binding);
  // Empty before Load as well, so this does not prove that the library was loaded; the host hidden
  // further down does.
  QCOMPARE(binding.LoadFailure(), std::string());
  main.show();
  QWidget* host = Control(main.archivePage(), ArchiveControl::HexViewHost);
  // isHidden tells whether the widget itself was hidden. isVisible would be false here in any
  // case, because the archive page around it is not shown yet.
  QVERIFY(!host->isHidden());
  Button(main, MainControl::ArchiveAnalysis)->click();
  QVERIFY(host->isHidden());  // the library's view took its place
  QVERIFY(main.archivePage().hexViewAttached);
  Button(main.archivePage(), ArchiveControl::Back)->click();
  Button(main, MainControl::ArchiveAnalysis)->click();
  // A second visit must not bring the placeholder back over the attached view.
  QVERIFY(host->isHidden());
}

// Gives the binding an empty folder, so Load finds no file to open and its reason is the list of
// places searched. The area must show that reason, and reports must still work.
void AppWindowsTest::hexViewAreaSaysWhyWithoutTheLibrary() {
  // A program whose folder holds no hex-view library.
  QTemporaryDir programFolder;
  velmora::UiKitBinding binding(programFolder.path().toStdString());
  MainDialog main(&binding);
  main.show();
  Button(main, MainControl::ArchiveAnalysis)->click();  // "lib分析"
  ArchivePage& page = main.archivePage();
  auto* area = ControlAs<QPlainTextEdit>(page, ArchiveControl::HexViewHost);
  QVERIFY(area->isVisible());
  const QString line = area->toPlainText();
  // The line is a fixed opening followed by the binding's reason, with the program's folder as the
  // first place searched; what follows is left open.
  QVERIFY2(line.startsWith(QStringLiteral("十六进制视图不可用：找不到 libOrnaskin.so（已查找 ") + programFolder.path()),
           qPrintable(line));
  QVERIFY(!line.contains('\n'));
  QVERIFY(area->isReadOnly());

  // The reports go on as with the library.
  QTemporaryDir dir;
  main.DropPaths({QString::fromStdString(WriteBytes(dir, "one.obj", SmallObject("_one")))});
  Button(page, ArchiveControl::AnalyseObjectFile)->click();  // "分析Obj文件"
  QTRY_VERIFY_WITH_TIMEOUT(PaneHas(page.pane(), "_one"), kWaitMs);
  // The report's bytes do not replace the explanation with anything.
  QCOMPARE(area->toPlainText(), line);
}

// Qt Test runs this once before the tests, so they all see the changed PATH.
void AppWindowsTest::initTestCase() {
  // A stand-in for the dumpbin tool, found through PATH, that prints its
  // arguments, so a run's command line shows in the pane.
  QVERIFY(toolDir.isValid());
  const QString tool = toolDir.filePath("DUMPBIN.EXE");
  QFile script(tool);
  QVERIFY(script.open(QIODevice::WriteOnly));
  // The brackets make the borders between arguments visible: [/SECTION:.text][x] is two words,
  // where plain text would look the same as one with a blank.
  script.write("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
  // Closing writes out the buffered text, which has to be in the file before the script is run.
  script.close();
  QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  // The folder goes to the front of PATH, so this script is found before a dumpbin that may be
  // installed.
  qputenv("PATH", (toolDir.path() + ":" + qgetenv("PATH")).toUtf8());
}

void AppWindowsTest::dumpbinCommands_data() {
  QTest::addColumn<int>("button");
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("shown");
  QTest::newRow("分析文件") << Number(DumpbinControl::AnalyseFile) << "" << "[/ALL][/x/a.lib]";
  QTest::newRow("成员对象") << Number(DumpbinControl::ArchiveMembers) << "" << "[/ARCHIVEMEMBERS][/x/a.lib]";
  QTest::newRow("反汇编") << Number(DumpbinControl::Disassemble) << "" << "[/DISASM][/x/a.lib]";
  QTest::newRow("函数定义") << Number(DumpbinControl::Exports) << "" << "[/EXPORTS][/x/a.lib]";
  QTest::newRow("成员对象头") << Number(DumpbinControl::MemberHeaders) << "" << "[/HEADERS][/x/a.lib]";
  QTest::newRow("重定位") << Number(DumpbinControl::Relocations) << "" << "[/RELOCATIONS][/x/a.lib]";
  // Without a section name the request is refused with a message and the tool is not run, so no
  // bracketed arguments appear.
  QTest::newRow("节信息, empty field") << Number(DumpbinControl::SectionInfo) << "" << "指定信息不全";
  QTest::newRow("反汇编节, empty field") << Number(DumpbinControl::DisassembleSection) << "" << "指定信息不全";
  QTest::newRow("节信息") << Number(DumpbinControl::SectionInfo) << ".text" << "[/SECTION:.text][/x/a.lib]";
  QTest::newRow("反汇编节") << Number(DumpbinControl::DisassembleSection) << ".data" << "[/SECTION:.data][/DISASM][/x/a.lib]";
  // Of the 26 letters the first 19 remain, a to s. The cut applies to the name alone, not to the
  // "/SECTION:" in front of it.
  QTest::newRow("cut to 19 bytes") << Number(DumpbinControl::SectionInfo) << "abcdefghijklmnopqrstuvwxyz" << "[/SECTION:abcdefghijklmnopqrs][/x/a.lib]";
  // The name is put into the command line without quotes, so what follows the blank reaches the
  // tool as an argument of its own.
  QTest::newRow("blank splits the word") << Number(DumpbinControl::SectionInfo) << ".text x" << "[/SECTION:.text][x][/x/a.lib]";
}

// Builds the page alone, without the main window, presses the row's button and compares the pane
// with the arguments the script printed, or with the message.
void AppWindowsTest::dumpbinCommands() {
  QFETCH(int, button);
  QFETCH(QString, field);
  QFETCH(QString, shown);
  {
    // The function supplies the path that the main window's field would; the file itself need not
    // exist, as the script only prints its name.
    DumpbinPage page([] { return std::string("/x/a.lib"); });
    ControlAs<QLineEdit>(page, DumpbinControl::SectionName)->setText(field);
    Button(page, button)->click();
    QTRY_COMPARE_WITH_TIMEOUT(page.pane().PlainText(), shown, kWaitMs);
  }
  // Waits after the page is gone, so that no run carries over into the next row.
  QVERIFY(WaitForDumpbinRuns(std::chrono::milliseconds(kWaitMs)));
}

// Checks the two inputs the page takes for a run, the path and the version choice, without
// starting the tool.
void AppWindowsTest::dumpbinUsesPathFieldAndCheckBox() {
  MainDialog main;
  DumpbinPage& page = main.dumpbinPage();
  // A typed path reaches the tool, not the selected file.
  ControlAs<QLineEdit>(main, MainControl::PathField)->setText("/typed/p.obj");
  QVERIFY(!page.UseHigherVersion());
  ControlAs<QCheckBox>(page, DumpbinControl::UseHigherVersion)->click();
  QVERIFY(page.UseHigherVersion());
  QCOMPARE(page.PathFieldText(), std::string("/typed/p.obj"));
  // Typing a path selects no file: the archive page's selected file stays empty while the dumpbin
  // page already reads the typed one.
  QVERIFY(main.selectedFile().path.empty());
}

void AppWindowsTest::aboutTicksPrefixAndColours() {
  // The animation's state is shared by the whole program and outlives the dialogs, so it is reset
  // here; otherwise the ticks of earlier tests would shift the table.
  ProgramAboutAnimation() = AboutAnimation{};
  AboutDialog about;
  QVERIFY(about.timer().isActive());
  // The test calls Tick itself and runs no event loop in between, so the timer adds no ticks of
  // its own.
  QCOMPARE(about.timer().interval(), 200);
  auto* line = ControlAs<QLabel>(about, AboutControl::Ruler);
  const QString full(60, u'=');
  QCOMPARE(line->text(), full);
  QVERIFY(ControlAs<QPlainTextEdit>(about, AboutControl::Description)->toPlainText().endsWith(QStringLiteral("2023年1月")));

  // The prefix trails the tick by one: tick 1 shows nothing, tick 61 all 60 signs, and tick 62
  // starts over at 0. Red moves by 8 a tick and green by 13: from 208 and 133 at tick 1 to 216 and
  // 146 at tick 2.
  struct Expect {
    int tick;
    int prefix;
    int red, green, blue;
  };
  // Red turns at 248 and 8, green at 237 and 3; blue alternates 5, 0.
  const Expect table[] = {{1, 0, 208, 133, 5},   {2, 1, 216, 146, 0},  {6, 5, 248, 198, 0},
                          {7, 6, 240, 211, 5},   {9, 8, 224, 237, 5},  {10, 9, 216, 224, 0},
                          {27, 26, 80, 3, 5},    {36, 35, 8, 120, 0},  {45, 44, 80, 237, 5},
                          {61, 60, 208, 29, 5},  {62, 0, 216, 16, 0},  {63, 1, 224, 3, 5}};
  int done = 0;
  for (const Expect& e : table) {
    // Ticks add up from row to row, so the rows must be in rising order of tick.
    while (done < e.tick) {
      about.Tick();
      ++done;
    }
    QCOMPARE(line->text(), full.left(e.prefix));
    const AboutAnimation& a = ProgramAboutAnimation();
    QCOMPARE((QList<int>{a.red, a.green, a.blue}), (QList<int>{e.red, e.green, e.blue}));
    // The shared state and the label's palette are checked apart, since the label could lag behind
    // the state.
    QCOMPARE(line->palette().color(QPalette::WindowText), QColor(e.red, e.green, e.blue));
  }
}

void AppWindowsTest::aboutReopeningContinues() {
  ProgramAboutAnimation() = AboutAnimation{};
  {
    AboutDialog first;
    // Ten ticks leave a prefix of 9, so the first tick of the second dialog must show 10 signs
    // rather than start again at none.
    for (int i = 0; i < 10; ++i) first.Tick();
  }
  ProgramAboutAnimation().savedText.resize(30);  // not read again on reopening
  AboutDialog second;
  second.Tick();
  QCOMPARE(ControlAs<QLabel>(second, AboutControl::Ruler)->text(), QString(10, u'='));
  // Had the second dialog measured the text again, the length would be 30, that of the shortened
  // copy.
  QCOMPARE(ProgramAboutAnimation().savedLength, 60);
}

// Ends the dialog in both ways a user can, by its button and by closing the window, and looks at
// the timer while the dialog object still exists.
void AppWindowsTest::aboutClosingStopsTimer() {
  {
    AboutDialog about;
    about.show();
    Button(about, AboutControl::Ok)->click();
    QVERIFY(!about.timer().isActive());
    QCOMPARE(about.result(), int(QDialog::Accepted));
  }
  {
    AboutDialog about;
    about.show();
    about.close();
    QVERIFY(!about.timer().isActive());
  }
}

void AppWindowsTest::linkHoverAndClick() {
  openedUrls.clear();
  // Sends https links to openUrl, so the clicks are recorded and no browser starts.
  QDesktopServices::setUrlHandler("https", this, "openUrl");
  AboutDialog about;
  about.show();
  QVERIFY(QTest::qWaitForWindowExposed(&about));
  LinkLabel& link = about.link();
  QCOMPARE(link.textColour(), QColor(255, 0, 255));
  QTest::mouseMove(&link, QPoint(5, 5));
  QTRY_VERIFY_WITH_TIMEOUT(link.hovering(), kWaitMs);
  QCOMPARE(link.textColour(), QColor(0, 255, 0));
  QCOMPARE(link.cursor().shape(), Qt::PointingHandCursor);
  // Built and sent by hand, because Qt gives a widget moves outside its area only while it holds
  // the mouse. The label has to judge by the position that the pointer has left.
  QMouseEvent outside(QEvent::MouseMove, QPointF(-20, -20), link.mapToGlobal(QPointF(-20, -20)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&link, &outside);
  QVERIFY(!link.hovering());
  QCOMPARE(link.textColour(), QColor(255, 0, 255));
  // A release opens the link without a press before it, and the second opens it again, so two
  // addresses are recorded.
  for (int i = 0; i < 2; ++i) QTest::mouseRelease(&link, Qt::LeftButton, {}, QPoint(5, 5));
  QCOMPARE(openedUrls, (QList<QUrl>{QUrl("https://velmora.example/"), QUrl("https://velmora.example/")}));
  // Handlers are registered for the whole program, so this one is removed before links opened
  // elsewhere could reach the test object.
  QDesktopServices::unsetUrlHandler("https");
}

VELMORA_QT_TEST(AppWindowsTest)
#include "app_windows_test.moc"
