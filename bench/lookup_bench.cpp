// Times finding the member that defines a symbol in a large library: reading
// its index from the mapped file, and one look-up in the index read, for
// each name given (decorated, undecorated or readable, or one that nothing
// defines); then the whole look-up once the file is mapped, as the report
// tool makes it: the index searched where it lies, and every member that
// defines the name found in the members' own tables. Prints the figures and
// a "missed:" line when the median look-up in the index takes 1 ms or more;
// exit status 3 then, 1 when a name that should be found is not.
//
//   velmora-lookup-bench ARCHIVE.lib NAME...   (a NAME starting with "!" is
//   one that nothing defines)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "archive/symbol_index.h"
#include "archive/symbol_lookup.h"
#include "core/demangle.h"
#include "core/mapped_file.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs of each timing; the median stands against a passing slowdown.
constexpr int kRuns = 101;
constexpr int kWholeRuns = 21;
constexpr double kGoalMs = 1.0;

double Ms(Clock::duration elapsed) { return std::chrono::duration<double, std::milli>(elapsed).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: velmora-lookup-bench ARCHIVE NAME...\n");
    return 2;
  }
  const velmora::OpenFile file(argv[1]);
  const velmora::MappedFile mapping(file);
  if (!file.IsOpen() || mapping.status() != velmora::MappedFile::Status::Mapped) {
    std::fprintf(stderr, "velmora-lookup-bench: cannot map %s\n", argv[1]);
    return 2;
  }
  const velmora::ByteView archive = mapping.view();

  std::vector<double> reads;
  std::size_t names = 0;
  for (int run = 0; run < 9; ++run) {
    const auto start = Clock::now();
    const velmora::SymbolIndex index = velmora::SymbolIndex::Read(archive);
    reads.push_back(Ms(Clock::now() - start));
    names = index.symbols().size();
  }
  std::printf("reading the index from the mapped file (%zu names): median %.3f ms of 9\n", names, Median(reads));

  const velmora::SymbolIndex index = velmora::SymbolIndex::Read(archive);
  velmora::Demangler demangler;
  std::vector<double> medians;
  bool allAsExpected = true;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool undefined = arg.starts_with('!');
    const std::string name(undefined ? arg.substr(1) : arg);
    std::vector<double> times;
    std::size_t found = 0;
    for (int run = 0; run < kRuns; ++run) {
      const auto start = Clock::now();
      const velmora::SymbolLookup lookup = velmora::LookUpSymbol(index, name, demangler);
      times.push_back(Ms(Clock::now() - start));
      found = lookup.matches.size();
    }
    const double median = Median(times);
    medians.push_back(median);
    std::printf("one look-up of %-45s %zu found, median %.4f ms of %d\n", name.c_str(), found, median, kRuns);
    std::vector<double> wholeTimes;
    std::size_t definers = 0;
    for (int run = 0; run < kWholeRuns; ++run) {
      const auto start = Clock::now();
      const velmora::DefiningMembers whole = velmora::LookUpDefiningMembers(archive, name);
      wholeTimes.push_back(Ms(Clock::now() - start));
      definers = whole.DefinerCount();
    }
    std::printf("  the whole look-up once mapped, every definer found (%zu): median %.3f ms of %d\n", definers,
                Median(wholeTimes), kWholeRuns);
    allAsExpected = allAsExpected && (found == 0) == undefined;
  }
  const double worst = *std::max_element(medians.begin(), medians.end());
  std::printf("one look-up after mapping and reading the index: the slowest name's median %.4f ms (goal < %.0f ms)\n",
              worst, kGoalMs);
  if (!allAsExpected) {
    std::printf("velmora-lookup-bench: a name was not found as expected\n");
    return 1;
  }
  if (worst >= kGoalMs) {
    std::printf("missed: one look-up < %.0f ms\n", kGoalMs);
    return 3;
  }
  return 0;
}
