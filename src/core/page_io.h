// The few things the analysis core needs from the outside world: the report
// pane, the member list with the enabled state of its analyse button, and the
// hex view. The windows implement them on widgets; the command-line tool and
// the tests implement them in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace velmora {

// A pane's text limit before any report raises it, and the step by which
// reports raise it.
inline constexpr std::int32_t kDefaultPaneLimit = 32767;
inline constexpr std::int32_t kPaneLimitStep = 10000;

// The smallest limit, `limit` raised by whole steps, that holds `needed`
// bytes; never past the largest limit a pane can take.
inline std::int64_t LimitThatHolds(std::int64_t limit, std::int64_t needed) {
  if (needed > limit) limit += (needed - limit + kPaneLimitStep - 1) / kPaneLimitStep * kPaneLimitStep;
  return limit < INT32_MAX ? limit : INT32_MAX;
}

// How many bytes fit after `length` bytes below `limit` (none when the pane
// is at or past its limit).
inline std::size_t RoomBelowLimit(std::int32_t limit, std::size_t length) {
  const std::size_t cap = limit > 0 ? static_cast<std::size_t>(limit) : 0;
  return length < cap ? cap - length : 0;
}

// The bytes of the analysed file that a line of report text describes, as an
// offset from the start of the file (also for an archive member) and a length.
struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// A line of a piece of report text that describes file bytes: it begins (or
// goes on) `start` bytes into the piece.
struct LineRange {
  std::uint32_t start = 0;
  ByteRange bytes;
};

// Takes report pieces with the file bytes of their lines. Reports use it in
// place of the pane's AppendReport, and only for a pane that offers one, so a
// pane without it pays nothing.
class LineRangeSink {
 public:
  virtual ~LineRangeSink() = default;
  // Appends `text` as AppendReport does; `lines` (in order, valid for the
  // call) tell which of its lines describe which bytes. A line that runs over
  // several pieces describes the bytes of the first range noted in it; a line
  // with none describes no bytes.
  virtual int AppendLinedReport(std::string_view text, std::span<const LineRange> lines) = 0;
};

// A multi-line text pane holding code page 936 bytes with CR LF line ends.
// Appended text is cut at the pane's text limit; text set as a whole is not.
class ReportPane {
 public:
  virtual ~ReportPane() = default;
  virtual void SetText(std::string_view text) = 0;
  virtual void Clear() { SetText({}); }
  // Appends at the end and returns the byte length of the text given.
  virtual int AppendReport(std::string_view text) = 0;
  virtual std::int64_t TextLength() const = 0;
  virtual std::int32_t Limit() const = 0;
  virtual void SetLimit(std::int32_t limit) = 0;
  // False when the pane is full and would cut any appended text entirely, so
  // a report may skip the rest of a block that has no growth check.
  virtual bool AcceptsMore() const { return true; }
  // Where to note the file bytes of each appended line; none by default.
  virtual LineRangeSink* LineRanges() { return nullptr; }
};

// Raises a pane's limit by one step whenever a streaming report's text comes
// within a margin of it, from the limit the pane had when it was made.
class PaneLimitGrowth {
 public:
  static constexpr std::int64_t kMargin = 1000;

  explicit PaneLimitGrowth(ReportPane& pane) : pane_(pane), limit_(pane.Limit()) {}
  void Check() {
    if (pane_.TextLength() + kMargin > limit_) {
      limit_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(limit_) + kPaneLimitStep);
      pane_.SetLimit(limit_);
    }
  }

 private:
  ReportPane& pane_;
  std::int32_t limit_;
};

// The archive page's drop-down list of object members, and its button that
// analyses the chosen member.
class MemberList {
 public:
  virtual ~MemberList() = default;
  virtual void AddEntry(std::string_view text) = 0;
  virtual int Count() const = 0;
  virtual void RemoveAll() = 0;
  virtual void SetAnalyseEnabled(bool enabled) = 0;
};

// Receives the bytes a report covered. The bytes are valid only during the
// call, so an implementation copies what it keeps.
class HexView {
 public:
  virtual ~HexView() = default;
  virtual void SetData(const std::uint8_t* data, std::uint32_t count) = 0;
  // The same, for bytes that start `fileOffset` bytes into the analysed file,
  // so that a window can map the file bytes of report lines onto what it
  // shows; a view that has no use for the offset takes the bytes alone.
  virtual void SetDataAt(std::uint64_t fileOffset, const std::uint8_t* data, std::uint32_t count) {
    static_cast<void>(fileOffset);
    SetData(data, count);
  }
};

// The controls of the archive page that requests write to.
struct ArchivePageControls {
  ReportPane& pane;
  MemberList& memberList;
  HexView& hexView;
};

}  // namespace velmora
