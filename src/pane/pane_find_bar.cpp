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
      count_(new QLabel(this)) {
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
  // Counting a report of 25 MB takes some 20 ms: while it streams in, the
  // count is made anew four times a second.
  recount_.setSingleShot(true);
  recount_.setInterval(250);
  connect(&recount_, &QTimer::timeout, this, [this] { CountMatches(); });
  connect(field_, &QLineEdit::textChanged, this, [this] { CountMatches(); });
  connect(matchCase_, &QCheckBox::toggled, this, [this] { CountMatches(); });
  setFocusProxy(field_);
  hide();
}

void PaneFindBar::Open() {
  show();
  host_.PlaceFindBar();
  field_->setFocus(Qt::ShortcutFocusReason);
  field_->selectAll();
  CountMatches();
}

void PaneFindBar::Close() {
  hide();
  host_.PlaceFindBar();
  parentWidget()->setFocus(Qt::OtherFocusReason);
}

std::string PaneFindBar::Needle() const { return Utf8ToCp936(field_->text().toStdString()); }

std::pair<std::size_t, std::uint64_t> PaneFindBar::TextState() const {
  auto s = host_.SearchedDocument().Lock();
  return {s->text.Size(), s->edits};
}

void PaneFindBar::FollowText() {
  if (!isVisible() || recount_.isActive() || field_->text().isEmpty() || TextState() == countedText_) return;
  recount_.start();
}

std::size_t PaneFindBar::CountMatches() {
  recount_.stop();
  countedText_ = TextState();
  const std::string needle = Needle();
  const std::size_t count = needle.empty() ? 0 : host_.SearchedDocument().CountMatches(needle, matchCase_->isChecked());
  count_->setText(needle.empty() ? QString()
                  : count == 0   ? QStringLiteral("找不到")
                                 : QStringLiteral("%1 处").arg(count));
  return count;
}

bool PaneFindBar::FindNext(bool forward) {
  const std::string needle = Needle();
  if (needle.empty()) return false;
  // On from the selection's end, or back from its start.
  const auto [anchor, caret] = host_.Selection();
  const std::size_t from = forward ? std::max(anchor, caret) : std::min(anchor, caret);
  const auto match = host_.SearchedDocument().Find(needle, from, forward, matchCase_->isChecked());
  CountMatches();
  if (!match) return false;
  host_.Select(match->start, match->end);
  return true;
}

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
