/*
 * Tells kinds of object data apart by their leading fields: signature words, then version, then
 * class id. Reads past the end yield no value, so data too short for the signature counts as
 * regular.
 */
#include "coff/object_kind.h"

#include <cstring>

namespace velmora::coff {

bool HasAnonymousSignature(ByteView data) {
  return data.Read<std::uint16_t>(0) == kSignatureLow && data.Read<std::uint16_t>(2) == kSignatureHigh;
}

ObjectKind KindOfObjectData(ByteView data) {
  if (!HasAnonymousSignature(data)) return ObjectKind::Regular;
  const std::optional<std::uint16_t> version = data.Read<std::uint16_t>(4);
  // A version cut off by the end of the data counts as 0.
  if (!version || *version == 0) return ObjectKind::ShortImport;
  const auto big = ReadRecord<BigObjectHeader>(data, 0);
  if (big && *version >= kBigObjectMinVersion &&
      std::memcmp(big->fields.v2.base.classId, kBigObjectClassId, sizeof kBigObjectClassId) == 0) {
    return ObjectKind::BigObject;
  }
  return ObjectKind::AnonymousObject;
}

bool IsWholeProgramObject(ByteView data) {
  const auto header = ReadRecord<AnonymousHeader>(data, 0);
  // The kind test leaves out big objects and short imports before the class id decides.
  return KindOfObjectData(data) == ObjectKind::AnonymousObject && header &&
         std::memcmp(header->fields.classId, kWholeProgramClassId, sizeof kWholeProgramClassId) == 0;
}

}  // namespace velmora::coff
