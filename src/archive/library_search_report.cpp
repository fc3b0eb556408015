/*
 * Runs one search request from the walk of the paths to the closing lines. The walked items are
 * searched on the pool, while each result comes back on the calling thread, in item order, and
 * goes through a single writer into the pane. Definitions found for other machines are held back
 * during the search, since they are shown just when no file defines the name itself. If there are
 * none of those either, the nearest names close the report. A stop ends the request with its own
 * line and a false result, whatever was written before.
 */
#include "archive/library_search_report.h"

#include <cstring>
#include <vector>

#include "coff/machine.h"
#include "core/code_page.h"
#include "core/report.h"

namespace velmora {
namespace {

const ReportFormat kNoNameGiven("请输入要查找的符号名");
const ReportFormat kNameAsked("查找符号：%s\r\n");
const ReportFormat kPathGiven("查找范围：%s\r\n");
const ReportFormat kFileCount("共%d个文件\r\n");
const ReportFormat kFileHeading("\r\n文件：%s\r\n");
// The last %s takes one of the two marks below or nothing, so the line break stands here and the
// marks carry none.
const ReportFormat kMemberDefinition("  成员：%s（偏移：%x）  机器：%s  符号：%s%s\r\n");
const ReportFormat kObjectDefinition("  目标文件  机器：%s  符号：%s\r\n");
const ReportFormat kMachineNumber("%04x");
const ReportFormat kIndexed("  （索引所指）");
const ReportFormat kNotInMember("  （成员自身的符号表中没有该符号）");
const ReportFormat kNoMemberThere("  成员偏移：%x (不是Obj成员)\r\n");
const ReportFormat kMissing("\r\n找不到：%s（%s）\r\n");
const ReportFormat kLinkOutOfFolder("\r\n符号链接指向文件夹之外，未跟随：%s\r\n");
const ReportFormat kBrokenLink("\r\n符号链接无效，已略过：%s（%s）\r\n");
const ReportFormat kLoop("\r\n目录循环，未再进入：%s\r\n");
const ReportFormat kFolderInside("\r\n符号链接指向文件夹内的文件夹，已在原处查找：%s\r\n");
const ReportFormat kUnreadableFolder("\r\n无法读取文件夹：%s（%s）\r\n");
const ReportFormat kNotRegularFile("\r\n不是普通文件，已略过：%s\r\n");
const ReportFormat kUnreadable("\r\n无法读取：%s（%s）\r\n");
const ReportFormat kCannotMap("\r\n无法映射到内存，已略过：%s\r\n");
const ReportFormat kChanged("\r\n文件在读取过程中被修改，已略过：%s\r\n");
const ReportFormat kTotals("\r\n共查找%d个文件，%d个文件中有%d处定义\r\n");
// The empty files are part of the first number, not added to it.
const ReportFormat kPassedOver("略过%d个不是库或COFF目标文件的文件（其中空文件%d个）\r\n");
const ReportFormat kStopped("\r\n查找已停止\r\n");
const ReportFormat kNotDefined("没有文件定义该符号：%s\r\n");
const ReportFormat kOtherMachine("只在其他机器上有定义：%s\r\n");
const ReportFormat kNearestHeading("相近的符号：\r\n");
const ReportFormat kNoNearest("相近的符号：无\r\n");
const ReportFormat kNearestOneFile("%d：\t%s\t（%s）\r\n");
const ReportFormat kNearestFiles("%d：\t%s\t（%s 等%d个文件）\r\n");

// What went wrong, as the C library says it.
std::string_view ErrorText(int error) { return std::strerror(error); }

// A machine by its word, or by its number where it has none.
std::string MachineText(std::uint16_t machine) {
  const std::string_view word = coff::MachineWord(machine);
  // The number is padded to four hexadecimal digits, so a wordless machine 0x14 reads "0014".
  return word.empty() ? FormatWhole(kMachineNumber.text(), {machine}) : std::string(word);
}

// Writes the lines of one request. It keeps references to the report and the observer, which must
// outlive it; the observer may be null.
class SearchWriter {
 public:
  SearchWriter(Report& report, LibrarySearchObserver* observer)
      : report_(report), growth_(report.pane()), observer_(observer) {}

  // The growth check follows each append, so a long report meets it line by line and not once at
  // its end.
  void Piece(const ReportFormat& format, FormatArgs args = {}) {
    report_.Append(format, args);
    growth_.Check();
  }

  // The definitions come as an argument of their own so that the same code writes a file's own
  // definitions and, later, those for other machines. A notice is looked at first: it stands in
  // place of a file, whose outcome then means nothing.
  void File(const FileSearch& file, const std::vector<LibraryDefinition>& definitions) {
    const std::string path = Utf8ToCp936(file.path);
    if (file.notice) {
      Notice(*file.notice, path, file.error);
      return;
    }
    switch (file.outcome) {
      case FileOutcome::Searched:
        break;
      case FileOutcome::Unreadable:
        Piece(kUnreadable, {path, ErrorText(file.error)});
        return;
      case FileOutcome::CannotMap:
        Piece(kCannotMap, {path});
        return;
      case FileOutcome::Changed:
        Piece(kChanged, {path});
        return;
      // These get no line of their own; the request gives their number after the totals.
      case FileOutcome::Empty:
      case FileOutcome::NotLibrary:
        return;
    }
    // A searched file without definitions leaves no heading behind.
    if (definitions.empty()) return;
    Piece(kFileHeading, {path});
    // The observer is to get the path as the walk gave it, so the unconverted path is passed on
    // here.
    for (const LibraryDefinition& definition : definitions) Definition(file.path, definition);
  }

