// Streams the first-linker report of a large archive from a worker into the
// archive page's report pane, and times it beside velmora-report --raw on the
// same file. Measures the time until the whole text is in the widget, the
// longest gap between paint events of the pane's viewport, the longest stall
// of the event loop and the peak memory; then how long finding takes in that
// report. The first window run is timed apart and not counted in the ratio
// (the tool's first run is not either); its paint gaps are. Prints the
// figures and a "missed:" line for each goal missed. Exit
// status: 1 when the widget does not end up showing every line or the pane
// lacks bytes, 3 when a goal is missed.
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
#include <functional>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/archive_page.h"
#include "app/selected_file.h"
#include "archive/archive_request.h"
#include "core/code_page.h"
#include "core/memory_page.h"
#include "forms/dialog_builder.h"
#include "pane/pane_document.h"
#include "pane/report_pane_widget.h"

namespace {

using Clock = std::chrono::steady_clock;

// Pairs of runs; the median of nine stands when two or three runs meet a
// passing slowdown of the machine.
constexpr int kRuns = 9;

double Ms(Clock::duration elapsed) { return std::chrono::duration<double, std::milli>(elapsed).count(); }

long PeakKb(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss;
}

// Page faults of this process so far, minor and major: what fresh memory
// costs a run.
long PageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// Notes when the viewport paints, the longest time between two paints, and
// the first paint once the pane has taken in every line.
class PaintGaps final : public QObject {
 public:
  explicit PaintGaps(const velmora::ReportPaneWidget& pane) : pane_(pane) {}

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
  const velmora::ReportPaneWidget& pane_;
};

// Lines as the pane counts them: one more than its LFs.
std::size_t CountLines(const std::string& bytes) { return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1; }

struct WindowRun {
  double windowMs = 0;
  long pageFaults = 0;
  double longestPaintMs = 0;
  double longestStallMs = 0;
  bool ok = false;
  std::string bytes;
};

// Presses a new page's first button and runs the window until it shows every
// line of the report.
WindowRun StreamIntoNewPage(const std::string& path, std::size_t expectedLines) {
  velmora::app::SelectedFile selected{path};
  velmora::app::ArchivePage page(selected);
  page.resize(900, 700);
  page.show();
  velmora::ReportPaneWidget& pane = page.pane();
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

  const long faultsBefore = PageFaults();
  const auto start = Clock::now();
  gaps.Restart();
  lastTick = start;
  ticker.start();
  // "读第一节": the page starts the request on a worker of its own.
  velmora::ControlAs<QPushButton>(page, velmora::ArchiveControl::FirstLinker)->click();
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
  result.pageFaults = PageFaults() - faultsBefore;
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

  const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/velmora-report");
  // One run of the command-line tool, in milliseconds; negative on failure.
  const auto runTool = [&tool, &path] {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    const auto start = Clock::now();
    process.start(tool, {QStringLiteral("--raw"), QStringLiteral("first-linker"), QString::fromStdString(path)});
    if (!process.waitForFinished(-1) || process.exitCode() != 0) return -1.0;
    return Ms(Clock::now() - start);
  };

  // A first run of the tool, before this process holds any report, gives its
  // peak memory: a child forked later starts with this process's pages.
  if (runTool() < 0) {
    std::fprintf(stderr, "%s failed\n", qPrintable(tool));
    return 1;
  }
  const long toolPeakKb = PeakKb(RUSAGE_CHILDREN);

  // The whole report, as a pane without a limit holds it: what the window
  // must end up showing. This also brings the file into the page cache.
  velmora::MemoryPane whole(false);
  velmora::MemoryMemberList wholeList;
  velmora::RecordingHexView wholeHex;
  velmora::ArchivePageControls wholePage{whole, wholeList, wholeHex};
  velmora::ArchiveRequestWorker(velmora::RequestKind::FirstLinkerMember, path, wholePage);
  const std::size_t expectedBytes = whole.text().size();
  const std::size_t expectedLines = CountLines(whole.text());

  // A first window run, not counted, as the tool's first run above is not:
  // the process's first report meets memory that nothing has touched yet
  // (in a virtual machine the host may back it only then). Its time is
  // printed all the same.
  WindowRun firstRun = StreamIntoNewPage(path, expectedLines);
  // Each window run streams into a new page, as a report after start-up
  // does, right after a run of the tool, so that both meet the same load of
  // the machine; the medians count, and the worst paint gap and stall of all.
  std::vector<WindowRun> runs;
  std::vector<double> toolMs;
  std::vector<double> ratios;  // each run over the tool's run before it
  bool same = firstRun.ok && firstRun.bytes == whole.text();
  std::string().swap(firstRun.bytes);
  for (int run = 0; run < kRuns; ++run) {
    toolMs.push_back(runTool());
    if (toolMs.back() < 0) {
      std::fprintf(stderr, "%s failed\n", qPrintable(tool));
      return 1;
    }
    runs.push_back(StreamIntoNewPage(path, expectedLines));
    same = same && runs.back().ok && runs.back().bytes == whole.text();
    std::string().swap(runs.back().bytes);  // its memory too
    ratios.push_back(runs.back().windowMs / toolMs.back());
  }
  const std::vector<double> pairToolMs = toolMs;
  const std::vector<double> pairRatios = ratios;
  std::sort(toolMs.begin(), toolMs.end());
  std::sort(ratios.begin(), ratios.end());
  const long windowPeakKb = PeakKb(RUSAGE_SELF);
  std::vector<WindowRun> byTime = runs;
  std::sort(byTime.begin(), byTime.end(), [](const WindowRun& a, const WindowRun& b) { return a.windowMs < b.windowMs; });
  const WindowRun& median = byTime[byTime.size() / 2];
  // The first run's gaps count too: a user meets them.
  double longestPaintMs = firstRun.longestPaintMs;
  double longestStallMs = firstRun.longestStallMs;
  for (const WindowRun& run : runs) {
    longestPaintMs = std::max(longestPaintMs, run.longestPaintMs);
    longestStallMs = std::max(longestStallMs, run.longestStallMs);
  }

  // Finding in the whole report, as the find bar does: the first match of a
  // text near the end, searched from the start, and counts with and without
  // matching case. Each the median of a few tries.
  velmora::PaneDocument document;
  document.SetText(whole.text());
  struct FindCase {
    const char* what;
    std::function<std::size_t()> run;
  };
  const FindCase finds[] = {
      {"first match of \"Widget_499999\"",
       [&document] {
         const auto match = document.Find("Widget_499999", 0, true, true);
         return match ? match->start : 0;
       }},
      {"count \"bench_method\", match case", [&document] { return document.CountMatches("bench_method", true); }},
      {"count \"BENCH_METHOD\", any case", [&document] { return document.CountMatches("BENCH_METHOD", false); }},
      {"count \"节\"", [&document] { return document.CountMatches(velmora::Utf8ToCp936("节"), true); }},
  };
  std::vector<std::pair<double, std::size_t>> findMs;
  for (const FindCase& find : finds) {
    std::vector<double> tries;
    std::size_t result = 0;
    for (int run = 0; run < 5; ++run) {
      const auto start = Clock::now();
      result = find.run();
      tries.push_back(Ms(Clock::now() - start));
    }
    std::sort(tries.begin(), tries.end());
    findMs.emplace_back(tries[tries.size() / 2], result);
  }

  const double toolMedianMs = toolMs[toolMs.size() / 2];
  std::printf("first-linker report of %s: %zu lines, %zu bytes\n", path.c_str(), expectedLines, expectedBytes);
  std::printf("%-38s %12s %14s %14s %12s %12s %8s\n", "", "time", "longest paint", "longest stall", "page faults",
              "tool before", "ratio");
  std::printf("%-38s %9.1f ms %11.1f ms %11.1f ms %12ld\n", "window, first run (not counted)", firstRun.windowMs,
              firstRun.longestPaintMs, firstRun.longestStallMs, firstRun.pageFaults);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const WindowRun& run = runs[i];
    std::printf("%-38s %9.1f ms %11.1f ms %11.1f ms %12ld %9.1f ms %8.2f\n", "window: worker -> archive page pane",
                run.windowMs, run.longestPaintMs, run.longestStallMs, run.pageFaults, pairToolMs[i], pairRatios[i]);
  }
  std::printf("%-38s %9.1f ms %14s %14s %10ld\n", "velmora-report --raw first-linker (median)", toolMedianMs, "-",
              "-", toolPeakKb);
  for (std::size_t i = 0; i < findMs.size(); ++i) {
    std::printf("find: %-36s %9.1f ms (goal <= 100), result %zu\n", finds[i].what, findMs[i].first,
                findMs[i].second);
  }
  // The goal is judged on the pairs: a tool run and the window run right
  // after it meet the same load, which a machine whose speed drifts from one
  // second to the next does not give the two medians.
  const double pairRatio = ratios[ratios.size() / 2];
  const double worstRatio = ratios.back();
  std::printf("window (median of %d) / tool (median): %.2f\n", kRuns, median.windowMs / toolMedianMs);
  std::printf("window / tool, median of %d run pairs: %.2f (goal <= 1.2), the slowest pair %.2f (goal <= 1.3); "
              "longest paint gap %.1f ms (goal <= 100); longest stall %.1f ms; peak %.0f MB (goal < 1024)\n",
              kRuns, pairRatio, worstRatio, longestPaintMs, longestStallMs,
              static_cast<double>(windowPeakKb) / 1024.0);

  if (!same) std::fprintf(stderr, "the pane does not hold the whole report\n");
  // A goal missed fails the run, so that it is noticed.
  bool missed = false;
  const auto check = [&missed](bool met, const char* goal) {
    if (met) return;
    std::printf("missed: %s\n", goal);
    missed = true;
  };
  for (std::size_t i = 0; i < findMs.size(); ++i) check(findMs[i].first <= 100.0, finds[i].what);
  check(pairRatio <= 1.2, "window / tool <= 1.2, median of the run pairs");
  check(worstRatio <= 1.3, "window / tool <= 1.3 in every run pair");
  check(longestPaintMs <= 100.0, "longest paint gap <= 100 ms");
  check(static_cast<double>(windowPeakKb) / 1024.0 < 1024.0, "peak < 1024 MB");
  return !same ? 1 : missed ? 3 : 0;
}
