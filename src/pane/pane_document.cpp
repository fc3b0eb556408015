#include "pane/pane_document.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/code_page.h"

namespace velmora {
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
  // `taken` on went in at `before`. The links are in text order, and those
  // of a piece still being written come last. Copied with the pointers in
  // locals, which nothing the loop stores can alias.
  const LineLink* const first = writer.links.get() + writer.linksTaken;
  const LineLink* const last = writer.links.get() + noted;
  LineLink* const room = state_.links.RoomAtEnd(noted - writer.linksTaken);
  LineLink* to = room;
  const LineLink* from = first;
  for (; from != last && from->textStart < filled; ++from) {
    const std::size_t at = from->textStart - writer.taken;
    if (at >= kept) continue;  // cut by the limit
    *to = *from;
    to->textStart = static_cast<std::uint32_t>(before + at);
    ++to;
  }
  state_.links.Extend(static_cast<std::size_t>(to - room));
  writer.linksTaken += static_cast<std::size_t>(from - first);
  writer.taken = filled;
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

}  // namespace velmora
