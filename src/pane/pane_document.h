// The document of a report pane: its code page 936 bytes with their line
// index, the text limit, the caret and the selection's other end, and the
// one edit that undo takes back. Workers write to it from any thread and the
// window reads it on its own; everything but the pending appends lives in
// `PaneState`, which only a `Locked` handle reaches, so what the lock guards
// is stated by the types and not by comments.
//
// Appends are batched: each writing thread gathers its pieces in a buffer
// of its own, without a lock, and takes the document's lock once per batch.
// Every other operation, reads included, first takes in every pending batch,
// so each reader sees the text as if each piece had been appended on its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/page_io.h"
#include "pane/growing_array.h"
#include "pane/pane_text.h"

namespace velmora {

// The last edit, which undo reverses: `inserted` bytes at `offset` stand
// where `removed` stood.
struct UndoRecord {
  std::size_t offset = 0;
  std::size_t inserted = 0;
  std::string removed;
  bool typing = false;
  bool valid = false;
};

// How an edit came: typed keys are refused and pasted text is cut where the
// limit would be passed; other edits (deletions) are not bound by it.
enum class EditKind { Typing, Paste, Other };

// A line of the text that describes bytes of a file: from `textStart` on,
// the line shows `length` bytes at `offset` of the file that request
// `request` analysed.
struct LineLink {
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
  std::uint32_t textStart = 0;
  std::uint32_t request = 0;
};

// A count of matches made a piece at a time (CountMoreMatches): the matches,
// without overlap, that lie wholly in the first `counted` bytes of the text
// as it was after `edits` edits; appends only add to it.
struct MatchTally {
  std::uint64_t edits = 0;
  std::size_t count = 0;
  std::size_t counted = 0;
  std::size_t next = 0;  // where the next match may start
};

struct PaneState {
  PaneText text;
  // In text order; set text drops them, edits move them with the text.
  GrowingArray<LineLink> links;
  std::size_t caret = 0;
  std::size_t anchor = 0;
  UndoRecord undo;
  std::int32_t limit = kDefaultPaneLimit;
  // Counts the changes other than appends: they may alter bytes that lines
  // already laid out show.
  std::uint64_t edits = 0;
  // Set by a write that moved the caret; the view brings the caret into view
  // when it next catches up, and clears it.
  bool followCaret = false;

  std::size_t SelectionStart() const { return std::min(caret, anchor); }
  std::size_t SelectionEnd() const { return std::max(caret, anchor); }
};

class PaneDocument {
 public:
  // Holds the document's lock for as long as it lives.
  class Locked {
   public:
    PaneState* operator->() const { return state_; }
    PaneState& operator*() const { return *state_; }

   private:
    friend class PaneDocument;
    Locked(std::unique_lock<std::mutex> lock, PaneState& state) : lock_(std::move(lock)), state_(&state) {}
    std::unique_lock<std::mutex> lock_;
    PaneState* state_;
  };

  PaneDocument();
  ~PaneDocument();
  PaneDocument(const PaneDocument&) = delete;
  PaneDocument& operator=(const PaneDocument&) = delete;

  // Called, from the writing thread, when a write is pending or done, so that
  // a window can schedule a catch-up, with `now` when a writer is done and the
  // window should take in its text at once. Set it before any write; the
  // owner of the document outlives every writer.
  void SetChangeHandler(std::function<void(bool now)> handler) { changed_ = std::move(handler); }

