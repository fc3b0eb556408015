/*
 * Turns a finished link check into the Chinese text report, section by section from the inputs to
 * the verdict. The request function clears the page, has the model built, and hands it to a
 * printer that walks the model's lists without changing them. Printed lines go through two small
 * helpers: one ties a line to the bytes in a mapped file that back it, the other prints text with
 * no bytes. Lines about definitions in files after the first can also be announced to a callback
 * just before they are appended. The verdict repeats the sections' counts, and the request returns
 * whether the link would succeed.
 */
#include "link/link_report.h"

#include <cstring>

#include "archive/member_symbols.h"
#include "coff/machine.h"
#include "core/code_page.h"

namespace velmora::link {
namespace {

// The placeholders are filled by position from the argument lists in Printer, so a change to one
// here needs the same change at each place that uses the format.
const ReportFormat kHeading("链接检查：%d个输入文件\r\n");
const ReportFormat kInputLibrary("  %d. 库：%s\r\n");
const ReportFormat kInputObject("  %d. Obj文件：%s\r\n");
const ReportFormat kInputDefault("  %d. 默认库：%s\r\n");
const ReportFormat kUnreadable("  %d. 无法读取：%s（%s）\r\n");
const ReportFormat kCannotMap("  %d. 无法映射到内存：%s\r\n");
const ReportFormat kNotCoff("  %d. 不是库或COFF目标文件：%s\r\n");
const ReportFormat kTargetOption("目标机器：%s (0x%04x)（--machine）\r\n");
const ReportFormat kTargetFirst("目标机器：%s (0x%04x)（来自 %s）\r\n");
const ReportFormat kTargetNone("目标机器：未知（没有载入任何有机器类型的成员）\r\n");
const ReportFormat kEntry("入口点：%s\r\n");

const ReportFormat kLoadedHeading("\r\n载入（%d个）：\r\n");
// The four shapes of a loaded line: an object file, a member loaded for a symbol the link itself
// asked for, a member of a library loaded whole, and a member that another member's reference
// pulled in.
const ReportFormat kLoadedGiven("  %d. %s\r\n");
const ReportFormat kLoadedFor("  %d. %s  为 %s\r\n");
const ReportFormat kLoadedWhole("  %d. %s  （整个库载入）\r\n");
const ReportFormat kLoadedForBy("  %d. %s  为 %s（%s 引用）\r\n");

const ReportFormat kUnresolvedHeading("\r\n未解析的符号（%d个）：\r\n");
const ReportFormat kUnresolvedNone("\r\n未解析的符号：无\r\n");
const ReportFormat kUnresolvedEntry("  %s  入口点\r\n");
const ReportFormat kUnresolvedName("  %s\r\n");
const ReportFormat kReferencedBy("    引用者：%s\r\n");
const ReportFormat kOtherForm("    另有定义：%s  在 %s（%s）\r\n");
const ReportFormat kNearest("    相近的符号：%s\r\n");

const ReportFormat kDuplicatesHeading("\r\n重复定义（%d个）：\r\n");
const ReportFormat kDuplicatesNone("\r\n重复定义：无\r\n");
const ReportFormat kDuplicateName("  %s（%s）\r\n");
const ReportFormat kDuplicateFirst("    先定义于：%s\r\n");
const ReportFormat kDuplicateSecond("    又定义于：%s\r\n");

const ReportFormat kMismatchHeading("\r\n/FAILIFMISMATCH不一致（%d个键）：\r\n");
const ReportFormat kMismatchNone("\r\n/FAILIFMISMATCH不一致：无\r\n");
const ReportFormat kMismatchKey("  %s：\r\n");
// This format and kMismatchMember also serve the /ALTERNATENAME section, whose conflicts have the
// same key, value and member layout.
const ReportFormat kMismatchValue("    %s：\r\n");
const ReportFormat kMismatchMember("      %s\r\n");

const ReportFormat kAlternateHeading("\r\n/ALTERNATENAME冲突（%d个）：\r\n");
const ReportFormat kAlternateName("  %s：\r\n");
const ReportFormat kMachineHeading("\r\n机器不符（%d个）：\r\n");
const ReportFormat kMachineNone("\r\n机器不符：无\r\n");
const ReportFormat kMachineMember("  %s：%s (0x%04x)，目标为 %s (0x%04x)\r\n");

const ReportFormat kSafeSehHeading("\r\nSafeSEH（i386映像默认要求）：%d个成员不兼容\r\n");
const ReportFormat kSafeSehNone("\r\nSafeSEH：全部兼容\r\n");
const ReportFormat kSafeSehNotI386("\r\nSafeSEH：目标不是i386，不要求\r\n");
const ReportFormat kSafeSehFlagOff("  %s：@feat.00 = 0x%08x，没有SafeSEH标志\r\n");
const ReportFormat kSafeSehNoFeat("  %s：没有@feat.00\r\n");

const ReportFormat kWholeProgramHeading("\r\n全程序优化（/GL）成员（%d个）：\r\n");
const ReportFormat kWholeProgramNone("\r\n全程序优化（/GL）成员：无\r\n");
const ReportFormat kWholeProgramMember("  %s：格式版本 %d\r\n");
const ReportFormat kWholeProgramSame("  编译器一致（格式版本相同）\r\n");
const ReportFormat kWholeProgramDiffer("  编译器不一致（格式版本不同）\r\n");

const ReportFormat kRuntimeHeading("\r\n默认库（%d个）：\r\n");
const ReportFormat kRuntimeNone("\r\n默认库：无\r\n");
const ReportFormat kDefaultFound("  %s：已找到 %s\r\n");
const ReportFormat kDefaultMissing("  %s：未找到（不算错误）\r\n");
const ReportFormat kAskedBy("    要求者：%s\r\n");
const ReportFormat kSeveralRuntimes("  警告：要求了多个C运行库：%s\r\n");

const ReportFormat kFallBackHeading("\r\n弱外部与替代名（%d个）：\r\n");
const ReportFormat kFallBack("  %s  取默认 %s（%s）\r\n");

const ReportFormat kVerdictLinks("\r\n结论：可以链接\r\n");
const ReportFormat kVerdictFails("\r\n结论：不能链接，共%d个问题：%s\r\n");
// These fragments have no line break because Verdict joins them with kSeparator into the last
// argument of kVerdictFails.
const ReportFormat kCountUnreadable("无法读取的文件%d个");
const ReportFormat kCountUnresolved("未解析的符号%d个");
const ReportFormat kCountDuplicates("重复定义%d个");
const ReportFormat kCountMismatches("/FAILIFMISMATCH不一致%d个");
const ReportFormat kCountAlternates("/ALTERNATENAME冲突%d个");
const ReportFormat kCountMachines("机器不符%d个");
const ReportFormat kCountSafeSeh("SafeSEH不兼容%d个");
const ReportFormat kCountWholeProgram("/GL编译器不一致%d个");
const ReportFormat kSeparator("、");

// These words fill the brackets of kDuplicateName; DuplicateWords picks one by the kind of clash.
const ReportFormat kStrongWords("两个强定义");
const ReportFormat kStrongAndComdatWords("COMDAT与非COMDAT定义");
const ReportFormat kNoDuplicatesWords("COMDAT选择不允许重复");
const ReportFormat kSizeDiffersWords("COMDAT选择要求大小相同，大小不同");
const ReportFormat kContentDiffersWords("COMDAT选择要求内容相同，内容不同");
const ReportFormat kSelectionDiffersWords("两个COMDAT的选择不同");
const ReportFormat kAbsoluteWords("两个值不同的绝对符号");
const ReportFormat kImportWords("导入与其他定义");
const ReportFormat kMachineNumber("0x%04x");

// Falls back to the number when the machine has no word: 0x1234 without one gives "0x1234". Lines
// that also print the number then show it twice, as "0x1234 (0x1234)".
std::string MachineText(std::uint16_t machine) {
  const std::string_view word = coff::MachineWord(machine);
  return word.empty() ? FormatWhole(kMachineNumber.text(), {machine}) : std::string(word);
}

// The switch has no default label, so a compiler that warns about unhandled enumerators points out
// a new kind. Until it gets a case, its line shows empty brackets.
std::string_view DuplicateWords(DuplicateKind kind) {
  switch (kind) {
    case DuplicateKind::Strong: return kStrongWords.text();
    case DuplicateKind::StrongAndComdat: return kStrongAndComdatWords.text();
    case DuplicateKind::NoDuplicates: return kNoDuplicatesWords.text();
    case DuplicateKind::SizeDiffers: return kSizeDiffersWords.text();
    case DuplicateKind::ContentDiffers: return kContentDiffersWords.text();
    case DuplicateKind::SelectionDiffers: return kSelectionDiffersWords.text();
    case DuplicateKind::Absolute: return kAbsoluteWords.text();
    case DuplicateKind::Import: return kImportWords.text();
  }
  return {};
}

// Prints one model into one report. It keeps references to both, so they must outlive it.
class Printer {
 public:
  Printer(const LinkModel& model, Report& report, LinkedFiles linked, const OtherFileLines* otherFileLines)
      : model_(model), report_(report), growth_(report.pane()), linked_(linked), otherFileLines_(otherFileLines) {
    // Titles are built once, since the same member may be named in many sections. Index i here is
    // index i in model.loaded, which is what Title relies on.
    titles_.reserve(model.loaded.size());
    for (std::size_t i = 0; i < model.loaded.size(); ++i) titles_.push_back(MemberTitle(model, i));
  }

