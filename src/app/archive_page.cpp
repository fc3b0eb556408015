#include "app/archive_page.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolTip>

#include "app/request_page.h"
#include "archive/build_report.h"
#include "archive/library_search_report.h"
#include "archive/library_summary.h"
#include "archive/symbol_lookup.h"
#include "coff/object_request.h"
#include "forms/dialog_builder.h"
#include "link/link_report.h"
#include "pane/cp936_text.h"

namespace velmora::app {
namespace {

// How often the strip's progress is brought up to date: about this many
// times over a look-up, and at its end.
constexpr std::size_t kProgressSteps = 200;

// A look-up over a folder as the window follows it, on the request's
// thread: each definition's line is kept as a hit, and the progress goes
// to the page on the window's thread.
class FolderLookUpObserver final : public LibrarySearchObserver {
 public:
  using Progressed = std::function<void(std::size_t done, std::size_t total)>;
  using Hit = std::function<void(std::int64_t lineStart, const std::string& path, const LibraryDefinition&)>;
  FolderLookUpObserver(Progressed progressed, Hit hit) : progressed_(std::move(progressed)), hit_(std::move(hit)) {}

  void Progress(std::size_t done, std::size_t total) override {
    const std::size_t step = std::max<std::size_t>(1, total / kProgressSteps);
    if (done == 0 || done == total || done % step == 0) progressed_(done, total);
  }
  void DefinitionLine(std::int64_t lineStart, const std::string& path, const LibraryDefinition& definition) override {
    hit_(lineStart, path, definition);
  }

 private:
  Progressed progressed_;
  Hit hit_;
};

}  // namespace

ArchivePage::ArchivePage(const SelectedFile& selectedFile, QWidget* parent)
    : QWidget(parent), selectedFile_(selectedFile), hexView_() {
  BuildFromTemplate(res::Template(res::kArchivePage), *this,
                    [this](const res::ControlTemplate& c, QWidget* parentWidget) -> QWidget* {
                      if (c.id != Number(ArchiveControl::Pane)) return nullptr;
                      pane_ = new ReportPaneWidget(parentWidget);
                      return pane_;
                    });
  // The name strip takes a row from the bottom of the pane's rectangle.
  nameStrip_ = new QLabel(this);
  nameStrip_->setObjectName(QStringLiteral("nameStrip"));
  nameStrip_->setTextFormat(Qt::PlainText);
  nameStrip_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  nameStrip_->setFrameShape(QFrame::StyledPanel);
  nameStrip_->setMargin(1);
  const QRect paneRect = pane_->geometry();
  const int stripHeight = nameStrip_->fontMetrics().height() + 2 * (nameStrip_->margin() + nameStrip_->frameWidth());
  pane_->setGeometry(paneRect.adjusted(0, 0, 0, -stripHeight));
  nameStrip_->setGeometry(paneRect.left(), paneRect.bottom() + 1 - stripHeight, paneRect.width(), stripHeight);
  connect(pane_, &ReportPaneWidget::caretMoved, this, &ArchivePage::ShowCaretName);
  pane_->viewport()->installEventFilter(this);

  memberList_ = std::make_unique<MemberListControl>(*ControlAs<QComboBox>(*this, ArchiveControl::MemberList),
                                                    *ControlAs<QPushButton>(*this, ArchiveControl::AnalyseMember));
  connect(pane_, &ReportPaneWidget::caretMoved, this, &ArchivePage::ShowCaretBytes);
  hexView_.SetByteClicked([this](std::uint32_t request, std::uint64_t fileOffset) {
    MarkLineOfByte(request, fileOffset);
  });

  auto onClick = [this](ArchiveControl id, auto handler) {
    connect(ControlAs<QPushButton>(*this, id), &QPushButton::clicked, this, handler);
  };
  onClick(ArchiveControl::FirstLinker, [this] { Run([this] { StartArchiveRequest(RequestKind::FirstLinkerMember); }); });
  onClick(ArchiveControl::Back, [this] {
    hide();
    emit backRequested();
  });
  onClick(ArchiveControl::SecondLinker, [this] { Run([this] { StartArchiveRequest(RequestKind::SecondLinkerMember); }); });
  onClick(ArchiveControl::LongNames, [this] { Run([this] { StartArchiveRequest(RequestKind::LongNamesMember); }); });
  onClick(ArchiveControl::ObjectMembers, [this] { Run([this] { ReadObjectMembers(); }); });
  onClick(ArchiveControl::AnalyseMember, [this] { Run([this] { AnalyseChosenMember(); }); });
  onClick(ArchiveControl::AnalyseObjectFile, [this] { Run([this] { StartObjectFileRequest(); }); });
  onClick(ArchiveControl::Summary, [this] { Run([this] { StartSummaryRequest(); }); });
  onClick(ArchiveControl::BuildFacts, [this] { Run([this] { StartBuildRequest(); }); });
  onClick(ArchiveControl::LinkCheck, [this] { Run([this] { StartLinkCheck(); }); });
  onClick(ArchiveControl::AddLinkFiles, [this] { AddLinkFiles(); });
  // The name is taken when the look-up is asked for, so that running it again
  // looks up the same name.
  const auto lookUp = [this] {
    Run([this, name = ControlAs<QLineEdit>(*this, ArchiveControl::LookUpName)->text().toUtf8().toStdString()] { StartDefinesRequest(name); });
  };
  onClick(ArchiveControl::LookUp, lookUp);
  onClick(ArchiveControl::LookUpInFolder, [this] {
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("选择要查找的文件夹"), lookUpFolder_);
    if (!folder.isEmpty()) LookUpInFolder(folder);
  });
  // Enter in the field looks up and is taken there: the main window ends on
  // an Enter that reaches it.
  auto* field = ControlAs<QLineEdit>(*this, ArchiveControl::LookUpName);
  connect(field, &QLineEdit::returnPressed, this, lookUp);
  field->installEventFilter(this);
}

