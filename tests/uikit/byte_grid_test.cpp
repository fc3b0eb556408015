// The hex grid, and the library's entries that place it and feed it, linked
// in directly so that the grid can be asked what it shows.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "byte_grid.h"
#include "ornaskin.h"

namespace ornaskin {
namespace {

// Byte i holds the low eight bits of i, so the pattern repeats every 256 bytes. Byte 0x10010, for
// example, is 0x10, which is what the offset test expects in its last row.
std::vector<std::uint8_t> Counting(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

// Copies exactly the view's characters, so a literal's closing NUL is not among them: "later"
// gives five bytes.
std::vector<std::uint8_t> Text(std::string_view text) { return {text.begin(), text.end()}; }

// The count narrows to 32 bits, so callers must stay below 4 GiB. An empty vector passes a count
// of 0, and its data() may then be null.
std::shared_ptr<const ByteCopy> Copy(const std::vector<std::uint8_t>& bytes) {
  return std::make_shared<const ByteCopy>(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

// A row from its three columns.
QString Line(const char* offset, const char* hex, const char* text) {
  // 47 is the width of a full hex column: 16 pairs of two digits and 15 blanks between them. A
  // shorter row is padded to it so that its text column starts in the same place. The text itself
  // is not padded.
  return QStringLiteral("%1  %2  %3").arg(QLatin1String(offset), QString::fromLatin1(hex).leftJustified(47),
                                          QLatin1String(text));
}

// Bytes first to last of Counting(), as the grid copies them.
QString HexRun(int first, int last) {
  // Both ends count, so HexRun(3, 5) gives "03 04 05". It matches Counting() only up to 255,
  // because a larger value would print three digits where the byte has two.
  QStringList pairs;
  for (int i = first; i <= last; ++i) pairs << QString::asprintf("%02X", i);
  return pairs.join(QLatin1Char(' '));
}

// A grid on screen with about ten rows in view.
class ShownGrid {
 public:
  // The size is set before the grid is shown, because the tests depend on how many rows fit: cells
  // are clicked and looked up by where they lie in the viewport.
  explicit ShownGrid(const std::vector<std::uint8_t>& bytes) {
    grid.resize(640, 200);
    grid.SetBytes(Copy(bytes));
    grid.show();
  }
  ByteGrid grid;
};

TEST(ByteGrid, RowsShowOffsetsHexAndText) {
  // Twelve letters and eight more bytes make 20, so row 0 is full and row 1 holds four. The added
  // bytes sit on the edges of printable ASCII: 0x20 and 0x7E show as themselves, while 0x1F, 0x7F
  // and 0x80 show as dots.
  std::vector<std::uint8_t> mixed = Text("Hello, grid!");
  mixed.insert(mixed.end(), {0x00, 0x01, 0x7F, 0x80, 0x20, 0x7E, 0x1F, 0xFF});
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    int row;
    // Empty for a row that does not exist, whether it is negative, past the end or in a grid
    // without bytes.
    QString expected;
  } cases[] = {
      {"a full row", mixed, 0,
       Line("00000000", "48 65 6C 6C 6F 2C 20 67 72 69 64 21 00 01 7F 80", "Hello, grid!....")},
      {"the last row, short", mixed, 1, Line("00000010", "20 7E 1F FF", " ~..")},
      {"past the end", mixed, 2, {}},
      {"before the start", mixed, -1, {}},
      {"no bytes", {}, 0, {}},
      {"offsets past 16 bits, one byte left", Counting(0x10011), 0x1001, Line("00010010", "10", ".")},
  };
  for (const auto& c : cases) {
    // The grid is never shown here, so RowText must work from the bytes alone. In the largest case
    // 0x10011 bytes fill rows 0 to 0x1000, and row 0x1001 holds the one byte left.
    ByteGrid grid;
    grid.SetBytes(Copy(c.bytes));
    EXPECT_EQ(grid.RowText(c.row), c.expected) << c.what;
  }
}

TEST(ByteGrid, ScrollsFromTheFirstToTheLastByte) {
  // The counts go from a single byte, through one full row (16) and the first byte of a second
  // (17), to 4096 bytes in 256 rows and 4194304 bytes in 262144 rows.
  for (const std::size_t count : {1u, 16u, 17u, 4096u, 1u << 22}) {
    ShownGrid shown(Counting(count));
    ByteGrid& grid = shown.grid;
    const QRect view = grid.viewport()->rect();
    EXPECT_TRUE(view.contains(grid.HexCellRect(0))) << count;
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    const QRect last = grid.HexCellRect(static_cast<qint64>(count) - 1);
    // Emptiness is checked apart from containment, since a rectangle without area is no visible
    // cell.
    EXPECT_TRUE(!last.isEmpty() && view.contains(last)) << count;
    EXPECT_TRUE(view.contains(grid.TextCellRect(static_cast<qint64>(count) - 1))) << count;
  }
}

TEST(ByteGrid, SelectsWithTheMouseAndCopiesAsHex) {
  enum class Gesture { Click, ShiftClick, Drag };
  enum class Column { Hex, Text };
  const struct {
    const char* what;
    Gesture gesture;
    // Byte indexes, not pixels. A click uses only this end, so its rows repeat the same index in
    // the other. Going backwards must still copy in ascending order: a drag from 40 to 31 gives 1F
    // up to 28.
    int from;
    Column fromColumn;
    int to;
    Column toColumn;
    QString expected;
  } cases[] = {
      {"click in hex", Gesture::Click, 3, Column::Hex, 3, Column::Hex, "03"},
      {"click in text", Gesture::Click, 18, Column::Text, 18, Column::Text, "12"},
      {"shift-click forward", Gesture::ShiftClick, 3, Column::Hex, 18, Column::Text, HexRun(3, 18)},
      {"shift-click back", Gesture::ShiftClick, 18, Column::Text, 3, Column::Hex, HexRun(3, 18)},
      {"drag forward", Gesture::Drag, 5, Column::Hex, 20, Column::Hex, HexRun(5, 20)},
      {"drag back", Gesture::Drag, 40, Column::Text, 31, Column::Hex, HexRun(31, 40)},
  };
  for (const auto& c : cases) {
    ShownGrid shown(Counting(48));
    ByteGrid& grid = shown.grid;
    QWidget* view = grid.viewport();
    // Gives the middle of a cell in viewport coordinates, which is why the mouse events below go
    // to the viewport and not to the grid.
    const auto at = [&](int index, Column column) {
      return (column == Column::Hex ? grid.HexCellRect(index) : grid.TextCellRect(index)).center();
    };
    const QPoint from = at(c.from, c.fromColumn);
    const QPoint to = at(c.to, c.toColumn);
    switch (c.gesture) {
      case Gesture::Click:
        QTest::mouseClick(view, Qt::LeftButton, {}, from);
        break;
      case Gesture::ShiftClick:
        QTest::mouseClick(view, Qt::LeftButton, {}, from);
        QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, to);
        break;
      case Gesture::Drag:
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QTest::mouseMove(view, to);
        QTest::mouseRelease(view, Qt::LeftButton, {}, to);
        break;
    }
    // Set after the gesture and before the copy, so a copy that does nothing leaves this text and
    // fails the comparison.
    QGuiApplication::clipboard()->setText("untouched");
    QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.expected) << c.what;
  }
}

TEST(ByteGrid, ContextMenuCopiesOnlyWithASelectionAndSelectsAll) {
  ShownGrid shown(Counting(20));
  ByteGrid& grid = shown.grid;
  QGuiApplication::clipboard()->setText("untouched");

  // The caller owns the menu. Declared after the grid, it is also destroyed before it.
  std::unique_ptr<QMenu> menu(grid.CreateContextMenu(&grid));
  // Stops the test here if the count differs, because the lines below index both actions.
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_FALSE(menu->actions()[0]->isEnabled());
  menu->actions()[1]->trigger();

  // Built anew after selecting all, so that the copy action's state is taken from the new
  // selection.
  menu.reset(grid.CreateContextMenu(&grid));
  ASSERT_TRUE(menu->actions()[0]->isEnabled());
  menu->actions()[0]->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), HexRun(0, 19));
}

