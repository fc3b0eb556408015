// The document's edits, as the keyboard and the menu make them: each keeps
// the line index and the line links in step with the text, and is the one
// edit that undo takes back.
#include <algorithm>
#include <string>
#include <utility>

#include "core/code_page.h"
#include "pane/pane_document.h"

namespace velmora {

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

}  // namespace velmora
