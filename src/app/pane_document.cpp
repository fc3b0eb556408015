#include "app/pane_document.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <utility>

#include "core/code_page.h"

namespace velmora::app {
namespace {

// A writer's pieces are taken in once they reach this size, or when the
// window catches up, whichever comes first.
constexpr std::size_t kBatchBytes = std::size_t{64} << 10;
// The most line links a batch holds; a batch with more lines goes in early.
constexpr std::size_t kBatchLinks = 4096;

std::atomic<std::uint64_t> nextDocumentId{1};

// The slot that the calling thread used last: most threads write to one
// pane only, so the lookup is a compare.
struct LastWriter {
  std::uint64_t document = 0;
  void* writer = nullptr;
};
thread_local LastWriter lastWriter;

}  // namespace

// A writing thread's pieces, gathered without a lock. Only the thread
// writes into `bytes`, past what it has published; the document reads the
// published part, and resets the buffer, under its state lock.
struct PaneDocument::Writer {
  std::thread::id thread;
  std::unique_ptr<char[]> bytes{new char[kBatchBytes]};
  // Where the last piece starts (high half) and how far the buffer is
  // filled (low half), published together.
  std::atomic<std::uint64_t> published = 0;
  std::size_t taken = 0;  // state lock

  // The links of the gathered lines, their text starts counted in `bytes`,
  // made on the first noted line and published like the bytes: a link is
  // written, and its count raised, before the bytes of its piece are
  // published.
  std::unique_ptr<LineLink[]> links;
  std::atomic<std::size_t> linksPublished = 0;
  std::size_t linksTaken = 0;  // state lock

  // How far this thread has filled the buffer: only it stores there, so a
  // relaxed load reads its own last store.
  std::size_t Filled() const { return static_cast<std::size_t>(published.load(std::memory_order_relaxed) & 0xFFFFFFFF); }

  // Gathers the links of a piece that will start at `at`; false when there
  // is no room for them.
  bool Gather(std::size_t at, std::span<const LineRange> lines, std::uint32_t request) {
    const std::size_t noted = linksPublished.load(std::memory_order_relaxed);
    if (lines.size() > kBatchLinks - noted) return false;
    if (!links) links.reset(new LineLink[kBatchLinks]);
    LineLink* out = links.get() + noted;
    for (const LineRange& line : lines) {
      *out++ = {line.bytes.offset, ClampedLength(line.bytes), static_cast<std::uint32_t>(at + line.start), request};
    }
    linksPublished.store(noted + lines.size(), std::memory_order_release);
    return true;
  }

  // Sets the buffer back (state lock held, by the writing thread).
  void Reset() {
    published.store(0, std::memory_order_relaxed);
    linksPublished.store(0, std::memory_order_relaxed);
    taken = linksTaken = 0;
  }

  static std::uint32_t ClampedLength(const ByteRange& bytes) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes.length, UINT32_MAX));
  }

  static std::uint64_t Pack(std::size_t lastPiece, std::size_t filled) {
    return static_cast<std::uint64_t>(lastPiece) << 32 | filled;
  }
};

PaneDocument::PaneDocument() : id_(nextDocumentId.fetch_add(1)) {}

PaneDocument::~PaneDocument() {
  if (lastWriter.document == id_) lastWriter = {};
}

void PaneDocument::Changed() {
  version_.fetch_add(1, std::memory_order_release);
  if (changed_) changed_(false);
}

PaneDocument::Writer* PaneDocument::WriterOfThisThread() {
  // Most threads write to one pane only: the lookup is a compare, made where
  // it is called.
  if (lastWriter.document == id_) [[likely]] return static_cast<Writer*>(lastWriter.writer);
  return FindWriterOfThisThread();
}

PaneDocument::Writer* PaneDocument::FindWriterOfThisThread() {
  std::lock_guard lock(writersMutex_);
  if (closed_) return nullptr;
  const std::thread::id self = std::this_thread::get_id();
  Writer* found = nullptr;
  for (const auto& writer : writers_) {
    if (writer->thread == self) found = writer.get();
  }
  if (!found) {
    writers_.push_back(std::make_unique<Writer>());
    found = writers_.back().get();
    found->thread = self;
    writerCount_ = writers_.size();
  }
  lastWriter = {id_, found};
  return found;
}

