#include "app/pane_text.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace velmora::app {

namespace {

constexpr std::size_t kFirstMapping = std::size_t{64} << 10;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPrefaultFrom = std::size_t{4} << 20;

}  // namespace

template <class T>
GrowingArray<T>::~GrowingArray() {
  if (prefault_.joinable()) prefault_.join();
  if (data_) ::munmap(data_, mappedBytes_);
}

namespace {

// A place for `bytes` (a multiple of 2 MiB) of address space that starts on
// a 2 MiB boundary, where the kernel can use huge pages; it holds a mapping
// without access until something is moved or mapped over it.
void* HugePageAlignedPlace(std::size_t bytes) {
  const std::size_t span = bytes + kHugePage;
  void* const raw = ::mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) return MAP_FAILED;
  const auto first = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (first + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > first) ::munmap(raw, aligned - first);
  const std::uintptr_t tail = first + span - (aligned + bytes);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

template <class T>
void GrowingArray<T>::Reserve(std::size_t items) {
  if (items <= capacity_) return;
  // The pages may move now; the thread faulting them in must be done.
  if (prefault_.joinable()) prefault_.join();
  const std::size_t needed = items * sizeof(T);
  std::size_t bytes = std::max(mappedBytes_ * 2, kFirstMapping);
  while (bytes < needed) bytes *= 2;
  void* memory = MAP_FAILED;
  if (bytes < kHugePage) {
    memory = data_ ? ::mremap(data_, mappedBytes_, bytes, MREMAP_MAYMOVE)
                   : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  } else if (void* const place = HugePageAlignedPlace(bytes); place != MAP_FAILED) {
    // The pages held so far move to the new place without being copied.
    memory = data_ ? ::mremap(data_, mappedBytes_, bytes, MREMAP_MAYMOVE | MREMAP_FIXED, place)
                   : ::mmap(place, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (memory == MAP_FAILED) ::munmap(place, bytes);
    else ::madvise(memory, bytes, MADV_HUGEPAGE);
  }
  if (memory == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<T*>(memory);
  mappedBytes_ = bytes;
  capacity_ = bytes / sizeof(T);
  PrefaultTail();
}

template <class T>
void GrowingArray<T>::PrefaultTail() {
#ifdef MADV_POPULATE_WRITE
  // Fresh pages are zeroed by the kernel on their first write. For a large
  // array that is most of the cost of filling it, so another thread has the
  // new part faulted in while this one goes on writing.
  char* const from = reinterpret_cast<char*>(data_ + size_);
  const std::size_t length = mappedBytes_ - size_ * sizeof(T);
  if (mappedBytes_ < kPrefaultFrom) return;
  const auto first = reinterpret_cast<std::uintptr_t>(from) & ~std::uintptr_t{4095};
  const std::size_t span = reinterpret_cast<std::uintptr_t>(from) + length - first;
  prefault_ = std::thread([first, span] { ::madvise(reinterpret_cast<void*>(first), span, MADV_POPULATE_WRITE); });
#endif
}

template <class T>
void GrowingArray<T>::Append(const T* items, std::size_t count) {
  if (count == 0) return;
  Reserve(size_ + count);
  std::memcpy(data_ + size_, items, count * sizeof(T));
  size_ += count;
}

template <class T>
void GrowingArray<T>::Replace(std::size_t at, std::size_t count, const T* items, std::size_t added) {
  const std::size_t newSize = size_ - count + added;
  Reserve(newSize);
  if (at + count < size_) std::memmove(data_ + at + added, data_ + at + count, (size_ - at - count) * sizeof(T));
  if (added != 0) std::memcpy(data_ + at, items, added * sizeof(T));
  size_ = newSize;
}

template class GrowingArray<char>;
template class GrowingArray<std::uint32_t>;

namespace {

// Appends to `starts` the start of each line that an LF in `added`, placed
// at `offset`, begins. Returns the longest line that an LF in `added` ends,
// counted from `lineStart`, where the first of them begins.
template <class Starts>
std::size_t IndexLineStarts(std::size_t offset, std::string_view added, std::size_t lineStart, Starts& starts) {
  std::size_t longest = 0;
  const char* const begin = added.data();
  const char* const end = begin + added.size();
  for (const char* at = begin; at < end;) {
    const auto* lf = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    if (!lf) break;
    const std::size_t start = offset + static_cast<std::size_t>(lf - begin) + 1;
    longest = std::max(longest, start - 1 - lineStart);
    lineStart = start;
    if constexpr (std::is_same_v<Starts, GrowingArray<std::uint32_t>>) starts.PushBack(static_cast<std::uint32_t>(start));
    else starts.push_back(static_cast<std::uint32_t>(start));
    at = lf + 1;
  }
  return longest;
}

}  // namespace

PaneText::PaneText() { starts_.PushBack(0); }

std::size_t PaneText::LineTextEnd(std::size_t line) const {
  if (line + 1 >= starts_.size()) return bytes_.size();
  std::size_t end = starts_[line + 1] - 1;  // the LF
  if (end > starts_[line] && bytes_[end - 1] == '\r') --end;
  return end;
}

std::size_t PaneText::LineOf(std::size_t offset) const {
  const auto* after = std::upper_bound(starts_.begin(), starts_.end(), static_cast<std::uint32_t>(offset));
  return static_cast<std::size_t>(after - starts_.begin()) - 1;
}

void PaneText::NoteLastLine() { longest_ = std::max(longest_, bytes_.size() - starts_[starts_.size() - 1]); }

void PaneText::Assign(std::string_view bytes) {
  bytes_.Clear();
  bytes_.Append(bytes.data(), bytes.size());
  starts_.Clear();
  starts_.PushBack(0);
  longest_ = IndexLineStarts(0, bytes, 0, starts_);
  NoteLastLine();
}

void PaneText::Append(std::string_view bytes) {
  const std::size_t offset = bytes_.size();
  bytes_.Append(bytes.data(), bytes.size());
  longest_ = std::max(longest_, IndexLineStarts(offset, bytes, starts_[starts_.size() - 1], starts_));
  NoteLastLine();
}

void PaneText::Replace(std::size_t offset, std::size_t count, std::string_view bytes) {
  offset = std::min(offset, bytes_.size());
  count = std::min(count, bytes_.size() - offset);
  // Starts up to the edit stay; those whose LF is removed go; the inserted
  // LFs add theirs; the rest move by the change in size.
  const std::size_t firstLine = LineOf(offset);
  auto* removedEnd = std::upper_bound(starts_.begin(), starts_.end(), static_cast<std::uint32_t>(offset + count));
  std::vector<std::uint32_t> added;
  longest_ = std::max(longest_, IndexLineStarts(offset, bytes, starts_[firstLine], added));
  const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(bytes.size()) - static_cast<std::ptrdiff_t>(count);
  for (auto* it = removedEnd; it != starts_.end(); ++it) {
    *it = static_cast<std::uint32_t>(*it + shift);
  }
  const std::size_t removedFrom = firstLine + 1;
  const std::size_t removedTo = static_cast<std::size_t>(removedEnd - starts_.begin());
  starts_.Replace(removedFrom, removedTo - removedFrom, added.data(), added.size());
  bytes_.Replace(offset, count, bytes.data(), bytes.size());
  const std::size_t lastEdited = firstLine + added.size();
  const std::size_t lastEnd = lastEdited + 1 < starts_.size() ? starts_[lastEdited + 1] : bytes_.size();
  longest_ = std::max(longest_, lastEnd - starts_[lastEdited]);
}

}  // namespace velmora::app
