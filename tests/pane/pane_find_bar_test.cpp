// The find bar: matches selected and scrolled to, and their count.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <chrono>
#include <thread>

#include "pane/pane_find_bar.h"
#include "pane/report_pane_widget.h"
#include "pane_test_support.h"

using namespace velmora;
using namespace velmora::pane_test;

class PaneFindBarTest : public QObject {
  Q_OBJECT

 private slots:
  void findBarSelectsAndScrollsToMatches();
};

void PaneFindBarTest::findBarSelectsAndScrollsToMatches() {
  ReportPaneWidget pane;
  pane.setLineWrap(true);
  pane.resize(400, 300);
  pane.show();
  pane.setFocus();
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + (i % 1000 == 999 ? " Needle" : "") + "\r\n";
  pane.SetText(text);
  pane.Flush();
  const QRect paneRect = pane.geometry();
  const int viewHeight = pane.viewport()->height();
  Key(pane, Qt::Key_F, Qt::ControlModifier);
  PaneFindBar* bar = pane.findBar();
  QVERIFY(bar && bar->isVisible());
  // The bar lies inside the pane, under the text, which gives it room.
  QCOMPARE(pane.geometry(), paneRect);
  QVERIFY(QRect(QPoint(0, 0), pane.size()).contains(bar->geometry()));
  QVERIFY(bar->geometry().top() >= pane.viewport()->geometry().bottom());
  QVERIFY(pane.viewport()->height() < viewHeight);
  QTest::keyClicks(bar->field(), "needle");
  QCOMPARE(bar->countLabel()->text(), QStringLiteral("3 处"));
  QTest::keyClick(bar->field(), Qt::Key_Return);
  const std::size_t first = text.find("Needle");
  QCOMPARE(pane.Selection(), std::make_pair(first, first + 6));
  QVERIFY(pane.viewport()->rect().contains(pane.CaretRect()));
  QTest::keyClick(bar->field(), Qt::Key_Return);
  QTest::keyClick(bar->field(), Qt::Key_F3, Qt::ShiftModifier);
  QCOMPARE(pane.Selection().first, first);
  // Match case finds none.
  bar->matchCase()->setChecked(true);
  QCOMPARE(bar->countLabel()->text(), QStringLiteral("找不到"));
  // While a report streams in, the count follows it.
  bar->matchCase()->setChecked(false);
  std::thread worker([&pane] {
    pane.AppendReport("one more Needle\r\n");
    pane.WritesEnded();
  });
  worker.join();
  QTRY_COMPARE(bar->countLabel()->text(), QStringLiteral("4 处"));
  QTest::keyClick(bar->field(), Qt::Key_Escape);
  QVERIFY(!bar->isVisible());
  QCOMPARE(pane.viewport()->height(), viewHeight);
}

QTEST_MAIN(PaneFindBarTest)
#include "pane_find_bar_test.moc"
