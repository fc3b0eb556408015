// Turns a dialog template into child widgets of a window: one widget per
// control, objectName the decimal id, geometry from dialog units of the
// template's font. A top-level window whose template would not fit its
// screen gets a smaller font, and smaller units with it.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>

#include "res/dialog_templates.h"

namespace velmora {

// The dialog font "宋体" as the platform has it: SimSun where installed, else
// an installed CJK font.
QFont DialogFont(std::string_view family, qreal pointSize);

// Dialog units to pixels for one font: x × average character width / 4,
// y × height / 8.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  QRect ToPixels(const res::DialogRect& rect) const;
  QSize ToPixels(int width, int height) const;

 private:
  int charWidth_;
  int charHeight_;
};

// The scale of a top-level template's font, and of its dialog units with
// it, with which the window fits into `room` pixels: 1 where it fits as the
// template says, else the largest font size, in steps of a quarter point,
// at which it fits (at the least a few points).
qreal FittingFontScale(const res::DialogTemplate& dialog, const QSize& room);

// The scale of the dialog font of the window that `widget` belongs to: 1
// unless its template was scaled to fit the screen.
qreal DialogFontScale(const QWidget& widget);

// Makes the widget for one control, or returns nullptr to take the default.
using ControlFactory = std::function<QWidget*(const res::ControlTemplate&, QWidget* parent)>;

// Gives `window` the template's font, size, caption and controls. A
// fixed-size top-level window takes the scale that fits its screen's
// available area with room for the window manager's frame; a page takes
// the scale of the window it is built into, so that its controls keep their
// places relative to the window's.
void BuildFromTemplate(const res::DialogTemplate& dialog, QWidget& window,
                       const ControlFactory& custom = {});

// The control of `window` with the given id, or nullptr.
QWidget* Control(const QWidget& window, int id);

template <class W>
W* ControlAs(const QWidget& window, int id) {
  return qobject_cast<W*>(Control(window, id));
}

inline QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace velmora
