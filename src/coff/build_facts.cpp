/*
 * Walks an object's section table and then its symbol table, gathering linker directives, compiler
 * records and two absolute symbols into one BuildFacts, from which the C runtime can then be
 * worked out. ReadBuildFacts picks the layout for the image and hands it to a FactsReader, whose
 * methods share one growing set of facts; the requested depth decides whether CodeView framing is
 * kept or the walk ends early. The directive parser needs only text and also works by itself.
 * RuntimeLibraryOf looks at finished facts and never at the image. String views in the results
 * point into the image's bytes, so those bytes must outlive them.
 */
#include "coff/build_facts.h"

#include <algorithm>
#include <array>
#include <type_traits>

#include "coff/coff_records.h"
#include "coff/object_kind.h"

namespace velmora::coff {
namespace {

// This and the two names below are exactly eight characters long, so each fills the header's name
// field and needs no string table lookup.
constexpr std::string_view kDirectiveSectionName = ".drectve";
constexpr std::string_view kDebugSymbolsName = ".debug$S";
constexpr std::string_view kDebugTypesName = ".debug$T";
constexpr std::int64_t kSignatureBytes = 4;
constexpr std::int64_t kRecordLengthBytes = 2;  // the length field counts the bytes after it
constexpr std::int64_t kSubsectionAlignment = 4;

constexpr char kQuote = '"';

std::string_view TextOf(ByteView bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
// Turns a piece of text back into bytes by pointer distance, so `part` must be a view into `text`
// itself. For the word "/merge:a=b" the key "a" lies at offset 7 with size 1.
ByteView BytesAt(ByteView text, std::string_view part) {
  return text.Sub(part.data() - reinterpret_cast<const char*>(text.data()), static_cast<std::int64_t>(part.size()));
}

// NUL counts as a blank, so zero padding in a section ends a word and yields no directive.
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

struct NamedKind {
  std::string_view name;
  DirectiveKind kind;
};
// The size must match the list: a larger one would leave entries with an empty name and the kind
// DefaultLib, which an option without a name would then match.
constexpr std::array<NamedKind, 9> kDirectiveNames = {{
    {"defaultlib", DirectiveKind::DefaultLib},
    {"nodefaultlib", DirectiveKind::NoDefaultLib},
    {"failifmismatch", DirectiveKind::FailIfMismatch},
    {"include", DirectiveKind::Include},
    {"alternatename", DirectiveKind::AlternateName},
    {"export", DirectiveKind::Export},
    {"merge", DirectiveKind::Merge},
    {"section", DirectiveKind::Section},
    {"manifestdependency", DirectiveKind::ManifestDependency},
}};

bool HoldsPair(DirectiveKind kind) {
  return kind == DirectiveKind::FailIfMismatch || kind == DirectiveKind::AlternateName || kind == DirectiveKind::Merge;
}

// One word: its option name and value, from the word's bytes.
Directive ParseWord(ByteView word) {
  // The word must not be empty, since its first character is read unchecked; ParseDirectives
  // passes only words that begin with a non-blank.
  Directive directive;
  directive.bytes = word;
  const std::string_view text = TextOf(word);
  if (text.front() != '/' && text.front() != '-') {
    directive.kind = DirectiveKind::Text;
    return directive;
  }
  directive.prefix = text.front();
  const std::string_view option = text.substr(1);
  const std::size_t colon = option.find(':');
  // Without a colon, find gives npos and the name is the whole option.
  directive.name = option.substr(0, colon);
  directive.kind = DirectiveKindOf(directive.name);
  // An absent value differs from an empty one: "/nodefaultlib" leaves `value` unset, while
  // "/nodefaultlib:" sets it to empty text.
  if (colon == std::string_view::npos) return directive;
  std::string_view value = option.substr(colon + 1);
  // Quotes around the whole value go; quotes elsewhere stay as written.
  if (value.size() >= 2 && value.front() == kQuote && value.back() == kQuote) {
    // The size test above keeps a lone quote as written, since that one character is both front
    // and back.
    value = value.substr(1, value.size() - 2);
    directive.quoted = true;
  }
  directive.value = value;
  directive.valueBytes = BytesAt(word, value);
  if (HoldsPair(directive.kind)) {
    // Splitting comes after the quotes are gone, so the key never carries the opening one. Only
    // the first '=' counts: "a=b=c" gives "a" and "b=c". Without '=' the pair stays unset, and
    // users of it must check.
    const std::size_t equals = value.find('=');
    if (equals != std::string_view::npos) {
      const std::string_view key = value.substr(0, equals);
      const std::string_view right = value.substr(equals + 1);
      directive.pair = KeyValue{key, right, BytesAt(word, key), BytesAt(word, right)};
    }
  }
  return directive;
}

// Good for a single Read, which moves the collected facts out of the reader.
template <class Layout>
class FactsReader {
 public:
  FactsReader(ByteView image, CodeViewDepth depth) : reader_(image), depth_(depth) {}

  BuildFacts Read() {
    if (!reader_.header()) return std::move(facts_);
    ReadSections();
    ReadAbsoluteSymbols();
    return std::move(facts_);
  }

 private:
  // The raw data of a section, as far as it lies inside the object.
  struct SectionData {
    ByteView bytes;
    bool whole;
  };
  SectionData DataOf(const SectionHeader& section) const {
    const ByteView image = reader_.image();
    // An empty section counts as whole whatever its pointer says, because it has no bytes to miss.
    return {image.Sub(section.pointerToRawData, section.sizeOfRawData),
            section.sizeOfRawData == 0 || image.Contains(section.pointerToRawData, section.sizeOfRawData)};
  }

  void ReadSections() {
    const std::uint32_t count = reader_.SectionCount();
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto section = reader_.Section(i);
      // The count comes from the image and may be far too large; the first header that does not
      // fit ends the walk, as later ones lie further out still.
      if (!section) return;
      const std::string_view name = section->Text(section->fields.name);
      const auto number = static_cast<std::int32_t>(i + 1);
      if (name == kDirectiveSectionName) {
        ReadDirectiveSection(*section, number);
      } else if (name == kDebugSymbolsName) {
        ReadCodeViewSection(*section, number, CodeViewKind::Symbols);
      } else if (name == kDebugTypesName && depth_ == CodeViewDepth::Framing) {
        // Type records matter only for the framing, so the shallow depth skips this section
        // altogether.
        ReadCodeViewSection(*section, number, CodeViewKind::Types);
      }
    }
  }

  void ReadDirectiveSection(const Record<SectionHeader>& section, std::int32_t number) {
    const SectionData data = DataOf(section.fields);
    DirectiveSection read;
    read.number = number;
    read.header = section.bytes;
    read.text = data.bytes;
    read.whole = data.whole;
    if (TextOf(data.bytes).starts_with(kUtf8ByteOrderMark)) read.byteOrderMark = data.bytes.Sub(0, kUtf8ByteOrderMark.size());
    // An index is stored rather than a pointer, because the shared vector may reallocate as it
    // grows. It must be taken before parsing: with 3 directives present and 2 added, the range is
    // first 3, count 2.
    read.firstDirective = facts_.directives.size();
    ParseDirectives(data.bytes, facts_.directives);
    read.directiveCount = facts_.directives.size() - read.firstDirective;
    facts_.directiveSections.push_back(read);
  }

  // Ends the shallow walk early. A compile record of either kind is enough.
  bool HasCompilerRecords() const { return facts_.objectName && facts_.compile; }

  void ReadCodeViewSection(const Record<SectionHeader>& section, std::int32_t number, CodeViewKind kind) {
    const bool framing = depth_ == CodeViewDepth::Framing;
    if (!framing && HasCompilerRecords()) return;
    const SectionData data = DataOf(section.fields);
    CodeViewSection read;
    read.kind = kind;
    read.number = number;
    read.header = section.bytes;
    read.data = data.bytes;
    read.whole = data.whole;
    read.signature = ReadRecord<Le32>(data.bytes, 0);
    // Data without the expected signature is not parsed, but with framing the section is still
    // listed with its raw bytes.
    if (read.HasSignature()) {
      if (kind == CodeViewKind::Symbols) {
        ReadSubsections(read);
      } else {
        read.trailing = ReadRecords(data.bytes, kSignatureBytes, read.records, framing);
      }
    }
    if (framing) facts_.codeView.push_back(std::move(read));
  }

  void ReadSubsections(CodeViewSection& section) {
    const bool framing = depth_ == CodeViewDepth::Framing;
    const ByteView data = section.data;
    std::int64_t at = kSignatureBytes;
    while (at < static_cast<std::int64_t>(data.size())) {
      const auto header = ReadRecord<CodeViewSubsectionHeader>(data, at);
      if (!header) {
        section.trailing = data.From(at);
        return;
      }
      CodeViewSubsection subsection;
      subsection.type = header->fields.type;
      subsection.length = header->fields.length;
      subsection.header = header->bytes;
      // Offsets are 64-bit, so a 32-bit length near its maximum cannot wrap and send the walk
      // backwards.
      const std::int64_t payloadAt = at + static_cast<std::int64_t>(sizeof(CodeViewSubsectionHeader));
      subsection.payload = data.Sub(payloadAt, subsection.length);
      subsection.whole = data.Contains(payloadAt, subsection.length);
      // The ignore flag is masked off first, so 0x800000F1 is read as symbols just like 0xF1. A
      // payload that was cut short still gives up the records that lie wholly inside it.
      if ((subsection.type & ~kSubsectionIgnore) == kSubsectionSymbols) {
        ReadRecords(subsection.payload, 0, subsection.records, framing);
      }
      if (framing) section.subsections.push_back(std::move(subsection));
      if (!framing && HasCompilerRecords()) return;
      // Rounds the length up to a multiple of 4: 5 becomes 8, and 8 stays 8. Even a zero length
      // moves on by the header's 8 bytes, and a length past the end takes `at` past it too, which
      // ends the loop.
      const std::int64_t padded = (static_cast<std::int64_t>(subsection.length) + kSubsectionAlignment - 1) /
                                  kSubsectionAlignment * kSubsectionAlignment;
      at = payloadAt + padded;
    }
  }

  // Reads the records of `data` from `at`; keeps them with `keep`, and
  // takes the compile and object name records. Returns the bytes too few
  // for a record's prefix at the end.
  ByteView ReadRecords(ByteView data, std::int64_t at, std::vector<CodeViewRecord>& records, bool keep) {
    while (at < static_cast<std::int64_t>(data.size())) {
      const auto prefix = ReadRecord<CodeViewRecordPrefix>(data, at);
      if (!prefix) return data.From(at);
      CodeViewRecord record;
      record.kind = prefix->fields.kind;
      record.length = prefix->fields.length;
      // The stored length leaves out its own two bytes, so a length of 10 means a record of 12.
      const std::int64_t size = kRecordLengthBytes + record.length;
      // A length that does not even cover the kind is damage too.
      record.whole = record.length >= kRecordLengthBytes && data.Contains(at, size);
      // The prefix has been read, so at least its 4 bytes are shown even when the stored length is
      // 0 or 1.
      record.bytes = data.Sub(at, std::max<std::int64_t>(size, sizeof(CodeViewRecordPrefix)));
      if (record.whole) TakeRecord(record);
      if (keep) records.push_back(record);
      // A damaged length cannot locate the next record, so the walk stops. Nothing is returned as
      // trailing, because the kept record already covers the damage.
      if (!record.whole) return {};
      if (!keep && HasCompilerRecords()) return {};
      // A whole record has a length of at least 2, so each step moves on by 4 bytes or more.
      at += size;
    }
    return {};
  }

  void TakeRecord(const CodeViewRecord& record) {
    // The first readable object name wins. For the compiler, the first readable S_COMPILE3 wins
    // and replaces an S_COMPILE2 taken earlier, while S_COMPILE2 only fills an empty place.
    if (record.kind == kSymObjName && !facts_.objectName) {
      facts_.objectName = ReadObjectName(record.bytes);
    } else if (record.kind == kSymCompile3 && (!facts_.compile || facts_.compile->kind != kSymCompile3)) {
      // Assigned only on success, so an S_COMPILE3 too short to read does not wipe out an
      // S_COMPILE2 already held.
      if (auto compile = ReadCompile<Compile3Fixed>(record.bytes)) facts_.compile = compile;
    } else if (record.kind == kSymCompile2 && !facts_.compile) {
      facts_.compile = ReadCompile<Compile2Fixed>(record.bytes);
    }
  }

  static std::optional<ObjectName> ReadObjectName(ByteView record) {
    const auto fixed = ReadRecord<ObjNameFixed>(record, sizeof(CodeViewRecordPrefix));
    if (!fixed) return std::nullopt;
    // The path starts at byte 8, after the 4-byte prefix and 4-byte signature. Searching within
    // the record's view keeps an unterminated path from running into the next record.
    const ByteView::CString path = record.CStringAt(sizeof(CodeViewRecordPrefix) + sizeof(ObjNameFixed));
    return ObjectName{*fixed, path.text, path.terminated, record};
  }

  template <class Fixed>
  static std::optional<CompileRecord> ReadCompile(ByteView record) {
    constexpr std::int64_t kFixedAt = sizeof(CodeViewRecordPrefix);
    const auto fixed = ReadRecord<Fixed>(record, kFixedAt);
    if (!fixed) return std::nullopt;
    const Fixed& f = fixed->fields;
    CompileRecord compile;
    // The language is the low byte and the flags are shifted down past it: 0x00012301 gives
    // language 0x01 and flags 0x123.
    compile.language = static_cast<std::uint8_t>(f.flags & 0xFF);
    compile.flags = f.flags >> 8;
    compile.machine = f.machine;
    compile.flagsBytes = fixed->Of(f.flags);
    compile.machineBytes = fixed->Of(f.machine);
    // Covers the bytes from the start of one field to the end of another, so it relies on the
    // version fields being declared side by side, in order. It gives 8 bytes for S_COMPILE3
    // versions and 6 for S_COMPILE2.
    const auto span = [&](const Le16& first, const Le16& last) {
      const ByteView from = fixed->Of(first);
      const ByteView to = fixed->Of(last);
      return ByteView(from.data(), static_cast<std::size_t>(to.data() + to.size() - from.data()));
    };
    // This has to be decided at compile time, since Compile2Fixed has no QFE fields and the first
    // branch would not compile for it.
    if constexpr (std::is_same_v<Fixed, Compile3Fixed>) {
      compile.kind = kSymCompile3;
      compile.frontEnd = {f.frontEndMajor, f.frontEndMinor, f.frontEndBuild, f.frontEndQfe.value(),
                          span(f.frontEndMajor, f.frontEndQfe)};
      compile.backEnd = {f.backEndMajor, f.backEndMinor, f.backEndBuild, f.backEndQfe.value(),
                         span(f.backEndMajor, f.backEndQfe)};
    } else {
      compile.kind = kSymCompile2;
      compile.frontEnd = {f.frontEndMajor, f.frontEndMinor, f.frontEndBuild, std::nullopt,
                          span(f.frontEndMajor, f.frontEndBuild)};
      compile.backEnd = {f.backEndMajor, f.backEndMinor, f.backEndBuild, std::nullopt,
                         span(f.backEndMajor, f.backEndBuild)};
    }
    // The name follows the fixed part: at byte 26 (4 + 22) for S_COMPILE3 and at byte 22 (4 + 18)
    // for S_COMPILE2.
    const ByteView::CString name = record.CStringAt(kFixedAt + static_cast<std::int64_t>(sizeof(Fixed)));
    compile.name = name.text;
    compile.nameTerminated = name.terminated;
    compile.nameBytes = BytesOf(name.text);
    compile.record = record;
    return compile;
  }

  // @comp.id and @feat.00: absolute symbols, found by name.
  void ReadAbsoluteSymbols() {
    const std::uint32_t count = reader_.SymbolCount();
    // The index is 64-bit, so skipping auxiliary entries near the largest 32-bit count cannot wrap
    // it.
    for (std::int64_t j = 0; j < count; ++j) {
      const auto symbol = reader_.template Entry<>(j);
      if (!symbol) return;
      const auto& s = symbol->fields;
      // Both wanted names are exactly eight characters and so are stored in place. A name kept in
      // the string table starts with zero bytes and fails the '@' test.
      if (s.sectionNumber == kSymAbsolute && s.name.shortName[0] == '@') {
        const std::string_view name = symbol->Text(s.name.shortName);
        const AbsoluteValue value{s.value, symbol->Of(s.value), symbol->bytes, j};
        if (name == kCompIdName && !facts_.compId) facts_.compId = CompId{value};
        if (name == kFeat00Name && !facts_.feat00) facts_.feat00 = Feat00{value};
      }
      // Passes over auxiliary entries, whose bytes could otherwise be mistaken for a symbol. With
      // the loop's own step, a symbol at entry 4 with 2 auxiliary entries is followed by entry 7.
      j += s.numberOfAuxSymbols;
    }
  }

  CoffReader<Layout> reader_;
  CodeViewDepth depth_;
  BuildFacts facts_;
};

struct RuntimeName {
  std::string_view name;
  RuntimeSwitch runtime;
};
// The static and the DLL form of the C runtime, each in release and debug.
constexpr std::array<RuntimeName, 4> kMismatchRuntimes = {{
    {"MT", RuntimeSwitch::MT}, {"MTd", RuntimeSwitch::MTd}, {"MD", RuntimeSwitch::MD}, {"MDd", RuntimeSwitch::MDd}}};
// Listed without ".lib", which RuntimeLibraryOf strips first, so "LIBCMT" and "libcmt.lib" both
// match.
constexpr std::array<RuntimeName, 4> kRuntimeLibraries = {{{"libcmt", RuntimeSwitch::MT},
                                                           {"libcmtd", RuntimeSwitch::MTd},
                                                           {"msvcrt", RuntimeSwitch::MD},
                                                           {"msvcrtd", RuntimeSwitch::MDd}}};
constexpr std::string_view kRuntimeLibraryKey = "RuntimeLibrary";
constexpr std::string_view kLibraryEnding = ".lib";

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes must be compared first, because std::equal reads as many characters from `b` as `a`
  // holds.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

DirectiveKind DirectiveKindOf(std::string_view name) {
  for (const NamedKind& known : kDirectiveNames) {
    // Only a full name matches; an abbreviated option becomes Other.
    if (EqualsIgnoringCase(name, known.name)) return known.kind;
  }
  return DirectiveKind::Other;
}

void ParseDirectives(ByteView text, std::vector<Directive>& out) {
  const std::string_view all = TextOf(text);
  std::size_t at = all.starts_with(kUtf8ByteOrderMark) ? kUtf8ByteOrderMark.size() : 0;
  while (true) {
    while (at < all.size() && IsBlank(all[at])) ++at;
    if (at >= all.size()) return;
    const std::size_t start = at;
    bool inQuotes = false;
    // Blanks inside quotes do not end a word: /a:"b c" -d gives two words. An unclosed quote
    // carries the word to the end of the text.
    while (at < all.size() && (inQuotes || !IsBlank(all[at]))) {
      if (all[at] == kQuote) inQuotes = !inQuotes;
      ++at;
    }
    out.push_back(ParseWord(text.Sub(static_cast<std::int64_t>(start), static_cast<std::int64_t>(at - start))));
  }
}

std::vector<Directive> ParseDirectives(ByteView text) {
  std::vector<Directive> directives;
  ParseDirectives(text, directives);
  return directives;
}

const Directive* BuildFacts::FailIfMismatch(std::string_view key) const {
  for (const Directive& directive : directives) {
    // A mismatch without '=' is passed over, so a caller may use the result's pair unchecked. The
    // pointer leads into `directives` and is good only while that vector is unchanged.
    if (directive.kind == DirectiveKind::FailIfMismatch && directive.pair && EqualsIgnoringCase(directive.pair->key, key)) {
      return &directive;
    }
  }
  return nullptr;
}

BuildFacts ReadBuildFacts(ByteView image, CodeViewDepth depth) {
  switch (KindOfObjectData(image)) {
    case ObjectKind::Regular:
      return FactsReader<RegularLayout>(image, depth).Read();
    case ObjectKind::BigObject:
      return FactsReader<BigObjectLayout>(image, depth).Read();
    case ObjectKind::ShortImport:
    case ObjectKind::AnonymousObject:
      break;
  }
  return {};
}

std::optional<RuntimeLibrary> RuntimeLibraryOf(const BuildFacts& facts) {
  // A RuntimeLibrary mismatch settles the answer even when its value names no known switch; the
  // result is then Unknown, and the default libraries are not consulted.
  if (const Directive* mismatch = facts.FailIfMismatch(kRuntimeLibraryKey)) {
    const std::string_view value = mismatch->pair->value;
    RuntimeLibrary library{RuntimeSwitch::Unknown, RuntimeSource::FailIfMismatch, value, mismatch->pair->valueBytes};
    // "MT_StaticRelease", "MDd_DynamicDebug": the switch before the '_'.
    const std::string_view word = value.substr(0, value.find('_'));
    for (const RuntimeName& known : kMismatchRuntimes) {
      if (word == known.name) library.runtime = known.runtime;
    }
    return library;
  }
  // The first default library that names a known runtime wins, in directive order; others are
  // passed over.
  for (const Directive& directive : facts.directives) {
    if (directive.kind != DirectiveKind::DefaultLib || !directive.value) continue;
    std::string_view name = *directive.value;
    // The strict comparison leaves a name that is only ".lib" as it is instead of stripping it to
    // nothing.
    if (name.size() > kLibraryEnding.size() &&
        EqualsIgnoringCase(name.substr(name.size() - kLibraryEnding.size()), kLibraryEnding)) {
      name.remove_suffix(kLibraryEnding.size());
    }
    for (const RuntimeName& known : kRuntimeLibraries) {
      if (EqualsIgnoringCase(name, known.name)) {
        return RuntimeLibrary{known.runtime, RuntimeSource::DefaultLib, *directive.value, directive.valueBytes};
      }
    }
  }
  return std::nullopt;
}

}  // namespace velmora::coff
