// The object report on objects that clang compiles, checked against what
// llvm-readobj reads from the same files: every header field, relocation,
// symbol and auxiliary record the report shows, and the entry numbering.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/archive_request.h"
#include "coff/object_kind.h"
#include "core/byte_view.h"
#include "object_report_helpers.h"
#include "report_harness.h"

namespace velmora::testing {
namespace {

// ---------------------------------------------------------------------------
// What the two programs say, in one shape.

struct Relocation {
  // Both parsers fill this from one relocation entry. The address within the section, the symbol's
  // index and the type are kept as numbers, so the report's decimal and hex fields compare
  // directly with readobj's names and hex.
  std::uint32_t offset = 0;
  std::uint32_t symbol = 0;
  std::uint32_t type = 0;
};

// One section header and the relocations listed under it. `relocationCount` is the header's field
// and `relocations.size()` the number of records read; the two are kept apart because they differ
// once the field overflows.
struct SectionInfo {
  std::string rawName;      // the 8-byte field as text
  std::string resolvedName;  // readobj only: a "/n" name looked up
  std::uint32_t rawSize = 0, rawPointer = 0, relocationPointer = 0, lineNumberPointer = 0;
  std::uint32_t relocationCount = 0, lineNumberCount = 0, characteristics = 0;
  std::vector<Relocation> relocations;
};

// The auxiliary record of a section symbol. A symbol keeps these in a list, so a record the report
// drops or repeats shows up as a difference in size.
struct SectionDefinition {
  std::uint32_t length = 0, relocations = 0, lineNumbers = 0, checkSum = 0;
  std::int32_t number = 0;
  std::uint32_t selection = 0;
};

// One symbol with its auxiliary records folded in. It therefore stands for 1 + `auxCount` entries
// of the symbol table, which is what the entry numbering is checked against.
struct SymbolInfo {
  int number = 0;  // report only: the entry number of the name line
  std::string name;
  // Set when the report prints an offset line under the name. That is expected exactly for names
  // longer than the 8 bytes a symbol entry can hold itself.
  std::optional<std::uint32_t> longNameOffset;  // report only
  std::uint32_t value = 0;
  std::int32_t section = 0;
  std::uint32_t type = 0, storageClass = 0, auxCount = 0;
  // The first and last entry numbers of the auxiliary records, both inclusive, so a single record
  // has the same number twice.
  std::optional<std::pair<int, int>> auxEntries;  // report only: the ☆ line
  std::vector<SectionDefinition> sectionDefinitions;
  std::optional<std::string> fileName;
  std::vector<std::vector<std::uint32_t>> rawAux;  // report: the 7 fields; readobj: weak external tag, search
};

// Everything one program says about one object. The optional fields tell a line that was missing
// from a line that said zero; the plain ones stay 0 when their line is missing.
struct ObjectInfo {
  std::uint32_t machine = 0, sectionCount = 0, symbolPointer = 0, symbolCount = 0;
  std::uint32_t optionalHeaderSize = 0, characteristics = 0;
  // Empty when no date was printed. ExpectAgreement requires that of the report for a stamp with
  // its top bit set.
  std::optional<std::uint32_t> stamp;
  std::string date;  // YYYY-MM-DD
  std::vector<SectionInfo> sections;
  std::vector<SymbolInfo> symbols;
  // Report only.
  std::optional<std::uint32_t> dataTotal;
  std::optional<std::uint32_t> symbolBlockOffset, symbolBlockCount;  // the symbol table's heading
  std::uint32_t stringTableOffset = 0;
  std::int32_t stringTableSize = 0;
  std::map<std::uint32_t, std::string> strings;  // by offset in the table
  // Counted from the start of the table including its 4-byte size field, so a complete listing
  // ends exactly at the table's size.
  std::uint32_t stringsEnd = 0;                  // where the listing stopped
  std::uint32_t readobjStringTableSize = 0;      // readobj only
};

// Matches at the very start of the line. On a mismatch `rest` keeps its old value, so it may be
// read only after a true result. It is a view into `line` and must not outlive that text.
bool Take(std::string_view line, std::string_view prefix, std::string_view& rest) {
  if (!line.starts_with(prefix)) return false;
  rest = line.substr(prefix.size());
  return true;
}

// Base 0 takes "0x" as hex and a leading zero as octal, so a field printed in a fixed base should
// pass that base. Conversion stops at the first character that is no digit, which lets
// "0x6b1ef35e)" be read with its bracket still on. Text without a leading number makes stoll
// throw.
std::int64_t Number(std::string_view text, int base = 0) {
  const std::string s(text);
  std::size_t used = 0;
  const long long value = std::stoll(s, &used, base);
  EXPECT_GT(used, 0u) << "not a number: " << s;
  return value;
}
// Keeps the low 32 bits, so a negative number wraps: "-1" becomes 0xFFFFFFFF. Signed fields such
// as section numbers go through Number instead.
std::uint32_t U32(std::string_view text, int base = 0) { return static_cast<std::uint32_t>(Number(text, base)); }

// The number in the last "(...)" of a readobj line.
std::int64_t InParentheses(std::string_view text) {
  // Searching from the end skips parentheses that belong to a name in front: "f(int) (6)" gives 6.
  const std::size_t open = text.rfind('(');
  const std::size_t close = text.rfind(')');
  EXPECT_TRUE(open != std::string_view::npos && close > open) << text;
  return Number(text.substr(open + 1, close - open - 1));
}

// Strips leading spaces only. A blank line becomes an empty view, which matches no prefix the
// parser looks for.
std::string_view Trimmed(std::string_view line) {
  const std::size_t begin = line.find_first_not_of(' ');
  return begin == std::string_view::npos ? std::string_view() : line.substr(begin);
}

// Readobj prints i386 relocation types by name and the report prints the number, so names are
// turned back into numbers here. An unknown name fails the test and yields 0xFFFFFFFF, so parsing
// still runs to its end. Objects for another machine need their names added to the table.
std::uint32_t RelocationType(std::string_view name) {
  static const std::map<std::string_view, std::uint32_t> kTypes = {
      {"IMAGE_REL_I386_ABSOLUTE", 0x0}, {"IMAGE_REL_I386_DIR16", 0x1},   {"IMAGE_REL_I386_REL16", 0x2},
      {"IMAGE_REL_I386_DIR32", 0x6},    {"IMAGE_REL_I386_DIR32NB", 0x7}, {"IMAGE_REL_I386_SEG12", 0x9},
      {"IMAGE_REL_I386_SECTION", 0xA},  {"IMAGE_REL_I386_SECREL", 0xB},  {"IMAGE_REL_I386_TOKEN", 0xC},
      {"IMAGE_REL_I386_SECREL7", 0xD},  {"IMAGE_REL_I386_REL32", 0x14},
  };
  const auto found = kTypes.find(name);
  EXPECT_NE(found, kTypes.end()) << name;
  return found == kTypes.end() ? 0xFFFFFFFF : found->second;
}

// A line-driven state machine: a heading selects the part, and each later line is tried against
// that part's labels. Closing braces are not tracked; a part lasts until the next heading, and
// lines without a known label are ignored. Relocations look their section up by number, so the
// section list has to come first in the output. The result describes one object: the members of a
// larger archive would run together.
ObjectInfo ParseReadobj(const std::string& output) {
  ObjectInfo info;
  // Lines before the first heading, such as the file's name, fall under kNone and are skipped.
  enum { kNone, kHeader, kSections, kRelocations, kSymbols } part = kNone;
  enum { kNoAux, kSectionAux, kFileAux, kWeakAux, kFunctionAux } aux = kNoAux;
  // Points into `info.sections`. It stays valid because sections are added only in the kSections
  // part, which is over before relocations are read.
  SectionInfo* relocating = nullptr;
  for (const std::string& full : Lines(output)) {
    const std::string_view line = Trimmed(full);
    std::string_view rest;
    if (line == "ImageFileHeader {") {
      part = kHeader;
    } else if (line == "Sections [") {
      part = kSections;
    } else if (line == "Relocations [") {
      part = kRelocations;
    } else if (line == "Symbols [") {
      part = kSymbols;
    } else if (part == kHeader) {
      if (Take(line, "Machine: ", rest)) info.machine = static_cast<std::uint32_t>(InParentheses(rest));
      if (Take(line, "SectionCount: ", rest)) info.sectionCount = U32(rest);
      if (Take(line, "TimeDateStamp: ", rest)) {
        info.stamp = static_cast<std::uint32_t>(InParentheses(rest));
        // The line starts with the date as YYYY-MM-DD, ten characters, followed by the time of
        // day, which is not compared.
        info.date = std::string(rest.substr(0, 10));
      }
      if (Take(line, "PointerToSymbolTable: ", rest)) info.symbolPointer = U32(rest);
      if (Take(line, "SymbolCount: ", rest)) info.symbolCount = U32(rest);
      if (Take(line, "StringTableSize: ", rest)) info.readobjStringTableSize = U32(rest);
      if (Take(line, "OptionalHeaderSize: ", rest)) info.optionalHeaderSize = U32(rest);
      if (Take(line, "Characteristics [ ", rest)) info.characteristics = static_cast<std::uint32_t>(InParentheses(rest));
    } else if (part == kSections) {
      if (line == "Section {") info.sections.emplace_back();
      // Guards the `back()` below against lines that come before the first "Section {".
      if (info.sections.empty()) continue;
      SectionInfo& s = info.sections.back();
      if (Take(line, "Name: ", rest)) {
        // "Name: .llvm_addrsig (2F 39 39 00 00 00 00 00)": the field's bytes.
        const std::size_t open = rest.rfind('(');
        // Stops one short of the bracket to drop the space in front of it.
        s.resolvedName = std::string(rest.substr(0, open - 1));
        // Each byte is two hex digits and a separator, hence steps of 3. In the example above, 2F
        // 39 39 give "/99" and the first 00 ends the name. A full 8-byte name has no 00 and ends
        // at the bracket.
        for (std::size_t at = open + 1; at + 2 <= rest.size() && rest[at] != ')'; at += 3) {
          const char c = static_cast<char>(Number(rest.substr(at, 2), 16));
          if (c == '\0') break;
          s.rawName += c;
        }
      }
      if (Take(line, "RawDataSize: ", rest)) s.rawSize = U32(rest);
      if (Take(line, "PointerToRawData: ", rest)) s.rawPointer = U32(rest);
      if (Take(line, "PointerToRelocations: ", rest)) s.relocationPointer = U32(rest);
      if (Take(line, "PointerToLineNumbers: ", rest)) s.lineNumberPointer = U32(rest);
      if (Take(line, "RelocationCount: ", rest)) s.relocationCount = U32(rest);
      if (Take(line, "LineNumberCount: ", rest)) s.lineNumberCount = U32(rest);
      if (Take(line, "Characteristics [ ", rest)) s.characteristics = static_cast<std::uint32_t>(InParentheses(rest));
    } else if (part == kRelocations) {
      if (Take(line, "Section (", rest)) {
        const std::size_t number = U32(rest);
        // Readobj numbers sections from 1. A number out of range leaves the pointer null, so the
        // records that follow are skipped after the failure below instead of landing in the wrong
        // section.
        relocating = number >= 1 && number <= info.sections.size() ? &info.sections[number - 1] : nullptr;
        EXPECT_NE(relocating, nullptr) << line;
      } else if (relocating != nullptr && line.starts_with("0x")) {
        // "0x1E IMAGE_REL_I386_DIR32 .rdata (6)"
        const std::size_t space = line.find(' ');
        const std::size_t typeEnd = line.find(' ', space + 1);
        // The example gives offset 0x1E, symbol index 6 from the parentheses and type 0x6 from the
        // name between the first two spaces. The symbol's name itself is not kept.
        relocating->relocations.push_back({U32(line.substr(0, space)), static_cast<std::uint32_t>(InParentheses(line)),
                                           RelocationType(line.substr(space + 1, typeEnd - space - 1))});
      }
    } else if (part == kSymbols) {
      if (line == "Symbol {") {
        info.symbols.emplace_back();
        // Without this reset the new symbol's own lines would be read as part of the previous
        // symbol's last auxiliary record.
        aux = kNoAux;
      }
      if (info.symbols.empty()) continue;
      SymbolInfo& s = info.symbols.back();
      // Opening an auxiliary record redirects the lines after it until the next "Symbol {". The
      // symbol's own fields must therefore come before its auxiliary records, and labels used in
      // both, such as "Number" or "RelocationCount", cannot be confused.
      if (line == "AuxSectionDef {") {
        aux = kSectionAux;
        s.sectionDefinitions.emplace_back();
      } else if (line == "AuxFileRecord {") {
        aux = kFileAux;
      } else if (line == "AuxWeakExternal {") {
        aux = kWeakAux;
        s.rawAux.emplace_back();
      } else if (line == "AuxFunctionDef {") {
        aux = kFunctionAux;
        s.rawAux.emplace_back();
      } else if (aux == kSectionAux) {
        SectionDefinition& d = s.sectionDefinitions.back();
        if (Take(line, "Length: ", rest)) d.length = U32(rest);
        if (Take(line, "RelocationCount: ", rest)) d.relocations = U32(rest);
        if (Take(line, "LineNumberCount: ", rest)) d.lineNumbers = U32(rest);
        if (Take(line, "Checksum: ", rest)) d.checkSum = U32(rest);
        if (Take(line, "Number: ", rest)) d.number = static_cast<std::int32_t>(Number(rest));
        // The selection comes either as a name with its number in parentheses or as a bare number;
        // both forms are accepted.
        if (Take(line, "Selection: ", rest)) {
          d.selection = static_cast<std::uint32_t>(rest.find('(') == std::string_view::npos ? Number(rest) : InParentheses(rest));
        }
      } else if (aux == kFileAux) {
        if (Take(line, "FileName: ", rest)) s.fileName = std::string(rest);
      } else if (aux == kWeakAux) {
        // The order of the values matters: the tag index is pushed first and the second value
        // after it, because ExpectAgreement compares them by position with the first two raw
        // fields of the report.
        if (Take(line, "Linked: ", rest)) s.rawAux.back().push_back(static_cast<std::uint32_t>(InParentheses(rest)));
        if (Take(line, "Search: ", rest)) s.rawAux.back().push_back(static_cast<std::uint32_t>(InParentheses(rest)));
      } else if (aux == kFunctionAux) {
        if (Take(line, "TagIndex: ", rest)) s.rawAux.back().push_back(U32(rest));
        if (Take(line, "TotalSize: ", rest)) s.rawAux.back().push_back(U32(rest));
      } else {
        if (Take(line, "Name: ", rest)) s.name = std::string(rest);
        if (Take(line, "Value: ", rest)) s.value = U32(rest);
        if (Take(line, "Section: ", rest)) s.section = static_cast<std::int32_t>(InParentheses(rest));
        // The type field is put together from two halves: the base type in the low 4 bits and the
        // complex type above them. A function has base 0 and complex type 2, so 2 << 4 gives 0x20,
        // the 32 that the report prints.
        if (Take(line, "BaseType: ", rest)) s.type |= static_cast<std::uint32_t>(InParentheses(rest));
        if (Take(line, "ComplexType: ", rest)) s.type |= static_cast<std::uint32_t>(InParentheses(rest)) << 4;
        if (Take(line, "StorageClass: ", rest)) s.storageClass = static_cast<std::uint32_t>(InParentheses(rest));
        if (Take(line, "AuxSymbolCount: ", rest)) s.auxCount = U32(rest);
      }
    }
  }
  return info;
}

// Reads the report's lines back into the same shape.
ObjectInfo ParseReport(const std::string& text) {
  // Unlike readobj's output, the report has no heading before its file header, so parsing starts
  // in that part. The three headings then move it on, and the same label can mean different things
  // from part to part.
  ObjectInfo info;
  enum { kHeader, kSections, kSymbols, kStrings } part = kHeader;
  // Set by the line that announces a raw record, so that the next line is read as bare hex fields
  // and not by its label.
  bool rawNext = false;
  // Offsets in the string table count from its 4-byte size field, so the first text sits at offset
  // 4.
  std::uint32_t stringPosition = 4;
  int stringNumber = 0;
  for (const std::string& full : Lines(text)) {
    // Not trimmed, because the indentation carries meaning: in the symbol part "偏移：" is the
    // table's offset, while " 偏移：" with one space is a long name's offset.
    const std::string_view line = full;
    std::string_view rest;
    if (line == "▲段表信息▲") {
      part = kSections;
      continue;
    }
    if (line == "▲符号表信息▲") {
      part = kSymbols;
      continue;
    }
    if (line == "▲字符串表信息▲") {
      part = kStrings;
      continue;
    }
    switch (part) {
      case kHeader:
        if (Take(line, "标识：", rest)) info.machine = U32(rest);
        if (Take(line, "段数：", rest)) info.sectionCount = U32(rest);
        if (Take(line, "日期：", rest)) {
          // "2026年12月13日 (值：0x6b1ef35e)"
          const std::size_t year = rest.find("年"), month = rest.find("月"), day = rest.find("日");
          char date[16];
          // The marks 年, 月 and 日 take 3 bytes each in UTF-8, hence the + 3 and - 3. In the example
          // they are at 4, 9 and 14, so the month is the 2 bytes from 7 and the day the 2 bytes
          // from 12. The padding to two digits gives the form readobj prints.
          std::snprintf(date, sizeof date, "%04d-%02d-%02d", static_cast<int>(Number(rest.substr(0, year))),
                        static_cast<int>(Number(rest.substr(year + 3, month - year - 3))),
                        static_cast<int>(Number(rest.substr(month + 3, day - month - 3))));
          info.date = date;
          // Reads from "0x" on; the closing bracket ends the number.
          info.stamp = U32(rest.substr(rest.find("0x")));
        }
        if (Take(line, "符号表偏移量：", rest)) info.symbolPointer = U32(rest);
        if (Take(line, "符号个数：", rest)) info.symbolCount = U32(rest);
        if (Take(line, "可选头大小：", rest)) info.optionalHeaderSize = U32(rest);
        if (Take(line, "文件属性：", rest)) info.characteristics = U32(rest, 10);
        break;
      case kSections: {
        if (Take(line, "段数据总长：", rest)) info.dataTotal = U32(rest, 10);
        // The name line opens a new section, and the lines after it belong to that section until
        // the next name.
        if (Take(line, "●段名：", rest)) info.sections.emplace_back().rawName = std::string(rest);
        if (info.sections.empty()) break;
        SectionInfo& s = info.sections.back();
        if (Take(line, "段长度：", rest)) s.rawSize = U32(rest, 16);
        if (Take(line, "段偏移：", rest)) s.rawPointer = U32(rest, 16);
        if (Take(line, "重定位数据偏移：", rest)) s.relocationPointer = U32(rest, 10);
        if (Take(line, "行号数据偏移：", rest)) s.lineNumberPointer = U32(rest, 10);
        if (Take(line, "重定位数：", rest)) s.relocationCount = U32(rest, 10);
        if (Take(line, "行号数：", rest)) s.lineNumberCount = U32(rest, 10);
        if (Take(line, "段属性：", rest)) s.characteristics = U32(rest, 16);
        // A line such as "3、" opens a relocation. Its number must be one more than the records
        // already read, so numbering has to restart at 1 in each section and run without gaps.
        if (line.ends_with("、")) {
          EXPECT_EQ(Number(line, 10), static_cast<std::int64_t>(s.relocations.size() + 1)) << "relocation numbering";
          s.relocations.emplace_back();
        }
        // Before the first relocation there is no record to fill. The section's own "段属性：" is not
        // mistaken for a relocation's "属性：", since labels match only at the start of a line.
        if (s.relocations.empty()) break;
        if (Take(line, "代码地址：", rest)) s.relocations.back().offset = U32(rest, 10);
        if (Take(line, "符号表索引：", rest)) s.relocations.back().symbol = U32(rest, 10);
        if (Take(line, "属性：", rest)) s.relocations.back().type = U32(rest, 16);
        break;
      }
      case kSymbols: {
        if (Take(line, "偏移：", rest)) info.symbolBlockOffset = U32(rest);
        if (Take(line, "符号数：", rest)) info.symbolBlockCount = U32(rest, 10);
        // The entry number comes before the label, so the label is searched for rather than taken
        // as a prefix: "12、符号名：_x" gives number 12 and name "_x".
        const std::size_t mark = line.find("、符号名：");
        if (mark != std::string_view::npos) {
          SymbolInfo& symbol = info.symbols.emplace_back();
          symbol.number = static_cast<int>(Number(line.substr(0, mark), 10));
          symbol.name = std::string(line.substr(mark + std::string_view("、符号名：").size()));
          break;
        }
        if (info.symbols.empty()) break;
        SymbolInfo& s = info.symbols.back();
        if (rawNext) {
          rawNext = false;
          std::vector<std::uint32_t> fields;
          // Splits on runs of spaces. After the last field `end` is npos: substr clamps the length
          // to the end of the line, and `at` then ends the loop.
          for (std::size_t at = 0; at < line.size();) {
            const std::size_t begin = line.find_first_not_of(' ', at);
            if (begin == std::string_view::npos) break;
            const std::size_t end = line.find(' ', begin);
            fields.push_back(U32(line.substr(begin, end - begin), 16));
            at = end;
          }
          s.rawAux.push_back(fields);
        }
        if (Take(line, " 偏移：", rest)) s.longNameOffset = U32(rest, 16);
        if (Take(line, "  值(地址)：", rest)) s.value = U32(rest, 16);
        if (Take(line, "  所在区段：", rest)) s.section = static_cast<std::int32_t>(Number(rest, 10));
        if (Take(line, "  符号类型：", rest)) s.type = U32(rest, 10);
        if (Take(line, "  符号存储类型：", rest)) s.storageClass = U32(rest, 10);
        if (Take(line, "  附加记录数：", rest)) s.auxCount = U32(rest, 10);
        if (Take(line, "  附加信息(源文件名)：", rest)) s.fileName = std::string(rest);
        // "☆2 ~ 3" gives the pair 2 and 3. A symbol may have only one such line, however many
        // auxiliary records it has.
        if (Take(line, "☆", rest)) {
          const std::size_t tilde = rest.find(" ~ ");
          EXPECT_FALSE(s.auxEntries.has_value()) << "a second ☆ line";
          s.auxEntries = std::pair<int, int>(static_cast<int>(Number(rest.substr(0, tilde), 10)),
                                             static_cast<int>(Number(rest.substr(tilde + 3), 10)));
        }
        // The bracketed label opens a decoded section definition, whose fields follow on labelled
        // lines; the plain one below announces raw fields on a single line.
        if (line == "  [数据:]") s.sectionDefinitions.emplace_back();
        if (line == "  数据:") rawNext = true;
        if (s.sectionDefinitions.empty()) break;
        SectionDefinition& d = s.sectionDefinitions.back();
        if (Take(line, "  长度：", rest)) d.length = U32(rest, 10);
        if (Take(line, "  重定位数：", rest)) d.relocations = U32(rest, 10);
        if (Take(line, "  行号数：", rest)) d.lineNumbers = U32(rest, 10);
        if (Take(line, "  效验和：", rest)) d.checkSum = U32(rest, 16);
        if (Take(line, "  关联节号：", rest)) d.number = static_cast<std::int32_t>(Number(rest, 10));
        if (Take(line, "  类型：", rest)) d.selection = U32(rest, 10);
        break;
      }
      case kStrings: {
        if (Take(line, "偏移：", rest)) info.stringTableOffset = U32(rest);
        if (Take(line, "长度：", rest)) info.stringTableSize = static_cast<std::int32_t>(Number(rest, 10));
        const std::size_t mark = line.find("、符号名：");
        if (mark == std::string_view::npos) break;
        // Texts are numbered from 1 in table order; an empty text keeps its
        // number and its one byte but has no line.
        const int number = static_cast<int>(Number(line.substr(0, mark), 10));
        // Numbers must rise, or the step below would wrap around as an unsigned value.
        EXPECT_GT(number, stringNumber) << line;
        // A jump in the numbers stands for empty texts of one byte each: after number 3, a line
        // numbered 6 means that 4 and 5 were empty, so the position moves on by 2.
        stringPosition += static_cast<std::uint32_t>(number - stringNumber - 1);
        const std::string entry(line.substr(mark + std::string_view("、符号名：").size()));
        info.strings[stringPosition] = entry;
        // The extra byte is the terminating zero: a 10-byte text at offset 4 puts the next one at
        // 15.
        stringPosition += static_cast<std::uint32_t>(entry.size()) + 1;
        stringNumber = number;
        break;
      }
    }
  }
  info.stringsEnd = stringPosition;
  return info;
}

// The text at `offset` of the string table the report listed. The object
// writer merges tails, so an offset may point into the end of a longer text.
std::optional<std::string> StringAt(const ObjectInfo& report, std::uint32_t offset) {
  // Steps back to the last text that starts at or before `offset`. With "_long_name" at 4, offset
  // 9 is 5 bytes into it and gives "_name". An offset below the first text gives nothing, as does
  // one past the found text's terminator; one on the terminator gives an empty string.
  auto text = report.strings.upper_bound(offset);
  if (text == report.strings.begin()) return std::nullopt;
  --text;
  const std::size_t into = offset - text->first;
  if (into > text->second.size()) return std::nullopt;
  return text->second.substr(into);
}

// ---------------------------------------------------------------------------

struct Variant {
  const char* name;
  const char* flags;
};
// GoogleTest finds this by argument-dependent lookup and prints the variant's name as the
// parameter instead of the bytes of the struct.
void PrintTo(const Variant& variant, std::ostream* out) { *out << variant.name; }

// Compiles the same source once per set of flags. The time zone is held for the whole test because
// the report's date is compared with the one readobj prints, and near midnight another zone would
// give another day.
class ReportOnClangObject : public ::testing::TestWithParam<Variant> {
 protected:
  ScopedTimeZone utc_{"UTC"};
  TempDir dir_;
};

constexpr std::uint32_t kRegularEntrySize = 18;
// Entries of a big object are two bytes longer because their section number has 32 bits instead of
// 16. The size is used to work out where the string table begins.
constexpr std::uint32_t kBigEntrySize = 20;

// Compares the object report `text` with what llvm-readobj reads from
// `object` (an object, or an archive of one object member): every header
// field, section, relocation, symbol and auxiliary record the report shows,
// the entry numbering, and the string table where the symbol table of
// `entrySize`-byte entries ends.
void ExpectAgreement(const std::string& object, const std::string& text, std::uint32_t entrySize) {
  const ObjectInfo oracle = ParseReadobj(
      RunTool("llvm-readobj-19 --file-headers --sections --relocations --symbols " + ShellQuoted(object)));
  const ObjectInfo report = ParseReport(text);
  // If readobj's output were not understood, the loops below would have nothing to compare and
  // pass, so an empty reading stops here. ASSERT leaves this function only, not the test that
  // called it.
  ASSERT_FALSE(oracle.sections.empty());
  ASSERT_FALSE(oracle.symbols.empty());

  EXPECT_EQ(CountOf(text, DataEndedLine()), 0u);

  // File header.
  EXPECT_EQ(report.machine, oracle.machine);
  EXPECT_EQ(report.sectionCount, oracle.sectionCount);
  EXPECT_EQ(report.symbolPointer, oracle.symbolPointer);
  EXPECT_EQ(report.symbolCount, oracle.symbolCount);
  EXPECT_EQ(report.symbolBlockOffset, oracle.symbolPointer);
  EXPECT_EQ(report.symbolBlockCount, oracle.symbolCount);
  EXPECT_EQ(report.optionalHeaderSize, oracle.optionalHeaderSize);
  EXPECT_EQ(report.characteristics, oracle.characteristics);
  ASSERT_TRUE(oracle.stamp.has_value());
  // A stamp of 0x80000000 or more is negative as a signed 32-bit value, and for those the report
  // is expected to show no date at all. Others must match in both value and day.
  if (static_cast<std::int32_t>(*oracle.stamp) >= 0) {
    EXPECT_EQ(report.stamp, oracle.stamp);
    EXPECT_EQ(report.date, oracle.date);
  } else {
    EXPECT_FALSE(report.stamp.has_value());
  }

  // Section table, relocations and the data total.
  ASSERT_EQ(report.sections.size(), oracle.sections.size()) << text.substr(0, 20000);
  std::uint32_t total = 0;
  for (std::size_t i = 0; i < oracle.sections.size(); ++i) {
    const SectionInfo& want = oracle.sections[i];
    const SectionInfo& got = report.sections[i];
    SCOPED_TRACE("section " + std::to_string(i + 1) + " " + want.resolvedName);
    EXPECT_EQ(got.rawName, want.rawName);
    EXPECT_EQ(got.rawSize, want.rawSize);
    EXPECT_EQ(got.rawPointer, want.rawPointer);
    EXPECT_EQ(got.relocationPointer, want.relocationPointer);
    EXPECT_EQ(got.lineNumberPointer, want.lineNumberPointer);
    EXPECT_EQ(got.relocationCount, want.relocationCount);
    EXPECT_EQ(got.lineNumberCount, want.lineNumberCount);
    EXPECT_EQ(got.characteristics, want.characteristics);
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(got.relocations.size(), want.relocations.size());
    for (std::size_t k = 0; k < want.relocations.size(); ++k) {
      SCOPED_TRACE("relocation " + std::to_string(k + 1));
      EXPECT_EQ(got.relocations[k].offset, want.relocations[k].offset);
      EXPECT_EQ(got.relocations[k].symbol, want.relocations[k].symbol);
      EXPECT_EQ(got.relocations[k].type, want.relocations[k].type);
    }
    // Adds up the size fields of the headers, which is what the report's data total has to equal.
    total += want.rawSize;
  }
  EXPECT_EQ(report.dataTotal, total);

  // Symbols, their auxiliary records and the entry numbers.
  ASSERT_EQ(report.symbols.size(), oracle.symbols.size()) << text.substr(0, 20000);
  // The zero-based index of the current symbol's entry; the report counts from 1. If the first
  // symbol has one auxiliary record, it is number 1, its record spans 2 to 2, and the next symbol
  // is number 3.
  std::uint32_t entry = 0;
  for (std::size_t i = 0; i < oracle.symbols.size(); ++i) {
    const SymbolInfo& want = oracle.symbols[i];
    const SymbolInfo& got = report.symbols[i];
    SCOPED_TRACE("symbol entry " + std::to_string(entry + 1) + " " + want.name);
    EXPECT_EQ(got.number, static_cast<int>(entry + 1));
    EXPECT_EQ(got.name, want.name);
    // A name of exactly 8 bytes still fits into the entry and must not show an offset; from 9
    // bytes on it must.
    EXPECT_EQ(got.longNameOffset.has_value(), want.name.size() > 8);
    if (got.longNameOffset) {
      EXPECT_EQ(StringAt(report, *got.longNameOffset), want.name);
    }
    EXPECT_EQ(got.value, want.value);
    EXPECT_EQ(got.section, want.section);
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.storageClass, want.storageClass);
    EXPECT_EQ(got.auxCount, want.auxCount);
    if (want.auxCount > 0) {
      EXPECT_EQ(got.auxEntries, std::make_pair(static_cast<int>(entry + 2), static_cast<int>(entry + want.auxCount + 1)));
    } else {
      EXPECT_FALSE(got.auxEntries.has_value());
    }
    EXPECT_EQ(got.fileName, want.fileName);
    ASSERT_EQ(got.sectionDefinitions.size(), want.sectionDefinitions.size());
    for (std::size_t d = 0; d < want.sectionDefinitions.size(); ++d) {
      EXPECT_EQ(got.sectionDefinitions[d].length, want.sectionDefinitions[d].length);
      EXPECT_EQ(got.sectionDefinitions[d].relocations, want.sectionDefinitions[d].relocations);
      EXPECT_EQ(got.sectionDefinitions[d].lineNumbers, want.sectionDefinitions[d].lineNumbers);
      EXPECT_EQ(got.sectionDefinitions[d].checkSum, want.sectionDefinitions[d].checkSum);
      EXPECT_EQ(got.sectionDefinitions[d].number, want.sectionDefinitions[d].number);
      EXPECT_EQ(got.sectionDefinitions[d].selection, want.sectionDefinitions[d].selection);
    }
    // A weak external's record (tag index, search kind) or a function
    // definition's (tag index, total size) leads the raw view.
    ASSERT_EQ(got.rawAux.size(), want.rawAux.size());
    for (std::size_t r = 0; r < want.rawAux.size(); ++r) {
      // The report shows the whole record as seven numbers, of which readobj names the first two,
      // so only those can be compared.
      ASSERT_EQ(got.rawAux[r].size(), 7u);
      EXPECT_EQ(got.rawAux[r][0], want.rawAux[r].at(0));
      EXPECT_EQ(got.rawAux[r][1], want.rawAux[r].at(1));
    }
    entry += 1 + want.auxCount;
  }
  // The header counts auxiliary records as entries too, so the walk must end exactly at that
  // count.
  EXPECT_EQ(entry, oracle.symbolCount);

