// How an object was built, as its own records say: the linker directives of
// its .drectve sections, the absolute symbols @comp.id (the compiler's product
// and build) and @feat.00 (the features it was built with), and the CodeView
// records S_OBJNAME, S_COMPILE3 and S_COMPILE2 in .debug$S, with the framing
// of .debug$S and .debug$T. Every value comes with the bytes it was read from;
// a record not wholly inside its section or object is not there (an empty
// optional, or a framing entry marked cut short), never a made-up zero.
// Nothing here formats text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/byte_view.h"

namespace velmora::coff {

// ---------------------------------------------------------------------------
// Linker directives.

// The directives people ask about; the rest are Other.
enum class DirectiveKind {
  DefaultLib,      // /DEFAULTLIB:name
  NoDefaultLib,    // /NODEFAULTLIB[:name]
  FailIfMismatch,  // /FAILIFMISMATCH:key=value
  Include,         // /INCLUDE:symbol
  AlternateName,   // /ALTERNATENAME:from=to
  Export,          // /EXPORT:name[,...], mingw-w64's -export:name
  Merge,           // /MERGE:from=to
  Section,         // /SECTION:name,attributes
  ManifestDependency,
  Other,           // any other option
  Text,            // a word that is not an option (begins with neither '/' nor '-')
};

// The two halves of a value "key=value" (/FAILIFMISMATCH, /ALTERNATENAME,
// /MERGE), split at its first '='.
struct KeyValue {
  std::string_view key;
  std::string_view value;
  ByteView keyBytes;
  ByteView valueBytes;
};

// One directive, as a linker splits the section's text: words separated by
// blanks (space, tab, CR, LF, NUL) outside double quotes.
struct Directive {
  DirectiveKind kind = DirectiveKind::Other;
  char prefix = 0;             // '/' or '-'; 0 for Text
  std::string_view name;       // between the prefix and the ':' (as written, any case)
  std::optional<std::string_view> value;  // after the ':', without the quotes around it
  bool quoted = false;         // the value stood in double quotes
  std::optional<KeyValue> pair;  // for FailIfMismatch, AlternateName and Merge, when the value holds '='
  ByteView bytes;              // the whole word as it lies in the section
  ByteView valueBytes;         // the value's bytes (inside the quotes)
  std::string_view text() const { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
};

// The UTF-8 byte-order mark that some tools write before the directives.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// One .drectve section (a section flagged IMAGE_SCN_LNK_INFO and named
// ".drectve").
struct DirectiveSection {
  std::int32_t number = 0;     // the section's number, from 1
  ByteView header;             // its section header
  ByteView text;               // its raw data, as far as it lies inside the object
  bool whole = true;           // false: the raw data reaches past the end of the object
  ByteView byteOrderMark;      // empty when there is none
  std::size_t firstDirective = 0;  // its directives in BuildFacts::directives
  std::size_t directiveCount = 0;
};

// Splits directive text into directives, in order; a leading byte-order
// mark is passed over.
std::vector<Directive> ParseDirectives(ByteView text);
// Adds the directives of `text` to `out`.
void ParseDirectives(ByteView text, std::vector<Directive>& out);

// The kind of a directive's name, compared without regard to case.
DirectiveKind DirectiveKindOf(std::string_view name);
// ASCII comparison without regard to case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// ---------------------------------------------------------------------------
// The absolute symbols @comp.id and @feat.00.

inline constexpr std::string_view kCompIdName = "@comp.id";
inline constexpr std::string_view kFeat00Name = "@feat.00";

// An absolute symbol's value with its bytes.
struct AbsoluteValue {
  std::uint32_t value = 0;
  ByteView valueBytes;   // the value field
  ByteView record;       // the whole symbol record
  std::int64_t entry = 0;  // in the symbol table, from 0
};

// @comp.id: the compiler's product id in the high 16 bits, its build number
// in the low 16.
struct CompId : AbsoluteValue {
  std::uint16_t productId() const { return static_cast<std::uint16_t>(value >> 16); }
  std::uint16_t build() const { return static_cast<std::uint16_t>(value & 0xFFFF); }
};

// The flags of @feat.00, with the values LLVM's BinaryFormat/COFF.h gives
// them (Feat00Flags).
enum class Feat00Flag : std::uint32_t {
  SafeSeh = 0x1,          // compatible with /SAFESEH
  GuardStack = 0x100,     // /GS
  Sdl = 0x200,            // /sdl
  GuardCf = 0x800,        // /guard:cf
  GuardEhCont = 0x4000,   // /guard:ehcont
  Kernel = 0x40000000,    // /kernel
};
inline constexpr Feat00Flag kFeat00Flags[] = {Feat00Flag::SafeSeh, Feat00Flag::GuardStack, Feat00Flag::Sdl,
                                              Feat00Flag::GuardCf, Feat00Flag::GuardEhCont, Feat00Flag::Kernel};
constexpr std::uint32_t KnownFeat00Bits() {
  std::uint32_t bits = 0;
  for (const Feat00Flag flag : kFeat00Flags) bits |= static_cast<std::uint32_t>(flag);
  return bits;
}
inline constexpr std::uint32_t kKnownFeat00Bits = KnownFeat00Bits();

struct Feat00 : AbsoluteValue {
  bool Has(Feat00Flag flag) const { return (value & static_cast<std::uint32_t>(flag)) != 0; }
  std::uint32_t unknownBits() const { return value & ~kKnownFeat00Bits; }
};

// ---------------------------------------------------------------------------
// CodeView.

inline constexpr std::uint32_t kCodeViewSignature = 4;  // CV_SIGNATURE_C13

// Subsection types of .debug$S.
inline constexpr std::uint32_t kSubsectionSymbols = 0xF1;
inline constexpr std::uint32_t kSubsectionIgnore = 0x80000000;  // a flag: a linker may pass the subsection over

// Symbol record kinds read here.
inline constexpr std::uint16_t kSymObjName = 0x1101;   // S_OBJNAME
inline constexpr std::uint16_t kSymCompile2 = 0x1116;  // S_COMPILE2
inline constexpr std::uint16_t kSymCompile3 = 0x113C;  // S_COMPILE3

// A record of a symbols subsection or of .debug$T: a 16-bit length (of what
// follows it), a 16-bit kind, then the payload.
struct CodeViewRecordPrefix {
  Le16 length;
  Le16 kind;
};
static_assert(sizeof(CodeViewRecordPrefix) == 4);

struct CodeViewRecord {
  std::uint16_t kind = 0;
  std::uint16_t length = 0;  // as stored: the bytes after the length field
  ByteView bytes;            // the record, length field included, as far as it lies inside
  bool whole = true;         // false: its length reaches past its subsection or section
};

// A subsection of .debug$S: a 32-bit type, a 32-bit length, the payload,
// then padding to a multiple of 4.
struct CodeViewSubsectionHeader {
  Le32 type;
  Le32 length;
};
static_assert(sizeof(CodeViewSubsectionHeader) == 8);

struct CodeViewSubsection {
  std::uint32_t type = 0;
  std::uint32_t length = 0;
  ByteView header;   // the type and length fields
  ByteView payload;  // as far as it lies inside the section
  bool whole = true;
  std::vector<CodeViewRecord> records;  // for a symbols subsection
};

enum class CodeViewKind { Symbols, Types };  // .debug$S, .debug$T

// The framing of one .debug$S or .debug$T section.
struct CodeViewSection {
  CodeViewKind kind = CodeViewKind::Symbols;
  std::int32_t number = 0;  // the section's number, from 1
  ByteView header;          // its section header
  ByteView data;            // its raw data, as far as it lies inside the object
  bool whole = true;        // false: the raw data reaches past the end of the object
  std::optional<Record<Le32>> signature;  // nothing when the data is shorter than 4 bytes
  std::vector<CodeViewSubsection> subsections;  // .debug$S
  std::vector<CodeViewRecord> records;           // .debug$T
  // Bytes after the last whole subsection or record that are too few for
  // another's header; empty when none.
  ByteView trailing;

