// Where the program's own files are: the folder of the running program, and
// the places where a file that comes with it (the hex-view library, the
// dumpbin stand-in) is looked for. Never a search path, never the current
// folder: what the environment says cannot change which file is taken.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace velmora {

// The folder of the running program, its link in /proc resolved; an empty
// path when unknown. Any thread.
std::filesystem::path ProgramFolder();

// The full paths where the file `name` that comes with the program in
// `programFolder` may be, in the order to try them: beside the program (the
// build tree), then in the program's private folder, ../lib/velmora from
// the programs' folder (installed). None when `programFolder` is not
// absolute, as a relative one would be read from the current folder. Any
// thread.
std::vector<std::filesystem::path> OwnFilePlaces(const std::filesystem::path& programFolder, std::string_view name);

}  // namespace velmora
