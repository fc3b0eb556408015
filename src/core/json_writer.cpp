/*
 * Builds JSON text by appending to the caller's string, with a stack of open containers that
 * decides where commas and line ends go. Each value is written between BeforeValue, which
 * separates it from its predecessor, and AfterValue, which ends the line once no container is
 * open. In an object, Key must come before each value and writes the comma itself; asserts check
 * that order.
 */
#include "core/json_writer.h"

#include <cassert>
#include <charconv>
#include <cstddef>

namespace velmora {
namespace {

constexpr std::string_view kReplacement = "\xef\xbf\xbd";  // U+FFFD
constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr std::string_view kHexSuffix = "_hex";

// The length of the valid UTF-8 sequence at the start of `bytes` (not empty),
// or 0 where none starts: the well-formed sequences of Unicode's table 3-7.
std::size_t Utf8SequenceLength(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // The bounds of the second byte, the one byte whose range depends on the lead. E0 80 80 fails
  // because E0 raises `low` to A0.
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;   // overlong
    if (lead == 0xed) high = 0x9f;  // surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;   // overlong
    if (lead == 0xf4) high = 0x8f;  // past U+10FFFF
  } else {
    // Continuation bytes 80 to BF, the leads C0 and C1 (which could only start overlong forms) and
    // F5 upwards end here.
    return 0;
  }
  // Has to precede the reads below, which would otherwise run past a sequence cut off by the end
  // of the text.
  if (bytes.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  }
  return length;
}

// Whether a byte below 0x80 stands in a JSON string as it is.
bool PlainAscii(unsigned char byte) { return byte >= 0x20 && byte != '"' && byte != '\\' && byte < 0x80; }

void AppendDecimal(std::string& out, std::integral auto value) {
  // The longest 64-bit values take 20 characters, sign included, so to_chars cannot run out of
  // room and its error code is not looked at.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(bytes.substr(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

void JsonWriter::BeginObject() {
  // Before the push, because the comma or the used-up key belongs to the enclosing container.
  BeforeValue();
  out_ += '{';
  open_.push_back({true, false, false});
}

void JsonWriter::EndObject() {
  assert(!open_.empty() && open_.back().object && !open_.back().keyed);
  // Popped before AfterValue, which must find the stack empty to end the line of an outermost
  // object.
  open_.pop_back();
  out_ += '}';
  AfterValue();
}

void JsonWriter::BeginArray() {
  BeforeValue();
  out_ += '[';
  open_.push_back({false, false, false});
}

void JsonWriter::EndArray() {
  assert(!open_.empty() && !open_.back().object);
  open_.pop_back();
  out_ += ']';
  AfterValue();
}

void JsonWriter::Key(std::string_view key) {
  assert(!open_.empty() && open_.back().object && !open_.back().keyed);
  Open& object = open_.back();
  if (object.any) out_ += ',';
  object.any = true;
  object.keyed = true;
  QuotedText(key);
  out_ += ':';
}

void JsonWriter::String(std::string_view bytes) {
  BeforeValue();
  QuotedText(bytes);
  AfterValue();
}

void JsonWriter::Signed(std::int64_t value) {
  BeforeValue();
  AppendDecimal(out_, value);
  AfterValue();
}

void JsonWriter::Unsigned(std::uint64_t value) {
  BeforeValue();
  AppendDecimal(out_, value);
  AfterValue();
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
  AfterValue();
}

void JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
  AfterValue();
}

// For the bytes 61 FF under "name" this writes "name" with "a" and U+FFFD, then "name_hex" with
// "61ff". The hex digits need no escapes, so they bypass QuotedText and the value is framed by
// hand.
void JsonWriter::Field(std::string_view key, std::string_view bytes) {
  Key(key);
  String(bytes);
  if (IsValidUtf8(bytes)) return;
  std::string hexKey(key);
  hexKey += kHexSuffix;
  Key(hexKey);
  BeforeValue();
  out_ += '"';
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out_ += kHexDigits[byte >> 4];
    out_ += kHexDigits[byte & 0xf];
  }
  out_ += '"';
  AfterValue();
}

void JsonWriter::BeforeValue() {
  if (open_.empty()) return;
  Open& container = open_.back();
  if (container.object) {
    assert(container.keyed);
    // The key is used up, so the next value needs a new one. No comma here: Key has written it.
    container.keyed = false;
    return;
  }
  if (container.any) out_ += ',';
  container.any = true;
}

void JsonWriter::AfterValue() {
  // The only raw line feed written, as QuotedText escapes those in strings; a value therefore
  // stays on one line.
  if (open_.empty()) out_ += '\n';
}

void JsonWriter::QuotedText(std::string_view bytes) {
  out_ += '"';
  std::size_t i = 0;
  while (i < bytes.size()) {
    // A run that stands as it is goes in at once.
    std::size_t run = i;
    while (run < bytes.size() && PlainAscii(static_cast<unsigned char>(bytes[run]))) ++run;
    out_.append(bytes.data() + i, run - i);
    i = run;
    if (i == bytes.size()) break;
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x80) {
      const std::size_t length = Utf8SequenceLength(bytes.substr(i));
      if (length == 0) {
        out_ += kReplacement;
        // Skips one byte only, so the next gets its own chance: E2 82 41 gives two U+FFFD and then
        // "A".
        ++i;
      } else {
        out_.append(bytes.data() + i, length);
        i += length;
      }
      continue;
    }
    switch (byte) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\b': out_ += "\\b"; break;
      case '\f': out_ += "\\f"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      default:
        out_ += "\\u00";
        out_ += kHexDigits[byte >> 4];
        out_ += kHexDigits[byte & 0xf];
    }
    ++i;
  }
  out_ += '"';
}

}  // namespace velmora
