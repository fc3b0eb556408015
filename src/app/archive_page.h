// The archive page: its report pane, the hex view's host, the member list
// and the buttons that start the archive and object requests.
#pragma once

#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/hex_view_slot.h"
#include "app/member_list_control.h"
#include "app/request_runner.h"
#include "app/selected_file.h"
#include "archive/archive_request.h"
#include "core/demangle.h"
#include "core/thread_pool.h"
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

  // Looks the field's name up in every library and object below `folder`,
  // which the page keeps for the session: what "在文件夹中查找…" does once
  // its dialog has a folder (a test gives the folder here, without the
  // dialog). The hits stream into the pane, the strip under it shows the
  // progress, and any request started after it stops it.
  void LookUpInFolder(const QString& folder);
  // The folder of the last look-up over a folder; empty before the first.
  const QString& lookUpFolder() const { return lookUpFolder_; }
  // Opens the hit on the caret's line of the last look-up over a folder, as
  // a double click on that line does: its library is selected and the look-up
  // of its name there shows the hit's member, the caret on the symbol's line
  // and its bytes lit. False when the line is no hit.
  bool OpenHitAtCaret();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  // "返回": the page has hidden itself; the dumpbin page is to be shown.
  void backRequested();
  // A button starts a request, which is about to read the selected file.
  void requestStarted();
  // A look-up has put the caret on the defining symbol's line.
  void definitionShown();
  // A hit of a look-up over a folder is being opened: `path` (the file's own
  // bytes) is to be the selected file. The page's request on it follows.
  void openFileRequested(const std::string& path);
  // A look-up over a folder has written its last line (or was stopped).
  void folderLookUpEnded();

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
  // members and the first one's report (or that of the member whose header
  // lies at `member`), with the caret on the symbol's line.
  void StartDefinesRequest(const std::string& name, std::optional<std::int64_t> member = std::nullopt);
  void StartFolderLookUp(const std::string& name, const std::string& folder);
  // Stops the look-up over a folder that runs, if one does (UI thread).
  void StopFolderLookUp();
  void ShowFolderProgress(std::uint32_t request, std::size_t done, std::size_t total);
  // Opens an object file hit: its report, with the symbol's line chosen.
  void StartObjectHitRequest(std::uint64_t nameOffset);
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

  // The look-up over a folder: the folder kept for the session, the hits
  // of the last one by where their lines start in the pane, and the flag
  // that stops the one running.
  struct FolderHit {
    std::string path;
    std::string symbol;
    bool objectFile = false;
    bool memberThere = false;
    std::int64_t memberOffset = 0;
    std::optional<std::uint64_t> nameOffset;
  };
  QString lookUpFolder_;
  std::mutex hitsMutex_;
  std::uint32_t hitsRequest_ = 0;                  // hitsMutex_
  std::map<std::int64_t, FolderHit> hits_;         // hitsMutex_
  std::shared_ptr<std::atomic<bool>> folderStop_;  // UI thread; null when none runs
  std::uint32_t folderRequest_ = 0;                // UI thread: the one the strip follows
  std::unique_ptr<ThreadPool> searchPool_;         // made at the first look-up over a folder
  RequestRunner runner_;  // last member: destroyed, and so waited for, first
};

}  // namespace velmora::app
