#include "app/archive_page.h"

#include <QComboBox>
#include <QPushButton>

#include "app/dialog_builder.h"
#include "coff/object_request.h"

namespace velmora::app {

CArchivePage::CArchivePage(const SelectedFile& selectedFile, QWidget* parent)
    : QWidget(parent), selectedFile_(selectedFile), hexView_() {
  BuildFromTemplate(res::Template(res::kArchivePage), *this,
                    [this](const res::ControlTemplate& c, QWidget* parentWidget) -> QWidget* {
                      if (c.id != 1004) return nullptr;
                      pane_ = new ReportPaneWidget(parentWidget);
                      return pane_;
                    });
  memberList_ = std::make_unique<MemberListControl>(*ControlAs<QComboBox>(*this, 1018),
                                                    *ControlAs<QPushButton>(*this, 1008));
  page_ = std::make_unique<velmora::ArchivePage>(velmora::ArchivePage{*pane_, *memberList_, hexView_});

  auto onClick = [this](int id, auto handler) {
    connect(ControlAs<QPushButton>(*this, id), &QPushButton::clicked, this, handler);
  };
  onClick(1002, [this] { StartArchiveRequest(RequestKind::FirstLinkerMember); });
  onClick(1003, [this] {
    hide();
    emit backRequested();
  });
  onClick(1005, [this] { StartArchiveRequest(RequestKind::SecondLinkerMember); });
  onClick(1006, [this] { StartArchiveRequest(RequestKind::LongNamesMember); });
  onClick(1007, [this] { ReadObjectMembers(); });
  onClick(1008, [this] { AnalyseChosenMember(); });
  onClick(1010, [this] { StartObjectFileRequest(); });
}

CArchivePage::~CArchivePage() { Shutdown(); }

void CArchivePage::Shutdown() {
  pane_->Shutdown();
  memberList_->Shutdown();
  runner_.WaitAll();
}

void CArchivePage::StartArchiveRequest(RequestKind kind) {
  runner_.Start([this, kind, file = selectedFile_.path] {
    ArchiveRequestWorker(kind, file, *page_);
    pane_->WritesEnded();
  });
}

void CArchivePage::StartObjectFileRequest() {
  runner_.Start([this, file = selectedFile_.path] {
    ObjectFileRequest(file, *page_);
    pane_->WritesEnded();
  });
}

void CArchivePage::ReadObjectMembers() {
  memberList_->RemoveAll();
  StartArchiveRequest(RequestKind::ObjectMemberList);
}

void CArchivePage::AnalyseChosenMember() {
  memberList_->Flush();
  const int index = ControlAs<QComboBox>(*this, 1018)->currentIndex();
  if (index < 0) return;
  // Runs here on the UI thread, as the page waits for its analysis; what it
  // wrote reaches the widget before the handler returns.
  AnalyseSelectedMember(index, selectedFile_.path, *page_);
  pane_->Flush();
}

}  // namespace velmora::app
