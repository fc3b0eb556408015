/*
 * Turns keys, mouse, input-method events and menu choices into caret moves, selections and edits
 * on a document of code page 936 bytes, which workers write to as well. Positions are byte
 * offsets; the caret and the anchor are kept in the document, so they are read and set under its
 * lock, which is let go before the view is called on. User edits go through ReplaceSelection,
 * which changes the document, lets the view take that in with Flush and then reports the caret
 * through NoteCaret. Changes the view takes in from workers arrive through CaughtUp. Text is
 * converted at the edges, on its way to or from the clipboard, keyboard, input method or a file.
 */
#include "pane/report_pane_widget.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QScrollBar>
#include <QStyleHints>
#include <algorithm>

#include "core/code_page.h"
#include "pane/cp936_text.h"

namespace velmora {
namespace {

// How often a selection dragged past the edge scrolls a row.
constexpr int kDragScrollMs = 50;

}  // namespace

ReportPaneWidget::ReportPaneWidget(QWidget* parent) : PaneView(parent) {
  InstallPaneAccessibility();
  // Qt sends input-method events just to widgets with this attribute; inputMethodQuery still turns
  // them down through ImEnabled while the pane is read-only.
  setAttribute(Qt::WA_InputMethodEnabled);
  setFocusPolicy(Qt::StrongFocus);
  // Each timeout flips the caret between shown and hidden. The timer is started in RestartBlink,
  // not here, as blinking needs the focus.
  connect(&blink_, &QTimer::timeout, this, [this] { SetCaretShown(!CaretShown()); });
}

ReportPaneWidget::~ReportPaneWidget() {
  Shutdown();
  // Its search thread reads the document, which goes before the children do.
  delete findBar_;
}

// ---- the pane, for workers ---------------------------------------------------------

void ReportPaneWidget::SetText(std::string_view text) { document().SetText(text); }

// Returns the number of bytes handed in, not a count read back from the document.
int ReportPaneWidget::AppendReport(std::string_view text) {
  document().Append(text);
  return static_cast<int>(text.size());
}

std::int64_t ReportPaneWidget::TextLength() const {
  return static_cast<std::int64_t>(document().Length());
}

std::int32_t ReportPaneWidget::Limit() const { return document().Limit(); }

void ReportPaneWidget::SetLimit(std::int32_t limit) { document().SetLimit(limit); }

void ReportPaneWidget::WritesEnded() { document().EndWrites(); }

void ReportPaneWidget::Shutdown() { document().Close(); }

std::string ReportPaneWidget::Bytes() const { return document().Bytes(); }

// Decodes while the lock is held, so the text cannot change halfway through.
QString ReportPaneWidget::PlainText() const {
  Cp936LineDecoder decoder;
  auto s = document().Lock();
  return QStringFromCp936(s->text.Bytes(), decoder);
}

// Anchor first, caret second. The caret is the smaller one after selecting backwards, and equal
// offsets mean that nothing is selected. One lock covers both, so the two belong together.
std::pair<std::size_t, std::size_t> ReportPaneWidget::Selection() const {
  auto s = document().Lock();
  return {s->anchor, s->caret};
}

QByteArray ReportPaneWidget::LogicalLineBytes(std::size_t offset) const {
  auto s = document().Lock();
  const PaneMatch line = LogicalLineAt(s->text, offset);
  const std::string_view bytes = s->text.Bytes().substr(line.start, line.end - line.start);
  // The string_view points into the document's text, so QByteArray must make its copy before the
  // lock ends with the function.
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QByteArray ReportPaneWidget::CaretLineBytes() const { return LogicalLineBytes(Selection().second); }

QByteArray ReportPaneWidget::LineBytesAt(const QPoint& viewportPos) const {
  const std::optional<std::size_t> line = LineAt(viewportPos);
  if (!line) return {};
  std::size_t start = 0;
  {
    auto s = document().Lock();
    // LineAt ran before this lock was taken, and a worker may have shortened the text since; a
    // line that is gone gives an empty result.
    if (*line >= s->text.LineCount()) return {};
    start = s->text.LineStart(*line);
  }
  // Called after the block above has released the lock, because LogicalLineBytes takes it itself.
  return LogicalLineBytes(start);
}

void ReportPaneWidget::CaughtUp() {
  // A worker's write can shift the caret or change the text around it, so listeners are told from
  // here too.
  NoteCaret();
  if (findBar_) findBar_->FollowText();
}

bool ReportPaneWidget::ShowsSelection() const {
  // Typing in the find bar takes the focus away from the pane; the selection stays drawn then, so
  // that it can be seen while searching.
  return hasFocus() || (findBar_ && findBar_->isVisible() && findBar_->isAncestorOf(QApplication::focusWidget()));
}

// Reports the caret when its offset or the document's edit number differs from the pair last
// reported, so callers may call it freely. With caret 40 and edits 7 noted, caret 40 with edits 8
// is still reported, as the text around the caret may be new.
void ReportPaneWidget::NoteCaret() {
  std::pair<std::size_t, std::uint64_t> now;
  {
    auto s = document().Lock();
    now = {s->caret, s->edits};
  }
  if (now == notedCaret_) return;
  // Stored before the signal goes out: a slot that leads back here with the same pair then returns
  // at once instead of emitting again.
  notedCaret_ = now;
  emit caretMoved();
  if (QAccessible::isActive()) {
    // The offset for assistive tools comes from AccessibleCaretOffset, not from the byte offset
    // above, and is worked out just while such a tool is active.
    QAccessibleTextCursorEvent moved(this, static_cast<int>(AccessibleCaretOffset()));
    QAccessible::updateAccessibility(&moved);
  }
}

// ---- the caret -----------------------------------------------------------------------

void ReportPaneWidget::MoveCaret(std::size_t offset, bool extend) {
  {
    auto s = document().Lock();
    // Held within the text, so a caller may pass an offset it worked out before the text shrank.
    s->caret = std::min(offset, s->text.Size());
    // From anchor 10 and caret 10, a move to 25 selects bytes 10 to 25 when extending; otherwise
    // both ends land on 25 and the selection is empty.
    if (!extend) s->anchor = s->caret;
  }
  RestartBlink();
  EnsureCaretVisible();
  viewport()->update();
  NoteCaret();
}

void ReportPaneWidget::Select(std::size_t anchor, std::size_t caret) {
  document().Select(anchor, caret);
  RestartBlink();
  EnsureCaretVisible();
  viewport()->update();
  NoteCaret();
}

void ReportPaneWidget::SelectAll() {
  // SIZE_MAX lies past the end of any text, so the size need not be read first.
  Select(0, SIZE_MAX);
  SelectionMade();
}

// Offers the selection as the primary selection where the platform has one, as X11 does. It is
// called once a selection is finished rather than during a drag, and an empty selection leaves
// what was offered before in place.
void ReportPaneWidget::SelectionMade() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard->supportsSelection()) return;
  const std::string bytes = document().SelectedBytes();
  Cp936LineDecoder decoder;
  if (!bytes.empty()) clipboard->setText(QStringFromCp936(bytes, decoder), QClipboard::Selection);
}

