/*
 * Reads an archive into a summary of its format, members, machines, imported DLLs, public symbols
 * and index, and writes that summary as a report. The rows of the linker tables are first grouped
 * by member, so that one pass over the members can count each and compare its own symbols with its
 * rows. Cheap prints of the names decide whether a comparison name by name is needed. The pass
 * also collects names that several members may define, which are settled after it. The summary's
 * byte views point into the archive, so it must be reported while the file is still mapped.
 */
#include "archive/library_summary.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>

#include "archive/archive_request.h"
#include "archive/selected_archive.h"
#include "archive/member_symbols.h"
#include "coff/build_facts.h"
#include "coff/coff_records.h"
#include "coff/machine.h"
#include "coff/object_kind.h"
#include "coff/short_import.h"
#include "core/file_request.h"

namespace velmora {
namespace {

const ReportFormat kHeading("◆◆库概要◆◆\r\n");
const ReportFormat kLayoutLibrarian("格式：Windows库管理器格式（第一、第二链接器成员）\r\n");
const ReportFormat kLayoutGnu("格式：GNU格式（只有第一链接器成员）\r\n");
const ReportFormat kLayoutNoIndex("格式：没有链接器成员\r\n");
const ReportFormat kSpecialCount("特殊成员：%d个\r\n");
const ReportFormat kFirstLinkerAt("  第%d节：第一链接器成员\r\n");
const ReportFormat kSecondLinkerAt("  第%d节：第二链接器成员\r\n");
const ReportFormat kLongNamesAt("  第%d节：长名成员\r\n");
const ReportFormat kOtherSpecialAt("  %d.%s\r\n");
// The seven numbers are filled by position from ReportLayout, so the two must be changed together.
const ReportFormat kMemberKinds(
    "成员：%d个\r\n  Obj：%d\r\n  短导入：%d\r\n  大对象：%d\r\n  全程序优化对象：%d\r\n  其他匿名对象：%d\r\n  特殊成员：%d\r\n");
const ReportFormat kMachineCount("目标机器：%d种\r\n");
const ReportFormat kMachineNamed("  %s (0x%04x)：%d个成员，首个：%d.%s\r\n");
const ReportFormat kMachineNumber("  0x%04x：%d个成员，首个：%d.%s\r\n");
const ReportFormat kMixedMachines("警告：Obj和导入成员面向%d种机器：%s\r\n");
// This text and the next are entries of the list that fills the last %s of kMixedMachines, hence
// no line break at their end.
const ReportFormat kMixedMachine("%s（首个：%d.%s）");
const ReportFormat kMixedNumber("0x%04x（首个：%d.%s）");
const ReportFormat kMixedSeparator("、");
const ReportFormat kDllCount("导入DLL：%d个\r\n");
const ReportFormat kDllRow("  %s：%d个符号\r\n");
const ReportFormat kPublicSymbols("公共符号：%d个\r\n");
const ReportFormat kDuplicateCount("多个成员定义的符号：%d个\r\n");
const ReportFormat kNameRow("%d：\t%s\r\n");
const ReportFormat kMemberRow("  %d.%s\r\n");
const ReportFormat kNotAMemberRow("  成员偏移：%x（不是Obj成员）\r\n");
const ReportFormat kDefiningNothingCount("不定义公共符号的Obj成员：%d个\r\n");
const ReportFormat kIndexHeading("索引检查：\r\n");
const ReportFormat kSecondSorted("  第二链接器成员按名称排序：是\r\n");
const ReportFormat kSecondUnsorted("  第二链接器成员按名称排序：否（链接器的二分查找会找不到符号）\r\n");
const ReportFormat kFirstAgainstSecond("  第一与第二链接器成员：%s\r\n");
const ReportFormat kFirstAgainstMembers("  第一链接器成员与各成员的符号表：%s\r\n");
const ReportFormat kSecondAgainstMembers("  第二链接器成员与各成员的符号表：%s\r\n");
// The three verdicts fill the %s of the check lines above.
const ReportFormat kAgree("一致");
const ReportFormat kNotCompared("无从比较（缺少链接器成员）");
const ReportFormat kDisagree("不一致，%d处");
const ReportFormat kOnlyInFirst("    只在第一链接器成员中：%s（成员偏移：%x）\r\n");
const ReportFormat kOnlyInSecond("    只在第二链接器成员中：%s（成员偏移：%x）\r\n");
const ReportFormat kNotInMember("    索引中有而成员未定义：%s（%d.%s）\r\n");
const ReportFormat kNotInIndex("    成员定义而索引中没有：%s（%d.%s）\r\n");
const ReportFormat kNotAMember("    索引的成员偏移不是Obj成员：%s（成员偏移：%x）\r\n");
const ReportFormat kMoreDisagreements("    ……其余%d处未列出\r\n");

// The object members in archive order, and which of them starts where.
class MemberTable {
 public:
  // The members are kept in archive order, so their header offsets ascend, which the binary search
  // in OrdinalAt needs. Returning true asks for the next member.
  explicit MemberTable(const coff::ArchiveReader& reader) {
    ForEachObjectMember(reader, [&](const ObjectMember& member) {
      members_.push_back(member);
      return true;
    });
  }
  const std::vector<ObjectMember>& members() const { return members_; }
  // The ordinal of the member whose header starts at `offset`, or -1.
  std::int64_t OrdinalAt(std::uint32_t offset) const {
    // The search finds the first header at or after the offset, and the test below accepts an
    // exact hit alone. With headers at 100, 260 and 400, offset 260 gives 1, while 261 lands on
    // 400 and gives -1.
    const auto at = std::lower_bound(members_.begin(), members_.end(), static_cast<std::int64_t>(offset),
                                     [](const ObjectMember& m, std::int64_t o) { return m.headerOffset < o; });
    return at != members_.end() && at->headerOffset == offset ? at - members_.begin() : -1;
  }
  // The ordinal must be a valid one, not the -1 of OrdinalAt. It is the place in this table,
  // whereas listIndex counts the linker and long-names members too: after three of those, ordinal
  // 0 has listIndex 3.
  NamedMember Named(std::int64_t ordinal) const {
    const ObjectMember& m = members_[static_cast<std::size_t>(ordinal)];
    return {m.listIndex, static_cast<std::uint32_t>(m.headerOffset), m.name, m.nameBytes};
  }