ArchivePage::~ArchivePage() {
  Shutdown();
  hexView_.SetByteClicked(nullptr);
  // The pane outlives this page's members, which its signal and its
  // viewport's filter reach.
  disconnect(pane_, nullptr, this, nullptr);
  pane_->viewport()->removeEventFilter(this);
}

void ArchivePage::Shutdown() {
  StopFolderLookUp();
  pane_->Shutdown();
  memberList_->Shutdown();
  runner_.WaitAll();
}

QString ArchivePage::DemangledName(const QByteArray& line) {
  const std::string_view form =
      demangler_.InLine(std::string_view(line.constData(), static_cast<std::size_t>(line.size()))).demangled;
  if (form.empty()) return {};
  Cp936Decoder decoder;
  return QStringFromCp936(form, decoder);
}

void ArchivePage::ShowCaretName() {
  // While a look-up over a folder runs, the strip shows its progress.
  if (folderStop_) return;
  // The caret's line is read on every catch-up while a report streams; the
  // name is demangled only when the line is another.
  const QByteArray line = pane_->CaretLineBytes();
  if (line == stripLine_) return;
  stripLine_ = line;
  const QString name = DemangledName(line);
  nameStrip_->setText(name);
  // A long form is cut at the strip's edge; hovering it shows it whole.
  nameStrip_->setToolTip(name);
}

