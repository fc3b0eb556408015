/*
 * Builds the main window from its template and ties together the two pages, the chosen file, its
 * watch and the change bar. A file comes in by the open dialog, by a drop or by a hit opened on
 * the archive page, and each way passes through SelectFile, which also restarts the watch. A
 * request started on either page takes the file's present state as the one shown, so that a later
 * change reaches the bar, whose reload repeats the request on its page.
 */
#include "app/main_dialog.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>

#include "app/about_dialog.h"
#include "app/archive_page.h"
#include "app/change_bar.h"
#include "app/dumpbin_page.h"
#include "app/file_watch.h"
#include "app/probe_path.h"
#include "forms/app_icon.h"
#include "forms/dialog_builder.h"

namespace velmora::app {
namespace {

// The open-file dialog's filters: the label shown and the pattern applied.
struct FileFilter {
  const char* label;
  const char* pattern;
};
// Positions in this table serve as filter numbers, kept by LastFilter and returned by
// ChosenFilter, so entry 0 is both the first default and the fallback.
constexpr FileFilter kFilters[] = {
    {"lib文件(*.lib)", "*.lib"}, {"obj文件(*.obj)", "*.obj"}, {"可执行文件(*.exe)", "*.exe"},
    {"dll文件(*.dll)", "*.dll"}, {"OCX文件(*.ocx)", "*.ocx"},
    // "*.*" matches every name where the label comes from; here that is "*",
    // which also lists files without an extension.
    {"所有文件(*.*)", "*"},
};

// Each filter as the toolkit takes it, "label (pattern)"; the dialog shows
// only the label (QFileDialog::HideNameFilterDetails).
QStringList FilterList() {
  QStringList filters;
  for (const FileFilter& filter : kFilters) {
    filters << QStringLiteral("%1 (%2)").arg(QString::fromUtf8(filter.label), QString::fromLatin1(filter.pattern));
  }
  return filters;
}

// The position of the filter last chosen in the open-file dialog, kept for
// the run.
int& LastFilter() {
  static int filter = 0;
  return filter;
}

// The position of the dialog's chosen filter, which the toolkit names by its
// whole text or by its label alone.
int ChosenFilter(const QFileDialog& dialog) {
  const QString chosen = dialog.selectedNameFilter();
  const QStringList filters = FilterList();
  for (int i = 0; i < filters.size(); ++i) {
    if (chosen == filters.at(i) || chosen == QString::fromUtf8(kFilters[i].label)) return i;
  }
  return 0;
}

}  // namespace

MainDialog::MainDialog(velmora::UiKitBinding* binding, QWidget* parent) : QDialog(parent) {
  BuildFromTemplate(res::Template(res::kMainDialog), *this);
  {
    // Only the template's controls exist yet; the pages and the bar are made later and must not
    // count. QRect::bottom() is the last pixel row inside, hence the + 1.
    int rowBottom = 0;
    for (QWidget* control : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      rowBottom = std::max(rowBottom, control->geometry().bottom() + 1);
    }
    const qreal scale = DialogFontScale(*this);
    // At scale 1, a row ending at 60 gives max(70, 66) = 70, and one ending at 68 gives max(70,
    // 74) = 74.
    pageTop_ = std::max(qRound(kPageTop * scale), rowBottom + qRound(kRoomBelowTopRow * scale));
  }
  {
    QWidget* line = Control(*this, MainControl::Introduction);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, QColor(250, 20, 20));
    line->setPalette(palette);
  }
  setWindowIcon(AppIcon());
  setAcceptDrops(true);
  // CustomizeWindowHint drops the default hints, so just those named here remain: title, system
  // menu and close button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);

  const QString aboutItem = Utf8(res::String(res::kAboutMenuString));
  if (!aboutItem.isEmpty()) {
    systemMenu_.addSeparator();
    QAction* about = systemMenu_.addAction(aboutItem);
    about->setData(kAboutCommand);
    connect(about, &QAction::triggered, this, [this] { SystemCommand(kAboutCommand); });
  }

  // Keeps a copy that PathFieldText can give to any thread, since widgets may be touched on the UI
  // thread only. setText emits textChanged too, so SetPathField has the copy up to date when it
  // returns.
  connect(ControlAs<QLineEdit>(*this, MainControl::PathField), &QLineEdit::textChanged, this, [this](const QString& text) {
    std::lock_guard lock(pathFieldMutex_);
    pathFieldText_ = text.toUtf8().toStdString();
  });