 private:
  std::vector<ObjectMember> members_;
};

// What a multiset of names adds up to: their count and the sum of their
// hashes. Two groups of names with the same print hold the same names but
// for a chance of 2^-64; groups whose prints differ are compared name by name.
struct NamePrint {
  std::uint64_t count = 0;
  // Addition makes the print independent of the order of the names and still counts repeats; it
  // wraps at 64 bits, which is well defined for unsigned numbers.
  std::uint64_t sum = 0;
  void Add(std::string_view name) {
    std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a, 64 bits
    // The cast keeps bytes above 0x7f from being sign-extended into the upper bits of the hash.
    for (const char c : name) hash = (hash ^ static_cast<std::uint8_t>(c)) * 0x100000001b3u;
    ++count;
    sum += hash;
  }
  // The sum of two prints is the print of both groups together, which IndexSide uses to join a
  // linker table with the EC map.
  NamePrint& operator+=(const NamePrint& other) {
    count += other.count;
    sum += other.sum;
    return *this;
  }
  bool operator==(const NamePrint&) const = default;
};

// The rows of a linker table grouped by member, in stored order within a
// group: the rows of ordinal i are order[start[i] .. start[i + 1]); those
// that name no member come last, in the group after the last member. Each
// group has the print of its names.
struct RowsByMember {
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> order;
  std::vector<NamePrint> prints;
  // A reference, so the table must outlive this object and keep its rows where they are.
  const LinkerTable& table;

  // A counting sort by group. With two members and rows of the groups 1, 0, 1, 2 (2 being "no
  // member"), the counts leave start as 0, 1, 2, 1, the running sum makes it 0, 1, 3, 4, and order
  // becomes 1, 0, 2, 3.
  RowsByMember(const LinkerTable& linkerTable, const MemberTable& members) : table(linkerTable) {
    const std::size_t groups = members.members().size() + 1;
    std::vector<std::uint32_t> groupOf(table.rows.size());
    start.assign(groups + 1, 0);
    prints.assign(groups, {});
    // The rows of one member mostly follow one another: the last member
    // found is tried first.
    std::uint32_t lastOffset = 0;
    std::size_t lastGroup = groups - 1;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
      const IndexedSymbol& row = table.rows[r];
      // The test for the first row keeps the initial lastOffset of 0 from passing as an offset
      // that was already looked up.
      if (r == 0 || row.memberOffset != lastOffset) {
        const std::int64_t ordinal = members.OrdinalAt(row.memberOffset);
        lastOffset = row.memberOffset;
        lastGroup = ordinal < 0 ? groups - 1 : static_cast<std::size_t>(ordinal);
      }
      groupOf[r] = static_cast<std::uint32_t>(lastGroup);
      // Counted one place up, so that the running sum below turns each count into the start of the
      // following group.
      ++start[lastGroup + 1];
      prints[lastGroup].Add(row.name);
    }
    for (std::size_t g = 0; g < groups; ++g) start[g + 1] += start[g];
    order.resize(table.rows.size());
    // The next free place of each group, in a copy because start must keep the group bounds. Rows
    // are placed in ascending order, which keeps the stored order within a group.
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::size_t r = 0; r < table.rows.size(); ++r) order[fill[groupOf[r]]++] = static_cast<std::uint32_t>(r);
  }
  // Valid for each member's ordinal and for one more, the group of rows without a member. The span
  // points into order and ends with this object.
  std::span<const std::uint32_t> Group(std::size_t g) const {
    return std::span<const std::uint32_t>(order).subspan(start[g], start[g + 1] - start[g]);
  }
  // The rows of group `g` by name, then member offset, for comparing them
  // name by name.
  std::vector<std::uint32_t> Sorted(std::size_t g) const {
    // Row numbers are sorted, not the rows, so the table keeps its stored order. CompareTables
    // merges by this same order; the two must stay alike.
    const std::span<const std::uint32_t> group = Group(g);
    std::vector<std::uint32_t> sorted(group.begin(), group.end());
    std::sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
      const IndexedSymbol& x = table.rows[a];
      const IndexedSymbol& y = table.rows[b];
      return x.name != y.name ? x.name < y.name : x.memberOffset < y.memberOffset;
    });
    return sorted;
  }
};

// Each disagreement is counted, but its details are kept just up to the limit, so a badly broken
// index cannot fill the summary. ReportCheck gives the rest as a number.
void Note(IndexCheck& check, IndexDisagreement disagreement) {
  ++check.disagreements;
  if (check.shown.size() < kShownDisagreements) check.shown.push_back(std::move(disagreement));
}

// One member's own public symbols, by whole name.
struct OwnSymbol {
  // Points into the member's data or, for a joined name, into a string that lives until the next
  // member is begun.
  std::string_view whole;
  // A weak external, whose absence from the index is not a disagreement.
  bool weak;
  ByteView bytes;
};

// Names that more than one member may define, with those members' ordinals:
// a librarian lists such a name once, so the members' own tables decide.
using DefinerCandidates = std::map<std::string, std::set<std::size_t>, std::less<>>;

// The same order as RowsByMember::Sorted, for pointers to rows that may come from two tables.
bool ByNameThenOffset(const IndexedSymbol* a, const IndexedSymbol* b) {
  return a->name != b->name ? a->name < b->name : a->memberOffset < b->memberOffset;
}

// One side of the index checks: a linker member's rows and the EC map's,
// which together are the index.
class IndexSide {
 public:
  // ecRows is null for a library without an EC map. The results go straight into the given check,
  // which must outlive this object.
  IndexSide(const RowsByMember& rows, const RowsByMember* ecRows, IndexCheck& check)
      : rows_(rows), ecRows_(ecRows), check_(check) {}
  IndexCheck& check() { return check_; }
  const RowsByMember& rows() const { return rows_; }
  const RowsByMember* ecRows() const { return ecRows_; }

