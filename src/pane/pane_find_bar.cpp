/*
 * Turns typing, clicks and keys in a pane's find bar into requests to a `PaneSearch`, and its
 * answers into a selection in the host and a count label. Starting a search yields a number kept
 * in `request_`; answers return through the event loop and are dropped unless they carry that
 * number. Zero stands for no current search, as after closing the bar or emptying the field.
 */
#include "pane/pane_find_bar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "core/code_page.h"
#include "pane/pane_document.h"

namespace velmora {

PaneFindBar::PaneFindBar(QWidget& pane, FindBarHost& host)
    : QWidget(&pane),
      host_(host),
      field_(new QLineEdit(this)),
      matchCase_(new QCheckBox(QStringLiteral("大小写"), this)),
      count_(new QLabel(this)),
      search_(host.SearchedDocument(),
              {[this](std::uint64_t request, std::optional<PaneMatch> match) {
                 // Queued, so the widgets are touched on their own thread, and an answer ready
                 // before `Start` returns is still handled after `request_` is assigned. Qt
                 // discards the call if the bar is gone by then.
                 QMetaObject::invokeMethod(this, [this, request, match] { Found(request, match); }, Qt::QueuedConnection);
               },
               [this](std::uint64_t request, std::size_t count) {
                 QMetaObject::invokeMethod(this, [this, request, count] { Counted(request, count); }, Qt::QueuedConnection);
               }}) {
  setAutoFillBackground(true);
  matchCase_->setToolTip(QStringLiteral("区分大小写"));
  setBackgroundRole(QPalette::Window);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(4);
  auto* label = new QLabel(QStringLiteral("查找："), this);
  label->setBuddy(field_);
  auto button = [this](const QString& text, const QString& tip, auto slot) {
    auto* b = new QToolButton(this);
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    connect(b, &QToolButton::clicked, this, slot);
    return b;
  };
  layout->addWidget(label);
  layout->addWidget(field_, 1);
  // Arrows, so that the field keeps its room in a narrow pane.
  layout->addWidget(button(QStringLiteral("▲"), QStringLiteral("上一个 (Shift+Enter, Shift+F3)"), [this] { FindNext(false); }));
  layout->addWidget(button(QStringLiteral("▼"), QStringLiteral("下一个 (Enter, F3)"), [this] { FindNext(true); }));
  layout->addWidget(matchCase_);
  layout->addWidget(count_);
  layout->addWidget(button(QStringLiteral("×"), QStringLiteral("关闭 (Esc)"), [this] { Close(); }));
  field_->setMinimumWidth(fontMetrics().averageCharWidth() * 12);
  connect(field_, &QLineEdit::textChanged, this, [this] { SearchAnew(true); });
  connect(matchCase_, &QCheckBox::toggled, this, [this] { SearchAnew(true); });
  setFocusProxy(field_);
  hide();
}

PaneFindBar::~PaneFindBar() = default;

void PaneFindBar::Open() {
  show();
  host_.PlaceFindBar();
  field_->setFocus(Qt::ShortcutFocusReason);
  field_->selectAll();
  // Only counts; the selection stays put until the user types or steps.
  SearchAnew(false);
}

void PaneFindBar::Close() {
  search_.Stop();
  // An answer already queued can still arrive after the stop; zero makes it stale.
  request_ = 0;
  hide();
  host_.PlaceFindBar();
  parentWidget()->setFocus(Qt::OtherFocusReason);
}

std::string PaneFindBar::Needle() const { return Utf8ToCp936(field_->text().toStdString()); }

void PaneFindBar::SearchAnew(bool find) {
  count_->clear();
  const std::string needle = Needle();
  if (needle.empty()) {
    search_.Stop();
    request_ = 0;
    return;
  }
  std::optional<PaneSearch::FindFrom> from;
  if (find) {
    const auto [anchor, caret] = host_.Selection();
    // Starts at the selection's near end so that a growing needle can match in place: with "ab"
    // selected at 10 to 12, typing "c" finds "abc" at 10.
    from = PaneSearch::FindFrom{std::min(anchor, caret), true};
  }
  request_ = search_.Start(needle, matchCase_->isChecked(), from);
}

void PaneFindBar::FollowText() {
  if (isVisible() && request_ != 0) search_.FollowText();
}

void PaneFindBar::FindNext(bool forward) {
  const std::string needle = Needle();
  if (needle.empty()) return;
  // On from the selection's end, or back from its start.
  const auto [anchor, caret] = host_.Selection();
  // Leaves out the match now selected: from 10 to 12, forward looks from 12, backward for a match
  // ending by 10.
  const std::size_t from = forward ? std::max(anchor, caret) : std::min(anchor, caret);
  request_ = search_.Start(needle, matchCase_->isChecked(), PaneSearch::FindFrom{from, forward});
}

void PaneFindBar::Found(std::uint64_t request, std::optional<PaneMatch> match) {
  // Without a match the selection stays as it was.
  if (request == request_ && match) host_.Select(match->start, match->end);
}

void PaneFindBar::Counted(std::uint64_t request, std::size_t count) {
  if (request != request_) return;
  count_->setText(count == 0 ? QStringLiteral("找不到") : QStringLiteral("%1 处").arg(count));
}

// Handled keys return without the base call, so the event stays accepted and doesn't travel on to
// the pane; Shift reverses the direction.
void PaneFindBar::keyPressEvent(QKeyEvent* event) {
  const bool back = event->modifiers() & Qt::ShiftModifier;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F3:
      FindNext(!back);
      return;
    case Qt::Key_Escape:
      Close();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

}  // namespace velmora