TEST(ByteGrid, PaintsTheSelectionWhereItIsAfterScrolling) {
  ShownGrid shown(Counting(400));
  ByteGrid& grid = shown.grid;
  grid.verticalScrollBar()->setValue(2);
  QWidget* view = grid.viewport();
  QTest::mouseClick(view, Qt::LeftButton, {}, grid.HexCellRect(51).center());
  QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, grid.HexCellRect(53).center());

  // The blanks between two hex pairs hold no glyph, only the background.
  const auto gapAfter = [&](int index) {
    const QRect cell = grid.HexCellRect(index);
    return QPoint((cell.right() + grid.HexCellRect(index + 1).left()) / 2, cell.center().y());
  };
  const QImage image = view->grab().toImage();
  // The selection runs from 51 to 53, so the blanks after 51 and 52 lie inside it, while those
  // after 54 lie between two unselected bytes.
  EXPECT_EQ(image.pixelColor(gapAfter(51)), grid.palette().color(QPalette::Highlight));
  EXPECT_EQ(image.pixelColor(gapAfter(52)), grid.palette().color(QPalette::Highlight));
  EXPECT_EQ(image.pixelColor(gapAfter(54)), grid.palette().color(QPalette::Base));
  EXPECT_EQ(image.pixelColor(gapAfter(19)), grid.palette().color(QPalette::Base));
}

