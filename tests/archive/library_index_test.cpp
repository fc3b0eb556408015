// The library summary and the look-up of a symbol's defining member, on real
// libraries (mingw-w64's, and ones made at test time by llvm-lib and
// llvm-dlltool) held against llvm-nm's archive map and llvm-readobj, and on
// byte-built archives for the faults an index can have.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive/library_summary.h"
#include "archive/symbol_index.h"
#include "archive/symbol_lookup.h"
#include "archive_writer.h"
#include "bytes.h"
#include "coff/machine.h"
#include "coff_builder.h"
#include "core/mapped_file.h"
#include "report_harness.h"
#include "tool_libraries.h"

namespace velmora {
namespace {

using testing::ArchiveMember;
using testing::ArchiveSymbol;
using testing::CoffBuilder;
using testing::CoffSection;
using testing::CoffSymbol;
using testing::TempDir;

// Ends in a slash because file names are appended to it directly.
const char* const kMingwLib = "/usr/i686-w64-mingw32/lib/";

// An object with a .text section defining each of `names`, and one static
// symbol.
std::vector<std::uint8_t> ObjectDefining(const std::vector<std::string>& names,
                                         std::uint16_t machine = coff::kMachineI386) {
  CoffBuilder builder;
  builder.setMachine(machine);
  CoffSection text;
  text.name = ".text";
  text.data = {0x55, 0x8B, 0xEC, 0x5D, 0xC3};
  text.characteristics = testing::coff::kScnCode | testing::coff::kScnMemExecute | testing::coff::kScnMemRead;
  builder.addSection(text);
  // The static symbol is not public, so the summary must not count it. It also means that an
  // object built from no names still has a symbol table entry, which the tests of members defining
  // nothing rely on.
  builder.addSymbol({"local", 0, 1, 0, testing::coff::kClassStatic, {}});
  // The third field is the section number, which COFF counts from 1, so each name is defined in
  // .text. An undefined symbol would have 0 there and wouldn't count as a definition.
  for (const std::string& name : names) builder.addSymbol({name, 0, 1, testing::coff::kTypeFunction, testing::coff::kClassExternal, {}});
  return builder.build();
}

// A mapped archive file that outlives the test's uses of its views.
struct MappedArchive {
  // Members are initialised in the order they're declared, not in the order written here, so
  // `file` must stay declared before `mapping`, which is built from it. They're destroyed in
  // reverse, the mapping first.
  explicit MappedArchive(const std::string& path) : file(path), mapping(file) {}
  ByteView view() const { return mapping.view(); }
  OpenFile file;
  MappedFile mapping;
};

// The report of `request` on `path` as UTF-8 text.
template <class Request>
std::string ReportText(Request&& request) {
  // The page lives only inside this call, so its text is returned as a string of its own.
  testing::TestPage page;
  request(page.page);
  return page.Text();
}

// llvm-nm's archive map and EC map: (name, member) pairs.
std::vector<std::pair<std::string, std::string>> ArchiveMap(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> map;
  std::istringstream lines(testing::RunTool("llvm-nm-19 --print-armap " + testing::ShellQuoted(path)));
  std::string line;
  // The outer loop runs once for each map and stops at the first line that isn't a map's heading,
  // where the listing of the members begins. Entries of both maps go into one list, which is why
  // its size can be held against the whole index.
  while (std::getline(lines, line) && (line == "Archive map" || line == "Archive EC map")) {
    while (std::getline(lines, line) && !line.empty()) {
      // Splits at the last " in ", so one inside a symbol's name stays with the name. In "_dup_fn
      // in d1.obj" it's found at 7, and the member starts at 7 + 4 = 11.
      const std::size_t in = line.rfind(" in ");
      if (in != std::string::npos) map.emplace_back(line.substr(0, in), line.substr(in + 4));
    }
    // A map ends with a blank line; a second one follows it after another.
    if (lines.peek() == '\n') std::getline(lines, line);
  }
  return map;
}

// Members per machine word, from llvm-readobj's "Format:" lines.
std::map<std::string, int> MachinesByReadobj(const std::string& path) {
  std::map<std::string, int> machines;
  std::istringstream lines(testing::RunTool("llvm-readobj-19 --file-headers " + testing::ShellQuoted(path)));
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.starts_with("Format: COFF-")) continue;
    // The word after the last dash names the machine: "Format: COFF-i386" gives "i386".
    // "COFF-x86-64" would give "64", so the next statement replaces it with the word that the
    // summary's side uses.
    std::string machine = line.substr(line.rfind('-') + 1);
    if (line.ends_with("x86-64")) machine = "x64";
    ++machines[machine];
  }
  return machines;
}

// Turns the summary's machine numbers into words, so that the map compares directly with the one
// built from llvm-readobj. Counts are added, so entries that shared a word would be merged as they
// are there.
std::map<std::string, int> MachinesOf(const LibrarySummary& summary) {
  std::map<std::string, int> machines;
  for (const MachineMembers& m : summary.machines) machines[std::string(coff::MachineWord(m.machine))] += m.members;
  return machines;
}

// Members that llvm-nm shows defining no global symbol, among those llvm-ar
// lists.
std::multiset<std::string> MembersDefiningNothing(const std::string& path) {
  std::map<std::string, bool> defines;  // by member name; a name may repeat, then any defines
  std::istringstream members(testing::RunTool("llvm-ar-19 t " + testing::ShellQuoted(path)));
  std::vector<std::string> order;
  for (std::string name; std::getline(members, name);) {
    order.push_back(name);
    // Emplace leaves an existing entry alone when a name repeats, while `order` keeps each
    // occurrence, so that repeated names are still counted one by one.
    defines.emplace(name, false);
  }
  std::istringstream lines(testing::RunTool("llvm-nm-19 -A " + testing::ShellQuoted(path)));
  for (std::string line; std::getline(lines, line);) {
    // "archive:member: value TYPE name"; the type is the letter before the name.
    const std::size_t memberEnd = line.find(": ", path.size() + 1);
    // The search for the member's end started past the archive's path and its colon, so nothing in
    // the path can be mistaken for the separator. Lines without one name no symbol.
    if (memberEnd == std::string::npos) continue;
    const std::string member = line.substr(path.size() + 1, memberEnd - path.size() - 1);
    std::istringstream fields(line.substr(memberEnd + 2));
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    // Words are counted from the end because an undefined symbol has no value: "00000000 T _f" and
    // "U _f" both have the type next to last. A line with fewer than two words is treated as
    // undefined.
    const char type = words.size() >= 2 ? words[words.size() - 2][0] : 'U';
    // llvm-nm shows global symbols in upper case and local ones in lower case. 'U' is upper case
    // too, but marks a reference and not a definition.
    if (type != 'U' && type >= 'A' && type <= 'Z') defines[member] = true;
  }
  std::multiset<std::string> nothing;
  for (const std::string& name : order) {
    if (!defines[name]) nothing.insert(name);
  }
  return nothing;
}

