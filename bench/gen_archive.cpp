// Writes a Windows-layout library archive with many small i386 objects, all
// with long member names, and many public symbols spread over them; with
// facts 1, each object also holds what the platform's compiler writes
// (directives, CodeView compile records, @comp.id and @feat.00).
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "build_facts_fixtures.h"
#include "coff_builder.h"
#include "generator_main.h"

namespace {

using namespace velmora::testing;
using velmora::bench::ZeroPadded;

std::string SymbolName(std::size_t index) {
  // Mixed lengths, some of them short enough to sit in the symbol record.
  switch (index % 3) {
    case 0: return "_bench_function_" + ZeroPadded(index, 6);
    case 1: return "?bench_method@Widget_" + ZeroPadded(index, 6) + "@@QAEXXZ";
    default: return "_v" + ZeroPadded(index, 6);
  }
}

// A valid object defining `symbols` in .text; the code size varies with
// `member` so that some objects have odd sizes and get a pad byte.
std::vector<uint8_t> MemberObject(std::size_t member, const std::vector<std::string>& symbols, bool facts) {
  // @comp.id of a C++ compiler of build 30038; @feat.00 SafeSEH and /GS.
  constexpr uint32_t kCompId = 0x01057556;
  constexpr uint32_t kFeat00 = 0x101;
  CoffBuilder builder;
  builder.setTimeDateStamp(archive::kDefaultDate);
  if (facts) AddPlatformBuildFacts(builder, kCompId, kFeat00, "C:\\build\\module_" + ZeroPadded(member, 5) + ".obj");
  std::vector<uint8_t> code(16 + member % 7, 0x90);
  code[0] = 0xE8;  // call rel32, relocated below
  code.back() = 0xC3;
  const int text = builder.addSection(
      {".text", 0, 0, code, {}, {},
       coff::kScnCode | coff::kScnAlign16 | coff::kScnMemExecute | coff::kScnMemRead});
  builder.addFileSymbol("module_with_long_name_" + ZeroPadded(member, 5) + ".c");
  const uint32_t sectionSymbol = builder.addSectionSymbol(text, 0, static_cast<int16_t>(text));
  uint32_t target = sectionSymbol;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    const uint32_t index = builder.addSymbol({symbols[i], static_cast<uint32_t>(i % code.size()),
                                              static_cast<int16_t>(text), coff::kTypeFunction,
                                              coff::kClassExternal, {}});
    if (i == 0) target = index;
  }
  builder.section(text).relocations = {{1, target, coff::kRelI386Rel32}};
  return builder.build();
}

}  // namespace

int main(int argc, char** argv) {
  return velmora::bench::RunGenerator(
      argc, argv,
      {{"members", 5000, 1, std::numeric_limits<uint16_t>::max()},
       {"symbols", 100000, 0, 10000000},
       {"facts", 0, 0, 1}},
      [](const std::vector<std::size_t>& counts) {
        const std::size_t memberCount = counts[0];
        const std::size_t symbolCount = counts[1];
        const bool facts = counts[2] != 0;
        std::vector<ArchiveSymbol> symbols;
        std::vector<std::vector<std::string>> defined(memberCount);
        symbols.reserve(symbolCount);
        for (std::size_t i = 0; i < symbolCount; ++i) {
          symbols.push_back({SymbolName(i), i % memberCount});
          defined[i % memberCount].push_back(symbols.back().name);
        }
        std::vector<ArchiveMember> members;
        members.reserve(memberCount);
        for (std::size_t m = 0; m < memberCount; ++m) {
          members.push_back({"objects/module_with_long_name_" + ZeroPadded(m, 5) + ".obj",
                             MemberObject(m, defined[m], facts),
                             static_cast<uint32_t>(archive::kDefaultDate + m), "", "", "100666"});
        }
        return WriteWindowsArchive(members, symbols);
      });
}
