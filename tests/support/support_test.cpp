// Checks the byte builders against tools that read COFF objects and archives
// on their own, so fixtures built with them mean what the tests say.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "archive_writer.h"
#include "coff_builder.h"
#include "report_harness.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// Looks `name` up on PATH; empty when it is not there.
std::string FindTool(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

// Runs `tool` with `arguments`; standard error is kept with the output so
// that failures show why.
CommandRun RunTool(const std::string& tool, const std::string& arguments) {
  return RunCommand(ShellQuoted(tool) + " " + arguments + " 2>&1");
}

// Each expected text must be a whole line of `output` (leading blanks aside),
// in this order.
void ExpectLinesInOrder(const std::string& output, const std::vector<std::string>& expected) {
  std::istringstream lines(output);
  std::string line;
  for (const std::string& want : expected) {
    bool found = false;
    while (!found && std::getline(lines, line)) {
      const auto begin = line.find_first_not_of(' ');
      found = begin != std::string::npos && line.compare(begin, std::string::npos, want) == 0;
    }
    if (!found) {
      ADD_FAILURE() << "missing, or out of order: \"" << want << "\"\nin:\n" << output;
      return;
    }
  }
}

// "symbol in member" lines of an archive-index listing, in listed order.
std::vector<std::pair<std::string, std::string>> ArchiveIndex(const std::string& output,
                                                              std::string_view title) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line) && line != title) {
  }
  while (std::getline(lines, line) && !line.empty()) {
    const auto in = line.find(" in ");
    if (in == std::string::npos) break;
    entries.emplace_back(line.substr(0, in), line.substr(in + 4));
  }
  return entries;
}

std::string Hex(std::size_t value) {
  std::ostringstream text;
  text << "0x" << std::uppercase << std::hex << value;
  return text.str();
}

#define REQUIRE_TOOL(variable, name)                                                 \
  const std::string variable = FindTool(name);                                       \
  ASSERT_FALSE(variable.empty()) << name " is not on PATH; install the llvm-19 and " \
                                        "binutils-mingw-w64-i686 packages"

