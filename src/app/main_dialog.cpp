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
#include <QPushButton>
#include <QUrl>

#include "app/about_dialog.h"
#include "app/app_icon.h"
#include "app/archive_page.h"
#include "app/dialog_builder.h"
#include "app/dumpbin_page.h"
#include "app/probe_path.h"

namespace velmora::app {
namespace {

const char* const kFilters[] = {
    "lib文件(*.lib)", "obj文件(*.obj)", "可执行文件(*.exe)", "dll文件(*.dll)", "OCX文件(*.ocx)",
    // "*" where the label says "*.*", so files without an extension are listed.
    "所有文件(*.*) (*)",
};

// The filter last chosen in the open-file dialog, kept for the run.
QString& LastFilter() {
  static QString filter = QString::fromUtf8(kFilters[0]);
  return filter;
}

}  // namespace

CMainDlg::CMainDlg(velmora::UiKitBinding* binding, QWidget* parent) : QDialog(parent) {
  BuildFromTemplate(res::Template(res::kMainDialog), *this);
  {
    QWidget* line = Control(*this, 1014);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, QColor(250, 20, 20));
    line->setPalette(palette);
  }
  setWindowIcon(AppIcon());
  setAcceptDrops(true);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);

  const QString aboutItem = Utf8(res::String(res::kAboutMenuString));
  if (!aboutItem.isEmpty()) {
    systemMenu_.addSeparator();
    QAction* about = systemMenu_.addAction(aboutItem);
    about->setData(kAboutCommand);
    connect(about, &QAction::triggered, this, [this] { SystemCommand(kAboutCommand); });
  }

  connect(ControlAs<QLineEdit>(*this, 1001), &QLineEdit::textChanged, this, [this](const QString& text) {
    std::lock_guard lock(pathFieldMutex_);
    pathFieldText_ = text.toUtf8().toStdString();
  });

  if (binding) binding->Load(this);

  dumpbinPage_ = new CDumpbinPage([this] { return PathFieldText(); }, this);
  PlacePage(*dumpbinPage_);
  dumpbinPage_->show();
  archivePage_ = new CArchivePage(selectedFile_, this);
  PlacePage(*archivePage_);
  archivePage_->hide();
  if (binding) {
    libraryHexView_ = std::make_unique<velmora::UiKitHexView>(*binding);
    attacher_ = [this, binding](CArchivePage& page) {
      binding->Attach(&page, 1001);
      page.hexView().SetTarget(libraryHexView_.get());
    };
  }
  connect(archivePage_, &CArchivePage::backRequested, dumpbinPage_, &QWidget::show);

  connect(ControlAs<QPushButton>(*this, 1002), &QPushButton::clicked, this, &CMainDlg::ChooseFile);
  connect(ControlAs<QPushButton>(*this, 1003), &QPushButton::clicked, this, &CMainDlg::ShowArchivePage);
  connect(ControlAs<QPushButton>(*this, 1005), &QPushButton::clicked, this, &CMainDlg::ShowAbout);

  // Files dropped anywhere on the window come to the window, as the edits
  // would otherwise take them as text.
  qApp->installEventFilter(this);
}

CMainDlg::~CMainDlg() {
  qApp->removeEventFilter(this);
  // The pages' requests and tool runs end before their controls go.
  archivePage_->Shutdown();
  dumpbinPage_->Shutdown();
  archivePage_->hexView().SetTarget(nullptr);
}

std::string CMainDlg::PathFieldText() const {
  std::lock_guard lock(pathFieldMutex_);
  return pathFieldText_;
}

void CMainDlg::PlacePage(QWidget& page) {
  const QRect client = rect();
  page.setGeometry(0, kPageTop, client.width(), client.height() - kPageTop);
}

void CMainDlg::SetPathField(const QString& text) { ControlAs<QLineEdit>(*this, 1001)->setText(text); }

void CMainDlg::DisableAnalyse() { archivePage_->memberList().SetAnalyseEnabled(false); }

void CMainDlg::DropPaths(const QStringList& paths) {
  SetPathField(QString());
  for (const QString& path : paths) {
    const std::string bytes = QFile::encodeName(path).toStdString();
    switch (ProbePath(bytes)) {
      case 1:
        SetPathField(path);
        selectedFile_.path = bytes;
        DisableAnalyse();
        break;
      case 2:
        SetPathField(QStringLiteral("不支持文件夹拖放"));
        break;
      default:
        break;
    }
  }
}

bool CMainDlg::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != this) return false;
  auto* drop = static_cast<QDropEvent*>(event);
  if (!drop->mimeData()->hasUrls()) return false;
  drop->setDropAction(Qt::CopyAction);
  drop->accept();
  if (type == QEvent::Drop) {
    QStringList paths;
    for (const QUrl& url : drop->mimeData()->urls()) {
      if (url.isLocalFile()) paths << url.toLocalFile();
    }
    DropPaths(paths);
  }
  return true;
}

void CMainDlg::ChooseFile() {
  selectedFile_.path.clear();
  QStringList filters;
  for (const char* filter : kFilters) filters << QString::fromUtf8(filter);
  QFileDialog dialog(this);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(LastFilter());
  const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  LastFilter() = dialog.selectedNameFilter();
  if (!chosen) return;
  const QString path = dialog.selectedFiles().constFirst();
  selectedFile_.path = QFile::encodeName(path).toStdString();
  SetPathField(path);
  DisableAnalyse();
}

void CMainDlg::ShowArchivePage() {
  dumpbinPage_->hide();
  archivePage_->show();
  if (archivePage_->hexViewAttached == 0) {
    if (attacher_) attacher_(*archivePage_);
    archivePage_->hexViewAttached = 1;
  }
}

void CMainDlg::SystemCommand(int id) {
  if ((id & ~0xF) == kAboutCommand) ShowAbout();
}

void CMainDlg::ShowAbout() {
  CAboutDlg about(this);
  emit aboutShown();
  about.exec();
}

void CMainDlg::contextMenuEvent(QContextMenuEvent* event) { systemMenu_.exec(event->globalPos()); }

void CMainDlg::keyPressEvent(QKeyEvent* event) {
  // Enter ends the window unless a button has the focus, which it presses.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (auto* button = qobject_cast<QPushButton*>(focusWidget())) button->click();
    else accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace velmora::app
