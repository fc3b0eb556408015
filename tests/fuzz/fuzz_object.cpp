// The input is an object image, given to the COFF object report, to the
// report of an anonymous object's header and to the build report.
#include <cstddef>
#include <cstdint>

#include "archive/build_report.h"
#include "coff/anonymous_object.h"
#include "coff/coff_report.h"
#include "fuzz_page.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const ByteView image(data, size);
  fuzz::RunOnFreshPage(image, [&](Report& report) { ReportCoffObject(image, report); });
  fuzz::RunOnFreshPage(image, [&](Report& report) { ReportAnonymousObject(image, report); });
  fuzz::RunOnFreshPage(image, [&](Report& report) {
    ReportBuildOf(image, BuildFile::Object, report);
  });
  return 0;
}
