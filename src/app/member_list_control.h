// The member list on the drop-down list 1018 and its analyse button 1008.
// Workers call it from any thread: the locked model answers at once and the
// widgets follow in order on the UI thread.
#pragma once

#include <QComboBox>
#include <QObject>
#include <QPushButton>
#include <mutex>
#include <string>
#include <vector>

#include "core/code_page.h"
#include "core/page_io.h"
#include "pane/catch_up.h"

namespace velmora::app {

class MemberListControl final : public QObject, public velmora::MemberList {
  Q_OBJECT

 public:
  MemberListControl(QComboBox& list, QPushButton& analyseButton, QObject* parent = nullptr);

  void AddEntry(std::string_view text) override;
  int Count() const override;
  void RemoveAll() override;
  void SetAnalyseEnabled(bool enabled) override;

  // Brings the widgets up to date (UI thread only).
  void Flush();
  void Shutdown();

 private:
  enum class Kind { Add, RemoveAll, Enable, Disable };
  struct Op {
    Kind kind;
    std::string text;
  };
  static constexpr int kCatchUpMs = 40;
  void Push(Op op);
  void Apply();

  QComboBox& list_;
  QPushButton& button_;
  mutable std::mutex mutex_;
  int count_ = 0;
  bool closed_ = false;
  std::vector<Op> pending_;
  CatchUp catchUp_;
};

}  // namespace velmora::app
