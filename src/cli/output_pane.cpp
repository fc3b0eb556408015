#include "cli/output_pane.h"

namespace velmora::cli {

bool Utf8Writer::Write(std::string_view text, bool last) {
  lines_.clear();
  if (pendingCr_) {
    if (text.empty() || text.front() != '\n') lines_.push_back('\r');
    pendingCr_ = false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 == text.size() && !last) {
        pendingCr_ = true;  // its LF may open the next piece
        continue;
      }
      if (i + 1 < text.size() && text[i + 1] == '\n') continue;
    }
    lines_.push_back(text[i]);
  }
  utf8_.clear();
  decoder_.Decode(lines_, last, utf8_);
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
