#include "core/code_page.h"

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

namespace {

// Every character of the code page, looked up once through iconv so that
// decoding is a table look-up: single bytes, then lead × second byte. Zero
// marks a sequence the code page does not have.
class Cp936Table {
 public:
  Cp936Table() {
    iconv_t cd = OpenOrThrow("UTF-16LE", kCodePage);
    for (int byte = 0; byte < 256; ++byte) {
      const char in[1] = {static_cast<char>(byte)};
      single_[byte] = Lookup(cd, in, 1);
      isLead_[byte] = single_[byte] == 0 && byte >= 0x81 && byte <= 0xFE;
    }
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      for (int second = 0x40; second <= 0xFE; ++second) {
        const char in[2] = {static_cast<char>(lead), static_cast<char>(second)};
        pair_[(lead - 0x81) * 256 + second] = Lookup(cd, in, 2);
      }
    }
    ::iconv_close(cd);
  }

  Cp936Char At(std::string_view bytes) const {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (!isLead_[lead]) return {single_[lead] != 0 || lead == 0 ? single_[lead] : kReplacement, 1, false};
    if (bytes.size() < 2) return {kReplacement, 1, true};
    const char16_t unit = pair_[(lead - 0x81) * 256 + static_cast<unsigned char>(bytes[1])];
    if (unit == 0) return {kReplacement, 1, false};
    return {unit, 2, false};
  }

 private:
  static constexpr char16_t kReplacement = 0xFFFD;

  // The one UTF-16 unit `in` stands for, or 0.
  static char16_t Lookup(iconv_t cd, const char* in, std::size_t size) {
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in);
    std::size_t left = size;
    unsigned char out[8];
    char* dst = reinterpret_cast<char*>(out);
    std::size_t room = sizeof out;
    if (::iconv(cd, &src, &left, &dst, &room) == static_cast<std::size_t>(-1) || left != 0) return 0;
    if (sizeof out - room != 2) return 0;
    return static_cast<char16_t>(out[0] | out[1] << 8);
  }

  char16_t single_[256] = {};
  bool isLead_[256] = {};
  char16_t pair_[126 * 256] = {};
};

const Cp936Table& Table() {
  static const Cp936Table table;
  return table;
}

void AppendUtf8(char16_t unit, std::string& out) {
  if (unit < 0x80) {
    out.push_back(static_cast<char>(unit));
  } else if (unit < 0x800) {
    out.push_back(static_cast<char>(0xC0 | unit >> 6));
    out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | unit >> 12));
    out.push_back(static_cast<char>(0x80 | (unit >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
  }
}

}  // namespace

Cp936Char DecodeCp936Char(std::string_view bytes) { return Table().At(bytes); }

void Cp936Decoder::Decode(std::string_view bytes, bool last, std::string& out) {
  std::string joined;
  if (!pending_.empty()) {
    joined = pending_ + std::string(bytes);
    bytes = joined;
    pending_.clear();
  }
  const Cp936Table& table = Table();
  out.reserve(out.size() + bytes.size() + bytes.size() / 2);
  while (!bytes.empty()) {
    const Cp936Char ch = table.At(bytes);
    // A lead byte at the end of a piece waits for its second byte.
    if (ch.incomplete && !last) {
      pending_.assign(bytes);
      return;
    }
    AppendUtf8(ch.unit, out);
    bytes.remove_prefix(ch.length);
  }
}

void Cp936LineDecoder::Decode(std::string_view bytes, bool last, std::string& out) {
  folded_.clear();
  if (pendingCr_) {
    if (bytes.empty() || bytes.front() != '\n') folded_.push_back('\r');
    pendingCr_ = false;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      if (i + 1 == bytes.size() && !last) {
        pendingCr_ = true;  // its LF may open the next piece
        continue;
      }
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    }
    folded_.push_back(bytes[i]);
  }
  decoder_.Decode(folded_, last, out);
}

}  // namespace velmora
