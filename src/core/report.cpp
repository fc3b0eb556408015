#include "core/report.h"

#include <cstdint>

namespace velmora {

namespace text {
const ReportFormat kNoFileChosen("请指定要分析的文件!!!");
const ReportFormat kCannotOpenFile("打开指定分析文件错误!!!");
const ReportFormat kCannotMapFile("打开文件错误");
const ReportFormat kNameTooLong("保存符号长度内存不足");
const ReportFormat kDataEnded("【数据已到末尾，其余内容无法读取】\r\n");
}  // namespace text

int Report::AppendNotingLines(const ReportFormat& format, FormatArgs args, LineBytes lines) {
  std::uint32_t starts[kMostLines];
  const std::size_t wanted = lines.size() < kMostLines ? lines.size() : kMostLines;
  const PieceLines piece = FormatPieceLines(format.text(), FormatArgSpan(args.begin(), args.size()), piece_, kPieceLimit,
                                            std::span<std::uint32_t>(starts, wanted));
  LineRange* const noted = notedLines_;
  std::size_t count = 0;
  // Compared as addresses: a view of another block lies outside the file.
  const auto fileStart = reinterpret_cast<std::uintptr_t>(file_.data());
  const std::uint64_t fileSize = file_.size();
  const ByteView* bytes = lines.begin();
  for (std::size_t i = 0; i < piece.lines; ++i) {
    const ByteView view = bytes[i];
    if (view.empty() || starts[i] >= piece.length) continue;
    const std::uint64_t offset = reinterpret_cast<std::uintptr_t>(view.data()) - fileStart;
    if (offset > fileSize || view.size() > fileSize - offset) continue;
    noted[count++] = {starts[i], {offset, view.size()}};
  }
  lineRanges_->NextPieceLines(std::span<const LineRange>(noted, count));
  return page_.pane.AppendReport(std::string_view(piece_, piece.length));
}

void Report::HandToHexView(ByteView bytes) {
  const auto count = static_cast<std::uint32_t>(bytes.size());
  const auto fileStart = reinterpret_cast<std::uintptr_t>(file_.data());
  const std::uint64_t offset = reinterpret_cast<std::uintptr_t>(bytes.data()) - fileStart;
  if (file_.empty() || offset > file_.size() || count > file_.size() - offset) {
    page_.hexView.SetData(bytes.data(), count);
  } else {
    page_.hexView.SetDataAt(offset, bytes.data(), count);
  }
}

void Report::NoteDataEnded() { Append(text::kDataEnded); }

}  // namespace velmora