void ReportPaneWidget::RestartBlink() {
  // Shown at once, so the caret does not vanish while it is being moved or typed at.
  SetCaretShown(true);
  const int flash = QGuiApplication::styleHints()->cursorFlashTime();
  // The flash time covers a whole cycle of on and off, so the timer runs at half of it: 1000 ms
  // flips the caret each 500 ms. A time of zero means a steady caret.
  if (flash > 0 && hasFocus()) blink_.start(flash / 2);
  else blink_.stop();
}

// ---- editing -------------------------------------------------------------------------

bool ReportPaneWidget::ReplaceSelection(std::string bytes, EditKind kind) {
  // False means that nothing changed, either because the pane is read-only or because the document
  // refused the edit. The typing paths beep in the second case and stay silent in the first.
  if (readOnly_) return false;
  if (!document().ReplaceSelection(std::move(bytes), kind)) return false;
  // Ends this thread's own write and has the view take in the new text, before the view is asked
  // to scroll to the caret.
  Flush();
  EnsureCaretVisible();
  RestartBlink();
  // If Flush has already led here through CaughtUp, the pair is unchanged and no second signal
  // goes out.
  NoteCaret();
  return true;
}

void ReportPaneWidget::Undo() {
  if (readOnly_ || !document().Undo()) return;
  Flush();
  EnsureCaretVisible();
  NoteCaret();
}

