// Conversions between UTF-8 (source texts, paths, tool output, the terminal)
// and code page 936, the encoding of every report pane.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// UTF-8 to code page 936. A character the code page lacks, or a byte that is
// not valid UTF-8, becomes "?".
std::string Utf8ToCp936(std::string_view utf8);

// UTF-8 to code page 936, in pieces: a character split between two pieces is
// kept whole; what is broken or missing from the code page becomes "?".
class Cp936Encoder {
 public:
  Cp936Encoder();
  ~Cp936Encoder();
  Cp936Encoder(const Cp936Encoder&) = delete;
  Cp936Encoder& operator=(const Cp936Encoder&) = delete;

  // Appends the code page 936 form of `utf8` to `out`; `last` marks the
  // final piece, whose incomplete tail becomes "?".
  void Encode(std::string_view utf8, bool last, std::string& out);

 private:
  void* cd_;
  std::string pending_;
};

// One character of code page 936 at the start of `bytes` (not empty): its
// UTF-16 unit and how many bytes it takes, 1 or 2. A byte that starts no
// valid character is U+FFFD of length 1; a lead byte that ends `bytes` is
// reported as incomplete, since its second byte may still come.
struct Cp936Char {
  char16_t unit;
  std::uint8_t length;
  bool incomplete;
};
Cp936Char DecodeCp936Char(std::string_view bytes);

// Code page 936 to UTF-8, in pieces: a character split between two pieces is
// kept whole. A byte sequence that is not valid code page 936 becomes U+FFFD.
class Cp936Decoder {
 public:
  // Appends the UTF-8 form of `bytes` to `out`; `last` marks the final piece.
  void Decode(std::string_view bytes, bool last, std::string& out);

 private:
  std::string pending_;
};

// Pane bytes to UTF-8 text with LF line ends, in pieces: CR LF becomes LF,
// also when a piece ends between the two; a CR on its own stays.
class Cp936LineDecoder {
 public:
  // Appends the text of `bytes` to `out`; `last` marks the final piece.
  void Decode(std::string_view bytes, bool last, std::string& out);

 private:
  Cp936Decoder decoder_;
  std::string folded_;
  bool pendingCr_ = false;
};

}  // namespace velmora
