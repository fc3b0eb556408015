// What an @comp.id names: the tool of its product id (C, C++, MASM, ...)
// and the Visual Studio release its build number belongs to, where known.
//
// Sources: the product ids as the public studies of the Rich header list
// them (prodidUtc1900_C = 0x0104, and the ranges of each toolset before
// it); the releases' compiler versions from Microsoft's page "Microsoft
// Visual C++ compiler versioning" (learn.microsoft.com/cpp/overview/
// compiler-versions: _MSC_VER per release, and the first _MSC_FULL_VER of
// 16.8, 16.9, 16.10 and 16.11), and the first build number of each other
// release from the _MSC_FULL_VER table of Wikipedia's article "Microsoft
// Visual C++" (internal version numbering).
#pragma once

#include <cstdint>
#include <string_view>

namespace velmora::coff {

// Each part is empty where the tables do not know it.
struct CompIdProduct {
  std::string_view release;  // "Visual Studio 2019 16.10"; for a toolset before 2015 "Visual Studio 2013"
  std::string_view tool;     // "C", "C++", "MASM", ... (toolsets from 2015 on)
};

CompIdProduct ProductOfCompId(std::uint16_t productId, std::uint16_t build);

}  // namespace velmora::coff
