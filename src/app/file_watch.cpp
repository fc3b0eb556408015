#include "app/file_watch.h"

#include <QFile>
#include <filesystem>
#include <system_error>

namespace velmora::app {

FileChange ChangeBetween(const std::optional<velmora::FileStamp>& then, const std::optional<velmora::FileStamp>& now) {
  if (!now) return FileChange::Deleted;
  if (!then || !now->SameFile(*then)) return FileChange::Replaced;
  return *now == *then ? FileChange::None : FileChange::Modified;
}

FileWatch::FileWatch(QObject* parent) : QObject(parent) {
  // The file's own events tell of writes and of its end; its folder's tell
  // of a new file coming under its name, which the file's watch misses.
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &FileWatch::Check);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &FileWatch::Check);
}

void FileWatch::Watch(const std::string& path) {
  if (const QStringList watched = watcher_.files() + watcher_.directories(); !watched.isEmpty()) {
    watcher_.removePaths(watched);
  }
  path_ = path;
  file_.clear();
  shown_.reset();
  if (!path_.empty()) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path_, error);
    file_ = QFile::decodeName(QByteArray::fromStdString(error ? path_ : absolute.string()));
    const std::filesystem::path folder = error ? std::filesystem::path() : absolute.parent_path();
    if (!folder.empty()) watcher_.addPath(QFile::decodeName(QByteArray::fromStdString(folder.string())));
  }
  TakeAsShown();
}

void FileWatch::TakeAsShown() {
  shown_ = path_.empty() ? std::nullopt : velmora::FileStamp::OfPath(path_);
  Check();
}

void FileWatch::Check() {
  const std::optional<velmora::FileStamp> now =
      path_.empty() ? std::nullopt : velmora::FileStamp::OfPath(path_);
  // A watch ends with the file it was on (deleted, or renamed over): the
  // file now under the name is watched afresh.
  if (now && !watcher_.files().contains(file_)) watcher_.addPath(file_);
  const FileChange change = path_.empty() ? FileChange::None : ChangeBetween(shown_, now);
  if (change == change_) return;
  change_ = change;
  emit changed(change);
}

}  // namespace velmora::app
