// Streams the first-linker report of a large archive from a worker into the
// archive page's report pane, and times it beside velmora-report --raw on the
// same file. Measures the time until the whole text is in the widget, the
// longest gap between paint events of the pane's viewport, the longest stall
// of the event loop and the peak memory. Prints the figures and checks only
// that the widget ends up with every line.
//
//   velmora-pane-bench ARCHIVE.lib
#include <sys/resource.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/archive_page.h"
#include "app/report_pane_widget.h"
#include "app/selected_file.h"
#include "archive/archive_request.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kToolRuns = 3;

double Ms(Clock::duration elapsed) { return std::chrono::duration<double, std::milli>(elapsed).count(); }

long PeakKb(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss;
}

// Notes when the viewport paints, and the longest time between two paints.
class PaintGaps final : public QObject {
 public:
  Clock::time_point last = Clock::now();
  double longestMs = 0;
  int paints = 0;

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
    }
    return false;
  }
};

std::size_t CountLines(const std::string& bytes) {
  std::size_t lines = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == '\r' && bytes[i + 1] == '\n') ++lines;
  }
  return lines;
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

  velmora::app::SelectedFile selected{path};
  velmora::app::CArchivePage page(selected);
  page.resize(900, 700);
  page.show();
  velmora::app::ReportPaneWidget& pane = page.pane();
  QCoreApplication::processEvents();

  PaintGaps gaps;
  pane.viewport()->installEventFilter(&gaps);
  // A timer of interval 0 fires whenever the event loop is free; the longest
  // time between two of its ticks is the longest the window was frozen.
  double longestStallMs = 0;
  auto lastTick = Clock::now();
  QTimer ticker;
  ticker.setInterval(0);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    longestStallMs = std::max(longestStallMs, Ms(now - lastTick));
    lastTick = now;
  });

  // The request the page's first button starts, on a thread of its own, with
  // the page's own controls.
  velmora::ArchivePage target{pane, page.memberList(), page.hexView()};
  std::atomic<bool> workerDone = false;
  bool workerOk = false;
  std::size_t expectedLines = 0;
  std::size_t expectedBytes = 0;
  bool complete = false;
  Clock::time_point workerEnd;

  const auto start = Clock::now();
  gaps.Restart();
  lastTick = start;
  ticker.start();
  std::thread worker([&] {
    workerOk = velmora::ArchiveRequestWorker(velmora::RequestKind::FirstLinkerMember, path, target);
    workerEnd = Clock::now();
    workerDone = true;
  });

  // The text is in the widget when the widget has as many lines as the model.
  QTimer watch;
  watch.setInterval(5);
  bool counted = false;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!workerDone) return;
    if (!counted) {
      const std::string bytes = pane.Bytes();
      expectedBytes = bytes.size();
      expectedLines = CountLines(bytes);
      counted = true;
    }
    if (static_cast<std::size_t>(pane.document()->blockCount()) > expectedLines) {
      complete = true;
      QCoreApplication::quit();
    }
  });
  watch.start();
  QCoreApplication::exec();
  const auto end = Clock::now();
  // One more turn of the loop, so the last text is painted too.
  QCoreApplication::processEvents();
  ticker.stop();
  worker.join();
  const long windowPeakKb = PeakKb(RUSAGE_SELF);

  const double windowMs = Ms(end - start);
  const double workerMs = Ms(workerEnd - start);
  const double toolMedianMs = toolMs[toolMs.size() / 2];
  std::printf("first-linker report of %s: %zu lines, %zu bytes\n", path.c_str(), expectedLines, expectedBytes);
  std::printf("%-38s %12s %14s %14s %10s\n", "", "time", "longest paint", "longest stall", "peak KB");
  std::printf("%-38s %9.1f ms %11.1f ms %11.1f ms %10ld\n", "window: worker -> archive page pane", windowMs,
              gaps.longestMs, longestStallMs, windowPeakKb);
  std::printf("%-38s %9.1f ms %14s %14s %10s\n", "  of which the worker ran", workerMs, "", "", "");
  std::printf("%-38s %9.1f ms %14s %14s %10ld\n", "velmora-report --raw first-linker", toolMedianMs, "-", "-",
              toolPeakKb);
  std::printf("window / tool: %.2f (goal <= 2); longest paint gap %.1f ms (goal <= 100); %d paints; "
              "peak %.0f MB (goal < 1024)\n",
              windowMs / toolMedianMs, gaps.longestMs, gaps.paints, static_cast<double>(windowPeakKb) / 1024.0);

  // The widget holds every line of the report.
  const bool whole = workerOk && complete && expectedLines > 0;
  if (!whole) std::fprintf(stderr, "the pane does not hold the whole report\n");
  return whole ? 0 : 1;
}
