// The link check against the real linker: each scenario's objects and
// libraries are made here by clang-19 (also in cl mode), llvm-lib-19 and
// llvm-mc through clang; the members the model loads must be those that
// `lld-link-19 /verbose` says it loads ("Loaded ... for ..."), in the same
// order, and its verdict must agree with lld-link's exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "coff/machine.h"
#include "core/demangle.h"
#include "link/link_model.h"
#include "link/link_report.h"
#include "archive_writer.h"
#include "bytes.h"
#include "coff_builder.h"
#include "report_harness.h"

namespace velmora::link {
namespace {

using testing::Lines;
using testing::RunCommand;
using testing::RunTool;
using testing::ShellQuoted;
using testing::TempDir;

// The i686 target puts an underscore before a C name, so `a1` in a source below is `_a1` in its
// object; the x86_64 target adds none. Several scenarios rest on that difference. Compile adds the
// source and `-o` after the `-c`.
constexpr const char* kI386 = "clang-19 --target=i686-pc-windows-msvc -c";
constexpr const char* kX64 = "clang-19 --target=x86_64-pc-windows-msvc -c";
// The linker's prefix for the pointer to an imported function. Cutting it from `__imp__imported`
// leaves `_imported`, which still has its i386 underscore.
constexpr std::string_view kImportPrefix = "__imp_";

// A text to write to disk as it stands, under a name relative to the scenario's folder. Both
// pointers are to string literals in Scenarios(), so copying a scenario copies no source text.
struct Source {
  const char* name;
  const char* text;
};

// One link, told once for both linkers: CheckScenario feeds it to the model and RunLld to
// lld-link. Entries are filled by position, so the order of the fields is part of every entry in
// Scenarios(); a new field belongs at the end, with a default, as `lldStops` has.
struct Scenario {
  const char* title;
  std::vector<Source> sources;
  std::vector<std::string> commands;  // run in the scenario's folder, in order
  // Names relative to the scenario's folder. Their order matters, as it settles which library is
  // searched first and so the order of the loads.
  std::vector<std::string> inputs;    // the link's inputs, in order
  std::string entry;                  // empty: a DLL without an entry point
  // Also relative to the scenario's folder. Leaving this empty makes RunLld pass /nodefaultlib, so
  // default libraries named in the objects then count for nothing in lld-link's verdict.
  std::vector<std::string> libraryFolders;
  // The verdict expected of the model. It is compared apart from lld-link's own, so a scenario
  // that both judge alike but for the wrong outcome still fails.
  bool links = false;
  // Runs last, on the finished model. It returns void because the ASSERT macros need that; a
  // failed one leaves this function and not the test around it.
  std::function<void(const LinkModel&)> check;
  // lld-link stops at its first error, while reading a member: it loads a
  // start of what the check loads.
  bool lldStops = false;
};

// Only puts the command line together; MakeScenario runs it. `source` goes in unquoted, so it may
// carry flags before the file name: "-O0 inl1.cpp" gives "... -c -O0 inl1.cpp -o inl1.obj".
std::string Compile(const char* compiler, const std::string& source, const std::string& object) {
  return std::string(compiler) + " " + source + " -o " + object;
}

// "Loaded lib.lib(m.obj) for _f" for each library member the model loads,
// a C++ name in its readable form as lld-link writes it. lld-link writes
// such a line for objects only: a short import member it reads says
// "Reading sample.dll" alone.
std::vector<std::string> ModelLoads(const LinkModel& model) {
  Demangler demangler;
  std::vector<std::string> loads;
  for (std::size_t i = 0; i < model.loaded.size(); ++i) {
    // A negative offset means there is no member header, so this is an object given to the link
    // directly. lld-link writes no "Loaded" line for those, and one here would shift the whole
    // comparison.
    if (model.loaded[i].headerOffset < 0) continue;
    // The member name of a short import is its DLL, which gives "Reading sample.dll". RunLld cuts
    // lld-link's line to the same form, so the two lists compare as plain strings.
    if (model.loaded[i].shortImport) {
      loads.push_back("Reading " + std::string(model.loaded[i].memberName));
      continue;
    }
    const std::string& symbol = model.loaded[i].forSymbol;
    // Empty when the symbol has no readable form, as with the C name `_c1`; the raw symbol is then
    // used below.
    std::string readable(demangler.Demangle(symbol));
    // lld-link spells out an import pointer too: `__imp__imported` becomes "__declspec(dllimport)
    // _imported". This is tried after the demangler has given nothing, so a name it can read keeps
    // its own form.
    if (readable.empty() && symbol.starts_with(kImportPrefix)) {
      readable = "__declspec(dllimport) " + symbol.substr(kImportPrefix.size());
    }
    // For the last load of the first scenario this gives "Loaded one.lib(c1.obj) for _c1".
    loads.push_back("Loaded " + MemberTitle(model, i) + " for " + (readable.empty() ? symbol : readable));
  }
  return loads;
}

// What lld-link did, cut down to what the model can be compared with. The whole output is kept as
// well, to be shown when a comparison fails.
struct LldRun {
  bool links = false;
  std::vector<std::string> loads;
  std::string output;
};

// Runs the real linker in the scenario's folder and reads its loads back from the verbose output.
// The objects and libraries must be there already, so CheckScenario comes first.
LldRun RunLld(const TempDir& dir, const Scenario& scenario) {
  // The change of folder lets inputs be given by their bare names. lld-link then prints
  // "one.lib(c1.obj)" with no path before it, the form MemberTitle gives.
  std::string command = "cd " + ShellQuoted(dir.path().string()) +
                        " && lld-link-19 /verbose /out:out.exe /subsystem:console";
  command += scenario.entry.empty() ? " /dll /noentry" : " /entry:" + scenario.entry;
  // A default library that is nowhere is an error to lld-link, and none to
  // the check; where no folder is given, there is none to look in.
  if (scenario.libraryFolders.empty()) command += " /nodefaultlib";
  // Options come before the inputs, and the inputs keep the scenario's order, which is the order
  // lld-link takes them in.
  for (const std::string& folder : scenario.libraryFolders) command += " /libpath:" + folder;
  for (const std::string& input : scenario.inputs) command += " " + input;
  // Errors go to the other stream, so both are merged; otherwise a failed comparison would show
  // the loads without the reason for the stop.
  const testing::CommandRun run = RunCommand(command + " 2>&1");
  LldRun lld;
  lld.links = run.exitCode == 0;
  lld.output = run.output;
  for (const std::string& line : Lines(run.output)) {
    const std::size_t at = line.find("Loaded ");
    // Drops the program's own prefix and keeps the line from "Loaded" on, to match the strings
    // ModelLoads builds.
    if (at != std::string::npos) lld.loads.push_back(line.substr(at));
    // A member read with no "Loaded" line: a short import member.
    const std::size_t reading = line.find(": Reading ");
    // Three kinds of "Reading" lines are passed over: members with their library in parentheses,
    // files with a path, and the inputs themselves. ": Reading " is ten characters long, so
    // `reading + 10` is where the name starts; "Reading main.obj" is dropped as an input, while
    // "Reading sample.dll" stays.
    if (reading != std::string::npos && line.find_first_of("(/") == std::string::npos &&
        std::find(scenario.inputs.begin(), scenario.inputs.end(), line.substr(reading + 10)) == scenario.inputs.end()) {
      // Two characters on, past the colon and the space, so that the kept text starts with
      // "Reading".
      lld.loads.push_back(line.substr(reading + 2));
    }
  }
  return lld;
}

// Writes the sources, then runs the commands, each of which may use what an earlier one made:
// libraries are built from objects compiled before them. ASSERT_NE needs a function that returns
// void, which is why this hands nothing back.
void MakeScenario(const TempDir& dir, const Scenario& scenario) {
  for (const Source& source : scenario.sources) {
    std::FILE* f = std::fopen((dir / source.name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(source.text, f);
    std::fclose(f);
  }
  // Made before the commands run, because one scenario writes its libraries into this folder with
  // `/out:deflibs/...`. In the others it stays empty.
  std::filesystem::create_directories(dir / "deflibs");
  // Each command gets its own `cd`, so the relative names in it resolve in the scenario's folder
  // and not where the test was started.
  for (const std::string& command : scenario.commands) RunTool("cd " + ShellQuoted(dir.path().string()) + " && " + command);
}

// Builds the scenario's files and runs the model on them. The model works inside the test's
// process, whose folder stays as it is, so inputs and library folders become full paths here,
// while RunLld changes folder in its shell and passes them as written.
LinkModel CheckScenario(const TempDir& dir, const Scenario& scenario) {
  MakeScenario(dir, scenario);
  std::vector<std::string> paths;
  for (const std::string& input : scenario.inputs) paths.push_back((dir / input).string());
  LinkOptions options;
  for (const std::string& folder : scenario.libraryFolders) options.libraryFolders.push_back((dir / folder).string());
  // An empty entry leaves the option as LinkOptions sets it, in place of asking for a symbol with
  // an empty name.
  if (!scenario.entry.empty()) options.entry = scenario.entry;
  return CheckLink(paths, options);
}

// Builds the whole list anew at each call. Positions in it have a meaning: the report tool's tests
// below take scenarios 0, 1 and 3 by number, so a new one goes at the end, or those numbers must
// change with it.
std::vector<Scenario> Scenarios() {
  std::vector<Scenario> all;
  // The chain goes back on itself: main needs `a1` and `b1` from one.lib, these need `a2` and `b2`
  // from two.lib, and `a2` needs `c1` from one.lib again. A linker that reads each library once,
  // in order, would leave `_c1` unresolved.
  all.push_back({"a chain of members loading each other across two libraries",
                 {{"main.c", "void a1(void); void b1(void);\nvoid start(void) { a1(); b1(); }\n"},
                  {"a1.c", "void a2(void);\nvoid a1(void) { a2(); }\n"},
                  {"b1.c", "void b2(void);\nvoid b1(void) { b2(); }\n"},
                  {"c1.c", "void c1(void) {}\n"},
                  {"a2.c", "void c1(void);\nvoid a2(void) { c1(); }\n"},
                  {"b2.c", "void b2(void) {}\n"}},
                 {Compile(kI386, "main.c", "main.obj"), Compile(kI386, "a1.c", "a1.obj"), Compile(kI386, "b1.c", "b1.obj"),
                  Compile(kI386, "c1.c", "c1.obj"), Compile(kI386, "a2.c", "a2.obj"), Compile(kI386, "b2.c", "b2.obj"),
                  "llvm-lib-19 /out:one.lib a1.obj b1.obj c1.obj", "llvm-lib-19 /out:two.lib a2.obj b2.obj"},
                 {"main.obj", "one.lib", "two.lib"},
                 "start",
                 {},
                 true,
                 [](const LinkModel& model) {
                   // main.obj and the five library members. The size is asserted, not just
                   // expected, because index 5 is read next.
                   ASSERT_EQ(model.loaded.size(), 6u);
                   // c1 was asked for by two.lib's a2, after one.lib had been read.
                   EXPECT_EQ(MemberTitle(model, 5), "one.lib(c1.obj)");
                   // Set only when another member's reference caused the load, so it is checked
                   // before it is followed. It is an index into `loaded`.
                   ASSERT_TRUE(model.loaded[5].askedBy);
                   EXPECT_EQ(MemberTitle(model, *model.loaded[5].askedBy), "two.lib(a2.obj)");
                   // No machine is given in the options, so the model has to find the target from
                   // the inputs.
                   EXPECT_EQ(model.target, coff::kMachineI386);
                 }});
  // `detect_mismatch` leaves a key and a value in the object as a linker directive, and the two
  // objects give one key different values. /Zl keeps the C runtime's library names out of the
  // objects, so that the mismatch is the one problem. It shows up when helper.obj is read, which
  // is where lld-link stops.
  all.push_back({"a RuntimeLibrary mismatch between an object and a loaded member",
                 {{"main.c", "#pragma detect_mismatch(\"RuntimeLibrary\", \"MT_StaticRelease\")\n"
                             "void helper(void);\nvoid start(void) { helper(); }\n"},
                  {"helper.c", "#pragma detect_mismatch(\"RuntimeLibrary\", \"MD_DynamicRelease\")\n"
                               "void helper(void) {}\n"}},
                 {"clang-19 --driver-mode=cl --target=i686-pc-windows-msvc /c /Zl /MT main.c /Fo:main.obj",
                  "clang-19 --driver-mode=cl --target=i686-pc-windows-msvc /c /Zl /MD helper.c /Fo:helper.obj",
                  "llvm-lib-19 /out:third.lib helper.obj"},
                 {"main.obj", "third.lib"},
                 "start",
                 {},
                 false,
                 [](const LinkModel& model) {
                   // One key gives one mismatch, however many values it has. The values stand in
                   // the order they were met: main.obj's first, then that of the member loaded for
                   // `_helper`.
                   ASSERT_EQ(model.mismatches.size(), 1u);
                   const Mismatch& m = model.mismatches[0];
                   EXPECT_EQ(m.key, "RuntimeLibrary");
                   ASSERT_EQ(m.values.size(), 2u);
                   EXPECT_EQ(m.values[0].value, "MT_StaticRelease");
                   EXPECT_EQ(MemberTitle(model, m.values[0].members.at(0).member), "main.obj");
                   EXPECT_EQ(m.values[1].value, "MD_DynamicRelease");
                   EXPECT_EQ(MemberTitle(model, m.values[1].members.at(0).member), "third.lib(helper.obj)");
                   // The directive's own words are the bytes.
                   const ByteView bytes = m.values[1].members[0].bytes;
                   // The view carries a length and promises no closing zero byte, so the string is
                   // built from pointer and size.
                   EXPECT_NE(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()).find("MD_DynamicRelease"),
                             std::string::npos);
                 },
                 true});
  // third.lib now holds a member with the other value, but nothing refers to `_unused`, so it
  // stays out of the link and its value must not be compared. The two loaded are main.obj and
  // helper.obj.
  all.push_back({"the same mismatch in a member never loaded",
                 {{"main.c", "#pragma detect_mismatch(\"RuntimeLibrary\", \"MT_StaticRelease\")\n"
                             "void helper(void);\nvoid start(void) { helper(); }\n"},
                  {"helper.c", "#pragma detect_mismatch(\"RuntimeLibrary\", \"MT_StaticRelease\")\nvoid helper(void) {}\n"},
                  {"unused.c", "#pragma detect_mismatch(\"RuntimeLibrary\", \"MD_DynamicRelease\")\nvoid unused(void) {}\n"}},
                 {"clang-19 --driver-mode=cl --target=i686-pc-windows-msvc /c /Zl /MT main.c /Fo:main.obj",
                  "clang-19 --driver-mode=cl --target=i686-pc-windows-msvc /c /Zl /MT helper.c /Fo:helper.obj",
                  "clang-19 --driver-mode=cl --target=i686-pc-windows-msvc /c /Zl /MD unused.c /Fo:unused.obj",
                  "llvm-lib-19 /out:third.lib helper.obj unused.obj"},
                 {"main.obj", "third.lib"},
                 "start",
                 {},
                 true,
                 [](const LinkModel& model) {
                   EXPECT_TRUE(model.mismatches.empty());
                   EXPECT_EQ(model.loaded.size(), 2u);
                 }});
  // Two near misses for `_missing`. The __stdcall build is decorated with its argument bytes, one
  // int making `_missing@4`, and the x64 build has no underscore, making `missing`. Neither name
  // matches, so neither member is loaded; the model still has to offer both as other forms found
  // in the libraries.
  all.push_back({"an unresolved symbol, defined only as __stdcall and for x64",
                 {{"main.c", "void missing(int);\nvoid start(void) { missing(1); }\n"},
                  {"std.c", "void __stdcall missing(int x) { (void)x; }\n"},
                  {"x64.c", "void missing(int x) { (void)x; }\n"}},
                 {Compile(kI386, "main.c", "main.obj"), Compile(kI386, "std.c", "std.obj"), Compile(kX64, "x64.c", "x64.obj"),
                  "llvm-lib-19 /out:std.lib std.obj", "llvm-lib-19 /out:x64.lib x64.obj"},
                 {"main.obj", "std.lib", "x64.lib"},
                 "start",
                 {},
                 false,
                 [](const LinkModel& model) {
                   ASSERT_EQ(model.unresolved.size(), 1u);
                   const Unresolved& u = model.unresolved[0];
                   EXPECT_EQ(u.name, "_missing");
                   ASSERT_EQ(u.references.size(), 1u);
                   EXPECT_EQ(MemberTitle(model, u.references[0].member), "main.obj");
                   // Name and member are joined into one string so that a single search checks the
                   // pair. The order of the forms is left open.
                   std::vector<std::string> forms;
                   for (const OtherDefinition& form : u.otherForms) forms.push_back(form.name + " " + form.memberName);
                   EXPECT_NE(std::find(forms.begin(), forms.end(), "_missing@4 std.obj"), forms.end());
                   EXPECT_NE(std::find(forms.begin(), forms.end(), "missing x64.obj"), forms.end());
                 }});
  // Nothing asks both.lib for `_twice`, since main.obj defines it. both.obj comes in for `_other`
  // and brings its own `_twice` along, and two strong definitions clash. `first` is the one met
  // first, from main.obj.
  all.push_back({"a strong definition twice: in an object and in a member loaded for another name",
                 {{"main.c", "void other(void);\nvoid twice(void) {}\nvoid start(void) { other(); }\n"},
                  {"both.c", "void twice(void) {}\nvoid other(void) {}\n"}},
                 {Compile(kI386, "main.c", "main.obj"), Compile(kI386, "both.c", "both.obj"),
                  "llvm-lib-19 /out:both.lib both.obj"},
                 {"main.obj", "both.lib"},
                 "start",
                 {},
                 false,
                 [](const LinkModel& model) {
                   ASSERT_EQ(model.duplicates.size(), 1u);
                   const Duplicate& d = model.duplicates[0];
                   EXPECT_EQ(d.name, "_twice");
                   EXPECT_EQ(d.kind, DuplicateKind::Strong);
                   EXPECT_EQ(MemberTitle(model, d.first.member), "main.obj");
                   EXPECT_EQ(MemberTitle(model, d.second.member), "both.lib(both.obj)");
                 }});
  // Each object carries its own copy of `twice`, as -O0 keeps the call from being inlined. The
  // copies are COMDATs of which the linker keeps one, so they are no clash. The names here are C++
  // names, which makes ModelLoads go through the demangler.
  all.push_back({"a COMDAT inline function in two members is no duplicate",
                 {{"main.cpp", "int use1(int); int use2(int);\nextern \"C\" int start() { return use1(1) + use2(2); }\n"},
                  {"inl1.cpp", "inline int twice(int x) { return 2 * x; }\nint use1(int y) { return twice(y); }\n"},
                  {"inl2.cpp", "inline int twice(int x) { return 2 * x; }\nint use2(int y) { return twice(y) + 1; }\n"}},
                 {Compile(kI386, "main.cpp", "main.obj"), Compile(kI386, "-O0 inl1.cpp", "inl1.obj"),
                  Compile(kI386, "-O0 inl2.cpp", "inl2.obj"), "llvm-lib-19 /out:inline.lib inl1.obj inl2.obj"},
                 {"main.obj", "inline.lib"},
                 "start",
                 {},
                 true,
                 [](const LinkModel& model) {
                   EXPECT_TRUE(model.duplicates.empty());
                   EXPECT_EQ(model.loaded.size(), 3u);
                 }});
  // The names are chosen to meet across machines: `_wide` gains an underscore on i386, and
  // `__wide` gains none on x64, so both objects say `__wide`. The member is therefore loaded by
  // name, and only then does its machine stand out.
  all.push_back({"an x64 member in an i386 link",
                 {{"main.c", "void _wide(void);\nvoid start(void) { _wide(); }\n"}, {"wide.c", "void __wide(void) {}\n"}},
                 {Compile(kI386, "main.c", "main.obj"), Compile(kX64, "wide.c", "wide.obj"),
                  "llvm-lib-19 /machine:x64 /out:wide.lib wide.obj"},
                 {"main.obj", "wide.lib"},
                 "start",
                 {},
                 false,
                 [](const LinkModel& model) {
                   // Holds indexes into `loaded`: the member counts as loaded, and is reported
                   // besides.
                   ASSERT_EQ(model.otherMachine.size(), 1u);
                   EXPECT_EQ(MemberTitle(model, model.otherMachine[0]), "wide.lib(wide.obj)");
                   EXPECT_EQ(model.loaded[model.otherMachine[0]].machine, coff::kMachineAmd64);
                 }});
  // clang marks the objects it compiles from C for i386 as fit for SafeSEH, while this
  // hand-written assembly carries no such mark. An i386 link wants the mark from every object, so
  // one plain member is enough to fail it.
  all.push_back({"an i386 member built without SafeSEH",
                 {{"main.c", "void plain(void);\nvoid start(void) { plain(); }\n"},
                  {"plain.s", "  .text\n  .globl _plain\n_plain:\n  ret\n"}},
                 {Compile(kI386, "main.c", "main.obj"), Compile(kI386, "plain.s", "plain.obj"),
                  "llvm-lib-19 /out:plain.lib plain.obj"},
                 {"main.obj", "plain.lib"},
                 "start",
                 {},
                 false,
                 [](const LinkModel& model) {
                   ASSERT_EQ(model.noSafeSeh.size(), 1u);
                   EXPECT_EQ(MemberTitle(model, model.noSafeSeh[0].member), "plain.lib(plain.obj)");
                 }});
  // weak.obj is an input of its own and offers `_hook` as a weak external with a default. That is
  // enough to settle the name, so strong.lib's member stays out even though it has a strong
  // definition: two loads, not three.
  all.push_back({"a weak external takes its default, and loads no member for its name",
                 {{"main.c", "void hook(void);\nvoid start(void) { hook(); }\n"},
                  {"weak.c", "__attribute__((weak)) void hook(void) {}\n"},
                  {"strong.c", "void hook(void) {}\n"}},
                 {Compile(kI386, "main.c", "main.obj"), Compile(kI386, "weak.c", "weak.obj"),
                  Compile(kI386, "strong.c", "strong.obj"), "llvm-lib-19 /out:strong.lib strong.obj"},
                 {"main.obj", "weak.obj", "strong.lib"},
                 "start",
                 {},
                 true,
                 [](const LinkModel& model) {
                   EXPECT_EQ(model.loaded.size(), 2u);
                   ASSERT_EQ(model.fallBacks.size(), 1u);
                   EXPECT_EQ(model.fallBacks[0].name, "_hook");
                   EXPECT_EQ(MemberTitle(model, model.fallBacks[0].place.member), "weak.obj");
                 }});
  // No input defines `_hook`, so the alternate name steps in, and that name is itself still to be
  // found. The member must be loaded for `_hook_default`, the name looked up in the library, and
  // not for `_hook`.
  all.push_back({"/ALTERNATENAME loads its default from a library",
                 {{"main.c", "#pragma comment(linker, \"/alternatename:_hook=_hook_default\")\n"
                             "void hook(void);\nvoid start(void) { hook(); }\n"},
                  {"fallback.c", "void hook_default(void) {}\n"}},
                 {Compile(kI386, "main.c", "main.obj"), Compile(kI386, "fallback.c", "fallback.obj"),
                  "llvm-lib-19 /out:fallback.lib fallback.obj"},
                 {"main.obj", "fallback.lib"},
                 "start",
                 {},
                 true,
                 [](const LinkModel& model) {
                   ASSERT_EQ(model.loaded.size(), 2u);
                   EXPECT_EQ(model.loaded[1].forSymbol, "_hook_default");
                   ASSERT_EQ(model.fallBacks.size(), 1u);
                 }});
  // The library names stand in main.obj without an extension, and ".lib" is added: "extra" is
  // looked for as extra.lib in deflibs. Despite its name, nowhere.lib is made there too, since
  // lld-link would fail on a default library it can't find. Both libraries hold `_forced`, but one
  // copy is loaded: main.obj, helper.obj and forced.obj make three.
  all.push_back({"/DEFAULTLIB found through a library folder, /INCLUDE forcing a member",
                 {{"main.c", "#pragma comment(lib, \"extra\")\n#pragma comment(lib, \"nowhere\")\n"
                             "#pragma comment(linker, \"/include:_forced\")\n"
                             "void helper(void);\nvoid start(void) { helper(); }\n"},
                  {"helper.c", "void helper(void) {}\n"},
                  {"forced.c", "void forced(void) {}\n"}},
                 {Compile(kI386, "main.c", "main.obj"), Compile(kI386, "helper.c", "helper.obj"),
                  Compile(kI386, "forced.c", "forced.obj"), "llvm-lib-19 /out:deflibs/extra.lib helper.obj forced.obj",
                  "llvm-lib-19 /out:deflibs/nowhere.lib forced.obj"},
                 {"main.obj"},
                 "start",
                 {"deflibs"},
                 true,
                 [](const LinkModel& model) {
                   ASSERT_EQ(model.defaultLibraries.size(), 2u);
                   EXPECT_EQ(model.defaultLibraries[0].name, "extra.lib");
                   // `file` is an index into `model.files`, set when the library was found, so it
                   // is checked before it is used.
                   ASSERT_TRUE(model.defaultLibraries[0].file);
                   EXPECT_TRUE(model.files[*model.defaultLibraries[0].file].defaultLibrary);
                   ASSERT_EQ(model.loaded.size(), 3u);
                 }});
  // Each name is defined in both objects under another COMDAT rule. `sized` is one byte (ret)
  // against two (nop, ret), so the sizes differ. `exact` is two bytes in both, but nop against
  // int3, so the contents differ. `biggest` is one byte against two, which is allowed: the larger
  // is taken and nothing is reported. That leaves two duplicates.
  all.push_back({"COMDAT selections: same size and exact match compared, largest taken",
                 {{"main.s", "  .text\n  .globl start\nstart:\n  call sized\n  call exact\n  call biggest\n  ret\n"},
                  {"one.s", "  .section .text$sized,\"xr\",same_size,sized\n  .globl sized\nsized:\n  ret\n"
                            "  .section .text$exact,\"xr\",same_contents,exact\n  .globl exact\nexact:\n  nop\n  ret\n"
                            "  .section .text$biggest,\"xr\",largest,biggest\n  .globl biggest\nbiggest:\n  ret\n"},
                  {"two.s", "  .section .text$sized,\"xr\",same_size,sized\n  .globl sized\nsized:\n  nop\n  ret\n"
                            "  .section .text$exact,\"xr\",same_contents,exact\n  .globl exact\nexact:\n  int3\n  ret\n"
                            "  .section .text$biggest,\"xr\",largest,biggest\n  .globl biggest\nbiggest:\n  nop\n  ret\n"
                            "  .text\n  .globl two\ntwo:\n  ret\n"}},
                 {Compile(kX64, "main.s", "main.obj"), Compile(kX64, "one.s", "one.obj"), Compile(kX64, "two.s", "two.obj")},
                 {"main.obj", "one.obj", "two.obj"},
                 "start",
                 {},
                 false,
                 [](const LinkModel& model) {
                   ASSERT_EQ(model.duplicates.size(), 2u);
                   EXPECT_EQ(model.duplicates[0].name, "sized");
                   EXPECT_EQ(model.duplicates[0].kind, DuplicateKind::SizeDiffers);
                   EXPECT_EQ(model.duplicates[1].name, "exact");
                   EXPECT_EQ(model.duplicates[1].kind, DuplicateKind::ContentDiffers);
                 }});
  // Without /Zl the objects name their runtime: /MT asks for libcmt.lib and /MD for msvcrt.lib,
  // and both ask for oldnames.lib.
  all.push_back({"two C runtimes asked for: a warning, which stops nothing",
                 {{"main.c", "void helper(void);\nvoid start(void) { helper(); }\n"},
                  {"helper.c", "void helper(void) {}\n"}},
                 {"clang-19 --driver-mode=cl --target=i686-pc-windows-msvc /c /MT main.c /Fo:main.obj",
                  "clang-19 --driver-mode=cl --target=i686-pc-windows-msvc /c /MD helper.c /Fo:helper.obj",
                  "llvm-lib-19 /out:helper.lib helper.obj"},
                 {"main.obj", "helper.lib"},
                 "start",
                 {},
                 true,
                 [](const LinkModel& model) {
                   EXPECT_TRUE(model.severalRuntimes);
                   std::vector<std::string> names;
                   for (const DefaultLibrary& library : model.defaultLibraries) {
                     // Folds the two flags into the name, so one comparison covers names, order
                     // and flags. oldnames.lib is asked for twice and listed once, and with no
                     // library folder given none is marked as found.
                     names.push_back(library.name + (library.cRuntime ? " runtime" : "") + (library.file ? " found" : ""));
                   }
                   EXPECT_EQ(names, (std::vector<std::string>{"libcmt.lib runtime", "oldnames.lib", "msvcrt.lib runtime"}));
                 }});
  // The entry is given as `start`, but the only definition is `_start@4`, with the four bytes of
  // its int argument. main.obj refers to nothing, so entry.obj can be loaded for the entry point
  // alone.
  all.push_back({"the entry point found by its __stdcall decoration, in a library",
                 {{"main.c", "int unused_helper(void) { return 0; }\n"},
                  {"entry.c", "int __stdcall start(int x) { return x; }\n"}},
                 {Compile(kI386, "main.c", "main.obj"), Compile(kI386, "entry.c", "entry.obj"),
                  "llvm-lib-19 /out:entry.lib entry.obj"},
                 {"main.obj", "entry.lib"},
                 "start",
                 {},
                 true,
                 [](const LinkModel& model) {
                   ASSERT_EQ(model.loaded.size(), 2u);
                   EXPECT_EQ(model.loaded[1].forSymbol, "_start@4");
                   EXPECT_TRUE(model.unresolved.empty());
                 }});
  // The two calls need different symbols from one import library: `imported` is declared dllimport
  // and goes through the pointer `__imp__imported`, while `thunked` is a plain call to `_thunked`.
  // `unused` is exported too, but nothing asks for it.
  all.push_back({"an import library of short import members: the import's address and its thunk",
                 {{"main.c", "__declspec(dllimport) void imported(void);\nvoid thunked(void);\n"
                             "void start(void) { imported(); thunked(); }\n"},
                  {"sample.def", "LIBRARY sample.dll\nEXPORTS\nimported\nthunked\nunused\n"}},
                 {Compile(kI386, "main.c", "main.obj"), "llvm-dlltool-19 -m i386 -d sample.def -l sample.lib"},
                 {"main.obj", "sample.lib"},
                 "start",
                 {},
                 true,
                 [](const LinkModel& model) {
                   // At least three: main.obj and the two imports. The bound is open because an
                   // import library also holds members that are ordinary objects.
                   ASSERT_GE(model.loaded.size(), 3u);
                   EXPECT_EQ(model.loaded[1].forSymbol, "__imp__imported");
                   EXPECT_TRUE(model.loaded[1].shortImport);
                   // A short import member is no object and has no place for the SafeSEH mark, so
                   // the missing mark must not be held against it.
                   EXPECT_TRUE(model.noSafeSeh.empty());
                 }});
  // main.obj gives `_hook` the default `_one`, and other.obj, loaded later from the library, gives
  // it `_two`. The conflict comes in the same form as a mismatch: the key is the name, the values
  // are its defaults in the order they were met.
  all.push_back({"/ALTERNATENAME giving one name two defaults",
                 {{"main.c", "#pragma comment(linker, \"/alternatename:_hook=_one\")\n"
                             "void hook(void); void other(void);\nvoid one(void) {}\nvoid start(void) { hook(); other(); }\n"},
                  {"other.c", "#pragma comment(linker, \"/alternatename:_hook=_two\")\nvoid other(void) {}\n"}},
                 {Compile(kI386, "main.c", "main.obj"), Compile(kI386, "other.c", "other.obj"),
                  "llvm-lib-19 /out:other.lib other.obj"},
                 {"main.obj", "other.lib"},
                 "start",
                 {},
                 false,
                 [](const LinkModel& model) {
                   ASSERT_EQ(model.alternateNameConflicts.size(), 1u);
                   const Mismatch& conflict = model.alternateNameConflicts[0];
                   EXPECT_EQ(conflict.key, "_hook");
                   ASSERT_EQ(conflict.values.size(), 2u);
                   EXPECT_EQ(conflict.values[0].value, "_one");
                   EXPECT_EQ(MemberTitle(model, conflict.values[1].members.at(0).member), "other.lib(other.obj)");
                 },
                 true});
  return all;
}

// The parameter is a position in Scenarios(), so a failing test is named by its number; the trace
// in the test adds the title.
class LinkScenarioTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LinkScenarioTest, LoadsAndVerdictAgreeWithLldLink) {
  // Taken by value, because the list is a temporary that is gone at the end of this statement.
  const Scenario scenario = Scenarios()[GetParam()];
  SCOPED_TRACE(scenario.title);
  const TempDir dir;
  // This also builds the files that RunLld needs, so the two calls can't change places.
  const LinkModel model = CheckScenario(dir, scenario);
  const LldRun lld = RunLld(dir, scenario);
  const std::vector<std::string> loads = ModelLoads(model);
  if (scenario.lldStops) {
    // The length is asserted first because std::equal, given three iterators, reads as many
    // entries from `loads` as lld-link has.
    ASSERT_LE(lld.loads.size(), loads.size()) << lld.output;
    EXPECT_TRUE(std::equal(lld.loads.begin(), lld.loads.end(), loads.begin())) << lld.output;
  } else {
    // Compares order as well as content: the same members loaded in another order fail.
    EXPECT_EQ(loads, lld.loads) << lld.output;
  }
  // Both comparisons are needed: the first holds the model to lld-link, the second holds it to
  // what the scenario was written to show.
  EXPECT_EQ(model.Links(), lld.links) << lld.output;
  EXPECT_EQ(model.Links(), scenario.links);
  scenario.check(model);
}

// The list is built once more here, just for its length, so a scenario added to Scenarios() gets
// its test without a change here.
INSTANTIATE_TEST_SUITE_P(Scenarios, LinkScenarioTest, ::testing::Range<std::size_t>(0, Scenarios().size()));

// Whole-program (/GL) members, which no tool here writes: the header of an
// anonymous object of that class, in a library whose index names them. They
// load for their names; two format versions mean two compilers.
std::vector<std::uint8_t> WholeProgramObject(std::uint16_t version) {
  // The zeros count too: the first two bytes stay zero and, with 0xFFFF after them, set an
  // anonymous object apart from a COFF object, which starts with its machine.
  std::vector<std::uint8_t> data(64, 0);
  // Writes the low byte first, as COFF fields are stored: the i386 machine number 0x014C becomes
  // 4C 01.
  const auto put16 = [&](std::size_t at, std::uint16_t value) {
    data[at] = static_cast<std::uint8_t>(value & 0xFF);
    data[at + 1] = static_cast<std::uint8_t>(value >> 8);
  };
  put16(2, 0xFFFF);
  put16(4, version);
  put16(6, coff::kMachineI386);
  // The class id tells this kind of anonymous object from others, among them the short import,
  // which starts with the same four bytes.
  std::copy(testing::coff::kWholeProgramClassId.begin(), testing::coff::kWholeProgramClassId.end(), data.begin() + 12);
  return data;
}

TEST(LinkCheck, WholeProgramMembersLoadForTheirNamesAndTheirFormatsAreCompared) {
  const TempDir dir;
  // The doubled backslash reaches the shell as `\n`, which printf turns into a line break in
  // main.c.
  RunTool("cd " + ShellQuoted(dir.path().string()) +
          " && printf 'void gl_a(void); void gl_b(void);\\nvoid start(void) { gl_a(); gl_b(); }\\n' >main.c && " +
          Compile(kI386, "main.c", "main.obj"));
  // The number beside each symbol is the position of its member in the list before it: `_gl_a`
  // leads to a.obj and `_gl_b` to b.obj. The members hold nothing but a header, so these index
  // entries are the one place where the names can be found.
  const std::vector<std::uint8_t> library = testing::WriteWindowsArchive(
      {{"a.obj", WholeProgramObject(1)}, {"b.obj", WholeProgramObject(2)}}, {{"_gl_a", 0}, {"_gl_b", 1}});
  testing::WriteFile(dir / "gl.lib", library);
  LinkOptions options;
  options.entry = "start";
  const LinkModel model = CheckLink({(dir / "main.obj").string(), (dir / "gl.lib").string()}, options);
  ASSERT_EQ(model.wholeProgram.size(), 2u);
  EXPECT_EQ(MemberTitle(model, model.wholeProgram[0]), "gl.lib(a.obj)");
  // The index entry has to settle the name, as the loaded member shows no symbol that would define
  // it.
  EXPECT_TRUE(model.unresolved.empty());
  EXPECT_TRUE(model.wholeProgramCompilersDiffer);
  // With nothing unresolved, the differing compilers are what stops this link; the second half of
  // the test confirms it by changing just the version.
  EXPECT_FALSE(model.Links());
  // The same format twice links.
  testing::WriteFile(dir / "gl.lib", testing::WriteWindowsArchive({{"a.obj", WholeProgramObject(1)}, {"b.obj", WholeProgramObject(1)}},
                                                                   {{"_gl_a", 0}, {"_gl_b", 1}}));
  EXPECT_TRUE(CheckLink({(dir / "main.obj").string(), (dir / "gl.lib").string()}, options).Links());
}

// Runs the tool in the folder, so files can be named as a user would and the report shows them
// without a path. `arguments` goes to the shell as it is and may hold a pipe; the exit status and
// the merged error stream are then those of the pipe's last command.
testing::CommandRun Report(const TempDir& dir, const std::string& arguments) {
  return RunCommand("cd " + ShellQuoted(dir.path().string()) + " && " + VELMORA_REPORT_TOOL + " " + arguments + " 2>&1");
}

// The report tool: its verdict line and exit status, and usage errors.
TEST(LinkReportTool, VerdictLineAndExitStatus) {
  const TempDir dir;
  const std::vector<Scenario> all = Scenarios();
  MakeScenario(dir, all[0]);  // links
  const TempDir failing;
  MakeScenario(failing, all[3]);  // one unresolved symbol
  // `where` is a reference, so both folders are declared before the cases and outlive them.
  struct Case {
    const TempDir& where;
    std::string arguments;
    int exitCode;
    std::string text;
  };
  // The exit status is 0 when the link works, 1 when it fails or an input can't be read, and 2 for
  // wrong usage. Each text is looked for anywhere in the output, so its leading spaces and
  // numbering are part of what is checked.
  const Case cases[] = {
      {dir, "link --entry start main.obj one.lib two.lib", 0, "结论：可以链接"},
      {dir, "link --entry start --machine x86 main.obj one.lib two.lib", 0, "目标机器：i386 (0x014c)（--machine）"},
      {dir, "link --entry start main.obj one.lib two.lib", 0, "  6. one.lib(c1.obj)  为 _c1（two.lib(a2.obj) 引用）"},
      {failing, "link --entry start main.obj std.lib x64.lib", 1, "结论：不能链接，共1个问题：未解析的符号1个"},
      {failing, "link --entry start main.obj std.lib x64.lib", 1, "    另有定义：_missing@4  在 std.lib(std.obj)（i386）"},
      {failing, "link --entry start main.obj missing.obj", 1, "无法读取：missing.obj"},
      {dir, "link", 2, "link needs a FILE"},
      {dir, "link --machine vax main.obj", 2, "unknown machine"},
      {dir, "--entry start summary one.lib", 2, "go with link"},
      {dir, "link main.obj --libpath", 2, "lacks its value"},
  };
  for (const Case& c : cases) {
    const testing::CommandRun run = Report(c.where, c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.text), std::string::npos) << c.arguments << "\n" << run.output;
  }
}

// Each finding line is linked to its bytes, counted in the file it names:
// a mismatch value's line to the directive in the library member.
TEST(LinkReportTool, FindingLinesPointAtTheirBytesInTheFileTheyName) {
  // Uses the mismatch scenario, whose second value stands in a library member. That tells the two
  // ways of counting apart: an offset from the member's start would point elsewhere in third.lib.
  const TempDir dir;
  MakeScenario(dir, Scenarios()[1]);
  const testing::CommandRun run = Report(dir, "--offsets link --entry start main.obj third.lib");
  EXPECT_EQ(run.exitCode, 1) << run.output;
  const std::vector<std::uint8_t> library = testing::ReadBytes(dir / "third.lib");
  bool found = false;
  for (const std::string& line : Lines(run.output)) {
    // The text after the tab must be the indented title and nothing more, which leaves out the
    // line that lists the same member among the loads.
    if (!line.ends_with("\t      third.lib(helper.obj)")) continue;
    unsigned long long offset = 0, length = 0;
    // With --offsets a line starts with offset and length, both in hexadecimal, joined by a plus
    // sign.
    ASSERT_EQ(std::sscanf(line.c_str(), "%llx+%llx", &offset, &length), 2) << line;
    // Checked before the bytes are cut out, as a range past the end would read outside the
    // library.
    ASSERT_LE(offset + length, library.size());
    const std::string bytes(library.begin() + static_cast<std::ptrdiff_t>(offset),
                            library.begin() + static_cast<std::ptrdiff_t>(offset + length));
    EXPECT_NE(bytes.find("RuntimeLibrary=MD_DynamicRelease"), std::string::npos) << bytes;
    found = true;
  }
  // Without this, a report that lacks the line would pass, since the loop would have compared
  // nothing.
  EXPECT_TRUE(found) << run.output;
}

// --json: the same findings, one object per line, each place with the
// offset and length of its bytes in its file. A script reads the bytes of
// each mismatch value's directives back from the files.
TEST(LinkReportTool, JsonLinesHoldTheFindingsWithTheirBytes) {
  // The script opens files by the names in the JSON. That works because Report changes to the
  // scenario's folder before the pipe starts, so python3 runs there too.
  const TempDir dir;
  MakeScenario(dir, Scenarios()[1]);
  const std::string script =
      "import json, sys\n"
      "for line in sys.stdin:\n"
      "    o = json.loads(line)\n"
      "    if o[\"kind\"] == \"mismatch\":\n"
      "        for v in o[\"values\"]:\n"
      "            for m in v[\"members\"]:\n"
      "                b = open(m[\"file\"], \"rb\").read()[m[\"offset\"]:m[\"offset\"] + m[\"length\"]]\n"
      "                print(o[\"key\"], v[\"value\"], m[\"member\"], v[\"value\"].encode() in b)\n"
      "    elif o[\"kind\"] == \"loaded\":\n"
      "        print(\"loaded\", o[\"file\"], o[\"member\"], o[\"for_symbol\"], o[\"asked_by\"])\n"
      "    else:\n"
      "        print(o[\"kind\"], o.get(\"links\", \"\"), o.get(\"problems\", \"\"))\n";
  // The script is full of double quotes and line breaks, so it is quoted to reach python3 as one
  // argument.
  const testing::CommandRun run = Report(dir, "--json link --entry start main.obj third.lib | python3 -c " +
                                                  ShellQuoted(script));
  // Kinds without a verdict print two empty fields, hence "input" with two spaces after it, once
  // per input file. main.obj is in no library and nothing asked for it, so its fields are None.
  // The last word of a mismatch line is True when the bytes read back from the file contain the
  // value.
  const std::vector<std::string> expected = {
      "input  ",
      "input  ",
      "target  ",
      "loaded main.obj None None None",
      "loaded third.lib helper.obj _helper main.obj",
      "RuntimeLibrary MT_StaticRelease None True",
      "RuntimeLibrary MD_DynamicRelease helper.obj True",
      "verdict False 1",
  };
  EXPECT_EQ(Lines(run.output), expected) << run.output;
}

}  // namespace
}  // namespace velmora::link