// Works in a read-only pane too. With nothing selected the clipboard keeps its contents.
void ReportPaneWidget::Copy() const {
  const std::string bytes = document().SelectedBytes();
  Cp936LineDecoder decoder;
  if (!bytes.empty()) QGuiApplication::clipboard()->setText(QStringFromCp936(bytes, decoder));
}

void ReportPaneWidget::Cut() {
  // Checked before Copy, so a cut that cannot remove anything does not overwrite the clipboard
  // either.
  if (readOnly_) return;
  Copy();
  DeleteSelection();
}

void ReportPaneWidget::DeleteSelection() { ReplaceSelection({}, EditKind::Other); }

void ReportPaneWidget::Paste() {
  QString text = QGuiApplication::clipboard()->text();
  // A clipboard without text, such as one holding an image, must not delete the selection.
  if (text.isEmpty()) return;
  // Brings line ends to CR LF in two steps. Existing CR LF pairs become LF first, or the second
  // step would turn them into CR CR LF. "a\r\nb\nc" goes through "a\nb\nc" to "a\r\nb\r\nc".
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\n', QStringLiteral("\r\n"));
  ReplaceSelection(Utf8ToCp936(text.toStdString()), EditKind::Paste);
}

// ---- finding and saving ------------------------------------------------------------

void ReportPaneWidget::OpenFindBar() {
  // Made on first use and then kept, which is why other methods test findBar_ for null.
  if (!findBar_) findBar_ = new PaneFindBar(*this, *this);
  // A selection on one line is what to look for.
  const std::string selected = document().SelectedBytes();
  // A selection of 256 bytes or more, or one with a line feed, leaves the field's earlier text
  // alone.
  if (!selected.empty() && selected.find('\n') == std::string::npos && selected.size() < 256) {
    Cp936Decoder decoder;
    findBar_->field()->setText(QStringFromCp936(selected, decoder));
  }
  findBar_->Open();
}

void ReportPaneWidget::PlaceFindBar() {
  const int height = findBar_ && findBar_->isVisible() ? findBar_->sizeHint().height() : 0;
  // Must come before the geometry is read, as it shrinks the viewport to make room for the bar. A
  // height of 0 gives that room back.
  setViewportMargins(0, 0, 0, height);
  if (height > 0) {
    const QRect view = viewport()->geometry();
    // QRect::bottom() is the last row inside, so one more is the first row below: a viewport with
    // top 0 and height 370 has bottom 369, and the bar starts at 370.
    findBar_->setGeometry(view.left(), view.bottom() + 1, view.width(), height);
  }
}

void ReportPaneWidget::resizeEvent(QResizeEvent* event) {
  PaneView::resizeEvent(event);
  if (findBar_ && findBar_->isVisible()) PlaceFindBar();
}

