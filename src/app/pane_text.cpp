/*
 * Keeps a text as one growing block of bytes beside a sorted list of the byte offsets where its
 * lines start. Assign, Append and Replace change the bytes first and then have IndexLines find the
 * starts in the part that the change can affect. A line ends at an LF, or earlier, at a character
 * boundary, where it would exceed the length bound. Both arrays live in mappings that may move as
 * they grow, so views into them hold only until the next change.
 */
#include "app/pane_text.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/code_page.h"

namespace velmora::app {

namespace {

constexpr std::size_t kFirstMapping = std::size_t{64} << 10;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kKeptOnClear = std::size_t{4} << 20;

}  // namespace

template <class T>
GrowingArray<T>::~GrowingArray() {
  if (data_) ::munmap(data_, mappedBytes_);
}

namespace {

// A place for `bytes` (a multiple of 2 MiB) of address space that starts on
// a 2 MiB boundary, where the kernel can use huge pages; it holds a mapping
// without access until something is moved or mapped over it.
void* HugePageAlignedPlace(std::size_t bytes) {
  // The extra 2 MiB leaves room for an aligned start wherever the mapping lands. One at
  // 0x7f0000301000 is aligned up to 0x7f0000400000; the 0xff000 bytes before and 0x101000 bytes
  // after are given back.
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
  const std::size_t needed = items * sizeof(T);
  // Sizes double from 64 KiB, so from 2 MiB on they are multiples of 2 MiB, as
  // HugePageAlignedPlace needs. For 3,000,000 chars an empty array maps 4 MiB.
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
}

template <class T>
void GrowingArray<T>::Clear() {
  size_ = 0;
  if (mappedBytes_ <= kKeptOnClear) return;
  ::munmap(data_, mappedBytes_);
  data_ = nullptr;
  capacity_ = mappedBytes_ = 0;
}

template <class T>
void GrowingArray<T>::Append(const T* items, std::size_t count) {
  if (count == 0) return;
  // The items must lie outside this array, since growing may move it and leave `items` pointing at
  // the old place.
  Reserve(size_ + count);
  std::memcpy(data_ + size_, items, count * sizeof(T));
  size_ += count;
}

template <class T>
void GrowingArray<T>::Replace(std::size_t at, std::size_t count, const T* items, std::size_t added) {
  const std::size_t newSize = size_ - count + added;
  Reserve(newSize);
  // The tail moves before new items overwrite its old place. With size 10, at 3, count 2 and added
  // 5, five items go from 5 to 8 and the size becomes 13.
  if (at + count < size_) std::memmove(data_ + at + added, data_ + at + count, (size_ - at - count) * sizeof(T));
  if (added != 0) std::memcpy(data_ + at, items, added * sizeof(T));
  size_ = newSize;
}

template class GrowingArray<char>;
template class GrowingArray<std::uint32_t>;

namespace {

void Push(GrowingArray<std::uint32_t>& starts, std::size_t start) { starts.PushBack(static_cast<std::uint32_t>(start)); }
void Push(std::vector<std::uint32_t>& starts, std::size_t start) { starts.push_back(static_cast<std::uint32_t>(start)); }

}  // namespace

// A bound of at least 2 lets a two-byte character fit; otherwise BreakBefore could not advance.
// The start at 0 gives even an empty text one line.
PaneText::PaneText(std::size_t longestLine) : longestLine_(std::max<std::size_t>(longestLine, 2)) { starts_.PushBack(0); }

bool PaneText::EndsWithLf(std::size_t line) const {
  return line + 1 < starts_.size() && bytes_[starts_[line + 1] - 1] == '\n';
}

std::size_t PaneText::LineTextEnd(std::size_t line) const {
  if (line + 1 >= starts_.size()) return bytes_.size();
  std::size_t end = starts_[line + 1];
  // A line broken for its length ends where the next begins.
  if (bytes_[end - 1] != '\n') return end;
  --end;
  if (end > starts_[line] && bytes_[end - 1] == '\r') --end;
  return end;
}

std::size_t PaneText::LineOf(std::size_t offset) const {
  const auto* after = std::upper_bound(starts_.begin(), starts_.end(), static_cast<std::uint32_t>(offset));
  return static_cast<std::size_t>(after - starts_.begin()) - 1;
}

std::size_t PaneText::BreakBefore(std::size_t lineStart) const {
  // The last character boundary that keeps the line within its bound.
  const std::string_view bytes = Bytes();
  const std::size_t limit = lineStart + longestLine_;
  std::size_t at = lineStart;
  // Walks from the line's start, as a byte in mid-line does not tell whether it begins a
  // character. With a bound of 5, two-byte characters break after 4 bytes.
  while (true) {
    const std::size_t next = at + DecodeCp936Char(bytes.substr(at)).length;
    if (next > limit) return at;
    at = next;
  }
}

template <class Starts>
std::size_t PaneText::IndexLines(std::size_t from, std::size_t to, std::size_t lineStart, Starts& starts) const {
  std::size_t longest = 0;
  const char* const base = bytes_.data();
  for (std::size_t at = from;;) {
    const auto* lf = at < to ? static_cast<const char*>(std::memchr(base + at, '\n', to - at)) : nullptr;
    const std::size_t lineEnd = lf ? static_cast<std::size_t>(lf - base) : to;
    while (lineEnd - lineStart > longestLine_) {
      const std::size_t next = BreakBefore(lineStart);
      longest = std::max(longest, next - lineStart);
      Push(starts, next);
      lineStart = next;
    }
    longest = std::max(longest, lineEnd - lineStart);
    if (!lf) return longest;
    Push(starts, lineEnd + 1);
    lineStart = at = lineEnd + 1;
  }
}

void PaneText::Assign(std::string_view bytes) {
  bytes_.Clear();
  bytes_.Append(bytes.data(), bytes.size());
  starts_.Clear();
  starts_.PushBack(0);
  longest_ = IndexLines(0, bytes_.size(), 0, starts_);
}

void PaneText::Append(std::string_view bytes) {
  const std::size_t offset = bytes_.size();
  bytes_.Append(bytes.data(), bytes.size());
  // The last line may go on, so it is measured from its old start, while the search for an LF
  // begins at the new bytes.
  longest_ = std::max(longest_, IndexLines(offset, bytes_.size(), starts_[starts_.size() - 1], starts_));
}

void PaneText::Replace(std::size_t offset, std::size_t count, std::string_view bytes) {
  offset = std::min(offset, bytes_.size());
  count = std::min(count, bytes_.size() - offset);
  // The lines of the whole LF-ended lines that the edit touches are found
  // anew, since a length bound breaks a line in new places once its bytes
  // change; the lines after them only move.
  std::size_t first = LineOf(offset);
  while (first > 0 && !EndsWithLf(first - 1)) --first;
  // The line at offset + count, not at the last removed byte, so that deleting an LF draws in the
  // line it joins.
  std::size_t last = LineOf(offset + count);
  while (last + 1 < starts_.size() && !EndsWithLf(last)) ++last;
  const bool followed = last + 1 < starts_.size();
  const std::size_t regionStart = starts_[first];
  const std::size_t regionEnd = followed ? starts_[last + 1] - 1 : bytes_.size();  // at the LF, or the end

  bytes_.Replace(offset, count, bytes.data(), bytes.size());
  const std::size_t newEnd = regionEnd + bytes.size() - count;
  std::vector<std::uint32_t> found;
  // In "ab\ncd\nef", replacing "d" by "X\nY" indexes bytes 3 to 7 anew and finds the start 6; the
  // old start 6 shifts to 8, which gives 0, 3, 6, 8.
  longest_ = std::max(longest_, IndexLines(regionStart, newEnd, regionStart, found));
  const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(bytes.size()) - static_cast<std::ptrdiff_t>(count);
  for (std::size_t line = last + 1; line < starts_.size(); ++line) {
    starts_[line] = static_cast<std::uint32_t>(static_cast<std::ptrdiff_t>(starts_[line]) + shift);
  }
  starts_.Replace(first + 1, last - first, found.data(), found.size());
}

}  // namespace velmora::app
