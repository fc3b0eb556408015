/*
 * Builds a window's child widgets from a template: the font is settled first, dialog units are
 * measured from it, and sizes and positions follow from those units. A fixed popup stores its font
 * scale as a property on itself, and a page built into it reads that scale through its top-level
 * window. The popup must therefore be built before its pages, and a page must already have its
 * parent. Each control comes from the caller's factory or else from MakeDefault, and both kinds
 * then pass through the same placing steps.
 */
#include "forms/dialog_builder.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVariant>

#include "forms/app_icon.h"
#include "forms/template_controls.h"
#include "pane/report_pane_widget.h"

namespace velmora {

using res::ControlKind;
using res::ControlTemplate;

QFont DialogFont(std::string_view family, qreal pointSize) {
  QFont font;
  QStringList families;
  // Qt tries the families in order, so the CJK fonts added below serve only where the earlier
  // names are not installed or lack a glyph.
  if (family == "宋体") families << QStringLiteral("SimSun") << QStringLiteral("NSimSun");
  else families << Utf8(family);
  families << QStringLiteral("WenQuanYi Zen Hei") << QStringLiteral("WenQuanYi Micro Hei")
           << QStringLiteral("Noto Sans CJK SC") << QStringLiteral("AR PL UMing CN");
  font.setFamilies(families);
  font.setPointSizeF(pointSize);
  return font;
}

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  // The average width of the Latin letters, as dialog units are defined.
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // Halves the width per letter pair with rounding: 52 letters measuring 390 pixels give 390 / 26
  // = 15, then (15 + 1) / 2 = 8 for an average of 7.5. The floor of 1 keeps the units from
  // collapsing to zero.
  charWidth_ = std::max(1, (metrics.horizontalAdvance(letters) / 26 + 1) / 2);
  charHeight_ = std::max(1, metrics.height());
}

// Multiplies before dividing, so only the final fraction is cut off: with a character width of 7,
// x = 50 becomes 350 / 4 = 87.
QRect DialogUnits::ToPixels(const res::DialogRect& r) const {
  return QRect(r.x * charWidth_ / 4, r.y * charHeight_ / 8, r.width * charWidth_ / 4,
               r.height * charHeight_ / 8);
}

QSize DialogUnits::ToPixels(int width, int height) const {
  return QSize(width * charWidth_ / 4, height * charHeight_ / 8);
}

namespace {

// The room the window manager's frame takes around a top-level window,
// unknown until the window is shown; the toolkit guesses the same when it
// centres a dialog on the screen.
constexpr QSize kFrameAllowance(10, 40);
// The font shrinks by this much until the template fits, and no further
// than the smallest size.
constexpr qreal kFontStep = 0.25;    // points
constexpr qreal kSmallestFont = 4;   // points
// Where a top-level window keeps the scale of its dialog font for the pages
// built into it.
constexpr char kFontScaleProperty[] = "dialogFontScale";

}  // namespace

// Tries each size from the template's own downwards and stops at the first that fits. A 9 point
// template that first fits at 7.5 gives 7.5 / 9, about 0.83; if nothing above 4 points fits, the
// result is 4 / 9 even though the window may still be too large.
qreal FittingFontScale(const res::DialogTemplate& dialog, const QSize& room) {
  qreal size = dialog.pointSize;
  for (; size > kSmallestFont; size -= kFontStep) {
    const QSize pixels = DialogUnits(DialogFont(dialog.fontFamily, size)).ToPixels(dialog.width, dialog.height);
    if (pixels.width() <= room.width() && pixels.height() <= room.height()) break;
  }
  return std::max(size, kSmallestFont) / dialog.pointSize;
}

qreal DialogFontScale(const QWidget& widget) {
  // A page without a parent is its own window, has no such property and so gets 1.
  const QVariant scale = widget.window()->property(kFontScaleProperty);
  return scale.isValid() ? scale.toReal() : 1.0;
}

