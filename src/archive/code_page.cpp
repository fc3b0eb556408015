#include "archive/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace velmora {
namespace {

constexpr const char* kCodePage = "CP936";

iconv_t OpenOrThrow(const char* to, const char* from) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv cannot convert between UTF-8 and CP936");
  return cd;
}

// Length of the UTF-8 sequence that starts with `lead`, 1 for a stray byte.
std::size_t Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

// Runs iconv over `in`, calling `onBad(at, left)` for an invalid or (when
// `last`) incomplete sequence at `at`; it returns how many bytes to pass
// over. Returns the bytes of an incomplete tail.
template <class OnBad>
std::string_view Convert(iconv_t cd, std::string_view in, bool last, std::string& out, OnBad onBad) {
  char* src = const_cast<char*>(in.data());
  std::size_t left = in.size();
  char buffer[16384];
  while (left > 0) {
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t rc = ::iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    if (errno == EINVAL && !last) return std::string_view(src, left);
    const std::size_t skip = onBad(src, left);
    src += skip;
    left -= skip;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return {};
}

}  // namespace

Cp936Encoder::Cp936Encoder() : cd_(OpenOrThrow(kCodePage, "UTF-8")) {}

Cp936Encoder::~Cp936Encoder() { ::iconv_close(static_cast<iconv_t>(cd_)); }

void Cp936Encoder::Encode(std::string_view utf8, bool last, std::string& out) {
  std::string joined;
  if (!pending_.empty()) {
    joined = pending_ + std::string(utf8);
    utf8 = joined;
  }
  const std::string_view tail = Convert(static_cast<iconv_t>(cd_), utf8, last, out, [&](const char* at, std::size_t left) {
    // One "?" for the character, or for a stray byte; a broken sequence never
    // swallows the bytes after it.
    out.push_back('?');
    const std::size_t length = Utf8SequenceLength(static_cast<unsigned char>(*at));
    std::size_t skip = 1;
    while (skip < length && skip < left && (static_cast<unsigned char>(at[skip]) & 0xC0) == 0x80) ++skip;
    return skip;
  });
  pending_.assign(tail);
}

std::string Utf8ToCp936(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  Cp936Encoder().Encode(utf8, true, out);
  return out;
}

Cp936Decoder::Cp936Decoder() : cd_(OpenOrThrow("UTF-8", kCodePage)) {}

Cp936Decoder::~Cp936Decoder() { ::iconv_close(static_cast<iconv_t>(cd_)); }

void Cp936Decoder::Decode(std::string_view bytes, bool last, std::string& out) {
  std::string joined;
  if (!pending_.empty()) {
    joined = pending_ + std::string(bytes);
    bytes = joined;
  }
  const std::string_view tail = Convert(static_cast<iconv_t>(cd_), bytes, last, out, [&](const char*, std::size_t) {
    out.append("\xEF\xBF\xBD");
    return std::size_t{1};
  });
  pending_.assign(tail);
}

}  // namespace velmora