  // Sections append to the pane in this order, and each prints its own heading or its own "none"
  // line, so a section can be moved without touching the others.
  void Print() {
    Inputs();
    Loaded();
    UnresolvedSymbols();
    Duplicates();
    Mismatches();
    AlternateNameConflicts();
    Machines();
    SafeSeh();
    WholeProgram();
    DefaultLibraries();
    FallBacks();
    Verdict();
    // The first file's bytes, which its lines are linked to, go to the hex view.
    if (!model_.files.empty() && model_.files.front().state == FileState::Read) {
      // The lines above leave the report set to whichever file the last one was about, so the
      // first file is set again before its bytes are handed over.
      report_.SetFile(model_.files.front().bytes);
      report_.HandToHexView(model_.files.front().bytes);
    }
  }

 private:
  // One line about bytes of file `file`.
  void Line(const ReportFormat& format, FormatArgs args, std::size_t file, ByteView bytes) {
    // Unless all files are linked, a line about a file other than the first is still printed, but
    // with an empty range in place of its bytes.
    const bool linked = linked_ == LinkedFiles::All || file == 0;
    // Set before Append, so that the range passed there is taken with the file it lies in.
    report_.SetFile(model_.files[file].bytes);
    report_.Append(format, args, {linked ? bytes : ByteView()});
    growth_.Check();
  }
  // For a place in a loaded member: the member's index leads to the file that holds the bytes.
  void Line(const ReportFormat& format, FormatArgs args, const SymbolPlace& place) {
    Line(format, args, model_.loaded[place.member].file, place.bytes);
  }
  // A line about the definition of `symbol` whose bytes are `bytes` in
  // member `headerOffset` of file `file` (-1: the file is an object).
  void DefinitionLine(const ReportFormat& format, FormatArgs args, std::size_t file, std::int64_t headerOffset,
                      std::string_view symbol, ByteView bytes) {
    // The offset computed below means something only if the bytes lie wholly inside this file's
    // mapping. Empty bytes fail the test; a range that ends exactly at the file's end passes.
    const ByteView whole = model_.files[file].bytes;
    const bool inFile = !bytes.empty() && bytes.data() >= whole.data() &&
                        bytes.data() + bytes.size() <= whole.data() + whole.size();
    // The first file is left out because its bytes are the ones Print gives to the hex view; the
    // callback serves lines whose bytes are in other files.
    if (otherFileLines_ != nullptr && file != 0 && inFile) {
      OtherFileLine line;
      line.path = model_.files[file].path;
      line.symbol = std::string(symbol);
      line.objectFile = headerOffset < 0;
      line.memberOffset = headerOffset;
      // Counted from the start of the whole file, not of the member: bytes 200 past the mapping's
      // start give 200, even inside a member whose header is at 120.
      line.bytesOffset = static_cast<std::uint64_t>(bytes.data() - whole.data());
      (*otherFileLines_)(report_.pane().TextLength(), line);
    }
    // Appended after the callback has run, so the text length passed to it is the position where
    // this line begins.
    Line(format, args, file, bytes);
  }
  void DefinitionLine(const ReportFormat& format, FormatArgs args, const SymbolPlace& place, std::string_view symbol) {
    const LinkMember& member = model_.loaded[place.member];
    DefinitionLine(format, args, member.file, member.headerOffset, symbol, place.bytes);
  }
  // For headings and lines with no bytes behind them. It leaves the report's current file as it
  // was.
  void Plain(const ReportFormat& format, FormatArgs args = {}) {
    report_.Append(format, args);
    growth_.Check();
  }
  const std::string& Title(std::size_t member) const { return titles_[member]; }

