// Times the hex grid on 256 MiB: BYTEGRID_SetData against one plain copy of
// the same bytes, then repaints while scrolling from the top to the end.
// Prints the figures and checks nothing.
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "byte_grid.h"
#include "ornaskin.h"

namespace {

using Clock = std::chrono::steady_clock;

// 256 * 2^20 = 268435456 bytes, which still fits a signed 32-bit int.
constexpr std::uint32_t kCount = 256u << 20;
constexpr int kRuns = 5;
constexpr int kSteps = 200;

double Ms(Clock::duration elapsed) { return std::chrono::duration<double, std::milli>(elapsed).count(); }

double TimeMs(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return Ms(Clock::now() - start);
}

// Timings of one kind, kept in the order taken. The statistics need at least one sample: on an
// empty set they would dereference end() or divide by zero.
struct Figures {
  std::vector<double> samples;
  void Add(double ms) { samples.push_back(ms); }
  double Min() const { return *std::min_element(samples.begin(), samples.end()); }
  double Max() const { return *std::max_element(samples.begin(), samples.end()); }
  // Sorts a copy, so `samples` keeps its order. Five runs give index 2, the true middle; an even
  // count would give the upper of the two middle values.
  double Median() const {
    std::vector<double> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
  double Mean() const {
    double sum = 0;
    for (const double ms : samples) sum += ms;
    return sum / static_cast<double>(samples.size());
  }
};

void PrintRuns(const char* what, const Figures& figures) {
  std::printf("%-44s min %8.1f ms   median %8.1f ms\n", what, figures.Min(), figures.Median());
}

void PrintRepaints(const char* what, const Figures& figures) {
  std::printf("%-44s max %8.2f ms   mean %8.2f ms   (%zu repaints)\n", what, figures.Max(), figures.Mean(),
              figures.samples.size());
}

// Counts the viewport's paint events, so every timed repaint is known to
// have painted.
class PaintCounter final : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // False lets the event go on to the viewport, so counting does not stop the painting.
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Has to come before QApplication is constructed, which picks the platform plugin; a value
  // already set by the user wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  std::vector<std::uint8_t> source(kCount);
  // The product alone repeats every 256 bytes; the shifted term changes the pattern every 512, so
  // byte 0 is 0 and byte 512 is 1.
  for (std::uint32_t i = 0; i < kCount; ++i) source[i] = static_cast<std::uint8_t>(i * 131u ^ (i >> 9));
  volatile std::uint8_t sink = 0;

  // The copy SetData has to make: into fresh memory, and into memory already
  // touched once, which is the fastest a copy gets.
  Figures freshCopy, warmCopy, setData, shown;
  // make_unique zeroes the array, so its pages are already touched before the first warm copy.
  auto warm = std::make_unique<std::uint8_t[]>(kCount);
  for (int run = 0; run < kRuns; ++run) {
    freshCopy.Add(TimeMs([&] {
      // Left uninitialised, so the cost of first touching the pages falls inside the timed memcpy;
      // freeing the block is timed as well.
      auto copy = std::make_unique_for_overwrite<std::uint8_t[]>(kCount);
      std::memcpy(copy.get(), source.data(), kCount);
      // Reading a copied byte into a volatile keeps the compiler from dropping the copy as unused.
      sink = sink + copy[kCount - 1];
    }));
    warmCopy.Add(TimeMs([&] { std::memcpy(warm.get(), source.data(), kCount); }));
    sink = sink + warm[kCount / 2];
  }
  warm.reset();

  // The archive page's control 1001, with the grid put in its place.
  QWidget page;
  page.resize(900, 700);
  auto* control = new QLineEdit(&page);
  control->setObjectName("1001");
  control->setGeometry(10, 10, 880, 680);
  page.show();
  if (ORNA_Init(&page) != 1 || BYTEGRID_Attach(&page, 1001) != 1) return 1;
  auto* grid = page.findChild<ornaskin::ByteGrid*>();

  // Each run replaces the bytes of the one before, as requests do.
  for (int run = 0; run < kRuns; ++run) {
    // Loading is timed in two parts: the call itself, then the event processing after it. The byte
    // count is checked only after both.
    setData.Add(TimeMs([&] { BYTEGRID_SetData(source.data(), kCount); }));
    shown.Add(TimeMs([&] { QCoreApplication::processEvents(); }));
    if (grid->ByteCount() != kCount) return 1;
  }
  source.clear();
  source.shrink_to_fit();

  PaintCounter counter;
  // Installed after loading, so paints from showing the page and setting the data are not counted.
  grid->viewport()->installEventFilter(&counter);
  QScrollBar* bar = grid->verticalScrollBar();
  // Only the repaint is timed, not the move. repaint() paints before it returns, whereas update()
  // would merely queue the work and leave the timer nothing to measure.
  const auto repaintAt = [&](Figures& figures, const std::function<void()>& move) {
    move();
    figures.Add(TimeMs([&] { grid->viewport()->repaint(); }));
  };
  Figures pageDowns, wholeWay, wholeWaySelected;
  bar->setValue(0);
  for (int step = 0; step < kSteps; ++step) {
    repaintAt(pageDowns, [&] { bar->triggerAction(QAbstractSlider::SliderPageStepAdd); });
  }
  const auto topToEnd = [&](Figures& figures) {
    // Both ends are included, so 200 steps give 201 samples.
    for (int step = 0; step <= kSteps; ++step) {
      // Multiplying first keeps the steps even, and needs 64 bits: a maximum above about 10.7
      // million times 200 overflows an int.
      repaintAt(figures, [&] { bar->setValue(static_cast<int>(static_cast<qint64>(bar->maximum()) * step / kSteps)); });
    }
  };
  topToEnd(wholeWay);
  // The same walk is repeated with everything selected, so the two sets of figures differ only by
  // the selection.
  grid->SelectAll();
  topToEnd(wholeWaySelected);

  std::printf("hex grid on %u bytes (256 MiB), %d runs; %d rows, %d in view\n", kCount, kRuns, grid->RowCount(),
              bar->pageStep());
  PrintRuns("memcpy into fresh memory", freshCopy);
  PrintRuns("memcpy into touched memory", warmCopy);
  PrintRuns("BYTEGRID_SetData, until it returns", setData);
  PrintRuns("then until the grid holds the bytes", shown);
  PrintRepaints("repaint, 200 page-downs from the top", pageDowns);
  PrintRepaints("repaint, top to end in 200 steps", wholeWay);
  PrintRepaints("repaint, top to end, everything selected", wholeWaySelected);
  const std::size_t repaints = pageDowns.samples.size() + wholeWay.samples.size() + wholeWaySelected.samples.size();
  std::printf("paint events: %d for %zu repaints\n", counter.paints, repaints);
  // Expects at least 200 + 201 + 201 = 602 paint events. Extra ones are accepted, but fewer mean
  // that some timed repaint painted nothing, and the exit status is 1.
  return counter.paints >= static_cast<int>(repaints) ? 0 : 1;
}
