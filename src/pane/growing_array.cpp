#include "pane/growing_array.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace velmora {
namespace {

constexpr std::size_t kFirstMapping = std::size_t{64} << 10;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kKeptOnClear = std::size_t{4} << 20;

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

// Huge-page mappings that arrays gave back, kept for arrays that grow later,
// so that a report after the first writes into pages that are already there
// instead of faulting in and clearing fresh ones. Their pages are marked free
// while they wait: the kernel takes them back when memory runs short.
class SpareMappings {
 public:
  // The largest spare, if it holds `bytes`. A report's arrays outgrow the
  // small mapping in about the order of their final sizes, text first, and
  // the next report is mostly like the last: so each takes the spare that
  // holds all it will grow to and is neither copied nor faulted in again,
  // where the smallest that fits would hand the text the line index's.
  std::optional<ArrayMapping> Take(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    const auto best = std::max_element(spares_.begin(), spares_.end(),
                                       [](const ArrayMapping& a, const ArrayMapping& b) { return a.bytes < b.bytes; });
    if (best == spares_.end() || best->bytes < bytes) return std::nullopt;
    const ArrayMapping taken = *best;
    spares_.erase(best);
    total_ -= taken.bytes;
    return taken;
  }

  void Give(ArrayMapping mapping) {
    ::madvise(mapping.data, mapping.bytes, MADV_FREE);
    std::lock_guard lock(mutex_);
    spares_.push_back(mapping);
    total_ += mapping.bytes;
    // Past the bounds, the largest go back to the system first.
    while (total_ > kMostSpareBytes || spares_.size() > kMostSpares) {
      const auto largest = std::max_element(spares_.begin(), spares_.end(),
                                            [](const ArrayMapping& a, const ArrayMapping& b) { return a.bytes < b.bytes; });
      ::munmap(largest->data, largest->bytes);
      total_ -= largest->bytes;
      spares_.erase(largest);
    }
  }

 private:
  static constexpr std::size_t kMostSpareBytes = std::size_t{256} << 20;
  static constexpr std::size_t kMostSpares = 8;

  std::mutex mutex_;
  std::vector<ArrayMapping> spares_;
  std::size_t total_ = 0;
};

SpareMappings& Spares() {
  // Never destroyed: arrays may give mappings back during exit.
  static auto* const spares = new SpareMappings;
  return *spares;
}

}  // namespace

ArrayMapping GrowMapping(ArrayMapping old, std::size_t used, std::size_t needed) {
  // A small array stays in one small mapping; past that it goes straight to
  // huge pages, since page faults can be dear: in a virtual machine, writing
  // 32 MiB took 94 ms in 4 KB pages and 2.3 ms in huge pages.
  std::size_t bytes = old.bytes == 0 ? kFirstMapping : std::max(old.bytes * 2, kHugePage);
  while (bytes < needed) bytes *= 2;
  if (bytes < kHugePage) {
    void* const memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    return {memory, bytes};
  }
  if (const auto spare = Spares().Take(bytes)) {
    if (used != 0) std::memcpy(spare->data, old.data, used);
    ReleaseMapping(old);
    return *spare;
  }
  void* const place = HugePageAlignedPlace(bytes);
  if (place == MAP_FAILED) throw std::bad_alloc();
  void* memory = MAP_FAILED;
  if (old.bytes >= kHugePage) {
    // Huge pages move to the new place without being copied.
    memory = ::mremap(old.data, old.bytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED, place);
  } else {
    // Small pages are copied: moved in, they would keep the first 2 MiB of
    // the new place from being one huge page.
    memory = ::mmap(place, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (memory != MAP_FAILED) {
      ::madvise(memory, bytes, MADV_HUGEPAGE);
      if (used != 0) std::memcpy(memory, old.data, used);
      ReleaseMapping(old);
    }
  }
  if (memory == MAP_FAILED) {
    ::munmap(place, bytes);
    throw std::bad_alloc();
  }
  ::madvise(memory, bytes, MADV_HUGEPAGE);
  return {memory, bytes};
}

void ReleaseMapping(ArrayMapping mapping) {
  if (!mapping.data) return;
  if (mapping.bytes >= kHugePage) Spares().Give(mapping);
  else ::munmap(mapping.data, mapping.bytes);
}

bool ReleasedOnClear(std::size_t bytes) { return bytes > kKeptOnClear; }

}  // namespace velmora
