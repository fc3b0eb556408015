#include "archive/symbol_lookup.h"

#include <algorithm>
#include <string>

#include "archive/archive_request.h"
#include "archive/selected_archive.h"
#include "archive/linker_members.h"
#include "archive/long_names.h"
#include "archive/member_walk.h"
#include "core/code_page.h"
#include "core/file_request.h"

namespace velmora {
namespace {

const ReportFormat kNameAsked("查找符号：%s\r\n");
const ReportFormat kNoNameGiven("请输入要查找的符号名");
const ReportFormat kFromSecondLinker("查找方式：第二链接器成员，二分查找\r\n");
const ReportFormat kFromSecondLinkerUnsorted("查找方式：第二链接器成员（未按名称排序，已另行排序后查找）\r\n");
const ReportFormat kFromFirstLinker("查找方式：第一链接器成员\r\n");
const ReportFormat kFromMemberTables("查找方式：各成员的符号表（没有链接器成员）\r\n");
const ReportFormat kDefiningCount("定义成员：%d个\r\n");
const ReportFormat kMatchRow("%d：\t%s\r\n");
const ReportFormat kMatchMember("  成员：%d.%s\r\n  成员偏移：%x\r\n");
const ReportFormat kMatchNoMember("  成员偏移：%x (不是Obj成员)\r\n");
const ReportFormat kMatchEntry("  成员符号表第%d项\r\n");
const ReportFormat kMatchImport("  成员导入头中的名称\r\n");
const ReportFormat kMatchNotInMember("  成员自身的符号表中没有该符号\r\n");
const ReportFormat kNotDefined("没有成员定义该符号：%s\r\n");
const ReportFormat kNearestHeading("相近的符号：\r\n");
const ReportFormat kNoNearest("相近的符号：无\r\n");
const ReportFormat kAnalysisFollows("\r\n");

bool IsDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The rows whose names are `name` with an i386 C decoration: "_name",
// "_name@N" (stdcall) or "@name@N" (fastcall). `scratch` is reused, so that
// trying many names costs no allocation each.
void CollectCDecorated(const SymbolIndex& index, std::string_view name, std::vector<IndexedSymbol>& into,
                       std::string& scratch) {
  for (const char lead : {'_', '@'}) {
    scratch.assign(1, lead).append(name);
    for (const IndexedSymbol& row : index.Prefixed(scratch)) {
      const std::string_view rest = row.name.substr(scratch.size());
      if ((rest.empty() && lead == '_') || (rest.size() > 1 && rest[0] == '@' && IsDigits(rest.substr(1)))) {
        into.push_back(row);
      }
    }
  }
}

// A readable form rather than a name: names hold no blanks, parentheses or
// scope operators.
bool LooksReadable(std::string_view name) {
  return name.find("::") != std::string_view::npos || name.find_first_of("( ") != std::string_view::npos;
}

// The qualified name of a readable form: "public: void __thiscall A::f(int)"
// gives "A::f"; "int x" gives "x"; "int A<int, 4>::f(void)" gives
// "A<int, 4>::f". Blanks inside template arguments do not end it.
std::string_view QualifiedName(std::string_view form) {
  int depth = 0;
  std::size_t end = form.size();
  for (std::size_t i = 0; i < form.size(); ++i) {
    if (form[i] == '<') ++depth;
    if (form[i] == '>') --depth;
    if (form[i] == '(' && depth == 0) {
      end = i;
      break;
    }
  }
  std::string_view head = form.substr(0, end);
  while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
  depth = 0;
  for (std::size_t i = head.size(); i-- > 0;) {
    if (head[i] == '>') ++depth;
    if (head[i] == '<') --depth;
    if (head[i] == ' ' && depth == 0) return head.substr(i + 1);
  }
  return head;
}

// Whether a qualified name names a constructor or destructor, whose
// decorated forms do not spell the name ("A::A", "A::~A").
bool IsStructor(std::string_view qualified) {
  const std::size_t scope = qualified.rfind("::");
  if (scope == std::string_view::npos) return false;
  std::string_view last = qualified.substr(scope + 2);
  if (last.starts_with('~')) return true;
  const std::string_view outer = qualified.substr(0, scope);
  const std::size_t outerScope = outer.rfind("::");
  return last == (outerScope == std::string_view::npos ? outer : outer.substr(outerScope + 2));
}

// Two readable forms alike but for blanks ("Buffer<int,4>" is "Buffer<int, 4>").
bool SameButForBlanks(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  for (;;) {
    while (i < a.size() && a[i] == ' ') ++i;
    while (j < b.size() && b[j] == ' ') ++j;
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    if (a[i++] != b[j++]) return false;
  }
}

// The start that the Microsoft scheme gives every decorated name of a plain
// qualified name: "A::B::f" becomes "?f@B@A@@". Nothing for templates and
// operators, which it encodes otherwise.
std::optional<std::string> MicrosoftStart(std::string_view qualified) {
  if (qualified.empty() || qualified.find_first_of("<>~ ") != std::string_view::npos || IsStructor(qualified) ||
      qualified.find("operator") != std::string_view::npos) {
    return std::nullopt;
  }
  std::string start = "?";
  std::size_t end = qualified.size();
  for (;;) {
    const std::size_t scope = qualified.rfind("::", end == 0 ? 0 : end - 1);
    const std::size_t from = scope == std::string_view::npos || scope + 2 > end ? 0 : scope + 2;
    if (from == end) return std::nullopt;  // an empty scope
    start.append(qualified.substr(from, end - from)).push_back('@');
    if (from == 0) break;
    end = scope;
  }
  return start + "@";
}

// The start that the Itanium scheme gives every name of a plain qualified
// name: "A::B::f" becomes "_ZN1A1B1fE", "f" becomes "_Z1f"; i386 Windows
// adds an underscore before it. Nothing for templates and operators.
std::vector<std::string> ItaniumStarts(std::string_view qualified) {
  if (qualified.empty() || qualified.find_first_of("<>~ ") != std::string_view::npos || IsStructor(qualified) ||
      qualified.find("operator") != std::string_view::npos) {
    return {};
  }
  std::string encoded;
  std::size_t parts = 0;
  for (std::size_t from = 0;;) {
    const std::size_t scope = qualified.find("::", from);
    const std::string_view part = qualified.substr(from, scope == std::string_view::npos ? std::string_view::npos : scope - from);
    if (part.empty()) return {};
    encoded += std::to_string(part.size());
    encoded += part;
    ++parts;
    if (scope == std::string_view::npos) break;
    from = scope + 2;
  }
  const std::string start = parts == 1 ? "_Z" + encoded : "_ZN" + encoded + "E";
  return {start, "_" + start};
}

// Whether a decorated name reads as `wanted`: its whole readable form, or,
// when `wanted` is a qualified name alone, that of the form.
bool ReadsAs(std::string_view decorated, std::string_view wanted, Demangler& demangler) {
  const std::string_view form = demangler.Demangle(decorated);
  if (form.empty()) return false;
  if (SameButForBlanks(form, wanted)) return true;
  // A qualified name alone: no parameter list, nothing before the name.
  return wanted.find('(') == std::string_view::npos && QualifiedName(wanted) == wanted &&
         SameButForBlanks(QualifiedName(form), wanted);
}

void Collect(std::span<const IndexedSymbol> rows, std::vector<IndexedSymbol>& into) {
  into.insert(into.end(), rows.begin(), rows.end());
}

std::size_t CommonStart(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// A name to find near ones of, and how many of its first bytes were added
// to the name asked for (a C decoration's underscore), which count as shared
// by none.
struct Probe {
  std::string_view text;
  std::size_t added;
};

// The bytes tried in place of a name's bytes and between them, when looking
// for the names one slip away from it.
constexpr std::string_view kNameBytes = "_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789@?$";
// The lengths of the names looked for one slip away: a shorter one is near
// too many names, and a longer one's variants cost more than a look-up may.
constexpr std::size_t kShortestSlipName = 4;
constexpr std::size_t kLongestSlipName = 64;

// The names, as the look-up's C decorations read them, that `name` becomes
// with one slip of a typing hand: a byte left out, one added, one replaced, or
// two neighbours swapped. Each variant costs three binary searches.
std::vector<IndexedSymbol> OneSlipAway(const SymbolIndex& index, std::string_view name) {
  std::vector<IndexedSymbol> found;
  // A readable form is no slip from a decorated name.
  if (name.size() < kShortestSlipName || name.size() > kLongestSlipName || LooksReadable(name)) return found;
  std::string variant;
  std::string scratch;
  const auto tryVariant = [&] {
    Collect(index.Named(variant), found);
    CollectCDecorated(index, variant, found, scratch);
  };
  for (std::size_t i = 0; i < name.size(); ++i) {
    variant.assign(name.substr(0, i)).append(name.substr(i + 1));
    tryVariant();
    if (i + 1 < name.size() && name[i] != name[i + 1]) {
      variant.assign(name);
      std::swap(variant[i], variant[i + 1]);
      tryVariant();
    }
    for (const char byte : kNameBytes) {
      if (byte == name[i]) continue;
      variant.assign(name);
      variant[i] = byte;
      tryVariant();
    }
  }
  for (std::size_t i = 0; i <= name.size(); ++i) {
    for (const char byte : kNameBytes) {
      variant.assign(name.substr(0, i)).append(1, byte).append(name.substr(i));
      tryVariant();
    }
  }
  return found;
}

// The names one slip away first, then those around where each probe would
// stand that share the longest start with it; sorted order puts them next to
// that place.
std::vector<IndexedSymbol> Nearest(const SymbolIndex& index, std::string_view name,
                                   std::initializer_list<Probe> probes) {
  struct Candidate {
    IndexedSymbol row;
    std::size_t shared;
    std::size_t distance;
    std::size_t order;  // of finding, which breaks ties
  };
  std::vector<Candidate> candidates;
  const auto symbols = index.symbols();
  for (const Probe& probe : probes) {
    const std::size_t at = index.InsertionPoint(probe.text);
    const std::size_t from = at > kNearestNames * 2 ? at - kNearestNames * 2 : 0;
    const std::size_t to = std::min(symbols.size(), at + kNearestNames * 2);
    for (std::size_t i = from; i < to; ++i) {
      const std::size_t distance = i < at ? at - i : i - at;
      const std::size_t common = CommonStart(symbols[i].name, probe.text);
      candidates.push_back({symbols[i], common > probe.added ? common - probe.added : 0, distance, candidates.size()});
    }
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.shared != b.shared) return a.shared > b.shared;
    return a.distance != b.distance ? a.distance < b.distance : a.order < b.order;
  });
  std::vector<IndexedSymbol> nearest;
  const auto seenBefore = [&nearest](const IndexedSymbol& row) {
    return std::any_of(nearest.begin(), nearest.end(), [&](const IndexedSymbol& n) { return n.name == row.name; });
  };
  for (const IndexedSymbol& row : OneSlipAway(index, name)) {
    if (nearest.size() == kNearestNames) return nearest;
    if (!seenBefore(row)) nearest.push_back(row);
  }
  for (const Candidate& c : candidates) {
    if (nearest.size() == kNearestNames) break;
    if (c.shared > 0 && !seenBefore(c.row)) nearest.push_back(c.row);
  }
  return nearest;
}

const ReportFormat& SourceLine(const SymbolIndex& index) {
  switch (index.source()) {
    case IndexSource::SecondLinker:
      return index.storedInOrder() ? kFromSecondLinker : kFromSecondLinkerUnsorted;
    case IndexSource::FirstLinker:
      return kFromFirstLinker;
    case IndexSource::MemberTables:
      break;
  }
  return kFromMemberTables;
}

// The bytes of the member offset that the row leads to, or of its name where
// the index is the members' own tables.
ByteView MemberOffsetOf(const SymbolIndex& index, const IndexedSymbol& row) {
  if (index.source() == IndexSource::MemberTables) return BytesOf(row.name);
  return index.table().MemberOffsetBytes(row.row);
}

}  // namespace