// A page with control 1001 directly on it and control 1003 inside a group.
class Page {
 public:
  // A control's id is its object name in decimal, which is how the attach test looks it up again.
  Page() {
    direct->setObjectName("1001");
    direct->setGeometry(10, 70, 400, 240);
    grouped->setObjectName("1003");
    grouped->setGeometry(5, 20, 200, 100);
  }
  // Searches the whole tree, so a grid inside the group is found too. Null when nothing was
  // attached.
  ByteGrid* Grid() const { return page.findChild<ByteGrid*>(); }

  // Must stay ahead of the pointers below, whose initialisers use it as parent. It deletes those
  // widgets when it goes.
  QWidget page;
  QLineEdit* direct = new QLineEdit(&page);
  QGroupBox* group = new QGroupBox(&page);
  QLineEdit* grouped = new QLineEdit(group);
};

TEST(ByteGrid, SelectRangeScrollsItIntoViewAndClicksReportTheirByte) {
  ShownGrid shown(Counting(4096));
  ByteGrid& grid = shown.grid;
  struct Case {
    qint64 offset, length;
    qint64 start, selected;  // what the grid then holds selected
  };
  const Case cases[] = {
      {0x800, 4, 0x800, 4},       // far below: scrolled to
      {0x10, 2, 0x10, 2},         // above: scrolled back up
      {4094, 10, 4094, 2},        // cut at the end of the data
      {0, 4096, 0, 4096},         // taller than the view: its start shows
      {4096, 1, 0, 0},            // past the end: nothing selected
      {8, 0, 0, 0},               // empty: nothing selected
  };
  // The cases share one grid and their order matters: the second has to scroll back from the
  // first, and the one past the end has to clear the full selection left before it.
  for (const Case& c : cases) {
    grid.SelectRange(c.offset, c.length);
    EXPECT_EQ(grid.SelectionStart(), c.start) << c.offset;
    EXPECT_EQ(grid.SelectionLength(), c.selected) << c.offset;
    if (c.selected > 0) {
      EXPECT_FALSE(grid.HexCellRect(c.start).isEmpty()) << c.offset;
    }
  }
  // A plain click reports its byte; a shift-click extends and reports none.
  grid.SelectRange(0x10, 1);
  std::vector<qint64> clicked;
  QObject::connect(&grid, &ByteGrid::byteClicked, [&clicked](qint64 index) { clicked.push_back(index); });
  // Bytes 0x13 and 0x15 share row 1 with 0x10, which SelectRange has just brought into view, so
  // both cells can be clicked.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.HexCellRect(0x13).center());
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ShiftModifier, grid.HexCellRect(0x15).center());
  EXPECT_EQ(clicked, std::vector<qint64>{0x13});
}