  // The print of the names both tables list for member `ordinal`.
  NamePrint PrintOf(std::size_t ordinal) const {
    // Adding the two prints spares a merge of the rows, as a print does not depend on order.
    NamePrint print = rows_.prints[ordinal];
    if (ecRows_) print += ecRows_->prints[ordinal];
    return print;
  }
  // The rows of member `ordinal` in both tables, by name, then offset.
  std::vector<const IndexedSymbol*> SortedRows(std::size_t ordinal) const {
    // Holds pointers to the rows of both tables, so neither table may change while the result is
    // in use.
    std::vector<const IndexedSymbol*> sorted;
    for (const RowsByMember* table : {&rows_, ecRows_}) {
      if (table == nullptr) continue;
      for (const std::uint32_t r : table->Group(ordinal)) sorted.push_back(&table->table.rows[r]);
    }
    std::sort(sorted.begin(), sorted.end(), ByNameThenOffset);
    return sorted;
  }
  // Every row of `name` in both tables.
  std::span<const IndexedSymbol* const> Named(std::string_view name) {
    // The list is built at the first call, because it is needed just for names that a comparison
    // finds missing. An index that agrees with its members is not sorted here at all.
    if (byName_.empty()) {
      for (const RowsByMember* table : {&rows_, ecRows_}) {
        if (table == nullptr) continue;
        for (const IndexedSymbol& row : table->table.rows) byName_.push_back(&row);
      }
      std::sort(byName_.begin(), byName_.end(), ByNameThenOffset);
    }
    const auto [from, to] = std::equal_range(byName_.begin(), byName_.end(), name, NameOrder{});
    return std::span<const IndexedSymbol* const>(&*from, static_cast<std::size_t>(to - from));
  }

 private:
  // The search compares a row with a name in both directions, so both overloads are needed.
  struct NameOrder {
    bool operator()(const IndexedSymbol* row, std::string_view name) const { return row->name < name; }
    bool operator()(std::string_view name, const IndexedSymbol* row) const { return name < row->name; }
  };
  const RowsByMember& rows_;
  const RowsByMember* ecRows_;
  IndexCheck& check_;
  std::vector<const IndexedSymbol*> byName_;
};

// Whether the index lists `name` for a member other than `ordinal` that
// defines it by its own records; such members are noted as candidates for
// a duplicate.
bool IndexedForAnotherDefiner(std::string_view name, std::size_t ordinal, IndexSide& side, const MemberTable& members,
                              DefinerCandidates& candidates) {
  for (const IndexedSymbol* row : side.Named(name)) {
    const std::int64_t other = members.OrdinalAt(row->memberOffset);
    // Rows that point at no member, or back at the member being compared, say nothing about
    // another definer.
    if (other < 0 || static_cast<std::size_t>(other) == ordinal) continue;
    // The row alone is no proof, since the index may be wrong; the other member's own symbols must
    // define the name.
    if (!FindMemberSymbol(members.members()[static_cast<std::size_t>(other)].data, name)) continue;
    auto& definers = candidates.try_emplace(std::string(name)).first->second;
    definers.insert(ordinal);
    definers.insert(static_cast<std::size_t>(other));
    // One other definer answers the question, so this call notes no further ones.
    return true;
  }
  return false;
}

// Compares the rows of one member (sorted) with its own symbols (sorted):
// rows it does not define, and symbols that the index lists for none of the
// members that define them (weak externals aside, which some librarians
// list and others do not).
void CompareWithMember(const std::vector<const IndexedSymbol*>& rows, const std::vector<OwnSymbol>& own,
                       std::size_t ordinal, const MemberTable& members, IndexSide& side, DefinerCandidates& candidates) {
  const NamedMember member = members.Named(static_cast<std::int64_t>(ordinal));
  std::size_t i = 0;
  std::size_t j = 0;
  // A merge of two sorted lists. Rows a, b, b, d against symbols b, c give: a is not in the
  // member, both rows b match the one symbol, c goes to the index test below, and d is not in the
  // member.
  while (i < rows.size() || j < own.size()) {
    const IndexedSymbol* row = i < rows.size() ? rows[i] : nullptr;
    const OwnSymbol* symbol = j < own.size() ? &own[j] : nullptr;
    if (row && symbol && row->name == symbol->whole) {
      // Rows of one name stand for the symbols of that name however often
      // either side repeats it.
      while (i < rows.size() && rows[i]->name == symbol->whole) ++i;
      while (j < own.size() && own[j].whole == row->name) ++j;
    } else if (row && (!symbol || row->name < symbol->whole)) {
      Note(side.check(), {IndexDisagreement::Kind::NotInMember, std::string(row->name), member, row->memberOffset,
                          BytesOf(row->name)});
      ++i;
    } else {
      // Take f, defined by members 2 and 5 and listed for 2 alone. At member 5 the look-up finds
      // member 2, notes both as candidates for a duplicate and reports no disagreement.
      if (!symbol->weak && !IndexedForAnotherDefiner(symbol->whole, ordinal, side, members, candidates)) {
        // No row exists to take an offset from, so the member's own header offset stands in the
        // entry.
        Note(side.check(), {IndexDisagreement::Kind::NotInIndex, std::string(symbol->whole), member,
                            member.headerOffset, symbol->bytes});
      }
      ++j;
    }
  }
}

// Compares the rows of one member in two tables.
void CompareTables(const LinkerTable& first, std::span<const std::uint32_t> a, const LinkerTable& second,
                   std::span<const std::uint32_t> b, const NamedMember& member, IndexCheck& check) {
  // Both spans must be sorted by name, then offset, as RowsByMember::Sorted leaves them. One span
  // may be longer or empty; its counterpart's remaining rows then count as disagreements.
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    const IndexedSymbol* x = i < a.size() ? &first.rows[a[i]] : nullptr;
    const IndexedSymbol* y = j < b.size() ? &second.rows[b[j]] : nullptr;
    // One row is paired with one row, so repeats matter here, unlike in CompareWithMember: a row
    // listed twice in the first table and once in the second leaves one OnlyInFirst.
    if (x && y && x->name == y->name && x->memberOffset == y->memberOffset) {
      ++i, ++j;
    } else if (x && (!y || x->name < y->name || (x->name == y->name && x->memberOffset < y->memberOffset))) {
      Note(check, {IndexDisagreement::Kind::OnlyInFirst, std::string(x->name), member, x->memberOffset, BytesOf(x->name)});
      ++i;
    } else {
      Note(check, {IndexDisagreement::Kind::OnlyInSecond, std::string(y->name), member, y->memberOffset, BytesOf(y->name)});
      ++j;
    }
  }
}