  void Inputs() {
    Plain(kHeading, {model_.files.size()});
    for (std::size_t i = 0; i < model_.files.size(); ++i) {
      const LinkFile& file = model_.files[i];
      // Paths are converted to code page 936 before printing, while symbol names and member titles
      // are passed on as they stand.
      const std::string path = Utf8ToCp936(file.path);
      const int number = static_cast<int>(i + 1);
      // The failed states print their own line and continue with the next file, so only a file
      // that was read reaches the line after the switch. Numbers still count failed files: if the
      // second of three is unreadable, the third stays number 3.
      switch (file.state) {
        case FileState::Unreadable: Plain(kUnreadable, {number, path, std::string_view(std::strerror(file.error))}); continue;
        case FileState::CannotMap: Plain(kCannotMap, {number, path}); continue;
        case FileState::NotCoff: Plain(kNotCoff, {number, path}); continue;
        case FileState::Read: break;
      }
      // defaultLibrary is tested first, because a library found for a directive may have both
      // flags set and should be shown as a default one.
      Plain(file.defaultLibrary ? kInputDefault : file.library ? kInputLibrary : kInputObject, {number, path});
    }
    switch (model_.targetSource) {
      case TargetSource::Option:
        Plain(kTargetOption, {MachineText(model_.target), model_.target});
        break;
      case TargetSource::FirstFile: {
        // Relies on the model setting targetMember whenever the target came from the first file;
        // the optional is dereferenced without a test.
        const LinkMember& first = model_.loaded[*model_.targetMember];
        Line(kTargetFirst, {MachineText(model_.target), model_.target, Title(*model_.targetMember)}, first.file,
             first.machineBytes);
        break;
      }
      case TargetSource::None: Plain(kTargetNone); break;
    }
    if (model_.options.entry) Plain(kEntry, {*model_.options.entry});
  }

