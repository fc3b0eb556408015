// Report pieces: every piece of pane text comes from one format string and
// is produced by FormatPiece, the one formatting routine of the program.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

// One of the program's own texts, written in UTF-8 in the source and held in
// code page 936, converted once when the program starts.
class ReportFormat {
 public:
  explicit ReportFormat(std::string_view utf8);
  std::string_view text() const { return text_; }

 private:
  std::string text_;
};

// An argument of a format string: a 32-bit number (signed types are widened
// with their sign first) or a text of bytes taken as they stand.
class FormatArg {
 public:
  template <std::integral T>
  FormatArg(T value) : number_(static_cast<std::uint32_t>(static_cast<std::int64_t>(value))) {}
  FormatArg(std::string_view text) : text_(text), isText_(true) {}
  FormatArg(const std::string& text) : text_(text), isText_(true) {}

  std::uint32_t number() const { return number_; }
  std::string_view text() const { return text_; }
  bool isText() const { return isText_; }

 private:
  std::uint32_t number_ = 0;
  std::string_view text_;
  bool isText_ = false;
};

using FormatArgs = std::initializer_list<FormatArg>;
using FormatArgSpan = std::span<const FormatArg>;

// Fills `out` from `format`, writing at most `capacity` bytes, and returns the
// byte count. Conversions: %d (signed 32-bit decimal), %x (lower-case hex),
// %0Nx (hex padded with zeros to N digits), %s (text), %% (a percent sign).
// A conversion without an argument writes nothing.
std::size_t FormatPiece(std::string_view format, FormatArgSpan args, char* out, std::size_t capacity);
inline std::size_t FormatPiece(std::string_view format, FormatArgs args, char* out, std::size_t capacity) {
  return FormatPiece(format, FormatArgSpan(args.begin(), args.size()), out, capacity);
}

// The same, noting in `starts` where each line of `format` begins in `out`:
// starts[0] is 0 and starts[i] follows the i-th line feed of the format text
// (line feeds inside %s arguments do not count). Notes at most starts.size()
// lines; a start may lie at or past the returned length when the piece ends
// there or was cut.
struct PieceLines {
  std::size_t length;
  std::size_t lines;
};
namespace detail {
PieceLines FormatPieceNotingLines(std::string_view format, FormatArgSpan args, char* out, std::size_t capacity,
                                  std::span<std::uint32_t> starts);
}  // namespace detail
inline PieceLines FormatPieceLines(std::string_view format, FormatArgSpan args, char* out, std::size_t capacity,
                                   std::span<std::uint32_t> starts) {
  if (starts.size() > 1) return detail::FormatPieceNotingLines(format, args, out, capacity, starts);
  // The first line starts the piece: with no other line to note, the plain
  // formatter does, and spares each literal its search for line feeds.
  if (!starts.empty()) starts[0] = 0;
  return {FormatPiece(format, args, out, capacity), starts.size()};
}

// The same, uncut, for texts that are set as a whole (messages with a path).
std::string FormatWhole(std::string_view format, FormatArgs args);

}  // namespace velmora
