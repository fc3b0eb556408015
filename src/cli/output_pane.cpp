#include "cli/output_pane.h"

namespace velmora::cli {

bool Utf8Writer::Write(std::string_view text, bool last) {
  utf8_.clear();
  decoder_.Decode(text, last, utf8_);
  return utf8_.empty() || std::fwrite(utf8_.data(), 1, utf8_.size(), out_) == utf8_.size();
}

void OutputPane::SetText(std::string_view text) {
  if (offsets_) {
    pending_.clear();
    line_.clear();
    lineRange_.reset();
    pieceLines_.clear();
    textLength_ = writtenText_;
    AppendLines(text, {});
    return;
  }
  pending_.assign(text);
}

int OutputPane::AppendReport(std::string_view text) {
  if (offsets_) {
    AppendLines(text, pieceLines_);
    pieceLines_.clear();
  } else {
    pending_.append(text);
  }
  if (pending_.size() >= kFlushSize) Flush(false);
  return static_cast<int>(text.size());
}

void OutputPane::AppendLines(std::string_view text, std::span<const LineRange> lines) {
  textLength_ += static_cast<std::int64_t>(text.size());
  auto next = lines.begin();
  std::size_t position = 0;
  while (position < text.size()) {
    const std::size_t feed = text.find('\n', position);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
    // A line takes the first range noted in it.
    for (; next != lines.end() && next->start < end; ++next) {
      if (!lineRange_) lineRange_ = next->bytes;
    }
    line_.append(text.substr(position, end - position));
    if (feed != std::string_view::npos) EndLine();
    position = end;
  }
}

void OutputPane::EndLine() {
  if (lineRange_) {
    char prefix[48];
    const int length = std::snprintf(prefix, sizeof prefix, "%llx+%llx\t", static_cast<unsigned long long>(lineRange_->offset),
                                     static_cast<unsigned long long>(lineRange_->length));
    pending_.append(prefix, static_cast<std::size_t>(length));
  } else {
    pending_.push_back('\t');
  }
  pending_.append(line_);
  line_.clear();
  lineRange_.reset();
}

bool OutputPane::Flush(bool last) {
  if (out_ == nullptr) {
    // A pane whose text nobody reads (the member list is printed instead).
  } else if (raw_) {
    ok_ = ok_ && (pending_.empty() || std::fwrite(pending_.data(), 1, pending_.size(), out_) == pending_.size());
  } else {
    ok_ = utf8_.Write(pending_, last) && ok_;
  }
  written_ += static_cast<std::int64_t>(pending_.size());
  writtenText_ = textLength_ - static_cast<std::int64_t>(line_.size());
  pending_.clear();
  return ok_;
}

bool OutputPane::Finish() {
  // The last line of a text that does not end in a line feed.
  if (offsets_ && !line_.empty()) EndLine();
  return Flush(true) && (out_ == nullptr || std::fflush(out_) == 0);
}

}  // namespace velmora::cli
