// The one owner of open files and read-only file mappings. Both release what
// they hold on every path, so a request can return from anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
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

class MappedFile {
 public:
  enum class Status {
    Mapped,
    MappingFailed,  // the file's size could not be taken: nothing to map
    ViewFailed,     // the file could not be mapped into memory
  };

  explicit MappedFile(const OpenFile& file);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  Status status() const { return status_; }
  // The whole file; an empty file is an empty view.
  ByteView view() const { return ByteView(static_cast<const std::uint8_t*>(address_), size_); }

 private:
  Status status_ = Status::MappingFailed;
  void* address_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace velmora
