// In-memory implementations of the page interfaces, for the command-line tool
// and the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/page_io.h"

namespace velmora {

class MemoryPane final : public ReportPane {
 public:
  // The text limit of a fresh edit control.
  static constexpr std::int32_t kDefaultLimit = 32767;

  // With `enforceLimit` false the pane keeps everything it is given, while
  // its limit is still read and raised like any pane's.
  explicit MemoryPane(bool enforceLimit = true) : enforceLimit_(enforceLimit) {}

  void SetText(std::string_view text) override {
    blocks_.clear();
    length_ = 0;
    Add(text);
  }
  int AppendReport(std::string_view text) override {
    std::size_t take = text.size();
    if (enforceLimit_) {
      const std::size_t limit = limit_ > 0 ? static_cast<std::size_t>(limit_) : 0;
      const std::size_t room = length_ < limit ? limit - length_ : 0;
      if (take > room) take = room;
    }
    Add(text.substr(0, take));
    return static_cast<int>(text.size());
  }
  std::int64_t TextLength() const override { return static_cast<std::int64_t>(length_); }
  std::int32_t Limit() const override { return limit_; }
  void SetLimit(std::int32_t limit) override { limit_ = limit; }

  // The text in blocks, in order, as it was appended.
  const std::vector<std::string>& blocks() const { return blocks_; }
  // The whole text in one piece.
  std::string text() const {
    std::string whole;
    whole.reserve(length_);
    for (const std::string& block : blocks_) whole += block;
    return whole;
  }

 private:
  // The text lives in blocks that are never reallocated, so a report of
  // hundreds of megabytes is held once and never copied while it grows.
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;

  void Add(std::string_view text) {
    if (text.empty()) return;
    if (blocks_.empty() || blocks_.back().size() + text.size() > blocks_.back().capacity()) {
      blocks_.emplace_back().reserve(text.size() > kBlockSize ? text.size() : kBlockSize);
    }
    blocks_.back().append(text);
    length_ += text.size();
  }

  std::vector<std::string> blocks_;
  std::size_t length_ = 0;
  std::int32_t limit_ = kDefaultLimit;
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
class RecordingHexView final : public HexView {
 public:
  void SetData(const std::uint8_t* data, std::uint32_t count) override {
    data_ = data;
    bytes_.assign(data, data + count);
    ++calls_;
  }
  const std::uint8_t* data() const { return data_; }
  std::uint32_t count() const { return static_cast<std::uint32_t>(bytes_.size()); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  int calls() const { return calls_; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::vector<std::uint8_t> bytes_;
  int calls_ = 0;
};

}  // namespace velmora
