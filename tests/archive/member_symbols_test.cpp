// A member's public names and how strongly each is defined, held against
// llvm-nm on libraries and objects that the LLVM tools make.
#include "archive/member_symbols.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "archive/symbol_index.h"
#include "core/mapped_file.h"
#include "report_harness.h"
#include "tool_libraries.h"

namespace velmora {
namespace {

using Names = std::multiset<std::string>;

// llvm-nm's defined global names of each member, in archive order: letters
// in upper case but U, and "w" (a weak external that is no alias).
std::vector<Names> NmMembers(const std::string& path) {
  // One set per member heading: a line such as "one.obj:", ending in a colon with no space in it,
  // opens a new set, and the symbol lines after it go into the set opened last.
  std::vector<Names> members;
  std::istringstream lines(testing::RunTool("llvm-nm-19 " + testing::ShellQuoted(path)));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    if (line.back() == ':' && line.find(' ') == std::string::npos) {
      members.emplace_back();
      continue;
    }
    // A symbol line before the first heading has no set to go into, and a line under 11 characters
    // would make substr(11) throw. With eight digits of value, the type letter stands at index 9
    // and the name starts at index 11.
    if (members.empty() || line.size() < 11) continue;
    // "00000000 T name" or "         U name"
    const char type = line[9];
    if ((type >= 'A' && type <= 'Z' && type != 'U') || type == 'w') members.back().insert(line.substr(11));
  }
  return members;
}

// The same shape as NmMembers, so the two compare directly: a set for each member that holds an
// object, in walk order. Members without one are skipped and leave no empty set behind, which
// would shift the sets after it. Returning true keeps the walk going.
std::vector<Names> OurMembers(ByteView archive) {
  std::vector<Names> members;
  ForEachObjectMember(coff::ArchiveReader(archive), [&](const ObjectMember& member) {
    if (!member.HoldsObject()) return true;
    Names& names = members.emplace_back();
    ForEachMemberSymbol(member.data, [&](const MemberSymbol& symbol) { names.insert(symbol.Whole()); });
    return true;
  });
  return members;
}

// The outer vectors compare in order, so a member missing or out of place fails the test. The
// inner multisets ignore the order of names within a member but still count a name given twice.
TEST(MemberSymbols, EveryMemberNamesWhatLlvmNmReadsInIt) {
  std::vector<std::string> libraries = testing::ToolLibraryNames();
  libraries.insert(libraries.end(), {"libkernel32.a", "libmingwex.a", "libmsvcrt.a"});
  for (const std::string& name : libraries) {
    const std::string path = testing::ToolLibrary(name);
    const OpenFile file(path);
    const MappedFile mapping(file);
    const std::vector<Names> nm = NmMembers(path);
    // Without this check, a listing that yields no members would equal an empty result of ours,
    // and the test would pass without comparing anything.
    EXPECT_FALSE(nm.empty()) << name;
    EXPECT_EQ(OurMembers(mapping.view()), nm) << name;
  }
}

// The ARM64EC names, one by one: the stored name loses its mangling except
// in the EC thunk, and data has its address alone.
TEST(MemberSymbols, Arm64EcImportGivesTheNamesLlvmReads) {
  const OpenFile file(testing::ToolLibrary("dll_arm64ec.lib"));
  const MappedFile mapping(file);
  std::vector<std::vector<std::string>> imports;
  ForEachObjectMember(coff::ArchiveReader(mapping.view()), [&](const ObjectMember& member) {
    std::vector<std::string> names;
    ForEachMemberSymbol(member.data, [&](const MemberSymbol& symbol) {
      // Only names with a negative entry are collected; a member that gives none of them adds no
      // list, so the expected table holds the imports alone.
      if (symbol.entry < 0) names.push_back(symbol.Whole());
    });
    if (!names.empty()) imports.push_back(names);
    return true;
  });
  // Order counts here, both of the imports and of the names within each. The constant repeats its
  // plain name as the fourth one, where the plain functions have a "#" name and the C++ function
  // has "$$h" after its "@@".
  const std::vector<std::vector<std::string>> expected = {
      {"__imp_code_fn", "code_fn", "__imp_aux_code_fn", "#code_fn"},
      {"__imp_std_fn@8", "std_fn@8", "__imp_aux_std_fn@8", "#std_fn@8"},
      {"__imp_data_var"},
      {"__imp_const_var", "const_var", "__imp_aux_const_var", "const_var"},
      {"__imp_?cpp_fn@@YAHH@Z", "?cpp_fn@@YAHH@Z", "__imp_aux_?cpp_fn@@YAHH@Z", "?cpp_fn@@$$hYAHH@Z"},
  };
  EXPECT_EQ(imports, expected);
  // A name whose mangling was taken off is found whole.
  bool found = false;
  ForEachObjectMember(coff::ArchiveReader(mapping.view()), [&](const ObjectMember& member) {
    // The name asked for has no "$$h", while the bytes of the symbol found still hold it, so the
    // match has to be made on the composed name and not on the stored bytes.
    const auto symbol = FindMemberSymbol(member.data, "__imp_aux_?cpp_fn@@YAHH@Z");
    if (!symbol) return true;
    found = true;
    EXPECT_EQ(symbol->strength, SymbolStrength::Strong);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(symbol->nameBytes.data()), symbol->nameBytes.size()),
              "?cpp_fn@@$$hYAHH@Z");
    return false;
  });
  EXPECT_TRUE(found);
}

