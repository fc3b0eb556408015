// The report pane as an edit box: its line index under edits, the keyboard,
// the clipboard and undo, and a view that follows a streaming report.
#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "core/code_page.h"
#include "pane/pane_document.h"
#include "pane/pane_find_bar.h"
#include "pane/pane_text.h"
#include "pane/report_pane_widget.h"

using namespace velmora;

namespace {

constexpr int kWaitMs = 30000;  // only a ceiling, never a timing claim

std::string Cp(const char* utf8) { return Utf8ToCp936(utf8); }

// The lines of `bytes` as the pane counts them, found the slow way: split at
// each LF, then wherever a line passes `longest` bytes, at the character
// boundary before.
struct Line {
  std::size_t start;
  std::size_t textEnd;
};
std::vector<Line> SplitLines(const std::string& bytes, std::size_t longest) {
  std::vector<Line> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i < bytes.size() && bytes[i] != '\n') continue;
    while (i - start > longest) {
      std::size_t at = start;
      for (;;) {
        const std::size_t next = at + DecodeCp936Char(std::string_view(bytes).substr(at)).length;
        if (next > start + longest) break;
        at = next;
      }
      lines.push_back({start, at});
      start = at;
    }
    const std::size_t end = i < bytes.size() && i > start && bytes[i - 1] == '\r' ? i - 1 : i;
    lines.push_back({start, end});
    start = i + 1;
  }
  return lines;
}

void CheckIndex(const PaneText& text, const std::string& expected, std::size_t bound) {
  QCOMPARE(std::string(text.Bytes()), expected);
  const std::vector<Line> lines = SplitLines(expected, bound);
  QCOMPARE(text.LineCount(), lines.size());
  std::size_t longest = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    QCOMPARE(text.LineStart(i), lines[i].start);
    QCOMPARE(text.LineTextEnd(i), lines[i].textEnd);
    QCOMPARE(text.LineOf(lines[i].start), i);
    longest = std::max(longest, lines[i].textEnd - lines[i].start);
  }
  QCOMPARE(text.LineOf(expected.size()), lines.size() - 1);
  QVERIFY(text.LongestLine() >= longest);
}

// How many pixels of a viewport grab differ from the background, in a band
// of rows (all when `rows` is empty).
int TextPixels(ReportPaneWidget& pane, QRect band = {}) {
  const QImage view = pane.viewport()->grab().toImage();
  const QRgb background = pane.palette().color(QPalette::Base).rgb();
  if (band.isNull()) band = view.rect();
  band &= view.rect();
  int count = 0;
  for (int y = band.top(); y <= band.bottom(); ++y) {
    for (int x = band.left(); x <= band.right(); ++x) count += view.pixel(x, y) != background;
  }
  return count;
}

// Sends one key to the pane.
void Key(ReportPaneWidget& pane, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(&pane, key, modifiers);
}

}  // namespace

class ReportPaneTest : public QObject {
  Q_OBJECT

 private slots:
  void indexFollowsEveryEdit();
  void indexOfAppendedPiecesSplitsLineEnds();
  void documentEditsAndUndoKeepTextAndIndex();
  void keyboardEditsByCharacterAndLine();
  void longLinesShowInPartsButEditAsOne();
  void wordsForCtrlArrowsAndDoubleClick();
  void randomKeysKeepTextAndIndexWhole();
  void undoTakesBackTheLastEdit();
  void pasteIsConvertedAndCutToTheLimit();
  void copyGivesTheSelectionAsText();
  void viewFollowsAStreamingReportAndSetTextGoesToTop();
  void wrapModeDecidesTheHorizontalRange();
  void clickPlacesCaretOnWrappedRows();
  void shortReportAfterALongOneShowsItsFirstLine();
  void horizontalRangeShrinksAfterAWideLine();
  void preeditIsPaintedAtTheCaret();
  void tallWrappedLineScrollsRowByRow();
  void batchedAppendsKeepEachWritersOrderAndTheLimit();
  void findCountsWhatAPlainSearchFinds();
  void findRespectsCharactersAndWrapsAround();
  void findBarSelectsAndScrollsToMatches();
  void saveWritesUtf8OrThePanesOwnBytes();
  void accessibleTextIsThePanesText();
  void caretLineForOtherWidgets();
  void tripleClickAndDragPastTheEdge();
};