TEST(CoffBuilder, ObjectReadsBackThroughLlvmReadobj) {
  REQUIRE_TOOL(readobj, "llvm-readobj-19");

  CoffBuilder builder;
  builder.setTimeDateStamp(0x5F5E1000).setCharacteristics(0x0100);
  const int text = builder.addSection(
      {".text", 0, 0, {0xE8, 0, 0, 0, 0, 0xA1, 0, 0, 0, 0, 0xC3}, {}, {},
       coff::kScnCode | coff::kScnAlign16 | coff::kScnMemExecute | coff::kScnMemRead});
  const int data = builder.addSection(
      {".data", 0, 0, {1, 2, 3, 4, 5}, {}, {},
       coff::kScnInitializedData | coff::kScnMemRead | coff::kScnMemWrite});
  const int exact = builder.addSection(
      {".rdata$z", 0, 0, {7, 7}, {}, {}, coff::kScnInitializedData | coff::kScnMemRead});
  const int longName = builder.addSection({".text$mn_long_section", 0, 0, {}, {}, {},
                                           coff::kScnCode | coff::kScnMemRead});

  builder.addFileSymbol("a_source_file_name_longer.c");  // 27 bytes: two records
  builder.addFileSymbol("exactly_18_chars.c");           // fills one record, no NUL
  for (int number = 1; number <= builder.sectionCount(); ++number) {
    builder.addSectionSymbol(number, 0, static_cast<int16_t>(number));
  }
  const uint32_t main = builder.addSymbol(
      {"_main", 0, static_cast<int16_t>(text), coff::kTypeFunction, coff::kClassExternal, {}});
  const uint32_t counter =
      builder.addSymbol({"exactly8", 1, static_cast<int16_t>(data), 0, coff::kClassStatic, {}});
  const uint32_t imported = builder.addSymbol(
      {"_a_rather_long_external_symbol_name", 0, coff::kUndefinedSection, 0,
       coff::kClassExternal, {}});
  // Added after the section symbols were made: their aux records must count them.
  builder.section(text).relocations = {{1, imported, coff::kRelI386Rel32},
                                       {6, counter, coff::kRelI386Dir32}};
  builder.section(text).lineNumbers = {{main, 0}, {5, 2}, {10, 3}};
  builder.section(exact).relocations = {{0, counter, coff::kRelI386Dir32Nb}};

  CoffLayout layout;
  const std::vector<uint8_t> image = builder.build(&layout);
  // llvm-readobj does not list line numbers; the parts around them fix their
  // size: 10-byte relocations, then 6-byte line numbers, then the next section.
  const auto at = [](const std::vector<std::size_t>& offsets, int number) {
    return offsets[static_cast<std::size_t>(number - 1)];
  };
  EXPECT_EQ(at(layout.lineNumberOffsets, text), at(layout.relocationOffsets, text) + 2 * 10);
  EXPECT_EQ(at(layout.rawDataOffsets, data), at(layout.lineNumberOffsets, text) + 3 * 6);
  TempDir dir;
  const std::string path = (dir.path() / "built.obj").string();
  WriteFile(path, image);

  const CommandRun run =
      RunTool(readobj, "--file-headers --sections --relocations --symbols " + ShellQuoted(path));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;

  const auto pointer = [&](const std::vector<std::size_t>& offsets, int number) {
    return Hex(at(offsets, number));
  };
  ExpectLinesInOrder(
      run.output,
      {
          "Machine: IMAGE_FILE_MACHINE_I386 (0x14C)",
          "SectionCount: 4",
          "TimeDateStamp: 2020-09-13 12:26:40 (0x5F5E1000)",
          "PointerToSymbolTable: " + Hex(layout.symbolTableOffset),
          "SymbolCount: " + std::to_string(builder.symbolCount()),
          "StringTableSize: " + std::to_string(image.size() - layout.stringTableOffset),
          "Characteristics [ (0x100)",
          // .text: data, relocations and line numbers where the layout says.
          "Name: .text (2E 74 65 78 74 00 00 00)",
          "RawDataSize: 11",
          "PointerToRawData: " + pointer(layout.rawDataOffsets, text),
          "PointerToRelocations: " + pointer(layout.relocationOffsets, text),
          "PointerToLineNumbers: " + pointer(layout.lineNumberOffsets, text),
          "RelocationCount: 2",
          "LineNumberCount: 3",
          "Name: .data (2E 64 61 74 61 00 00 00)",
          "RawDataSize: 5",
          "PointerToRawData: " + pointer(layout.rawDataOffsets, data),
          "PointerToRelocations: 0x0",
          "Name: .rdata$z (2E 72 64 61 74 61 24 7A)",
          "RelocationCount: 1",
          "Number: " + std::to_string(longName),
          "RawDataSize: 0",
          "PointerToRawData: 0x0",
          // Relocations name their targets through the symbol table.
          "Section (1) .text {",
          "0x1 IMAGE_REL_I386_REL32 _a_rather_long_external_symbol_name (" +
              std::to_string(imported) + ")",
          "0x6 IMAGE_REL_I386_DIR32 exactly8 (" + std::to_string(counter) + ")",
          "Section (3) .rdata$z {",
          "0x0 IMAGE_REL_I386_DIR32NB exactly8 (" + std::to_string(counter) + ")",
          // Symbols in order with their aux records.
          "Name: .file",
          "AuxSymbolCount: 2",
          "FileName: a_source_file_name_longer.c",
          "Name: .file",
          "AuxSymbolCount: 1",
          "FileName: exactly_18_chars.c",
          "Name: .text",
          "AuxSectionDef {",
          "Length: 11",
          "RelocationCount: 2",
          "LineNumberCount: 3",
          "Number: 1",
          "Name: .data",
          "Length: 5",
          "Name: .rdata$z",
          "RelocationCount: 1",
          "Name: .text$mn_long_section",
          "Section: .text$mn_long_section (4)",
          "Name: _main",
          "Section: .text (1)",
          "ComplexType: Function (0x2)",
          "StorageClass: External (0x2)",
          "AuxSymbolCount: 0",
          "Name: exactly8",
          "Value: 1",
          "StorageClass: Static (0x3)",
          "Name: _a_rather_long_external_symbol_name",
          "Section: IMAGE_SYM_UNDEFINED (0)",
      });
}

TEST(CoffBuilder, OptionalHeaderFillerShiftsTheSectionTable) {
  // llvm-readobj only skips an optional header in images, so BFD checks this.
  REQUIRE_TOOL(objdump, "i686-w64-mingw32-objdump");
  CoffBuilder builder;
  builder.setOptionalHeader(std::vector<uint8_t>(28, 0));
  builder.addSection({".text", 0, 0, {0x90, 0xC3}, {}, {}, coff::kScnCode});
  builder.addSection({".rdata", 0, 0, {1, 2, 3}, {}, {}, coff::kScnInitializedData});
  CoffLayout layout;
  const std::vector<uint8_t> image = builder.build(&layout);
  EXPECT_EQ(layout.sectionTableOffset, coff::kFileHeaderSize + 28);

  TempDir dir;
  const std::string path = (dir.path() / "built.obj").string();
  WriteFile(path, image);
  const CommandRun run = RunTool(objdump, "-h " + ShellQuoted(path));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("file format pe-i386"), std::string::npos) << run.output;
  std::istringstream lines(run.output);
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> row;
    for (std::string field; fields >> field;) row.push_back(field);
    if (row.size() >= 6 && (row[0] == "0" || row[0] == "1")) rows.push_back(row);
  }
  ASSERT_EQ(rows.size(), 2u) << run.output;
  // Idx Name Size VMA LMA File-off
  EXPECT_EQ(rows[0][1], ".text");
  EXPECT_EQ(rows[0][2], "00000002");
  EXPECT_EQ(std::stoul(rows[0][5], nullptr, 16), layout.rawDataOffsets[0]);
  EXPECT_EQ(rows[1][1], ".rdata");
  EXPECT_EQ(rows[1][2], "00000003");
}

