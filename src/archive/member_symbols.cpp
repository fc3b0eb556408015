#include "archive/member_symbols.h"

#include <algorithm>
#include <cstring>

#include "coff/coff_records.h"
#include "coff/object_kind.h"
#include "coff/short_import.h"

namespace velmora {
namespace {

constexpr std::uint8_t kClassExternal = 2;
constexpr std::uint8_t kClassWeakExternal = 105;
constexpr std::string_view kImportPrefix = "__imp_";

constexpr unsigned kImportTypeCode = 0;

template <class Layout>
void VisitObjectSymbols(ByteView data, detail::MemberSymbolVisitor visitor, void* context) {
  const coff::CoffReader<Layout> reader(data);
  const std::uint32_t count = reader.SymbolCount();
  for (std::int64_t j = 0; j < count; ++j) {
    const auto symbol = reader.Entry(j);
    if (!symbol) return;
    const auto& s = symbol->fields;
    const std::int64_t entry = j;
    j += s.numberOfAuxSymbols;
    const bool external = s.storageClass == kClassExternal;
    const bool weak = s.storageClass == kClassWeakExternal;
    // An external symbol in no section and of no size is a reference.
    if (!weak && !(external && (s.sectionNumber != coff::kSymUndefined || s.value != 0))) continue;
    MemberSymbol found;
    found.record = symbol->bytes;
    found.entry = entry;
    found.weak = weak;
    if (s.name.longName.zeroes == 0) {
      found.name = reader.StringAt(s.name.longName.offset).text;
    } else {
      found.name = symbol->Text(s.name.shortName);
    }
    found.nameBytes = BytesOf(found.name);
    visitor(context, found);
  }
}

void VisitImportSymbols(ByteView data, detail::MemberSymbolVisitor visitor, void* context) {
  const std::optional<coff::ShortImport> import = coff::ReadShortImport(data);
  if (!import || !import->symbolName.terminated) return;
  const std::string_view name = import->symbolName.text;
  MemberSymbol thunk;
  thunk.prefix = kImportPrefix;
  thunk.name = name;
  thunk.nameBytes = BytesOf(name);
  thunk.record = thunk.nameBytes;
  visitor(context, thunk);
  // Code has a thunk of its own name besides the import's address.
  if (coff::ImportTypeOf(import->header.fields) == kImportTypeCode) {
    MemberSymbol code = thunk;
    code.prefix = {};
    visitor(context, code);
  }
}

}  // namespace

int MemberSymbol::Compare(std::string_view whole) const {
  const std::size_t head = std::min(prefix.size(), whole.size());
  if (const int c = prefix.substr(0, head).compare(whole.substr(0, head))) return c;
  if (whole.size() < prefix.size()) return 1;
  return name.compare(whole.substr(prefix.size()));
}

namespace detail {

MemberSymbolsKnown VisitMemberSymbols(ByteView data, MemberSymbolVisitor visitor, void* context) {
  switch (coff::KindOfObjectData(data)) {
    case coff::ObjectKind::Regular:
      VisitObjectSymbols<coff::RegularLayout>(data, visitor, context);
      return MemberSymbolsKnown::Yes;
    case coff::ObjectKind::BigObject:
      VisitObjectSymbols<coff::BigObjectLayout>(data, visitor, context);
      return MemberSymbolsKnown::Yes;
    case coff::ObjectKind::ShortImport:
      VisitImportSymbols(data, visitor, context);
      return MemberSymbolsKnown::Yes;
    case coff::ObjectKind::AnonymousObject:
      break;
  }
  return MemberSymbolsKnown::No;
}

}  // namespace detail
}  // namespace velmora
