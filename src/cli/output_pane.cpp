#include "cli/output_pane.h"

#include <array>
#include <bit>
#include <cstring>

namespace velmora::cli {

bool Utf8Writer::Write(std::string_view text, bool last) {
  utf8_.clear();
  decoder_.Decode(text, last, utf8_);
  return utf8_.empty() || std::fwrite(utf8_.data(), 1, utf8_.size(), out_) == utf8_.size();
}

void OutputPane::SetText(std::string_view text) {
  if (offsets_) {
    fill_ = 0;
    line_.clear();
    hasLineRange_ = false;
    textLength_ = writtenText_;
    AppendLines(text, {});
    return;
  }
  pending_.assign(text);
}

int OutputPane::AppendLinedReport(std::string_view text, std::span<const LineRange> lines) {
  AppendLines(text, lines);
  if (fill_ >= kFlushSize) Flush(false);
  return static_cast<int>(text.size());
}

int OutputPane::AppendReport(std::string_view text) {
  if (offsets_) {
    AppendLinedReport(text, {});
  } else {
    pending_.append(text);
    if (pending_.size() >= kFlushSize) Flush(false);
  }
  return static_cast<int>(text.size());
}

namespace {

// The longest prefix: two 64-bit numbers in hexadecimal, '+' and a tab.
constexpr std::size_t kLongestPrefix = 16 + 1 + 16 + 1;

// The two lower-case hexadecimal digits of each byte value, so that a
// number is written a byte at a time.
constexpr std::array<char, 512> kHexPairs = [] {
  constexpr char kDigits[] = "0123456789abcdef";
  std::array<char, 512> pairs{};
  for (std::size_t i = 0; i < 256; ++i) {
    pairs[2 * i] = kDigits[i >> 4];
    pairs[2 * i + 1] = kDigits[i & 15];
  }
  return pairs;
}();

// Writes `value` in lower-case hexadecimal at `out`; returns the end.
char* Hex(std::uint64_t value, char* out) {
  const auto digits = static_cast<std::size_t>((std::bit_width(value | 1) + 3) / 4);
  char* p = out + digits;
  for (; value > 0xff; value >>= 8) {
    p -= 2;
    std::memcpy(p, &kHexPairs[2 * (value & 0xff)], 2);
  }
  if (value > 0xf) {
    std::memcpy(p - 2, &kHexPairs[2 * value], 2);
  } else {
    p[-1] = kHexPairs[2 * value + 1];
  }
  return out + digits;
}

// Writes "OFFSET+LENGTH\t", or a tab alone, and then `line`; returns the end.
char* WriteRangedLine(char* out, const ByteRange* range, std::string_view line) {
  if (range != nullptr) {
    out = Hex(range->offset, out);
    *out++ = '+';
    out = Hex(range->length, out);
  }
  *out++ = '\t';
  std::memcpy(out, line.data(), line.size());
  return out + line.size();
}

}  // namespace

void OutputPane::AppendLines(std::string_view text, std::span<const LineRange> lines) {
  textLength_ += static_cast<std::int64_t>(text.size());
  // Most pieces are one whole line with at most one range, from its start.
  if (line_.empty() && !text.empty() && text.back() == '\n' && lines.size() <= 1 &&
      (lines.empty() || lines.front().start == 0) && std::memchr(text.data(), '\n', text.size() - 1) == nullptr) {
    char* const out = Room(text.size() + kLongestPrefix);
    fill_ = static_cast<std::size_t>(WriteRangedLine(out, lines.empty() ? nullptr : &lines.front().bytes, text) -
                                     pending_.data());
    return;
  }
  // Room for every line this text can end: each has at most one range, and
  // a line without one gets a tab; the pending part of a line goes too.
  char* out = Room(2 * text.size() + line_.size() + kLongestPrefix * (lines.size() + 2));
  const LineRange* next = lines.data();
  const LineRange* const last = next + lines.size();
  const char* const begin = text.data();
  std::size_t position = 0;
  while (position < text.size()) {
    const void* feed = std::memchr(begin + position, '\n', text.size() - position);
    const std::size_t end =
        feed == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(feed) - begin) + 1;
    // A line takes the first range noted in it.
    for (; next != last && next->start < end; ++next) {
      if (!hasLineRange_) {
        lineRange_ = next->bytes;
        hasLineRange_ = true;
      }
    }
    const std::string_view part(begin + position, end - position);
    if (feed == nullptr) {
      line_.append(part);
    } else if (line_.empty()) {
      out = WriteRangedLine(out, hasLineRange_ ? &lineRange_ : nullptr, part);
      hasLineRange_ = false;
    } else {
      line_.append(part);
      out = WriteRangedLine(out, hasLineRange_ ? &lineRange_ : nullptr, line_);
      line_.clear();
      hasLineRange_ = false;
    }
    position = end;
  }
  fill_ = static_cast<std::size_t>(out - pending_.data());
}

char* OutputPane::Room(std::size_t bytes) {
  if (pending_.size() - fill_ < bytes) pending_.resize(fill_ + bytes);
  return pending_.data() + fill_;
}

void OutputPane::EndLine() {
  char* out = WriteRangedLine(Room(line_.size() + kLongestPrefix), hasLineRange_ ? &lineRange_ : nullptr, line_);
  fill_ = static_cast<std::size_t>(out - pending_.data());
  line_.clear();
  hasLineRange_ = false;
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
  // The range written before the line's text is passed through as it is.
  std::size_t textStart = 0;
  if (afterTab_) {
    const std::size_t tab = line.find('\t');
    textStart = tab == std::string_view::npos ? line.size() : tab + 1;
  }
  std::string_view body = line.substr(textStart);
  if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
  if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
  const Demangler::LineName found = demangler_.InLine(body);
  if (found.demangled.empty()) {
    out_.append(line);
    return;
  }
  const std::size_t nameEnd = textStart + found.name.offset + found.name.size;
  out_.append(line.substr(0, nameEnd));
  out_.append(" (");
  out_.append(found.demangled);
  out_.append(")");
  out_.append(line.substr(nameEnd));
}

bool OutputPane::Flush(bool last) {
  const std::string_view pending = offsets_ ? std::string_view(pending_.data(), fill_) : std::string_view(pending_);
  if (out_ == nullptr) {
    // A pane whose text nobody reads (the member list is printed instead).
  } else {
    const std::string_view text = demangled_ ? demangled_->Add(pending, last) : pending;
    if (raw_) {
      ok_ = ok_ && (text.empty() || std::fwrite(text.data(), 1, text.size(), out_) == text.size());
    } else {
      ok_ = utf8_.Write(text, last) && ok_;
    }
  }
  written_ += static_cast<std::int64_t>(pending.size());
  writtenText_ = textLength_ - static_cast<std::int64_t>(line_.size());
  if (offsets_) {
    fill_ = 0;
  } else {
    pending_.clear();
  }
  return ok_;
}

bool OutputPane::Finish() {
  // The last line of a text that does not end in a line feed.
  if (offsets_ && !line_.empty()) EndLine();
  return Flush(true) && (out_ == nullptr || std::fflush(out_) == 0);
}

}  // namespace velmora::cli