SymbolLookup LookUpSymbol(const SymbolIndex& index, std::string_view name, Demangler& demangler,
                          bool offerNearest) {
  SymbolLookup found;
  Collect(index.Named(name), found.matches);
  if (!found.matches.empty() || name.empty()) return found;

  std::string scratch;
  CollectCDecorated(index, name, found.matches, scratch);
  if (found.matches.empty()) {
    // A readable form, or a bare C++ name: the decorated names that a plain
    // qualified name starts, then, for forms whose start cannot be told
    // (templates, operators, constructors), every decorated name.
    const std::string_view qualified = QualifiedName(name);
    std::vector<std::string> starts = ItaniumStarts(qualified);
    if (const auto start = MicrosoftStart(qualified)) starts.push_back(*start);
    for (const std::string& start : starts) {
      for (const IndexedSymbol& row : index.Prefixed(start)) {
        if (ReadsAs(row.name, name, demangler)) found.matches.push_back(row);
      }
    }
    if (starts.empty() && LooksReadable(name)) {
      for (const IndexedSymbol& row : index.symbols()) {
        if (ReadsAs(row.name, name, demangler)) found.matches.push_back(row);
      }
    }
  }
  if (found.matches.empty() && offerNearest) {
    const std::string underscored = "_" + std::string(name);
    found.nearest = Nearest(index, name, {{name, 0}, {underscored, 1}});
  }
  return found;
}