 private:
  // The error text goes with the three notices that come from a failed system call: a missing
  // path, a broken link and an unreadable folder.
  void Notice(WalkNotice notice, const std::string& path, int error) {
    switch (notice) {
      case WalkNotice::Missing: Piece(kMissing, {path, ErrorText(error)}); break;
      case WalkNotice::LinkOutOfFolder: Piece(kLinkOutOfFolder, {path}); break;
      case WalkNotice::BrokenLink: Piece(kBrokenLink, {path, ErrorText(error)}); break;
      case WalkNotice::Loop: Piece(kLoop, {path}); break;
      case WalkNotice::FolderInside: Piece(kFolderInside, {path}); break;
      case WalkNotice::UnreadableFolder: Piece(kUnreadableFolder, {path, ErrorText(error)}); break;
      case WalkNotice::NotRegularFile: Piece(kNotRegularFile, {path}); break;
    }
  }

  void Definition(const std::string& path, const LibraryDefinition& definition) {
    // Taken before the line is appended, because the text's length at this moment is where the
    // line will start.
    const std::int64_t lineStart = report_.pane().TextLength();
    const std::string machine = MachineText(definition.machine);
    if (definition.objectFile) {
      Piece(kObjectDefinition, {machine, definition.symbol});
    } else if (!definition.memberThere) {
      // There is no member to go to at this offset, so the observer is not told of the line.
      Piece(kNoMemberThere, {definition.memberOffset});
      return;
    } else {
      // A missing confirmation outweighs the index: a row whose member lacks the name gets that
      // mark even when indexed is set. A member that defines the name without being the indexed
      // one gets no mark.
      const std::string_view mark = !definition.confirmed ? kNotInMember.text() : definition.indexed ? kIndexed.text() : "";
      Piece(kMemberDefinition, {definition.member, definition.memberOffset, machine, definition.symbol, mark});
    }
    if (observer_ != nullptr) observer_->DefinitionLine(lineStart, path, definition);
  }

  Report& report_;
  PaneLimitGrowth growth_;
  LibrarySearchObserver* observer_;
};

}  // namespace

// Must not run on one of the pool's threads, as SearchLibraries asks of its caller. The results
// are handed over on this same thread, so the writer and the held-back list need no lock.
bool LibrarySearchRequest(std::string_view name, std::span<const std::string> paths, ThreadPool& pool,
                          const std::atomic<bool>* stop, ArchivePageControls& page, LibrarySearchObserver* observer) {
  Report report(page);
  // An empty name is refused before any path is walked.
  if (name.empty()) {
    report.SetFailure(kNoNameGiven);
    return false;
  }
  report.Clear();
  SearchWriter writer(report, observer);
  // The conversion to code page 936 is for the pane; the search itself gets the name's own bytes.
  const std::string shownName = Utf8ToCp936(name);
  writer.Piece(kNameAsked, {shownName});
  for (const std::string& path : paths) writer.Piece(kPathGiven, {Utf8ToCp936(path)});

  const std::vector<WalkItem> items = WalkPaths(paths, stop);
  // A stopped walk may have left items out, so the test comes before the file count is written.
  if (stop != nullptr && stop->load()) {
    writer.Piece(kStopped);
    return false;
  }
  // Notices are items but not files: of five items with two notices the line says 3, while
  // Progress counts up to 5.
  const auto files = std::count_if(items.begin(), items.end(), [](const WalkItem& item) { return !item.notice; });
  writer.Piece(kFileCount, {files});
  if (observer != nullptr) observer->Progress(0, items.size());

  // Another machine's definitions matter only when nothing defines the
  // name itself, which is known at the end.
  std::vector<FileSearch> otherMachine;
  const SearchTotals totals = SearchLibraries(items, name, pool, stop, [&](const FileSearch& file, std::size_t done) {
    writer.File(file, file.definitions);
    // Copied, because the result is passed by reference for the length of this call. The copy
    // carries no notice, so File goes on to its outcome and definitions.
    if (!file.otherMachine.empty()) otherMachine.push_back({file.path, {}, file.outcome, 0, {}, file.otherMachine});
    if (observer != nullptr) observer->Progress(done, items.size());
  });
  // Definitions streamed before the stop stay in the pane, yet the result is false even if some
  // were found.
  if (totals.stopped) {
    writer.Piece(kStopped);
    return false;
  }
  writer.Piece(kTotals, {totals.files, totals.filesDefining, totals.definitions});
  if (totals.notLibrary > 0) writer.Piece(kPassedOver, {totals.notLibrary, totals.empty});
  if (totals.definitions > 0) return true;

  report.AppendFailure(kNotDefined, {shownName});
  if (!otherMachine.empty()) {
    // The dereference relies on otherMachine being filled just for names that carry i386
    // decorations: asked for "_f@4", the line shows "f".
    writer.Piece(kOtherMachine, {*WithoutI386Decoration(name)});
    for (const FileSearch& file : otherMachine) writer.File(file, file.otherMachine);
    return false;
  }
  // Asked for last, as it goes over all the items once more.
  const std::vector<NearName> nearest = NearestAcrossLibraries(items, name, pool, stop);
  if (nearest.empty()) {
    writer.Piece(kNoNearest);
    return false;
  }
  writer.Piece(kNearestHeading);
  std::int32_t k = 0;
  for (const NearName& near : nearest) {
    // Each near name must come with at least one file.
    const std::string firstFile = Utf8ToCp936(near.files.front());
    if (near.files.size() == 1) {
      writer.Piece(kNearestOneFile, {++k, near.name, firstFile});
    } else {
      // The number includes the file that is named: a name in three files shows the first of them
      // and 3.
      writer.Piece(kNearestFiles, {++k, near.name, firstFile, near.files.size()});
    }
  }
  return false;
}

}  // namespace velmora
