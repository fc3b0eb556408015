// In-memory implementations of the page interfaces, for the command-line tool
// and the tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/page_io.h"

namespace velmora {

class MemoryPane final : public ReportPane {
 public:
  // With `enforceLimit` false the pane keeps everything it is given, while
  // its limit is still read and raised like any pane's.
  explicit MemoryPane(bool enforceLimit = true) : enforceLimit_(enforceLimit) {}

  MemoryPane(const MemoryPane&) = delete;
  MemoryPane& operator=(const MemoryPane&) = delete;

  // A whole new text: no line of the old one is left.
  void SetText(std::string_view text) override {
    text_.assign(text);
    ranges_.noted.clear();
  }
  int AppendReport(std::string_view text) override {
    text_.append(enforceLimit_ ? text.substr(0, RoomBelowLimit(limit_, text_.size())) : text);
    return static_cast<int>(text.size());
  }
  std::int64_t TextLength() const override { return static_cast<std::int64_t>(text_.size()); }
  std::int32_t Limit() const override { return limit_; }
  void SetLimit(std::int32_t limit) override { limit_ = limit; }
  bool AcceptsMore() const override { return !enforceLimit_ || RoomBelowLimit(limit_, text_.size()) > 0; }
  LineRangeSink* LineRanges() override { return keepRanges_ ? &ranges_ : nullptr; }

  const std::string& text() const { return text_; }

  // From now on, keep the file bytes of each line reports append.
  void KeepLineRanges() { keepRanges_ = true; }
  // A range noted for the text from `textOffset` on (it may lie past the text
  // where the limit cut a piece).
  struct NotedRange {
    std::int64_t textOffset;
    ByteRange bytes;
  };
  const std::vector<NotedRange>& notedRanges() const { return ranges_.noted; }
  // The range of each line of the text (split after each line feed; a last
  // line without one counts), the first noted inside it.
  std::vector<std::optional<ByteRange>> RangesByLine() const {
    std::vector<std::optional<ByteRange>> lines;
    auto next = ranges_.noted.begin();
    for (std::size_t at = 0; at < text_.size();) {
      const std::size_t feed = text_.find('\n', at);
      const std::size_t end = feed == std::string::npos ? text_.size() : feed + 1;
      std::optional<ByteRange> range;
      for (; next != ranges_.noted.end() && next->textOffset < static_cast<std::int64_t>(end); ++next) {
        if (!range && next->textOffset >= static_cast<std::int64_t>(at)) range = next->bytes;
      }
      lines.push_back(range);
      at = end;
    }
    return lines;
  }

 private:
  // Notes ranges against the pane's text length when the piece comes.
  struct Ranges final : LineRangeSink {
    explicit Ranges(MemoryPane& owner) : pane(owner) {}
    int AppendLinedReport(std::string_view text, std::span<const LineRange> lines) override {
      for (const LineRange& line : lines) noted.push_back({pane.TextLength() + line.start, line.bytes});
      return pane.AppendReport(text);
    }
    MemoryPane& pane;
    std::vector<NotedRange> noted;
  };

  std::string text_;
  Ranges ranges_{*this};
  bool keepRanges_ = false;
  std::int32_t limit_ = kDefaultPaneLimit;
  bool enforceLimit_;
};

class MemoryMemberList final : public MemberList {
 public:
  void AddEntry(std::string_view text) override { entries_.emplace_back(text); }
  int Count() const override { return static_cast<int>(entries_.size()); }
  void RemoveAll() override { entries_.clear(); }
  void SetAnalyseEnabled(bool enabled) override { analyseEnabled_ = enabled; }

  const std::vector<std::string>& entries() const { return entries_; }
  bool analyseEnabled() const { return analyseEnabled_; }

 private:
  std::vector<std::string> entries_;
  bool analyseEnabled_ = false;
};

// Remembers the last hand-off: a copy of its bytes, and where they were
// (the address serves only to compare with an image still in memory).
// A request may hand over from a worker thread: the count is raised last, so
// a reader that sees it also sees the bytes.
class RecordingHexView final : public HexView {
 public:
  void SetData(const std::uint8_t* data, std::uint32_t count) override {
    data_ = data;
    bytes_.assign(data, data + count);
    calls_.fetch_add(1);
  }
  const std::uint8_t* data() const { return data_; }
  std::uint32_t count() const { return static_cast<std::uint32_t>(bytes_.size()); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  int calls() const { return calls_.load(); }

 private:
  const std::uint8_t* data_ = nullptr;
  std::vector<std::uint8_t> bytes_;
  std::atomic<int> calls_{0};
};

}  // namespace velmora
