// The pane's view: following a streaming report, wrapping, scrolling by rows,
// painting only what is in view.
#include <QInputMethodEvent>
#include <QScrollBar>
#include <QTest>
#include <thread>

#include "pane/report_pane_widget.h"
#include "pane_test_support.h"
#include "qt_test_program.h"

using namespace velmora;
using namespace velmora::pane_test;

class PaneViewTest : public QObject {
  Q_OBJECT

 private slots:
  void viewFollowsAStreamingReportAndSetTextGoesToTop();
  void wrapModeDecidesTheHorizontalRange();
  void clickPlacesCaretOnWrappedRows();
  void shortReportAfterALongOneShowsItsFirstLine();
  void horizontalRangeShrinksAfterAWideLine();
  void preeditIsPaintedAtTheCaret();
  void tallWrappedLineScrollsRowByRow();
};

void PaneViewTest::viewFollowsAStreamingReportAndSetTextGoesToTop() {
  ReportPaneWidget pane;
  pane.resize(400, 300);
  pane.show();
  constexpr int kLines = 50000;
  std::thread worker([&] {
    for (int i = 0; i < kLines; ++i) pane.AppendReport("line " + std::to_string(i) + "\r\n");
  });
  worker.join();
  QTRY_COMPARE_WITH_TIMEOUT(pane.ShownLineCount(), std::size_t{kLines + 1}, kWaitMs);
  // The caret is at the end and the view shows it: the last page.
  QScrollBar* bar = pane.verticalScrollBar();
  QCOMPARE(bar->value(), bar->maximum());
  QVERIFY(pane.TopLine() > kLines - 40);
  QCOMPARE(pane.Selection().second, pane.Bytes().size());
  // And the lines are painted: text pixels in the view.
  const QImage view = pane.viewport()->grab().toImage();
  const QRgb background = pane.palette().color(QPalette::Base).rgb();
  int textPixels = 0;
  for (int y = 0; y < view.height(); ++y) {
    for (int x = 0; x < view.width(); ++x) textPixels += view.pixel(x, y) != background;
  }
  QVERIFY(textPixels > 100);

  pane.SetText("first\r\nsecond");
  QTRY_COMPARE_WITH_TIMEOUT(pane.ShownLineCount(), std::size_t{2}, kWaitMs);
  QCOMPARE(pane.TopLine(), std::size_t{0});
  QCOMPARE(bar->value(), 0);
}

void PaneViewTest::wrapModeDecidesTheHorizontalRange() {
  for (const bool wrap : {false, true}) {
    ReportPaneWidget pane;
    pane.SetLineWrap(wrap);
    pane.resize(200, 200);
    pane.show();
    pane.SetText(std::string(500, 'x') + "\r\nshort");
    pane.Flush();
    QCOMPARE(pane.horizontalScrollBar()->maximum() > 0, !wrap);
  }
}

void PaneViewTest::clickPlacesCaretOnWrappedRows() {
  ReportPaneWidget pane;
  pane.SetLineWrap(true);
  pane.resize(200, 400);
  pane.show();
  pane.SetText(std::string(120, 'w') + "\r\nnext");
  pane.Flush();
  // Far down-left lands on the start of a later row of the one long line,
  // and at the very bottom on the last line.
  const int row = pane.fontMetrics().height();
  QTest::mouseClick(pane.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(2, row + row / 2));
  const std::size_t secondRow = pane.Selection().second;
  QVERIFY(secondRow > 0 && secondRow < 120);
  QTest::mouseClick(pane.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(2, pane.viewport()->height() - 2));
  QCOMPARE(pane.Selection().second, std::size_t{122});
  // Shift and a click select from the caret.
  QTest::mouseClick(pane.viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(2, 2));
  QCOMPARE(pane.Selection(), std::make_pair(std::size_t{122}, std::size_t{0}));
}

void PaneViewTest::shortReportAfterALongOneShowsItsFirstLine() {
  // A long report scrolled to its end, then a short one written as reports
  // write: the text cleared and appended before the view catches up, with
  // or without a selection of the whole long text.
  for (const bool selectAll : {false, true}) {
    ReportPaneWidget pane;
    pane.resize(400, 300);
    pane.show();
    pane.setFocus();
    std::string longText;
    for (int i = 0; i < 5000; ++i) longText += "long line " + std::to_string(i) + "\r\n";
    pane.SetText(longText);
    pane.Flush();
    Key(pane, Qt::Key_End, Qt::ControlModifier);
    if (selectAll) Key(pane, Qt::Key_A, Qt::ControlModifier);
    QVERIFY(pane.TopLine() > 4900);
    pane.SetText({});
    for (int i = 0; i < 3; ++i) pane.AppendReport("short " + std::to_string(i) + "\r\n");
    pane.Flush();
    QCOMPARE(pane.TopLine(), std::size_t{0});
    QCOMPARE(pane.TopRow(), 0);
    QCOMPARE(pane.verticalScrollBar()->maximum(), 0);
    // And the first line is painted in the first row.
    QVERIFY(TextPixels(pane, QRect(0, 0, pane.viewport()->width(), pane.fontMetrics().height())) > 20);
  }
}

