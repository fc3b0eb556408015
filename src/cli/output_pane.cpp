#include "cli/output_pane.h"

namespace velmora::cli {

bool Utf8Writer::Write(std::string_view text, bool last) {
  utf8_.clear();
  decoder_.Decode(text, last, utf8_);
  return utf8_.empty() || std::fwrite(utf8_.data(), 1, utf8_.size(), out_) == utf8_.size();
}

void OutputPane::SetText(std::string_view text) {
  pending_.assign(text);
}

int OutputPane::AppendReport(std::string_view text) {
  pending_.append(text);
  if (pending_.size() >= kFlushSize) Flush(false);
  return static_cast<int>(text.size());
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
  pending_.clear();
  return ok_;
}

bool OutputPane::Finish() { return Flush(true) && (out_ == nullptr || std::fflush(out_) == 0); }

}  // namespace velmora::cli
