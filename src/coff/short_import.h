// Short import members: the 20-byte import header that import libraries hold
// in place of an object for each imported symbol, followed by the symbol's
// name, the DLL's name and, for name type 4, the export's name.
#pragma once

#include <cstdint>
#include <optional>

#include "core/byte_view.h"

namespace velmora::coff {

struct ImportHeader {
  Le16 sig1;  // 0
  Le16 sig2;  // 0xFFFF
  Le16 version;
  Le16 machine;
  Le32 timeDateStamp;
  Le32 sizeOfData;
  Le16 ordinalOrHint;
  Le16 typeBits;  // import type in bits 0-1, name type in bits 2-4
};
static_assert(sizeof(ImportHeader) == 20);

inline unsigned ImportTypeOf(const ImportHeader& header) { return header.typeBits & 3u; }
inline unsigned NameTypeOf(const ImportHeader& header) { return (header.typeBits >> 2) & 7u; }
// Name type 4: the export's name is a third name, apart from the symbol's.
inline constexpr unsigned kNameTypeExportAs = 4;

// The header and the names after it, each read up to its NUL or the end of
// the data. A name is missing when an earlier one ran to the end.
struct ShortImport {
  Record<ImportHeader> header;
  ByteView::CString symbolName;
  std::optional<ByteView::CString> dllName;
  std::optional<ByteView::CString> exportName;  // for name type 4
};

// Nothing when the data does not hold the whole header.
std::optional<ShortImport> ReadShortImport(ByteView data);

}  // namespace velmora::coff