std::size_t PaneDocument::AppendLocked(std::string_view bytes, std::size_t lastPiece) {
  if (closed_) return 0;
  PaneState& s = state_;
  const std::size_t size = s.text.Size();
  // As if each piece had come on its own: the limit raised in steps that
  // hold them all, and nothing cut but past the largest limit.
  s.limit = static_cast<std::int32_t>(LimitThatHolds(s.limit, static_cast<std::int64_t>(size + bytes.size())));
  const std::string_view kept = bytes.substr(0, RoomBelowLimit(s.limit, size));
  s.text.Append(kept);
  const std::size_t lastStart = std::min(lastPiece, kept.size());
  s.undo = UndoRecord{size + lastStart, kept.size() - lastStart, {}, false, true};
  s.caret = s.anchor = s.text.Size();
  s.followCaret = true;
  Changed();
  return kept.size();
}

void PaneDocument::TakeIn(Writer& writer) {
  const std::uint64_t published = writer.published.load(std::memory_order_acquire);
  const auto filled = static_cast<std::size_t>(published & 0xFFFFFFFF);
  const auto lastPiece = static_cast<std::size_t>(published >> 32);
  if (filled <= writer.taken) return;
  // Read after the bytes: every link of a published piece is counted.
  const std::size_t noted = writer.linksPublished.load(std::memory_order_acquire);
  const std::size_t before = state_.text.Size();
  const std::size_t kept = AppendLocked(std::string_view(writer.bytes.get() + writer.taken, filled - writer.taken),
                                        lastPiece > writer.taken ? lastPiece - writer.taken : 0);
  // A link's buffer start becomes its text start: the batch's bytes from
  // `taken` on went in at `before`.
  for (; writer.linksTaken < noted; ++writer.linksTaken) {
    LineLink link = writer.links[writer.linksTaken];
    if (link.textStart >= filled) break;  // a piece still being written
    const std::size_t at = link.textStart - writer.taken;
    if (at >= kept) continue;
    link.textStart = static_cast<std::uint32_t>(before + at);
    state_.links.PushBack(link);
  }
  writer.taken = filled;
}

void PaneDocument::MoveLinks(std::size_t from, std::size_t to, std::size_t inserted) {
  GrowingArray<LineLink>& links = state_.links;
  const auto startsBefore = [](const LineLink& link, std::size_t at) { return link.textStart < at; };
  LineLink* const first = std::lower_bound(links.begin(), links.end(), from, startsBefore);
  LineLink* const last = std::lower_bound(first, links.end(), to, startsBefore);
  const auto kept = static_cast<std::size_t>(first - links.begin());
  links.Replace(kept, static_cast<std::size_t>(last - first), nullptr, 0);
  for (LineLink* link = links.begin() + kept; link != links.end(); ++link) {
    link->textStart = static_cast<std::uint32_t>(link->textStart - (to - from) + inserted);
  }
}

PaneDocument::Locked PaneDocument::Lock() {
  std::unique_lock writers(writersMutex_);
  std::unique_lock state(stateMutex_);
  for (const auto& writer : writers_) TakeIn(*writer);
  writers.unlock();
  return Locked(std::move(state), state_);
}

void PaneDocument::Append(std::string_view piece, std::uint32_t request, std::span<const LineRange> lines) {
  Writer* const writer = WriterOfThisThread();
  if (!writer || closed_.load(std::memory_order_relaxed)) return;
  const std::size_t filled = writer->Filled();
  if (!piece.empty() && piece.size() <= kBatchBytes - filled &&
      (lines.empty() || writer->Gather(filled, lines, request))) {
    // The common case: no lock, no atomic read-modify-write.
    std::memcpy(writer->bytes.get() + filled, piece.data(), piece.size());
    writer->published.store(Writer::Pack(filled, filled + piece.size()), std::memory_order_release);
    // The window's catch-up takes it in; asking again costs a load.
    if (changed_) changed_(false);
    return;
  }
  // A full buffer, a piece larger than one, or an empty piece (which still
  // moves the caret): the batch and the piece go in under the lock.
  std::lock_guard lock(stateMutex_);
  TakeIn(*writer);
  writer->Reset();
  const std::size_t before = state_.text.Size();
  const std::size_t kept = AppendLocked(piece, 0);
  for (const LineRange& line : lines) {
    if (line.start >= kept) break;
    state_.links.PushBack(LineLink{line.bytes.offset, Writer::ClampedLength(line.bytes),
                                   static_cast<std::uint32_t>(before + line.start), request});
  }
}

void PaneDocument::SetText(std::string_view text) {
  Locked s = Lock();
  if (closed_) return;
  s->text.Assign(text);
  s->links.Clear();
  ++s->edits;
  s->caret = s->anchor = 0;
  s->undo = {};
  s->followCaret = true;
  Changed();
}

std::size_t PaneDocument::Length() { return Lock()->text.Size(); }

std::int32_t PaneDocument::Limit() { return Lock()->limit; }