std::optional<ObjectMember> ObjectMemberAt(ByteView archive, std::uint32_t headerOffset) {
  std::optional<ObjectMember> found;
  ForEachObjectMember(coff::ArchiveReader(archive), [&](const ObjectMember& member) {
    if (member.headerOffset == headerOffset) found = member;
    return member.headerOffset < headerOffset;
  });
  return found;
}

std::optional<MemberSymbol> FindMemberSymbol(ByteView data, std::string_view name) {
  std::optional<MemberSymbol> found;
  ForEachMemberSymbol(data, [&](const MemberSymbol& symbol) {
    if (!found && symbol.Is(name)) found = symbol;
  });
  return found;
}

std::optional<DefinitionShown> ReportDefiningMembers(ByteView archive, std::string_view name, bool analyse,
                                                     Report& report) {
  const SymbolIndex index = SymbolIndex::Read(archive);
  Demangler demangler;
  const SymbolLookup lookup = LookUpSymbol(index, name, demangler);
  report.Append(kNameAsked, {Utf8ToCp936(name)});
  report.Append(SourceLine(index), {}, {index.table().data});

  if (lookup.matches.empty()) {
    report.AppendFailure(kNotDefined, {Utf8ToCp936(name)});
    if (lookup.nearest.empty()) {
      report.Append(kNoNearest);
      return std::nullopt;
    }
    report.Append(kNearestHeading);
    std::int32_t k = 0;
    for (const IndexedSymbol& row : lookup.nearest) report.Append(kMatchRow, {++k, row.name}, {BytesOf(row.name)});
    return std::nullopt;
  }

  report.Append(kDefiningCount, {static_cast<std::int32_t>(lookup.matches.size())});
  std::optional<DefinitionShown> shown;
  std::int32_t k = 0;
  for (const IndexedSymbol& row : lookup.matches) {
    report.Append(kMatchRow, {++k, row.name}, {BytesOf(row.name)});
    const std::optional<ObjectMember> member = ObjectMemberAt(archive, row.memberOffset);
    if (!member) {
      report.Append(kMatchNoMember, {row.memberOffset}, {MemberOffsetOf(index, row)});
      continue;
    }
    report.Append(kMatchMember, {member->listIndex + 1, member->name, row.memberOffset},
                  {member->nameBytes, MemberOffsetOf(index, row)});
    const std::optional<MemberSymbol> own = FindMemberSymbol(member->data, row.name);
    if (!own) {
      report.Append(kMatchNotInMember);
    } else if (own->entry >= 0) {
      report.Append(kMatchEntry, {static_cast<std::int32_t>(own->entry + 1)}, {own->record});
    } else {
      // The import header's whole data: its name has a line of its own in
      // the member's report, which the window moves to.
      report.Append(kMatchImport, {}, {member->data});
    }
    if (!shown) {
      shown = DefinitionShown{member->listIndex, std::nullopt};
      if (own) shown->nameOffset = static_cast<std::uint64_t>(own->nameBytes.data() - archive.data());
    }
  }
  if (analyse && shown) {
    report.Append(kAnalysisFollows);
    AnalyseObjectMemberInImage(shown->listIndex, archive, report);
  }
  return shown;
}

bool DefinesRequest(std::string_view name, std::string_view selectedFile, bool analyse, ArchivePageControls& page,
                    std::optional<DefinitionShown>* shown) {
  Report report(page);
  std::optional<DefinitionShown> found;
  if (shown != nullptr) *shown = std::nullopt;
  if (name.empty()) {
    report.SetFailure(kNoNameGiven);
    return false;
  }
  if (const auto selected = OpenSelectedArchive(selectedFile, report)) {
    report.Clear();
    WithFileMapping(selected->file, report,
                    [&](ByteView archive) { found = ReportDefiningMembers(archive, name, analyse, report); });
  }
  if (shown != nullptr) *shown = found;
  return !report.failed();
}

}  // namespace velmora