namespace {

QWidget* MakeEdit(const ControlTemplate& c, QWidget* parent) {
  // A single-line edit is no scroll area, so ApplyEditStyle never reaches it and its styles are
  // set here.
  if (!(c.style & res::kMultiline)) {
    auto* line = new QLineEdit(Utf8(c.text), parent);
    line->setFrame(c.style & res::kBorder);
    line->setReadOnly(c.style & res::kReadOnly);
    return line;
  }
  return new QPlainTextEdit(Utf8(c.text), parent);
}

// The template's edit styles, for the default edit and a page's report pane
// alike.
void ApplyEditStyle(QAbstractScrollArea& edit, std::uint32_t style) {
  if (auto* plain = qobject_cast<QPlainTextEdit*>(&edit)) {
    plain->setReadOnly(style & res::kReadOnly);
    plain->setLineWrapMode((style & res::kWordWrap) ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  } else if (auto* pane = qobject_cast<ReportPaneWidget*>(&edit)) {
    pane->SetReadOnly(style & res::kReadOnly);
    pane->setLineWrap(style & res::kWordWrap);
  }
  edit.setVerticalScrollBarPolicy((style & res::kVScroll) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
  edit.setHorizontalScrollBarPolicy((style & res::kHScroll) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
  if (style & res::kSunken) edit.setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
}

QWidget* MakeDefault(const ControlTemplate& c, const DialogUnits& units, QWidget* parent) {
  switch (c.kind) {
    case ControlKind::PushButton: {
      auto* button = new QPushButton(Utf8(c.text), parent);
      button->setDefault(c.style & res::kDefault);
      // Inside a dialog a push button is auto-default from the start and would take over the Enter
      // key when focused; only the template's default button should have it.
      button->setAutoDefault(false);
      return button;
    }
    case ControlKind::CheckBox:
      return new QCheckBox(Utf8(c.text), parent);
    case ControlKind::Edit:
      return MakeEdit(c, parent);
    case ControlKind::Static: {
      auto* label = new QLabel(parent);
      label->setTextFormat(Qt::PlainText);
      label->setText(Utf8(c.text));
      label->setWordWrap(true);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return label;
    }
    case ControlKind::GroupBox:
      return new TemplateGroupBox(Utf8(c.text), parent);
    case ControlKind::Icon: {
      auto* label = new QLabel(parent);
      label->setPixmap(AppIcon().pixmap(32, 32));
      return label;
    }
    case ControlKind::BlackFrame: {
      auto* frame = new QFrame(parent);
      frame->setFrameStyle(QFrame::Box | QFrame::Plain);
      return frame;
    }
    case ControlKind::DropList:
      // The template's height is that of the control with its list open.
      return new TemplateDropList(units.ToPixels(c.rect).height(), parent);
  }
  // Reached only for a kind outside the cases above; the caller uses the result without a null
  // check.
  return new QWidget(parent);
}

}  // namespace

void BuildFromTemplate(const res::DialogTemplate& dialog, QWidget& window, const ControlFactory& custom) {
  if (dialog.frame == res::FrameKind::FixedPopup) {
    // The scale must be stored before the font is made below, which reads it back through
    // DialogFontScale. An available area of 1366 by 728 leaves 1356 by 688 for the template.
    const QScreen* screen = window.screen();
    const qreal scale = screen ? FittingFontScale(dialog, screen->availableGeometry().size() - kFrameAllowance) : 1.0;
    window.setProperty(kFontScaleProperty, scale);
  }
  const QFont font = DialogFont(dialog.fontFamily, dialog.pointSize * DialogFontScale(window));
  window.setFont(font);
  const DialogUnits units(font);
  if (!dialog.caption.empty()) window.setWindowTitle(Utf8(dialog.caption));
  const QSize size = units.ToPixels(dialog.width, dialog.height);
  if (dialog.frame == res::FrameKind::FixedPopup) window.setFixedSize(size);
  else window.resize(size);
  if (dialog.frame == res::FrameKind::HiddenChild) window.setVisible(false);

  // Template order matters: Qt's default tab order and stacking follow the order in which the
  // children are created.
  for (const ControlTemplate& c : dialog.controls) {
    QWidget* widget = custom ? custom(c, &window) : nullptr;
    if (!widget) widget = MakeDefault(c, units, &window);
    // Control finds a widget by this name, so one with kNoId cannot be looked up.
    if (c.id != res::kNoId) widget->setObjectName(QString::number(c.id));
    if (c.kind == ControlKind::Edit) {
      // Widgets from the caller's factory get the edit styles here too.
      if (auto* edit = qobject_cast<QAbstractScrollArea*>(widget)) ApplyEditStyle(*edit, c.style);
    }
    QRect rect = units.ToPixels(c.rect);
    // A drop-down list's template height includes its open list.
    if (c.kind == ControlKind::DropList) rect.setHeight(widget->sizeHint().height());
    widget->setGeometry(rect);
    widget->setEnabled(!(c.style & res::kDisabled));
    widget->setFocusPolicy((c.style & res::kTabStop) ? Qt::StrongFocus : widget->focusPolicy());
    // Group boxes and frames sit behind the controls they frame.
    if (c.kind == ControlKind::GroupBox || c.kind == ControlKind::BlackFrame) widget->lower();
  }
}

// Looks at direct children only, so a control inside a nested page is not found from the outer
// window, even if it has the same id.
QWidget* Control(const QWidget& window, int id) {
  return window.findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

}  // namespace velmora
