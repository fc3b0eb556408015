/*
 * Runs the about box: a template supplies the controls, the constructor fills and colours them,
 * and a timer rewrites one line from the animation the whole program shares. Numeric ids tie the
 * code to the template, 1015 being the animated line and 1016 the link, which is a widget that
 * paints itself. The timer runs from the end of construction until closeEvent or done stops it.
 */
#include "app/about_dialog.h"

#include "pane/cp936_text.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/about_animation.h"
#include "core/code_page.h"
#include "forms/app_icon.h"
#include "forms/dialog_builder.h"

namespace velmora::app {
namespace {

void SetTextColour(QWidget& widget, const QColor& colour) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::WindowText, colour);
  widget.setPalette(palette);
}

}  // namespace

// Without tracking, moves arrive only while a button is held, and hovering would go unnoticed.
CLinkLabel::CLinkLabel(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

QString CLinkLabel::address() const { return Utf8(res::kWebAddress); }

void CLinkLabel::paintEvent(QPaintEvent*) {
  // Only the text, in the link's colour, on a transparent background.
  QPainter painter(this);
  painter.setPen(textColour_);
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, address());
}

// The first move over the link grabs the mouse, so that moves outside the widget arrive here as
// well. The first of those ends the hover: it gives the mouse back and restores cursor and colour.
// Grab and release have to stay paired through hovering_.
void CLinkLabel::mouseMoveEvent(QMouseEvent* event) {
  if (!hovering_) {
    setCursor(Qt::PointingHandCursor);
    hovering_ = true;
    grabMouse();
    textColour_ = QColor::fromRgb(kHoverColour);
    repaint();
    QWidget::mouseMoveEvent(event);
    return;
  }
  if (rect().contains(event->position().toPoint())) {
    QWidget::mouseMoveEvent(event);
    return;
  }
  hovering_ = false;
  releaseMouse();
  unsetCursor();
  textColour_ = QColor::fromRgb(kRestingColour);
  repaint();
}

void CLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) QDesktopServices::openUrl(QUrl(address()));
  QWidget::mouseReleaseEvent(event);
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  BuildFromTemplate(res::Template(res::kAboutDialog), *this,
                    [this](const res::ControlTemplate& c, QWidget* parentWidget) -> QWidget* {
                      if (c.id != 1016) return nullptr;
                      link_ = new CLinkLabel(parentWidget);
                      return link_;
                    });
  setWindowIcon(AppIcon());
  SetTextColour(*Control(*this, 1014), QColor(250, 20, 20));
  SetTextColour(*Control(*this, 1019), QColor(50, 0, 153));
  connect(ControlAs<QPushButton>(*this, 1), &QPushButton::clicked, this, [this] {
    close();  // the close handling stops the timer
    // Runs after close(), so that Accepted is the result that remains.
    accept();
  });

  AboutAnimation& animation = ProgramAboutAnimation();
  // Has to read the label before the first tick replaces its text with a prefix. When the box is
  // opened again, the text saved earlier is kept.
  animation.SaveTextOnce(Utf8ToCp936(ControlAs<QLabel>(*this, 1015)->text().toUtf8().toStdString()));
  SetTextColour(*Control(*this, 1015), QColor(animation.red & 0xFF, animation.green & 0xFF, animation.blue & 0xFF));
  auto* description = ControlAs<QPlainTextEdit>(*this, 1001);
  description->setPlainText(Utf8(res::kAboutDescription).remove(u'\r'));

  timer_.setObjectName(QString::number(kTimerId));
  timer_.setInterval(kTickMs);
  connect(&timer_, &QTimer::timeout, this, &CAboutDlg::Tick);
  timer_.start();
}

void CAboutDlg::Tick() {
  AboutAnimation& animation = ProgramAboutAnimation();
  const std::string shown = animation.Tick();
  auto* line = ControlAs<QLabel>(*this, 1015);
  // A new decoder each tick, since each prefix starts again at the first byte of the text and may
  // end in the middle of a two-byte character.
  Cp936Decoder decoder;
  line->setText(QStringFromCp936(shown, decoder));
  SetTextColour(*line, QColor(animation.red & 0xFF, animation.green & 0xFF, animation.blue & 0xFF));
}

void CAboutDlg::closeEvent(QCloseEvent* event) {
  timer_.stop();
  QDialog::closeEvent(event);
}

// Escape comes through here without a close event, so closeEvent alone would leave the timer
// running.
void CAboutDlg::done(int result) {
  // Every way out ends the ticks with the box.
  timer_.stop();
  QDialog::done(result);
}

}  // namespace velmora::app