bool ArchivePage::eventFilter(QObject* watched, QEvent* event) {
  // A double click on a hit's line opens it; the press before it put the
  // caret on that line.
  if (event->type() == QEvent::MouseButtonDblClick && watched == pane_->viewport() && OpenHitAtCaret()) return true;
  if (event->type() == QEvent::ToolTip && watched == pane_->viewport()) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString name = DemangledName(pane_->LineBytesAt(help->pos()));
    if (name.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(help->globalPos(), name, pane_->viewport());
    return true;
  }
  if (event->type() == QEvent::KeyPress && watched == ControlAs<QLineEdit>(*this, ArchiveControl::LookUpName)) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      emit static_cast<QLineEdit*>(watched)->returnPressed();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

std::shared_ptr<RequestPage> ArchivePage::NewRequestPage() {
  return std::make_shared<RequestPage>(*pane_, *memberList_, hexView_, ++lastRequest_);
}

void ArchivePage::Run(std::function<void()> request) {
  // Any request stops a look-up over a folder that still runs, and its
  // hits go with the text that showed them.
  StopFolderLookUp();
  {
    std::lock_guard lock(hitsMutex_);
    hitsRequest_ = 0;
    hits_.clear();
  }
  lastButtonRequest_ = request;
  emit requestStarted();
  request();
}

void ArchivePage::RepeatLastRequest() {
  if (lastButtonRequest_) Run(lastButtonRequest_);
}

void ArchivePage::StartArchiveRequest(RequestKind kind) {
  runner_.Start([this, kind, file = selectedFile_.path, request = NewRequestPage()] {
    ArchiveRequestWorker(kind, file, request->page());
    pane_->WritesEnded();
  });
}

void ArchivePage::StartObjectFileRequest() {
  runner_.Start([this, file = selectedFile_.path, request = NewRequestPage()] {
    ObjectFileRequest(file, request->page());
    pane_->WritesEnded();
  });
}

void ArchivePage::StartSummaryRequest() {
  runner_.Start([this, file = selectedFile_.path, request = NewRequestPage()] {
    LibrarySummaryRequest(file, request->page());
    pane_->WritesEnded();
  });
}

void ArchivePage::StartBuildRequest() {
  runner_.Start([this, file = selectedFile_.path, request = NewRequestPage()] {
    BuildReportRequest(file, request->page());
    pane_->WritesEnded();
  });
}

std::vector<std::string> ArchivePage::LinkFiles() const {
  return linkFilesFor_ == selectedFile_.path ? linkFiles_ : std::vector<std::string>();
}

void ArchivePage::StartLinkCheck() {
  std::vector<std::string> paths;
  if (!selectedFile_.path.empty()) paths.push_back(selectedFile_.path);
  for (std::string& path : LinkFiles()) paths.push_back(std::move(path));
  auto request = NewRequestPage();
  const std::uint32_t number = lastRequest_;
  {
    // Its lines about definitions in the other files open them, as the
    // hits of a look-up over a folder do.
    std::lock_guard lock(hitsMutex_);
    hitsRequest_ = number;
    hits_.clear();
  }
  runner_.Start([this, number, paths = std::move(paths), request = std::move(request)] {
    if (paths.empty()) {
      Report(request->page()).SetFailure(text::kNoFileChosen);
    } else {
      link::LinkOptions options;
      // A library checked alone: its members' conflicts and what they
      // reference but do not define.
      options.wholeLibrariesWithoutObjects = true;
      const link::OtherFileLines otherFileLines = [this, number](std::int64_t lineStart, const link::OtherFileLine& line) {
        std::lock_guard lock(hitsMutex_);
        if (hitsRequest_ != number) return;
        hits_[lineStart] = {line.path, line.symbol, line.objectFile, !line.objectFile, line.memberOffset,
                            line.bytesOffset};
      };
      // The hex view shows the chosen file: only its lines are linked.
      link::LinkCheckRequest(paths, options, request->page(), link::LinkedFiles::FirstOnly, &otherFileLines);
    }
    pane_->WritesEnded();
  });
}

void ArchivePage::AddLinkFiles() {
  QStringList chosen;
  if (linkFileChooser_) {
    chosen = linkFileChooser_();
  } else {
    QFileDialog dialog(this, QStringLiteral("添加要一起链接的文件"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters({QStringLiteral("库和Obj文件(*.lib *.a *.obj *.o)"), QStringLiteral("所有文件(*)")});
    if (dialog.exec() == QDialog::Accepted) chosen = dialog.selectedFiles();
  }
  if (chosen.isEmpty()) return;
  if (linkFilesFor_ != selectedFile_.path) {
    linkFiles_.clear();
    linkFilesFor_ = selectedFile_.path;
  }
  for (const QString& path : chosen) linkFiles_.push_back(QFile::encodeName(path).toStdString());
  Run([this] { StartLinkCheck(); });
}

void ArchivePage::StartDefinesRequest(const std::string& name, std::optional<std::int64_t> member) {
  auto request = NewRequestPage();
  const std::uint32_t number = lastRequest_;
  runner_.Start([this, name, member, number, file = selectedFile_.path, request = std::move(request)] {
    std::optional<DefinitionShown> shown;
    DefinesRequest(name, file, true, request->page(), &shown, member);
    pane_->WritesEnded();
    if (!shown || !shown->nameOffset) return;
    // The symbol's line is the first of this request that shows its name's
    // bytes; the page goes there once the report is in the pane. A page
    // that is gone by then drops the call.
    QMetaObject::invokeMethod(
        this,
        [this, number, offset = *shown->nameOffset, listIndex = shown->listIndex] {
          ShowDefinition(number, offset, listIndex);
        },
        Qt::QueuedConnection);
  });
}

void ArchivePage::LookUpInFolder(const QString& folder) {
  lookUpFolder_ = folder;
  const std::string name = ControlAs<QLineEdit>(*this, ArchiveControl::LookUpName)->text().toUtf8().toStdString();
  Run([this, name, path = QFile::encodeName(folder).toStdString()] { StartFolderLookUp(name, path); });
}

void ArchivePage::StartFolderLookUp(const std::string& name, const std::string& folder) {
  if (!searchPool_) searchPool_ = std::make_unique<ThreadPool>();
  folderStop_ = std::make_shared<std::atomic<bool>>(false);
  const std::uint32_t number = ++lastRequest_;
  folderRequest_ = number;
  {
    std::lock_guard lock(hitsMutex_);
    hitsRequest_ = number;
    hits_.clear();
  }
  nameStrip_->setText(QStringLiteral("正在查找：%1").arg(QFile::decodeName(folder.c_str())));
  nameStrip_->setToolTip(QString());
  auto request = std::make_shared<RequestPage>(*pane_, *memberList_, hexView_, number, folderStop_.get());
  runner_.Start([this, name, folder, number, stop = folderStop_, request = std::move(request)] {
    FolderLookUpObserver observer(
        [this, number](std::size_t done, std::size_t total) {
          QMetaObject::invokeMethod(
              this, [this, number, done, total] { ShowFolderProgress(number, done, total); }, Qt::QueuedConnection);
        },
        [this, number](std::int64_t lineStart, const std::string& path, const LibraryDefinition& definition) {
          std::lock_guard lock(hitsMutex_);
          if (hitsRequest_ != number) return;
          hits_[lineStart] = {path,
                              definition.symbol,
                              definition.objectFile,
                              definition.memberThere,
                              definition.memberOffset,
                              definition.nameOffset};
        });
    const std::vector<std::string> paths{folder};
    LibrarySearchRequest(name, paths, *searchPool_, stop.get(), request->page(), &observer);
    pane_->WritesEnded();
    QMetaObject::invokeMethod(
        this,
        [this, number] {
          if (folderRequest_ != number || !folderStop_) return;
          folderStop_.reset();
          emit folderLookUpEnded();
        },
        Qt::QueuedConnection);
  });
}

void ArchivePage::ShowFolderProgress(std::uint32_t request, std::size_t done, std::size_t total) {
  if (request != folderRequest_ || !folderStop_) return;
  const QString progress = done < total ? QStringLiteral("正在查找：已查找%1/%2个文件").arg(done).arg(total)
                                        : QStringLiteral("查找完毕：已查找%1个文件").arg(total);
  nameStrip_->setText(progress);
}

void ArchivePage::StopFolderLookUp() {
  if (!folderStop_) return;
  folderStop_->store(true);
  folderStop_.reset();
  // The strip reads out the caret's name again.
  stripLine_.clear();
  nameStrip_->clear();
  emit folderLookUpEnded();
}

bool ArchivePage::OpenHitAtCaret() {
  std::optional<FolderHit> hit;
  {
    std::size_t lineStart = 0;
    {
      auto s = pane_->document().Lock();
      lineStart = LogicalLineAt(s->text, s->caret).start;
    }
    std::lock_guard lock(hitsMutex_);
    const auto found = hits_.find(static_cast<std::int64_t>(lineStart));
    if (found == hits_.end()) return false;
    hit = found->second;
  }
  emit openFileRequested(hit->path);
  // Nobody took the file: the page stays on what it shows.
  if (selectedFile_.path != hit->path) return true;
  if (hit->objectFile) {
    Run([this, nameOffset = hit->nameOffset] { StartObjectHitRequest(nameOffset.value_or(0)); });
  } else {
    std::optional<std::int64_t> member;
    if (hit->memberThere) member = hit->memberOffset;
    Run([this, name = hit->symbol, member] { StartDefinesRequest(name, member); });
  }
  return true;
}

void ArchivePage::StartObjectHitRequest(std::uint64_t nameOffset) {
  auto request = NewRequestPage();
  const std::uint32_t number = lastRequest_;
  runner_.Start([this, number, nameOffset, file = selectedFile_.path, request = std::move(request)] {
    const bool ok = ObjectFileRequest(file, request->page());
    pane_->WritesEnded();
    if (!ok) return;
    QMetaObject::invokeMethod(
        this, [this, number, nameOffset] { ShowDefinition(number, nameOffset, -1); }, Qt::QueuedConnection);
  });
}

void ArchivePage::ShowDefinition(std::uint32_t request, std::uint64_t nameOffset, std::int32_t listIndex) {
  pane_->Flush();
  MarkLineOfByte(request, nameOffset);
  // The drop-down lists members by the same index: "分析Obj节" then analyses
  // the member shown again.
  memberList_->Flush();
  auto* list = ControlAs<QComboBox>(*this, ArchiveControl::MemberList);
  if (listIndex < list->count()) list->setCurrentIndex(listIndex);
  emit definitionShown();
}

void ArchivePage::ReadObjectMembers() {
  memberList_->RemoveAll();
  StartArchiveRequest(RequestKind::ObjectMemberList);
}

void ArchivePage::AnalyseChosenMember() {
  memberList_->Flush();
  const int index = ControlAs<QComboBox>(*this, ArchiveControl::MemberList)->currentIndex();
  if (index < 0) return;
  // Runs here on the UI thread, as the page waits for its analysis; what it
  // wrote reaches the widget before the handler returns.
  AnalyseSelectedMember(index, selectedFile_.path, NewRequestPage()->page());
  pane_->Flush();
}

void ArchivePage::ShowCaretBytes() {
  if (!hexView_.Links()) return;
  std::optional<LineLink> link;
  {
    auto s = pane_->document().Lock();
    if (const LineLink* found = LinkOfLineAt(*s, s->caret)) link = *found;
  }
  const auto same = [](const std::optional<LineLink>& a, const std::optional<LineLink>& b) {
    if (!a || !b) return !a && !b;
    return a->request == b->request && a->offset == b->offset && a->length == b->length &&
           a->textStart == b->textStart;
  };
  // While a report streams the caret moves at every catch-up; the view is
  // asked again only when the line's bytes are others.
  if (same(link, shownLink_)) return;
  shownLink_ = link;
  if (link) hexView_.SelectFileBytes(link->request, link->offset, link->length);
  else hexView_.SelectFileBytes(0, 0, 0);
}

void ArchivePage::MarkLineOfByte(std::uint32_t request, std::uint64_t fileOffset) {
  // The click changed the grid's selection: the caret's line selects its
  // bytes again when it is next moved onto, even within the same line.
  shownLink_.reset();
  PaneMatch line;
  {
    auto s = pane_->document().Lock();
    const LineLink* link = LinkHolding(*s, request, fileOffset);
    if (link == nullptr) return;
    line = LogicalLineAt(s->text, link->textStart);
  }
  // The whole line is selected with the caret at its start, in view; the
  // caret's move then selects the line's bytes in the hex view.
  pane_->Select(line.end, line.start);
  ShowCaretBytes();  // when the caret was there already, it did not move
}

}  // namespace velmora::app
