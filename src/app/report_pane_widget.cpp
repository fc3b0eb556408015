#include "app/report_pane_widget.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextCursor>

#include "archive/code_page.h"

namespace velmora::app {
namespace {

// How often the widget catches up with the model, and how much it takes in
// one go, so the window keeps repainting while a large report streams.
constexpr int kFlushMs = 40;
constexpr std::size_t kBytesPerFlush = 192 * 1024;

std::string WidgetTextToBytes(const QString& text) {
  std::string utf8 = text.toUtf8().toStdString();
  std::string withCrLf;
  withCrLf.reserve(utf8.size() + utf8.size() / 16);
  for (char ch : utf8) {
    if (ch == '\n') withCrLf += '\r';
    withCrLf += ch;
  }
  return Utf8ToCp936(withCrLf);
}

}  // namespace

ReportPaneWidget::ReportPaneWidget(QWidget* parent)
    : QPlainTextEdit(parent) {
  setUndoRedoEnabled(true);
  flushTimer_.setInterval(kFlushMs);
  connect(&flushTimer_, &QTimer::timeout, this, &ReportPaneWidget::Flush);
  flushTimer_.start();
  connect(document(), &QTextDocument::contentsChange, this, &ReportPaneWidget::OnContentsChange);
}

ReportPaneWidget::~ReportPaneWidget() { Shutdown(); }

void ReportPaneWidget::SetText(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  model_.assign(text);
  // What was pending is overwritten anyway.
  pending_.clear();
  pending_.push_back(Op{true, std::string(text)});
}

int ReportPaneWidget::AppendReport(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (closed_) return static_cast<int>(text.size());
  // A report never loses text: the limit is raised in steps until the piece
  // fits, where it would otherwise be cut.
  limit_ = static_cast<std::int32_t>(LimitThatHolds(limit_, static_cast<std::int64_t>(model_.size() + text.size())));
  const std::size_t room = limit_ > 0 && static_cast<std::size_t>(limit_) > model_.size()
                               ? static_cast<std::size_t>(limit_) - model_.size()
                               : 0;
  const std::string_view kept = text.substr(0, std::min(room, text.size()));
  model_.append(kept);
  if (!pending_.empty() && !pending_.back().set) pending_.back().bytes.append(kept);
  else pending_.push_back(Op{false, std::string(kept)});
  return static_cast<int>(text.size());
}

std::int64_t ReportPaneWidget::TextLength() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::int64_t>(model_.size());
}

std::int32_t ReportPaneWidget::Limit() const {
  std::lock_guard lock(mutex_);
  return limit_;
}

void ReportPaneWidget::SetLimit(std::int32_t limit) {
  std::lock_guard lock(mutex_);
  limit_ = limit;
}

std::string ReportPaneWidget::Bytes() const {
  std::lock_guard lock(mutex_);
  return model_;
}

void ReportPaneWidget::Shutdown() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  pending_.clear();
}

QString ReportPaneWidget::Decode(std::string_view bytes, bool last) {
  std::string utf8;
  decoder_.Decode(bytes, last, utf8);
  std::string lines;
  lines.reserve(utf8.size() + 1);
  if (heldCr_ && (utf8.empty() || utf8.front() != '\n')) lines += '\r';
  heldCr_ = false;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\r') {
      // A CR at the end waits: its LF may come with the next piece.
      if (i + 1 == utf8.size()) {
        heldCr_ = true;
        continue;
      }
      if (i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
    }
    lines += utf8[i];
  }
  return QString::fromUtf8(lines.data(), static_cast<qsizetype>(lines.size()));
}

void ReportPaneWidget::Apply(std::vector<Op>& ops, bool drained) {
  applying_ = true;
  QScrollBar* bar = verticalScrollBar();
  for (std::size_t i = 0; i < ops.size(); ++i) {
    Op& op = ops[i];
    // The last piece before the queue runs dry ends the decoder's input, so
    // a stray lead byte shows as U+FFFD instead of waiting.
    const bool last = drained && i + 1 == ops.size();
    if (op.set) {
      decoder_.Reset();
      heldCr_ = false;
      setPlainText(Decode(op.bytes, last));
    } else {
      const bool atEnd = bar->value() == bar->maximum();
      QTextCursor cursor(document());
      cursor.movePosition(QTextCursor::End);
      cursor.insertText(Decode(op.bytes, last));
      if (atEnd) bar->setValue(bar->maximum());
    }
  }
  applying_ = false;
}

void ReportPaneWidget::Flush() {
  std::vector<Op> ops;
  bool drained = false;
  {
    std::lock_guard lock(mutex_);
    if (pending_.empty()) return;
    // Whole operations up to the batch size; a longer append is split, the
    // decoder keeping a split character whole.
    std::size_t taken = 0;
    std::size_t n = 0;
    while (n < pending_.size() && taken < kBytesPerFlush) {
      Op& op = pending_[n];
      if (!op.set && taken + op.bytes.size() > kBytesPerFlush) {
        const std::size_t cut = kBytesPerFlush - taken;
        ops.push_back(Op{false, op.bytes.substr(0, cut)});
        op.bytes.erase(0, cut);
        taken = kBytesPerFlush;
        break;
      }
      taken += op.bytes.size();
      ops.push_back(std::move(op));
      ++n;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
    drained = pending_.empty();
  }
  Apply(ops, drained);
}

void ReportPaneWidget::OnContentsChange(int, int, int) {
  if (applying_ || resyncQueued_) return;
  // The user edited the text: the model follows once the edit is done.
  resyncQueued_ = true;
  QMetaObject::invokeMethod(this, &ReportPaneWidget::ResyncFromWidget, Qt::QueuedConnection);
}

void ReportPaneWidget::ResyncFromWidget() {
  resyncQueued_ = false;
  // Pieces still pending belong after the edited text; bring them in first
  // so the model and the widget agree in one step.
  std::lock_guard lock(mutex_);
  if (closed_) return;
  std::vector<Op> ops = std::move(pending_);
  pending_.clear();
  Apply(ops, true);
  model_ = WidgetTextToBytes(toPlainText());
}

bool ReportPaneWidget::TypingFits(const QString& typed) {
  if (typed.isEmpty()) return true;
  // An earlier keystroke's edit reaches the model first.
  if (resyncQueued_) ResyncFromWidget();
  const std::int64_t adding = static_cast<std::int64_t>(WidgetTextToBytes(typed).size());
  const std::int64_t removing = static_cast<std::int64_t>(WidgetTextToBytes(textCursor().selectedText().replace(QChar::ParagraphSeparator, u'\n')).size());
  std::lock_guard lock(mutex_);
  return static_cast<std::int64_t>(model_.size()) - removing + adding <= limit_;
}

void ReportPaneWidget::keyPressEvent(QKeyEvent* event) {
  QString typed = event->text();
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) typed = QStringLiteral("\n");
  const bool printable = !typed.isEmpty() && (typed.at(0).isPrint() || typed == QStringLiteral("\n"));
  // Typed text stays bound by the limit, as in an edit control.
  if (printable && !isReadOnly() && !TypingFits(typed)) {
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void ReportPaneWidget::insertFromMimeData(const QMimeData* source) {
  if (source && source->hasText() && !TypingFits(source->text())) return;
  QPlainTextEdit::insertFromMimeData(source);
}

}  // namespace velmora::app
