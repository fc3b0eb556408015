// The find bar: matches selected and scrolled to, and their count, made
// off the window's thread.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "pane/pane_find_bar.h"
#include "pane/report_pane_widget.h"
#include "pane_test_support.h"
#include "qt_test_program.h"

using namespace velmora;
using namespace velmora::pane_test;

class PaneFindBarTest : public QObject {
  Q_OBJECT

 private slots:
  void findBarSelectsAndScrollsToMatches();
  void countingLeavesTheWindowAnswering();
};

void PaneFindBarTest::findBarSelectsAndScrollsToMatches() {
  ReportPaneWidget pane;
  pane.SetLineWrap(true);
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
  // Typing selects the first match on from the selection, "n" in "line 0"
  // first, then "Needle".
  QTest::keyClicks(bar->field(), "needle");
  const std::size_t first = text.find("Needle");
  QTRY_COMPARE_WITH_TIMEOUT(pane.Selection(), std::make_pair(first, first + 6), kWaitMs);
  QVERIFY(pane.viewport()->rect().contains(pane.CaretRect()));
  QTRY_COMPARE_WITH_TIMEOUT(bar->countLabel()->text(), QStringLiteral("3 处"), kWaitMs);
  QTest::keyClick(bar->field(), Qt::Key_Return);
  const std::size_t second = text.find("Needle", first + 1);
  QTRY_COMPARE_WITH_TIMEOUT(pane.Selection().first, second, kWaitMs);
  QVERIFY(pane.viewport()->rect().contains(pane.CaretRect()));
  QTest::keyClick(bar->field(), Qt::Key_F3, Qt::ShiftModifier);
  QTRY_COMPARE_WITH_TIMEOUT(pane.Selection().first, first, kWaitMs);
  // Back from the first, around to the last.
  QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);
  QTRY_COMPARE_WITH_TIMEOUT(pane.Selection().first, text.rfind("Needle"), kWaitMs);
  // Match case finds none.
  bar->matchCase()->setChecked(true);
  QTRY_COMPARE_WITH_TIMEOUT(bar->countLabel()->text(), QStringLiteral("找不到"), kWaitMs);
  // While a report streams in, the count follows it.
  bar->matchCase()->setChecked(false);
  std::thread worker([&pane] {
    pane.AppendReport("one more Needle\r\n");
    pane.WritesEnded();
  });
  worker.join();
  QTRY_COMPARE_WITH_TIMEOUT(bar->countLabel()->text(), QStringLiteral("4 处"), kWaitMs);
  QTest::keyClick(bar->field(), Qt::Key_Escape);
  QVERIFY(!bar->isVisible());
  QCOMPARE(pane.viewport()->height(), viewHeight);
}

// Holds the count before each piece until let go; lets go when it ends, so
// that a failed check never leaves the search thread waiting.
class CountGate {
 public:
  void Wait() {
    std::unique_lock lock(mutex_);
    ++pieces_;
    open_.wait(lock, [this] { return opened_; });
  }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      opened_ = true;
    }
    open_.notify_all();
  }
  int Pieces() {
    std::lock_guard lock(mutex_);
    return pieces_;
  }
  ~CountGate() { Open(); }

 private:
  std::mutex mutex_;
  std::condition_variable open_;
  bool opened_ = false;
  int pieces_ = 0;
};

void PaneFindBarTest::countingLeavesTheWindowAnswering() {
  ReportPaneWidget pane;
  pane.resize(400, 300);
  pane.show();
  pane.setFocus();
  std::string text;
  constexpr int kLines = 1'000'000;
  for (int i = 0; i < kLines; ++i) text += "  mov eax, [ebx+" + std::to_string(i) + "]\r\n";
  pane.SetText(text);
  pane.Flush();
  Key(pane, Qt::Key_F, Qt::ControlModifier);
  PaneFindBar* bar = pane.findBar();
  QVERIFY(bar && bar->isVisible());
  CountGate gate;
  bar->search().SetBeforeCountPiece([&gate](std::string_view needle) {
    if (needle == "EAX") gate.Wait();
  });

  // The count of "EAX" stops at its first piece; the window takes every key
  // all the same, and selects the first match as soon as it is found.
  QTest::keyClicks(bar->field(), "EAX");
  QTRY_COMPARE_WITH_TIMEOUT(pane.Selection(), std::make_pair(std::size_t{6}, std::size_t{9}), kWaitMs);
  QTRY_VERIFY_WITH_TIMEOUT(gate.Pieces() > 0, kWaitMs);
  QTest::keyClick(bar->field(), Qt::Key_Backspace);
  QCOMPARE(bar->field()->text(), QStringLiteral("EA"));
  QVERIFY(bar->countLabel()->text().isEmpty());

  // A new text drops the count under way: the count is of the text shown.
  pane.SetText(text.substr(0, text.find("  mov eax, [ebx+10]")));
  pane.Flush();
  gate.Open();
  QTRY_COMPARE_WITH_TIMEOUT(bar->countLabel()->text(), QStringLiteral("10 处"), kWaitMs);
  QCOMPARE(gate.Pieces(), 1);
  // Matching case, none; then the whole text again, counted in full.
  bar->matchCase()->setChecked(true);
  QTRY_COMPARE_WITH_TIMEOUT(bar->countLabel()->text(), QStringLiteral("找不到"), kWaitMs);
  bar->matchCase()->setChecked(false);
  pane.SetText(text);
  pane.Flush();
  QTRY_COMPARE_WITH_TIMEOUT(bar->countLabel()->text(), QStringLiteral("%1 处").arg(kLines), kWaitMs);
}

VELMORA_QT_TEST(PaneFindBarTest)
#include "pane_find_bar_test.moc"