// Such a row has no member to name, so that field stays empty. The bytes given are those of the
// offset, not of the name, as the offset is what fails to lead to a member.
void NoteRowsOfNoMember(const LinkerTable& table, std::span<const std::uint32_t> rows, IndexCheck& check) {
  for (const std::uint32_t r : rows) {
    const IndexedSymbol& row = table.rows[r];
    Note(check, {IndexDisagreement::Kind::NotAMember, std::string(row.name), {}, row.memberOffset,
                 table.MemberOffsetBytes(row.row)});
  }
}

// The machine's bytes go back through the last parameter. They are empty where no machine could be
// read, which tells that case from a field that really holds kMachineUnknown.
std::uint16_t MachineOf(ByteView data, coff::ObjectKind kind, ByteView& bytes) {
  const auto machine = coff::ReadMachine(data, kind);
  bytes = machine ? machine->bytes : ByteView();
  return machine ? machine->fields.value() : coff::kMachineUnknown;
}

void CountKind(LibrarySummary& summary, ByteView data, coff::ObjectKind kind) {
  switch (kind) {
    case coff::ObjectKind::Regular:
      ++summary.objects;
      break;
    case coff::ObjectKind::ShortImport:
      ++summary.shortImports;
      break;
    case coff::ObjectKind::BigObject:
      ++summary.bigObjects;
      break;
    case coff::ObjectKind::AnonymousObject: {
      // An anonymous object is told apart by its class id. If the header cannot be read, the
      // member counts among the other anonymous objects.
      const auto header = ReadRecord<coff::AnonymousHeader>(data, 0);
      const bool wholeProgram = header && std::equal(std::begin(header->fields.classId), std::end(header->fields.classId),
                                                     std::begin(coff::kWholeProgramClassId));
      // The condition picks one of the two counters, and the increment applies to that one.
      ++(wholeProgram ? summary.wholeProgramObjects : summary.otherAnonymous);
      break;
    }
  }
}

// Keeps one entry per machine in the order of first appearance; the first member and the place of
// its machine field stay with the entry while the count grows.
void CountMachine(LibrarySummary& summary, ByteView data, coff::ObjectKind kind, const NamedMember& member) {
  ByteView bytes;
  const std::uint16_t machine = MachineOf(data, kind, bytes);
  // Members without a readable machine are left out, so the counts of all machines can add up to
  // less than the number of members.
  if (bytes.empty()) return;
  for (MachineMembers& seen : summary.machines) {
    if (seen.machine == machine) {
      ++seen.members;
      return;
    }
  }
  summary.machines.push_back({machine, 1, member, bytes});
}

// Returns places in the given list, or nothing where no warning is due. An x64 and an i386 entry
// give 0 and 1; two machines of the ARM64 family give nothing; x64 beside two of that family gives
// all three.
std::vector<std::size_t> MixedMachines(const std::vector<MachineMembers>& machines) {
  std::vector<std::size_t> targeted;
  bool arm64Only = true;
  for (std::size_t i = 0; i < machines.size(); ++i) {
    const std::uint16_t machine = machines[i].machine;
    // An object of the unknown machine is not bound to a particular one and can be linked with
    // others, so it makes no mixture.
    if (machine == coff::kMachineUnknown) continue;
    arm64Only = arm64Only && coff::IsArm64Family(machine);
    targeted.push_back(i);
  }
  if (targeted.size() < 2 || arm64Only) targeted.clear();
  return targeted;
}

// dllIndex maps a DLL name to its place in summary.dlls, which holds as long as entries are just
// appended. Names are compared byte by byte, so two spellings that differ in case make two rows.
// An import without a terminated DLL name is not counted.
void CountImport(LibrarySummary& summary, std::unordered_map<std::string_view, std::size_t>& dllIndex, ByteView data) {
  const std::optional<coff::ShortImport> import = coff::ReadShortImport(data);
  if (!import || !import->dllName || !import->dllName->terminated) return;
  const std::string_view dll = import->dllName->text;
  // The list's size before the append is the place the new entry will get: 0 for the first DLL, 1
  // for the second.
  const auto [at, added] = dllIndex.try_emplace(dll, summary.dlls.size());
  if (added) summary.dlls.push_back({dll, 0, BytesOf(dll)});
  ++summary.dlls[at->second].symbols;
}

// Import libraries in the GNU long form hold no import headers: a tail
// member defines "..._iname" and holds the DLL's name in its .idata$7
// section; a head member defines "__head_..." and refers to that "_iname";
// each imported symbol's member defines "__imp_..." and refers to a head.
class LongFormImports {
 public:
  // Notes which links of the chain this member supplies: head to "_iname", "_iname" to DLL name,
  // or one more import for a head. Nothing is resolved yet, because the other links may lie in
  // members still to be read.
  void Read(ByteView data) {
    const coff::CoffReader<coff::RegularLayout> reader(data);
    std::string_view headDefined, headReferred, inameDefined, inameReferred;
    bool definesImport = false;
    for (std::int64_t j = 0; j < reader.SymbolCount(); ++j) {
      const auto symbol = reader.Entry(j);
      if (!symbol) break;
      const coff::Symbol& s = symbol->fields;
      // Auxiliary records take up table entries without being symbols. A symbol at entry 4 with
      // one of them moves j to 5, and the loop goes on at 6.
      j += s.numberOfAuxSymbols;
      if (s.storageClass != kClassExternal) continue;
      // A COFF name of up to eight bytes stands in the record itself; four zero bytes at its start
      // mean that an offset into the string table follows.
      const std::string_view name =
          s.name.longName.zeroes == 0 ? reader.StringAt(s.name.longName.offset).text : symbol->Text(s.name.shortName);
      const bool defined = s.sectionNumber != coff::kSymUndefined;
      // The section number decides whether the name is kept as defined or as referred to, and the
      // roles of head, tail and import member all rest on that difference.
      if (name.starts_with(kHeadStart)) (defined ? headDefined : headReferred) = name;
      if (name.ends_with(kInameEnd)) (defined ? inameDefined : inameReferred) = name;
      definesImport = definesImport || (defined && name.starts_with(kImportStart));
    }
    if (!headDefined.empty() && !inameReferred.empty()) headToIname_[headDefined] = inameReferred;
    // One per member, however many "__imp_" names it defines.
    if (definesImport && !headReferred.empty()) ++importsByHead_[headReferred];
    if (!inameDefined.empty()) {
      for (std::int64_t i = 0; i < reader.SectionCount(); ++i) {
        const auto section = reader.Section(i);
        if (!section || section->Text(section->fields.name) != kDllNameSection) continue;
        const coff::SectionHeader& h = section->fields;
        // The view is cut to the section's raw data, so the name must end within the section; one
        // without a terminator is dropped.
        const ByteView::CString dll = data.Sub(h.pointerToRawData, h.sizeOfRawData).CStringAt(0);
        if (dll.terminated && !dll.text.empty()) inameToDll_[inameDefined] = dll.text;
      }
    }
  }