void PaneDocument::SetLimit(std::int32_t limit) { Lock()->limit = limit; }

void PaneDocument::EndWrites() {
  {
    std::lock_guard lock(writersMutex_);
    std::lock_guard stateLock(stateMutex_);
    if (lastWriter.document == id_) lastWriter = {};
    const std::thread::id self = std::this_thread::get_id();
    const auto mine = std::find_if(writers_.begin(), writers_.end(),
                                   [self](const auto& writer) { return writer->thread == self; });
    if (mine == writers_.end()) return;
    TakeIn(**mine);
    writers_.erase(mine);
    writerCount_ = writers_.size();
    if (closed_) return;
  }
  // The window takes in the end of a report at once.
  if (changed_) changed_(true);
}

void PaneDocument::Close() {
  std::lock_guard lock(writersMutex_);
  std::lock_guard stateLock(stateMutex_);
  closed_ = true;
}

// ---- edits -------------------------------------------------------------------

bool PaneDocument::ReplaceSelection(std::string bytes, EditKind kind) {
  Locked s = Lock();
  if (closed_) return false;
  const std::size_t size = s->text.Size();
  const std::size_t from = std::min(s->SelectionStart(), size);
  const std::size_t to = std::min(s->SelectionEnd(), size);
  // Typed and pasted text stays bound by the limit, as in an edit box: a
  // keystroke that does not fit is refused, a paste is cut to fit, never
  // inside a character or a line end.
  const std::size_t room = RoomBelowLimit(s->limit, size - (to - from));
  if (kind != EditKind::Other && bytes.size() > room) {
    if (kind == EditKind::Typing) return false;
    std::size_t fits = 0;
    for (std::size_t at = 0; at < bytes.size();) {
      const bool lineEnd = bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n';
      const std::size_t next = at + (lineEnd ? 2 : DecodeCp936Char(std::string_view(bytes).substr(at)).length);
      if (next > room) break;
      fits = at = next;
    }
    bytes.resize(fits);
  }
  if (bytes.empty() && from == to) return false;
  std::string removed(s->text.Bytes().substr(from, to - from));
  s->text.Replace(from, to - from, bytes);
  MoveLinks(from, to, bytes.size());
  ++s->edits;
  const bool typing = kind == EditKind::Typing;
  UndoRecord& undo = s->undo;
  // Keystrokes in a row are taken back together.
  if (typing && removed.empty() && undo.valid && undo.typing && undo.offset + undo.inserted == from) {
    undo.inserted += bytes.size();
  } else {
    undo = UndoRecord{from, bytes.size(), std::move(removed), typing, true};
  }
  s->caret = s->anchor = from + bytes.size();
  Changed();
  return true;
}

bool PaneDocument::Undo() {
  Locked s = Lock();
  if (closed_ || !s->undo.valid) return false;
  const std::size_t offset = std::min(s->undo.offset, s->text.Size());
  const std::size_t count = std::min(s->undo.inserted, s->text.Size() - offset);
  std::string taken(s->text.Bytes().substr(offset, count));
  s->text.Replace(offset, count, s->undo.removed);
  MoveLinks(offset, offset + count, s->undo.removed.size());
  ++s->edits;
  // Undoing again redoes, as in an edit box.
  s->undo = UndoRecord{offset, s->undo.removed.size(), std::move(taken), false, true};
  s->caret = s->anchor = offset + s->undo.inserted;
  Changed();
  return true;
}

void PaneDocument::Select(std::size_t anchor, std::size_t caret) {
  Locked s = Lock();
  const std::size_t size = s->text.Size();
  s->anchor = std::min(anchor, size);
  s->caret = std::min(caret, size);
  Changed();
}

std::string PaneDocument::SelectedBytes() {
  Locked s = Lock();
  const std::size_t from = std::min(s->SelectionStart(), s->text.Size());
  const std::size_t to = std::min(s->SelectionEnd(), s->text.Size());
  return std::string(s->text.Bytes().substr(from, to - from));
}

std::string PaneDocument::Bytes() { return std::string(Lock()->text.Bytes()); }

// ---- finding -------------------------------------------------------------------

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

// ---- caret steps ---------------------------------------------------------------

namespace {

bool IsWordByte(unsigned char byte) { return byte >= 0x80 || std::isalnum(byte) || byte == '_'; }

}  // namespace