  // String table: where the symbol table ends, all of it listed, and the
  // texts of long section names where their "/n" names point.
  EXPECT_EQ(report.stringTableOffset, oracle.symbolPointer + entrySize * oracle.symbolCount);
  EXPECT_EQ(report.stringTableSize, static_cast<std::int32_t>(oracle.readobjStringTableSize));
  // Reached only if the texts and their terminators, added to the 4 bytes of the size field, fill
  // the table to its last byte.
  EXPECT_EQ(report.stringsEnd, oracle.readobjStringTableSize);
  for (const SectionInfo& s : oracle.sections) {
    if (!s.rawName.starts_with('/')) continue;
    // A section name "/99" means offset 99, in decimal, of the string table; the text there must
    // be the name readobj resolved.
    EXPECT_EQ(StringAt(report, U32(std::string_view(s.rawName).substr(1), 10)), s.resolvedName);
  }
}

TEST_P(ReportOnClangObject, AgreesWithLlvmReadobj) {
  const std::string object = (dir_ / "lookup_table.obj").string();
  RunTool(std::string("clang-19 --target=i686-pc-windows-msvc -c ") + GetParam().flags + " " +
          ShellQuoted(VELMORA_TEST_DATA "/lookup_table.c") + " -o " + ShellQuoted(object));
  const std::vector<std::uint8_t> bytes = ReadBytes(object);
  const ReportRun run = RunObjectReport(bytes);
  EXPECT_EQ(run.handedOffset, 0);
  EXPECT_EQ(run.handedCount, bytes.size());
  // Checked against a fixed value as well as against readobj: 0x14C is the i386 machine the target
  // asks for.
  EXPECT_EQ(ParseReport(run.text).machine, 0x14Cu);
  ExpectAgreement(object, run.text, kRegularEntrySize);
}

// The variants change the shape of the object: a section of its own for each function, then
// CodeView debug sections on top of that. The lambda uses the variant's name in the test's name,
// so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Variants, ReportOnClangObject,
                         ::testing::Values(Variant{"Plain", ""},
                                           Variant{"FunctionSections", "-ffunction-sections"},
                                           Variant{"CodeViewDebug", "-g -gcodeview -ffunction-sections"}),
                         [](const ::testing::TestParamInfo<Variant>& param) { return std::string(param.param.name); });