  void Loaded() {
    Plain(kLoadedHeading, {model_.loaded.size()});
    for (std::size_t i = 0; i < model_.loaded.size(); ++i) {
      const LinkMember& member = model_.loaded[i];
      const int number = static_cast<int>(i + 1);
      // This test has to come first: an object file has no symbol it was loaded for either, and
      // would otherwise be listed as part of a library loaded whole.
      if (member.headerOffset < 0) {
        Line(kLoadedGiven, {number, Title(i)}, member.file, member.machineBytes);
      } else if (member.forSymbol.empty()) {
        Line(kLoadedWhole, {number, Title(i)}, member.file, member.nameBytes);
      } else if (member.askedBy) {
        LoadedLine(kLoadedForBy, {number, Title(i), member.forSymbol, Title(*member.askedBy)}, member);
      } else {
        LoadedLine(kLoadedFor, {number, Title(i), member.forSymbol}, member);
      }
    }
  }

  // A member loaded for a symbol: in the first file its line lights the index
  // row; in another, opening it shows the member's own record of the symbol.
  void LoadedLine(const ReportFormat& format, FormatArgs args, const LinkMember& member) {
    // Without a callback nothing could open the other file at the record, so the symbol lookup is
    // skipped and the index row is used.
    if (member.file == 0 || otherFileLines_ == nullptr) {
      Line(format, args, member.file, member.indexBytes);
      return;
    }
    // The member's symbols are searched by name for the record to show. If none is found, the
    // index row that named the member stands in, so the line still has bytes.
    const auto symbol = FindMemberSymbol(member.data, member.forSymbol);
    DefinitionLine(format, args, member.file, member.headerOffset, member.forSymbol,
                   symbol ? symbol->nameBytes : member.indexBytes);
  }

  void UnresolvedSymbols() {
    if (model_.unresolved.empty()) {
      Plain(kUnresolvedNone);
      return;
    }
    Plain(kUnresolvedHeading, {model_.unresolved.size()});
    for (const Unresolved& missing : model_.unresolved) {
      // The entry point is tested before the references, so it keeps its own wording even when
      // members refer to it too; those members are still listed below it.
      if (missing.forEntry) {
        Plain(kUnresolvedEntry, {missing.name});
      } else if (!missing.references.empty()) {
        // The name's line points to the first reference, which the loop below prints again as the
        // first referrer.
        Line(kUnresolvedName, {missing.name}, missing.references.front());
      } else {
        Plain(kUnresolvedName, {missing.name});
      }
      for (const SymbolPlace& place : missing.references) Line(kReferencedBy, {Title(place.member)}, place);
      for (const OtherDefinition& form : missing.otherForms) {
        const LinkFile& file = model_.files[form.file];
        // Built by hand in the form of a member title, such as "a.lib(b.obj)", because this
        // definition may be in a member that was not loaded and so has no index for Title.
        const std::string where =
            form.headerOffset < 0 ? file.name : file.name + "(" + form.memberName + ")";
        DefinitionLine(kOtherForm, {form.name, where, MachineText(form.machine)}, form.file, form.headerOffset, form.name,
                       form.nameBytes);
      }
      if (!missing.nearest.empty()) {
        std::string names;
        for (const std::string& name : missing.nearest) {
          if (!names.empty()) names += kSeparator.text();
          names += name;
        }
        Plain(kNearest, {names});
      }
    }
  }

