// The report pane on a plain-text widget. Workers write to it from any
// thread: each operation takes effect at once in a locked model of the code
// page 936 bytes (so length and limit are answered without the UI thread),
// and the widget catches up from a queue of pending pieces on a short timer,
// so a long report streams without a round trip per line.
#pragma once

#include <QPlainTextEdit>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archive/code_page.h"
#include "archive/page_io.h"

namespace velmora::app {

class ReportPaneWidget final : public QPlainTextEdit, public velmora::ReportPane {
  Q_OBJECT

 public:

  explicit ReportPaneWidget(QWidget* parent = nullptr);
  ~ReportPaneWidget() override;

  // velmora::ReportPane, callable from any thread.
  void SetText(std::string_view text) override;
  int AppendReport(std::string_view text) override;
  std::int64_t TextLength() const override;
  std::int32_t Limit() const override;
  void SetLimit(std::int32_t limit) override;

  // The pane's bytes as the model holds them.
  std::string Bytes() const;

  // Moves every pending piece into the widget now (UI thread only).
  void Flush();

  // From now on writes are dropped, so that workers still running finish
  // quickly while the window closes.
  void Shutdown();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  struct Op {
    bool set;  // set as a whole, else append
    std::string bytes;
  };

  void OnContentsChange(int position, int removed, int added);
  void ResyncFromWidget();
  bool TypingFits(const QString& typed);
  // Decodes code page 936 bytes for the widget, CR LF as line breaks.
  QString Decode(std::string_view bytes, bool last);
  void Apply(std::vector<Op>& ops, bool drained);

  mutable std::mutex mutex_;
  std::string model_;
  std::int32_t limit_ = kDefaultPaneLimit;
  std::vector<Op> pending_;
  bool closed_ = false;

  // UI thread only.
  QTimer flushTimer_;
  bool applying_ = false;
  bool resyncQueued_ = false;
  bool heldCr_ = false;  // a CR that ended the last piece, waiting for its LF
  Cp936Decoder decoder_;
};

}  // namespace velmora::app