// Past 65,534 relocations in a section, its count field reads 0xFFFF, a flag
// says so, and the first record holds the true count: the report lists every
// record, that one first, then each relocation as llvm-readobj reads it.
TEST(ReportOnClangObjectPastTheRelocationCount, ListsEveryRecord) {
  constexpr std::uint32_t kPointers = 70000;
  TempDir dir;
  const std::string source = (dir / "many_pointers.c").string();
  {
    // The enclosing block closes the stream, so the whole source is on disk before clang reads it.
    std::ofstream out(source);
    out << "extern int x;\nint *table[] = {";
    // Each `&x` is an address known only at link time, so each element of the table costs one
    // relocation.
    for (std::uint32_t i = 0; i < kPointers; ++i) out << (i == 0 ? "&x" : ",&x");
    out << "};\n";
  }
  const std::string object = (dir / "many_pointers.obj").string();
  RunTool("clang-19 --target=i686-pc-windows-msvc -c " + ShellQuoted(source) + " -o " + ShellQuoted(object));
  const ObjectInfo oracle =
      ParseReadobj(RunTool("llvm-readobj-19 --file-headers --sections --relocations " + ShellQuoted(object)));
  const ObjectInfo report = ParseReport(RunObjectReport(ReadBytes(object)).text);
  ASSERT_EQ(report.sections.size(), oracle.sections.size());
  int overflowing = 0;
  for (std::size_t i = 0; i < oracle.sections.size(); ++i) {
    const SectionInfo& want = oracle.sections[i];
    const SectionInfo& got = report.sections[i];
    SCOPED_TRACE(want.resolvedName);
    EXPECT_EQ(got.relocationCount, want.relocationCount);  // the field as it stands
    // Sections below the limit have no extra record, so both lists are equally long.
    if (want.relocations.size() < 0xFFFF) {
      EXPECT_EQ(got.relocations.size(), want.relocations.size());
      continue;
    }
    ++overflowing;
    EXPECT_EQ(want.relocationCount, 0xFFFFu);
    ASSERT_EQ(want.relocations.size(), kPointers);
    ASSERT_EQ(got.relocations.size(), kPointers + 1);
    // The first record's address field holds the count, and the count includes that record itself:
    // 70,001 for 70,000 pointers.
    EXPECT_EQ(got.relocations[0].offset, kPointers + 1);
    for (std::size_t k = 0; k < kPointers; ++k) {
      // The report's list is shifted by one against readobj's, which leaves the counting record
      // out. The message gives the number as the report prints it, so k = 0 is relocation 2.
      // ASSERT stops at the first difference instead of reporting thousands.
      ASSERT_EQ(got.relocations[k + 1].offset, want.relocations[k].offset) << "relocation " << k + 2;
      ASSERT_EQ(got.relocations[k + 1].symbol, want.relocations[k].symbol) << "relocation " << k + 2;
      ASSERT_EQ(got.relocations[k + 1].type, want.relocations[k].type) << "relocation " << k + 2;
    }
  }
  // Makes sure the overflow case was really met; otherwise the loop could pass on ordinary
  // sections alone.
  EXPECT_EQ(overflowing, 1);
}