void ReportPaneTest::indexFollowsEveryEdit() {
  // Edits of all kinds at random places, each checked against the index
  // found the slow way: line ends split and joined, CR LF, lone LF, lone CR,
  // and lines broken for their length (a bound of 8 bytes here), never
  // inside a double-byte character.
  constexpr std::size_t kLongest = 8;
  PaneText text(kLongest);
  std::string expected;
  std::mt19937 random(7);
  const std::vector<std::string> pieces = {"", "a", "\r\n", "\n", "\r", "xy\r\nz", "\r\n\r\n", "line\nline\r\n",
                                           Cp("中文\r\n"), "abcdefghijklmnopqrstuvwxyz", Cp("一二三四五六七")};
  for (int step = 0; step < 400; ++step) {
    const std::string& piece = pieces[random() % pieces.size()];
    switch (random() % 4) {
      case 0:
        text.Append(piece);
        expected += piece;
        break;
      case 1: {
        const std::size_t at = expected.empty() ? 0 : random() % (expected.size() + 1);
        const std::size_t count = random() % 6;
        text.Replace(at, count, piece);
        expected.replace(at, std::min(count, expected.size() - at), piece);
        break;
      }
      case 2: {
        const std::size_t at = expected.empty() ? 0 : random() % (expected.size() + 1);
        const std::size_t count = random() % 12;
        text.Replace(at, count, {});
        expected.erase(at, std::min(count, expected.size() - at));
        break;
      }
      default:
        if (step % 50 == 0) {
          text.Assign(piece);
          expected = piece;
        }
        break;
    }
    CheckIndex(text, expected, kLongest);
    if (QTest::currentTestFailed()) {
      qWarning("after step %d", step);
      return;
    }
  }
}

void ReportPaneTest::indexOfAppendedPiecesSplitsLineEnds() {
  // A report's pieces end anywhere, even between CR and LF; a large text
  // grows its storage many times over without losing a byte; a long line
  // arriving in pieces is broken where the whole of it would be.
  PaneText text;
  std::string expected;
  for (int i = 0; i < 200000; ++i) {
    const std::string piece = std::to_string(i) + (i % 3 == 0 ? "\r" : "\r\n");
    text.Append(piece);
    expected += piece;
    if (i % 3 == 0) {
      text.Append("\n");
      expected += "\n";
    }
  }
  for (int i = 0; i < 5000; ++i) {
    const std::string piece = i % 2 ? Cp("长行") : "a";
    text.Append(piece);
    expected += piece;
  }
  CheckIndex(text, expected, PaneText::kLongestLine);
  // Set anew after growing large, it starts over.
  text.Append(std::string(std::size_t{6} << 20, 'x'));
  text.Assign("a\r\nb");
  CheckIndex(text, "a\r\nb", PaneText::kLongestLine);
  text.Append("c\n");
  CheckIndex(text, "a\r\nbc\n", PaneText::kLongestLine);
  // A text made after a large one was let go grows into the memory it left,
  // and keeps its bytes across the move.
  PaneText next;
  std::string nextExpected;
  for (int i = 0; i < 100000; ++i) {
    const std::string piece = "line " + std::to_string(i) + "\r\n";
    next.Append(piece);
    nextExpected += piece;
  }
  CheckIndex(next, nextExpected, PaneText::kLongestLine);
}

