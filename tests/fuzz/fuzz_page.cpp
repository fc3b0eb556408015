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
  if (start >= begin && start - begin <= input.size() && hexView.count() <= input.size() - (start - begin)) return;
  std::fprintf(stderr, "hex view handed %u bytes at %p, outside the %zu input bytes at %p\n", hexView.count(),
               static_cast<const void*>(hexView.data()), input.size(), static_cast<const void*>(input.data()));
  std::abort();
}

}  // namespace velmora::fuzz

// Dates are formed in local time; a fixed zone makes every run the same.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  tzset();
  return 0;
}
