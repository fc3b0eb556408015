// What the pane tests share: the wait ceiling, code page text, the line
// index worked out the slow way, the pixels a view paints, and keys.
#pragma once

#include <QImage>
#include <QPalette>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "core/code_page.h"
#include "pane/pane_text.h"
#include "pane/report_pane_widget.h"

namespace velmora::pane_test {

inline constexpr int kWaitMs = 30000;  // only a ceiling, never a timing claim

inline std::string Cp(const char* utf8) { return Utf8ToCp936(utf8); }

// The lines of `bytes` as the pane counts them, found the slow way: split at
// each LF, then wherever a line passes `longest` bytes, at the character
// boundary before.
struct Line {
  std::size_t start;
  std::size_t textEnd;
};
inline std::vector<Line> SplitLines(const std::string& bytes, std::size_t longest) {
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

inline void CheckIndex(const PaneText& text, const std::string& expected, std::size_t bound) {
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
inline int TextPixels(ReportPaneWidget& pane, QRect band = {}) {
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
inline void Key(ReportPaneWidget& pane, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(&pane, key, modifiers);
}

}  // namespace velmora::pane_test
