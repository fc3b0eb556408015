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
  // order, or a record of byte-aligned fields (see LittleEndian); nothing when
  // it does not lie wholly inside the view.
  template <class T, Endian E = Endian::Little>
  std::optional<T> Read(std::int64_t offset) const {
    if (!Contains(offset, sizeof(T))) return std::nullopt;
    if constexpr (std::is_integral_v<T>) {
      using U = std::make_unsigned_t<T>;
      std::uint8_t bytes[sizeof(T)];
      std::memcpy(bytes, data_ + offset, sizeof(T));
      if constexpr (E == Endian::Big) ReverseBytes(bytes, sizeof(T));
      U value = 0;
      for (std::size_t i = 0; i < sizeof(T); ++i) value = static_cast<U>(value | static_cast<U>(static_cast<U>(bytes[i]) << (8 * i)));
      return static_cast<T>(value);
    } else {
      static_assert(std::is_trivially_copyable_v<T> && alignof(T) == 1, "a record is a struct of byte-aligned fields");
      T record;
      std::memcpy(&record, data_ + offset, sizeof(T));
      return record;
    }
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

// The bytes of a text that points into a view (a name read from the file).
inline ByteView BytesOf(std::string_view text) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// A field of a record as it lies in the file: sizeof(T) bytes, least
// significant first, with no alignment of its own, so records can be read
// whole and their fields have the file's layout.
template <class T>
class LittleEndian {
  static_assert(std::is_integral_v<T>);

 public:
  constexpr T value() const {
    using U = std::make_unsigned_t<T>;
    U value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value = static_cast<U>(value | static_cast<U>(static_cast<U>(bytes_[i]) << (8 * i)));
    return static_cast<T>(value);
  }
  constexpr operator T() const { return value(); }

 private:
  std::uint8_t bytes_[sizeof(T)];
};
using Le16 = LittleEndian<std::uint16_t>;
using Le32 = LittleEndian<std::uint32_t>;
using LeI16 = LittleEndian<std::int16_t>;
using LeI32 = LittleEndian<std::int32_t>;

// A record read from a view together with the bytes it was read from, so a
// report can name the bytes of each field it shows.
template <class T>
struct Record {
  T fields;
  ByteView bytes;  // the record's bytes in the view it was read from

  const T* operator->() const { return &fields; }
  // The bytes of `field`, a member of `fields`. A record is only ever read
  // whole, so its fields' bytes lie inside `bytes`.
  template <class F>
  ByteView Of(const F& field) const {
    const auto at = reinterpret_cast<const std::uint8_t*>(&field) - reinterpret_cast<const std::uint8_t*>(&fields);
    return ByteView(bytes.data() + at, sizeof(F));
  }
  // A record nested in this one (a header that begins a longer header),
  // with its bytes.
  template <class F>
  Record<F> Part(const F& field) const {
    return Record<F>{field, Of(field)};
  }
  // A text field: its bytes up to the first NUL, or all of them, in the view.
  template <std::size_t N>
  std::string_view Text(const char (&field)[N]) const {
    return bytes.FixedText(reinterpret_cast<const std::uint8_t*>(&field) - reinterpret_cast<const std::uint8_t*>(&fields), N);
  }
};

// The record of type T at `offset` of `view`; nothing when it does not lie
// wholly inside.
template <class T>
std::optional<Record<T>> ReadRecord(ByteView view, std::int64_t offset) {
  const std::optional<T> fields = view.Read<T>(offset);
  if (!fields) return std::nullopt;
  return Record<T>{*fields, view.Sub(offset, sizeof(T))};
}

}  // namespace velmora
