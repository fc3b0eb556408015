#include "archive/symbol_lookup.h"

#include <type_traits>

#include <algorithm>
#include <functional>
#include <string>

#include "archive/archive_request.h"
#include "archive/selected_archive.h"
#include "archive/linker_members.h"
#include "archive/long_names.h"
#include "archive/member_walk.h"
#include "core/code_page.h"
#include "core/file_request.h"
#include "coff/machine.h"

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
const ReportFormat kMatchMachine("  目标机器：%s (0x%04x)\r\n");
const ReportFormat kMatchMachineNumber("  目标机器：0x%04x\r\n");
const ReportFormat kMatchIndexed("  索引指向此成员\r\n");
const ReportFormat kMatchIndexedEc("  EC符号映射指向此成员\r\n");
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
template <class Index>
void CollectCDecorated(const Index& index, std::string_view name, std::vector<IndexedSymbol>& into,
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

const ReportFormat& SourceLine(IndexSource source, bool storedInOrder) {
  switch (source) {
    case IndexSource::SecondLinker:
      return storedInOrder ? kFromSecondLinker : kFromSecondLinkerUnsorted;
    case IndexSource::FirstLinker:
      return kFromFirstLinker;
    case IndexSource::MemberTables:
      break;
  }
  return kFromMemberTables;
}

}  // namespace

namespace {

// The rows of `name`: as it stands; else with a C decoration; else, for a
// readable form or a bare C++ name, the decorated names that a plain
// qualified name starts, then, for forms whose start cannot be told
// (templates, operators, constructors), every decorated name, where the
// index can list them all.
template <class Index>
std::vector<IndexedSymbol> Matches(const Index& index, std::string_view name, Demangler& demangler) {
  std::vector<IndexedSymbol> matches;
  Collect(index.Named(name), matches);
  if (!matches.empty() || name.empty()) return matches;
  std::string scratch;
  CollectCDecorated(index, name, matches, scratch);
  if (!matches.empty()) return matches;
  const std::string_view qualified = QualifiedName(name);
  std::vector<std::string> starts = ItaniumStarts(qualified);
  if (const auto start = MicrosoftStart(qualified)) starts.push_back(*start);
  for (const std::string& start : starts) {
    for (const IndexedSymbol& row : index.Prefixed(start)) {
      if (ReadsAs(row.name, name, demangler)) matches.push_back(row);
    }
  }
  if constexpr (std::is_same_v<Index, SymbolIndex>) {
    if (starts.empty() && LooksReadable(name)) {
      for (const IndexedSymbol& row : index.symbols()) {
        if (ReadsAs(row.name, name, demangler)) matches.push_back(row);
      }
    }
  }
  return matches;
}

}  // namespace

bool LooksReadable(std::string_view name) {
  return name.find("::") != std::string_view::npos || name.find_first_of("( ") != std::string_view::npos;
}

std::vector<IndexedSymbol> LookUpSymbolInPlace(const IndexSearch& index, std::string_view name, Demangler& demangler) {
  return Matches(index, name, demangler);
}

