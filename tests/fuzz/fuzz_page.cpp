/*
 * Checks that what a report hands out lies within the input it was made from. One check takes the
 * bytes given to the hex view, the other the byte ranges noted for lines, after making sure that
 * noting them left the text unchanged. Both return quietly on success and otherwise print the
 * reason and abort, which the fuzzer reports as a crash.
 */
#include "fuzz_page.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace velmora::fuzz {

void CheckHandOff(ByteView input, const RecordingHexView& hexView) {
  if (hexView.calls() == 0 || hexView.count() == 0) return;
  // Compared as addresses: the hand-off may point anywhere when it is wrong.
  const auto begin = reinterpret_cast<std::uintptr_t>(input.data());
  const auto start = reinterpret_cast<std::uintptr_t>(hexView.data());
  // With 100 input bytes, 10 bytes at offset 90 pass and 11 do not.
  if (start >= begin && start - begin <= input.size() && hexView.count() <= input.size() - (start - begin)) return;
  std::fprintf(stderr, "hex view handed %u bytes at %p, outside the %zu input bytes at %p\n", hexView.count(),
               static_cast<const void*>(hexView.data()), input.size(), static_cast<const void*>(input.data()));
  std::abort();
}

void CheckLineRanges(ByteView input, const MemoryPane& ranged, const MemoryPane& plain) {
  if (ranged.text() != plain.text()) {
    std::fprintf(stderr, "the text with line ranges differs from the text without\n");
    std::abort();
  }
  for (const MemoryPane::NotedRange& noted : ranged.notedRanges()) {
    const ByteRange bytes = noted.bytes;
    // An empty range fails too. Subtracting after the offset check avoids a sum that could
    // overflow.
    if (bytes.length > 0 && bytes.offset <= input.size() && bytes.length <= input.size() - bytes.offset) continue;
    std::fprintf(stderr, "a line describes %llu bytes at %llu, outside the %zu input bytes\n",
                 static_cast<unsigned long long>(bytes.length), static_cast<unsigned long long>(bytes.offset),
                 input.size());
    std::abort();
  }
}

}  // namespace velmora::fuzz

// Dates are formed in local time; a fixed zone makes every run the same.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  tzset();
  return 0;
}
