// Libraries made by the LLVM tools as users' librarians write them, each when
// a test process first asks for it: import libraries by llvm-dlltool for
// three machines, llvm-lib libraries with a name two members define, a COMDAT
// inline function in two members and an ARM64X library, the same cases in
// llvm-ar's GNU layout, and an import library of two machines' parts.
#pragma once

#include <string>
#include <vector>

namespace velmora::testing {

// The path of the library `name` ("dll_i386.lib", ...); mingw-w64's own
// ("libkernel32.a") are in its folder.
std::string ToolLibrary(const std::string& name);

// Every tool-made library's name.
const std::vector<std::string>& ToolLibraryNames();

// The path of object `name` that went into them ("kinds_msvc.obj", ...).
std::string ToolObject(const std::string& name);

}  // namespace velmora::testing
