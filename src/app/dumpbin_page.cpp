#include "app/dumpbin_page.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "dumpbin/dumpbin_commands.h"
#include "forms/dialog_builder.h"

namespace velmora::app {

CDumpbinPage::CDumpbinPage(std::function<std::string()> pathField, QWidget* parent)
    : QWidget(parent), pathField_(std::move(pathField)) {
  BuildFromTemplate(res::Template(res::kDumpbinPage), *this,
                    [this](const res::ControlTemplate& c, QWidget* parentWidget) -> QWidget* {
                      if (c.id != 1004) return nullptr;
                      pane_ = new ReportPaneWidget(parentWidget);
                      return pane_;
                    });
  // Runs read the check box from their own threads: it is mirrored here.
  connect(ControlAs<QCheckBox>(*this, 1013), &QCheckBox::toggled, this,
          [this](bool checked) { useHigherVersion_ = checked; });
  for (const DumpbinCommand& command : kDumpbinCommands) {
    const int id = command.buttonId;
    connect(ControlAs<QPushButton>(*this, id), &QPushButton::clicked, this,
            [this, id] { Press(id); });
  }
}

void CDumpbinPage::Press(int buttonId) {
  lastCommand_ = buttonId;
  emit requestStarted();
  PressDumpbinCommand(*this, buttonId);
}

void CDumpbinPage::RepeatLastRequest() {
  if (lastCommand_ != 0) Press(lastCommand_);
}

CDumpbinPage::~CDumpbinPage() { Shutdown(); }

std::string CDumpbinPage::SectionFieldText() {
  return ControlAs<QLineEdit>(*this, 1009)->text().toUtf8().toStdString();
}

void CDumpbinPage::Shutdown() {
  // The runs end before the pane goes; the runner's registry serves every
  // page, and this program has one.
  EndAllDumpbinRuns();
  pane_->Shutdown();
}

}  // namespace velmora::app
