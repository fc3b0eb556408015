// The dumpbin page: report pane 1004, the eight command buttons, the
// section-name field 1009 and the check box 1013 "使用高版本". A press hands
// the button to the dumpbin runner, which starts a run of the tool; the runs
// read the page through the runner's page interface, from their own threads.
#pragma once

#include <QWidget>
#include <atomic>
#include <functional>
#include <string>

#include "dumpbin/dumpbin_runner.h"
#include "pane/report_pane_widget.h"
#include "stand_in/programs.h"

namespace velmora::app {

class CDumpbinPage final : public QWidget, public velmora::DumpbinPage {
  Q_OBJECT

 public:
  // `pathField` answers the main window's path field from any thread.
  explicit CDumpbinPage(std::function<std::string()> pathField, QWidget* parent = nullptr);
  ~CDumpbinPage() override;

  ReportPaneWidget& pane() { return *pane_; }

  // velmora::DumpbinPage
  ReportPane& Pane() override { return *pane_; }
  std::string PathFieldText() override { return pathField_ ? pathField_() : std::string(); }
  bool UseHigherVersion() override { return useHigherVersion_.load(); }
  std::string SectionFieldText() override;
  void RunEnded() override { pane_->WritesEnded(); }
  // The program's own stand-in, beside it or in its private folder.
  std::optional<std::filesystem::path> StandIn() override { return FindStandIn(ProgramFolder()); }

  // Ends every tool run and drops further writes to the pane.
  void Shutdown();

  // Runs the command of the last button pressed again; nothing before the
  // first.
  void RepeatLastRequest();

 signals:
  // A command button starts a run of the tool on the path field's file.
  void requestStarted();

 private:
  void Press(int buttonId);

  ReportPaneWidget* pane_ = nullptr;
  int lastCommand_ = 0;  // the button id; 0 before the first
  std::function<std::string()> pathField_;
  std::atomic<bool> useHigherVersion_{false};
};

}  // namespace velmora::app
