// The input is a whole archive file, given to the four archive reports, to
// the analysis of a few object members and to the build report. Inputs without the archive signature
// are fed too: the reports themselves must be safe on any bytes.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "archive/archive_request.h"
#include "archive/build_report.h"
#include "archive/long_names.h"
#include "fuzz_page.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const ByteView archive(data, size);
  for (std::int32_t kind = 0; kind <= 3; ++kind) {
    fuzz::RunOnFreshPage(archive, [&](Report& report) { ReportArchive(static_cast<RequestKind>(kind), archive, report); });
  }
  fuzz::RunOnFreshPage(archive, [&](Report& report) {
    ReportBuildOf(archive, BuildFile::Library, report);
  });
  // The last byte picks one more member, so members further in are reached.
  const std::int32_t picked = size > 0 ? data[size - 1] : 2;
  for (const std::int32_t index : {0, 1, picked}) {
    fuzz::RunOnFreshPage(archive, [&](Report& report) { AnalyseObjectMemberInImage(index, archive, report); });
  }
  return 0;
}
