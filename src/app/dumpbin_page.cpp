#include "app/dumpbin_page.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "dumpbin/dumpbin_commands.h"
#include "forms/dialog_builder.h"

namespace velmora::app {

DumpbinPage::DumpbinPage(std::function<std::string()> pathField, QWidget* parent)
    : QWidget(parent), pathField_(std::move(pathField)) {
  BuildFromTemplate(res::Template(res::kDumpbinPage), *this,
                    [this](const res::ControlTemplate& c, QWidget* parentWidget) -> QWidget* {
                      if (c.id != Number(DumpbinControl::Pane)) return nullptr;
                      pane_ = new ReportPaneWidget(parentWidget);
                      return pane_;
                    });
  // Runs read the check box from their own threads: it is mirrored here.
  connect(ControlAs<QCheckBox>(*this, DumpbinControl::UseHigherVersion), &QCheckBox::toggled, this,
          [this](bool checked) { useHigherVersion_ = checked; });
  for (const DumpbinCommand& command : kDumpbinCommands) {
    const int id = command.buttonId;
    connect(ControlAs<QPushButton>(*this, id), &QPushButton::clicked, this,
            [this, id] { Press(id); });
  }
}

void DumpbinPage::Press(int buttonId) {
  lastCommand_ = buttonId;
  emit requestStarted();
  PressDumpbinCommand(*this, buttonId);
}

void DumpbinPage::RepeatLastRequest() {
  if (lastCommand_ != 0) Press(lastCommand_);
}

DumpbinPage::~DumpbinPage() { Shutdown(); }

std::string DumpbinPage::SectionFieldText() {
  return ControlAs<QLineEdit>(*this, DumpbinControl::SectionName)->text().toUtf8().toStdString();
}

void DumpbinPage::Shutdown() {
  // The runs end before the pane goes; the runner's registry serves every
  // page, and this program has one.
  EndAllDumpbinRuns();
  pane_->Shutdown();
}

}  // namespace velmora::app
