// Controls whose template look the toolkit's own widgets do not give on
// every style: a group box with its title on the frame's top line, and a
// drop-down list whose open list has the height its template gives.
#pragma once

#include <QComboBox>
#include <QGroupBox>

namespace velmora {

// A frame with its title on the top line, a little in from the left, the
// line broken behind the title. It only frames: the controls it frames are
// its siblings.
class TemplateGroupBox final : public QGroupBox {
  Q_OBJECT

 public:
  explicit TemplateGroupBox(const QString& title, QWidget* parent = nullptr);

  // Where the title is drawn and where the frame's top line runs, in the
  // box's own pixels.
  QRect TitleRect() const;
  int FrameTop() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A drop-down list (no text entry) whose list, when open, shows below the
// control (above it where the screen has no room) and is at most as tall
// as the template's height less the closed control.
class TemplateDropList final : public QComboBox {
  Q_OBJECT

 public:
  // `openHeight`: the template's height of the control with its open list,
  // in pixels.
  TemplateDropList(int openHeight, QWidget* parent = nullptr);

  int openHeight() const { return openHeight_; }
  void showPopup() override;

 private:
  int openHeight_;
};

}  // namespace velmora
