/*
 * Turns a file's change state into a one-line notice with a reload button; a click is only passed
 * on as a signal, so whoever owns the bar must run the request and hide the bar.
 */
#include "app/change_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace velmora::app {
namespace {

const char* MessageOf(FileChange change) {
  switch (change) {
    case FileChange::Modified: return "文件已在磁盘上被修改，窗格中仍为修改前的内容";
    case FileChange::Replaced: return "文件已被替换，窗格中仍为替换前的内容";
    case FileChange::Deleted: return "文件已被删除，窗格中仍为删除前的内容";
    case FileChange::None: break;
  }
  // Show returns before asking for None, so the bar never displays this empty text.
  return "";
}

}  // namespace

ChangeBar::ChangeBar(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("changeBar"));
  setFrameShape(QFrame::StyledPanel);
  // Without this a child widget leaves its background unpainted, and the Window colour set below
  // would not appear.
  setAutoFillBackground(true);
  // The colours of a notice: dark text on pale yellow, whatever the theme.
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(255, 244, 206));
  colours.setColor(QPalette::WindowText, QColor(60, 45, 0));
  setPalette(colours);

  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("changeMessage"));
  message_->setTextFormat(Qt::PlainText);
  reload_ = new QPushButton(QStringLiteral("重新加载"), this);
  reload_->setObjectName(QStringLiteral("reload"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 0, 2, 0);
  row->addWidget(message_, 1);
  row->addWidget(reload_);
  connect(reload_, &QPushButton::clicked, this, &ChangeBar::reloadRequested);
  // An explicit hide keeps the bar from appearing along with its parent; only Show brings it up.
  hide();
}

void ChangeBar::Show(FileChange change, bool canReload) {
  if (change == FileChange::None) {
    hide();
    return;
  }
  // The messages are plain char literals, so they must be compiled as UTF-8 to decode here.
  message_->setText(QString::fromUtf8(MessageOf(change)));
  reload_->setEnabled(canReload);
  show();
  // Puts the bar on top of sibling widgets that overlap it.
  raise();
}

}  // namespace velmora::app
