/*
 * Formats report pieces together with the file bytes their lines describe, passes byte ranges to
 * the hex view, and closes a report whose file changed. Pieces share the one buffer piece_, so
 * each goes to the pane before the next is formatted. A stop is lasting: EndForChange points stop_
 * at kStop, and later pieces come back through Stop with 0.
 */
#include "core/report.h"

#include <cstdint>

namespace velmora {

namespace text {
const ReportFormat kNoFileChosen("请指定要分析的文件!!!");
const ReportFormat kCannotOpenFile("打开指定分析文件错误!!!");
const ReportFormat kCannotMapFile("打开文件错误");
const ReportFormat kNameTooLong("保存符号长度内存不足");
const ReportFormat kDataEnded("【数据已到末尾，其余内容无法读取】\r\n");
const ReportFormat kFileChanged("【文件在读取过程中被修改，报告到此为止】\r\n");
}  // namespace text

int Report::AppendNotingLines(const ReportFormat& format, FormatArgs args, LineBytes lines) {
  std::uint32_t starts[kMostLines];
  // Bounds piece.lines by the views given as well, so bytes[i] below stays inside the list.
  const std::size_t wanted = lines.size() < kMostLines ? lines.size() : kMostLines;
  const PieceLines piece = FormatPieceLines(format.text(), FormatArgSpan(args.begin(), args.size()), piece_, kPieceLimit,
                                            std::span<std::uint32_t>(starts, wanted));
  std::size_t count = 0;
  const ByteView* bytes = lines.begin();
  for (std::size_t i = 0; i < piece.lines; ++i) {
    // A format text ending in CR LF notes one more start, equal to the piece length; that one and
    // lines cut off by the buffer have no text to describe.
    if (bytes[i].empty() || starts[i] >= piece.length) continue;
    if (const auto range = RangeInFile(bytes[i])) notedLines_[count++] = {starts[i], *range};
  }
  if (Stopping()) return Stop();
  return lineRanges_->AppendLinedReport(std::string_view(piece_, piece.length), std::span<const LineRange>(notedLines_, count));
}

std::optional<ByteRange> Report::RangeInFile(ByteView bytes) const {
  if (file_.empty()) return std::nullopt;
  // Compared as addresses: a view of another block lies outside the file.
  const std::uint64_t offset =
      reinterpret_cast<std::uintptr_t>(bytes.data()) - reinterpret_cast<std::uintptr_t>(file_.data());
  // An address before the file wraps to a huge offset and fails the first test. Comparing with
  // what is left avoids a sum that could overflow: in a 100-byte file, offset 90 leaves room for
  // 10 bytes.
  if (offset > file_.size() || bytes.size() > file_.size() - offset) return std::nullopt;
  return ByteRange{offset, bytes.size()};
}

void Report::HandToHexView(ByteView bytes) {
  if (Stopping()) {
    Stop();
    return;
  }
  const auto count = static_cast<std::uint32_t>(bytes.size());
  if (const auto range = RangeInFile(bytes)) {
    page_.hexView.SetDataAt(range->offset, bytes.data(), count);
  } else {
    page_.hexView.SetData(bytes.data(), count);
  }
  // A copy taken while the file changed may mix its versions, or hold zeros
  // in place of lost bytes: the view is better left empty.
  if (mapping_ != nullptr && mapping_->Changed()) {
    page_.hexView.SetData(nullptr, 0);
    EndForChange();
  }
}

int Report::Stop() { return ended_ ? 0 : EndForChange(); }

int Report::EndForChange() {
  failed_ = true;
  ended_ = true;
  stop_ = &kStop;
  const std::size_t length = FormatPiece(text::kFileChanged.text(), {}, piece_, kPieceLimit);
  // The line is whole whatever the report raised the limit to.
  ReportPane& pane = page_.pane;
  const std::int64_t needed = pane.TextLength() + static_cast<std::int64_t>(length);
  // For example, limit 32767 with 32800 bytes needed becomes 42767.
  if (needed > pane.Limit()) pane.SetLimit(static_cast<std::int32_t>(LimitThatHolds(pane.Limit(), needed)));
  // Goes straight to the pane, as Append would now see the stop and drop this line.
  pane.AppendReport(std::string_view(piece_, length));
  return 0;
}

void Report::NoteDataEnded() { Append(text::kDataEnded); }

}  // namespace velmora