// ---------------------------------------------------------------------------
// Big objects, from the assembler of mingw-w64 and from clang, on their own
// and as the member of an llvm-lib archive.

// The object report of the only member of `lib`, from its member analysis.
std::string MemberObjectReport(const std::string& lib) {
  // Analyses member 0 and cuts off what comes before the object report's heading, so ParseReport
  // starts at the file header. Without the heading the test fails and an empty text is returned,
  // since substr would throw on npos.
  TestPage page;
  EXPECT_TRUE(AnalyseSelectedMember(0, lib, page.page));
  const std::string text = page.Text();
  const std::size_t report = text.find("◆◆Obj数据：◆◆");
  EXPECT_NE(report, std::string::npos) << text.substr(0, 4000);
  return report == std::string::npos ? std::string() : text.substr(report);
}

class ReportOnBigObject : public ::testing::Test {
 protected:
  // Runs the report on `object` and on it as the member of an archive, and
  // compares both with llvm-readobj.
  void ExpectBothAgree(const std::string& object) {
    const std::vector<std::uint8_t> bytes = ReadBytes(object);
    // A regular object here would be measured with the wrong entry size, so the kind is settled
    // first.
    ASSERT_EQ(coff::KindOfObjectData(ByteView(bytes.data(), bytes.size())), coff::ObjectKind::BigObject);
    {
      SCOPED_TRACE("on its own");
      const ReportRun run = RunObjectReport(bytes);
      EXPECT_EQ(run.handedOffset, 0);
      EXPECT_EQ(run.handedCount, bytes.size());
      ExpectAgreement(object, run.text, kBigEntrySize);
    }
    {
      SCOPED_TRACE("as an archive member");
      const std::string lib = object + ".lib";
      RunTool("llvm-lib-19 /out:" + ShellQuoted(lib) + " " + ShellQuoted(object));
      // Readobj is given the library itself. It has a single member, so its output still describes
      // one object and can be parsed like the first.
      ExpectAgreement(lib, MemberObjectReport(lib), kBigEntrySize);
    }
  }

