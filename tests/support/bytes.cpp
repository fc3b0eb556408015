/*
 * Writes integers into byte vectors in a stated byte order, whatever the order of the host. The
 * integer functions all end in PutOrdered, and appending is a put at the current end, which makes
 * the vector grow. WriteFile stores finished bytes on disk.
 */
#include "bytes.h"

#include <fstream>
#include <stdexcept>

namespace velmora::testing {
namespace {

void PutOrdered(std::vector<uint8_t>& image, std::size_t offset, uint32_t value,
                std::size_t width, bool bigEndian) {
  // A gap between the old end and `offset` is filled with zeros.
  if (image.size() < offset + width) image.resize(offset + width);
  for (std::size_t i = 0; i < width; ++i) {
    // Picks the byte for position i: 0x1234 in two bytes comes out as 34 12, or as 12 34 when
    // bigEndian is set.
    const std::size_t shift = 8 * (bigEndian ? width - 1 - i : i);
    image[offset + i] = static_cast<uint8_t>(value >> shift);
  }
}

}  // namespace

void PutU16(std::vector<uint8_t>& image, std::size_t offset, uint16_t value) {
  PutOrdered(image, offset, value, 2, false);
}

void PutU32(std::vector<uint8_t>& image, std::size_t offset, uint32_t value) {
  PutOrdered(image, offset, value, 4, false);
}

void PutBigU32(std::vector<uint8_t>& image, std::size_t offset, uint32_t value) {
  PutOrdered(image, offset, value, 4, true);
}

void AppendU16(std::vector<uint8_t>& out, uint16_t value) { PutU16(out, out.size(), value); }

void AppendU32(std::vector<uint8_t>& out, uint32_t value) { PutU32(out, out.size(), value); }

void AppendBigU32(std::vector<uint8_t>& out, uint32_t value) {
  PutBigU32(out, out.size(), value);
}

void AppendBytes(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void AppendText(std::vector<uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

void WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the one test below catches a failed open, write or flush.
  file.close();
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace velmora::testing