  // Adds each DLL with the number of symbols its heads import.
  void AddTo(LibrarySummary& summary) const {
    // Follows the chain once all members are read. Three imports that refer to "__head_a", a head
    // that leads to "a_iname" and a tail that holds "a.dll" give the row a.dll with 3. A chain
    // with a link missing adds nothing.
    for (const auto& [head, count] : importsByHead_) {
      const auto iname = headToIname_.find(head);
      if (iname == headToIname_.end()) continue;
      const auto dll = inameToDll_.find(iname->second);
      if (dll == inameToDll_.end()) continue;
      // The DLL may already have a row, from short imports or from another head; the counts are
      // then added in that row.
      const auto same = std::find_if(summary.dlls.begin(), summary.dlls.end(),
                                     [&](const DllImports& d) { return d.dll == dll->second; });
      if (same != summary.dlls.end()) {
        same->symbols += count;
      } else {
        summary.dlls.push_back({dll->second, count, BytesOf(dll->second)});
      }
    }
  }

 private:
  static constexpr std::uint8_t kClassExternal = 2;
  static constexpr std::string_view kHeadStart = "__head_";
  static constexpr std::string_view kInameEnd = "_iname";
  static constexpr std::string_view kImportStart = "__imp_";
  static constexpr std::string_view kDllNameSection = ".idata$7";

  // The keys and values are views into the archive's data, which must stay mapped until AddTo is
  // done.
  std::map<std::string_view, std::string_view> headToIname_;
  std::map<std::string_view, std::string_view> inameToDll_;
  std::map<std::string_view, std::int32_t> importsByHead_;
};

void FindSpecialMembers(const coff::ArchiveReader& reader, LibrarySummary& summary) {
  const ByteView body = reader.body();
  const MemberRoles& roles = reader.roles();
  const auto add = [&](std::optional<std::int32_t> index, SpecialMember::Role role) {
    // A role that no member fills, or whose member has no name entry, adds nothing.
    if (!index || !roles.names[static_cast<std::size_t>(*index)]) return;
    const MemberWalk walk = WalkToMember(body, *index);
    if (walk.end != WalkEnd::Found) return;
    summary.special.push_back({role, *index, body.Sub(walk.member.offset, kMemberHeaderSize), {}});
  };
  // The order of these calls is the order of the report, and ReportLayout links its format line to
  // the header of the first entry.
  add(roles.firstLinker, SpecialMember::Role::FirstLinker);
  add(roles.secondLinker, SpecialMember::Role::SecondLinker);
  add(roles.longNames, SpecialMember::Role::LongNames);
}

// Meant for the two linker roles: any role but FirstLinker is read as a second linker member. The
// result is empty when the summary holds no such member.
std::optional<LinkerTable> ReadTable(ByteView body, const LibrarySummary& summary, SpecialMember::Role role) {
  for (const SpecialMember& special : summary.special) {
    if (special.role != role) continue;
    // The summary keeps just the header's bytes, so the member is walked to again for its data.
    // FindSpecialMembers has already reached it by the same walk.
    const MemberWalk walk = WalkToMember(body, special.index);
    const ByteView data = MemberData(body, walk.member);
    return role == SpecialMember::Role::FirstLinker ? ReadFirstLinkerTable(data) : ReadSecondLinkerTable(data);
  }
  return std::nullopt;
}

// The duplicates among the candidates and the names `rows` (sorted by name)
// lists for more than one member: names that two or more members of one
// machine define exclusively (see MemberSymbol::Exclusive).
void FindDuplicates(std::span<const IndexedSymbol> rows, DefinerCandidates& candidates, const MemberTable& members,
                    LibrarySummary& summary) {
  // Steps from one run of equal names to the next, which is why the rows must be sorted by name.
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t end = i + 1;
    while (end < rows.size() && rows[end].name == rows[i].name) ++end;
    if (end - i > 1) {
      // A set, so that several rows of one name for the same member count as one member.
      std::set<std::size_t> ordinals;
      for (std::size_t k = i; k < end; ++k) {
        const std::int64_t ordinal = members.OrdinalAt(rows[k].memberOffset);
        if (ordinal >= 0) ordinals.insert(static_cast<std::size_t>(ordinal));
      }
      // The name may already be there from IndexedForAnotherDefiner; the ordinals of both sources
      // are then joined.
      if (ordinals.size() > 1) candidates[std::string(rows[i].name)].insert(ordinals.begin(), ordinals.end());
    }
    i = end;
  }
  for (const auto& [name, ordinals] : candidates) {
    // Definitions clash within one machine. If members 1 and 4 define f for x64 and member 6 for
    // ARM64, the groups are {1, 4} and {6}, and members 1 and 4 are reported.
    std::map<std::uint16_t, std::vector<std::size_t>> byMachine;
    ByteView nameBytes;
    for (const std::size_t ordinal : ordinals) {
      const ByteView data = members.members()[ordinal].data;
      const std::optional<MemberSymbol> symbol = FindMemberSymbol(data, name);
      // The candidates come partly from the index, which may name a member that does not define
      // the symbol.
      if (!symbol || !symbol->Exclusive()) continue;
      byMachine[MemberMachine(data)].push_back(ordinal);
      if (nameBytes.empty()) nameBytes = symbol->nameBytes;
    }
    std::vector<std::size_t> duplicated;
    for (const auto& [machine, definers] : byMachine) {
      if (definers.size() > 1) duplicated.insert(duplicated.end(), definers.begin(), definers.end());
    }
    if (duplicated.empty()) continue;
    // The groups were joined in the order of their machine numbers; sorting brings the members
    // back into archive order.
    std::sort(duplicated.begin(), duplicated.end());
    DuplicateDefinition duplicate{name, nameBytes, {}};
    for (const std::size_t ordinal : duplicated) duplicate.members.push_back(members.Named(static_cast<std::int64_t>(ordinal)));
    summary.duplicates.push_back(std::move(duplicate));
  }
}

}  // namespace

