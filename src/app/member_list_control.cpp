#include "app/member_list_control.h"

#include "pane/cp936_text.h"

#include <QThread>

namespace velmora::app {

MemberListControl::MemberListControl(QComboBox& list, QPushButton& analyseButton, QObject* parent)
    : QObject(parent), list_(list), button_(analyseButton), catchUp_(*this, kCatchUpMs, [this] { Apply(); }) {}

void MemberListControl::Push(Op op) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    switch (op.kind) {
      case Kind::Add: ++count_; break;
      case Kind::RemoveAll: count_ = 0; break;
      default: break;
    }
    pending_.push_back(std::move(op));
  }
  // On the UI thread the widgets follow at once, so a handler sees them as
  // it left them.
  if (QThread::currentThread() == thread()) Flush();
  else catchUp_.Request();
}

void MemberListControl::AddEntry(std::string_view text) { Push(Op{Kind::Add, std::string(text)}); }

int MemberListControl::Count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

void MemberListControl::RemoveAll() { Push(Op{Kind::RemoveAll, {}}); }

void MemberListControl::SetAnalyseEnabled(bool enabled) { Push(Op{enabled ? Kind::Enable : Kind::Disable, {}}); }

void MemberListControl::Shutdown() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  pending_.clear();
}

void MemberListControl::Flush() { catchUp_.RunNow(); }

void MemberListControl::Apply() {
  std::vector<Op> ops;
  {
    std::lock_guard lock(mutex_);
    ops.swap(pending_);
  }
  Cp936Decoder decoder;
  for (const Op& op : ops) {
    switch (op.kind) {
      case Kind::Add: {
        list_.addItem(QStringFromCp936(op.text, decoder));
        // A drop-down list starts without a selection, and adding keeps it so.
        if (list_.count() == 1) list_.setCurrentIndex(-1);
        break;
      }
      case Kind::RemoveAll:
        // From the last entry to the first.
        for (int i = list_.count() - 1; i >= 0; --i) list_.removeItem(i);
        break;
      case Kind::Enable: button_.setEnabled(true); break;
      case Kind::Disable: button_.setEnabled(false); break;
    }
  }
}

}  // namespace velmora::app