  bool HasSignature() const { return signature && signature->fields.value() == kCodeViewSignature; }
};

// S_OBJNAME: a 32-bit signature, then the object's path.
struct ObjNameFixed {
  Le32 signature;
};
struct ObjectName {
  Record<ObjNameFixed> fixed;
  std::string_view path;
  bool terminated = false;  // a NUL ends the path inside the record
  ByteView record;          // the whole record
};

// The fixed parts of S_COMPILE3 and S_COMPILE2 after the record's prefix.
struct Compile3Fixed {
  Le32 flags;  // language in the low 8 bits, flags above
  Le16 machine;
  Le16 frontEndMajor, frontEndMinor, frontEndBuild, frontEndQfe;
  Le16 backEndMajor, backEndMinor, backEndBuild, backEndQfe;
};
static_assert(sizeof(Compile3Fixed) == 22);
struct Compile2Fixed {
  Le32 flags;
  Le16 machine;
  Le16 frontEndMajor, frontEndMinor, frontEndBuild;
  Le16 backEndMajor, backEndMinor, backEndBuild;
};
static_assert(sizeof(Compile2Fixed) == 18);

struct CompilerVersion {
  std::uint16_t major = 0, minor = 0, build = 0;
  std::optional<std::uint16_t> qfe;  // S_COMPILE3 only
  ByteView bytes;
};

// The compiler, from S_COMPILE3 or else S_COMPILE2.
struct CompileRecord {
  std::uint16_t kind = 0;  // kSymCompile3 or kSymCompile2
  std::uint8_t language = 0;
  std::uint32_t flags = 0;  // the flag bits above the language
  std::uint16_t machine = 0;
  CompilerVersion frontEnd;
  CompilerVersion backEnd;
  std::string_view name;
  bool nameTerminated = false;
  ByteView flagsBytes;
  ByteView machineBytes;
  ByteView nameBytes;
  ByteView record;  // the whole record
};

// Languages of the compile records (CV_CFL_LANG).
inline constexpr std::uint8_t kLanguageC = 0x00;
inline constexpr std::uint8_t kLanguageCxx = 0x01;
inline constexpr std::uint8_t kLanguageMasm = 0x03;

// ---------------------------------------------------------------------------
// All of it.

// How much of the CodeView sections to read: only the compile and object
// name records (for the summary and the link check), or every subsection
// and record (for the build report).
enum class CodeViewDepth { CompilerOnly, Framing };

struct BuildFacts {
  std::vector<DirectiveSection> directiveSections;
  std::vector<Directive> directives;  // of every .drectve section, in order
  std::optional<CompId> compId;
  std::optional<Feat00> feat00;
  std::optional<ObjectName> objectName;
  std::optional<CompileRecord> compile;
  std::vector<CodeViewSection> codeView;  // with CodeViewDepth::Framing

  // The first /FAILIFMISMATCH with this key, compared without regard to case.
  const Directive* FailIfMismatch(std::string_view key) const;
};

// Reads the build facts of one COFF object image, regular or big; other
// data has none. Nothing outside `image` is read.
BuildFacts ReadBuildFacts(ByteView image, CodeViewDepth depth = CodeViewDepth::CompilerOnly);

// The C runtime library an object asks for: the value of its
// /FAILIFMISMATCH:RuntimeLibrary=..., else its default library among the
// C runtime's.
enum class RuntimeSwitch { MT, MTd, MD, MDd, Unknown };
enum class RuntimeSource { FailIfMismatch, DefaultLib };
struct RuntimeLibrary {
  RuntimeSwitch runtime = RuntimeSwitch::Unknown;
  RuntimeSource source = RuntimeSource::FailIfMismatch;
  std::string_view text;  // the mismatch value or the library's name
  ByteView bytes;
};
std::optional<RuntimeLibrary> RuntimeLibraryOf(const BuildFacts& facts);

}  // namespace velmora::coff