void ReportPaneWidget::SaveAs() {
  const QString utf8 = QStringLiteral("UTF-8 文本，LF 换行 (*.txt)");
  const QString own = QStringLiteral("代码页 936 文本，CR LF 换行 (*.txt)");
  QFileDialog dialog(this, QStringLiteral("另存为"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters({utf8, own, QStringLiteral("所有文件 (*)")});
  // A name typed without an ending gets ".txt".
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = dialog.selectedFiles().constFirst();
  const QString filter = dialog.selectedNameFilter();
  QString error;
  // The chosen filter is known by its text, so the list and this test must share the same string.
  // The filter for all files also saves as UTF-8.
  if (!SaveTo(path, filter == own ? SaveFormat::PaneBytes : SaveFormat::Utf8Lf, &error)) {
    QMessageBox::warning(this, QStringLiteral("另存为"), QStringLiteral("无法保存 %1：%2").arg(path, error));
  }
}

bool ReportPaneWidget::SaveTo(const QString& path, SaveFormat format, QString* error) {
  // The bytes are taken under the lock, converted and written after it, so
  // that a worker is kept waiting for a copy only.
  const std::string bytes = document().Bytes();
  std::string converted;
  if (format == SaveFormat::Utf8Lf) {
    Cp936LineDecoder decoder;
    decoder.Decode(bytes, true, converted);
  }
  const std::string& out = format == SaveFormat::Utf8Lf ? converted : bytes;
  // Written whole or not at all: an existing file is replaced only once the
  // new one is complete.
  QSaveFile file(path);
  // The chain stops at the first failure, and a short write counts as one. Without commit,
  // QSaveFile drops its temporary file and leaves an existing file as it was.
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(out.data(), static_cast<qint64>(out.size())) != static_cast<qint64>(out.size()) || !file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

// ---- keyboard, mouse, menu -------------------------------------------------------------

bool ReportPaneWidget::event(QEvent* event) {
  // Ctrl+F, Ctrl+S and F3 belong to the pane, before the window's shortcuts.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Find) || key->matches(QKeySequence::Save) || key->key() == Qt::Key_F3) {
      // Accepting the override makes Qt deliver the key as an ordinary press, which keyPressEvent
      // then handles. F3 is compared by key alone, so Shift+F3 is covered as well.
      event->accept();
      return true;
    }
  }
  return PaneView::event(event);
}

// Tries caret moves first, then commands, deletion and typing, and hands the rest to the base
// class. The state is copied under a short lock and the text may change afterwards, which
// MoveCaret allows for by limiting its target.
void ReportPaneWidget::keyPressEvent(QKeyEvent* event) {
  std::size_t caret = 0;
  std::size_t size = 0;
  bool hasSelection = false;
  {
    auto s = document().Lock();
    caret = s->caret;
    size = s->text.Size();
    hasSelection = s->caret != s->anchor;
  }
  struct Move {
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
  };
  static const Move kMoves[] = {
      {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar},
      {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar},
      {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord},
      {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord},
      {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine},
      {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine},
      {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage},
      {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage},
      {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine},
      {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine},
      {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument},
      {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument},
  };
  for (const Move& m : kMoves) {
    // Either key of a row matches; `extend` records which. The switch below looks at m.move alone,
    // so moving and selecting share their cases.
    const bool extend = event->matches(m.select);
    if (!extend && !event->matches(m.move)) continue;
    const bool vertical = m.move == QKeySequence::MoveToNextLine || m.move == QKeySequence::MoveToPreviousLine ||
                          m.move == QKeySequence::MoveToNextPage || m.move == QKeySequence::MoveToPreviousPage;
    // goalX_ is the x that vertical moves aim at, so going down across a short line does not lose
    // the column. A negative value has RowMove take it anew from the caret.
    if (!vertical) goalX_ = -1;
    std::size_t target = caret;
    switch (m.move) {
      case QKeySequence::MoveToNextChar:
      case QKeySequence::MoveToPreviousChar:
      case QKeySequence::MoveToNextWord:
      case QKeySequence::MoveToPreviousWord: {
        const int direction = m.move == QKeySequence::MoveToNextChar || m.move == QKeySequence::MoveToNextWord ? 1 : -1;
        const bool word = m.move == QKeySequence::MoveToNextWord || m.move == QKeySequence::MoveToPreviousWord;
        // Held to the end of this case, so it is released before MoveCaret locks again.
        auto s = document().Lock();
        target = word ? NextWordPosition(s->text, caret, direction) : NextCharPosition(s->text, caret, direction);
        break;
      }
      case QKeySequence::MoveToNextLine: target = RowMove(caret, 1, goalX_); break;
      case QKeySequence::MoveToPreviousLine: target = RowMove(caret, -1, goalX_); break;
      case QKeySequence::MoveToNextPage: target = RowMove(caret, PageRows(), goalX_); break;
      case QKeySequence::MoveToPreviousPage: target = RowMove(caret, -PageRows(), goalX_); break;
      case QKeySequence::MoveToStartOfLine:
      case QKeySequence::MoveToEndOfLine: {
        auto s = document().Lock();
        // Goes by the text's lines, not by screen rows: in a wrapped line Home jumps to the start
        // of the line, not of the row.
        const std::size_t line = s->text.LineOf(caret);
        target = m.move == QKeySequence::MoveToStartOfLine ? s->text.LineStart(line) : s->text.LineTextEnd(line);
        break;
      }
      case QKeySequence::MoveToStartOfDocument: target = 0; break;
      case QKeySequence::MoveToEndOfDocument: target = size; break;
      default: break;
    }
    MoveCaret(target, extend);
    if (extend) SelectionMade();
    event->accept();
    return;
  }
  // No caret move matched, so a run of vertical moves ends here.
  goalX_ = -1;
  if (event->matches(QKeySequence::Find)) return OpenFindBar();
  if (event->key() == Qt::Key_F3) {
    // With nothing to look for yet, F3 opens the bar instead.
    if (!findBar_ || findBar_->field()->text().isEmpty()) return OpenFindBar();
    findBar_->FindNext(!(event->modifiers() & Qt::ShiftModifier));
    return;
  }
  if (event->matches(QKeySequence::Save)) return SaveAs();
  if (event->matches(QKeySequence::Copy)) return Copy();
  if (event->matches(QKeySequence::Cut)) return Cut();
  if (event->matches(QKeySequence::Paste)) return Paste();
  if (event->matches(QKeySequence::Undo)) return Undo();
  if (event->matches(QKeySequence::SelectAll)) return SelectAll();
  if (event->key() == Qt::Key_Escape && findBar_ && findBar_->isVisible()) return findBar_->Close();
  if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
    if (readOnly_) return;
    // With nothing selected, the character beside the caret is selected first, so both cases end
    // in DeleteSelection. NextCharPosition is needed because a character can take two bytes:
    // Delete at 10 before such a character selects 10 to 12.
    if (!hasSelection) {
      std::size_t other = caret;
      {
        auto s = document().Lock();
        other = NextCharPosition(s->text, caret, event->key() == Qt::Key_Delete ? 1 : -1);
      }
      // Backspace at the start or Delete at the end has no neighbour to remove.
      if (other == caret) return;
      // Goes to the document directly, since the widget's own Select would report this passing
      // selection through NoteCaret.
      document().Select(caret, other);
    }
    DeleteSelection();
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (!ReplaceSelection("\r\n", EditKind::Typing) && !readOnly_) QApplication::beep();
    return;
  }
  const QString typed = event->text();
  // Control characters are not printable and pass on to the base class, as do keys held with Ctrl.
  // A printable key is used up here even when the pane is read-only.
  if (!typed.isEmpty() && typed.at(0).isPrint() && !(event->modifiers() & Qt::ControlModifier)) {
    if (!ReplaceSelection(Utf8ToCp936(typed.toStdString()), EditKind::Typing) && !readOnly_) QApplication::beep();
    return;
  }
  // Escape and the rest go to the window, as from an edit box in a dialog.
  PaneView::keyPressEvent(event);
}