// A small valid object defining each of `symbols` in .text.
std::vector<uint8_t> ObjectDefining(const std::vector<std::string>& symbols,
                                    std::size_t codeSize) {
  CoffBuilder builder;
  builder.addSection({".text", 0, 0, std::vector<uint8_t>(codeSize, 0xC3), {}, {},
                      coff::kScnCode | coff::kScnMemExecute | coff::kScnMemRead});
  builder.addSectionSymbol(1, 0, 1);
  for (const std::string& name : symbols) {
    builder.addSymbol({name, 0, 1, coff::kTypeFunction, coff::kClassExternal, {}});
  }
  return builder.build();
}

TEST(WindowsArchive, LinkerMembersAndNamesReadBackThroughArchiveTools) {
  REQUIRE_TOOL(llvmAr, "llvm-ar-19");
  REQUIRE_TOOL(llvmNm, "llvm-nm-19");
  REQUIRE_TOOL(gnuNm, "i686-w64-mingw32-nm");

  const std::vector<std::string> names = {
      "a.obj",
      "objects/module_with_long_name_00001.obj",
      "exact_15_ch.obj",   // "name/" fills the 16-byte field exactly
      "exact_16_chr.obj",  // one byte too long: goes to the long-names member
  };
  const std::vector<ArchiveSymbol> symbols = {
      {"_zeta", 0}, {"_alpha", 1}, {"_mid", 0}, {"_beta", 3}, {"_gamma", 2}, {"_aardvark", 3}};
  std::vector<ArchiveMember> members;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::vector<std::string> defined;
    for (const ArchiveSymbol& symbol : symbols) {
      if (symbol.member == i) defined.push_back(symbol.name);
    }
    members.push_back({names[i], ObjectDefining(defined, 3 + i), archive::kDefaultDate, "", "",
                       "100666"});
  }
  // Odd-sized members ahead of others, so the pad byte is exercised mid-archive.
  ASSERT_TRUE(members[0].data.size() % 2 == 1 || members[1].data.size() % 2 == 1);

  ArchiveLayout layout;
  const std::vector<uint8_t> bytes = WriteWindowsArchive(members, symbols, &layout);
  ASSERT_NE(layout.longNamesOffset, 0u);
  // The tools below read names the same whichever way they are stored, so the
  // short/long boundary is checked on the bytes.
  const auto nameField = [&](std::size_t member) {
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(layout.memberOffsets[member]);
    return std::string(begin, begin + archive::kNameWidth);
  };
  EXPECT_EQ(nameField(0), "a.obj/          ");
  EXPECT_EQ(nameField(2), "exact_15_ch.obj/");
  EXPECT_EQ(nameField(3), "/40             ");
  TempDir dir;
  const std::string path = ShellQuoted((dir.path() / "built.lib").string());
  WriteFile(dir.path() / "built.lib", bytes);

  const CommandRun list = RunTool(llvmAr, "t " + path);
  ASSERT_EQ(list.exitCode, 0) << list.output;
  std::string expectedList;
  for (const std::string& name : names) expectedList += name + "\n";
  EXPECT_EQ(list.output, expectedList);

  const CommandRun verbose = RunTool(llvmAr, "tv " + path);
  ASSERT_EQ(verbose.exitCode, 0) << verbose.output;
  EXPECT_NE(verbose.output.find("rw-rw-rw- 0/0"), std::string::npos) << verbose.output;

  // llvm reads the second linker member: symbols sorted by name.
  const CommandRun llvmMap = RunTool(llvmNm, "--print-armap " + path);
  ASSERT_EQ(llvmMap.exitCode, 0) << llvmMap.output;
  const std::vector<std::pair<std::string, std::string>> sorted = {
      {"_aardvark", names[3]}, {"_alpha", names[1]}, {"_beta", names[3]},
      {"_gamma", names[2]},    {"_mid", names[0]},   {"_zeta", names[0]}};
  EXPECT_EQ(ArchiveIndex(llvmMap.output, "Archive map"), sorted) << llvmMap.output;
  // Every member parses as an object at its recorded offset.
  for (const ArchiveSymbol& symbol : symbols) {
    EXPECT_NE(llvmMap.output.find("T " + symbol.name + "\n"), std::string::npos)
        << llvmMap.output;
  }

  // BFD reads the first linker member: symbols in member order.
  const CommandRun gnuMap = RunTool(gnuNm, "--print-armap " + path);
  ASSERT_EQ(gnuMap.exitCode, 0) << gnuMap.output;
  const std::vector<std::pair<std::string, std::string>> byMember = {
      {"_zeta", names[0]},  {"_mid", names[0]},  {"_alpha", names[1]},
      {"_gamma", names[2]}, {"_beta", names[3]}, {"_aardvark", names[3]}};
  EXPECT_EQ(ArchiveIndex(gnuMap.output, "Archive index:"), byMember) << gnuMap.output;
}

}  // namespace
}  // namespace velmora::testing
