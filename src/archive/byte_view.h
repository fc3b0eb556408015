// A read-only, bounds-checked window onto mapped file bytes.
//
// Every read of an analysed file goes through ByteView: a read that does not
// lie wholly inside the view yields nothing, so no report can reach past the
// bytes it was given, whatever the counts and offsets stored in the file say.
// Offsets are 64-bit so that sums of 32-bit file fields can never wrap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

namespace velmora {

enum class Endian { Little, Big };

// Swaps byte i with byte n - 1 - i for every i below n / 2; an odd count
// keeps its middle byte. Big-endian fields are read by reversing them.
constexpr void ReverseBytes(std::uint8_t* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n / 2; ++i) {
    const std::uint8_t b = bytes[i];
    bytes[i] = bytes[n - 1 - i];
    bytes[n - 1 - i] = b;
  }
}

class ByteView {
 public:
  constexpr ByteView() = default;
  constexpr ByteView(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  constexpr const std::uint8_t* data() const { return data_; }
  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }

  // True when [offset, offset + count) lies inside the view.
  constexpr bool Contains(std::int64_t offset, std::int64_t count) const {
    return offset >= 0 && count >= 0 && static_cast<std::uint64_t>(offset) <= size_ &&
           static_cast<std::uint64_t>(count) <= size_ - static_cast<std::uint64_t>(offset);
  }

  // The part of the view from `offset` on, at most `count` bytes long; empty
  // when `offset` lies outside. Never reaches past the end of this view.
  constexpr ByteView Sub(std::int64_t offset, std::int64_t count) const {
    if (offset < 0 || count <= 0 || static_cast<std::uint64_t>(offset) >= size_) return {};
    const std::uint64_t left = size_ - static_cast<std::uint64_t>(offset);
    const std::uint64_t take = static_cast<std::uint64_t>(count) < left ? static_cast<std::uint64_t>(count) : left;
    return ByteView(data_ + offset, static_cast<std::size_t>(take));
  }
  constexpr ByteView From(std::int64_t offset) const { return Sub(offset, static_cast<std::int64_t>(size_)); }

  // An unsigned or signed integer field of sizeof(T) bytes in the given byte
  // order; nothing when the field does not lie wholly inside the view.
  template <class T, Endian E = Endian::Little>
  std::optional<T> Read(std::int64_t offset) const {
    static_assert(std::is_integral_v<T>);
    if (!Contains(offset, sizeof(T))) return std::nullopt;
    using U = std::make_unsigned_t<T>;
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, data_ + offset, sizeof(T));
    if constexpr (E == Endian::Big) ReverseBytes(bytes, sizeof(T));
    U value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value = static_cast<U>(value | static_cast<U>(static_cast<U>(bytes[i]) << (8 * i)));
    return static_cast<T>(value);
  }

  // Bytes from `offset` up to the first NUL, looking at no more than
  // `maxBytes` bytes and never past the end of the view. `terminated` tells
  // whether a NUL was found within that window.
  struct CString {
    std::string_view text;
    bool terminated = false;
  };
  CString CStringAt(std::int64_t offset, std::size_t maxBytes = SIZE_MAX) const {
    const ByteView window = Sub(offset, maxBytes > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(maxBytes));
    const char* begin = reinterpret_cast<const char*>(window.data());
    const void* nul = window.empty() ? nullptr : std::memchr(begin, 0, window.size());
    if (nul == nullptr) return {std::string_view(begin, window.size()), false};
    return {std::string_view(begin, static_cast<std::size_t>(static_cast<const char*>(nul) - begin)), true};
  }

  // A fixed-width text field: its bytes up to the first NUL, or all of them.
  // Empty when the field does not lie wholly inside the view.
  std::string_view FixedText(std::int64_t offset, std::size_t width) const {
    if (!Contains(offset, static_cast<std::int64_t>(width))) return {};
    return CStringAt(offset, width).text;
  }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace velmora