void ReportPaneWidget::inputMethodEvent(QInputMethodEvent* event) {
  // One event can carry both finished text and a new composition, so the finished text goes in
  // first and the composition is then drawn at the caret behind it.
  if (!event->commitString().isEmpty()) {
    if (!ReplaceSelection(Utf8ToCp936(event->commitString().toStdString()), EditKind::Typing) && !readOnly_) {
      QApplication::beep();
    }
  }
  // What is still being composed shows at the caret, with the method's own
  // cursor in it.
  int cursor = static_cast<int>(event->preeditString().size());
  for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
    if (attribute.type == QInputMethodEvent::Cursor) cursor = attribute.start;
  }
  // An empty string clears the composition, which is also how a read-only pane keeps it from
  // showing.
  SetPreedit(readOnly_ ? QString() : event->preeditString(), cursor);
  if (!event->preeditString().isEmpty()) EnsureCaretVisible();
  event->accept();
}

QVariant ReportPaneWidget::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImCursorRectangle: {
      // Where the caret is, so an input method's window opens beside it.
      QRect caret = CaretRect();
      // The rectangle is empty when the caret is out of view; a thin one at the viewport's top
      // left takes its place.
      if (caret.isEmpty()) caret = QRect(0, 0, 1, fontMetrics().height());
      // CaretRect counts from the viewport's corner, while the query is answered in the widget's
      // coordinates.
      return caret.translated(viewport()->pos());
    }
    case Qt::ImEnabled:
      return !readOnly_;
    case Qt::ImFont:
      return font();
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition: {
      // Within the caret's line, in characters.
      auto s = document().Lock();
      const PaneMatch line = LogicalLineAt(s->text, s->caret);
      // The anchor may lie on another line and is drawn to the nearer end of this one: for a line
      // from 100 to 140, an anchor at 60 becomes 100 and is reported as position 0.
      const std::size_t at = query == Qt::ImCursorPosition ? s->caret : std::clamp(s->anchor, line.start, line.end);
      Cp936Decoder decoder;
      // Counts characters of the decoded string, not bytes: two double-byte characters before the
      // caret give 2, not 4.
      return QStringFromCp936(s->text.Bytes().substr(line.start, at - line.start), decoder).size();
    }
    case Qt::ImSurroundingText: {
      auto s = document().Lock();
      // Must be the same line that the two positions above are counted in, as they index into this
      // string.
      const PaneMatch line = LogicalLineAt(s->text, s->caret);
      Cp936Decoder decoder;
      return QStringFromCp936(s->text.Bytes().substr(line.start, line.end - line.start), decoder);
    }
    default:
      return PaneView::inputMethodQuery(query);
  }
}

