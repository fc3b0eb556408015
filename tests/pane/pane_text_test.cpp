// The pane's text and its line index under every edit.
#include <QTest>
#include <algorithm>
#include <random>

#include "pane/pane_text.h"
#include "pane_test_support.h"
#include "qt_test_program.h"

using namespace velmora;
using namespace velmora::pane_test;

class PaneTextTest : public QObject {
  Q_OBJECT

 private slots:
  void indexFollowsEveryEdit();
  void indexOfAppendedPiecesSplitsLineEnds();
};

void PaneTextTest::indexFollowsEveryEdit() {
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

void PaneTextTest::indexOfAppendedPiecesSplitsLineEnds() {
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

VELMORA_QT_TEST(PaneTextTest)
#include "pane_text_test.moc"