// The parameter is a library's name. The plain TEST_F tests on this class have no parameter, so
// they must pass names to PathOf and not call GetParam.
class RealLibrary : public ::testing::TestWithParam<const char*> {
 protected:
  // ASSERT_NE leaves only this function when the file can't be opened; the caller goes on. The
  // shared directory must exist before this is called.
  static void WriteText(const std::string& name, const char* text) {
    std::FILE* f = std::fopen((*dir_ / name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
  }
  // GoogleTest runs this once for each test suite. The parameterised tests and the TEST_F ones
  // form separate suites, so the libraries are made once for each, not once for each test.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // A library of i386 and x64 objects in the librarian's layout. llvm-lib
    // refuses to mix machines ("file machine type x64 conflicts"); llvm-ar
    // writes the same layout with LLVM's archive writer and lets them mix,
    // as a hand-assembled or broken library does.
    WriteText("m.c", "int mixed_a(void) { return 1; }\nint mixed_data = 3;\n");
    // This source is compiled for both machines below, so mixed.lib has _mixed_b from n32.obj and
    // mixed_b from n64.obj. i386 adds the underscore, so the two names don't clash.
    WriteText("n.c", "int mixed_b(void) { return 2; }\n");
    // The order of the objects given to llvm-ar fixes the member numbers in mixed.lib: 1.m32.obj,
    // 2.n64.obj, 3.n32.obj. The test of the mixed-machine warning spells out the first two.
    testing::RunTool("cd " + testing::ShellQuoted(dir_->path().string()) +
                     " && clang-19 --target=i686-pc-windows-msvc -c m.c -o m32.obj"
                     " && clang-19 --target=x86_64-pc-windows-msvc -c n.c -o n64.obj"
                     " && clang-19 --target=i686-pc-windows-msvc -c n.c -o n32.obj"
                     " && llvm-lib-19 /out:lib32.lib m32.obj n32.obj"
                     " && llvm-ar-19 rcs --format=coff mixed.lib m32.obj n64.obj n32.obj");
    // Three exports of different kinds: a plain name, one with a stdcall suffix and a data item.
    // The tests of imports.lib expect three symbols and look up beta without its decoration.
    WriteText("s.def", "LIBRARY sample.dll\nEXPORTS\nalpha\nbeta@8\ngamma DATA\n");
    testing::RunTool("llvm-dlltool-19 -m i386 -d " + testing::ShellQuoted((*dir_ / "s.def").string()) + " -l " +
                     testing::ShellQuoted((*dir_ / "imports.lib").string()));
  }
  static void TearDownTestSuite() {
    delete dir_;
    // Cleared so that no pointer to the deleted directory remains; the next suite's setup makes a
    // new one.
    dir_ = nullptr;
  }
  // The tool libraries must be checked before the suffix: "dup_gnu.a" ends in ".a" but is one of
  // them, and would otherwise be looked for among mingw's libraries. What is left is taken to be
  // made by this suite.
  static std::string PathOf(const char* name) {
    const std::string n = name;
    const auto& made = testing::ToolLibraryNames();
    if (std::find(made.begin(), made.end(), n) != made.end()) return testing::ToolLibrary(n);
    return n.ends_with(".a") ? kMingwLib + n : (*dir_ / n).string();
  }
  static TempDir* dir_;
};
TempDir* RealLibrary::dir_ = nullptr;

// Every name of both maps is found in the member llvm-nm names, which the
// look-up marks as the one the index names.
TEST_P(RealLibrary, EveryArchiveMapEntryIsFoundInItsMember) {
  const std::string path = PathOf(GetParam());
  const MappedArchive archive(path);
  const SymbolIndex index = SymbolIndex::Read(archive.view());
  const auto map = ArchiveMap(path);
  // An empty map would let the loop below pass without checking anything.
  ASSERT_FALSE(map.empty());
  EXPECT_EQ(index.symbols().size(), map.size());
  for (const auto& [name, member] : map) {
    const DefiningMembers found = LookUpDefiningMembers(archive.view(), name);
    // Asking for the exact name in the index must lead to that name alone, even when several
    // members define it; those are listed under the one name.
    ASSERT_EQ(found.names.size(), 1u) << name;
    EXPECT_EQ(found.names[0].name, name);
    EXPECT_TRUE(found.names[0].strayRows.empty()) << name;
    // Enough that one definer fits: several members can define the name, and only those that the
    // index has a row for count here. The flag is set once and kept over the remaining definers.
    bool indexedInMember = false;
    for (const DefiningMember& definer : found.names[0].definers) {
      EXPECT_TRUE(definer.symbol.Is(name)) << name;
      indexedInMember = indexedInMember || (definer.row && definer.member.name == member);
    }
    EXPECT_TRUE(indexedInMember) << name << " in " << member;
  }
}

// The search where the index lies finds every row the whole index holds,
// by name and by any start of a name.
TEST_P(RealLibrary, IndexSearchFindsWhatTheWholeIndexHolds) {
  const MappedArchive archive(PathOf(GetParam()));
  // The search opens only on a second linker member. For libraries with another kind of index the
  // test asks just that it doesn't open, and ends there.
  const std::optional<IndexSearch> search = IndexSearch::Open(archive.view());
  const SymbolIndex index = SymbolIndex::Read(archive.view());
  if (index.source() != IndexSource::SecondLinker) {
    EXPECT_FALSE(search);
    return;
  }
  ASSERT_TRUE(search);
  // Equal means the same number of rows in the same order, with all four fields alike. The
  // four-iterator form of std::equal compares the lengths too, so a result with rows missing at
  // the end fails.
  const auto same = [](std::span<const IndexedSymbol> a, const std::vector<IndexedSymbol>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const IndexedSymbol& x, const IndexedSymbol& y) {
      return x.name == y.name && x.memberOffset == y.memberOffset && x.row == y.row && x.map == y.map;
    });
  };
  for (const IndexedSymbol& row : index.symbols()) {
    EXPECT_TRUE(same(index.Named(row.name), search->Named(row.name))) << row.name;
    // Half a name is a prefix that other names may share: "_beta@8" has 7 characters and gives
    // "_be". A one-character name gives an empty prefix, for which both sides must still agree.
    const std::string_view start = row.name.substr(0, row.name.size() / 2);
    EXPECT_TRUE(same(index.Prefixed(start), search->Prefixed(start))) << start;
    // Compares addresses and not contents: both must point at the same place in the mapped file,
    // which is what lets a report name the bytes it read.
    EXPECT_EQ(search->MemberOffsetBytes(row).data(), index.MemberOffsetBytes(row).data()) << row.name;
  }
  EXPECT_TRUE(search->Named("~not there").empty());
  EXPECT_TRUE(search->Named("").empty());
}