  if (binding) binding->Load(this);

  dumpbinPage_ = new DumpbinPage([this] { return PathFieldText(); }, this);
  PlacePage(*dumpbinPage_);
  dumpbinPage_->show();
  archivePage_ = new ArchivePage(selectedFile_, this);
  PlacePage(*archivePage_);
  archivePage_->hide();
  if (binding) {
    libraryHexView_ = std::make_unique<velmora::UiKitHexView>(*binding);
    // Runs from ShowArchivePage on the first show. The binding is captured as a plain pointer, and
    // the page's slot may keep it to link clicks, so it must live until the destructor has
    // detached the slot.
    attacher_ = [this, binding](ArchivePage& page) {
      binding->Attach(&page, Number(ArchiveControl::HexViewHost));
      page.hexView().SetTarget(libraryHexView_.get(), binding);
      if (const std::string& failure = binding->LoadFailure(); !failure.empty()) {
        // The view's place says in one line why it stays empty.
        auto* area = ControlAs<QPlainTextEdit>(page, ArchiveControl::HexViewHost);
        area->setPlainText(QStringLiteral("十六进制视图不可用：") + Utf8(failure));
        area->setReadOnly(true);
      }
    };
  }
  connect(archivePage_, &ArchivePage::backRequested, dumpbinPage_, &QWidget::show);

  // The bar takes the description line's place while it is shown: the
  // window keeps its size, and the pages theirs.
  fileWatch_ = new FileWatch(this);
  changeBar_ = new ChangeBar(this);
  changeBar_->setGeometry(Control(*this, MainControl::Introduction)->geometry());
  // The second argument tells whether there has been a request that Reload could repeat.
  connect(fileWatch_, &FileWatch::changed, this,
          [this](FileChange change) { changeBar_->Show(change, lastRequestPage_ != nullptr); });
  connect(changeBar_, &ChangeBar::reloadRequested, this, &MainDialog::Reload);
  connect(archivePage_, &ArchivePage::requestStarted, this, [this] { RequestStarted(archivePage_); });
  // A hit of a look-up over a folder opened: its file is the one chosen.
  connect(archivePage_, &ArchivePage::openFileRequested, this, [this](const std::string& path) {
    SetPathField(QFile::decodeName(QByteArray::fromStdString(path)));
    // The path's own bytes go on unchanged; only the field gets the decoded form.
    SelectFile(path);
    DisableAnalyse();
  });
  connect(dumpbinPage_, &DumpbinPage::requestStarted, this, [this] { RequestStarted(dumpbinPage_); });

  connect(ControlAs<QPushButton>(*this, MainControl::OpenFile), &QPushButton::clicked, this, &MainDialog::ChooseFile);
  connect(ControlAs<QPushButton>(*this, MainControl::ArchiveAnalysis), &QPushButton::clicked, this, &MainDialog::ShowArchivePage);
  connect(ControlAs<QPushButton>(*this, MainControl::About), &QPushButton::clicked, this, &MainDialog::ShowAbout);

  // Files dropped anywhere on the window come to the window, as the edits
  // would otherwise take them as text.
  qApp->installEventFilter(this);
}

MainDialog::~MainDialog() {
  qApp->removeEventFilter(this);
  // The pages' requests and tool runs end before their controls go.
  archivePage_->Shutdown();
  dumpbinPage_->Shutdown();
  // Comes after both shutdowns, as the target may change only when no request can still hand bytes
  // to it. The view is a member and is destroyed before the child pages are, so the slot would
  // otherwise be left with a dangling pointer.
  archivePage_->hexView().SetTarget(nullptr);
}

std::string MainDialog::PathFieldText() const {
  std::lock_guard lock(pathFieldMutex_);
  return pathFieldText_;
}

void MainDialog::PlacePage(QWidget& page) {
  const QRect client = rect();
  page.setGeometry(0, pageTop_, client.width(), client.height() - pageTop_);
}

void MainDialog::SetPathField(const QString& text) { ControlAs<QLineEdit>(*this, MainControl::PathField)->setText(text); }

void MainDialog::DisableAnalyse() { archivePage_->memberList().SetAnalyseEnabled(false); }

// An empty path means that no file is chosen, and then nothing is watched.
void MainDialog::SelectFile(std::string path) {
  selectedFile_.path = std::move(path);
  fileWatch_->Watch(selectedFile_.path);
}

