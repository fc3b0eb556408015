// The archive page: its report pane, the hex view's host, the member list
// and the buttons that start the archive and object requests.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/hex_view_slot.h"
#include "app/member_list_control.h"
#include "app/request_runner.h"
#include "app/selected_file.h"
#include "archive/archive_request.h"
#include "core/demangle.h"
#include "pane/pane_document.h"
#include "pane/report_pane_widget.h"

class QLabel;

namespace velmora::app {

class ArchivePage final : public QWidget {
  Q_OBJECT

 public:
  ArchivePage(const SelectedFile& selectedFile, QWidget* parent = nullptr);
  ~ArchivePage() override;

  ReportPaneWidget& pane() { return *pane_; }
  MemberListControl& memberList() { return *memberList_; }
  HexViewSlot& hexView() { return hexView_; }
  // The strip under the pane that reads out the decorated C++ name on the
  // caret's line.
  QLabel& nameStrip() { return *nameStrip_; }

  bool hexViewAttached = false;

  // Drops further writes and waits for every request still running.
  void Shutdown();

  // Runs the request of the last button pressed again, as that button does;
  // nothing before the first.
  void RepeatLastRequest();

  // The files "添加文件…" added to the link check of the chosen file, in the
  // order checked; none once another file is chosen.
  std::vector<std::string> LinkFiles() const;
  // What "添加文件…" asks for in place of its dialog (tests): the paths.
  void SetLinkFileChooser(std::function<QStringList()> chooser) { linkFileChooser_ = std::move(chooser); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  // "返回": the page has hidden itself; the dumpbin page is to be shown.
  void backRequested();
  // A button starts a request, which is about to read the selected file.
  void requestStarted();
  // A look-up has put the caret on the defining symbol's line.
  void definitionShown();

 private:
  // Starts `request` (a button's action) and keeps it as the last one.
  void Run(std::function<void()> request);
  void StartArchiveRequest(RequestKind kind);
  void StartObjectFileRequest();
  void ReadObjectMembers();
  void AnalyseChosenMember();
  void StartSummaryRequest();
  void StartBuildRequest();
  // The link check of the chosen file with the files added to it.
  void StartLinkCheck();
  // Asks for objects and libraries with the multi-select dialog, adds them
  // to the link check and runs it.
  void AddLinkFiles();
  // Looks up `name` (the look-up field's text): the pane shows the defining
  // members and the first one's report, with the caret on the symbol's line.
  void StartDefinesRequest(const std::string& name);
  // Goes to the symbol's line of request `request`, and has the drop-down
  // show the analysed member (its index from 0) where it lists it.
  void ShowDefinition(std::uint32_t request, std::uint64_t nameOffset, std::int32_t listIndex);
  // The readable form of the decorated name a pane line shows, or empty.
  QString DemangledName(const QByteArray& line);
  void ShowCaretName();
  // A new request's page: its lines and bytes carry a number of their own.
  std::shared_ptr<class RequestPage> NewRequestPage();
  // The caret's line selects its bytes in the hex view; a clicked byte there
  // marks the line that describes it.
  void ShowCaretBytes();
  void MarkLineOfByte(std::uint32_t request, std::uint64_t fileOffset);

  const SelectedFile& selectedFile_;
  ReportPaneWidget* pane_ = nullptr;
  QLabel* nameStrip_ = nullptr;
  Demangler demangler_;
  QByteArray stripLine_;  // the line the strip reads out
  std::unique_ptr<MemberListControl> memberList_;
  HexViewSlot hexView_;
  std::uint32_t lastRequest_ = 0;  // UI thread
  std::function<void()> lastButtonRequest_;
  // The link check's added files, and the chosen file they were added to.
  std::vector<std::string> linkFiles_;
  std::string linkFilesFor_;
  std::function<QStringList()> linkFileChooser_;
  // The link whose bytes the hex view was last asked to select.
  std::optional<LineLink> shownLink_;
  RequestRunner runner_;  // last member: destroyed, and so waited for, first
};

}  // namespace velmora::app
