// Command-line handling shared by the benchmark input generators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velmora::bench {

struct CountArgument {
  const char* name;
  std::size_t defaultValue;
  std::size_t minimum;
  std::size_t maximum;
};

// `value` in decimal, zero-padded to `width` digits.
std::string ZeroPadded(std::size_t value, int width);

// Parses "OUT [count...]", calls `make` with the counts, writes its bytes to
// OUT and returns the process exit code; errors go to stderr.
int RunGenerator(int argc, char** argv, const std::vector<CountArgument>& counts,
                 const std::function<std::vector<uint8_t>(const std::vector<std::size_t>&)>& make);

}  // namespace velmora::bench
