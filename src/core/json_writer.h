// A small JSON writer for the report tool's --json output: JSON Lines, one
// value per line, each line a whole JSON document that a script can parse as
// it arrives.
//
// Names and paths come from files and are bytes, not always UTF-8. A string
// is written as UTF-8: a byte sequence that is valid UTF-8 stands as it is
// (with the escapes JSON needs), and each byte that starts no valid UTF-8
// sequence (a stray continuation byte, a lead byte without its continuations,
// an overlong form, a surrogate or a code point past U+10FFFF) becomes U+FFFD.
// So that nothing is lost, Field writes beside such a string a second member,
// the key with "_hex" added, holding every byte of the value in lower-case
// hexadecimal; a value that is valid UTF-8 gets no such member.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Whether `bytes` is valid UTF-8 (RFC 3629: no overlong forms, no surrogates,
// nothing past U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

class JsonWriter {
 public:
  // Appends to `out`; the caller takes the text away whenever it likes, for
  // instance after each line.
  explicit JsonWriter(std::string& out) : out_(out) {}

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();

  // The key of the next member of the object being written.
  void Key(std::string_view key);

  // Values. A string is written as the header says, with no "_hex" member.
  void String(std::string_view bytes);
  template <std::integral Integer>
    requires(!std::same_as<Integer, bool>)
  void Number(Integer value) {
    if constexpr (std::signed_integral<Integer>) {
      Signed(value);
    } else {
      Unsigned(value);
    }
  }
  void Bool(bool value);
  void Null();

  // A member of the object being written. For a string that is not valid
  // UTF-8, also the member key + "_hex" with its bytes.
  void Field(std::string_view key, std::string_view bytes);
  void Field(std::string_view key, const char* text) { Field(key, std::string_view(text)); }
  template <std::integral Value>
  void Field(std::string_view key, Value value) {
    Key(key);
    if constexpr (std::same_as<Value, bool>) {
      Bool(value);
    } else {
      Number(value);
    }
  }

  // A member whose value is null.
  void NullField(std::string_view key) {
    Key(key);
    Null();
  }

  // Whether every value begun has ended: the last line is whole.
  bool Closed() const { return open_.empty(); }

 private:
  void Signed(std::int64_t value);
  void Unsigned(std::uint64_t value);
  void BeforeValue();
  void AfterValue();
  void QuotedText(std::string_view bytes);

  std::string& out_;
  // For each open container: whether it is an object, and whether a value
  // (or in an object, a key) was written in it yet.
  struct Open {
    bool object;
    bool any;
    bool keyed;
  };
  std::vector<Open> open_;
};

}  // namespace velmora
