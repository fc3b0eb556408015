// The report tool's pane: it has no text limit and writes its text to
// standard output as the report grows, so that a report of hundreds of
// megabytes is never held in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/code_page.h"
#include "core/demangle.h"
#include "core/page_io.h"

namespace velmora::cli {

// Writes code page 936 text as UTF-8 with LF line ends, piece by piece: a
// character or a CR LF split between two pieces is kept whole.
class Utf8Writer {
 public:
  explicit Utf8Writer(std::FILE* out) : out_(out) {}
  bool Write(std::string_view text, bool last);

 private:
  std::FILE* out_;
  Cp936LineDecoder decoder_;
  std::string utf8_;
};

// Adds to each line that shows a decorated C++ name its readable form, in
// parentheses right after the name: "1：\t?foo@@YAXXZ (void __cdecl foo(void))".
// Lines are taken whole: the start of a line not yet ended waits for the
// next piece. With `afterTab`, each line's text begins after its first tab
// (the line's byte range written before it).
class DemangledLines {
 public:
  explicit DemangledLines(bool afterTab = false) : afterTab_(afterTab) {}
  // The text to write for `text`; `last` also lets out a line not ended.
  std::string_view Add(std::string_view text, bool last);

 private:
  void AddLine(std::string_view line);

  bool afterTab_;
  Demangler demangler_;
  std::string carried_;  // the start of a line not ended yet
  std::string out_;
};

// With `offsets`, every line is written after the file bytes it describes,
// as "OFFSET+LENGTH" in hexadecimal and a tab, or after a tab alone. With
// `demangle`, what is written has the readable forms of decorated names
// added. The pane's text, its length and its limit stay those of the report.
class OutputPane final : public ReportPane, private LineRangeSink {
 public:
  // `out` null: the text is counted but not written.
  OutputPane(std::FILE* out, bool raw, bool offsets = false, bool demangle = false)
      : out_(out),
        raw_(raw),
        offsets_(offsets),
        utf8_(out),
        demangled_(demangle ? std::make_unique<DemangledLines>(offsets) : nullptr) {
    // With offsets the buffer is written in place, up to `fill_`.
    if (offsets_) {
      pending_.resize(kFlushSize + kFlushSize / 4);
    } else {
      pending_.reserve(kFlushSize);
    }
  }

  // Replaces the text not yet written. Requests set whole texts only before
  // their report grows (a check's message, the lead-in), so nothing written
  // ever needs to be taken back.
  void SetText(std::string_view text) override;
  int AppendReport(std::string_view text) override;
  std::int64_t TextLength() const override {
    return offsets_ ? textLength_ : written_ + static_cast<std::int64_t>(pending_.size());
  }
  std::int32_t Limit() const override { return limit_; }
  void SetLimit(std::int32_t limit) override { limit_ = limit; }
  LineRangeSink* LineRanges() override { return offsets_ ? this : nullptr; }

  // Writes what is left; false when the output could not be written.
  bool Finish();

 private:
  static constexpr std::size_t kFlushSize = 256 * 1024;
  bool Flush(bool last);
  int AppendLinedReport(std::string_view text, std::span<const LineRange> lines) override;
  // Splits text into lines and writes each whole line after its range.
  void AppendLines(std::string_view text, std::span<const LineRange> lines);
  void EndLine();
  // Where `bytes` more bytes can be written after `fill_`.
  char* Room(std::size_t bytes);

  std::FILE* out_;
  bool raw_;
  bool offsets_;
  // With offsets: the line being written, the range it takes, and the pane's
  // length (which counts no prefixes).
  std::size_t fill_ = 0;
  std::string line_;
  ByteRange lineRange_;
  bool hasLineRange_ = false;
  std::int64_t textLength_ = 0;
  std::int64_t writtenText_ = 0;
  Utf8Writer utf8_;
  std::unique_ptr<DemangledLines> demangled_;
  std::string pending_;
  std::int64_t written_ = 0;
  std::int32_t limit_ = kDefaultPaneLimit;
  bool ok_ = true;
};

}  // namespace velmora::cli
