// Streams the first-linker report of a large archive from a worker into the
// archive page's report pane, and times it beside velmora-report --raw on the
// same file. Measures the time until the whole text is in the widget, the
// longest gap between paint events of the pane's viewport, the longest stall
// of the event loop and the peak memory. Prints the figures and a "missed:"
// line for each goal missed. Exit status: 1 when the widget does not end up
// showing every line or the pane lacks bytes, 3 when a goal is missed.
//
//   velmora-pane-bench ARCHIVE.lib
#include <sys/resource.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/archive_page.h"
#include "app/dialog_builder.h"
#include "app/report_pane_widget.h"
#include "app/selected_file.h"
#include "archive/archive_request.h"
#include "archive/memory_page.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kToolRuns = 5;
constexpr int kWindowRuns = 3;

double Ms(Clock::duration elapsed) { return std::chrono::duration<double, std::milli>(elapsed).count(); }

long PeakKb(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss;
}

// Notes when the viewport paints, the longest time between two paints, and
// the first paint once the pane has taken in every line.
class PaintGaps final : public QObject {
 public:
  explicit PaintGaps(const velmora::app::ReportPaneWidget& pane) : pane_(pane) {}

  Clock::time_point last = Clock::now();
  double longestMs = 0;
  int paints = 0;
  std::size_t wholeLines = 0;
  bool complete = false;
  Clock::time_point completeAt;

  void Restart() {
    last = Clock::now();
    longestMs = 0;
    paints = 0;
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      const auto now = Clock::now();
      longestMs = std::max(longestMs, Ms(now - last));
      last = now;
      ++paints;
      if (!complete && pane_.ShownLineCount() == wholeLines) {
        complete = true;
        completeAt = now;
        // Quit once this paint is done.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
      }
    }
    return false;
  }

 private:
  const velmora::app::ReportPaneWidget& pane_;
};

// Lines as the pane counts them: one more than its LFs.
std::size_t CountLines(const std::string& bytes) { return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1; }

struct WindowRun {
  double windowMs = 0;
  double longestPaintMs = 0;
  double longestStallMs = 0;
  bool ok = false;
  std::string bytes;
};

