#include "coff/short_import.h"

namespace velmora::coff {
namespace {

// The name after `previous`, which ends at its NUL; nothing when it ran to
// the end of the data.
std::optional<ByteView::CString> NameAfter(ByteView data, const ByteView::CString& previous) {
  if (!previous.terminated) return std::nullopt;
  const auto next = reinterpret_cast<const std::uint8_t*>(previous.text.data()) + previous.text.size() + 1;
  return data.CStringAt(next - data.data());
}

}  // namespace

std::optional<ShortImport> ReadShortImport(ByteView data) {
  const auto header = ReadRecord<ImportHeader>(data, 0);
  if (!header) return std::nullopt;
  ShortImport import{*header, data.CStringAt(sizeof(ImportHeader)), std::nullopt, std::nullopt};
  import.dllName = NameAfter(data, import.symbolName);
  if (import.dllName && NameTypeOf(header->fields) == kNameTypeExportAs) {
    import.exportName = NameAfter(data, *import.dllName);
  }
  return import;
}

}  // namespace velmora::coff
