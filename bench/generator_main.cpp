/*
 * Turns positional command-line counts into numbers, passes them to the caller's callback and
 * writes the returned bytes to the output path. Counts are matched to their table by position, so
 * one can be given only when those before it are too. The callback runs only once every count has
 * passed its range check. Exit code 2 marks bad arguments, 1 an exception while making or writing
 * the bytes.
 */
#include "generator_main.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <string_view>

#include "bytes.h"

namespace velmora::bench {
namespace {

void PrintUsage(const char* program, const std::vector<CountArgument>& counts) {
  std::fprintf(stderr, "usage: %s OUT", program);
  for (const CountArgument& count : counts) {
    std::fprintf(stderr, " [%s=%zu]", count.name, count.defaultValue);
  }
  std::fprintf(stderr, "\n");
}

}  // namespace

// Pads but never cuts: 42 at width 6 gives 000042, while a number longer than the width keeps all
// its digits.
std::string ZeroPadded(std::size_t value, int width) {
  std::string digits = std::to_string(value);
  if (digits.size() < static_cast<std::size_t>(width)) {
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  }
  return digits;
}

int RunGenerator(int argc, char** argv, const std::vector<CountArgument>& counts,
                 const std::function<std::vector<uint8_t>(const std::vector<std::size_t>&)>& make) {
  const std::size_t given = argc > 2 ? static_cast<std::size_t>(argc - 2) : 0;
  // An option where the output path belongs ("--help") is a usage error, not a file name.
  if (argc < 2 || given > counts.size() || argv[1][0] == '-') {
    PrintUsage(argv[0], counts);
    return 2;
  }
  std::vector<std::size_t> values;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    std::size_t value = counts[i].defaultValue;
    if (i < given) {
      const std::string_view text = argv[2 + i];
      // Parsing stops at the first non-digit, so the test of `end` is what rejects "12x"; a number
      // too large for size_t sets `error`.
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (error != std::errc() || end != text.data() + text.size()) {
        std::fprintf(stderr, "%s: %s is not a count: %s\n", argv[0], counts[i].name, argv[2 + i]);
        return 2;
      }
    }
    if (value < counts[i].minimum || value > counts[i].maximum) {
      std::fprintf(stderr, "%s: %s must be between %zu and %zu\n", argv[0], counts[i].name,
                   counts[i].minimum, counts[i].maximum);
      return 2;
    }
    values.push_back(value);
  }
  try {
    // A callback refuses counts that do not fit together by throwing; its message is printed
    // below.
    const std::vector<uint8_t> bytes = make(values);
    testing::WriteFile(argv[1], bytes);
    std::printf("%s: %zu bytes\n", argv[1], bytes.size());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 1;
  }
  return 0;
}

}  // namespace velmora::bench
