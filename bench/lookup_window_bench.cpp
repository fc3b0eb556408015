// Times a look-up in the window: from the press of "查找" on the archive page
// to the caret on the defining symbol's line, with the member analysed into
// the pane and its bytes handed to the hex view, for each name given. The
// first run of each name is timed apart (cold caches); the median of the
// next nine counts. Prints a "missed:" line when a median reaches 100 ms;
// exit status 3 then, 1 when a look-up never arrives.
//
//   velmora-lookup-window-bench ARCHIVE.lib NAME...
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/archive_page.h"
#include "forms/dialog_builder.h"
#include "app/main_dialog.h"
#include "uikit/uikit_binding.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 9;
constexpr double kGoalMs = 100.0;
constexpr velmora::MainControl kLibAnalysisButton = velmora::MainControl::ArchiveAnalysis;
constexpr velmora::ArchiveControl kNameField = velmora::ArchiveControl::LookUpName;
constexpr velmora::ArchiveControl kFindButton = velmora::ArchiveControl::LookUp;

double Ms(Clock::duration elapsed) { return std::chrono::duration<double, std::milli>(elapsed).count(); }

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: velmora-lookup-window-bench ARCHIVE NAME...\n");
    return 2;
  }
  using namespace velmora::app;
  using velmora::ControlAs;
  velmora::UiKitBinding binding;
  MainDialog main(&binding);
  main.show();
  ControlAs<QPushButton>(main, kLibAnalysisButton)->click();
  main.DropPaths({QString::fromLocal8Bit(argv[1])});
  ArchivePage& page = main.archivePage();
  bool shown = false;
  QObject::connect(&page, &ArchivePage::definitionShown, &page, [&shown] { shown = true; });

  // One look-up from the press to the caret on the line; negative when it
  // never arrives.
  const auto lookUp = [&](const char* name) {
    ControlAs<QLineEdit>(page, kNameField)->setText(QString::fromLatin1(name));
    shown = false;
    const auto start = Clock::now();
    ControlAs<QPushButton>(page, kFindButton)->click();
    // Waits without spinning, so the worker has the processor.
    QEventLoop loop;
    const auto quit = QObject::connect(&page, &ArchivePage::definitionShown, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    if (!shown) loop.exec();
    QObject::disconnect(quit);
    return shown ? Ms(Clock::now() - start) : -1.0;
  };

  int status = 0;
  for (int i = 2; i < argc; ++i) {
    const double first = lookUp(argv[i]);
    std::vector<double> times;
    for (int run = 0; run < kRuns && first >= 0; ++run) times.push_back(lookUp(argv[i]));
    if (first < 0 || std::any_of(times.begin(), times.end(), [](double t) { return t < 0; })) {
      std::printf("velmora-lookup-window-bench: the look-up of %s never reached its line\n", argv[i]);
      return 1;
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("window look-up of %-40s first %.1f ms, median %.1f ms of %d, slowest %.1f ms (goal < %.0f ms)\n",
                argv[i], first, median, kRuns, times.back(), kGoalMs);
    if (median >= kGoalMs) {
      std::printf("missed: window look-up of %s < %.0f ms\n", argv[i], kGoalMs);
      status = 3;
    }
  }
  return status;
}