void ReportPaneWidget::mousePressEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  if (event->button() == Qt::MiddleButton && !readOnly_) {
    // X11's middle-button paste of the primary selection, at the point.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection()) return;
    QString text = clipboard->text(QClipboard::Selection);
    if (text.isEmpty()) return;
    // Collapses the selection at the point first, so the paste inserts there instead of replacing
    // what was selected.
    MoveCaret(PositionAt(point), false);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\n', QStringLiteral("\r\n"));
    ReplaceSelection(Utf8ToCp936(text.toStdString()), EditKind::Paste);
    return;
  }
  if (event->button() != Qt::LeftButton) return PaneView::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
  dragging_ = true;
  goalX_ = -1;
  const std::size_t at = PositionAt(point);
  // A press soon after a double click and close to its point is the third click. Both limits must
  // hold, and clearing the timer below makes a fourth click an ordinary one.
  if (sinceDoubleClick_.isValid() && sinceDoubleClick_.elapsed() < QApplication::doubleClickInterval() &&
      (point - doubleClickPoint_).manhattanLength() < QApplication::startDragDistance()) {
    // A third click selects the whole line.
    sinceDoubleClick_.invalidate();
    PaneMatch line;
    {
      auto s = document().Lock();
      line = LogicalLineAt(s->text, at);
    }
    Select(line.start, line.end);
    SelectionMade();
    return;
  }
  MoveCaret(at, event->modifiers() & Qt::ShiftModifier);
}

void ReportPaneWidget::mouseMoveEvent(QMouseEvent* event) {
  // A left press sets dragging_, but a double click does not, so moving the mouse during the
  // second press leaves the selected word as it is.
  if (!dragging_) return;
  dragPoint_ = event->position().toPoint();
  // Past the top or bottom edge the view scrolls on its own while the
  // button is held.
  const bool outside = dragPoint_.y() < 0 || dragPoint_.y() >= viewport()->height();
  // The first move outside scrolls a row at once and starts the timer, which goes on scrolling
  // from the stored dragPoint_ even when the mouse rests.
  if (outside && !dragScroll_.isActive()) {
    dragScroll_.start(kDragScrollMs, this);
    DragScroll();
    return;
  }
  if (!outside) dragScroll_.stop();
  MoveCaret(PositionAt(dragPoint_), true);
}

void ReportPaneWidget::DragScroll() {
  if (!dragging_) {
    dragScroll_.stop();
    return;
  }
  ScrollByRows(dragPoint_.y() < 0 ? -1 : 1);
  // In a viewport 300 high, y 340 becomes 299. The inner max keeps the upper bound from falling
  // below 0 when the height is 0, which std::clamp does not allow.
  const QPoint clamped(dragPoint_.x(), std::clamp(dragPoint_.y(), 0, std::max(0, viewport()->height() - 1)));
  // The caret follows the point, within the view, without scrolling it back.
  const std::size_t at = PositionAt(clamped);
  {
    auto s = document().Lock();
    // The anchor is left alone, so the selection grows with each row scrolled.
    s->caret = std::min(at, s->text.Size());
  }
  viewport()->update();
  NoteCaret();
}

