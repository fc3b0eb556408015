#include "archive/member_symbols.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "coff/coff_records.h"
#include "coff/machine.h"
#include "coff/object_kind.h"
#include "coff/short_import.h"

namespace velmora {
namespace {

constexpr std::uint8_t kClassExternal = 2;
constexpr std::uint8_t kClassWeakExternal = 105;
constexpr std::uint32_t kSectionComdat = 0x00001000;

constexpr std::string_view kImportPrefix = "__imp_";
constexpr std::string_view kImportAuxPrefix = "__imp_aux_";
constexpr unsigned kImportTypeData = 1;

// An ARM64EC function's mangling: "#" before a C name, "$$h" inside a C++ one.
constexpr char kEcCMark = '#';
constexpr char kCppStart = '?';
constexpr std::string_view kEcCppMark = "$$h";

// The selections of an object's COMDAT sections, read from their section
// definitions the first time one is asked for.
template <class Layout>
class ComdatSelections {
 public:
  explicit ComdatSelections(const coff::CoffReader<Layout>& reader) : reader_(reader) {}

  // Whether section `number` (from 1) is a COMDAT section.
  bool IsComdat(std::int64_t number) const {
    if (number < 1 || number > reader_.SectionCount()) return false;
    const auto section = reader_.Section(number - 1);
    return section && (section->fields.characteristics & kSectionComdat) != 0;
  }

  ComdatSelection SelectionOf(std::int64_t number) {
    if (!read_) Read();
    const auto at = static_cast<std::size_t>(number - 1);
    return at < selections_.size() ? selections_[at] : ComdatSelection::Unknown;
  }

 private:
  // The first static symbol of a section with an auxiliary record is its
  // section definition.
  void Read() {
    read_ = true;
    const std::int64_t sections = std::min<std::int64_t>(
        reader_.SectionCount(), static_cast<std::int64_t>(reader_.image().size() / sizeof(coff::SectionHeader)));
    selections_.assign(static_cast<std::size_t>(std::max<std::int64_t>(sections, 0)), ComdatSelection::Unknown);
    std::vector<bool> seen(selections_.size());
    const std::uint32_t count = reader_.SymbolCount();
    for (std::int64_t j = 0; j < count; ++j) {
      const auto symbol = reader_.Entry(j);
      if (!symbol) return;
      const auto& s = symbol->fields;
      const std::int64_t number = s.sectionNumber.value();
      const std::int64_t aux = s.numberOfAuxSymbols;
      if (s.storageClass == coff::kClassStatic && aux >= 1 && number >= 1 && number <= sections &&
          !seen[static_cast<std::size_t>(number - 1)]) {
        seen[static_cast<std::size_t>(number - 1)] = true;
        if (const auto definition = reader_.template Entry<typename Layout::AuxSectionDefinition>(j + 1)) {
          selections_[static_cast<std::size_t>(number - 1)] = static_cast<ComdatSelection>(definition->fields.selection);
        }
      }
      j += aux;
    }
  }

  const coff::CoffReader<Layout>& reader_;
  std::vector<ComdatSelection> selections_;
  bool read_ = false;
};

constexpr std::size_t kShortNameSize = sizeof(coff::SymbolName::shortName);

// Whether `name` followed by a NUL stands anywhere in `strings`. Sixteen
// places at a time are tried for the name's first byte there and its NUL
// where it would end; only those with both are compared whole.
bool HoldsName(ByteView strings, std::string_view name) {
  const std::size_t size = strings.size();
  const std::size_t length = name.size();
  if (length == 0 || size < length + 1) return false;
  const std::uint8_t* const bytes = strings.data();
  const auto matchesAt = [&](std::size_t at) {
    return bytes[at + length] == 0 && std::memcmp(bytes + at, name.data(), length) == 0;
  };
  const std::size_t places = size - length;  // where a name and its NUL fit
  std::size_t at = 0;
#if defined(__SSE2__)
  constexpr std::size_t kLanes = 16;
  const __m128i first = _mm_set1_epi8(name[0]);
  const __m128i nul = _mm_setzero_si128();
  for (; at + kLanes <= places; at += kLanes) {
    const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + length));
    auto both = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, nul))));
    for (; both != 0; both &= both - 1) {
      if (matchesAt(at + static_cast<std::size_t>(__builtin_ctz(both)))) return true;
    }
  }
#endif
  for (; at < places; ++at) {
    if (bytes[at] == static_cast<std::uint8_t>(name[0]) && matchesAt(at)) return true;
  }
  return false;
}

// The public symbols of an object: external symbols in a section or
// absolute, common symbols, and weak externals. With `only`, just those of
// that name.
// Where a reference visitor is asked for, the references go to it.
struct UseVisitor {
  detail::MemberReferenceVisitor visit = nullptr;
  void* context = nullptr;
};

