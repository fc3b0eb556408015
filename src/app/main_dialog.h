// The main window (template 102): the red description line, the path field,
// "打开文件", "lib分析" and "关于", and below them the dumpbin page and the
// archive page in one rectangle.
#pragma once

#include <QDialog>
#include <QMenu>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/selected_file.h"
#include "uikit/uikit_binding.h"

namespace velmora::app {

class CArchivePage;
class CDumpbinPage;
class ChangeBar;
class FileWatch;

class CMainDlg final : public QDialog {
  Q_OBJECT

 public:
  // Where the pages start, in pixels: 70, or just below the top row where
  // the dialog font makes that row reach lower (the templates' platform
  // fits the row above 70 pixels; taller fonts here may not). Both scale
  // with the dialog font where the window is made smaller to fit the screen.
  static constexpr int kPageTop = 70;
  static constexpr int kRoomBelowTopRow = 6;  // as the template leaves there
  int PageTop() const { return pageTop_; }
  static constexpr int kAboutCommand = 16;

  // With a binding, the hex-view library is loaded for this window and its
  // view attached to the archive page when that is first shown.
  explicit CMainDlg(velmora::UiKitBinding* binding = nullptr, QWidget* parent = nullptr);
  ~CMainDlg() override;

  CArchivePage& archivePage() { return *archivePage_; }
  CDumpbinPage& dumpbinPage() { return *dumpbinPage_; }
  const SelectedFile& selectedFile() const { return selectedFile_; }
  // The path field's text, readable from any thread (the tool runs read it).
  std::string PathFieldText() const;
  QMenu& systemMenu() { return systemMenu_; }

  // Called the first time the archive page is shown, to put the hex view
  // into its control 1001.
  void SetHexViewAttacher(std::function<void(CArchivePage&)> attacher) { attacher_ = std::move(attacher); }

  // The dropped local paths, in the drop's order.
  void DropPaths(const QStringList& paths);
  // The bar that tells the chosen file changed on disk.
  ChangeBar& changeBar() { return *changeBar_; }
  // Commands of the context menu; 16 to 31 open the about box.
  void SystemCommand(int id);
  // The about box, modal.
  void ShowAbout();

 signals:
  void aboutShown();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void PlacePage(QWidget& page);
  void ChooseFile();
  void ShowArchivePage();
  void SetPathField(const QString& text);
  void DisableAnalyse();
  // The selected file is another, or none: it is watched from now on.
  void SelectFile(std::string path);
  // A page starts a request on the file as it is now.
  void RequestStarted(QWidget* page);
  // Runs the last request again, on its page, shown.
  void Reload();

  int pageTop_ = kPageTop;
  SelectedFile selectedFile_;
  CDumpbinPage* dumpbinPage_ = nullptr;
  CArchivePage* archivePage_ = nullptr;
  FileWatch* fileWatch_ = nullptr;
  ChangeBar* changeBar_ = nullptr;
  QWidget* lastRequestPage_ = nullptr;  // the page of the last request
  QMenu systemMenu_;
  std::function<void(CArchivePage&)> attacher_;
  std::unique_ptr<velmora::UiKitHexView> libraryHexView_;
  mutable std::mutex pathFieldMutex_;
  std::string pathFieldText_;
};

}  // namespace velmora::app