void ReportPaneTest::documentEditsAndUndoKeepTextAndIndex() {
  // The document alone, as the editor and the workers drive it: appends,
  // replaced selections, undo (which redoes when repeated) and new texts,
  // each checked against a plain string and the index found the slow way.
  PaneDocument document;
  std::string expected;
  struct Edit {
    std::size_t offset;
    std::size_t inserted;
    std::string removed;
  };
  std::optional<Edit> last;
  std::mt19937 random(5);
  const std::vector<std::string> pieces = {"", "a", "\r\n", "\n", "\r", "xy\r\nz", Cp("中文\r\n"),
                                           std::string(5000, 'w'), Cp("一二三")};
  for (int step = 0; step < 300; ++step) {
    const std::string& piece = pieces[random() % pieces.size()];
    switch (random() % 5) {
      case 0:
        document.Append(piece);
        last = Edit{expected.size(), piece.size(), {}};
        expected += piece;
        break;
      case 1:
      case 2: {
        const std::size_t a = random() % (expected.size() + 1);
        const std::size_t c = random() % (expected.size() + 1);
        document.Select(a, c);
        const std::size_t from = std::min(a, c);
        const std::size_t count = std::max(a, c) - from;
        if (document.ReplaceSelection(piece, EditKind::Other)) {
          last = Edit{from, piece.size(), expected.substr(from, count)};
          expected.replace(from, count, piece);
        } else {
          QVERIFY(piece.empty() && count == 0);
        }
        break;
      }
      case 3:
        QCOMPARE(document.Undo(), last.has_value());
        if (last) {
          const std::string taken = expected.substr(last->offset, last->inserted);
          expected.replace(last->offset, last->inserted, last->removed);
          last = Edit{last->offset, last->removed.size(), taken};
        }
        break;
      default:
        if (step % 40 == 0) {
          document.SetText(piece);
          expected = piece;
          last.reset();
        }
        break;
    }
    auto s = document.Lock();
    CheckIndex(s->text, expected, PaneText::kLongestLine);
    QVERIFY(s->caret <= expected.size() && s->anchor <= expected.size());
    if (QTest::currentTestFailed()) {
      qWarning("after step %d", step);
      return;
    }
  }
}

void ReportPaneTest::keyboardEditsByCharacterAndLine() {
  ReportPaneWidget pane;
  pane.resize(300, 200);
  pane.show();
  pane.setFocus();
  pane.SetText(Cp("ab\r\n中c"));
  pane.Flush();
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* text;  // what the pane holds after the key, UTF-8
  };
  const Step steps[] = {
      {Qt::Key_End, Qt::ControlModifier, "ab\r\n中c"},
      {Qt::Key_Left, Qt::NoModifier, "ab\r\n中c"},
      {Qt::Key_Backspace, Qt::NoModifier, "ab\r\nc"},    // the two bytes of 中 go together
      {Qt::Key_Backspace, Qt::NoModifier, "abc"},        // and CR LF as one line end
      {Qt::Key_Return, Qt::NoModifier, "ab\r\nc"},       // Return types CR LF
      {Qt::Key_Up, Qt::NoModifier, "ab\r\nc"},
      {Qt::Key_Home, Qt::NoModifier, "ab\r\nc"},
      {Qt::Key_Delete, Qt::NoModifier, "b\r\nc"},
      {Qt::Key_End, Qt::ShiftModifier, "b\r\nc"},
      {Qt::Key_X, Qt::NoModifier, "x\r\nc"},             // typing replaces the selection
      {Qt::Key_Right, Qt::NoModifier, "x\r\nc"},         // over the line end
      {Qt::Key_Delete, Qt::NoModifier, "x\r\n"},
  };
  for (const Step& step : steps) {
    Key(pane, step.key, step.modifiers);
    QCOMPARE(pane.Bytes(), Cp(step.text));
  }
  QCOMPARE(pane.toPlainText(), QStringLiteral("x\n"));
  QCOMPARE(pane.Selection(), std::make_pair(std::size_t{3}, std::size_t{3}));

  // A read-only pane takes no keystrokes.
  pane.SetReadOnly(true);
  QTest::keyClicks(&pane, "zz");
  Key(pane, Qt::Key_Backspace);
  QCOMPARE(pane.Bytes(), std::string("x\r\n"));
}

