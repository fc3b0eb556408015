// The writer of one request's report: it formats each piece into a fixed
// buffer (cut at 1023 bytes), appends it to the page's pane, and remembers
// whether a failure text was written. When the pane keeps line ranges, it
// also tells which file bytes each line of a piece describes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "core/byte_view.h"
#include "core/page_io.h"
#include "core/report_format.h"

namespace velmora {

class Report {
 public:
  static constexpr std::size_t kPieceLimit = 1023;

  // The file bytes of the lines of one piece, one view per line of its format
  // text in order; an empty view (or a missing one) is a line that describes
  // no bytes.
  using LineBytes = std::initializer_list<ByteView>;

  explicit Report(ArchivePage& page) : page_(page), lineRanges_(page.pane.LineRanges()) {}
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  ArchivePage& page() { return page_; }
  ReportPane& pane() { return page_.pane; }

  // Appends one formatted piece; returns its byte length (before any cut by
  // the pane's limit).
  int Append(const ReportFormat& format, FormatArgs args = {}, LineBytes lines = {}) {
    if (lineRanges_ != nullptr) return AppendNotingLines(format, args, lines);
    const std::size_t length = FormatPiece(format.text(), args, piece_, kPieceLimit);
    return page_.pane.AppendReport(std::string_view(piece_, length));
  }
  // The mapped file that line ranges are counted in; a line whose bytes lie
  // outside it describes none.
  void SetFile(ByteView file) { file_ = file; }
  // Hands `bytes` to the page's hex view, with where they start in the file
  // when they lie inside it.
  void HandToHexView(ByteView bytes);

  // Appends text that is not a formatted piece (a path), uncut.
  int AppendText(std::string_view text) { return page_.pane.AppendReport(text); }
  // Appends a failure text of a walk.
  int AppendFailure(const ReportFormat& format, FormatArgs args = {}) {
    failed_ = true;
    return Append(format, args);
  }
  // Replaces the pane's text; with `failure` it is a check's refusal.
  void SetText(const ReportFormat& format, FormatArgs args = {}, bool failure = false) {
    failed_ = failed_ || failure;
    page_.pane.SetText(FormatWhole(format.text(), args));
  }
  void SetFailure(const ReportFormat& format, FormatArgs args = {}) { SetText(format, args, true); }
  void Clear() { page_.pane.Clear(); }

  // Ends a list whose data ran out before its count or its text ended.
  void NoteDataEnded();

  // A failure that writes no text (the file could not be sized for mapping).
  void MarkFailed() { failed_ = true; }

  // Whether the request failed: a failure text went into the pane, or it
  // stopped without writing its report.
  bool failed() const { return failed_; }

 private:
  int AppendNotingLines(const ReportFormat& format, FormatArgs args, LineBytes lines);
  // Where `bytes` lie in the file set by SetFile; nothing when not wholly inside.
  std::optional<ByteRange> RangeInFile(ByteView bytes) const;

  // No piece has more lines than the longest format text of the program.
  static constexpr std::size_t kMostLines = 8;

  ArchivePage& page_;
  LineRangeSink* lineRanges_;
  LineRange notedLines_[kMostLines];
  ByteView file_;
  char piece_[kPieceLimit + 1];
  bool failed_ = false;
};

// Texts shared by several reports.
namespace text {
extern const ReportFormat kNoFileChosen;      // the selected path is too short
extern const ReportFormat kCannotOpenFile;    // the selected file does not open
extern const ReportFormat kCannotMapFile;     // the mapped view failed
extern const ReportFormat kNameTooLong;       // a symbol or member name over 1000 bytes
extern const ReportFormat kDataEnded;         // a list ran out of data
}  // namespace text

}  // namespace velmora