// The name of a symbol record of `reader`'s table.
template <class Layout>
std::string_view SymbolNameOf(const coff::CoffReader<Layout>& reader, const Record<typename Layout::Symbol>& symbol) {
  const auto& s = symbol.fields;
  return s.name.longName.zeroes == 0 ? reader.StringAt(s.name.longName.offset).text : symbol.Text(s.name.shortName);
}

// A weak external's auxiliary record: the entry of its default and how the
// linker searches for the name.
struct AuxWeakExternal {
  Le32 tagIndex;
  Le32 characteristics;
  std::uint8_t unused[10];
};
static_assert(sizeof(AuxWeakExternal) == sizeof(coff::Symbol));

template <class Layout>
std::string_view WeakDefaultOf(const coff::CoffReader<Layout>& reader, std::int64_t entry, std::int64_t auxCount) {
  if (auxCount < 1) return {};
  const auto aux = ReadRecord<AuxWeakExternal>(reader.image(), reader.SymbolTableOffset() + reader.kEntrySize * (entry + 1));
  if (!aux || aux->fields.tagIndex.value() >= reader.SymbolCount()) return {};
  const auto target = reader.Entry(aux->fields.tagIndex.value());
  return target ? SymbolNameOf(reader, *target) : std::string_view();
}

template <class Layout>
void VisitObjectSymbols(ByteView data, std::optional<std::string_view> only, detail::MemberSymbolVisitor visitor,
                        void* context, UseVisitor uses = {}) {
  const coff::CoffReader<Layout> reader(data);
  ComdatSelections<Layout> comdats(reader);
  using Symbol = typename Layout::Symbol;
  constexpr std::int64_t kEntrySize = sizeof(Symbol);
  // The entries that lie wholly inside, read in one bounds check: the walk
  // over a whole library's members reads every one of them.
  const ByteView table = data.Sub(reader.SymbolTableOffset(), kEntrySize * reader.SymbolCount());
  const auto count = static_cast<std::int64_t>(table.size()) / kEntrySize;
  const std::int64_t stringTable = reader.StringTableOffset();
  // A long name lies in the string table: one pass over that table spares
  // reading the long names (or, for a name longer than a short name, every
  // symbol) of the members that do not hold it.
  const bool inStrings = !only || HoldsName(data.From(stringTable), *only);
  if (!inStrings && only->size() > kShortNameSize) return;
  for (std::int64_t j = 0; j < count; ++j) {
    const Record<Symbol> symbol{*table.Read<Symbol>(kEntrySize * j), table.Sub(kEntrySize * j, kEntrySize)};
    const auto& s = symbol.fields;
    const std::int64_t entry = j;
    j += s.numberOfAuxSymbols;
    const bool external = s.storageClass == kClassExternal;
    const bool weak = s.storageClass == kClassWeakExternal;
    const std::int64_t section = s.sectionNumber.value();
    // An external symbol in no section and of no size is a reference.
    if (!weak && !(external && (section != coff::kSymUndefined || s.value != 0))) {
      if (uses.visit != nullptr && external) {
        const std::string_view name = SymbolNameOf(reader, symbol);
        uses.visit(uses.context, MemberReference{name, symbol.bytes, entry});
      }
      continue;
    }
    MemberSymbol found;
    if (only && s.name.longName.zeroes == 0) {
      if (!inStrings) continue;
      // A long name is held against the one wanted where it lies, with no
      // search for its end: most names of a library are long and not it.
      const std::int64_t at = stringTable + s.name.longName.offset;
      const ByteView text = data.Sub(at, static_cast<std::int64_t>(only->size()) + 1);
      if (text.size() != only->size() + 1 || text.data()[only->size()] != 0 ||
          std::memcmp(text.data(), only->data(), only->size()) != 0) {
        continue;
      }
      found.name = std::string_view(reinterpret_cast<const char*>(text.data()), only->size());
    } else {
      found.name = SymbolNameOf(reader, symbol);
      if (only && found.name != *only) continue;
    }
    found.nameBytes = BytesOf(found.name);
    found.record = symbol.bytes;
    found.entry = entry;
    found.section = weak ? 0 : section;
    found.value = s.value;
    if (weak) {
      found.strength = SymbolStrength::WeakExternal;
      found.fallback = WeakDefaultOf(reader, entry, s.numberOfAuxSymbols);
    } else if (section == coff::kSymUndefined) {
      found.strength = SymbolStrength::Common;
    } else if (comdats.IsComdat(section)) {
      found.strength = SymbolStrength::Comdat;
      found.selection = comdats.SelectionOf(section);
    }
    visitor(context, found);
  }
}