void ReportPaneWidget::timerEvent(QTimerEvent* event) {
  // dragScroll_ reports through this event; blink_ is a QTimer with a signal of its own and does
  // not come by here.
  if (event->timerId() == dragScroll_.timerId()) return DragScroll();
  PaneView::timerEvent(event);
}

void ReportPaneWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    dragging_ = false;
    dragScroll_.stop();
    // A plain click ends here too; its selection is empty, so the primary selection stays as it
    // was.
    SelectionMade();
  }
  event->accept();
}

void ReportPaneWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The run around the point: a word, blanks, or other signs.
  doubleClickPoint_ = event->position().toPoint();
  // Starts the time within which mousePressEvent takes the next press for a third click.
  sinceDoubleClick_.start();
  const std::size_t at = PositionAt(doubleClickPoint_);
  std::size_t from = at;
  std::size_t to = at;
  {
    auto s = document().Lock();
    const std::vector<std::size_t> runs = RunStarts(s->text, s->text.LineOf(std::min(at, s->text.Size())));
    // Finds the last run starting at or before the point, stopping while one entry is left to
    // serve as its end. With starts 0, 5, 6, 11 and a point at 8, run reaches 2 and 6 to 11 is
    // selected; a point at 11 gives the same run.
    std::size_t run = 0;
    while (run + 2 < runs.size() && runs[run + 1] <= at) ++run;
    from = runs[run];
    to = runs[std::min(run + 1, runs.size() - 1)];
  }
  Select(from, to);
  SelectionMade();
}

void ReportPaneWidget::contextMenuEvent(QContextMenuEvent* event) {
  bool hasSelection = false;
  bool canUndo = false;
  bool empty = false;
  {
    // Read once, with the lock released before the menu opens, since exec runs until the menu
    // closes and workers may write meanwhile. The editing actions check readOnly_ again when
    // chosen.
    auto s = document().Lock();
    hasSelection = s->caret != s->anchor;
    canUndo = s->undo.valid;
    empty = s->text.Size() == 0;
  }
  const bool editable = !readOnly_;
  QMenu menu(this);
  menu.addAction(QStringLiteral("撤消(&U)"), this, &ReportPaneWidget::Undo)->setEnabled(editable && canUndo);
  menu.addSeparator();
  menu.addAction(QStringLiteral("剪切(&T)"), this, &ReportPaneWidget::Cut)->setEnabled(editable && hasSelection);
  menu.addAction(QStringLiteral("复制(&C)"), this, &ReportPaneWidget::Copy)->setEnabled(hasSelection);
  menu.addAction(QStringLiteral("粘贴(&P)"), this, &ReportPaneWidget::Paste)
      ->setEnabled(editable && !QGuiApplication::clipboard()->text().isEmpty());
  menu.addAction(QStringLiteral("删除(&D)"), this, &ReportPaneWidget::DeleteSelection)
      ->setEnabled(editable && hasSelection);
  menu.addSeparator();
  menu.addAction(QStringLiteral("全选(&A)"), this, &ReportPaneWidget::SelectAll)->setEnabled(!empty);
  menu.addSeparator();
  menu.addAction(QStringLiteral("查找(&F)..."), this, &ReportPaneWidget::OpenFindBar)->setEnabled(!empty);
  menu.addAction(QStringLiteral("另存为..."), this, &ReportPaneWidget::SaveAs)->setEnabled(!empty);
  menu.exec(event->globalPos());
}

void ReportPaneWidget::focusInEvent(QFocusEvent* event) {
  PaneView::focusInEvent(event);
  // Follows the base class and needs the focus to be here already, or the blink timer would not
  // start.
  RestartBlink();
  viewport()->update();
}

void ReportPaneWidget::focusOutEvent(QFocusEvent* event) {
  PaneView::focusOutEvent(event);
  // The caret may stop while hidden; RestartBlink shows it again when the focus returns. The
  // repaint below is needed because ShowsSelection depends on the focus.
  blink_.stop();
  viewport()->update();
}

}  // namespace velmora