// Works in a fixed order: tables, members, rows by member, the pass over the members, then what
// needs all members read. The returned summary points into the given bytes, which must outlive it.
LibrarySummary SummariseLibrary(ByteView archive) {
  LibrarySummary summary;
  const coff::ArchiveReader reader(archive);
  const ByteView body = reader.body();
  FindSpecialMembers(reader, summary);
  const std::optional<LinkerTable> first = ReadTable(body, summary, SpecialMember::Role::FirstLinker);
  const std::optional<LinkerTable> second = ReadTable(body, summary, SpecialMember::Role::SecondLinker);
  // Both tables must have been read, not merely be present as members.
  summary.librarianLayout = first && second;

  const MemberTable members(reader);
  const std::size_t count = members.members().size();
  // The list holds every member but the linker and long-names members.
  summary.members = static_cast<std::int32_t>(summary.special.size() + count);
  // Built in place from tables that must stay put, as each RowsByMember refers to its table until
  // the end of this function.
  const std::optional<RowsByMember> firstRows = first ? std::optional<RowsByMember>(std::in_place, *first, members) : std::nullopt;
  const std::optional<RowsByMember> secondRows = second ? std::optional<RowsByMember>(std::in_place, *second, members) : std::nullopt;
  // The EC map is part of the index on either side.
  std::optional<LinkerTable> ec;
  if (const auto ecData = FindEcSymbolMap(reader)) {
    // The EC map is read with the second linker member's offsets, where that member gives them.
    ec = ReadEcMapTable(*ecData, second ? second->memberOffsets : std::nullopt);
  }
  const std::optional<RowsByMember> ecRows = ec ? std::optional<RowsByMember>(std::in_place, *ec, members) : std::nullopt;
  const RowsByMember* const ecRowsOrNone = ecRows ? &*ecRows : nullptr;
  std::optional<IndexSide> firstSide;
  std::optional<IndexSide> secondSide;
  // A side exists just where its table does, and it writes directly into the summary's check.
  if (firstRows) firstSide.emplace(*firstRows, ecRowsOrNone, summary.firstAgainstMembers);
  if (secondRows) secondSide.emplace(*secondRows, ecRowsOrNone, summary.secondAgainstMembers);
  DefinerCandidates candidates;
  // An uncompared pair has no disagreements either, so this flag is what keeps the report from
  // saying that the two agree.
  summary.firstAgainstSecond.compared = first && second;
  summary.firstAgainstMembers.compared = first.has_value();
  summary.secondAgainstMembers.compared = second.has_value();

  std::unordered_map<std::string_view, std::size_t> dllIndex;
  LongFormImports longFormImports;
  std::vector<OwnSymbol> own;
  // A deque, because appending leaves its strings where they are. In a growing vector short
  // strings would move, and the views in own would point at freed memory.
  std::deque<std::string> joined;  // "__imp_" names, for one member
  for (std::size_t ordinal = 0; ordinal < count; ++ordinal) {
    const ObjectMember& member = members.members()[ordinal];
    const NamedMember named = members.Named(static_cast<std::int64_t>(ordinal));
    // A member without an object, such as the EC map, is listed as special and has no kind,
    // machine or symbols to count.
    if (!member.HoldsObject()) {
      summary.special.push_back({SpecialMember::Role::Other, member.listIndex, member.nameBytes, member.name});
      continue;
    }
    const coff::ObjectKind kind = coff::KindOfObjectData(member.data);
    CountKind(summary, member.data, kind);
    CountMachine(summary, member.data, kind, named);
    if (kind == coff::ObjectKind::ShortImport) CountImport(summary, dllIndex, member.data);
    if (kind == coff::ObjectKind::Regular) longFormImports.Read(member.data);
    if (kind == coff::ObjectKind::Regular || kind == coff::ObjectKind::BigObject) {
      const auto machine = coff::ReadMachine(member.data, kind);
      summary.builds.Add({named.listIndex, named.name, named.nameBytes}, coff::ReadBuildFacts(member.data),
                         machine ? machine->fields.value() : coff::kMachineUnknown);
    }

    // own holds views into joined, so the two are emptied together.
    own.clear();
    joined.clear();
    NamePrint strong;  // the names a librarian must list
    NamePrint all;     // and the weak externals, which some list
    const MemberSymbolsKnown known = ForEachMemberSymbol(member.data, [&](const MemberSymbol& symbol) {
      // An import member may give a name twice (an ARM64EC constant's EC
      // thunk is its name); the index lists it once.
      if (!symbol.NameIsWhole() || symbol.entry < 0) {
        if (std::any_of(own.begin(), own.end(), [&](const OwnSymbol& o) { return symbol.Is(o.whole); })) return;
      }
      // A name that stands whole in the file is viewed there; one put together from parts needs a
      // string of its own.
      const std::string_view whole = symbol.NameIsWhole() ? symbol.name : std::string_view(joined.emplace_back(symbol.Whole()));
      const bool weak = symbol.strength == SymbolStrength::WeakExternal;
      own.push_back({whole, weak, symbol.nameBytes});
      all.Add(whole);
      if (!weak) strong.Add(whole);
    });
    if (known == MemberSymbolsKnown::No) continue;  // its rows are taken as they stand
    // Recorded once per member, before any comparison, so it does not depend on what the index
    // lists.
    if (own.empty() && kind != coff::ObjectKind::ShortImport) summary.definingNothing.push_back(named);
    bool ownSorted = false;
    const auto compare = [&](std::optional<IndexSide>& side) {
      if (!side) return;
      const NamePrint listed = side->PrintOf(ordinal);
      // For a member that defines f and a weak g, rows with f alone match the first print and rows
      // with f and g the second. A listing of some of several weak names matches neither, and the
      // comparison by name then lets it pass.
      if (listed == strong || listed == all) return;
      // Sorting waits until a print differs and is done once, though both sides may need the
      // result.
      if (!ownSorted) {
        std::sort(own.begin(), own.end(), [](const OwnSymbol& a, const OwnSymbol& b) { return a.whole < b.whole; });
        ownSorted = true;
      }
      CompareWithMember(side->SortedRows(ordinal), own, ordinal, members, *side, candidates);
    };
    compare(firstSide);
    compare(secondSide);
  }
  // These two need all members: the import chains may be spread over the archive, and a second
  // machine may first appear at its end.
  longFormImports.AddTo(summary);
  summary.mixedMachines = MixedMachines(summary.machines);
  if (first && second) {
    for (std::size_t ordinal = 0; ordinal <= count; ++ordinal) {
      // Rows of no member are compared by their offsets too.
      if (ordinal < count && firstRows->prints[ordinal] == secondRows->prints[ordinal]) continue;
      const NamedMember named = ordinal < count ? members.Named(static_cast<std::int64_t>(ordinal)) : NamedMember{};
      CompareTables(*first, firstRows->Sorted(ordinal), *second, secondRows->Sorted(ordinal), named,
                    summary.firstAgainstSecond);
    }
  }
  for (std::optional<IndexSide>* side : {&firstSide, &secondSide}) {
    if (!*side) continue;
    NoteRowsOfNoMember((*side)->rows().table, (*side)->rows().Group(count), (*side)->check());
    // The EC map belongs to both sides, so its rows without a member are noted in each check that
    // was made.
    if (ecRows) NoteRowsOfNoMember(*ec, ecRows->Group(count), (*side)->check());
  }

  // The index a linker reads: the second linker member, as it stands when
  // sorted, else through the symbol index, which sorts what it reads.
  const auto byName = [](const IndexedSymbol& a, const IndexedSymbol& b) { return a.name < b.name; };
  // Left unset without a second linker member, so that the report can leave the line out. Equal
  // names next to each other count as sorted.
  if (second) summary.secondInOrder = std::is_sorted(second->rows.begin(), second->rows.end(), byName);
  if (second && *summary.secondInOrder && !ec) {
    summary.indexSource = IndexSource::SecondLinker;
    summary.publicSymbols = static_cast<std::int64_t>(second->rows.size());
    summary.publicSymbolsBytes = second->symbolCount;
    // This path is taken for a sorted table alone, which FindDuplicates requires of its rows.
    FindDuplicates(second->rows, candidates, members, summary);
    return summary;
  }
  const SymbolIndex index = SymbolIndex::Read(archive);
  summary.indexSource = index.source();
  summary.publicSymbols = static_cast<std::int64_t>(index.symbols().size());
  summary.publicSymbolsBytes = index.table().symbolCount;
  FindDuplicates(index.symbols(), candidates, members, summary);
  return summary;
}

