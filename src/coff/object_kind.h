// What an object's data holds, decided from its first bytes: a regular COFF
// object, or one of the forms that begin with the signature 00 00 FF FF in
// place of a machine and a section count (short import, big object, and the
// anonymous objects of other class ids, such as whole-program objects).
// One function decides, for archive members and object files alike.
#pragma once

#include <cstdint>
#include <optional>

#include "core/byte_view.h"

namespace velmora::coff {

enum class ObjectKind {
  Regular,          // a COFF file header (or anything without the signature)
  ShortImport,      // signature, version 0: an import header and two names
  BigObject,        // signature, version 2 or more, the big-object class id, 56 header bytes
  AnonymousObject,  // signature, version 1 or more, any other class id (or cut short)
};

// The header that every signature-led form shares, up to its class id and
// data size; version 2 adds flags and the metadata's place; the big object
// adds its section count and symbol table after that.
struct AnonymousHeader {
  Le16 sig1;  // 0
  Le16 sig2;  // 0xFFFF
  Le16 version;
  Le16 machine;
  Le32 timeDateStamp;
  std::uint8_t classId[16];
  Le32 sizeOfData;
};
static_assert(sizeof(AnonymousHeader) == 32);

struct AnonymousHeaderV2 {
  AnonymousHeader base;
  Le32 flags;
  Le32 metaDataSize;
  Le32 metaDataOffset;
};
static_assert(sizeof(AnonymousHeaderV2) == 44);

struct BigObjectHeader {
  AnonymousHeaderV2 v2;
  Le32 numberOfSections;
  Le32 pointerToSymbolTable;
  Le32 numberOfSymbols;
};
static_assert(sizeof(BigObjectHeader) == 56);

inline constexpr std::uint16_t kSignatureLow = 0x0000;
inline constexpr std::uint16_t kSignatureHigh = 0xFFFF;
inline constexpr std::uint16_t kBigObjectMinVersion = 2;

// {D1BAA1C7-BAEE-4BA9-AF20-FAF66AA4DCB8}, as it lies on disk.
inline constexpr std::uint8_t kBigObjectClassId[16] = {0xC7, 0xA1, 0xBA, 0xD1, 0xEE, 0xBA, 0xA9, 0x4B,
                                                       0xAF, 0x20, 0xFA, 0xF6, 0x6A, 0xA4, 0xDC, 0xB8};
// {0CB3FE38-D9A5-4DAB-AC9B-D6B6222653C2}: whole-program optimisation (/GL).
inline constexpr std::uint8_t kWholeProgramClassId[16] = {0x38, 0xFE, 0xB3, 0x0C, 0xA5, 0xD9, 0xAB, 0x4D,
                                                          0xAC, 0x9B, 0xD6, 0xB6, 0x22, 0x26, 0x53, 0xC2};

// True when `data` begins with 00 00 FF FF.
bool HasAnonymousSignature(ByteView data);

// The kind of `data`. Data with the signature but too short for its version
// is a short import member (no version) or an anonymous object (a version of
// 1 or more): their reports say where the data ran out.
ObjectKind KindOfObjectData(ByteView data);

// True for an anonymous object of the whole-program (/GL) class.
bool IsWholeProgramObject(ByteView data);

}  // namespace velmora::coff