std::size_t NextCharPosition(const PaneText& text, std::size_t offset, int direction) {
  const std::string_view bytes = text.Bytes();
  offset = std::min(offset, bytes.size());
  const std::size_t line = text.LineOf(offset);
  const std::size_t start = text.LineStart(line);
  const std::size_t end = text.LineTextEnd(line);
  if (direction > 0) {
    // Past the line end to the next line's start, else one character on.
    if (offset >= end) return line + 1 < text.LineCount() ? text.LineStart(line + 1) : end;
    std::size_t at = start;
    while (at <= offset) at += DecodeCp936Char(bytes.substr(at, end - at)).length;
    return std::min(at, end);
  }
  if (offset == 0) return 0;
  std::size_t from = start;
  if (offset <= start) {
    // Back over the line end, or, where the line was broken for its length,
    // to the last character of the line before.
    const std::size_t previousEnd = text.LineTextEnd(line - 1);
    if (previousEnd < offset) return previousEnd;
    from = text.LineStart(line - 1);
  }
  std::size_t previous = from;
  for (std::size_t at = from; at < offset;) {
    previous = at;
    at += DecodeCp936Char(bytes.substr(at, offset - at)).length;
  }
  return previous;
}

std::vector<std::size_t> RunStarts(const PaneText& text, std::size_t line) {
  // Walked by characters, so that no run splits one.
  const std::string_view bytes = text.Bytes();
  const std::size_t start = text.LineStart(line);
  const std::size_t end = text.LineTextEnd(line);
  const auto kind = [&bytes](std::size_t at) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    return byte == ' ' || byte == '\t' ? 0 : IsWordByte(byte) ? 1 : 2;
  };
  std::vector<std::size_t> runs{start};
  for (std::size_t at = start; at < end;) {
    const std::size_t next = at + DecodeCp936Char(bytes.substr(at, end - at)).length;
    if (next < end && kind(next) != kind(at)) runs.push_back(next);
    at = next;
  }
  if (runs.back() != end) runs.push_back(end);
  return runs;
}

std::size_t NextWordPosition(const PaneText& text, std::size_t offset, int direction) {
  const std::string_view bytes = text.Bytes();
  offset = std::min(offset, bytes.size());
  const auto blank = [&bytes](std::size_t at) { return bytes[at] == ' ' || bytes[at] == '\t'; };
  std::size_t line = text.LineOf(offset);
  if (direction > 0) {
    // To the start of the next run that is not blanks, or over the line end.
    if (offset >= text.LineTextEnd(line)) return line + 1 < text.LineCount() ? text.LineStart(line + 1) : offset;
    const std::vector<std::size_t> runs = RunStarts(text, line);
    std::size_t run = 0;
    while (run + 1 < runs.size() && runs[run] <= offset) ++run;
    while (run + 1 < runs.size() && blank(runs[run])) ++run;
    return runs[run];
  }
  // To the start of the run before, passing blanks, or back over the line end.
  if (offset <= text.LineStart(line)) {
    if (line == 0) return 0;
    const std::size_t previousEnd = text.LineTextEnd(line - 1);
    if (previousEnd < offset) return previousEnd;
    --line;  // a line broken for its length goes on in the one before
  }
  const std::vector<std::size_t> runs = RunStarts(text, line);
  std::size_t run = runs.size() - 1;
  while (run > 0 && runs[run] >= offset) --run;
  while (run > 0 && blank(runs[run])) --run;
  return runs[run];
}

PaneMatch LogicalLineAt(const PaneText& text, std::size_t offset) {
  std::size_t first = text.LineOf(std::min(offset, text.Size()));
  // A line broken for its length is continued by the next: its text ends
  // where the next line starts.
  const auto continued = [&text](std::size_t line) {
    return line + 1 < text.LineCount() && text.LineTextEnd(line) == text.LineStart(line + 1);
  };
  while (first > 0 && continued(first - 1)) --first;
  std::size_t last = first;
  while (continued(last)) ++last;
  return {text.LineStart(first), text.LineTextEnd(last)};
}

}  // namespace velmora::app

namespace velmora::app {

const LineLink* LinkOfLineAt(const PaneState& state, std::size_t offset) {
  const PaneMatch line = LogicalLineAt(state.text, offset);
  const auto link = std::lower_bound(
      state.links.begin(), state.links.end(), line.start,
      [](const LineLink& each, std::size_t at) { return each.textStart < at; });
  return link != state.links.end() && link->textStart <= line.end ? link : nullptr;
}

const LineLink* LinkHolding(const PaneState& state, std::uint32_t request, std::uint64_t fileOffset) {
  const LineLink* best = nullptr;
  for (const LineLink& link : state.links) {
    if (link.request != request || fileOffset < link.offset || fileOffset - link.offset >= link.length) continue;
    if (best == nullptr || link.length < best->length) best = &link;
  }
  return best;
}

}  // namespace velmora::app
