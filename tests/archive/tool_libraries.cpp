/*
 * Makes small library and object files for tests by writing short sources and a .def file into a
 * temporary folder and running LLVM tools on them there. A request enters through ToolLibrary or
 * ToolObject and reaches the process's one Workshop, which takes its lock, makes what the wanted
 * file needs first, then runs that file's command. Each name is worked on at most once per
 * process, so files share their inputs and later requests only return a path.
 */
#include "tool_libraries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <set>

#include "report_harness.h"

namespace velmora::testing {
namespace {

const char* const kMingwLib = "/usr/i686-w64-mingw32/lib/";

// Inputs that no command makes, as name and text; the chain of needs in kRecipes ends here.
const char* const kSources[][2] = {
    {"imports.def",
     "LIBRARY sample.dll\nEXPORTS\ncode_fn\nstd_fn@8\ndata_var DATA\nconst_var CONSTANT\n?cpp_fn@@YAHH@Z\n"},
    {"d1.c", "int dup_fn(void) { return 1; }\nint d1_only(void) { return 2; }\n"},
    {"d2.c", "int dup_fn(void) { return 3; }\n"},
    {"inl1.cpp", "inline int twice(int x) { return 2 * x; }\nint use1(int y) { return twice(y); }\n"},
    {"inl2.cpp", "inline int twice(int x) { return 2 * x; }\nint use2(int y) { return twice(y) + 1; }\n"},
    {"ec.c", "int ecdata = 5;\nlong long ecfn(long long x) { return x + ecdata; }\n"},
    {"a64.c", "int armdata = 7;\nint armfn(int x) { return x * armdata; }\n"},
    {"kinds.c",
     "int strong_fn(void) { return 1; }\nint common_var;\n__declspec(selectany) int any_var = 3;\n"
     "__attribute__((weak)) int weak_fn(void) { return 2; }\n"},
};

// How each file is made: what it needs first, and the command. The inline
// function is compiled without inlining, so that each member keeps a copy.
struct Recipe {
  const char* made;
  std::vector<const char*> needs;
  // Runs in the workshop's folder, so bare file names suffice; the output it names has to equal
  // made, or the returned path points at nothing.
  const char* command;
};
const Recipe kRecipes[] = {
    {"d1.obj", {"d1.c"}, "clang-19 --target=i686-pc-windows-msvc -c d1.c -o d1.obj"},
    {"d2.obj", {"d2.c"}, "clang-19 --target=i686-pc-windows-msvc -c d2.c -o d2.obj"},
    {"inl1.obj", {"inl1.cpp"}, "clang-19 --target=i686-pc-windows-msvc -O0 -c inl1.cpp -o inl1.obj"},
    {"inl2.obj", {"inl2.cpp"}, "clang-19 --target=i686-pc-windows-msvc -O0 -c inl2.cpp -o inl2.obj"},
    {"ec.obj", {"ec.c"}, "clang-19 --target=arm64ec-pc-windows-msvc -c ec.c -o ec.obj"},
    {"a64.obj", {"a64.c"}, "clang-19 --target=aarch64-pc-windows-msvc -c a64.c -o a64.obj"},
    {"kinds_msvc.obj", {"kinds.c"},
     "clang-19 --target=i686-pc-windows-msvc -ffunction-sections -fcommon -c kinds.c -o kinds_msvc.obj"},
    {"kinds_gnu.obj", {"kinds.c"}, "clang-19 --target=i686-w64-mingw32 -fcommon -c kinds.c -o kinds_gnu.obj"},
    {"dll_i386.lib", {"imports.def"}, "llvm-dlltool-19 -m i386 -d imports.def -l dll_i386.lib"},
    {"dll_x64.lib", {"imports.def"}, "llvm-dlltool-19 -m i386:x86-64 -d imports.def -l dll_x64.lib"},
    {"dll_arm64ec.lib", {"imports.def"}, "llvm-dlltool-19 -m arm64ec -d imports.def -l dll_arm64ec.lib"},
    {"dup.lib", {"d1.obj", "d2.obj"}, "llvm-lib-19 /out:dup.lib d1.obj d2.obj"},
    {"inline.lib", {"inl1.obj", "inl2.obj"}, "llvm-lib-19 /out:inline.lib inl1.obj inl2.obj"},
    {"arm64x.lib", {"ec.obj", "a64.obj"}, "llvm-lib-19 /machine:arm64x /out:arm64x.lib ec.obj a64.obj"},
    {"kinds.lib", {"kinds_msvc.obj"}, "llvm-lib-19 /out:kinds.lib kinds_msvc.obj"},
    {"dup_gnu.a", {"d1.obj", "d2.obj"}, "llvm-ar-19 rcs --format=gnu dup_gnu.a d1.obj d2.obj"},
    {"inline_gnu.a", {"inl1.obj", "inl2.obj"}, "llvm-ar-19 rcs --format=gnu inline_gnu.a inl1.obj inl2.obj"},
    {"two_machines.lib", {"dll_i386.lib", "dll_x64.lib"},
     "llvm-ar-19 qLs --format=coff two_machines.lib dll_i386.lib dll_x64.lib"},
};

// The folder of one test process's files, each made when first asked for.
class Workshop {
 public:
  // The lock is held until the tools have finished, so a second thread asking for the same file
  // waits for a complete one.
  std::string Path(const std::string& name) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Make(name);
    return (dir_ / name).string();
  }

 private:
  // The caller must hold mutex_: this method calls itself for needs, and a std::mutex cannot be
  // taken twice by one thread.
  void Make(const std::string& name) {
    // Marked before the work starts, so a file that failed is not tried again; its path is still
    // returned, and the failure shows where it was first asked for.
    if (!made_.insert(name).second) return;
    for (const auto& [source, text] : kSources) {
      if (name != source) continue;
      std::FILE* f = std::fopen((dir_ / source).c_str(), "w");
      ASSERT_NE(f, nullptr) << source;
      std::fputs(text, f);
      std::fclose(f);
      return;
    }
    for (const Recipe& recipe : kRecipes) {
      if (name != recipe.made) continue;
      for (const char* need : recipe.needs) Make(need);
      RunTool("cd " + ShellQuoted(dir_.path().string()) + " && " + recipe.command);
      return;
    }
    ADD_FAILURE() << "no recipe for " << name;
  }

  TempDir dir_;  // removed when the run ends
  std::mutex mutex_;
  std::set<std::string> made_;
};

Workshop& TheWorkshop() {
  static Workshop workshop;
  return workshop;
}

}  // namespace

// The suffix decides: "libkernel32.a" becomes a path under kMingwLib, while "dup_gnu.a" also ends
// in .a but is made by a recipe.
std::string ToolLibrary(const std::string& name) {
  if (name.ends_with(".a") && !name.ends_with("_gnu.a")) return kMingwLib + name;
  return TheWorkshop().Path(name);
}

std::string ToolObject(const std::string& name) { return TheWorkshop().Path(name); }

// Kept by hand beside kRecipes: a new library recipe needs its name here too. Object files are
// left out.
const std::vector<std::string>& ToolLibraryNames() {
  static const std::vector<std::string> names = {"dll_i386.lib", "dll_x64.lib", "dll_arm64ec.lib", "dup.lib",
                                                 "inline.lib",   "arm64x.lib",  "kinds.lib",       "dup_gnu.a",
                                                 "inline_gnu.a", "two_machines.lib"};
  return names;
}

}  // namespace velmora::testing
