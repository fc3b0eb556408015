// Finding in a pane's document, over its bytes in place: a report of
// hundreds of MB is searched without a copy.
#include <algorithm>
#include <array>
#include <cstring>

#include "core/code_page.h"
#include "pane/pane_document.h"

namespace velmora {
namespace {

// What one call of the C library's search is given; see Needle::FindIn.
constexpr std::size_t kMemmemWindow = std::size_t{16} << 10;
// What a search or a count reads while it holds the document's lock: the
// window's thread, which paints from the document, waits no longer than that
// takes, and a search in pieces checks between them whether to go on.
constexpr std::size_t kSearchPiece = std::size_t{1} << 20;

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
      // Byte for byte: the C library's search is the fastest there is. It
      // is given a window at a time, so that finding a match near `from`
      // costs as little as the window: the address sanitizer checks the
      // whole range of each call.
      for (std::size_t at = from; at + m <= end; at += kMemmemWindow) {
        const std::size_t windowEnd = std::min(end, at + kMemmemWindow + m - 1);
        const void* found = ::memmem(hay.data() + at, windowEnd - at, bytes_.data(), m);
        if (found) return static_cast<std::size_t>(static_cast<const char*>(found) - hay.data());
      }
      return std::string_view::npos;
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

std::optional<std::size_t> PaneDocument::FindStart(std::string_view needleBytes, bool matchCase, std::size_t lo,
                                                   std::size_t hi, bool forward, std::uint64_t edits,
                                                   const std::function<bool()>& keepOn) {
  const Needle needle(needleBytes, matchCase);
  const std::size_t m = needle.size();
  std::size_t done = 0;  // of [lo, hi), taken from the side the search starts at
  while (lo + done < hi) {
    if (keepOn && !keepOn()) return std::nullopt;
    const std::size_t count = std::min(kSearchPiece, hi - lo - done);
    // The piece's starts: [a, a + count).
    const std::size_t a = forward ? lo + done : hi - done - count;
    done += count;
    Locked s = Lock();
    if (s->edits != edits) return std::nullopt;
    const PaneText& text = s->text;
    const std::size_t end = std::min(a + count + m - 1, text.Size());
    std::size_t at = std::string_view::npos;
    if (forward) {
      CharacterStarts starts(text);
      at = FirstMatch(text, needle, a, end, starts);
    } else {
      at = LastMatch(text, needle, a, end);
    }
    if (at != std::string_view::npos) return at;
  }
  return std::nullopt;
}

std::optional<PaneMatch> PaneDocument::Find(std::string_view needle, std::size_t from, bool forward, bool matchCase,
                                            const std::function<bool()>& keepOn) {
  std::size_t size = 0;
  std::uint64_t edits = 0;
  {
    Locked s = Lock();
    size = s->text.Size();
    edits = s->edits;
  }
  const std::size_t m = needle.size();
  if (m == 0 || m > size) return std::nullopt;
  from = std::min(from, size);
  // Where a match may start: up to the end, then around from the start.
  const std::size_t lastStart = size - m + 1;
  std::optional<std::size_t> at;
  if (forward) {
    at = FindStart(needle, matchCase, from, lastStart, true, edits, keepOn);
    if (!at) at = FindStart(needle, matchCase, 0, std::min(from, lastStart), true, edits, keepOn);
  } else {
    at = FindStart(needle, matchCase, 0, from >= m ? from - m + 1 : 0, false, edits, keepOn);
    if (!at) at = FindStart(needle, matchCase, from >= m ? from - m + 1 : 0, lastStart, false, edits, keepOn);
  }
  if (!at) return std::nullopt;
  return PaneMatch{*at, *at + m};
}

bool PaneDocument::CountMoreMatches(std::string_view needleBytes, bool matchCase, MatchTally& tally) {
  Locked s = Lock();
  if (s->edits != tally.edits) tally = MatchTally{s->edits};
  const Needle needle(needleBytes, matchCase);
  const PaneText& text = s->text;
  const std::size_t m = needle.size();
  const std::size_t end = std::min(text.Size(), tally.counted + kSearchPiece);
  if (m != 0) {
    CharacterStarts starts(text);
    for (std::size_t at = tally.next;; at += m) {
      at = FirstMatch(text, needle, at, end, starts);
      if (at == std::string_view::npos) break;
      ++tally.count;
      tally.next = at + m;
    }
    // A match that the piece's end cut starts the next piece.
    if (end >= m) tally.next = std::max(tally.next, end - m + 1);
  }
  tally.counted = end;
  return end == text.Size();
}

std::size_t PaneDocument::CountMatches(std::string_view needle, bool matchCase) {
  MatchTally tally;
  while (!CountMoreMatches(needle, matchCase, tally)) {
  }
  return tally.count;
}

}  // namespace velmora
