// The pane's document: edits and undo, batched appends from several writers,
// and finding in its bytes.
#include <QTest>
#include <algorithm>
#include <charconv>
#include <optional>
#include <random>
#include <thread>

#include "pane/pane_document.h"
#include "pane/pane_text.h"
#include "pane_test_support.h"
#include "qt_test_program.h"

using namespace velmora;
using namespace velmora::pane_test;

class PaneDocumentTest : public QObject {
  Q_OBJECT

 private slots:
  void documentEditsAndUndoKeepTextAndIndex();
  void batchedAppendsKeepEachWritersOrderAndTheLimit();
  void findCountsWhatAPlainSearchFinds();
  void findRespectsCharactersAndWrapsAround();
  void countGoesOnOverAppendsAndStartsOverAfterEdits();
};

void PaneDocumentTest::documentEditsAndUndoKeepTextAndIndex() {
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

void PaneDocumentTest::batchedAppendsKeepEachWritersOrderAndTheLimit() {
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

void PaneDocumentTest::findCountsWhatAPlainSearchFinds() {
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
  // Searches, a piece of the text at a time, find what a plain search finds,
  // forward and back and around, also from next to the pieces' edges.
  const std::string needle = "99: S";
  const std::size_t m = needle.size();
  for (const std::size_t from : {std::size_t{0}, (std::size_t{1} << 20) - 2, (std::size_t{5} << 20) + 1,
                                 report.size() - 3}) {
    std::size_t forward = report.find(needle, from);
    if (forward == std::string::npos) forward = report.find(needle);
    std::size_t backward = from >= m ? report.rfind(needle, from - m) : std::string::npos;
    if (backward == std::string::npos) backward = report.rfind(needle);
    QCOMPARE(document.Find(needle, from, true, true)->start, forward);
    QCOMPARE(document.Find(needle, from, false, true)->start, backward);
  }
}

void PaneDocumentTest::findRespectsCharactersAndWrapsAround() {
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

void PaneDocumentTest::countGoesOnOverAppendsAndStartsOverAfterEdits() {
  PaneDocument document;
  document.SetText("abc ab");
  MatchTally tally;
  while (!document.CountMoreMatches("abc", true, tally)) {
  }
  QCOMPARE(tally.count, std::size_t{1});
  // An append completes the match that the text's end cut.
  document.Append("c abc");
  QVERIFY(document.CountMoreMatches("abc", true, tally));
  QCOMPARE(tally.count, std::size_t{3});
  // An edit voids the count, which starts over.
  document.Select(0, 1);
  QVERIFY(document.ReplaceSelection("x", EditKind::Other));
  QVERIFY(document.CountMoreMatches("abc", true, tally));
  QCOMPARE(tally.count, std::size_t{2});
}

VELMORA_QT_TEST(PaneDocumentTest)
#include "pane_document_test.moc"
