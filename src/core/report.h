// The writer of one request's report: it formats each piece into a fixed
// buffer (cut at 1023 bytes), appends it to the page's pane, and remembers
// whether a failure text was written. When the pane keeps line ranges, it
// also tells which file bytes each line of a piece describes.
//
// When the mapped file changes while the report reads it, the report ends
// with one line that says so, and writes nothing after it: no piece, list
// entry or hand-off to the hex view, as what it would show may come from
// another version of the file, or from none.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "core/byte_view.h"
#include "core/mapped_file.h"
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

  explicit Report(ArchivePageControls& page) : page_(page), lineRanges_(page.pane.LineRanges()) {}
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  ArchivePageControls& page() { return page_; }
  ReportPane& pane() { return page_.pane; }

  // Appends one formatted piece; returns its byte length (before any cut by
  // the pane's limit).
  int Append(const ReportFormat& format, FormatArgs args = {}, LineBytes lines = {}) {
    if (lineRanges_ != nullptr) return AppendNotingLines(format, args, lines);
    const std::size_t length = FormatPiece(format.text(), args, piece_, kPieceLimit);
    // The piece may show bytes read after the file lost them. (Checked once,
    // here: a report that goes on after it stopped formats pieces over zero
    // bytes, no longer than it would have taken; a check before formatting
    // too would cost every piece of every report.)
    if (Stopping()) [[unlikely]] return Stop();
    return page_.pane.AppendReport(std::string_view(piece_, length));
  }
  // The mapped file that line ranges are counted in; a line whose bytes lie
  // outside it describes none.
  void SetFile(ByteView file) { file_ = file; }
  // The same for a mapping, which also tells the report when its file
  // changes under it; the mapping outlives the report's writing.
  void SetFile(const MappedFile& mapping) {
    file_ = mapping.view();
    mapping_ = &mapping;
    stop_ = mapping.LostBytesFlag();
  }
  // At the end of a report on a mapping: ends it with the line that says the
  // file changed, when it did, and the report has not said so yet.
  void EndIfFileChanged() {
    if (!ended_ && mapping_ != nullptr && mapping_->Changed()) EndForChange();
  }
  // Adds an entry to the page's member list.
  void AddListEntry(std::string_view text) {
    if (Stopping()) {
      Stop();
      return;
    }
    page_.memberList.AddEntry(text);
  }
  // Hands `bytes` to the page's hex view, with where they start in the file
  // when they lie inside it.
  void HandToHexView(ByteView bytes);

  // Appends text that is not a formatted piece (a path), uncut.
  int AppendText(std::string_view text) { return Stopping() ? Stop() : page_.pane.AppendReport(text); }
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
  // Whether the report is to stop: its file lost bytes under a read, or it
  // ended. One load through a pointer, for every piece.
  bool Stopping() const { return *stop_ != 0; }
  // Ends the report, with the line that says the file changed unless it
  // ended before; returns 0, the length written of what was asked. Kept out
  // of the pieces' path: inlined at each of them it made a large report
  // some 4 % slower.
  [[gnu::cold, gnu::noinline]] int Stop();
  // Writes the line that says the file changed while it was read, and ends
  // the report; returns 0.
  int EndForChange();

  static constexpr std::sig_atomic_t kGoOn = 0;
  static constexpr std::sig_atomic_t kStop = 1;
  // Where `bytes` lie in the file set by SetFile; nothing when not wholly inside.
  std::optional<ByteRange> RangeInFile(ByteView bytes) const;

  // No piece has more lines than the longest format text of the program.
  static constexpr std::size_t kMostLines = 8;

  ArchivePageControls& page_;
  LineRangeSink* lineRanges_;
  LineRange notedLines_[kMostLines];
  ByteView file_;
  const MappedFile* mapping_ = nullptr;
  // What Stopping reads: kGoOn, the mapping's flag, or kStop once ended.
  const volatile std::sig_atomic_t* stop_ = &kGoOn;
  bool ended_ = false;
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
extern const ReportFormat kFileChanged;       // the file changed while a report read it
}  // namespace text

}  // namespace velmora
