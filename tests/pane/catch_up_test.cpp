// The catch-up's contract: requests from any thread run the catch-up on the
// owner's thread; the requests made before a run are served by that one run;
// a request made during a run asks for another; nothing runs unrequested.
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>

#include "pane/catch_up.h"
#include "qt_test_program.h"

using namespace velmora;

namespace {

constexpr int kWaitMs = 30000;  // only a ceiling, never a timing claim

}  // namespace

class CatchUpTest : public QObject {
  Q_OBJECT

 private slots:
  void requestsFromAWorkerRunOnceOnTheOwnersThread();
  void aRequestDuringARunAsksForAnother();
  void aRunNowServesTheRequestsBeforeIt();
  void aRequestSoonAfterARunWaitsForTheInterval();
};

void CatchUpTest::requestsFromAWorkerRunOnceOnTheOwnersThread() {
  QObject owner;
  int runs = 0;
  QThread* ranOn = nullptr;
  CatchUp catchUp(owner, 20, [&] {
    ++runs;
    ranOn = QThread::currentThread();
  });
  std::thread worker([&] {
    for (int i = 0; i < 1000; ++i) catchUp.Request();
  });
  worker.join();
  QTRY_COMPARE_WITH_TIMEOUT(runs, 1, kWaitMs);
  QCOMPARE(ranOn, owner.thread());
  // Nothing more was requested, so nothing more runs.
  QTest::qWait(100);
  QCOMPARE(runs, 1);
}

void CatchUpTest::aRequestDuringARunAsksForAnother() {
  QObject owner;
  int runs = 0;
  CatchUp* self = nullptr;
  CatchUp catchUp(owner, 10, [&] {
    if (++runs == 1) self->Request();
  });
  self = &catchUp;
  catchUp.Request();
  QTRY_COMPARE_WITH_TIMEOUT(runs, 2, kWaitMs);
  QTest::qWait(100);
  QCOMPARE(runs, 2);
}

void CatchUpTest::aRunNowServesTheRequestsBeforeIt() {
  QObject owner;
  int runs = 0;
  CatchUp catchUp(owner, 10, [&] { ++runs; });
  catchUp.Request();
  catchUp.RunNow();
  QCOMPARE(runs, 1);
  QTest::qWait(100);
  QCOMPARE(runs, 1);
}

void CatchUpTest::aRequestSoonAfterARunWaitsForTheInterval() {
  QObject owner;
  int runs = 0;
  CatchUp catchUp(owner, 60000, [&] { ++runs; });
  catchUp.RunNow();
  catchUp.Request();
  QTest::qWait(100);
  QCOMPARE(runs, 1);  // not before the interval has passed
  catchUp.RunNow();
  QCOMPARE(runs, 2);
}

VELMORA_QT_TEST(CatchUpTest)
#include "catch_up_test.moc"
