#include "core/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velmora {

OpenFile::OpenFile(const std::string& path) {
  // O_NONBLOCK keeps a FIFO from hanging the request; regular files ignore it.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t OpenFile::ReadPrefix(std::uint8_t* buffer, std::size_t count) const {
  std::size_t got = 0;
  while (fd_ >= 0 && got < count) {
    const ssize_t n = ::pread(fd_, buffer + got, count - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

MappedFile::MappedFile(const OpenFile& file) {
  struct stat info {};
  if (!file.IsOpen() || ::fstat(file.fd(), &info) != 0) {
    status_ = Status::MappingFailed;
    return;
  }
  if (!S_ISREG(info.st_mode)) {
    status_ = Status::ViewFailed;
    return;
  }
  if (info.st_size == 0) {
    status_ = Status::Mapped;
    return;
  }
  void* address = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, file.fd(), 0);
  if (address == MAP_FAILED) {
    status_ = Status::ViewFailed;
    return;
  }
  // Reports walk the file front to back.
  ::madvise(address, static_cast<std::size_t>(info.st_size), MADV_SEQUENTIAL);
  address_ = address;
  size_ = static_cast<std::size_t>(info.st_size);
  status_ = Status::Mapped;
}

MappedFile::~MappedFile() {
  if (address_ != nullptr) ::munmap(address_, size_);
}

}  // namespace velmora
