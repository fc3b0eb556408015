/*
 * Turns a product id and a build number into a tool name and a Visual Studio release by table
 * lookup. The product id first selects a toolset range. An older range names its release directly
 * and leaves the tool empty; the newest one gives the tool by the id's position in the range and
 * leaves the release to the build number.
 */
#include "coff/compiler_release.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace velmora::coff {
namespace {

// Both ends are included. An id between two ranges, such as 0x0097, belongs to no toolset.
struct ProductRange {
  std::uint16_t first;
  std::uint16_t last;
  std::string_view release;  // empty: the toolsets from 2015 on, told apart by build number
};
constexpr std::array<ProductRange, 5> kToolsets = {{
    {0x0083, 0x0096, "Visual Studio 2008"},
    {0x0098, 0x00C6, "Visual Studio 2010"},
    {0x00C7, 0x00D8, "Visual Studio 2012"},
    {0x00D9, 0x00FC, "Visual Studio 2013"},
    {0x00FD, 0x010E, {}},
}};

// The tools of the toolsets from 2015 on, from product id 0x00FD.
constexpr std::uint16_t kFirst2015Product = 0x00FD;
// Indexed by product id minus 0x00FD, so the order matters: 0x0104 gives index 7, "C". The 18
// names cover 0x00FD to 0x010E exactly; widening that range in kToolsets without adding names here
// would read past the end.
constexpr std::array<std::string_view, 18> k2015Tools = {
    "ALIASOBJ", "CVTPGD",   "CVTRES",        "EXPORT",         "IMPLIB",     "LINK",
    "MASM",     "C",        "C++",           "C (CVTCIL)",     "C++ (CVTCIL)", "C (LTCG)",
    "C++ (LTCG)", "MSIL (LTCG)", "C (POGO I)", "C++ (POGO I)", "C (POGO O)", "C++ (POGO O)"};

// The first build number of each release whose compilers share product ids
// (19.00 to 19.44), in order; a build belongs to the last release that
// starts at or before it, up to kLastKnownBuild.
struct Release {
  std::uint16_t firstBuild;
  std::string_view name;
};
// Must stay in ascending order of firstBuild, because ReleaseOfBuild searches it by halves.
constexpr std::array<Release, 38> kReleases = {{
    {23026, "Visual Studio 2015"},
    {23506, "Visual Studio 2015 Update 1"},
    {23918, "Visual Studio 2015 Update 2"},
    {24210, "Visual Studio 2015 Update 3"},
    {25017, "Visual Studio 2017 15.0"},
    {25506, "Visual Studio 2017 15.3"},
    {25830, "Visual Studio 2017 15.5"},
    {26128, "Visual Studio 2017 15.6"},
    {26428, "Visual Studio 2017 15.7"},
    {26726, "Visual Studio 2017 15.8"},
    {27023, "Visual Studio 2017 15.9"},
    {27508, "Visual Studio 2019 16.0"},
    {27702, "Visual Studio 2019 16.1"},
    {27905, "Visual Studio 2019 16.2"},
    {28105, "Visual Studio 2019 16.3"},
    {28314, "Visual Studio 2019 16.4"},
    {28610, "Visual Studio 2019 16.5"},
    {28805, "Visual Studio 2019 16.6"},
    {29110, "Visual Studio 2019 16.7"},
    {29333, "Visual Studio 2019 16.8"},
    {29910, "Visual Studio 2019 16.9"},
    {29917, "Visual Studio 2019 16.10"},
    {30129, "Visual Studio 2019 16.11"},
    {30705, "Visual Studio 2022 17.0"},
    {31104, "Visual Studio 2022 17.1"},
    {31326, "Visual Studio 2022 17.2"},
    {31629, "Visual Studio 2022 17.3"},
    {31933, "Visual Studio 2022 17.4"},
    {32215, "Visual Studio 2022 17.5"},
    {32532, "Visual Studio 2022 17.6"},
    {32822, "Visual Studio 2022 17.7"},
    {33130, "Visual Studio 2022 17.8"},
    {33519, "Visual Studio 2022 17.9"},
    {33808, "Visual Studio 2022 17.10"},
    {34120, "Visual Studio 2022 17.11"},
    {34433, "Visual Studio 2022 17.12"},
    {34808, "Visual Studio 2022 17.13"},
    {35207, "Visual Studio 2022 17.14"},
}};
// Builds past this belong to releases the table does not know.
constexpr std::uint16_t kLastKnownBuild = 35699;

// Finds the first release that starts after the build and steps back one. Build 29915 stops at
// 29917 and gives the release of 29910, "Visual Studio 2019 16.9". The lower bound test also
// ensures that there is an entry to step back to.
std::string_view ReleaseOfBuild(std::uint16_t build) {
  if (build < kReleases.front().firstBuild || build > kLastKnownBuild) return {};
  const auto after = std::upper_bound(kReleases.begin(), kReleases.end(), build,
                                      [](std::uint16_t b, const Release& release) { return b < release.firstBuild; });
  return std::prev(after)->name;
}

}  // namespace

// An id outside the ranges leaves both parts empty. In the newest range the tool is filled in even
// when the build is unknown and the release stays empty.
CompIdProduct ProductOfCompId(std::uint16_t productId, std::uint16_t build) {
  const auto toolset = std::find_if(kToolsets.begin(), kToolsets.end(), [&](const ProductRange& range) {
    return range.first <= productId && productId <= range.last;
  });
  if (toolset == kToolsets.end()) return {};
  if (!toolset->release.empty()) return {toolset->release, {}};
  return {ReleaseOfBuild(build), k2015Tools[productId - kFirst2015Product]};
}

}  // namespace velmora::coff