void ReportPaneTest::longLinesShowInPartsButEditAsOne() {
  // A line past the bound shows as two, broken before the character that
  // would straddle it; the keys move and delete across the break as within
  // a line, and the text keeps no trace of it.
  constexpr std::size_t kBound = PaneText::kLongestLine;
  ReportPaneWidget pane;
  pane.resize(300, 200);
  pane.show();
  pane.setFocus();
  pane.SetText(std::string(kBound - 1, 'a') + Cp("中") + "bc");
  pane.Flush();
  QCOMPARE(pane.ShownLineCount(), std::size_t{2});
  Key(pane, Qt::Key_End, Qt::ControlModifier);
  Key(pane, Qt::Key_Home);
  QCOMPARE(pane.Selection().second, kBound - 1);
  Key(pane, Qt::Key_Left);
  QCOMPARE(pane.Selection().second, kBound - 2);
  Key(pane, Qt::Key_Right);
  Key(pane, Qt::Key_Right);
  QCOMPARE(pane.Selection().second, kBound + 1);
  Key(pane, Qt::Key_Backspace);
  QCOMPARE(pane.Bytes(), std::string(kBound - 1, 'a') + "bc");
  QCOMPARE(pane.toPlainText(), QString(kBound - 1, u'a') + QStringLiteral("bc"));
  Key(pane, Qt::Key_Home, Qt::ControlModifier);
  Key(pane, Qt::Key_Delete);
  QCOMPARE(pane.TextLength(), std::int64_t{kBound});
  QCOMPARE(pane.ShownLineCount(), std::size_t{1});
}

