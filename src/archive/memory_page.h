// In-memory implementations of the page interfaces, for the command-line tool
// and the tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/page_io.h"

namespace velmora {

class MemoryPane final : public ReportPane {
 public:
  // With `enforceLimit` false the pane keeps everything it is given, while
  // its limit is still read and raised like any pane's.
  explicit MemoryPane(bool enforceLimit = true) : enforceLimit_(enforceLimit) {}

  void SetText(std::string_view text) override { text_.assign(text); }
  int AppendReport(std::string_view text) override {
    text_.append(enforceLimit_ ? text.substr(0, RoomBelowLimit(limit_, text_.size())) : text);
    return static_cast<int>(text.size());
  }
  std::int64_t TextLength() const override { return static_cast<std::int64_t>(text_.size()); }
  std::int32_t Limit() const override { return limit_; }
  void SetLimit(std::int32_t limit) override { limit_ = limit; }
  bool AcceptsMore() const override { return !enforceLimit_ || RoomBelowLimit(limit_, text_.size()) > 0; }

  const std::string& text() const { return text_; }

 private:
  std::string text_;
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