// Each object is asked twice, by the direct look-up and by the walk over its symbols, and both
// must give the same strength. Selection is Unknown in each row whose strength is not Comdat.
TEST(MemberSymbols, StrengthOfEachDefinition) {
  struct Case {
    const char* object;
    const char* name;
    SymbolStrength strength;
    ComdatSelection selection;
  };
  const Case cases[] = {
      {"kinds_msvc.obj", "_strong_fn", SymbolStrength::Comdat, ComdatSelection::NoDuplicates},
      {"kinds_msvc.obj", "_any_var", SymbolStrength::Comdat, ComdatSelection::Any},
      {"kinds_msvc.obj", "_common_var", SymbolStrength::Common, ComdatSelection::Unknown},
      {"kinds_gnu.obj", "_strong_fn", SymbolStrength::Strong, ComdatSelection::Unknown},
      {"kinds_gnu.obj", "_weak_fn", SymbolStrength::WeakExternal, ComdatSelection::Unknown},
      {"kinds_gnu.obj", "_common_var", SymbolStrength::Common, ComdatSelection::Unknown},
      {"inl1.obj", "?twice@@YAHH@Z", SymbolStrength::Comdat, ComdatSelection::Any},
      {"inl1.obj", "?use1@@YAHH@Z", SymbolStrength::Strong, ComdatSelection::Unknown},
  };
  for (const Case& c : cases) {
    const OpenFile file(testing::ToolObject(c.object));
    const MappedFile mapping(file);
    const auto symbol = FindMemberSymbol(mapping.view(), c.name);
    ASSERT_TRUE(symbol) << c.object << " " << c.name;
    EXPECT_EQ(symbol->strength, c.strength) << c.object << " " << c.name;
    EXPECT_EQ(symbol->selection, c.selection) << c.object << " " << c.name;
    // The same from the walk over every symbol.
    bool seen = false;
    ForEachMemberSymbol(mapping.view(), [&](const MemberSymbol& s) {
      if (!s.Is(c.name)) return;
      seen = true;
      EXPECT_EQ(s.strength, c.strength) << c.name;
    });
    EXPECT_TRUE(seen) << c.name;
    // A Strong definition is exclusive, and so is a Comdat that allows no duplicates: "_strong_fn"
    // of kinds_msvc.obj passes by its selection, that of kinds_gnu.obj by its strength, while
    // "_any_var" is not exclusive.
    EXPECT_EQ(symbol->Exclusive(), c.strength == SymbolStrength::Strong || c.selection == ComdatSelection::NoDuplicates);
  }
}

// Compare is positive when the symbol sorts after the given text. The cases end or differ at the
// borders of the parts: "__imp_" stops where the prefix does, and "__imp_?f@@Z" differs at the
// first character of the rest, where 'Y' sorts before 'Z'.
TEST(MemberSymbols, NamesInPartsCompareAsTheirWhole) {
  MemberSymbol symbol;
  symbol.prefix = "__imp_";
  symbol.name = "?f@@";
  symbol.rest = "YAXXZ";
  const struct {
    const char* whole;
    int order;
  } cases[] = {{"__imp_?f@@YAXXZ", 0}, {"__imp_?f@@YAXX", 1}, {"__imp_?f@@YAXXZZ", -1}, {"__imp_", 1},
               {"__imp_?f@@Z", -1},    {"__imp_?f@@A", 1},    {"", 1},                  {"a", -1}};
  for (const auto& c : cases) {
    const int order = symbol.Compare(c.whole);
    // Reduces the result to -1, 0 or 1, since only the sign of Compare is tested and not its size.
    EXPECT_EQ((order > 0) - (order < 0), c.order) << c.whole;
    EXPECT_EQ(symbol.Is(c.whole), c.order == 0) << c.whole;
  }
}

}  // namespace
}  // namespace velmora
