// Turns a dialog template into child widgets of a window: one widget per
// control, objectName the decimal id, geometry from dialog units of the
// template's font.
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
QFont DialogFont(std::string_view family, int pointSize);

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

// Makes the widget for one control, or returns nullptr to take the default.
using ControlFactory = std::function<QWidget*(const res::ControlTemplate&, QWidget* parent)>;

// Gives `window` the template's font, size, caption and controls.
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
