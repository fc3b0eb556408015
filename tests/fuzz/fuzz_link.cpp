// The input is two files for the link check: a 32-bit little-endian length,
// the first file's bytes (as many as that length, taken modulo what is
// there), then the second's. The check runs over both in order, with the
// entry point "main", and its report is written; each file may be an
// archive, an object or neither.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_page.h"
#include "link/link_model.h"
#include "link/link_report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  constexpr std::size_t kLengthField = 4;
  const ByteView input(data, size);
  const ByteView files = input.From(kLengthField);
  const std::uint32_t stated = input.Read<std::uint32_t>(0).value_or(0);
  const std::size_t first = files.empty() ? 0 : stated % (files.size() + 1);
  const std::vector<link::LinkBytes> inputs = {{"a.lib", files.Sub(0, static_cast<std::int64_t>(first))},
                                               {"b.obj", files.From(static_cast<std::int64_t>(first))}};
  link::LinkOptions options;
  options.entry = "main";
  const link::LinkModel model = link::CheckLinkOfBytes(inputs, options);
  fuzz::RunOnFreshPage(input, [&](Report& report) { link::ReportLinkCheck(model, report); });
  return 0;
}
