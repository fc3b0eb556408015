// The one owner of open files and read-only file mappings. Both release what
// they hold on every path, so a request can return from anywhere.
//
// A mapping is read while other programs may change its file. A file cut
// short under it would end the program at the first read past the new end
// (SIGBUS); instead, such a read finds zero bytes, from the faulting page to
// the end of the mapping, and the mapping notes that it lost its file's
// bytes, so that the report stops before it shows what it read there.
#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/byte_view.h"

namespace velmora {

class OpenFile {
 public:
  // Opens `path` (its own bytes) for reading. Never blocks on FIFOs.
  explicit OpenFile(const std::string& path);
  ~OpenFile();
  OpenFile(OpenFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  OpenFile& operator=(OpenFile&&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Reads up to `count` bytes from the start of the file; returns how many.
  std::size_t ReadPrefix(std::uint8_t* buffer, std::size_t count) const;

 private:
  int fd_ = -1;
};

// Which file a path or an open file is, how long it is and when it was last
// written: two stamps that differ tell of another version of the file.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;

  bool operator==(const FileStamp&) const = default;
  // The same file (device and inode) as `other`, whatever its content.
  bool SameFile(const FileStamp& other) const { return device == other.device && inode == other.inode; }

  // Nothing when nothing is there (or it cannot be looked at).
  static std::optional<FileStamp> OfPath(const std::string& path);
  static std::optional<FileStamp> Of(const OpenFile& file);
};

// A mapping's entry in the list of address ranges guarded on its thread;
// the fault handler reads it and sets `lostBytes`.
struct MappingGuard {
  std::uintptr_t start = 0;
  std::size_t length = 0;
  volatile std::sig_atomic_t lostBytes = 0;
  MappingGuard* next = nullptr;
};

class MappedFile {
 public:
  enum class Status {
    Mapped,
    MappingFailed,  // the file's size could not be taken: nothing to map
    ViewFailed,     // the file could not be mapped into memory
  };

  // Maps `file`, which outlives the mapping. The mapping's reads are guarded
  // on the thread that makes it, which also destroys it (a request's scope).
  explicit MappedFile(const OpenFile& file);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  Status status() const { return status_; }
  // The whole file; an empty file is an empty view.
  ByteView view() const { return ByteView(static_cast<const std::uint8_t*>(address_), size_); }

  // Whether a read went past the end of the file, which shrank under the
  // mapping: that read and every later one from there on found zero bytes.
  // A load, cheap enough to ask before every piece of a report.
  bool LostBytes() const { return *LostBytesFlag() != 0; }
  // The flag behind LostBytes, for a reader that asks for every piece it
  // writes. A volatile load is never one kept from before; the reads that
  // such a check follows fed a call the compiler cannot see through (a
  // piece's formatting), which it cannot move past a load of what the fault
  // handler may set. (A fence per check would cost every piece a reload of
  // all it holds.)
  const volatile std::sig_atomic_t* LostBytesFlag() const { return &guard_.lostBytes; }
  // Whether the file is no longer the one mapped: it lost bytes under a read,
  // or its size or time of writing differ from when it was mapped (a rewrite
  // in place). A replacement by rename leaves the mapped file as it was.
  bool Changed() const;

 private:
  void Unguard();

  Status status_ = Status::MappingFailed;
  void* address_ = nullptr;
  std::size_t size_ = 0;
  const OpenFile& file_;
  std::optional<FileStamp> mappedStamp_;
  MappingGuard guard_;
};

}  // namespace velmora
