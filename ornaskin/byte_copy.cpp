#include "byte_copy.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

namespace ornaskin {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

// Fresh memory costs a page fault per page on its first write, which makes
// a copy of hundreds of MiB many times slower than the copying itself. Large
// copies therefore ask for huge pages, a fault per 2 MiB where the system
// grants them, and are not zeroed before they are written.
ByteCopy::ByteCopy(const void* first, std::uint32_t count) : count_(count) {
  const bool huge = count >= kHugePage;
  void* const memory = huge ? std::aligned_alloc(kHugePage, (count + kHugePage - 1) / kHugePage * kHugePage)
                            : std::malloc(count);
  if (memory == nullptr && count != 0) throw std::bad_alloc();
  if (huge) ::madvise(memory, count, MADV_HUGEPAGE);
  bytes_.reset(static_cast<std::uint8_t*>(memory));
  if (count != 0) std::memcpy(memory, first, count);
}

}  // namespace ornaskin