void PaneViewTest::horizontalRangeShrinksAfterAWideLine() {
  ReportPaneWidget pane;
  pane.resize(300, 200);
  pane.show();
  pane.SetText(std::string(10000, 'x') + "\r\n");
  pane.Flush();
  pane.viewport()->grab();  // painted: the widest line is measured
  QCoreApplication::processEvents();
  QScrollBar* bar = pane.horizontalScrollBar();
  QVERIFY(bar->maximum() > 10000);
  bar->setValue(bar->maximum());
  // A short run afterwards: nothing to scroll to, and the text in view.
  pane.SetText("short\r\n");
  pane.Flush();
  pane.viewport()->grab();
  QCoreApplication::processEvents();
  QCOMPARE(bar->maximum(), 0);
  QVERIFY(TextPixels(pane) > 20);
}

void PaneViewTest::preeditIsPaintedAtTheCaret() {
  ReportPaneWidget pane;
  pane.resize(300, 100);
  pane.show();
  pane.activateWindow();
  pane.setFocus();
  pane.SetText("ab");
  pane.Flush();
  Key(pane, Qt::Key_End);
  const int x = pane.fontMetrics().horizontalAdvance(QStringLiteral("ab")) + 6;
  const QRect afterCaret(x, 0, 200, pane.fontMetrics().height());
  const int before = TextPixels(pane, afterCaret);
  QInputMethodEvent composing(QStringLiteral("中文"), {{QInputMethodEvent::Cursor, 2, 1, {}}});
  QCoreApplication::sendEvent(&pane, &composing);
  QVERIFY(TextPixels(pane, afterCaret) > before + 20);
  QCOMPARE(pane.Bytes(), std::string("ab"));  // not in the text until committed
  QInputMethodEvent committed;
  committed.setCommitString(QStringLiteral("中文"));
  QCoreApplication::sendEvent(&pane, &committed);
  QCOMPARE(pane.Bytes(), "ab" + Cp("中文"));
  QVERIFY(pane.Preedit().isEmpty());
}

void PaneViewTest::tallWrappedLineScrollsRowByRow() {
  // One line that wraps to hundreds of rows in a narrow pane: the bar's
  // steps and the wheel move through it a row at a time, and back.
  ReportPaneWidget pane;
  pane.SetLineWrap(true);
  pane.resize(80, 160);
  pane.show();
  std::string line;
  for (int word = 0; line.size() < 4000; ++word) line += std::to_string(word) + " ";
  pane.SetText(line + "\r\nnext");
  pane.Flush();
  QScrollBar* bar = pane.verticalScrollBar();
  int rows = 0;
  QImage last = pane.viewport()->grab().toImage();
  while (true) {
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    if (pane.TopRow() == rows) break;  // the last full page
    QCOMPARE(pane.TopLine(), std::size_t{0});
    QCOMPARE(pane.TopRow(), rows + 1);
    ++rows;
    if (rows % 50 == 0) {
      const QImage now = pane.viewport()->grab().toImage();
      QVERIFY(now != last);
      last = now;
    }
  }
  QVERIFY2(rows >= 300, qPrintable(QString::number(rows)));
  bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
  QCOMPARE(pane.TopRow(), rows - 1);
  // A notch of the wheel moves the desktop's number of rows.
  QWheelEvent wheel(QPointF(10, 10), pane.viewport()->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, 120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(pane.viewport(), &wheel);
  QCOMPARE(pane.TopRow(), rows - 1 - QApplication::wheelScrollLines());
  // Ctrl+Home and Ctrl+End reach both ends.
  pane.setFocus();
  Key(pane, Qt::Key_Home, Qt::ControlModifier);
  QCOMPARE(pane.TopRow(), 0);
  Key(pane, Qt::Key_End, Qt::ControlModifier);
  QCOMPARE(pane.TopRow(), rows);
}

VELMORA_QT_TEST(PaneViewTest)
#include "pane_view_test.moc"
