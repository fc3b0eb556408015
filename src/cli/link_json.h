// The link check for scripts: `velmora-report --json link`, JSON Lines with
// the findings of the text report, one object per input, loaded member and
// finding, and a verdict last. The README lists every kind and its fields.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "link/link_model.h"

namespace velmora::cli {

struct LinkJsonWritten {
  bool written;  // every line reached `out`
  bool links;    // the link would succeed
};

LinkJsonWritten WriteLinkJson(const std::vector<std::string>& paths, const link::LinkOptions& options, std::FILE* out);

}  // namespace velmora::cli