SymbolLookup LookUpSymbol(const SymbolIndex& index, std::string_view name, Demangler& demangler,
                          bool offerNearest) {
  SymbolLookup found;
  found.matches = Matches(index, name, demangler);
  if (found.matches.empty() && offerNearest) {
    std::string underscored(1, '_');
    underscored += name;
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

std::size_t DefiningMembers::DefinerCount() const {
  std::size_t count = 0;
  for (const FoundName& found : names) count += found.definers.size() + found.strayRows.size();
  return count;
}

namespace {

// The rows of `name` as it stands, else with a C decoration.
template <class Index>
std::vector<IndexedSymbol> NamedOrCDecorated(const Index& index, std::string_view name) {
  auto named = index.Named(name);
  std::vector<IndexedSymbol> rows(named.begin(), named.end());
  if (rows.empty() && !name.empty()) {
    std::string scratch;
    CollectCDecorated(index, name, rows, scratch);
  }
  return rows;
}

// Finds every member that defines each of the names found, and which index
// rows name them.
void FindDefiners(ByteView archive, std::span<const IndexedSymbol> rows,
                  const std::function<ByteView(const IndexedSymbol&)>& rowBytes, DefiningMembers& found) {
  // The names found, each once, in the order found.
  for (const IndexedSymbol& row : rows) {
    if (std::none_of(found.names.begin(), found.names.end(), [&](const FoundName& f) { return f.name == row.name; })) {
      found.names.push_back({row.name, {}, {}});
    }
  }
  if (found.names.empty()) return;
  // Every member's own records, as a linker member lists a name once
  // however many members define it.
  ForEachObjectMember(coff::ArchiveReader(archive), [&](const ObjectMember& member) {
    if (!member.HoldsObject()) return true;
    for (FoundName& wanted : found.names) {
      if (const std::optional<MemberSymbol> own = FindMemberSymbol(member.data, wanted.name)) {
        wanted.definers.push_back({member, MemberMachine(member.data), *own, std::nullopt, {}});
      }
    }
    return true;
  });
  for (const IndexedSymbol& row : rows) {
    FoundName& wanted = *std::find_if(found.names.begin(), found.names.end(), [&](const FoundName& f) { return f.name == row.name; });
    const auto definer = std::find_if(wanted.definers.begin(), wanted.definers.end(), [&](const DefiningMember& d) {
      return d.member.headerOffset == static_cast<std::int64_t>(row.memberOffset);
    });
    if (definer == wanted.definers.end()) {
      wanted.strayRows.push_back({row, ObjectMemberAt(archive, row.memberOffset), rowBytes(row)});
    } else if (!definer->row) {
      definer->row = row;
      definer->rowBytes = rowBytes(row);
    }
  }
}

}  // namespace

DefiningMembers LookUpDefiningMembers(ByteView archive, std::string_view name, bool offerNearest) {
  DefiningMembers found;
  // A name or its C decoration, found where the index lies; anything else
  // (a readable form, a name it misses) through the whole index.
  if (const std::optional<IndexSearch> search = IndexSearch::Open(archive)) {
    const std::vector<IndexedSymbol> rows = NamedOrCDecorated(*search, name);
    if (!rows.empty()) {
      found.source = IndexSource::SecondLinker;
      found.sourceBytes = search->linkerData();
      // Every row of each name found, not only those the decoration met.
      std::vector<IndexedSymbol> all;
      for (const IndexedSymbol& row : rows) {
        if (std::any_of(all.begin(), all.end(), [&](const IndexedSymbol& r) { return r.name == row.name; })) continue;
        const std::vector<IndexedSymbol> named = search->Named(row.name);
        all.insert(all.end(), named.begin(), named.end());
      }
      FindDefiners(archive, all, [&](const IndexedSymbol& row) { return search->MemberOffsetBytes(row); }, found);
      return found;
    }
  }
  const SymbolIndex& index = found.index.emplace(SymbolIndex::Read(archive));
  found.source = index.source();
  found.storedInOrder = index.storedInOrder();
  found.sourceBytes = index.table().data;
  Demangler demangler;
  SymbolLookup lookup = LookUpSymbol(index, name, demangler, offerNearest);
  found.nearest = std::move(lookup.nearest);
  std::vector<IndexedSymbol> all;
  for (const IndexedSymbol& row : lookup.matches) {
    if (std::any_of(all.begin(), all.end(), [&](const IndexedSymbol& r) { return r.name == row.name; })) continue;
    const auto named = index.Named(row.name);
    all.insert(all.end(), named.begin(), named.end());
  }
  FindDefiners(archive, all, [&](const IndexedSymbol& row) { return index.MemberOffsetBytes(row); }, found);
  return found;
}

namespace {

void ReportMachine(std::uint16_t machine, Report& report) {
  const std::string_view word = coff::MachineWord(machine);
  if (word.empty()) {
    report.Append(kMatchMachineNumber, {machine});
  } else {
    report.Append(kMatchMachine, {word, machine});
  }
}

void ReportDefiner(const DefiningMember& definer, Report& report) {
  const ObjectMember& member = definer.member;
  const auto offset = static_cast<std::uint32_t>(member.headerOffset);
  report.Append(kMatchMember, {member.listIndex + 1, member.name, offset},
                {member.nameBytes, definer.rowBytes});
  ReportMachine(definer.machine, report);
  if (definer.symbol.entry >= 0) {
    report.Append(kMatchEntry, {static_cast<std::int32_t>(definer.symbol.entry + 1)}, {definer.symbol.record});
  } else {
    // The import header's whole data: its name has a line of its own in
    // the member's report, which the window moves to.
    report.Append(kMatchImport, {}, {member.data});
  }
  if (definer.row) report.Append(definer.row->map == IndexMap::Ec ? kMatchIndexedEc : kMatchIndexed);
}

}  // namespace

void ReportLookUp(const DefiningMembers& found, std::string_view asked, Report& report) {
  report.Append(kNameAsked, {Utf8ToCp936(asked)});
  report.Append(SourceLine(found.source, found.storedInOrder), {}, {found.sourceBytes});
  if (found.names.empty()) {
    report.AppendFailure(kNotDefined, {Utf8ToCp936(asked)});
    if (found.nearest.empty()) {
      report.Append(kNoNearest);
      return;
    }
    report.Append(kNearestHeading);
    std::int32_t k = 0;
    for (const IndexedSymbol& row : found.nearest) report.Append(kMatchRow, {++k, row.name}, {BytesOf(row.name)});
    return;
  }
  report.Append(kDefiningCount, {static_cast<std::int32_t>(found.DefinerCount())});
  std::int32_t k = 0;
  for (const FoundName& name : found.names) {
    for (const DefiningMember& definer : name.definers) {
      report.Append(kMatchRow, {++k, name.name}, {BytesOf(name.name)});
      ReportDefiner(definer, report);
    }
    for (const auto& [row, member, rowBytes] : name.strayRows) {
      report.Append(kMatchRow, {++k, name.name}, {BytesOf(name.name)});
      if (!member) {
        report.Append(kMatchNoMember, {row.memberOffset}, {rowBytes});
        continue;
      }
      report.Append(kMatchMember, {member->listIndex + 1, member->name, row.memberOffset},
                    {member->nameBytes, rowBytes});
      report.Append(kMatchNotInMember);
    }
  }
}

std::optional<DefinitionShown> ReportDefiningMembers(ByteView archive, std::string_view name, bool analyse,
                                                     Report& report, std::optional<std::int64_t> member) {
  const DefiningMembers found = LookUpDefiningMembers(archive, name);
  ReportLookUp(found, name, report);
  // The window shows the member asked for, else the definer the index
  // names, else the first.
  const DefiningMember* shownDefiner = nullptr;
  for (const FoundName& f : found.names) {
    for (const DefiningMember& definer : f.definers) {
      if (member && definer.member.headerOffset == *member) {
        shownDefiner = &definer;
        break;
      }
      if (shownDefiner == nullptr || (definer.row && !shownDefiner->row)) shownDefiner = &definer;
    }
    if (shownDefiner != nullptr) break;
  }
  if (shownDefiner == nullptr) return std::nullopt;
  const DefinitionShown shown{shownDefiner->member.listIndex,
                              static_cast<std::uint64_t>(shownDefiner->symbol.nameBytes.data() - archive.data())};
  if (analyse) {
    report.Append(kAnalysisFollows);
    AnalyseObjectMemberInImage(shown.listIndex, archive, report);
  }
  return shown;
}

bool DefinesRequest(std::string_view name, std::string_view selectedFile, bool analyse, ArchivePageControls& page,
                    std::optional<DefinitionShown>* shown, std::optional<std::int64_t> member) {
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
                    [&](ByteView archive) { found = ReportDefiningMembers(archive, name, analyse, report, member); });
  }
  if (shown != nullptr) *shown = found;
  return !report.failed();
}

}  // namespace velmora
