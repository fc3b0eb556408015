#include "core/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace velmora {
namespace {

// The guarded mappings of this thread, newest first. Only this thread
// changes the list, and its fault handler reads it on this thread; the
// model keeps the handler's access free of any lazy allocation.
__attribute__((tls_model("initial-exec"))) thread_local MappingGuard* tGuards = nullptr;

struct sigaction gPreviousBusAction {};
std::size_t gPageSize = 4096;

// Hands a fault that is not a guarded mapping's to whoever handled SIGBUS
// before: its handler, or the default action once the faulting read runs
// again.
void PassOn(int signal, siginfo_t* info, void* context) {
  if (gPreviousBusAction.sa_flags & SA_SIGINFO) {
    gPreviousBusAction.sa_sigaction(signal, info, context);
    return;
  }
  if (gPreviousBusAction.sa_handler != SIG_DFL && gPreviousBusAction.sa_handler != SIG_IGN) {
    gPreviousBusAction.sa_handler(signal);
    return;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
}

// A read of a mapping past the end of its file, which shrank since it was
// mapped. Zero pages go over the rest of the mapping, so the read and every
// later one find zeros in place of the lost bytes, and the mapping notes the
// loss; its report then stops writing. Everything here is safe in a signal
// handler: a walk of this thread's list and one system call.
void OnBusError(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  // Only a read of a mapping past its file's end; not a signal that was sent.
  const bool pastEnd = info->si_code == BUS_ADRERR;
  for (MappingGuard* guard = pastEnd ? tGuards : nullptr; guard != nullptr; guard = guard->next) {
    if (address - guard->start >= guard->length) continue;
    const std::uintptr_t page = address & ~(gPageSize - 1);
    const std::uintptr_t end = (guard->start + guard->length + gPageSize - 1) & ~(gPageSize - 1);
    void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                         -1, 0);
    errno = savedErrno;
    if (zeros == MAP_FAILED) break;
    guard->lostBytes = 1;
    return;
  }
  errno = savedErrno;
  PassOn(signal, info, context);
}

// Installed once, before the first mapping is read, for the whole process.
void GuardFaults() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pageSize > 0) gPageSize = static_cast<std::size_t>(pageSize);
    struct sigaction action {};
    action.sa_sigaction = &OnBusError;
    action.sa_flags = SA_SIGINFO;
    ::sigemptyset(&action.sa_mask);
    // What came before is kept before this handler can run and pass it on.
    ::sigaction(SIGBUS, nullptr, &gPreviousBusAction);
    ::sigaction(SIGBUS, &action, nullptr);
  });
}

FileStamp StampOf(const struct stat& info) {
  return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
                   static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

}  // namespace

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

std::optional<FileStamp> FileStamp::OfPath(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return StampOf(info);
}

std::optional<FileStamp> FileStamp::Of(const OpenFile& file) {
  struct stat info {};
  if (!file.IsOpen() || ::fstat(file.fd(), &info) != 0) return std::nullopt;
  return StampOf(info);
}

MappedFile::MappedFile(const OpenFile& file) : file_(file) {
  struct stat info {};
  if (!file.IsOpen() || ::fstat(file.fd(), &info) != 0) {
    status_ = Status::MappingFailed;
    return;
  }
  if (!S_ISREG(info.st_mode)) {
    status_ = Status::ViewFailed;
    return;
  }
  mappedStamp_ = StampOf(info);
  if (info.st_size == 0) {
    status_ = Status::Mapped;
    return;
  }
  GuardFaults();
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
  guard_.start = reinterpret_cast<std::uintptr_t>(address);
  guard_.length = size_;
  guard_.next = tGuards;
  tGuards = &guard_;
  // In the list before any read of the mapping.
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

MappedFile::~MappedFile() {
  if (address_ == nullptr) return;
  Unguard();
  ::munmap(address_, size_);
}

void MappedFile::Unguard() {
  // Out of the list after the last read, and before the addresses can be
  // mapped again.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  for (MappingGuard** link = &tGuards; *link != nullptr; link = &(*link)->next) {
    if (*link == &guard_) {
      *link = guard_.next;
      break;
    }
  }
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

bool MappedFile::Changed() const {
  if (LostBytes()) return true;
  if (!mappedStamp_) return false;
  const std::optional<FileStamp> now = FileStamp::Of(file_);
  return !now || *now != *mappedStamp_;
}

}  // namespace velmora
