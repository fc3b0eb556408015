#include "dumpbin/tool_text.h"

#include "archive/code_page.h"

namespace velmora {
namespace {

// Where the incomplete UTF-8 character at the end of `bytes` starts, or the
// size when the last character is complete (or not UTF-8 at all).
std::size_t IncompleteTail(std::string_view bytes) {
  const std::size_t size = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(bytes[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? size - back : size;
  }
  return size;
}

}  // namespace

std::string ToolText::Convert(std::string_view chunk) {
  std::string bytes = std::move(held_);
  bytes.append(chunk);
  std::erase(bytes, '\0');
  const std::size_t complete = IncompleteTail(bytes);
  held_.assign(bytes, complete);
  bytes.resize(complete);
  return Utf8ToCp936(bytes);
}

std::string ToolText::Finish() {
  const std::string rest = std::move(held_);
  held_.clear();
  return Utf8ToCp936(rest);
}

}  // namespace velmora
