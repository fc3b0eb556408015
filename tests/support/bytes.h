// Byte-order writers and file output shared by the COFF and archive builders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace velmora::testing {

// Overwrite bytes at `offset`; the image grows when the value reaches past
// its end, so a patch never writes out of bounds.
void PutU16(std::vector<uint8_t>& image, std::size_t offset, uint16_t value);
void PutU32(std::vector<uint8_t>& image, std::size_t offset, uint32_t value);
void PutBigU32(std::vector<uint8_t>& image, std::size_t offset, uint32_t value);

void AppendU16(std::vector<uint8_t>& out, uint16_t value);
void AppendU32(std::vector<uint8_t>& out, uint32_t value);
void AppendBigU32(std::vector<uint8_t>& out, uint32_t value);
void AppendBytes(std::vector<uint8_t>& out, std::span<const uint8_t> bytes);
void AppendText(std::vector<uint8_t>& out, std::string_view text);

// Throws std::runtime_error when the file cannot be written completely.
void WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace velmora::testing
