/*
 * Expands format strings into bytes. The template Format walks the format text, sending its
 * literal runs to the writer's Literal and what conversions produce to Put. The writer decides
 * what becomes of them: cut at a fixed capacity, cut with line starts noted, or gathered in a
 * growing string. No terminating zero is written to a fixed buffer, so callers go by the returned
 * length.
 */
#include "core/report_format.h"

#include <cstring>

#include "core/code_page.h"

namespace velmora {

ReportFormat::ReportFormat(std::string_view utf8) : text_(Utf8ToCp936(utf8)) {}

namespace {

class PieceWriter {
 public:
  PieceWriter(char* out, std::size_t capacity) : out_(out), capacity_(capacity) {}
  void Put(const char* bytes, std::size_t count) {
    // Cannot wrap, since size_ never passes capacity_; once the buffer is full, every later Put
    // finds no room and returns.
    const std::size_t room = capacity_ - size_;
    if (count > room) count = room;
    if (count == 0) return;  // an empty text (a field outside the file) may have no bytes at all
    std::memcpy(out_ + size_, bytes, count);
    size_ += count;
  }
  void Literal(const char* bytes, std::size_t count) { Put(bytes, count); }
  std::size_t size() const { return size_; }

 private:
  char* out_;
  std::size_t capacity_;
  std::size_t size_ = 0;
};

// Notes where each line of the format text starts in the piece. Only line
// ends of the format itself count: a file's text may hold line feeds of its
// own, and they must not shift the lines the report names.
class LineNotingWriter {
 public:
  LineNotingWriter(char* out, std::size_t capacity, std::span<std::uint32_t> starts)
      : piece_(out, capacity), starts_(starts) {
    if (!starts_.empty()) starts_[lines_++] = 0;
  }
  void Put(const char* bytes, std::size_t count) { piece_.Put(bytes, count); }
  // Starts are worked out from the size before the literal is written and as if all of it fitted,
  // so a cut can leave them past the end of the piece. With 10 bytes already written, the literal
  // "ab\r\ncd" notes 14.
  void Literal(const char* bytes, std::size_t count) {
    const std::size_t base = piece_.size();
    for (const char* p = bytes; lines_ < starts_.size();) {
      const void* feed = std::memchr(p, '\n', count - static_cast<std::size_t>(p - bytes));
      if (feed == nullptr) break;
      p = static_cast<const char*>(feed) + 1;
      starts_[lines_++] = static_cast<std::uint32_t>(base + static_cast<std::size_t>(p - bytes));
    }
    piece_.Put(bytes, count);
  }
  std::size_t size() const { return piece_.size(); }
  std::size_t lines() const { return lines_; }

 private:
  PieceWriter piece_;
  std::span<std::uint32_t> starts_;
  std::size_t lines_ = 0;
};

// Writes `value` in the given base into the end of `digits`; returns the start.
char* Digits(std::uint32_t value, unsigned base, char* end) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char* p = end;
  // The body runs before the test so that 0 still gives one digit.
  do {
    *--p = kDigits[value % base];
    value /= base;
  } while (value != 0);
  return p;
}

template <class Writer>
void Format(std::string_view format, FormatArgSpan args, Writer& writer) {
  auto arg = args.begin();
  const char* p = format.data();
  const char* end = p + format.size();
  while (p < end) {
    // A byte search is sound in code page 936: the second byte of a double-byte character is 0x40
    // or higher, so it is never taken for a percent sign, a digit or a line feed.
    const char* percent = static_cast<const char*>(std::memchr(p, '%', static_cast<std::size_t>(end - p)));
    if (percent == nullptr) {
      writer.Literal(p, static_cast<std::size_t>(end - p));
      return;
    }
    writer.Literal(p, static_cast<std::size_t>(percent - p));
    p = percent + 1;
    if (p == end) return;
    if (*p == '%') {
      writer.Put("%", 1);
      ++p;
      continue;
    }
    unsigned width = 0;
    bool zeroPad = false;
    // Only the first zero is the padding flag; the digits after it form the width, so %08x means
    // zeros up to 8 digits.
    if (*p == '0') {
      zeroPad = true;
      ++p;
    }
    while (p < end && *p >= '0' && *p <= '9') width = width * 10 + static_cast<unsigned>(*p++ - '0');
    if (p == end) return;
    const char conversion = *p++;
    // Out of arguments, the conversion is dropped but the walk goes on, so the literal text after
    // it is still written.
    if (arg == args.end()) continue;
    const FormatArg& value = *arg++;
    char buffer[16];
    char* stop = buffer + sizeof buffer;
    char* start = stop;
    switch (conversion) {
      case 's': {
        // Leaves before the padding below, so a width given to %s has no effect. A number passed
        // here has an empty text and writes nothing.
        const std::string_view text = value.text();
        writer.Put(text.data(), text.size());
        continue;
      }
      case 'd': {
        const auto signedValue = static_cast<std::int32_t>(value.number());
        // Negated as unsigned because the lowest value has no positive signed counterpart:
        // 0x80000000 stays itself and prints as 2147483648 after the sign.
        const std::uint32_t magnitude = signedValue < 0 ? 0u - value.number() : value.number();
        start = Digits(magnitude, 10, stop);
        if (signedValue < 0) *--start = '-';
        break;
      }
      case 'x':
        start = Digits(value.number(), 16, stop);
        break;
      default:
        // An unknown conversion has already used up its argument, so those after it still get
        // their own.
        continue;
    }
    const char pad = zeroPad ? '0' : ' ';
    // A width over 12 is ignored rather than reduced, which keeps the padding inside the 16-byte
    // buffer; the longest number, -2147483648, takes 11. With %04x, 0x1a becomes 001a.
    for (std::size_t digits = static_cast<std::size_t>(stop - start); digits < width && width <= 12; ++digits) *--start = pad;
    writer.Put(start, static_cast<std::size_t>(stop - start));
  }
}

class StringWriter {
 public:
  explicit StringWriter(std::string& out) : out_(out) {}
  void Put(const char* bytes, std::size_t count) { out_.append(bytes, count); }
  void Literal(const char* bytes, std::size_t count) { out_.append(bytes, count); }

 private:
  std::string& out_;
};

}  // namespace

std::size_t FormatPiece(std::string_view format, FormatArgSpan args, char* out, std::size_t capacity) {
  PieceWriter writer(out, capacity);
  Format(format, args, writer);
  return writer.size();
}

PieceLines detail::FormatPieceNotingLines(std::string_view format, FormatArgSpan args, char* out,
                                          std::size_t capacity, std::span<std::uint32_t> starts) {
  LineNotingWriter writer(out, capacity, starts);
  Format(format, args, writer);
  // The line count may be less than starts.size(); entries from it onward were not written.
  return {writer.size(), writer.lines()};
}

std::string FormatWhole(std::string_view format, FormatArgs args) {
  std::string out;
  StringWriter writer(out);
  Format(format, FormatArgSpan(args.begin(), args.size()), writer);
  return out;
}

}  // namespace velmora
