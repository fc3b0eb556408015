// A growing array of trivially copyable items that never copies what it
// holds to grow: its memory is an anonymous mapping that the kernel moves to
// a larger place, page tables and all, and asks for huge pages, so that a
// text of hundreds of MB costs neither copies nor a page fault per 4 KB, and
// a million small records no allocation each.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace velmora {

// The mapping behind a growing array, in bytes.
struct ArrayMapping {
  void* data = nullptr;
  std::size_t bytes = 0;
};

// A mapping of at least `needed` bytes that holds the first `used` bytes of
// `old`, which it takes over; throws std::bad_alloc when there is no room.
ArrayMapping GrowMapping(ArrayMapping old, std::size_t used, std::size_t needed);
// Gives a mapping back; nothing for an empty one.
void ReleaseMapping(ArrayMapping mapping);
// Whether a mapping of this size is given back when its array is emptied.
bool ReleasedOnClear(std::size_t bytes);

template <class T>
class GrowingArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  GrowingArray() = default;
  ~GrowingArray() { ReleaseMapping(mapping_); }
  GrowingArray(const GrowingArray&) = delete;
  GrowingArray& operator=(const GrowingArray&) = delete;

  const T* data() const { return static_cast<const T*>(mapping_.data); }
  T* data() { return static_cast<T*>(mapping_.data); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }

  void Append(const T* items, std::size_t count) {
    if (count == 0) return;
    Reserve(size_ + count);
    std::memcpy(data() + size_, items, count * sizeof(T));
    size_ += count;
  }
  // Room for `count` items past the end; the items written there join the
  // array with Extend, which takes at most `count`.
  T* RoomAtEnd(std::size_t count) {
    Reserve(size_ + count);
    return data() + size_;
  }
  void Extend(std::size_t count) { size_ += count; }
  // By value: `item` may be one of the array's own, which growing moves.
  void PushBack(T item) {
    if (size_ == capacity_) Reserve(size_ + 1);
    data()[size_++] = item;
  }
  // Replaces `count` items at `at` with `added` items from `items`.
  void Replace(std::size_t at, std::size_t count, const T* items, std::size_t added) {
    const std::size_t newSize = size_ - count + added;
    Reserve(newSize);
    T* const base = data();
    if (at + count < size_) std::memmove(base + at + added, base + at + count, (size_ - at - count) * sizeof(T));
    if (added != 0) std::memcpy(base + at, items, added * sizeof(T));
    size_ = newSize;
  }
  // Empties the array; a large one gives its memory back, so that a pane
  // set anew after a report of hundreds of MB does not keep them.
  void Clear() {
    size_ = 0;
    if (!ReleasedOnClear(mapping_.bytes)) return;
    ReleaseMapping(mapping_);
    mapping_ = {};
    capacity_ = 0;
  }

 private:
  void Reserve(std::size_t items) {
    if (items <= capacity_) return;
    mapping_ = GrowMapping(mapping_, size_ * sizeof(T), items * sizeof(T));
    capacity_ = mapping_.bytes / sizeof(T);
  }

  ArrayMapping mapping_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace velmora
