// The input is an object image, given to the COFF object report.
#include <cstddef>
#include <cstdint>

#include "coff/coff_report.h"
#include "fuzz_page.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const ByteView image(data, size);
  fuzz::RunOnFreshPage(image, [&](Report& report) { ReportCoffObject(image, report); });
  return 0;
}
