// The ids of the controls that code addresses, one enumeration per dialog
// template: the templates place the controls by them, and the pages, the
// tests and the screenshot tour find them by them. Plain data, no code.
#pragma once

#include <type_traits>

namespace velmora::res {

// The about box, template 100.
enum class AboutControl : int {
  Ok = 1,
  Description = 1001,
  Contact = 1014,
  Ruler = 1015,  // the line of "=" whose colour cycles
  WebLink = 1016,
  Author = 1019,
};

// The main window, template 102.
enum class MainControl : int {
  PathField = 1001,
  OpenFile = 1002,       // "打开文件"
  ArchiveAnalysis = 1003,  // "lib分析"
  About = 1005,          // "关于"
  Introduction = 1014,
};

// The dumpbin page, template 129.
enum class DumpbinControl : int {
  AnalyseFile = 1003,  // "分析文件", /ALL
  Pane = 1004,
  ArchiveMembers = 1005,      // "成员对象"
  Disassemble = 1006,         // "反汇编"
  Exports = 1007,             // "函数定义"
  SectionInfo = 1008,         // "节信息"
  SectionName = 1009,         // the field that names the section
  DisassembleSection = 1010,  // "反汇编节"
  MemberHeaders = 1011,       // "成员对象头"
  Relocations = 1012,         // "重定位"
  UseHigherVersion = 1013,    // "使用高版本"
};

// The archive page, template 130.
enum class ArchiveControl : int {
  HexViewHost = 1001,
  FirstLinker = 1002,    // "读第一节"
  Back = 1003,           // "返回"
  Pane = 1004,
  SecondLinker = 1005,   // "读第二节"
  LongNames = 1006,      // "读第三节"
  ObjectMembers = 1007,  // "读Obj节"
  AnalyseMember = 1008,  // "分析Obj节"
  AnalyseObjectFile = 1010,  // "分析Obj文件"
  Summary = 1011,            // "库概要"
  LookUpName = 1012,         // the name to look up
  LookUp = 1013,             // "查找"
  BuildFacts = 1014,         // "构建信息"
  LookUpInFolder = 1015,     // "在文件夹中查找…"
  LinkCheck = 1016,          // "链接检查"
  AddLinkFiles = 1017,       // "添加文件…"
  MemberList = 1018,
};

template <class Id>
concept ControlId = std::is_same_v<Id, AboutControl> || std::is_same_v<Id, MainControl> ||
                    std::is_same_v<Id, DumpbinControl> || std::is_same_v<Id, ArchiveControl>;

// The number a template and a widget's objectName carry.
constexpr int Number(ControlId auto id) { return static_cast<int>(id); }

}  // namespace velmora::res
