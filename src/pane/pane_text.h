// The text of a report pane: its code page 936 bytes and an index of where
// each line starts, kept up to date by every edit, so that a window can find
// and show any few lines of a text of millions at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pane/growing_array.h"

namespace velmora {

// A span of the text as byte offsets: a match found, a whole line.
struct PaneMatch {
  std::size_t start = 0;
  std::size_t end = 0;
};

class PaneText {
 public:
  // Lines longer than this many bytes are shown as several.
  static constexpr std::size_t kLongestLine = 4096;

  explicit PaneText(std::size_t longestLine = kLongestLine);

  std::string_view Bytes() const { return {bytes_.data(), bytes_.size()}; }
  std::size_t Size() const { return bytes_.size(); }

  // Lines are ended by LF; a CR just before the LF belongs to the line end.
  // A line that would pass the length bound is broken at the last character
  // boundary within it, so no line costs more than the bound to lay out.
  // There is always at least one line, the last one without an end.
  std::size_t LineCount() const { return starts_.size(); }
  std::size_t LineStart(std::size_t line) const { return starts_[line]; }
  // Where the line's text stops: before its CR LF or LF, or where the next
  // line begins when the bound broke it.
  std::size_t LineTextEnd(std::size_t line) const;
  // The line that holds byte `offset` (the last line for the end).
  std::size_t LineOf(std::size_t offset) const;
  // The longest line seen since the text was last set, in bytes with a CR
  // of its line end; edits that shorten lines leave it as it was.
  std::size_t LongestLine() const { return longest_; }

  void Assign(std::string_view bytes);
  void Append(std::string_view bytes);
  // Replaces `count` bytes at `offset` with `bytes`.
  void Replace(std::size_t offset, std::size_t count, std::string_view bytes);

 private:
  bool EndsWithLf(std::size_t line) const;
  std::size_t BreakBefore(std::size_t lineStart) const;
  // Adds the line starts within bytes [from, to), `lineStart` being the
  // start of the line that holds `from`; returns the longest line seen.
  template <class Starts>
  std::size_t IndexLines(std::size_t from, std::size_t to, std::size_t lineStart, Starts& starts) const;

  std::size_t longestLine_;

  GrowingArray<char> bytes_;
  // Byte offset of each line's first byte; 32 bits hold any pane, whose
  // limit is a signed 32-bit count.
  GrowingArray<std::uint32_t> starts_;
  std::size_t longest_ = 0;
};

// Caret steps over the text, by character (a CR LF is one) and by run
// (words, blanks, other signs), across lines broken for their length as
// within one line.
std::size_t NextCharPosition(const PaneText& text, std::size_t offset, int direction);
std::size_t NextWordPosition(const PaneText& text, std::size_t offset, int direction);
// Where the runs of a line start, and its end.
std::vector<std::size_t> RunStarts(const PaneText& text, std::size_t line);
// The whole line, from its first byte to its line end, that holds `offset`:
// the lines broken for their length are joined.
PaneMatch LogicalLineAt(const PaneText& text, std::size_t offset);

}  // namespace velmora
