// The one path that the archive and object requests analyse. Written and
// read on the UI thread only; each request takes a copy when it starts.
#pragma once

#include <string>

namespace velmora::app {

struct SelectedFile {
  std::string path;  // the file's own bytes, empty when none is chosen
};

}  // namespace velmora::app
