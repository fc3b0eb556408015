// Writes one large i386 object: many sections with relocations, and a symbol
// table of section symbols, a .file record and many public and static symbols,
// most of them with names in the string table. With big=1 it is a big object
// (more sections than a regular object's symbols can name).
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "coff_builder.h"
#include "generator_main.h"

namespace {

using namespace velmora::testing;
using velmora::bench::ZeroPadded;

constexpr std::size_t kRelocationsPerSection = 3;
constexpr std::size_t kSectionDataSize = 16;
constexpr const char* kSourceName = "velmora_bench_generated_object_source.c";
// A regular object's symbols name sections by a signed 16-bit number.
constexpr std::size_t kMostRegularSections = 32767;

struct SectionKind {
  const char* name;
  uint32_t characteristics;
};

constexpr uint32_t kCode = coff::kScnCode | coff::kScnAlign16 | coff::kScnMemExecute |
                           coff::kScnMemRead;
constexpr uint32_t kData = coff::kScnInitializedData | coff::kScnAlign4 | coff::kScnMemRead;

// The last name is longer than 8 bytes, so it lives in the string table.
constexpr SectionKind kKinds[] = {
    {".text", kCode},
    {".data", kData | coff::kScnMemWrite},
    {".rdata", kData},
    {".text$mn", kCode},
    {".rdata$velmora_bench", kData},
};

std::string SymbolName(std::size_t index) {
  // append rather than "s" + text: GCC 12 warns of a false overlap there at -O3.
  if (index % 4 == 3) return std::string("s").append(ZeroPadded(index, 6));  // fits the record
  return std::string("_velmora_bench_symbol_").append(ZeroPadded(index, 6));
}

}  // namespace

int main(int argc, char** argv) {
  return velmora::bench::RunGenerator(
      argc, argv,
      {{"sections", 20000, 1, 10000000}, {"symbols", 200000, 1, 100000000}, {"big", 0, 0, 1}},
      [](const std::vector<std::size_t>& counts) -> std::vector<uint8_t> {
        const std::size_t sectionCount = counts[0];
        const std::size_t recordCount = counts[1];
        const bool big = counts[2] == 1;
        if (!big && sectionCount > kMostRegularSections) {
          throw std::invalid_argument("a regular object has at most " + std::to_string(kMostRegularSections) +
                                      " sections here; ask for a big object");
        }

        CoffBuilder builder(big ? ObjectForm::BigObject : ObjectForm::Regular);
        builder.setTimeDateStamp(1700000000);
        builder.addFileSymbol(kSourceName);
        const std::size_t fixed = builder.symbolCount() + 2 * sectionCount;
        if (recordCount < fixed) {
          throw std::invalid_argument("symbols must be at least " + std::to_string(fixed) +
                                      " for this many sections");
        }
        for (std::size_t i = 0; i < sectionCount; ++i) {
          const SectionKind& kind = kKinds[i % std::size(kKinds)];
          std::vector<uint8_t> data(kSectionDataSize);
          for (std::size_t b = 0; b < data.size(); ++b) data[b] = static_cast<uint8_t>(i + b);
          builder.addSection({kind.name, 0, 0, std::move(data), {}, {}, kind.characteristics});
        }

        std::vector<uint32_t> sectionSymbols;
        for (int number = 1; number <= builder.sectionCount(); ++number) {
          sectionSymbols.push_back(builder.addSectionSymbol(number, 0, number));
        }
        std::vector<uint32_t> named;
        for (std::size_t k = 0; k < recordCount - fixed; ++k) {
          const auto section = static_cast<int32_t>(1 + k % sectionCount);
          const auto value = static_cast<uint32_t>(k / sectionCount % kSectionDataSize);
          const uint8_t storage = k % 2 ? coff::kClassStatic : coff::kClassExternal;
          named.push_back(builder.addSymbol({SymbolName(k), value, section, 0, storage, {}}));
        }

        for (std::size_t i = 0; i < sectionCount; ++i) {
          CoffSection& section = builder.section(static_cast<int>(i + 1));
          for (std::size_t r = 0; r < kRelocationsPerSection; ++r) {
            const std::size_t pick = i * kRelocationsPerSection + r;
            const uint32_t target =
                named.empty() ? sectionSymbols[i] : named[pick % named.size()];
            section.relocations.push_back(
                {static_cast<uint32_t>(4 * r), target,
                 r == 0 ? coff::kRelI386Rel32 : coff::kRelI386Dir32});
          }
        }
        return builder.build();
      });
}