// Holds each part of the summary against a tool that gets the same fact by its own route: the
// count of symbols against the archive map, machines against the object headers, and members
// defining nothing against the symbol listing.
TEST_P(RealLibrary, SummaryAgreesWithTheTools) {
  const std::string path = PathOf(GetParam());
  const MappedArchive archive(path);
  const LibrarySummary summary = SummariseLibrary(archive.view());
  EXPECT_EQ(summary.publicSymbols, static_cast<std::int64_t>(ArchiveMap(path).size()));
  EXPECT_EQ(MachinesOf(summary), MachinesByReadobj(path));
  // A multiset, because member names may repeat: two members of the same name that define nothing
  // must count as two.
  std::multiset<std::string> nothing;
  for (const NamedMember& m : summary.definingNothing) nothing.insert(std::string(m.name));
  EXPECT_EQ(nothing, MembersDefiningNothing(path));
  // These tools write sound indexes.
  EXPECT_EQ(summary.firstAgainstSecond.disagreements, 0);
  EXPECT_EQ(summary.firstAgainstMembers.disagreements, 0);
  EXPECT_EQ(summary.secondAgainstMembers.disagreements, 0);
  // The duplicates: where llvm-nm's map names every definer, the names it
  // gives more than one member (none of these is a COMDAT or weak); in the
  // libraries made here, the names defined twice by construction.
  std::map<std::string, std::set<std::string>> duplicates;
  const std::string library = GetParam();
  const auto& made = testing::ToolLibraryNames();
  // A librarian's index lists a name once, so for dup.lib the archive map can't show the second
  // definer, and the expected members are written out by hand.
  if (library == "dup.lib" || library == "dup_gnu.a") {
    duplicates["_dup_fn"] = {"d1.obj", "d2.obj"};
  } else if (std::find(made.begin(), made.end(), library) == made.end()) {
    // Reached for the libraries that aren't made by the tool fixtures. For the others, such as
    // inline.lib, `duplicates` stays empty, so the summary must report none although two of its
    // members define the same inline function.
    std::map<std::string, std::set<std::string>> membersOf;
    for (const auto& [name, members] : ArchiveMap(path)) membersOf[name].insert(members);
    for (const auto& [name, members] : membersOf) {
      if (members.size() > 1) duplicates[name] = members;
    }
  }
  // Collected into the same shape as the expectation, so a duplicate that's missing, one too many,
  // or listed with the wrong members fails in a single comparison.
  std::map<std::string, std::set<std::string>> reported;
  for (const DuplicateDefinition& d : summary.duplicates) {
    for (const NamedMember& m : d.members) reported[d.name].insert(std::string(m.name));
  }
  EXPECT_EQ(reported, duplicates);
}

