// Finding in a pane's document, over its bytes in place: a report of
// hundreds of MB is searched without a copy.
#include <array>
#include <cstring>

#include "core/code_page.h"
#include "pane/pane_document.h"

namespace velmora {
namespace {

bool IsAsciiLetter(unsigned char byte) { return (byte | 0x20) >= 'a' && (byte | 0x20) <= 'z'; }
unsigned char Folded(unsigned char byte) { return IsAsciiLetter(byte) ? byte | 0x20 : byte; }

// A needle, ready for a Horspool search: without `matchCase`, the ASCII
// letters that are characters of their own match either case; the second
// byte of a double-byte character always matches exactly.
class Needle {
 public:
  Needle(std::string_view bytes, bool matchCase) : bytes_(bytes), folds_(bytes.size(), 0) {
    for (std::size_t at = 0; at < bytes.size();) {
      const Cp936Char ch = DecodeCp936Char(bytes.substr(at));
      if (!matchCase && ch.length == 1 && IsAsciiLetter(static_cast<unsigned char>(bytes[at]))) {
        folds_[at] = 1;
        anyFold_ = true;
      }
      at += ch.length;
    }
    skip_.fill(bytes.size());
    for (std::size_t at = 0; at + 1 < bytes.size(); ++at) {
      skip_[Folded(static_cast<unsigned char>(bytes[at]))] = bytes.size() - 1 - at;
    }
  }

  std::size_t size() const { return bytes_.size(); }

  // The first place in [from, end) where the needle lies wholly, or npos.
  std::size_t FindIn(std::string_view hay, std::size_t from, std::size_t end) const {
    const std::size_t m = bytes_.size();
    if (m == 0 || end > hay.size() || end < m || from > end - m) return std::string_view::npos;
    if (!anyFold_) {
      // Byte for byte: the C library's search is the fastest there is.
      const void* found = ::memmem(hay.data() + from, end - from, bytes_.data(), m);
      return found ? static_cast<std::size_t>(static_cast<const char*>(found) - hay.data()) : std::string_view::npos;
    }
    for (std::size_t at = from; at + m <= end;) {
      const auto last = static_cast<unsigned char>(hay[at + m - 1]);
      if (Equal(hay, at)) return at;
      at += skip_[Folded(last)];
    }
    return std::string_view::npos;
  }

 private:
  bool Equal(std::string_view hay, std::size_t at) const {
    for (std::size_t i = bytes_.size(); i-- > 0;) {
      const auto a = static_cast<unsigned char>(hay[at + i]);
      const auto b = static_cast<unsigned char>(bytes_[i]);
      if (a != b && !(folds_[i] && Folded(a) == Folded(b))) return false;
    }
    return true;
  }

  std::string_view bytes_;
  std::string folds_;  // 1 where the byte matches either case
  bool anyFold_ = false;
  std::array<std::size_t, 256> skip_{};
};

// Tells whether offsets start a character, walking each line from its start
// once for offsets that come in order.
class CharacterStarts {
 public:
  explicit CharacterStarts(const PaneText& text) : text_(text) {}

  bool At(std::size_t offset) {
    if (offset < walked_ || offset >= lineEnd_) {
      const std::size_t line = text_.LineOf(offset);
      walked_ = text_.LineStart(line);
      lineEnd_ = line + 1 < text_.LineCount() ? text_.LineStart(line + 1) : text_.Size() + 1;
    }
    const std::string_view bytes = text_.Bytes();
    while (walked_ < offset) {
      // Reports are mostly ASCII, which needs no table.
      walked_ += static_cast<unsigned char>(bytes[walked_]) < 0x80 ? 1 : DecodeCp936Char(bytes.substr(walked_)).length;
    }
    return walked_ == offset;
  }

 private:
  const PaneText& text_;
  std::size_t walked_ = 0;
  std::size_t lineEnd_ = 0;
};

// The first match starting in [from, end - needle) or npos.
std::size_t FirstMatch(const PaneText& text, const Needle& needle, std::size_t from, std::size_t end,
                       CharacterStarts& starts) {
  const std::string_view bytes = text.Bytes();
  for (std::size_t at = from;; ++at) {
    at = needle.FindIn(bytes, at, end);
    if (at == std::string_view::npos || starts.At(at)) return at;
  }
}

// The last match that ends at or before `end` and starts at or after
// `from`, or npos: windows searched forward, from the end back.
std::size_t LastMatch(const PaneText& text, const Needle& needle, std::size_t from, std::size_t end) {
  constexpr std::size_t kWindow = std::size_t{256} << 10;
  while (end >= from + needle.size()) {
    const std::size_t start = end - from > kWindow ? end - kWindow : from;
    CharacterStarts starts(text);
    std::size_t found = std::string_view::npos;
    for (std::size_t at = start;;) {
      at = FirstMatch(text, needle, at, end, starts);
      if (at == std::string_view::npos) break;
      found = at;
      ++at;
    }
    if (found != std::string_view::npos || start == from) return found;
    end = start + needle.size() - 1;  // windows overlap by what a match can straddle
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<PaneMatch> PaneDocument::Find(std::string_view needleBytes, std::size_t from, bool forward,
                                            bool matchCase) {
  Locked s = Lock();
  const PaneText& text = s->text;
  const Needle needle(needleBytes, matchCase);
  const std::size_t size = text.Size();
  if (needle.size() == 0 || needle.size() > size) return std::nullopt;
  from = std::min(from, size);
  std::size_t at = std::string_view::npos;
  if (forward) {
    CharacterStarts starts(text);
    at = FirstMatch(text, needle, from, size, starts);
    if (at == std::string_view::npos) {
      CharacterStarts again(text);
      at = FirstMatch(text, needle, 0, std::min(size, from + needle.size() - 1), again);
    }
  } else {
    at = LastMatch(text, needle, 0, from);
    if (at == std::string_view::npos) {
      at = LastMatch(text, needle, from > needle.size() ? from - needle.size() + 1 : 0, size);
    }
  }
  if (at == std::string_view::npos) return std::nullopt;
  return PaneMatch{at, at + needle.size()};
}

std::size_t PaneDocument::CountMatches(std::string_view needleBytes, bool matchCase) {
  Locked s = Lock();
  const Needle needle(needleBytes, matchCase);
  if (needle.size() == 0) return 0;
  CharacterStarts starts(s->text);
  std::size_t count = 0;
  for (std::size_t at = 0;; at += needle.size(), ++count) {
    at = FirstMatch(s->text, needle, at, s->text.Size(), starts);
    if (at == std::string_view::npos) return count;
  }
}

}  // namespace velmora
