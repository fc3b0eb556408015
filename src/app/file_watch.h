// Watches the chosen file on disk and tells whether it is still the version
// that the panes were made from: modified in place, replaced (a rename over
// it, or a new file after it was deleted), or deleted.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <optional>
#include <string>

#include "core/mapped_file.h"

namespace velmora::app {

enum class FileChange { None, Modified, Replaced, Deleted };

// What became of the file at `now` (nothing: no file there) since `then`
// (nothing: there was none then).
FileChange ChangeBetween(const std::optional<velmora::FileStamp>& then, const std::optional<velmora::FileStamp>& now);

// UI thread only.
class FileWatch final : public QObject {
  Q_OBJECT

 public:
  explicit FileWatch(QObject* parent = nullptr);

  // Watches `path` (its own bytes), taking what is there now as what the
  // panes show; an empty path watches nothing.
  void Watch(const std::string& path);
  // What is at the path now becomes what the panes show: a request is about
  // to read it.
  void TakeAsShown();
  FileChange change() const { return change_; }

 signals:
  // The file's state since it was taken as shown is another than before.
  void changed(FileChange change);

 private:
  void Check();

  QFileSystemWatcher watcher_;
  std::string path_;
  QString file_;
  std::optional<velmora::FileStamp> shown_;
  FileChange change_ = FileChange::None;
};

}  // namespace velmora::app
