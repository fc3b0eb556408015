#include "app/about_dialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/about_animation.h"
#include "core/code_page.h"
#include "forms/app_icon.h"
#include "forms/dialog_builder.h"
#include "pane/cp936_text.h"

namespace velmora::app {
namespace {

void SetTextColour(QWidget& widget, const QColor& colour) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::WindowText, colour);
  widget.setPalette(palette);
}

}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  BuildFromTemplate(res::Template(res::kAboutDialog), *this,
                    [this](const res::ControlTemplate& c, QWidget* parentWidget) -> QWidget* {
                      if (c.id != Number(AboutControl::WebLink)) return nullptr;
                      link_ = new LinkLabel(parentWidget);
                      return link_;
                    });
  setWindowIcon(AppIcon());
  SetTextColour(*Control(*this, AboutControl::Contact), QColor(250, 20, 20));
  SetTextColour(*Control(*this, AboutControl::Author), QColor(50, 0, 153));
  connect(ControlAs<QPushButton>(*this, AboutControl::Ok), &QPushButton::clicked, this, [this] {
    close();  // the close handling stops the timer
    accept();
  });

  AboutAnimation& animation = ProgramAboutAnimation();
  animation.SaveTextOnce(Utf8ToCp936(ControlAs<QLabel>(*this, AboutControl::Ruler)->text().toUtf8().toStdString()));
  SetTextColour(*Control(*this, AboutControl::Ruler), QColor(animation.red & 0xFF, animation.green & 0xFF, animation.blue & 0xFF));
  auto* description = ControlAs<QPlainTextEdit>(*this, AboutControl::Description);
  description->setPlainText(Utf8(res::kAboutDescription).remove(u'\r'));

  timer_.setObjectName(QString::number(kTimerId));
  timer_.setInterval(kTickMs);
  connect(&timer_, &QTimer::timeout, this, &AboutDialog::Tick);
  timer_.start();
}

void AboutDialog::Tick() {
  AboutAnimation& animation = ProgramAboutAnimation();
  const std::string shown = animation.Tick();
  auto* line = ControlAs<QLabel>(*this, AboutControl::Ruler);
  Cp936Decoder decoder;
  line->setText(QStringFromCp936(shown, decoder));
  SetTextColour(*line, QColor(animation.red & 0xFF, animation.green & 0xFF, animation.blue & 0xFF));
}

void AboutDialog::closeEvent(QCloseEvent* event) {
  timer_.stop();
  QDialog::closeEvent(event);
}

void AboutDialog::done(int result) {
  // Every way out ends the ticks with the box.
  timer_.stop();
  QDialog::done(result);
}

}  // namespace velmora::app