namespace {

// A formatted text that is part of one piece, not a piece of its own.
std::string Formatted(const ReportFormat& format, FormatArgs args) {
  // The buffer has room for one piece and a terminator. The string takes its length from
  // FormatPiece's result instead of looking for the terminator.
  char text[Report::kPieceLimit + 1];
  return std::string(text, FormatPiece(format.text(), args, text, Report::kPieceLimit));
}

void ReportLayout(const LibrarySummary& summary, Report& report) {
  // Without both tables, a first linker member makes the format GNU's; a second one alone is
  // reported as no index.
  const bool hasFirst = std::any_of(summary.special.begin(), summary.special.end(),
                                    [](const SpecialMember& m) { return m.role == SpecialMember::Role::FirstLinker; });
  const ByteView firstHeader = summary.special.empty() ? ByteView() : summary.special.front().header;
  report.Append(summary.librarianLayout ? kLayoutLibrarian : hasFirst ? kLayoutGnu : kLayoutNoIndex, {}, {firstHeader});
  report.Append(kSpecialCount, {static_cast<std::int32_t>(summary.special.size())});
  for (const SpecialMember& special : summary.special) {
    if (special.role == SpecialMember::Role::Other) {
      // Indexes count from 0 in the summary and from 1 in the report, here and in the lines below.
      report.Append(kOtherSpecialAt, {special.index + 1, special.name}, {special.header});
      continue;
    }
    const ReportFormat& line = special.role == SpecialMember::Role::FirstLinker    ? kFirstLinkerAt
                               : special.role == SpecialMember::Role::SecondLinker ? kSecondLinkerAt
                                                                                   : kLongNamesAt;
    report.Append(line, {special.index + 1}, {special.header});
  }
  // The last number covers the linker and long-names members as well as the others added during
  // the pass.
  report.Append(kMemberKinds, {summary.members, summary.objects, summary.shortImports, summary.bigObjects,
                               summary.wholeProgramObjects, summary.otherAnonymous,
                               static_cast<std::int32_t>(summary.special.size())});
}

void ReportMachines(const LibrarySummary& summary, Report& report) {
  report.Append(kMachineCount, {static_cast<std::int32_t>(summary.machines.size())});
  for (const MachineMembers& m : summary.machines) {
    const std::string_view word = coff::MachineWord(m.machine);
    const std::int32_t number = m.first.listIndex + 1;
    // A machine without a word gets a format of its own, with the number alone in place of the
    // word and number.
    if (word.empty()) {
      report.Append(kMachineNumber, {m.machine, m.members, number, m.first.name}, {m.firstMachineBytes});
    } else {
      report.Append(kMachineNamed, {word, m.machine, m.members, number, m.first.name}, {m.firstMachineBytes});
    }
  }
  if (summary.mixedMachines.empty()) return;
  std::string mixed;
  for (const std::size_t i : summary.mixedMachines) {
    const MachineMembers& m = summary.machines[i];
    const std::string_view word = coff::MachineWord(m.machine);
    const std::int32_t number = m.first.listIndex + 1;
    // The separator goes before each entry but the first, so two entries have one between them and
    // none at the end.
    if (!mixed.empty()) mixed += kMixedSeparator.text();
    mixed += word.empty() ? Formatted(kMixedNumber, {m.machine, number, m.first.name})
                          : Formatted(kMixedMachine, {word, number, m.first.name});
  }
  // Counts the listed machines, not all of them: with the unknown machine, x64 and i386 the first
  // line says 3 and this warning 2.
  report.Append(kMixedMachines, {static_cast<std::int32_t>(summary.mixedMachines.size()), mixed});
}

void ReportImportsAndSymbols(const LibrarySummary& summary, Report& report) {
  // Without any DLL the heading is left out too, whereas the counts of duplicates and of members
  // that define nothing are written even when they are 0.
  if (!summary.dlls.empty()) {
    report.Append(kDllCount, {static_cast<std::int32_t>(summary.dlls.size())});
    for (const DllImports& dll : summary.dlls) report.Append(kDllRow, {dll.dll, dll.symbols}, {dll.firstNameBytes});
  }
  report.Append(kPublicSymbols, {static_cast<std::int32_t>(summary.publicSymbols)}, {summary.publicSymbolsBytes});
}

void ReportMember(const NamedMember& member, Report& report) {
  // A negative index stands for an offset that leads to no member, so the offset is shown in place
  // of number and name.
  if (member.listIndex < 0) {
    report.Append(kNotAMemberRow, {member.headerOffset});
  } else {
    report.Append(kMemberRow, {member.listIndex + 1, member.name}, {member.nameBytes});
  }
}

void ReportDefinitions(const LibrarySummary& summary, Report& report) {
  report.Append(kDuplicateCount, {static_cast<std::int32_t>(summary.duplicates.size())});
  std::int32_t k = 0;
  for (const DuplicateDefinition& duplicate : summary.duplicates) {
    report.Append(kNameRow, {++k, duplicate.name}, {duplicate.nameBytes});
    for (const NamedMember& member : duplicate.members) ReportMember(member, report);
  }
  report.Append(kDefiningNothingCount, {static_cast<std::int32_t>(summary.definingNothing.size())});
  for (const NamedMember& member : summary.definingNothing) ReportMember(member, report);
}

void ReportCheck(const ReportFormat& line, const IndexCheck& check, Report& report) {
  // Whether a comparison took place is asked first, since a check that was not made also has 0
  // disagreements.
  const std::string verdict = !check.compared ? std::string(kNotCompared.text())
                              : check.disagreements == 0
                                  ? std::string(kAgree.text())
                                  : Formatted(kDisagree, {static_cast<std::int32_t>(check.disagreements)});
  report.Append(line, {verdict});
  for (const IndexDisagreement& d : check.shown) {
    // Has a meaning for the two kinds that name a member; the other three show the offset instead,
    // and their member may be empty.
    const std::int32_t number = d.member.listIndex + 1;
    switch (d.kind) {
      case IndexDisagreement::Kind::OnlyInFirst:
        report.Append(kOnlyInFirst, {d.name, d.memberOffset}, {d.bytes});
        break;
      case IndexDisagreement::Kind::OnlyInSecond:
        report.Append(kOnlyInSecond, {d.name, d.memberOffset}, {d.bytes});
        break;
      case IndexDisagreement::Kind::NotInMember:
        report.Append(kNotInMember, {d.name, number, d.member.name}, {d.bytes});
        break;
      case IndexDisagreement::Kind::NotInIndex:
        report.Append(kNotInIndex, {d.name, number, d.member.name}, {d.bytes});
        break;
      case IndexDisagreement::Kind::NotAMember:
        report.Append(kNotAMember, {d.name, d.memberOffset}, {d.bytes});
        break;
    }
  }
  // With 25 disagreements counted and 20 kept, the closing line says 5; with all of them shown it
  // is left out.
  const std::int64_t more = check.disagreements - static_cast<std::int64_t>(check.shown.size());
  if (more > 0) report.Append(kMoreDisagreements, {static_cast<std::int32_t>(more)});
}

void ReportIndexChecks(const LibrarySummary& summary, Report& report) {
  report.Append(kIndexHeading);
  // No second linker member means no value, and then neither line is written.
  if (summary.secondInOrder) report.Append(*summary.secondInOrder ? kSecondSorted : kSecondUnsorted);
  ReportCheck(kFirstAgainstSecond, summary.firstAgainstSecond, report);
  ReportCheck(kFirstAgainstMembers, summary.firstAgainstMembers, report);
  ReportCheck(kSecondAgainstMembers, summary.secondAgainstMembers, report);
}

}  // namespace

void ReportLibrarySummary(const LibrarySummary& summary, Report& report) {
  report.Append(kHeading);
  ReportLayout(summary, report);
  ReportMachines(summary, report);
  ReportBuildSummaryLines(summary.builds, report);
  ReportImportsAndSymbols(summary, report);
  ReportDefinitions(summary, report);
  ReportIndexChecks(summary, report);
}

// Failures to open or map the file are recorded in the report handed to those steps, so the result
// is read from it at the end.
bool LibrarySummaryRequest(std::string_view selectedFile, ArchivePageControls& page) {
  Report report(page);
  if (const auto selected = OpenSelectedArchive(selectedFile, report)) {
    report.Clear();
    WithFileMapping(selected->file, report, [&](ByteView archive) {
      // Summarised and written within the callback, because the summary's views are valid just
      // while the mapping lives.
      ReportLibrarySummary(SummariseLibrary(archive), report);
      // Every line's bytes lie somewhere in the file: the view shows it whole.
      report.HandToHexView(archive);
    });
  }
  return !report.failed();
}

}  // namespace velmora
