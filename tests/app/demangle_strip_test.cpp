// The archive page's name strip and the pane's tooltips: the decorated C++
// name on the caret's line, or under the mouse, read out as people read it.
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include "app/archive_page.h"
#include "archive_writer.h"
#include "bytes.h"
#include "coff_builder.h"
#include "core/code_page.h"
#include "forms/dialog_builder.h"
#include "pane/report_pane_widget.h"
#include "qt_test_program.h"
#include "window_test_support.h"

using namespace velmora;
using namespace velmora::app;
using namespace velmora::app::window_test;

namespace {


const char* const kMethod = "?bench_method@Widget_000001@@QAEXXZ";
const char* const kMethodForm = "public: void __thiscall Widget_000001::bench_method(void)";
const char* const kLiteral = "??_C@_0N@OLAOGCLC@hello?0?5world?$AA@";

std::vector<uint8_t> ObjectDefining(const std::vector<std::string>& names) {
  testing::CoffBuilder builder;
  testing::CoffSection text;
  text.name = ".text";
  text.data = {0x55, 0x8B, 0xEC, 0x5D, 0xC3};
  text.characteristics = 0x60000020;
  builder.addSection(text);
  for (const std::string& name : names) {
    testing::CoffSymbol symbol;
    symbol.name = name;
    symbol.sectionNumber = 1;
    builder.addSymbol(symbol);
  }
  return builder.build();
}

// The pane's lines, as the window shows them.
QStringList PaneLines(const ReportPaneWidget& pane) { return pane.PlainText().split(u'\n'); }

}  // namespace

class DemangleStripTest : public QObject {
  Q_OBJECT

 private slots:
  void stripFollowsTheCaret();
  void tooltipShowsTheLineUnderTheMouse();

 private:
  // The page shown with the first linker member of an archive whose
  // symbols are a method, a string literal and a C function.
  void ShowFirstLinkerReport(ArchivePage& page, SelectedFile& file, const QTemporaryDir& dir);
};

void DemangleStripTest::ShowFirstLinkerReport(ArchivePage& page, SelectedFile& file, const QTemporaryDir& dir) {
  const std::vector<std::string> names = {kMethod, kLiteral, "_plain_c"};
  file.path = dir.filePath(QStringLiteral("cpp.lib")).toStdString();
  testing::WriteFile(file.path, testing::WriteWindowsArchive({{.name = "cpp.obj", .data = ObjectDefining(names)}},
                                                            {{kMethod, 0}, {kLiteral, 0}, {"_plain_c", 0}}));
  page.show();
  QVERIFY(QTest::qWaitForWindowExposed(&page));
  ControlAs<QPushButton>(page, ArchiveControl::FirstLinker)->click();
  QTRY_VERIFY_WITH_TIMEOUT(page.pane().PlainText().contains(QStringLiteral("3：\t_plain_c")), kWaitMs);
  page.pane().Flush();
}

void DemangleStripTest::stripFollowsTheCaret() {
  QTemporaryDir dir;
  SelectedFile file;
  ArchivePage page(file);
  ShowFirstLinkerReport(page, file, dir);
  ReportPaneWidget& pane = page.pane();
  QLabel& strip = page.nameStrip();

  // The strip sits under the pane, across its width, and does not cover it.
  QCOMPARE(strip.geometry().left(), pane.geometry().left());
  QCOMPARE(strip.geometry().width(), pane.geometry().width());
  QVERIFY(strip.geometry().top() > pane.geometry().bottom());
  QVERIFY(strip.isVisible());
  // The caret ends the report, on its empty last line.
  QCOMPARE(strip.text(), QString());

  const QStringList lines = PaneLines(pane);
  const auto moveTo = [&](const QString& line) {
    const auto index = lines.indexOf(line);
    QVERIFY2(index >= 0, qPrintable(line));
    pane.setFocus();
    QTest::keyClick(&pane, Qt::Key_Home, Qt::ControlModifier);
    for (qsizetype i = 0; i < index; ++i) QTest::keyClick(&pane, Qt::Key_Down);
    QCOMPARE(Utf8ToCp936(line.toStdString()), pane.CaretLineBytes().toStdString());
  };
  const struct {
    QString line;
    QString strip;
  } cases[] = {
      {QStringLiteral("1：\t") + QLatin1String(kMethod), QLatin1String(kMethodForm)},
      {QStringLiteral("2：\t") + QLatin1String(kLiteral), QStringLiteral("\"hello, world\"")},
      {QStringLiteral("3：\t_plain_c"), QString()},  // a C name stays as it is
      {QStringLiteral("符号个数：3"), QString()},
      {QStringLiteral("1：\t") + QLatin1String(kMethod), QLatin1String(kMethodForm)},
  };
  for (const auto& c : cases) {
    moveTo(c.line);
    QCOMPARE(strip.text(), c.strip);
  }

  // The pane's text stays as the report wrote it.
  QVERIFY(!pane.PlainText().contains(QLatin1String(kMethodForm)));

  // A new report empties the strip with the caret's new line.
  moveTo(QStringLiteral("1：\t") + QLatin1String(kMethod));
  pane.SetText(Utf8ToCp936("7：\t?foo@@YAXXZ"));
  pane.Flush();
  QCOMPARE(strip.text(), QStringLiteral("void __cdecl foo(void)"));
  pane.SetText("");
  pane.Flush();
  QCOMPARE(strip.text(), QString());
}

void DemangleStripTest::tooltipShowsTheLineUnderTheMouse() {
  QTemporaryDir dir;
  SelectedFile file;
  ArchivePage page(file);
  ShowFirstLinkerReport(page, file, dir);
  ReportPaneWidget& pane = page.pane();
  QTest::keyClick(&pane, Qt::Key_Home, Qt::ControlModifier);
  QWidget* viewport = pane.viewport();

  // The first point, from the top, over the method's line.
  const QByteArray method = QByteArray(Utf8ToCp936("1：\t").c_str()) + kMethod;
  int y = 0;
  while (y < viewport->height() && pane.LineBytesAt(QPoint(20, y)) != method) ++y;
  QVERIFY(y < viewport->height());
  const auto hover = [&](QPoint point) {
    QHelpEvent event(QEvent::ToolTip, point, viewport->mapToGlobal(point));
    QCoreApplication::sendEvent(viewport, &event);
  };
  hover(QPoint(20, y));
  QTRY_COMPARE_WITH_TIMEOUT(QToolTip::text(), QLatin1String(kMethodForm), kWaitMs);

  // Below the last line there is no line, and no tooltip.
  const QPoint below(20, viewport->height() - 2);
  QCOMPARE(pane.LineBytesAt(below), QByteArray());
  hover(below);
  QTRY_VERIFY_WITH_TIMEOUT(QToolTip::text().isEmpty(), kWaitMs);
}

VELMORA_QT_TEST(DemangleStripTest)
#include "demangle_strip_test.moc"