// To cover another library, add its name here; PathOf must be able to resolve it.
INSTANTIATE_TEST_SUITE_P(Libraries, RealLibrary,
                         ::testing::Values("libkernel32.a", "libmingwex.a", "libmsvcrt.a", "lib32.lib", "mixed.lib",
                                           "imports.lib", "dll_i386.lib", "dll_x64.lib", "dll_arm64ec.lib", "dup.lib",
                                           "inline.lib", "arm64x.lib", "kinds.lib", "dup_gnu.a", "inline_gnu.a",
                                           "two_machines.lib"),
                         [](const auto& test) {
                           // GoogleTest accepts only letters, digits and underscores in test
                           // names, so "lib32.lib" becomes "lib32_lib". The results must stay
                           // distinct from each other.
                           std::string name = test.param;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

TEST_F(RealLibrary, MixedMachinesAreWarnedOfWithTheFirstMemberOfEach) {
  const std::string path = PathOf("mixed.lib");
  // The expectation inside the lambda checks that the request itself reports success; the text is
  // checked separately.
  const std::string text = ReportText([&](ArchivePageControls& page) { EXPECT_TRUE(LibrarySummaryRequest(path, page)); });
  EXPECT_NE(text.find("  i386 (0x014c)：2个成员，首个：1.m32.obj\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  x64 (0x8664)：1个成员，首个：2.n64.obj\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("警告：Obj和导入成员面向2种机器：i386（首个：1.m32.obj）、x64（首个：2.n64.obj）\r\n"), std::string::npos)
      << text;
}

// The summary's rule for a mixed library: members of more than one machine,
// unless all are of the ARM64 family, which one ARM64X library holds.
TEST_F(RealLibrary, MixedMachinesAreTheSummarysFinding) {
  // An empty list means that no mix may be reported. The numbers are compared in order, i386
  // before x64, so the order of the finding is fixed as well.
  const std::vector<std::pair<const char*, std::vector<std::uint16_t>>> cases = {
      {"mixed.lib", {coff::kMachineI386, coff::kMachineAmd64}},
      {"two_machines.lib", {coff::kMachineI386, coff::kMachineAmd64}},
      {"arm64x.lib", {}},
      {"dll_x64.lib", {}},
      {"dup.lib", {}},
  };
  for (const auto& [library, expected] : cases) {
    const MappedArchive archive(PathOf(library));
    const LibrarySummary summary = SummariseLibrary(archive.view());
    std::vector<std::uint16_t> mixed;
    // mixedMachines holds indexes into summary.machines, not machine numbers. The checked access
    // makes a stray index throw instead of reading past the end.
    for (const std::size_t i : summary.mixedMachines) mixed.push_back(summary.machines.at(i).machine);
    EXPECT_EQ(mixed, expected) << library;
  }
}

// mingw-w64's import libraries are in the GNU long form: the DLL's name sits
// in a tail member, and each symbol's member refers to the head that refers
// to it.
TEST_F(RealLibrary, LongFormImportLibraryCountsItsDllsSymbols) {
  const std::string path = PathOf("libkernel32.a");
  // llvm-nm's members that refer to a head and define an "__imp_" name.
  std::set<std::string> referHead, defineImport;
  std::istringstream lines(testing::RunTool("llvm-nm-19 -A " + testing::ShellQuoted(path)));
  for (std::string line; std::getline(lines, line);) {
    // The text before the first ": " holds the archive's path and the member's name. Both sets
    // below use it as their key, which is what makes them comparable.
    const std::string member = line.substr(0, line.find(": "));
    // " U " marks a reference to the head and " I " a definition in an import section. A member
    // that has both is one import; the head and tail members lack one or the other.
    if (line.find(" U __head_") != std::string::npos) referHead.insert(member);
    if (line.find(" I __imp_") != std::string::npos) defineImport.insert(member);
  }
  std::vector<std::string> both;
  // set_intersection needs both ranges sorted, which a std::set provides by itself.
  std::set_intersection(referHead.begin(), referHead.end(), defineImport.begin(), defineImport.end(),
                        std::back_inserter(both));
  const MappedArchive archive(path);
  const LibrarySummary summary = SummariseLibrary(archive.view());
  ASSERT_EQ(summary.dlls.size(), 1u);
  EXPECT_EQ(summary.dlls[0].dll, "KERNEL32.dll");
  // Each member in both sets stands for one imported symbol, so their number is the count expected
  // for the DLL.
  EXPECT_EQ(summary.dlls[0].symbols, static_cast<std::int32_t>(both.size()));
}

TEST_F(RealLibrary, ImportLibraryCountsItsDllsSymbols) {
  const MappedArchive archive(PathOf("imports.lib"));
  const LibrarySummary summary = SummariseLibrary(archive.view());
  ASSERT_EQ(summary.dlls.size(), 1u);
  EXPECT_EQ(summary.dlls[0].dll, "sample.dll");
  // One for each export in the module definition: alpha, beta and gamma. The data item counts like
  // the functions.
  EXPECT_EQ(summary.dlls[0].symbols, 3);
  EXPECT_EQ(summary.shortImports, 3);
  // An import is found by its undecorated name, and its member is the one
  // whose import header names it.
  const SymbolIndex index = SymbolIndex::Read(archive.view());
  Demangler demangler;
  const SymbolLookup lookup = LookUpSymbol(index, "beta", demangler);
  ASSERT_EQ(lookup.matches.size(), 1u);
  EXPECT_EQ(lookup.matches[0].name, "_beta@8");
  // The look-up gives only the member's offset in the archive; this step turns it into the
  // member's data, which FindMemberSymbol needs. Each result is asserted before it's used.
  const auto member = ObjectMemberAt(archive.view(), lookup.matches[0].memberOffset);
  ASSERT_TRUE(member);
  const auto own = FindMemberSymbol(member->data, "_beta@8");
  ASSERT_TRUE(own);
  // A short import has no symbol table, only a header with names after it, so there's no entry
  // number to give and -1 stands in its place.
  EXPECT_EQ(own->entry, -1);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(own->nameBytes.data()), own->nameBytes.size()), "_beta@8");
}

// The look-up names every member that defines a name, with its machine, and
// marks the ones the index names: a librarian lists a name once, llvm-ar's
// GNU layout once per member; EC symbols stand in the EC map.
TEST_F(RealLibrary, LookUpNamesEveryDefiningMember) {
  // Defaulting the three-way comparison also supplies operator==, which is what the comparison of
  // the two vectors uses.
  struct Definer {
    std::string member;
    std::uint16_t machine;
    bool indexed;
    auto operator<=>(const Definer&) const = default;
  };
  // `asked` is what a user types and `name` what the archive holds: "dup_fn" must lead to
  // "_dup_fn". Names that need no decoration are the same in both.
  const struct {
    const char* library;
    const char* asked;
    const char* name;
    std::vector<Definer> definers;
  } cases[] = {
      {"dup.lib", "dup_fn", "_dup_fn", {{"d2.obj", coff::kMachineI386, true}, {"d1.obj", coff::kMachineI386, false}}},
      {"dup_gnu.a", "dup_fn", "_dup_fn", {{"d1.obj", coff::kMachineI386, true}, {"d2.obj", coff::kMachineI386, true}}},
      {"inline.lib", "?twice@@YAHH@Z", "?twice@@YAHH@Z",
       {{"inl2.obj", coff::kMachineI386, true}, {"inl1.obj", coff::kMachineI386, false}}},
      {"arm64x.lib", "ecdata", "ecdata", {{"ec.obj", coff::kMachineArm64Ec, true}}},
      {"arm64x.lib", "#ecfn", "#ecfn", {{"ec.obj", coff::kMachineArm64Ec, true}}},
      {"arm64x.lib", "armfn", "armfn", {{"a64.obj", coff::kMachineArm64, true}}},
      {"dll_arm64ec.lib", "code_fn", "code_fn", {{"sample.dll", coff::kMachineArm64Ec, true}}},
      {"dll_arm64ec.lib", "__imp_aux_?cpp_fn@@YAHH@Z", "__imp_aux_?cpp_fn@@YAHH@Z",
       {{"sample.dll", coff::kMachineArm64Ec, true}}},
      {"dll_i386.lib", "const_var", "_const_var", {{"sample.dll", coff::kMachineI386, true}}},
      {"two_machines.lib", "__NULL_IMPORT_DESCRIPTOR", "__NULL_IMPORT_DESCRIPTOR",
       {{"sample.dll", coff::kMachineI386, true}, {"sample.dll", coff::kMachineAmd64, false}}},
  };
  for (const auto& c : cases) {
    const MappedArchive archive(PathOf(c.library));
    const DefiningMembers found = LookUpDefiningMembers(archive.view(), c.asked);
    ASSERT_EQ(found.names.size(), 1u) << c.library << " " << c.asked;
    EXPECT_EQ(found.names[0].name, c.name);
    // Compared in order: in the cases where only one member is indexed, that member comes first,
    // so dup.lib gives d2.obj before d1.obj. For two_machines.lib the member names are equal, and
    // only the machine tells the definers apart.
    std::vector<Definer> definers;
    for (const DefiningMember& d : found.names[0].definers) {
      definers.push_back({std::string(d.member.name), d.machine, d.row.has_value()});
    }
    EXPECT_EQ(definers, c.definers) << c.library << " " << c.asked;
  }
}

// Byte-built archives.

class ByteBuiltLibrary : public ::testing::Test {
 protected:
  // Each call writes the same path, so a second archive in one test replaces the first, and a path
  // kept from before then names the new contents.
  std::string Write(const std::vector<std::uint8_t>& bytes) {
    const std::string path = (dir_ / "fixture.lib").string();
    testing::WriteFile(path, bytes);
    return path;
  }
  std::string Summary(const std::string& path) {
    return ReportText([&](ArchivePageControls& page) { EXPECT_TRUE(LibrarySummaryRequest(path, page)); });
  }
  // `found` may be null when only the text matters. Otherwise it receives the request's result,
  // set while the report is being made.
  std::string Defines(const std::string& name, const std::string& path, bool* found = nullptr) {
    return ReportText([&](ArchivePageControls& page) {
      const bool ok = DefinesRequest(name, path, false, page);
      if (found != nullptr) *found = ok;
    });
  }
  TempDir dir_;
};

// The second number in each index entry is the member's position in the list, from 0, while the
// report numbers members from 1. So {"_dup", 1} is shown under "2.two.obj".
TEST_F(ByteBuiltLibrary, DuplicateDefinitionIsNamedWithEachMember) {
  const std::string path = Write(testing::WriteWindowsArchive(
      {{.name = "one.obj", .data = ObjectDefining({"_dup", "_one"})}, {.name = "two.obj", .data = ObjectDefining({"_dup"})}},
      {{"_dup", 0}, {"_one", 0}, {"_dup", 1}}));
  const std::string summary = Summary(path);
  EXPECT_NE(summary.find("多个成员定义的符号：1个\r\n1：\t_dup\r\n  1.one.obj\r\n  2.two.obj\r\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("第一链接器成员与各成员的符号表：一致"), std::string::npos) << summary;
  EXPECT_NE(summary.find("第二链接器成员与各成员的符号表：一致"), std::string::npos) << summary;
  const std::string defines = Defines("_dup", path);
  EXPECT_NE(defines.find("定义成员：2个\r\n"), std::string::npos) << defines;
  EXPECT_NE(defines.find("  成员：1.one.obj\r\n"), std::string::npos) << defines;
  EXPECT_NE(defines.find("  成员：2.two.obj\r\n"), std::string::npos) << defines;
}

// A second linker member that sends a name to a member that does not define
// it: the name is named from both sides, and the look-up shows the row.
TEST_F(ByteBuiltLibrary, StaleIndexIsNamed) {
  // The index sends _beta to member 1, b.obj, but a.obj is the one that defines it. That single
  // wrong row counts as two disagreements: a definition without a row and a row without a
  // definition.
  const std::string path = Write(testing::WriteWindowsArchive(
      {{.name = "a.obj", .data = ObjectDefining({"_alpha", "_beta"})}, {.name = "b.obj", .data = ObjectDefining({"_gamma"})}},
      {{"_alpha", 0}, {"_beta", 1}, {"_gamma", 1}}));
  const std::string summary = Summary(path);
  EXPECT_NE(summary.find("  第二链接器成员与各成员的符号表：不一致，2处\r\n"
                         "    成员定义而索引中没有：_beta（1.a.obj）\r\n"
                         "    索引中有而成员未定义：_beta（2.b.obj）\r\n"),
            std::string::npos)
      << summary;
  // Rows of the index don't make a duplicate: _beta has one real definition, so none is reported
  // here, although the look-up below lists two members for it.
  EXPECT_NE(summary.find("多个成员定义的符号：0个"), std::string::npos) << summary;
  const std::string defines = Defines("_beta", path);
  EXPECT_NE(defines.find("定义成员：2个\r\n1：\t_beta\r\n  成员：1.a.obj\r\n"), std::string::npos) << defines;
  EXPECT_NE(defines.find("2：\t_beta\r\n  成员：2.b.obj\r\n  成员偏移："), std::string::npos) << defines;
  EXPECT_NE(defines.find("  成员自身的符号表中没有该符号\r\n"), std::string::npos) << defines;
}

// none.obj has only the static symbol that ObjectDefining adds. It must be listed as defining
// nothing, and the public symbols stay at one.
TEST_F(ByteBuiltLibrary, MemberThatDefinesNothingIsListed) {
  const std::string path = Write(testing::WriteWindowsArchive(
      {{.name = "some.obj", .data = ObjectDefining({"_some"})}, {.name = "none.obj", .data = ObjectDefining({})}},
      {{"_some", 0}}));
  const std::string summary = Summary(path);
  EXPECT_NE(summary.find("不定义公共符号的Obj成员：1个\r\n  2.none.obj\r\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("公共符号：1个\r\n"), std::string::npos) << summary;
}

TEST_F(ByteBuiltLibrary, LinkerMembersThatDisagreeAreNamed) {
  testing::ArchiveLayout layout;
  std::vector<std::uint8_t> bytes = testing::WriteWindowsArchive(
      {{.name = "a.obj", .data = ObjectDefining({"_alpha", "_beta"})}}, {{"_alpha", 0}, {"_beta", 0}}, &layout);
  // The first linker member names "_alphZ" where the member and the second
  // linker member have "_alpha": a stale index after a hand edit.
  const std::string stale = "_alpha";
  // The same name also stands in the second linker member and in the object, so the search starts
  // at the first linker member and takes the first hit.
  const auto at = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(layout.firstLinkerOffset), bytes.end(),
                              stale.begin(), stale.end());
  // Makes sure that the hit lies in the first linker member. If nothing was found, `at` is the end
  // of the archive, which fails this check too, so the write below never touches the wrong place.
  ASSERT_LT(static_cast<std::size_t>(at - bytes.begin()), layout.secondLinkerOffset);
  // Index 5 is the last letter of "_alpha", giving "_alphZ". The length doesn't change, so all
  // offsets and sizes in the archive still hold and only the name disagrees.
  at[5] = 'Z';
  const std::string summary = Summary(Write(bytes));
  EXPECT_NE(summary.find("  第一与第二链接器成员：不一致，2处\r\n"
                         "    只在第一链接器成员中：_alphZ（成员偏移：" ),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("    只在第二链接器成员中：_alpha（成员偏移："), std::string::npos) << summary;
  EXPECT_NE(summary.find("  第一链接器成员与各成员的符号表：不一致，2处\r\n"
                         "    索引中有而成员未定义：_alphZ（1.a.obj）\r\n"
                         "    成员定义而索引中没有：_alpha（1.a.obj）\r\n"),
            std::string::npos)
      << summary;
  // The patch left the second linker member alone, so it still matches the objects. This shows
  // that each index is checked by itself.
  EXPECT_NE(summary.find("  第二链接器成员与各成员的符号表：一致\r\n"), std::string::npos) << summary;
}

// velmora-report --json summary: one object per finding, in the text's
// order, with its fields; each line a whole JSON document.
TEST_F(ByteBuiltLibrary, SummaryAsJsonLinesHasTheTextsFindings) {
  testing::ArchiveLayout layout;
  // Both linker members are built from one list, so they agree with each other. That list places
  // _gamma in a.obj although b.obj defines it, so each of them disagrees with the members in two
  // places.
  const std::string path = Write(testing::WriteWindowsArchive(
      {{.name = "a.obj", .data = ObjectDefining({"_alpha", "_dup"})},
       {.name = "b.obj", .data = ObjectDefining({"_gamma", "_dup"})},
       {.name = "none.obj", .data = ObjectDefining({})}},
      {{"_alpha", 0}, {"_dup", 0}, {"_dup", 1}, {"_gamma", 0}}, &layout));
  // Offsets come from the layout that the writer filled in, so the expected JSON follows the
  // archive's real positions and isn't tied to the objects' sizes.
  const std::string a = std::to_string(layout.memberOffsets[0]);
  const std::string b = std::to_string(layout.memberOffsets[1]);
  const std::string none = std::to_string(layout.memberOffsets[2]);
  const testing::CommandRun run = testing::RunCommand(std::string(VELMORA_REPORT_TOOL) + " --json summary " + path);
  EXPECT_EQ(run.exitCode, 0);
  // The counts fit together: three objects and three special members make six. Machine number 332
  // is 0x014c in decimal. A disagreement follows directly after the check it belongs to.
  const std::vector<std::string> expected = {
      R"({"kind":"layout","layout":"librarian","special_members":3})",
      R"({"kind":"special_member","role":"first_linker","position":1,"member_number":null,"name":null})",
      R"({"kind":"special_member","role":"second_linker","position":2,"member_number":null,"name":null})",
      R"({"kind":"special_member","role":"long_names","position":3,"member_number":null,"name":null})",
      R"({"kind":"members","members":6,"objects":3,"short_imports":0,"big_objects":0,"whole_program_objects":0,)"
      R"("other_anonymous":0,"special":3})",
      R"({"kind":"machine","machine":"i386","machine_number":332,"members":3,"first_member_number":1,"first_member":"a.obj"})",
      R"({"kind":"unknown_compiler","members":3})",
      R"({"kind":"unknown_runtime","members":3})",
      R"({"kind":"public_symbols","symbols":4,"index":"second_linker"})",
      R"({"kind":"duplicate","symbol":"_dup","members":[{"member_number":1,"member":"a.obj","member_offset":)" + a +
          R"(},{"member_number":2,"member":"b.obj","member_offset":)" + b + "}]}",
      R"({"kind":"defining_nothing","member_number":3,"member":"none.obj","member_offset":)" + none + "}",
      R"({"kind":"second_linker_order","sorted":true})",
      R"({"kind":"index_check","check":"first_against_second","compared":true,"disagreements":0})",
      R"({"kind":"index_check","check":"first_against_members","compared":true,"disagreements":2})",
      R"({"kind":"disagreement","check":"first_against_members","disagreement":"not_in_member","symbol":"_gamma",)"
      R"("member_number":1,"member":"a.obj","member_offset":)" + a + "}",
      R"({"kind":"disagreement","check":"first_against_members","disagreement":"not_in_index","symbol":"_gamma",)"
      R"("member_number":2,"member":"b.obj","member_offset":)" + b + "}",
      R"({"kind":"index_check","check":"second_against_members","compared":true,"disagreements":2})",
      R"({"kind":"disagreement","check":"second_against_members","disagreement":"not_in_member","symbol":"_gamma",)"
      R"("member_number":1,"member":"a.obj","member_offset":)" + a + "}",
      R"({"kind":"disagreement","check":"second_against_members","disagreement":"not_in_index","symbol":"_gamma",)"
      R"("member_number":2,"member":"b.obj","member_offset":)" + b + "}",
  };
  EXPECT_EQ(testing::Lines(run.output), expected) << run.output;
  // Adds one for each line that parses into a non-empty object, so the sum equals the number of
  // expected lines only if each line is valid by itself; a bad line makes python3 stop without a
  // sum.
  const testing::CommandRun parsed = testing::RunCommand(std::string(VELMORA_REPORT_TOOL) + " --json summary " + path +
                                                         " | python3 -c 'import json, sys\n"
                                                         "print(sum(1 for line in sys.stdin if json.loads(line)))'");
  EXPECT_EQ(parsed.output, std::to_string(expected.size()) + "\n");
  // A file that is no library: the reason on standard error, nothing on
  // standard output.
  testing::WriteFile(dir_ / "notes.lib", std::vector<std::uint8_t>{'n', 'o', 't', 'e', 's', '\n', '!', '!'});
  // The order of the redirections matters: standard error first goes to where standard output
  // leads, then standard output is discarded. Only the error text is captured; the reverse order
  // would discard both.
  const testing::CommandRun failed =
      testing::RunCommand(std::string(VELMORA_REPORT_TOOL) + " --json summary " + (dir_ / "notes.lib").string() + " 2>&1 >/dev/null");
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_FALSE(failed.output.empty());
  // The counterpart of the check above: with standard error discarded, what is left is standard
  // output, which must be empty so that a script reading JSON gets no stray text.
  EXPECT_EQ(testing::RunCommand(std::string(VELMORA_REPORT_TOOL) + " --json summary " + (dir_ / "notes.lib").string() +
                                " 2>/dev/null")
                .output,
            "");
}

TEST_F(ByteBuiltLibrary, ArchiveWithoutLinkerMemberIsSearchedThroughItsMembers) {
  // Built by hand from the magic and two object members. The slash ends a short member name in the
  // header and isn't part of it, so the report shows "two.obj".
  std::vector<std::uint8_t> bytes;
  testing::AppendText(bytes, testing::archive::kMagic);
  testing::AppendMember(bytes, {"one.obj/", "0", "", "", "644", ""}, ObjectDefining({"_first_fn"}));
  testing::AppendMember(bytes, {"two.obj/", "0", "", "", "644", ""}, ObjectDefining({"?method@Widget@@QAEXXZ"}));
  const std::string path = Write(bytes);
  const std::string summary = Summary(path);
  EXPECT_NE(summary.find("格式：没有链接器成员\r\n特殊成员：0个\r\n"), std::string::npos) << summary;
  // With no index to count, the two public definitions come from the objects' own symbol tables.
  // The static symbol in each is left out.
  EXPECT_NE(summary.find("公共符号：2个\r\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("  第一与第二链接器成员：无从比较（缺少链接器成员）\r\n"), std::string::npos) << summary;
  bool found = false;
  // Finding a C++ method by its readable name shows that names read from the members are matched
  // in the same ways as names from an index.
  const std::string defines = Defines("Widget::method", path, &found);
  EXPECT_TRUE(found);
  EXPECT_NE(defines.find("查找方式：各成员的符号表（没有链接器成员）\r\n定义成员：1个\r\n1：\t?method@Widget@@QAEXXZ\r\n"
                         "  成员：2.two.obj\r\n"),
            std::string::npos)
      << defines;
}

TEST_F(ByteBuiltLibrary, NamesAreTakenDecoratedOrReadable) {
  const std::string path = Write(testing::WriteWindowsArchive(
      {{.name = "c.obj", .data = ObjectDefining({"_plain", "_stdcall_fn@8", "@fast_fn@4"})},
       {.name = "cpp.obj", .data = ObjectDefining({"?method@Widget@@QAEXXZ", "?method@Widget@@QAEXH@Z", "?free_fn@@YAHXZ",
                                                   "?Sum@?$Buffer@H$03@geometry@@QBEHXZ", "??1Shape@geometry@@UAE@XZ"})},
       {.name = "gnu.o", .data = ObjectDefining({"__ZN5Gizmo4spinEv"})}},
      {{"_plain", 0}, {"_stdcall_fn@8", 0}, {"@fast_fn@4", 0}, {"?method@Widget@@QAEXXZ", 1},
       {"?method@Widget@@QAEXH@Z", 1}, {"?free_fn@@YAHXZ", 1}, {"?Sum@?$Buffer@H$03@geometry@@QBEHXZ", 1},
       {"??1Shape@geometry@@UAE@XZ", 1}, {"__ZN5Gizmo4spinEv", 2}}));
  const MappedArchive archive(path);
  const SymbolIndex index = SymbolIndex::Read(archive.view());
  // One demangler serves all the look-ups below, so a case also runs after others have used it.
  Demangler demangler;
  // An empty `found` means that nothing may match: "plai" is only the start of a name, and an
  // empty name must not match everything. A qualified name without parameters finds all its
  // overloads, while a full signature finds just one.
  const struct {
    const char* asked;
    std::vector<std::string> found;
  } cases[] = {
      {"_plain", {"_plain"}},
      {"plain", {"_plain"}},
      {"stdcall_fn", {"_stdcall_fn@8"}},
      {"fast_fn", {"@fast_fn@4"}},
      {"?free_fn@@YAHXZ", {"?free_fn@@YAHXZ"}},
      {"int __cdecl free_fn(void)", {"?free_fn@@YAHXZ"}},
      {"public: void __thiscall Widget::method(int)", {"?method@Widget@@QAEXH@Z"}},
      {"Widget::method", {"?method@Widget@@QAEXH@Z", "?method@Widget@@QAEXXZ"}},
      {"free_fn", {"?free_fn@@YAHXZ"}},  // a bare C++ name
      {"geometry::Buffer<int,4>::Sum", {"?Sum@?$Buffer@H$03@geometry@@QBEHXZ"}},
      {"public: int __thiscall geometry::Buffer<int, 4>::Sum(void) const", {"?Sum@?$Buffer@H$03@geometry@@QBEHXZ"}},
      {"geometry::Shape::~Shape", {"??1Shape@geometry@@UAE@XZ"}},
      {"Gizmo::spin", {"__ZN5Gizmo4spinEv"}},  // mingw's i386 Itanium names
      {"void __cdecl Gizmo::spin(void)", {}},    // not how that name reads
      {"Widget::other", {}},
      {"plai", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> found;
    // The matches are compared in order. For Widget::method the one ending in "XH@Z" comes before
    // the one ending in "XXZ", although the archive was given them the other way round.
    for (const IndexedSymbol& row : LookUpSymbol(index, c.asked, demangler).matches) found.emplace_back(row.name);
    EXPECT_EQ(found, c.found) << c.asked;
  }
}

TEST_F(ByteBuiltLibrary, UndefinedNameGetsTheNearestNames) {
  const std::string path = Write(testing::WriteWindowsArchive(
      {{.name = "a.obj", .data = ObjectDefining({"_GetProcAddress@8", "_GetProcessHeap@0", "_GetVersion@0", "_Sleep@4"})}},
      {{"_GetProcAddress@8", 0}, {"_GetProcessHeap@0", 0}, {"_GetVersion@0", 0}, {"_Sleep@4", 0}}));
  // Starts as true, so that the check below proves the request reported failure and didn't just
  // leave the variable alone.
  bool found = true;
  const std::string text = Defines("GetProcAdress", path, &found);
  EXPECT_FALSE(found);
  EXPECT_NE(text.find("没有成员定义该符号：GetProcAdress\r\n相近的符号：\r\n1：\t_GetProcAddress@8\r\n2：\t_GetProcessHeap@0\r\n"),
            std::string::npos)
      << text;
  // A name that shares no start with any offers none.
  EXPECT_NE(Defines("zzz", path).find("相近的符号：无\r\n"), std::string::npos);
}

// Among many names that share a start, the one a typo missed comes first:
// one byte swapped, left out, added or replaced, decorated or not.
TEST_F(ByteBuiltLibrary, ATypoOffersTheNameItMissedFirst) {
  // The names differ in few digits, so several are close to each typo. For "record_000103" one
  // digit separates it from 000003 but two from 000500, so the nearest must win and not merely a
  // name that shares the start.
  const std::vector<std::string> names = {"_record_000003", "_record_000500", "_record_000900",
                                          "_record_000990", "_record_000999", "@fast_call@8"};
  std::vector<testing::ArchiveSymbol> index;
  for (const std::string& name : names) index.emplace_back(name, 0);
  const std::string path =
      Write(testing::WriteWindowsArchive({{.name = "a.obj", .data = ObjectDefining(names)}}, index));
  const struct {
    const char* asked;
    const char* first;
  } cases[] = {
      {"recrod_000003", "_record_000003"},   // two neighbours swapped
      {"record_00003", "_record_000003"},    // a byte left out
      {"record_0000003", "_record_000003"},  // a byte added
      {"record_000103", "_record_000003"},   // a byte replaced
      {"_record_00003", "_record_000003"},   // decorated as asked
      {"fats_call", "@fast_call@8"},         // a fastcall name's decoration
  };
  for (const auto& c : cases) {
    const std::string text = Defines(c.asked, path);
    // The text runs from the heading to the line end after the name, so the expected name must be
    // the first offered and must match in full.
    EXPECT_NE(text.find(std::string("相近的符号：\r\n1：\t") + c.first + "\r\n"), std::string::npos) << c.asked << "\n" << text;
  }
}

TEST_F(ByteBuiltLibrary, SecondLinkerMemberOutOfOrderIsFlaggedAndStillSearched) {
  testing::ArchiveLayout layout;
  std::vector<std::uint8_t> bytes = testing::WriteWindowsArchive(
      {{.name = "a.obj", .data = ObjectDefining({"_aa", "_bb"})}}, {{"_aa", 0}, {"_bb", 0}}, &layout);
  // Swap the two names of the second linker member: "_aa\0_bb\0" -> "_bb\0_aa\0".
  const std::string names("_aa\0_bb\0", 8);
  const auto at = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(layout.secondLinkerOffset), bytes.end(),
                              names.begin(), names.end());
  // Writing through the end iterator would be undefined, so the test stops here if the names
  // weren't found.
  ASSERT_NE(at, bytes.end());
  // Both names have three letters and both belong to the one member, so after the swap each row
  // still leads to the right object. Only the order of the names is wrong.
  std::copy_n("_bb\0_aa\0", 8, at);
  const std::string path = Write(bytes);
  EXPECT_NE(Summary(path).find("  第二链接器成员按名称排序：否"), std::string::npos);
  bool found = false;
  // A binary search needs sorted names and could miss _aa here. The look-up must notice this, sort
  // the names itself and say so in its text.
  const std::string text = Defines("_aa", path, &found);
  EXPECT_TRUE(found) << text;
  EXPECT_NE(text.find("查找方式：第二链接器成员（未按名称排序，已另行排序后查找）\r\n"), std::string::npos) << text;
}

// Every cut of an archive: the summary and the look-up read only what is
// there and say what they can.
TEST_F(ByteBuiltLibrary, EveryTruncationIsReadWithoutHarm) {
  const std::vector<std::uint8_t> bytes = testing::WriteWindowsArchive(
      {{.name = "a_member_with_a_long_name.obj", .data = ObjectDefining({"_x", "?y@@YAXXZ"})},
       {.name = "b.obj", .data = ObjectDefining({"_z"})}},
      {{"_x", 0}, {"?y@@YAXXZ", 0}, {"_z", 1}});
  Demangler demangler;
  // Starts at an empty view and includes the full size, so the whole archive is read as well as
  // each shorter part of it.
  for (std::size_t size = 0; size <= bytes.size(); ++size) {
    const ByteView view(bytes.data(), size);
    const LibrarySummary summary = SummariseLibrary(view);
    const SymbolIndex index = SymbolIndex::Read(view);
    for (const IndexedSymbol& row : LookUpSymbol(index, "z", demangler).matches) {
      // The result isn't used: the call is made so that the member's symbol table is read at each
      // cut too. A row may lead to a member that is no longer there, hence the test first.
      if (const auto member = ObjectMemberAt(view, row.memberOffset)) FindMemberSymbol(member->data, row.name);
    }
    testing::TestPage page;
    Report report(page.page);
    // The report is produced as well, since a summary of a cut archive must also be printable; its
    // text isn't compared.
    ReportLibrarySummary(summary, report);
    // The whole archive has three public symbols, so a cut may lose some but must not make up
    // more.
    EXPECT_EQ(summary.publicSymbols <= 3, true) << size;
  }
}

// Scripts rely on these statuses: 0 when the name is defined, 1 when it isn't or is empty, and 2
// when an argument is missing.
TEST(DefinesTool, ExitStatusTellsWhetherTheNameIsDefined) {
  TempDir dir;
  const std::string path = (dir / "t.lib").string();
  testing::WriteFile(path, testing::WriteWindowsArchive({{.name = "a.obj", .data = ObjectDefining({"_here"})}}, {{"_here", 0}}));
  const std::string tool = VELMORA_REPORT_TOOL;
  const auto defined = testing::RunCommand(tool + " defines here " + path);
  EXPECT_EQ(defined.exitCode, 0);
  EXPECT_NE(defined.output.find("1：\t_here\n  成员：1.a.obj\n"), std::string::npos) << defined.output;
  EXPECT_EQ(testing::RunCommand(tool + " defines elsewhere " + path).exitCode, 1);
  // An empty name is asked for, not looked up.
  const auto empty = testing::RunCommand(tool + " defines '' " + path);
  EXPECT_EQ(empty.exitCode, 1);
  // Compared in full, so the message must be the whole output, with no report before it and no
  // line end after it.
  EXPECT_EQ(empty.output, "请输入要查找的符号名");
  // With one argument too few the path is taken for the name and no library is left, which is a
  // wrong call and not a name that wasn't found.
  EXPECT_EQ(testing::RunCommand(tool + " defines " + path + " 2>/dev/null").exitCode, 2);
  const auto summary = testing::RunCommand(tool + " --offsets summary " + path);
  EXPECT_EQ(summary.exitCode, 0);
  // Only the end of the line is looked for, because with --offsets a line's text can have a byte
  // range in front of it.
  EXPECT_NE(summary.output.find("公共符号：1个\n"), std::string::npos) << summary.output;
}

}  // namespace
}  // namespace velmora
