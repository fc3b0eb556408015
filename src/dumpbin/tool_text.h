// What a tool prints, turned into pane text as it arrives.
#pragma once

#include <string>
#include <string_view>

#include "core/code_page.h"

namespace velmora {

// Converts a tool's output, which arrives in the locale's encoding (UTF-8) in
// chunks that may end anywhere, into code page 936. A character split between
// two chunks is held back until its rest arrives, so it is converted whole.
// Zero bytes are left out: a pane holds text, and the text after a zero byte
// is still the tool's output.
class ToolText {
 public:
  // The code page 936 form of `chunk` and of what was held back before it.
  std::string Convert(std::string_view chunk);
  // What is still held back once the output has ended: an incomplete
  // character, which becomes "?".
  std::string Finish();

 private:
  Cp936Encoder encoder_;
};

}  // namespace velmora