  ScopedTimeZone utc_{"UTC"};
  TempDir dir_;
};

TEST_F(ReportOnBigObject, FromTheMingwAssembler) {
  const std::string source = (dir_ / "mingw_big.s").string();
  // The stream is a temporary and closes at the end of this statement, before the assembler opens
  // the file. The source brings together symbol and section names longer than 8 bytes, relocations
  // to an external, a global and a local symbol, and zero-filled data.
  std::ofstream(source) << R"(	.file	"mingw_big.c"
	.section .text$first_function,"xr"
	.globl	_first_function_with_a_long_name
	.def	_first_function_with_a_long_name;	.scl	2;	.type	32;	.endef
_first_function_with_a_long_name:
	call	_external_target
	movl	$_data_item, %eax
	ret
	.data
	.globl	_data_item
_data_item:
	.long	_first_function_with_a_long_name
	.long	_local_label
	.section .rdata$a_long_section_name,"dr"
_local_label:
	.ascii "text\0"
	.lcomm	_zeroed,16
)";
  const std::string object = (dir_ / "mingw_big.obj").string();
  // So small a source would not need the big format, so the option asks for it.
  RunTool("i686-w64-mingw32-as -mbig-obj " + ShellQuoted(source) + " -o " + ShellQuoted(object));
  ExpectBothAgree(object);
}