// The stored name of an ARM64EC import without its mangling, as `name` and
// `rest`; a name without one stands whole.
void TakeOffEcMangling(std::string_view stored, MemberSymbol& symbol) {
  symbol.name = stored;
  symbol.rest = {};
  if (stored.starts_with(kEcCMark)) {
    symbol.name = stored.substr(1);
  } else if (stored.starts_with(kCppStart)) {
    const std::size_t mark = stored.find(kEcCppMark);
    // A mark with nothing after it is no mangling.
    if (mark != std::string_view::npos && mark + kEcCppMark.size() < stored.size()) {
      symbol.name = stored.substr(0, mark);
      symbol.rest = stored.substr(mark + kEcCppMark.size());
    }
  }
}

// The names of a short import member, by its import type: the import's
// address "__imp_" + name for every type, and the name itself for code and
// constants (only data has no symbol of its own name). An ARM64EC member
// adds the auxiliary address "__imp_aux_" + name and the EC thunk under the
// stored name, mangled as it stands; its other names are the stored name
// with the mangling taken off.
void VisitImportSymbols(ByteView data, std::optional<std::string_view> only, detail::MemberSymbolVisitor visitor,
                        void* context) {
  const std::optional<coff::ShortImport> import = coff::ReadShortImport(data);
  if (!import || !import->symbolName.terminated) return;
  const std::string_view stored = import->symbolName.text;
  const bool ec = coff::IsArm64EcCode(import->header->machine.value());
  MemberSymbol symbol;
  symbol.nameBytes = BytesOf(stored);
  symbol.record = symbol.nameBytes;
  if (ec) {
    TakeOffEcMangling(stored, symbol);
  } else {
    symbol.name = stored;
  }
  const auto visit = [&](std::string_view prefix) {
    symbol.prefix = prefix;
    if (!only || symbol.Is(*only)) visitor(context, symbol);
  };
  visit(kImportPrefix);
  if (coff::ImportTypeOf(import->header.fields) == kImportTypeData) return;
  visit({});
  if (!ec) return;
  visit(kImportAuxPrefix);
  symbol.name = stored;
  symbol.rest = {};
  visit({});
}

MemberSymbolsKnown Visit(ByteView data, std::optional<std::string_view> only, detail::MemberSymbolVisitor visitor,
                         void* context, UseVisitor uses = {}) {
  switch (coff::KindOfObjectData(data)) {
    case coff::ObjectKind::Regular:
      VisitObjectSymbols<coff::RegularLayout>(data, only, visitor, context, uses);
      return MemberSymbolsKnown::Yes;
    case coff::ObjectKind::BigObject:
      VisitObjectSymbols<coff::BigObjectLayout>(data, only, visitor, context, uses);
      return MemberSymbolsKnown::Yes;
    case coff::ObjectKind::ShortImport:
      VisitImportSymbols(data, only, visitor, context);
      return MemberSymbolsKnown::Yes;
    case coff::ObjectKind::AnonymousObject:
      break;
  }
  return MemberSymbolsKnown::No;
}

// A piece of a whole name against the part of `whole` from `at`: <0, 0 or
// >0 as the piece orders against that many bytes of it; `at` moves past it.
int ComparePiece(std::string_view piece, std::string_view whole, std::size_t& at) {
  const std::string_view left = whole.substr(std::min(at, whole.size()));
  const std::size_t head = std::min(piece.size(), left.size());
  if (const int c = piece.substr(0, head).compare(left.substr(0, head))) return c;
  at += piece.size();
  return piece.size() > left.size() ? 1 : 0;
}

}  // namespace

int MemberSymbol::Compare(std::string_view whole) const {
  std::size_t at = 0;
  for (const std::string_view piece : {prefix, name, rest}) {
    if (const int c = ComparePiece(piece, whole, at)) return c;
  }
  return at < whole.size() ? -1 : 0;
}

std::optional<MemberSymbol> FindMemberSymbol(ByteView data, std::string_view whole) {
  std::optional<MemberSymbol> found;
  auto keepFirst = [&](const MemberSymbol& symbol) {
    if (!found) found = symbol;
  };
  Visit(
      data, whole,
      [](void* context, const MemberSymbol& symbol) { (*static_cast<decltype(keepFirst)*>(context))(symbol); },
      &keepFirst);
  return found;
}

std::uint16_t MemberMachine(ByteView data) {
  const auto machine = coff::ReadMachine(data, coff::KindOfObjectData(data));
  return machine ? machine->fields.value() : coff::kMachineUnknown;
}

namespace detail {

MemberSymbolsKnown VisitMemberSymbols(ByteView data, MemberSymbolVisitor visitor, void* context) {
  return Visit(data, std::nullopt, visitor, context);
}

MemberSymbolsKnown VisitMemberSymbolsAndUses(ByteView data, MemberSymbolVisitor visitor, void* context,
                                             MemberReferenceVisitor useVisitor, void* useContext) {
  return Visit(data, std::nullopt, visitor, context, UseVisitor{useVisitor, useContext});
}

}  // namespace detail
}  // namespace velmora
