/*
 * Strips zero bytes and passes each chunk to one encoder, whose state carries a split character
 * from one call to the next.
 */
#include "dumpbin/tool_text.h"

#include <algorithm>

namespace velmora {

std::string ToolText::Convert(std::string_view chunk) {
  std::string out;
  if (chunk.find('\0') == std::string_view::npos) {
    encoder_.Encode(chunk, false, out);
  } else {
    std::string text(chunk);
    std::erase(text, '\0');
    encoder_.Encode(text, false, out);
  }
  return out;
}

std::string ToolText::Finish() {
  std::string out;
  encoder_.Encode({}, true, out);
  return out;
}

}  // namespace velmora