// Past 65,279 sections clang writes a big object by itself: many tiny
// functions and variables, each in a section of its own. Unoptimised, which
// writes the same sections three times as fast.
TEST_F(ReportOnBigObject, FromClangPastTheRegularSectionLimit) {
  // One function and one variable each make 65,800 sections, past clang's limit and past what a
  // 16-bit section number can hold.
  constexpr int kEach = 32900;
  const std::string source = (dir_ / "many_sections.c").string();
  {
    std::ofstream out(source);
    for (int i = 0; i < kEach; ++i) out << "int f" << i << "(void){return " << i << ";}\nint v" << i << "=" << i << ";\n";
    // Refers to the last function and the last variable, so that relocations also reach symbols in
    // the highest sections. The global pointer keeps the static function from being dropped as
    // unused.
    out << "static int call_far(void){return f" << kEach - 1 << "() + v" << kEach - 1 << ";}\n"
        << "int (*keep)(void) = call_far;\n";
  }
  const std::string object = (dir_ / "many_sections.obj").string();
  RunTool("clang-19 --target=i686-pc-windows-msvc -O0 -c -ffunction-sections -fdata-sections " + ShellQuoted(source) +
          " -o " + ShellQuoted(object));
  // Reads the file header alone to confirm that the section count passed 16 bits before the two
  // full comparisons run.
  const ObjectInfo header = ParseReadobj(RunTool("llvm-readobj-19 --file-headers " + ShellQuoted(object)));
  ASSERT_GT(header.sectionCount, 65535u);
  ExpectBothAgree(object);
}

}  // namespace
}  // namespace velmora::testing
