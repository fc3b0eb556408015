#include "pane/pane_text.h"

#include <algorithm>
#include <cstdint>

#include "core/code_page.h"
#include "core/line_feeds.h"

namespace velmora {

namespace {

void Push(GrowingArray<std::uint32_t>& starts, std::size_t start) { starts.PushBack(static_cast<std::uint32_t>(start)); }
void Push(std::vector<std::uint32_t>& starts, std::size_t start) { starts.push_back(static_cast<std::uint32_t>(start)); }

}  // namespace

PaneText::PaneText(std::size_t longestLine) : longestLine_(std::max<std::size_t>(longestLine, 2)) { starts_.PushBack(0); }

bool PaneText::EndsWithLf(std::size_t line) const {
  return line + 1 < starts_.size() && bytes_[starts_[line + 1] - 1] == '\n';
}

std::size_t PaneText::LineTextEnd(std::size_t line) const {
  if (line + 1 >= starts_.size()) return bytes_.size();
  std::size_t end = starts_[line + 1];
  // A line broken for its length ends where the next begins.
  if (bytes_[end - 1] != '\n') return end;
  --end;
  if (end > starts_[line] && bytes_[end - 1] == '\r') --end;
  return end;
}

std::size_t PaneText::LineOf(std::size_t offset) const {
  const auto* after = std::upper_bound(starts_.begin(), starts_.end(), static_cast<std::uint32_t>(offset));
  return static_cast<std::size_t>(after - starts_.begin()) - 1;
}

std::size_t PaneText::BreakBefore(std::size_t lineStart) const {
  // The last character boundary that keeps the line within its bound.
  const std::string_view bytes = Bytes();
  const std::size_t limit = lineStart + longestLine_;
  std::size_t at = lineStart;
  while (true) {
    const std::size_t next = at + DecodeCp936Char(bytes.substr(at)).length;
    if (next > limit) return at;
    at = next;
  }
}

template <class Starts>
std::size_t PaneText::IndexLines(std::size_t from, std::size_t to, std::size_t lineStart, Starts& starts) const {
  std::size_t longest = 0;
  // Ends the line that runs to `lineEnd`, breaking it where it is too long.
  const auto endLine = [&](std::size_t lineEnd) {
    if (lineEnd - lineStart > longestLine_) [[unlikely]] {
      do {
        const std::size_t next = BreakBefore(lineStart);
        longest = std::max(longest, next - lineStart);
        Push(starts, next);
        lineStart = next;
      } while (lineEnd - lineStart > longestLine_);
    }
    longest = std::max(longest, lineEnd - lineStart);
  };
  LineFeedScanner feeds(Bytes().substr(from, to - from));
  for (std::size_t feed = feeds.Next(); feed != LineFeedScanner::kNone; feed = feeds.Next()) {
    const std::size_t lineEnd = from + feed;
    endLine(lineEnd);
    Push(starts, lineEnd + 1);
    lineStart = lineEnd + 1;
  }
  endLine(to);
  return longest;
}

void PaneText::Assign(std::string_view bytes) {
  bytes_.Clear();
  bytes_.Append(bytes.data(), bytes.size());
  starts_.Clear();
  starts_.PushBack(0);
  longest_ = IndexLines(0, bytes_.size(), 0, starts_);
}

void PaneText::Append(std::string_view bytes) {
  const std::size_t offset = bytes_.size();
  bytes_.Append(bytes.data(), bytes.size());
  longest_ = std::max(longest_, IndexLines(offset, bytes_.size(), starts_[starts_.size() - 1], starts_));
}

void PaneText::Replace(std::size_t offset, std::size_t count, std::string_view bytes) {
  offset = std::min(offset, bytes_.size());
  count = std::min(count, bytes_.size() - offset);
  // The lines of the whole LF-ended lines that the edit touches are found
  // anew, since a length bound breaks a line in new places once its bytes
  // change; the lines after them only move.
  std::size_t first = LineOf(offset);
  while (first > 0 && !EndsWithLf(first - 1)) --first;
  std::size_t last = LineOf(offset + count);
  while (last + 1 < starts_.size() && !EndsWithLf(last)) ++last;
  const bool followed = last + 1 < starts_.size();
  const std::size_t regionStart = starts_[first];
  const std::size_t regionEnd = followed ? starts_[last + 1] - 1 : bytes_.size();  // at the LF, or the end

  bytes_.Replace(offset, count, bytes.data(), bytes.size());
  const std::size_t newEnd = regionEnd + bytes.size() - count;
  std::vector<std::uint32_t> found;
  longest_ = std::max(longest_, IndexLines(regionStart, newEnd, regionStart, found));
  const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(bytes.size()) - static_cast<std::ptrdiff_t>(count);
  for (std::size_t line = last + 1; line < starts_.size(); ++line) {
    starts_[line] = static_cast<std::uint32_t>(static_cast<std::ptrdiff_t>(starts_[line]) + shift);
  }
  starts_.Replace(first + 1, last - first, found.data(), found.size());
}

// ---- caret steps ---------------------------------------------------------------

namespace {

bool IsWordByte(unsigned char byte) { return byte >= 0x80 || std::isalnum(byte) || byte == '_'; }

}  // namespace

std::size_t NextCharPosition(const PaneText& text, std::size_t offset, int direction) {
  const std::string_view bytes = text.Bytes();
  offset = std::min(offset, bytes.size());
  const std::size_t line = text.LineOf(offset);
  const std::size_t start = text.LineStart(line);
  const std::size_t end = text.LineTextEnd(line);
  if (direction > 0) {
    // Past the line end to the next line's start, else one character on.
    if (offset >= end) return line + 1 < text.LineCount() ? text.LineStart(line + 1) : end;
    std::size_t at = start;
    while (at <= offset) at += DecodeCp936Char(bytes.substr(at, end - at)).length;
    return std::min(at, end);
  }
  if (offset == 0) return 0;
  std::size_t from = start;
  if (offset <= start) {
    // Back over the line end, or, where the line was broken for its length,
    // to the last character of the line before.
    const std::size_t previousEnd = text.LineTextEnd(line - 1);
    if (previousEnd < offset) return previousEnd;
    from = text.LineStart(line - 1);
  }
  std::size_t previous = from;
  for (std::size_t at = from; at < offset;) {
    previous = at;
    at += DecodeCp936Char(bytes.substr(at, offset - at)).length;
  }
  return previous;
}

std::vector<std::size_t> RunStarts(const PaneText& text, std::size_t line) {
  // Walked by characters, so that no run splits one.
  const std::string_view bytes = text.Bytes();
  const std::size_t start = text.LineStart(line);
  const std::size_t end = text.LineTextEnd(line);
  const auto kind = [&bytes](std::size_t at) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    return byte == ' ' || byte == '\t' ? 0 : IsWordByte(byte) ? 1 : 2;
  };
  std::vector<std::size_t> runs{start};
  for (std::size_t at = start; at < end;) {
    const std::size_t next = at + DecodeCp936Char(bytes.substr(at, end - at)).length;
    if (next < end && kind(next) != kind(at)) runs.push_back(next);
    at = next;
  }
  if (runs.back() != end) runs.push_back(end);
  return runs;
}

