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

std::string_view DemangledLines::Add(std::string_view text, bool last) {
  out_.clear();
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) break;
    if (carried_.empty()) {
      AddLine(text.substr(0, lf + 1));
    } else {
      carried_.append(text.substr(0, lf + 1));
      AddLine(carried_);
      carried_.clear();
    }
    text.remove_prefix(lf + 1);
  }
  carried_.append(text);
  if (last && !carried_.empty()) {
    AddLine(carried_);
    carried_.clear();
  }
  return out_;
}

void DemangledLines::AddLine(std::string_view line) {
  std::string_view body = line;
  if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
  if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
  const Demangler::LineName found = demangler_.InLine(body);
  if (found.demangled.empty()) {
    out_.append(line);
    return;
  }
  const std::size_t nameEnd = found.name.offset + found.name.size;
  out_.append(line.substr(0, nameEnd));
  out_.append(" (");
  out_.append(found.demangled);
  out_.append(")");
  out_.append(line.substr(nameEnd));
}

bool OutputPane::Flush(bool last) {
  std::string_view text = pending_;
  if (out_ == nullptr) {
    // A pane whose text nobody reads (the member list is printed instead).
  } else {
    if (demangled_) text = demangled_->Add(text, last);
    if (raw_) {
      ok_ = ok_ && (text.empty() || std::fwrite(text.data(), 1, text.size(), out_) == text.size());
    } else {
      ok_ = utf8_.Write(text, last) && ok_;
    }
  }
  written_ += static_cast<std::int64_t>(pending_.size());
  pending_.clear();
  return ok_;
}

bool OutputPane::Finish() { return Flush(true) && (out_ == nullptr || std::fflush(out_) == 0); }

}  // namespace velmora::cli