  // ---- the pane's operations, from any thread ----
  // Setting the text puts the caret at the start and leaves nothing to undo.
  void SetText(std::string_view text);
  // Appending puts the caret at the end and becomes the edit that undo takes
  // back. The limit is raised in whole steps until the piece fits, so a
  // report never loses text. `lines` tell which file bytes of request
  // `request` lines of the piece describe.
  void Append(std::string_view piece, std::uint32_t request = 0, std::span<const LineRange> lines = {});
  std::size_t Length();
  std::int32_t Limit();
  void SetLimit(std::int32_t limit);
  // The calling thread is done writing for now: its batch is taken in and
  // its slot given back.
  void EndWrites();
  // Whether threads hold slots, whose pieces a window takes in as it polls.
  bool HasWriters() const { return writerCount_.load(std::memory_order_relaxed) > 0; }
  // From now on writes are dropped, so that workers still running finish
  // quickly while the window closes.
  void Close();

  // Takes in every pending batch and locks the state.
  Locked Lock();
  // Grows with every change of the text or the caret; a view compares it to
  // what it last showed.
  std::uint64_t Version() const { return version_.load(std::memory_order_acquire); }

  // ---- edits, as the keyboard and the menu make them ----
  // Replaces the selection with `bytes`; false when nothing changed.
  bool ReplaceSelection(std::string bytes, EditKind kind);
  bool Undo();
  void Select(std::size_t anchor, std::size_t caret);
  std::string SelectedBytes();
  std::string Bytes();

  // ---- finding, over the bytes in place, a piece (1 MiB) per hold of the
  // lock, so that a search on another thread keeps the window waiting no
  // longer than one piece takes ----
  // The first match of `needle` (code page 936 bytes) at or after `from`
  // (forward), or ending at or before it (backward), wrapping around the
  // text; matches start on a character boundary, and without `matchCase`
  // ASCII letters match either case. `keepOn`, asked before each piece, ends
  // the search with none when it says no; so does an edit of the text
  // (appends do not count).
  std::optional<PaneMatch> Find(std::string_view needle, std::size_t from, bool forward, bool matchCase,
                                const std::function<bool()>& keepOn = {});
  // Counts the matches of one more piece of the text into `tally`, which
  // starts over when the text was edited since; true once it covers the
  // whole text.
  bool CountMoreMatches(std::string_view needle, bool matchCase, MatchTally& tally);
  // How many matches the text holds, counted without overlap.
  std::size_t CountMatches(std::string_view needle, bool matchCase);

 private:
  struct Writer;
  Writer* WriterOfThisThread();
  Writer* FindWriterOfThisThread();
  // Takes what `writer` has gathered into the text (state lock held).
  void TakeIn(Writer& writer);
  // Appends bytes as if they had come in pieces, the last starting at
  // `lastPiece` (state lock held); returns how many were kept below the limit.
  std::size_t AppendLocked(std::string_view bytes, std::size_t lastPiece);
  // Moves the links past an edit that put `inserted` bytes in place of
  // [from, to), and drops those inside it (state lock held).
  void MoveLinks(std::size_t from, std::size_t to, std::size_t inserted);
  void Changed();
  // The first (forward) or last match starting in [lo, hi), searched a
  // piece at a time; none when `keepOn` says no or the text's edits are no
  // longer `edits`.
  std::optional<std::size_t> FindStart(std::string_view needle, bool matchCase, std::size_t lo, std::size_t hi,
                                       bool forward, std::uint64_t edits, const std::function<bool()>& keepOn);

  // Lock order: writers -> state.
  std::mutex writersMutex_;
  std::vector<std::unique_ptr<Writer>> writers_;
  std::atomic<std::size_t> writerCount_ = 0;
  const std::uint64_t id_;
  std::atomic<bool> closed_ = false;
  std::atomic<std::uint64_t> version_ = 0;
  std::function<void(bool now)> changed_;

  std::mutex stateMutex_;
  PaneState state_;
};

// The link of the whole line that holds `offset`, or none.
const LineLink* LinkOfLineAt(const PaneState& state, std::size_t offset);
// The first line of request `request` whose bytes hold file byte `fileOffset`,
// the narrowest where several do; none when no line does.
const LineLink* LinkHolding(const PaneState& state, std::uint32_t request, std::uint64_t fileOffset);

}  // namespace velmora