void ReportPaneTest::wordsForCtrlArrowsAndDoubleClick() {
  ReportPaneWidget pane;
  pane.resize(400, 200);
  pane.show();
  pane.setFocus();
  pane.SetText(Cp("int  名字(bar);\r\nnext"));  // 名字 is one word of four bytes
  pane.Flush();
  // Ctrl+Right stops at the start of each word or run of signs, blanks
  // passed, then at the line end and over it.
  const std::size_t forward[] = {5, 9, 10, 13, 15, 17, 21};
  for (const std::size_t expected : forward) {
    Key(pane, Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(pane.Selection().second, expected);
  }
  const std::size_t back[] = {17, 15, 13, 10, 9, 5, 0, 0};
  for (const std::size_t expected : back) {
    Key(pane, Qt::Key_Left, Qt::ControlModifier);
    QCOMPARE(pane.Selection().second, expected);
  }
  // A double click selects the word under the point.
  QTest::mouseDClick(pane.viewport(), Qt::LeftButton, Qt::NoModifier,
                     QPoint(4 + pane.fontMetrics().horizontalAdvance(QStringLiteral("int  名")), 8));
  QCOMPARE(pane.Selection(), std::make_pair(std::size_t{5}, std::size_t{9}));
}

void ReportPaneTest::randomKeysKeepTextAndIndexWhole() {
  // Random keys over a text with double-byte characters, bytes that are no
  // character, CR LF, lone LF and a line past the length bound, first while
  // a worker appends: the caret never leaves the text, and the shown lines
  // match the bytes.
  ReportPaneWidget pane;
  pane.setLineWrap(true);
  pane.resize(240, 160);
  pane.show();
  pane.setFocus();
  pane.SetText(Cp("第1节\r\n名称：") + "\xFF\x81" + "\nx\r\n" + std::string(5000, 'w') + Cp("尾"));
  pane.Flush();
  QGuiApplication::clipboard()->setText(QStringLiteral("贴\nin"));
  struct Press {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  const Press presses[] = {
      {Qt::Key_Left, Qt::NoModifier},       {Qt::Key_Right, Qt::NoModifier},  {Qt::Key_Up, Qt::NoModifier},
      {Qt::Key_Down, Qt::NoModifier},       {Qt::Key_Home, Qt::NoModifier},   {Qt::Key_End, Qt::NoModifier},
      {Qt::Key_PageUp, Qt::NoModifier},     {Qt::Key_PageDown, Qt::NoModifier},
      {Qt::Key_Left, Qt::ShiftModifier},    {Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Down, Qt::ShiftModifier},
      {Qt::Key_Left, Qt::ControlModifier},  {Qt::Key_Right, Qt::ControlModifier},
      {Qt::Key_Backspace, Qt::NoModifier},  {Qt::Key_Delete, Qt::NoModifier}, {Qt::Key_Return, Qt::NoModifier},
      {Qt::Key_A, Qt::NoModifier},          {Qt::Key_Z, Qt::ControlModifier}, {Qt::Key_V, Qt::ControlModifier},
      {Qt::Key_X, Qt::ControlModifier},     {Qt::Key_Home, Qt::ControlModifier}, {Qt::Key_End, Qt::ControlModifier},
  };
  std::mt19937 random(11);
  std::thread worker([&pane] {
    for (int i = 0; i < 300; ++i) {
      pane.AppendReport(Cp("行") + std::to_string(i) + "\r\n");
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  // A failed check returns early; the worker is joined all the same.
  const std::unique_ptr<std::thread, void (*)(std::thread*)> joined(&worker, [](std::thread* t) {
    if (t->joinable()) t->join();
  });
  for (int step = 0; step < 1500; ++step) {
    const Press& press = presses[random() % std::size(presses)];
    Key(pane, press.key, press.modifiers);
    if (step % 7 == 0) {
      // Chinese arrives from an input method.
      QInputMethodEvent typed;
      typed.setCommitString(QStringLiteral("中"));
      QCoreApplication::sendEvent(&pane, &typed);
    }
    // While the worker writes, the shown lines may lag the bytes; once it
    // is done they must match after every key.
    if (step == 750) worker.join();
    pane.Flush();
    // The selection first: the worker's appends only add bytes after it.
    const auto [anchor, caret] = pane.Selection();
    const std::string bytes = pane.Bytes();
    QVERIFY(anchor <= bytes.size() && caret <= bytes.size());
    if (step >= 750) QCOMPARE(pane.ShownLineCount(), SplitLines(bytes, PaneText::kLongestLine).size());
    if (QTest::currentTestFailed()) {
      qWarning("after step %d", step);
      break;
    }
  }
}

void ReportPaneTest::undoTakesBackTheLastEdit() {
  ReportPaneWidget pane;
  pane.show();
  pane.setFocus();
  pane.SetText("report\r\n");
  pane.AppendReport("more\r\n");
  pane.Flush();
  // Undo takes back the last appended piece; again, it puts it back.
  Key(pane, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(pane.Bytes(), std::string("report\r\n"));
  Key(pane, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(pane.Bytes(), std::string("report\r\nmore\r\n"));
  // Keystrokes in a row go back together; setting the text leaves nothing
  // to undo.
  QTest::keyClicks(&pane, "abc");
  QCOMPARE(pane.Bytes(), std::string("report\r\nmore\r\nabc"));
  Key(pane, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(pane.Bytes(), std::string("report\r\nmore\r\n"));
  pane.SetText("new");
  pane.Flush();
  Key(pane, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(pane.Bytes(), std::string("new"));
}

void ReportPaneTest::pasteIsConvertedAndCutToTheLimit() {
  ReportPaneWidget pane;
  pane.show();
  pane.setFocus();
  pane.SetLimit(9);
  // Line ends become CR LF, text becomes code page 936; what passes the limit
  // is cut, never inside a character or a line end.
  QGuiApplication::clipboard()->setText(QStringLiteral("ab\n中文\r\nxyz"));
  Key(pane, Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(pane.Bytes(), Cp("ab\r\n中文"));
  pane.SetText({});
  pane.SetLimit(7);
  Key(pane, Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(pane.Bytes(), Cp("ab\r\n中"));
  pane.SetText("a");
  pane.SetLimit(2);
  QGuiApplication::clipboard()->setText(QStringLiteral("\r\n"));
  Key(pane, Qt::Key_End, Qt::ControlModifier);
  Key(pane, Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(pane.Bytes(), std::string("a"));
}

void ReportPaneTest::copyGivesTheSelectionAsText() {
  ReportPaneWidget pane;
  pane.show();
  pane.setFocus();
  pane.SetText(Cp("第1节\r\nbad:") + "\xFF\r\nend");
  pane.Flush();
  Key(pane, Qt::Key_A, Qt::ControlModifier);
  Key(pane, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("第1节\nbad:\uFFFD\nend"));
  // Shift with arrows selects by character: the first line's two characters.
  Key(pane, Qt::Key_Home, Qt::ControlModifier);
  Key(pane, Qt::Key_Right, Qt::ShiftModifier);
  Key(pane, Qt::Key_Right, Qt::ShiftModifier);
  Key(pane, Qt::Key_X, Qt::ControlModifier);
  QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("第1"));
  QCOMPARE(pane.Bytes(), Cp("节\r\nbad:") + "\xFF\r\nend");
}

void ReportPaneTest::viewFollowsAStreamingReportAndSetTextGoesToTop() {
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

void ReportPaneTest::wrapModeDecidesTheHorizontalRange() {
  for (const bool wrap : {false, true}) {
    ReportPaneWidget pane;
    pane.setLineWrap(wrap);
    pane.resize(200, 200);
    pane.show();
    pane.SetText(std::string(500, 'x') + "\r\nshort");
    pane.Flush();
    QCOMPARE(pane.horizontalScrollBar()->maximum() > 0, !wrap);
  }
}

void ReportPaneTest::clickPlacesCaretOnWrappedRows() {
  ReportPaneWidget pane;
  pane.setLineWrap(true);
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

void ReportPaneTest::shortReportAfterALongOneShowsItsFirstLine() {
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

void ReportPaneTest::horizontalRangeShrinksAfterAWideLine() {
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

void ReportPaneTest::preeditIsPaintedAtTheCaret() {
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

void ReportPaneTest::tallWrappedLineScrollsRowByRow() {
  // One line that wraps to hundreds of rows in a narrow pane: the bar's
  // steps and the wheel move through it a row at a time, and back.
  ReportPaneWidget pane;
  pane.setLineWrap(true);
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

void ReportPaneTest::batchedAppendsKeepEachWritersOrderAndTheLimit() {
  // Writers append pieces while another reads: each writer sees its own
  // pieces at once, every piece arrives whole and in its writer's order,
  // and the limit ends where raising it piece by piece would.
  PaneDocument document;
  constexpr int kWriters = 3;
  constexpr int kPieces = 20000;
  std::atomic<bool> ownPiecesSeen = true;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&document, &ownPiecesSeen, w] {
      std::size_t written = 0;
      for (int i = 0; i < kPieces; ++i) {
        const std::string piece = std::to_string(w) + ":" + std::to_string(i) + "\r\n";
        document.Append(piece);
        written += piece.size();
        if (i % 1000 == 0 && document.Length() < written) ownPiecesSeen = false;
      }
      if (w == 0) document.EndWrites();
    });
  }
  std::size_t seen = 0;
  for (int i = 0; i < 200; ++i) {
    const std::size_t now = document.Length();
    QVERIFY(now >= seen);
    seen = now;
  }
  for (std::thread& writer : writers) writer.join();
  QVERIFY(ownPiecesSeen);
  const std::string text = document.Bytes();
  std::vector<int> next(kWriters, 0);
  std::size_t lines = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    QVERIFY(end != std::string::npos);
    const std::string line = text.substr(at, end - at);
    const std::size_t colon = line.find(':');
    QVERIFY(colon != std::string::npos);
    const int w = std::stoi(line.substr(0, colon));
    QCOMPARE(std::stoi(line.substr(colon + 1)), next[w]++);
    ++lines;
    at = end + 2;
  }
  QCOMPARE(lines, std::size_t{kWriters * kPieces});
  QCOMPARE(static_cast<std::int64_t>(document.Limit()),
           velmora::LimitThatHolds(velmora::kDefaultPaneLimit, static_cast<std::int64_t>(text.size())));
  // The last piece is what undo takes back.
  document.Append("tail");
  QVERIFY(document.Undo());
  QCOMPARE(document.Bytes(), text);
}

void ReportPaneTest::findCountsWhatAPlainSearchFinds() {
  // A million-line report: the count of each needle matches a plain search
  // of the same bytes (the needles start with bytes that no double-byte
  // character ends with, so a plain search finds no false match).
  std::string report;
  report.reserve(std::size_t{40} << 20);
  const std::string section = Cp("第");
  const std::string name = Cp(" 名称");
  char number[16];
  const auto append = [&report, &number](std::uint32_t value, int base) {
    const auto end = std::to_chars(number, number + sizeof number, value, base).ptr;
    report.append(number, end);
  };
  for (std::uint32_t i = 0; i < 1000000; ++i) {
    report += section;
    append(i, 10);
    report += ": Symbol_";
    append(i % 977, 10);
    report += " 0x";
    append(i * 2654435761u, 16);
    if (i % 5 == 0) report += name;
    report += "\r\n";
  }
  PaneDocument document;
  document.SetText(report);
  const auto plainCount = [](const std::string& hay, const std::string& needle) {
    std::size_t count = 0;
    for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + needle.size())) {
      ++count;
    }
    return count;
  };
  const std::string needles[] = {"0x1", Cp(" 名称"), "99: S"};
  for (const std::string& needle : needles) {
    QCOMPARE(document.CountMatches(needle, true), plainCount(report, needle));
  }
  // The report spells it one way only, so either case finds the same.
  QCOMPARE(document.CountMatches(": SYMBOL_97 ", false), plainCount(report, ": Symbol_97 "));
  QCOMPARE(document.CountMatches(": SYMBOL_97 ", true), std::size_t{0});
}

void ReportPaneTest::findRespectsCharactersAndWrapsAround() {
  PaneDocument document;
  // 第第 holds DA B5 across its two characters; 0x81 0x41 and 0x81 0x61 are
  // two characters whose second bytes are letters.
  document.SetText(Cp("第第") + "\x81\x61" + " abc ABC");
  QCOMPARE(document.CountMatches("\xDA\xB5", true), std::size_t{0});
  QCOMPARE(document.CountMatches("\x81\x41", false), std::size_t{0});
  QCOMPARE(document.CountMatches("abc", false), std::size_t{2});
  const auto at = [&document](std::size_t from, bool forward) {
    const auto match = document.Find("abc", from, forward, false);
    return match ? match->start : SIZE_MAX;
  };
  QCOMPARE(at(0, true), std::size_t{7});
  QCOMPARE(at(8, true), std::size_t{11});
  QCOMPARE(at(12, true), std::size_t{7});    // wraps to the start
  QCOMPARE(at(14, false), std::size_t{11});  // ending at or before 14
  QCOMPARE(at(13, false), std::size_t{7});
  QCOMPARE(at(9, false), std::size_t{11});   // wraps to the end
  QVERIFY(!document.Find("xyz", 0, true, false));
}

void ReportPaneTest::findBarSelectsAndScrollsToMatches() {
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

void ReportPaneTest::saveWritesUtf8OrThePanesOwnBytes() {
  ReportPaneWidget pane;
  const std::string bytes = Cp("第1节\r\nbad:") + "\xFF\r\nend";
  pane.SetText(bytes);
  QTemporaryDir dir;
  const auto read = [](const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(unreadable)");
  };
  QVERIFY(pane.SaveTo(dir.filePath("utf8.txt"), ReportPaneWidget::SaveFormat::Utf8Lf));
  QCOMPARE(read(dir.filePath("utf8.txt")), std::string("第1节\nbad:\uFFFD\nend"));
  QVERIFY(pane.SaveTo(dir.filePath("own.txt"), ReportPaneWidget::SaveFormat::PaneBytes));
  QCOMPARE(read(dir.filePath("own.txt")), bytes);
  // A place that cannot be written says why.
  QString error;
  QVERIFY(!pane.SaveTo(dir.path(), ReportPaneWidget::SaveFormat::Utf8Lf, &error));
  QVERIFY(!error.isEmpty());
  // "另存为...": a name typed without an ending gets ".txt", in UTF-8 by default.
  QTimer answer;
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&answer, &dir] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    answer.stop();
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    dialog->selectFile(dir.filePath("report"));
    static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
  });
  answer.start();
  pane.SaveAs();
  QCOMPARE(read(dir.filePath("report.txt")), std::string("第1节\nbad:\uFFFD\nend"));
}

void ReportPaneTest::accessibleTextIsThePanesText() {
  ReportPaneWidget pane;
  pane.show();
  pane.setFocus();
  pane.SetText(Cp("第1节\r\n名称：abc\r\nend"));
  pane.Flush();
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&pane);
  QVERIFY(accessible);
  QAccessibleTextInterface* text = accessible->textInterface();
  QVERIFY(text);
  QCOMPARE(text->characterCount(), static_cast<int>(pane.toPlainText().size()));
  QCOMPARE(text->text(0, text->characterCount()), pane.toPlainText());
  // The caret and the selection, in characters.
  Key(pane, Qt::Key_Down);
  Key(pane, Qt::Key_Right, Qt::ShiftModifier);
  Key(pane, Qt::Key_Right, Qt::ShiftModifier);
  QCOMPARE(text->cursorPosition(), 6);
  int start = 0;
  int end = 0;
  text->selection(0, &start, &end);
  QCOMPARE(std::make_pair(start, end), std::make_pair(4, 6));
  QCOMPARE(text->textAtOffset(5, QAccessible::LineBoundary, &start, &end), QStringLiteral("名称：abc\n"));
  text->setSelection(0, 7, 10);
  QCOMPARE(pane.Selection(), std::make_pair(std::size_t{13}, std::size_t{16}));
}

void ReportPaneTest::caretLineForOtherWidgets() {
  // The caret's whole line, a line under a point, and a signal when either
  // may have changed.
  ReportPaneWidget pane;
  pane.resize(300, 200);
  pane.show();
  QSignalSpy moved(&pane, &ReportPaneWidget::caretMoved);
  pane.SetText(Cp("?foo@@YAXXZ\r\n") + std::string(5000, 'a') + "\r\nlast");
  pane.Flush();
  QVERIFY(!moved.isEmpty());
  QCOMPARE(pane.caretLineBytes(), QByteArray("?foo@@YAXXZ"));
  const int row = pane.fontMetrics().height();
  // The second line is one of 5000 bytes, shown as two: it is given whole.
  QCOMPARE(pane.lineBytesAt(QPoint(5, row + row / 2)), QByteArray(5000, 'a'));
  QCOMPARE(pane.lineBytesAt(QPoint(5, 2 * row + row / 2)), QByteArray(5000, 'a'));
  QCOMPARE(pane.lineBytesAt(QPoint(5, 3 * row + row / 2)), QByteArray("last"));
  QVERIFY(pane.lineBytesAt(QPoint(5, pane.viewport()->height() - 2)).isEmpty());
  moved.clear();
  QTest::mouseClick(pane.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 3 * row + row / 2));
  QCOMPARE(moved.count(), 1);
  QCOMPARE(pane.caretLineBytes(), QByteArray("last"));
  moved.clear();
  pane.AppendReport("\r\nmore");
  pane.Flush();
  QCOMPARE(moved.count(), 1);
  QCOMPARE(pane.caretLineBytes(), QByteArray("more"));
}

void ReportPaneTest::tripleClickAndDragPastTheEdge() {
  ReportPaneWidget pane;
  pane.resize(300, 150);
  pane.show();
  std::string text;
  for (int i = 0; i < 200; ++i) text += "word " + std::to_string(i) + "\r\n";
  pane.SetText(text);
  pane.Flush();
  // A double click selects a word; a third click the whole line.
  const QPoint point(6, pane.fontMetrics().height() / 2);
  QTest::mouseDClick(pane.viewport(), Qt::LeftButton, Qt::NoModifier, point);
  QCOMPARE(pane.Selection(), std::make_pair(std::size_t{0}, std::size_t{4}));
  QTest::mousePress(pane.viewport(), Qt::LeftButton, Qt::NoModifier, point);
  QTest::mouseRelease(pane.viewport(), Qt::LeftButton, Qt::NoModifier, point);
  QCOMPARE(pane.Selection(), std::make_pair(std::size_t{0}, std::size_t{6}));
  if (QGuiApplication::clipboard()->supportsSelection()) {
    QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("word 0"));
  }
  // Held below the view, the selection scrolls on by itself.
  QTest::mousePress(pane.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(6, 4));
  QMouseEvent below(QEvent::MouseMove, QPointF(6, pane.viewport()->height() + 20),
                    pane.viewport()->mapToGlobal(QPointF(6, pane.viewport()->height() + 20)), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(pane.viewport(), &below);
  QTRY_VERIFY_WITH_TIMEOUT(pane.TopLine() > 5, kWaitMs);
  QTest::mouseRelease(pane.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(6, 4));
  const std::size_t top = pane.TopLine();
  QVERIFY(pane.Selection().first == 0 && pane.Selection().second > text.find("word 5\r"));
  QCoreApplication::processEvents();
  QCOMPARE(pane.TopLine(), top);  // stops with the button
}

QTEST_MAIN(ReportPaneTest)
#include "report_pane_test.moc"