// Presses a new page's first button and runs the window until it shows every
// line of the report.
WindowRun StreamIntoNewPage(const std::string& path, std::size_t expectedLines) {
  velmora::app::SelectedFile selected{path};
  velmora::app::CArchivePage page(selected);
  page.resize(900, 700);
  page.show();
  velmora::app::ReportPaneWidget& pane = page.pane();
  QCoreApplication::processEvents();

  PaintGaps gaps(pane);
  gaps.wholeLines = expectedLines;
  pane.viewport()->installEventFilter(&gaps);
  // A 5 ms timer fires late by as long as the event loop is kept busy; the
  // longest time between two of its ticks is the longest the window froze.
  WindowRun result;
  auto lastTick = Clock::now();
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    result.longestStallMs = std::max(result.longestStallMs, Ms(now - lastTick));
    lastTick = now;
  });

  const auto start = Clock::now();
  gaps.Restart();
  lastTick = start;
  ticker.start();
  // "读第一节": the page starts the request on a worker of its own.
  velmora::app::ControlAs<QPushButton>(page, 1002)->click();
  // Gives up should the window never show the whole report.
  QTimer giveUp;
  giveUp.setSingleShot(true);
  QObject::connect(&giveUp, &QTimer::timeout, qApp, &QCoreApplication::quit);
  giveUp.start(60000);
  QCoreApplication::exec();
  const auto end = gaps.complete ? gaps.completeAt : Clock::now();
  ticker.stop();
  pane.viewport()->removeEventFilter(&gaps);

  result.windowMs = Ms(end - start);
  result.longestPaintMs = gaps.longestMs;
  result.ok = gaps.complete;
  // The page waits for its worker as it goes.
  result.bytes = pane.Bytes();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s ARCHIVE.lib\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];

  // The command-line tool first, so its peak memory is the children's alone.
  const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/velmora-report");
  std::vector<double> toolMs;
  for (int run = 0; run < kToolRuns; ++run) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    const auto start = Clock::now();
    process.start(tool, {QStringLiteral("--raw"), QStringLiteral("first-linker"), QString::fromStdString(path)});
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
      std::fprintf(stderr, "%s failed\n", qPrintable(tool));
      return 1;
    }
    toolMs.push_back(Ms(Clock::now() - start));
  }
  std::sort(toolMs.begin(), toolMs.end());
  const long toolPeakKb = PeakKb(RUSAGE_CHILDREN);

  // The whole report, as a pane without a limit holds it: what the window
  // must end up showing. This also brings the file into the page cache.
  velmora::MemoryPane whole(false);
  velmora::MemoryMemberList wholeList;
  velmora::RecordingHexView wholeHex;
  velmora::ArchivePage wholePage{whole, wholeList, wholeHex};
  velmora::ArchiveRequestWorker(velmora::RequestKind::FirstLinkerMember, path, wholePage);
  const std::size_t expectedBytes = whole.text().size();
  const std::size_t expectedLines = CountLines(whole.text());

  // Each run streams into a new page, as the first report after start-up
  // does; the median run counts, and the worst paint gap and stall of all.
  std::vector<WindowRun> runs;
  bool same = true;
  for (int run = 0; run < kWindowRuns; ++run) {
    runs.push_back(StreamIntoNewPage(path, expectedLines));
    same = same && runs.back().ok && runs.back().bytes == whole.text();
    runs.back().bytes.clear();
  }
  const long windowPeakKb = PeakKb(RUSAGE_SELF);
  std::vector<WindowRun> byTime = runs;
  std::sort(byTime.begin(), byTime.end(), [](const WindowRun& a, const WindowRun& b) { return a.windowMs < b.windowMs; });
  const WindowRun& median = byTime[byTime.size() / 2];
  double longestPaintMs = 0;
  double longestStallMs = 0;
  for (const WindowRun& run : runs) {
    longestPaintMs = std::max(longestPaintMs, run.longestPaintMs);
    longestStallMs = std::max(longestStallMs, run.longestStallMs);
  }

  const double toolMedianMs = toolMs[toolMs.size() / 2];
  std::printf("first-linker report of %s: %zu lines, %zu bytes\n", path.c_str(), expectedLines, expectedBytes);
  std::printf("%-38s %12s %14s %14s %10s\n", "", "time", "longest paint", "longest stall", "peak KB");
  for (const WindowRun& run : runs) {
    std::printf("%-38s %9.1f ms %11.1f ms %11.1f ms %10s\n", "window: worker -> archive page pane", run.windowMs,
                run.longestPaintMs, run.longestStallMs, "");
  }
  std::printf("%-38s %9.1f ms %14s %14s %10ld\n", "velmora-report --raw first-linker (median)", toolMedianMs, "-",
              "-", toolPeakKb);
  std::printf("window (median of %d) / tool: %.2f (goal <= 2); longest paint gap %.1f ms (goal <= 100); "
              "longest stall %.1f ms; peak %.0f MB (goal < 1024)\n",
              kWindowRuns, median.windowMs / toolMedianMs, longestPaintMs, longestStallMs,
              static_cast<double>(windowPeakKb) / 1024.0);

  if (!same) std::fprintf(stderr, "the pane does not hold the whole report\n");
  // A goal missed fails the run, so that it is noticed.
  const double peakMb = static_cast<double>(windowPeakKb) / 1024.0;
  bool missed = false;
  const auto check = [&missed](bool met, const char* goal) {
    if (met) return;
    std::printf("missed: %s\n", goal);
    missed = true;
  };
  check(median.windowMs / toolMedianMs <= 2.0, "window / tool <= 2");
  check(longestPaintMs <= 100.0, "longest paint gap <= 100 ms");
  check(peakMb < 1024.0, "peak < 1024 MB");
  return !same ? 1 : missed ? 3 : 0;
}
