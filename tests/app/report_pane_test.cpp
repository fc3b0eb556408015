// The report pane as an edit box: its line index under edits, the keyboard,
// the clipboard and undo, and a view that follows a streaming report.
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QScrollBar>
#include <QTest>
#include <chrono>
#include <iterator>
#include <memory>
#include <random>
#include <thread>

#include "app/pane_text.h"
#include "app/report_pane_widget.h"
#include "archive/code_page.h"

using namespace velmora;
using namespace velmora::app;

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
  pane.setReadOnly(true);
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

QTEST_MAIN(ReportPaneTest)
#include "report_pane_test.moc"