void MainDialog::RequestStarted(QWidget* page) {
  lastRequestPage_ = page;
  fileWatch_->TakeAsShown();
  // TakeAsShown emits changed only when the state differs from before. A file that was deleted and
  // is still gone stays Deleted without a signal, so the bar is told here in either case, now with
  // a request to repeat.
  changeBar_->Show(fileWatch_->change(), true);
}

void MainDialog::Reload() {
  // Before the first request neither branch runs. The archive side goes through ShowArchivePage,
  // which also attaches the hex view if that is still to be done.
  if (lastRequestPage_ == archivePage_) {
    ShowArchivePage();
    archivePage_->RepeatLastRequest();
  } else if (lastRequestPage_ == dumpbinPage_) {
    archivePage_->hide();
    dumpbinPage_->show();
    dumpbinPage_->RepeatLastRequest();
  }
}

// Later paths overwrite earlier ones: dropping a.lib and then b.lib leaves b.lib chosen and shown
// in the field.
void MainDialog::DropPaths(const QStringList& paths) {
  SetPathField(QString());
  for (const QString& path : paths) {
    const std::string bytes = QFile::encodeName(path).toStdString();
    switch (ProbePath(bytes)) {
      case PathKind::File:
        SetPathField(path);
        SelectFile(bytes);
        DisableAnalyse();
        break;
      case PathKind::Folder:
        SetPathField(QStringLiteral("不支持文件夹拖放"));
        break;
      case PathKind::Nothing:
        break;
    }
  }
}

bool MainDialog::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  // The filter sits on the whole application, so events for other windows, such as the about box,
  // must pass through untouched.
  if (!widget || widget->window() != this) return false;
  // The cast holds for all three event types, as QDragEnterEvent and QDragMoveEvent derive from
  // QDropEvent.
  auto* drop = static_cast<QDropEvent*>(event);
  if (!drop->mimeData()->hasUrls()) return false;
  // Enter and move must be accepted as well, or no drop follows. The copy action tells the source
  // to keep its files.
  drop->setDropAction(Qt::CopyAction);
  drop->accept();
  if (type == QEvent::Drop) {
    QStringList paths;
    for (const QUrl& url : drop->mimeData()->urls()) {
      if (url.isLocalFile()) paths << url.toLocalFile();
    }
    DropPaths(paths);
  }
  // Ends the event here, before the widget under the mouse sees it.
  return true;
}

void MainDialog::ChooseFile() {
  // Cancelling leaves no file chosen: the path is emptied before the dialog opens, and
  // SelectFile({}) below then ends the watch. The path field keeps its text.
  selectedFile_.path.clear();
  QFileDialog dialog(this);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setNameFilters(FilterList());
  dialog.selectNameFilter(FilterList().at(LastFilter()));
  const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  // Stored before the cancel check, so a filter picked in a cancelled dialog is offered again next
  // time.
  LastFilter() = ChosenFilter(dialog);
  if (!chosen) {
    SelectFile({});
    return;
  }
  const QString path = dialog.selectedFiles().constFirst();
  SelectFile(QFile::encodeName(path).toStdString());
  SetPathField(path);
  DisableAnalyse();
}

void MainDialog::ShowArchivePage() {
  dumpbinPage_->hide();
  archivePage_->show();
  if (!archivePage_->hexViewAttached) {
    if (attacher_) attacher_(*archivePage_);
    // Set even without an attacher or after a failed load, so attaching is tried once and not on
    // each show.
    archivePage_->hexViewAttached = true;
  }
}

void MainDialog::SystemCommand(int id) {
  // Clearing the low four bits maps 16 to 31 onto 16: 27 becomes 16 and opens the box, while 32
  // stays 32 and is ignored.
  if ((id & ~0xF) == kAboutCommand) ShowAbout();
}

void MainDialog::ShowAbout() {
  AboutDialog about(this);
  // Emitted before exec, which does not return until the box is closed.
  emit aboutShown();
  about.exec();
}

void MainDialog::contextMenuEvent(QContextMenuEvent* event) { systemMenu_.exec(event->globalPos()); }

void MainDialog::keyPressEvent(QKeyEvent* event) {
  // Enter ends the window unless a button has the focus, which it presses.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (auto* button = qobject_cast<QPushButton*>(focusWidget())) button->click();
    else accept();
    // Returning here keeps QDialog's own Enter handling, which would press a default button, from
    // running as well.
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace velmora::app
