/*
 * Counts a library's objects by compiler, runtime library, SafeSEH state and /FAILIFMISMATCH
 * values, and writes the result as the closing part of the build report or as a few summary lines
 * with warnings. `Add` is called once per object in list order, and the lists keep the order in
 * which their keys first appeared. Both writers only read the finished totals. Rows point at the
 * bytes of the first object with a key, so the library must still be mapped when they are written.
 */
#include "archive/build_totals.h"

#include <algorithm>

#include "coff/compiler_release.h"
#include "coff/machine.h"

namespace velmora {
namespace {

const ReportFormat kVersion4("%s %d.%d.%d.%d");
const ReportFormat kVersion3("%s %d.%d.%d");
const ReportFormat kCompIdCompiler("产品ID 0x%04x%s 构建号 %d%s");
const ReportFormat kInParentheses("（%s）");

const ReportFormat kTotalsHeading("合计：%d个Obj成员\r\n");
const ReportFormat kByCompiler("  按编译器版本：\r\n");
const ReportFormat kByRuntime("  按运行库：\r\n");
const ReportFormat kCountRow("    %s：%d个成员（首个：%d.%s）\r\n");
const ReportFormat kUnknownCompilerRow("    未知：%d个成员\r\n");
const ReportFormat kUnknownRuntimeRow("    未指定：%d个成员\r\n");
// One format takes all three counts, so these rows appear even when a library has no i386 object
// and the counts are 0.
const ReportFormat kBySafeSeh(
    "  按SafeSEH（i386 Obj）：\r\n    兼容：%d个成员\r\n    不兼容：%d个成员\r\n    没有@feat.00：%d个成员\r\n");
const ReportFormat kConflictCount("  /FAILIFMISMATCH冲突：%d个\r\n");
const ReportFormat kConflictKey("    %s：\r\n");
const ReportFormat kConflictValue("      %s：%d个成员\r\n");
const ReportFormat kConflictMember("        %d.%s\r\n");

const ReportFormat kSummaryCompilers("编译器：%d种%s\r\n");
const ReportFormat kSummaryRuntimes("运行库：%d种%s\r\n");
const ReportFormat kSummaryConflicts("/FAILIFMISMATCH冲突：%d个%s\r\n");
const ReportFormat kListStart("：");
const ReportFormat kSeparator("、");
const ReportFormat kSummaryCount("%s（%d个成员）");
const ReportFormat kSummaryUnknownCompiler("未知（%d个成员）");
const ReportFormat kSummaryUnknownRuntime("未指定（%d个成员）");
const ReportFormat kSummaryConflict("%s（%d种值）");
const ReportFormat kRuntimeWarning("警告：成员的运行库不一致：%s\r\n");
const ReportFormat kConflictWarning("警告：成员的/FAILIFMISMATCH:%s不一致，链接会失败：%s\r\n");
const ReportFormat kFirstOf("%s（首个：%d.%s）");

// Indexed by the value of `coff::RuntimeSwitch`, so the order must follow that enum.
constexpr std::string_view kRuntimeSwitches[] = {"/MT", "/MTd", "/MD", "/MDd"};

// Searches the list for the key and raises its count, or appends it with a count of 1. Only the
// first member and its bytes are kept: keys A, B, A give A with 2 members, then B with 1.
template <class Key>
void Count(std::vector<KeyCount<Key>>& counts, const Key& key, const BuildMemberRef& member, ByteView bytes) {
  const auto same = std::find_if(counts.begin(), counts.end(), [&](const KeyCount<Key>& c) { return c.key == key; });
  if (same != counts.end()) {
    ++same->members;
  } else {
    counts.push_back({key, 1, member, bytes});
  }
}

// Joins one formatted text per item, with the separator between them.
template <class Items, class Format>
std::string Joined(const Items& items, Format&& format) {
  std::string joined;
  for (const auto& item : items) {
    if (!joined.empty()) joined += kSeparator.text();
    joined += format(item);
  }
  return joined;
}

// The colon belongs to the list, so with nothing to list the summary line ends after its count.
std::string ListAfterCount(const std::string& list) { return list.empty() ? list : std::string(kListStart.text()) + list; }

}  // namespace

// Prefers the compile record to @comp.id, as the member report does. Only the front end's version
// enters the key, so objects that differ just in the back end count as one compiler.
std::optional<CompilerKey> CompilerKeyOf(const coff::BuildFacts& facts) {
  if (facts.compile) {
    const coff::CompilerVersion& v = facts.compile->frontEnd;
    return CompilerKey{CompilerKey::Source::CompileRecord, facts.compile->name, v.major, v.minor, v.build, v.qfe, 0};
  }
  if (facts.compId) return CompilerKeyOf(*facts.compId);
  return std::nullopt;
}

CompilerKey CompilerKeyOf(const coff::CompId& compId) {
  // An @comp.id has no name and no major or minor number, so these stay empty and zero. Product
  // and build identify the tool, and the source records which fields are meaningful.
  return CompilerKey{CompilerKey::Source::CompId, {}, 0, 0, compId.build(), std::nullopt, compId.productId()};
}

void BuildTotals::Add(const BuildMemberRef& member, const coff::BuildFacts& facts, std::uint16_t machine) {
  ++objects_;
  if (const std::optional<CompilerKey> compiler = CompilerKeyOf(facts)) {
    // A key exists only if one of the two sources does, so without a compile record `compId` is
    // certain to be set.
    Count(compilers_, *compiler, member, facts.compile ? facts.compile->record : facts.compId->record);
  } else {
    ++unknownCompiler_;
  }
  if (const std::optional<coff::RuntimeLibrary> runtime = coff::RuntimeLibraryOf(facts)) {
    // The text enters the key only for an unknown switch. Objects that reach the same known switch
    // by /FAILIFMISMATCH and by /DEFAULTLIB therefore share one row, while different unknown
    // values stay apart.
    const RuntimeKey key{runtime->runtime, runtime->runtime == coff::RuntimeSwitch::Unknown ? runtime->text : std::string_view()};
    Count(runtimes_, key, member, runtime->bytes);
  } else {
    ++unknownRuntime_;
  }
  // Only i386 objects are sorted by SafeSEH, so the three counts add up to the number of those
  // objects and not to `objects_`.
  if (machine == coff::kMachineI386) {
    if (!facts.feat00) {
      ++safeSeh_.noFeat00;
    } else if (facts.feat00->Has(coff::Feat00Flag::SafeSeh)) {
      ++safeSeh_.compatible;
    } else {
      ++safeSeh_.notCompatible;
    }
  }
  for (const coff::Directive& directive : facts.directives) {
    if (directive.kind != coff::DirectiveKind::FailIfMismatch || !directive.pair) continue;
    const coff::KeyValue& pair = *directive.pair;
    auto key = std::find_if(mismatchKeys_.begin(), mismatchKeys_.end(), [&](const MismatchKey& k) { return k.key == pair.key; });
    // Inserting can move the vector's contents, so the iterator is taken anew from `insert`.
    // Values below work the same way: if two members say K=1 and a third says K=2, K ends with
    // value 1 for two members and value 2 for one.
    if (key == mismatchKeys_.end()) key = mismatchKeys_.insert(mismatchKeys_.end(), MismatchKey{pair.key, {}});
    auto value = std::find_if(key->values.begin(), key->values.end(), [&](const MismatchValue& v) { return v.value == pair.value; });
    if (value == key->values.end()) value = key->values.insert(key->values.end(), MismatchValue{pair.value, pair.valueBytes, {}});
    // A member that says the same twice is named once.
    if (value->members.empty() || value->members.back().listIndex != member.listIndex) value->members.push_back(member);
  }
}

// The pointers lead into `mismatchKeys_`, so they hold only until the next `Add`.
std::vector<const MismatchKey*> BuildTotals::Conflicts() const {
  std::vector<const MismatchKey*> conflicts;
  for (const MismatchKey& key : mismatchKeys_) {
    // One value shared by many members is agreement. A conflict needs two different values, which
    // also guarantees that `values[1]` exists for the warning below.
    if (key.values.size() > 1) conflicts.push_back(&key);
  }
  return conflicts;
}

std::string CompilerLabel(const CompilerKey& key) {
  if (key.source == CompilerKey::Source::CompileRecord) {
    return key.qfe ? FormatWhole(kVersion4.text(), {key.name, key.major, key.minor, key.build, *key.qfe})
                   : FormatWhole(kVersion3.text(), {key.name, key.major, key.minor, key.build});
  }
  const coff::CompIdProduct product = coff::ProductOfCompId(key.productId, key.build);
  // Tool and release are optional, each bringing its own brackets. When neither is known, the
  // label is just the product number and the build number.
  const std::string tool = product.tool.empty() ? std::string() : FormatWhole(kInParentheses.text(), {product.tool});
  const std::string release = product.release.empty() ? std::string() : FormatWhole(kInParentheses.text(), {product.release});
  return FormatWhole(kCompIdCompiler.text(), {key.productId, tool, key.build, release});
}

std::string RuntimeLabel(const RuntimeKey& key) {
  // An unknown runtime is labelled by its own text. This also keeps the cast below within the four
  // entries of the table.
  if (key.runtime == coff::RuntimeSwitch::Unknown) return std::string(key.text);
  return std::string(kRuntimeSwitches[static_cast<std::size_t>(key.runtime)]);
}

void ReportBuildTotals(const BuildTotals& totals, Report& report) {
  report.Append(kTotalsHeading, {totals.objects()});
  report.Append(kByCompiler);
  for (const KeyCount<CompilerKey>& c : totals.compilers()) {
    report.Append(kCountRow, {CompilerLabel(c.key), c.members, c.first.listIndex + 1, c.first.name}, {c.firstBytes});
  }
  // Objects without a compiler key are in none of the rows above. Their own row is left out when
  // there are none, as for the runtimes below.
  if (totals.unknownCompiler() > 0) report.Append(kUnknownCompilerRow, {totals.unknownCompiler()});
  report.Append(kByRuntime);
  for (const KeyCount<RuntimeKey>& c : totals.runtimes()) {
    report.Append(kCountRow, {RuntimeLabel(c.key), c.members, c.first.listIndex + 1, c.first.name}, {c.firstBytes});
  }
  if (totals.unknownRuntime() > 0) report.Append(kUnknownRuntimeRow, {totals.unknownRuntime()});
  const SafeSehCounts& safeSeh = totals.safeSeh();
  report.Append(kBySafeSeh, {safeSeh.compatible, safeSeh.notCompatible, safeSeh.noFeat00});
  const std::vector<const MismatchKey*> conflicts = totals.Conflicts();
  report.Append(kConflictCount, {static_cast<std::int32_t>(conflicts.size())});
  for (const MismatchKey* key : conflicts) {
    report.Append(kConflictKey, {key->key}, {BytesOf(key->key)});
    for (const MismatchValue& value : key->values) {
      report.Append(kConflictValue, {value.value, static_cast<std::int32_t>(value.members.size())}, {value.firstBytes});
      for (const BuildMemberRef& member : value.members) {
        report.Append(kConflictMember, {member.listIndex + 1, member.name}, {member.nameBytes});
      }
    }
  }
}

void ReportBuildSummaryLines(const BuildTotals& totals, Report& report) {
  std::string compilers = Joined(totals.compilers(), [](const KeyCount<CompilerKey>& c) {
    return FormatWhole(kSummaryCount.text(), {CompilerLabel(c.key), c.members});
  });
  if (totals.unknownCompiler() > 0) {
    if (!compilers.empty()) compilers += kSeparator.text();
    // The unknown objects join the list but not the number in front of it. Two compilers and three
    // unknown objects give a count of 2 followed by three items.
    compilers += FormatWhole(kSummaryUnknownCompiler.text(), {totals.unknownCompiler()});
  }
  // `front()` must not be called on an empty vector, so a library with no known compiler gets an
  // empty view.
  const ByteView firstCompiler = totals.compilers().empty() ? ByteView() : totals.compilers().front().firstBytes;
  report.Append(kSummaryCompilers, {static_cast<std::int32_t>(totals.compilers().size()), ListAfterCount(compilers)},
                {firstCompiler});

  std::string runtimes = Joined(totals.runtimes(), [](const KeyCount<RuntimeKey>& c) {
    return FormatWhole(kSummaryCount.text(), {RuntimeLabel(c.key), c.members});
  });
  if (totals.unknownRuntime() > 0) {
    if (!runtimes.empty()) runtimes += kSeparator.text();
    runtimes += FormatWhole(kSummaryUnknownRuntime.text(), {totals.unknownRuntime()});
  }
  const ByteView firstRuntime = totals.runtimes().empty() ? ByteView() : totals.runtimes().front().firstBytes;
  report.Append(kSummaryRuntimes, {static_cast<std::int32_t>(totals.runtimes().size()), ListAfterCount(runtimes)},
                {firstRuntime});

  const std::vector<const MismatchKey*> conflicts = totals.Conflicts();
  const std::string keys = Joined(conflicts, [](const MismatchKey* key) {
    return FormatWhole(kSummaryConflict.text(), {key->key, static_cast<std::int32_t>(key->values.size())});
  });
  report.Append(kSummaryConflicts, {static_cast<std::int32_t>(conflicts.size()), ListAfterCount(keys)},
                {conflicts.empty() ? ByteView() : BytesOf(conflicts.front()->key)});

  // Objects that name no runtime are not in this list, so one runtime beside unspecified objects
  // gives no warning.
  if (totals.runtimes().size() > 1) {
    const std::string which = Joined(totals.runtimes(), [](const KeyCount<RuntimeKey>& c) {
      return FormatWhole(kFirstOf.text(), {RuntimeLabel(c.key), c.first.listIndex + 1, c.first.name});
    });
    // Entry 1 is the first runtime that differs from the one seen first, so the warning points at
    // the place where the disagreement begins.
    report.Append(kRuntimeWarning, {which}, {totals.runtimes()[1].firstBytes});
  }
  for (const MismatchKey* key : conflicts) {
    const std::string which = Joined(key->values, [](const MismatchValue& v) {
      // `front()` is valid here, because `Add` puts a member into a value in the same step that
      // creates it.
      return FormatWhole(kFirstOf.text(), {v.value, v.members.front().listIndex + 1, v.members.front().name});
    });
    report.Append(kConflictWarning, {key->key, which}, {key->values[1].firstBytes});
  }
}

}  // namespace velmora