TEST(ByteGridEntries, AttachPutsAGridInPlaceOfTheControl) {
  const struct {
    const char* what;
    bool withPage;
    std::int32_t id;
    std::int32_t result;
  } cases[] = {
      {"a control of the page", true, 1001, 1},
      {"a control inside a group", true, 1003, 1},
      {"no such control", true, 1002, 0},
      {"no page", false, 1001, 0},
  };
  for (const auto& c : cases) {
    Page page;
    EXPECT_EQ(BYTEGRID_Attach(c.withPage ? &page.page : nullptr, c.id), c.result) << c.what;
    ByteGrid* grid = page.Grid();
    ASSERT_EQ(grid != nullptr, c.result == 1) << c.what;
    // The remaining checks need a grid; for the failing cases its absence was the whole test.
    if (grid == nullptr) continue;
    QWidget* control = page.page.findChild<QWidget*>(QString::number(c.id));
    // Geometry is relative to the parent, so the next comparison means something only if both
    // share one. For 1003 that is the group, not the page.
    EXPECT_EQ(grid->parentWidget(), control->parentWidget()) << c.what;
    EXPECT_EQ(grid->geometry(), control->geometry()) << c.what;
    EXPECT_TRUE(control->isHidden()) << c.what;
    // isHidden and not isVisible, because the page is never shown and none of its children could
    // be visible.
    EXPECT_FALSE(grid->isHidden()) << c.what;
    // Attaching again keeps the one grid.
    EXPECT_EQ(BYTEGRID_Attach(&page.page, c.id), 1) << c.what;
    EXPECT_EQ(page.page.findChildren<ByteGrid*>().size(), 1) << c.what;
  }
}

TEST(ByteGridEntries, BytesFromAWorkerAreCopiedBeforeSetDataReturns) {
  Page page;
  ASSERT_EQ(BYTEGRID_Attach(&page.page, 1001), 1);
  std::thread worker([] {
    auto bytes = std::make_unique<std::vector<std::uint8_t>>(Text("from a worker thread"));
    EXPECT_EQ(BYTEGRID_SetData(bytes->data(), static_cast<std::uint32_t>(bytes->size())), 1);
    // The caller's bytes go as soon as the call returns.
    std::fill(bytes->begin(), bytes->end(), 0xEE);
    bytes.reset();
  });
  worker.join();
  // The data came from another thread, so pending events are run here before the grid is read.
  QCoreApplication::processEvents();
  ByteGrid* grid = page.Grid();
  EXPECT_EQ(grid->ByteCount(), 20);
  EXPECT_EQ(grid->RowText(0), Line("00000000", "66 72 6F 6D 20 61 20 77 6F 72 6B 65 72 20 74 68", "from a worker th"));
  EXPECT_EQ(grid->RowText(1), Line("00000010", "72 65 61 64", "read"));
}

TEST(ByteGridEntries, ASecondSetDataReplacesTheFirst) {
  const std::vector<std::uint8_t> first = Counting(4000);
  const std::vector<std::uint8_t> second = Text("later");
  // Once the first bytes are shown, selected and scrolled before the second arrive, and once both
  // calls come before any event is processed.
  for (const bool shownBetween : {true, false}) {
    Page page;
    ASSERT_EQ(BYTEGRID_Attach(&page.page, 1001), 1);
    ByteGrid* grid = page.Grid();
    ASSERT_EQ(BYTEGRID_SetData(first.data(), static_cast<std::uint32_t>(first.size())), 1);
    if (shownBetween) {
      QCoreApplication::processEvents();
      ASSERT_EQ(grid->ByteCount(), 4000);
      grid->SelectAll();
      grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    }
    ASSERT_EQ(BYTEGRID_SetData(second.data(), static_cast<std::uint32_t>(second.size())), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->ByteCount(), 5) << shownBetween;
    EXPECT_EQ(grid->RowText(0), Line("00000000", "6C 61 74 65 72", "later")) << shownBetween;
    // The selection and scroll position belonged to 4000 bytes and would point past the end of
    // five, so both must start afresh.
    EXPECT_FALSE(grid->HasSelection()) << shownBetween;
    EXPECT_EQ(grid->verticalScrollBar()->value(), 0) << shownBetween;
  }
}

TEST(ByteGridEntries, BytesHandedOverBeforeAttachAreShownOnceAttached) {
  const std::vector<std::uint8_t> bytes = Text("early");
  // No page exists yet and the call names none, so the library has to keep the bytes until a grid
  // is attached.
  ASSERT_EQ(BYTEGRID_SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size())), 1);
  QCoreApplication::processEvents();
  Page page;
  ASSERT_EQ(BYTEGRID_Attach(&page.page, 1001), 1);
  // Read without processing events after the attach, so Attach itself must have filled the grid.
  EXPECT_EQ(page.Grid()->RowText(0), Line("00000000", "65 61 72 6C 79", "early"));
}

}  // namespace
}  // namespace ornaskin