std::size_t NextWordPosition(const PaneText& text, std::size_t offset, int direction) {
  const std::string_view bytes = text.Bytes();
  offset = std::min(offset, bytes.size());
  const auto blank = [&bytes](std::size_t at) { return bytes[at] == ' ' || bytes[at] == '\t'; };
  std::size_t line = text.LineOf(offset);
  if (direction > 0) {
    // To the start of the next run that is not blanks, or over the line end.
    if (offset >= text.LineTextEnd(line)) return line + 1 < text.LineCount() ? text.LineStart(line + 1) : offset;
    const std::vector<std::size_t> runs = RunStarts(text, line);
    std::size_t run = 0;
    while (run + 1 < runs.size() && runs[run] <= offset) ++run;
    while (run + 1 < runs.size() && blank(runs[run])) ++run;
    return runs[run];
  }
  // To the start of the run before, passing blanks, or back over the line end.
  if (offset <= text.LineStart(line)) {
    if (line == 0) return 0;
    const std::size_t previousEnd = text.LineTextEnd(line - 1);
    if (previousEnd < offset) return previousEnd;
    --line;  // a line broken for its length goes on in the one before
  }
  const std::vector<std::size_t> runs = RunStarts(text, line);
  std::size_t run = runs.size() - 1;
  while (run > 0 && runs[run] >= offset) --run;
  while (run > 0 && blank(runs[run])) --run;
  return runs[run];
}

PaneMatch LogicalLineAt(const PaneText& text, std::size_t offset) {
  std::size_t first = text.LineOf(std::min(offset, text.Size()));
  // A line broken for its length is continued by the next: its text ends
  // where the next line starts.
  const auto continued = [&text](std::size_t line) {
    return line + 1 < text.LineCount() && text.LineTextEnd(line) == text.LineStart(line + 1);
  };
  while (first > 0 && continued(first - 1)) --first;
  std::size_t last = first;
  while (continued(last)) ++last;
  return {text.LineStart(first), text.LineTextEnd(last)};
}

}  // namespace velmora