  void Duplicates() {
    if (model_.duplicates.empty()) {
      Plain(kDuplicatesNone);
      return;
    }
    Plain(kDuplicatesHeading, {model_.duplicates.size()});
    for (const Duplicate& duplicate : model_.duplicates) {
      // The name's line points to the second definition, the one that clashed; the two lines after
      // it give the kept definition and then the clashing one.
      Line(kDuplicateName, {duplicate.name, DuplicateWords(duplicate.kind)}, duplicate.second);
      DefinitionLine(kDuplicateFirst, {Title(duplicate.first.member)}, duplicate.first, duplicate.name);
      DefinitionLine(kDuplicateSecond, {Title(duplicate.second.member)}, duplicate.second, duplicate.name);
    }
  }

  void Mismatches() {
    if (model_.mismatches.empty()) {
      Plain(kMismatchNone);
      return;
    }
    Plain(kMismatchHeading, {model_.mismatches.size()});
    // One key line, then each value followed by the members that give it. A key with two values,
    // held by two members and one member, takes 1 + 2 + 3 = 6 lines, but the heading counts it
    // once.
    for (const Mismatch& mismatch : model_.mismatches) {
      Plain(kMismatchKey, {mismatch.key});
      for (const Mismatch::Value& value : mismatch.values) {
        // Every value must have at least one member, since front() is taken without a test. The
        // conflicts below and the default libraries' askedBy lists need the same.
        Line(kMismatchValue, {value.value}, value.members.front());
        for (const SymbolPlace& place : value.members) Line(kMismatchMember, {Title(place.member)}, place);
      }
    }
  }

  // Shown only where there are any: they are rare.
  void AlternateNameConflicts() {
    if (model_.alternateNameConflicts.empty()) return;
    Plain(kAlternateHeading, {model_.alternateNameConflicts.size()});
    for (const Mismatch& conflict : model_.alternateNameConflicts) {
      Plain(kAlternateName, {conflict.key});
      for (const Mismatch::Value& value : conflict.values) {
        Line(kMismatchValue, {value.value}, value.members.front());
        for (const SymbolPlace& place : value.members) Line(kMismatchMember, {Title(place.member)}, place);
      }
    }
  }

  void Machines() {
    if (model_.otherMachine.empty()) {
      Plain(kMachineNone);
      return;
    }
    Plain(kMachineHeading, {model_.otherMachine.size()});
    for (const std::size_t i : model_.otherMachine) {
      const LinkMember& member = model_.loaded[i];
      Line(kMachineMember,
           {Title(i), MachineText(member.machine), member.machine, MachineText(model_.target), model_.target},
           member.file, member.machineBytes);
    }
  }

  void SafeSeh() {
    // Asked before the list is looked at, since an empty list for another target would otherwise
    // be reported as full compatibility. An unknown target, left at 0, also ends here.
    if (model_.target != coff::kMachineI386) {
      Plain(kSafeSehNotI386);
      return;
    }
    if (model_.noSafeSeh.empty()) {
      Plain(kSafeSehNone);
      return;
    }
    Plain(kSafeSehHeading, {model_.noSafeSeh.size()});
    for (const SymbolPlace& place : model_.noSafeSeh) {
      // Tells apart a member whose @feat.00 lacks the flag from one without the symbol at all. In
      // the first case the value is printed in eight digits, so 0x10 appears as 0x00000010.
      const auto& feat = model_.loaded[place.member].facts.feat00;
      if (feat) {
        Line(kSafeSehFlagOff, {Title(place.member), feat->value}, place);
      } else {
        Line(kSafeSehNoFeat, {Title(place.member)}, place);
      }
    }
  }

