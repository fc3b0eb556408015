// Finding the line feeds of a text a block of 16 bytes at a time. Report
// lines are short, so a library search per line spends more on the call than
// on the bytes; a text of millions of lines is split here at a few
// instructions a line.
#pragma once

#include <bit>
#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

class LineFeedScanner {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  explicit LineFeedScanner(std::string_view text) : base_(text.data()), size_(text.size()) {}

  // The offset of the next line feed of the text, or kNone past the last.
  std::size_t Next() {
    while (mask_ == 0) {
      if (size_ - next_ < kBlock) return NextInTail();
      blockAt_ = next_;
      mask_ = FeedsInBlock(base_ + next_);
      next_ += kBlock;
    }
    const std::size_t at = blockAt_ + static_cast<std::size_t>(std::countr_zero(mask_));
    mask_ &= mask_ - 1;
    return at;
  }

 private:
#if defined(__SSE2__)
  static constexpr std::size_t kBlock = 16;
  static unsigned FeedsInBlock(const char* block) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
  }
#else
  static constexpr std::size_t kBlock = 1;
  static unsigned FeedsInBlock(const char* block) { return *block == '\n' ? 1u : 0u; }
#endif

  // The bytes after the last whole block, one at a time.
  std::size_t NextInTail() {
    for (; next_ < size_; ++next_) {
      if (base_[next_] == '\n') return next_++;
    }
    return kNone;
  }

  const char* base_;
  std::size_t size_;
  std::size_t next_ = 0;     // the first byte not yet loaded
  std::size_t blockAt_ = 0;  // where the block of `mask_` starts
  unsigned mask_ = 0;        // the block's line feeds not yet given
};

}  // namespace velmora