  void WholeProgram() {
    if (model_.wholeProgram.empty()) {
      Plain(kWholeProgramNone);
      return;
    }
    Plain(kWholeProgramHeading, {model_.wholeProgram.size()});
    for (const std::size_t i : model_.wholeProgram) {
      const LinkMember& member = model_.loaded[i];
      // The line points to the object's first 8 bytes, which include the header version it prints.
      Line(kWholeProgramMember, {Title(i), member.anonymousVersion}, member.file, member.data.Sub(0, 8));
    }
    Plain(model_.wholeProgramCompilersDiffer ? kWholeProgramDiffer : kWholeProgramSame);
  }

  void DefaultLibraries() {
    if (model_.defaultLibraries.empty()) {
      Plain(kRuntimeNone);
      return;
    }
    Plain(kRuntimeHeading, {model_.defaultLibraries.size()});
    // Gathers the C runtime names during the loop for the warning after it, which is printed only
    // if the model found that several were asked for.
    std::string runtimes;
    for (const DefaultLibrary& library : model_.defaultLibraries) {
      if (library.file) {
        Line(kDefaultFound, {library.name, Utf8ToCp936(model_.files[*library.file].path)}, library.askedBy.front());
      } else {
        // A library that was not found is only noted here; it is not among the counts in Verdict.
        // What it would have defined shows up as unresolved symbols, if anything needed it.
        Line(kDefaultMissing, {library.name}, library.askedBy.front());
      }
      for (const SymbolPlace& place : library.askedBy) Line(kAskedBy, {Title(place.member)}, place);
      if (library.cRuntime) {
        if (!runtimes.empty()) runtimes += kSeparator.text();
        runtimes += library.name;
      }
    }
    if (model_.severalRuntimes) Plain(kSeveralRuntimes, {runtimes});
  }

  void FallBacks() {
    // Left out when empty. A fallback is a normal way to resolve a symbol, so it adds nothing to
    // the verdict's counts.
    if (model_.fallBacks.empty()) return;
    Plain(kFallBackHeading, {model_.fallBacks.size()});
    for (const LinkModel::FallBack& fallBack : model_.fallBacks) {
      Line(kFallBack, {fallBack.name, fallBack.fallback, Title(fallBack.place.member)}, fallBack.place);
    }
  }

  void Verdict() {
    if (model_.Links()) {
      Plain(kVerdictLinks);
      return;
    }
    std::string counts;
    // Adds one kind of problem to the list and skips kinds with none, so the separator stands only
    // between entries: two unresolved symbols and one duplicate give "未解析的符号2个、重复定义1个".
    const auto count = [&](const ReportFormat& format, std::size_t n) {
      if (n == 0) return;
      if (!counts.empty()) counts += kSeparator.text();
      counts += FormatWhole(format.text(), {n});
    };
    count(kCountUnreadable, model_.UnreadableFiles());
    count(kCountUnresolved, model_.unresolved.size());
    count(kCountDuplicates, model_.duplicates.size());
    count(kCountMismatches, model_.mismatches.size());
    count(kCountAlternates, model_.alternateNameConflicts.size());
    count(kCountMachines, model_.otherMachine.size());
    count(kCountSafeSeh, model_.noSafeSeh.size());
    // Differing /GL compilers count as one problem, however many members are involved.
    count(kCountWholeProgram, model_.wholeProgramCompilersDiffer ? 1 : 0);
    // The total comes from the model and is not summed from the parts above. A new kind of problem
    // must be added both to ProblemCount and here, or the total and the list will disagree.
    Plain(kVerdictFails, {model_.ProblemCount(), counts});
  }

  const LinkModel& model_;
  Report& report_;
  PaneLimitGrowth growth_;
  LinkedFiles linked_;
  // Null when the caller wants no notice of lines about other files.
  const OtherFileLines* otherFileLines_;
  std::vector<std::string> titles_;
};

}  // namespace

// Appends to whatever the report already holds; clearing it is left to the caller.
void ReportLinkCheck(const LinkModel& model, Report& report, LinkedFiles linked, const OtherFileLines* otherFileLines) {
  Printer(model, report, linked, otherFileLines).Print();
}

bool LinkCheckRequest(const std::vector<std::string>& paths, const LinkOptions& options, ArchivePageControls& page,
                      LinkedFiles linked, const OtherFileLines* otherFileLines) {
  Report report(page);
  // Cleared before the check starts, so the previous result is not left standing as if it belonged
  // to these paths.
  report.Clear();
  const LinkModel model = CheckLink(paths, options);
  ReportLinkCheck(model, report, linked, otherFileLines);
  // True means no problem was counted; warnings such as several C runtimes do not appear in the
  // verdict's list.
  return model.Links();
}

}  // namespace velmora::link
