/*
 * Lays out four windows as constant tables and hands them out by number. The compiler counts the
 * length of each control table, and kTemplates joins the table to a frame, font and size through a
 * span that points at it instead of copying it. Template returns a reference into kTemplates and
 * String a view of a literal, so callers may keep either while the program runs. Nothing here
 * changes after start-up, so calls need no order and no lock.
 */
#include "res/dialog_templates.h"

#include <array>
#include <stdexcept>

#include "res/control_ids.h"

namespace velmora::res {
namespace {

using K = ControlKind;

constexpr std::string_view kFont = "宋体";

// Rectangles are x, y, width, height: the OK button ends at x 303 + 50 = 353 of the dialog's 378.
// Dialog units grow with the font, and this dialog has 9 point where the others have 10, so its
// numbers do not compare with theirs. VELMORA_VERSION_SHORT must be a string literal to join the
// text before it.
constexpr std::array kAboutControls{
    ControlTemplate{kNoId, K::Icon, "", {11, 14, 20, 20}, kNone},
    ControlTemplate{kNoId, K::Static, "Velmora " VELMORA_VERSION_SHORT, {49, 11, 123, 9}, kNoPrefix},
    ControlTemplate{kNoId, K::Static, "by Tavik ", {48, 27, 42, 8}, kNone},
    ControlTemplate{Number(AboutControl::Ok), K::PushButton, "确定", {303, 15, 50, 14}, kDefault | kTabStop},
    ControlTemplate{Number(AboutControl::Description), K::Edit, "", {20, 46, 330, 174},
                    kMultiline | kReadOnly | kVScroll | kWordWrap | kWantReturn | kSunken | kTabStop},
    ControlTemplate{Number(AboutControl::Contact), K::Static, "如有问题或建议，欢迎通过下面的网址与作者联系。", {21, 229, 318, 14}, kNone},
    ControlTemplate{Number(AboutControl::Ruler), K::Static, "============================================================",
                    {59, 250, 286, 14}, kNone},
    ControlTemplate{Number(AboutControl::WebLink), K::Static, "", {61, 270, 245, 14}, kNotify},
    ControlTemplate{Number(AboutControl::Author), K::Static, "Ombrel", {95, 28, 47, 8}, kNone},
};

// The lowest control, the path field, ends at y 26 + 12 = 38. That leaves 371 of the dialog's 409
// units, just enough for the height of either page (368 and 357) in the same point size.
constexpr std::array kMainControls{
    ControlTemplate{Number(MainControl::Introduction), K::Static,
                    "dumpbin.exe为Microsoft  COFF二进制文件转换器，它显示有关通用对象文件格式(COFF)二进制文件的信息。"
                    "可使用dumpbin检查COFF对象文件、标准COFF对象库、可执行文件和动态链接库等。",
                    {14, 5, 614, 17}, kNone},
    ControlTemplate{Number(MainControl::PathField), K::Edit, "", {13, 26, 492, 12}, kBorder | kAutoHScroll | kTabStop},
    ControlTemplate{Number(MainControl::OpenFile), K::PushButton, "打开文件", {515, 24, 38, 13}, kTabStop},
    ControlTemplate{Number(MainControl::ArchiveAnalysis), K::PushButton, "lib分析", {561, 24, 38, 13}, kTabStop},
    ControlTemplate{Number(MainControl::About), K::PushButton, "关于", {614, 24, 38, 13}, kTabStop},
};

// The pane has no kWordWrap, so long lines stay whole and need kHScroll. The group box spans y 87
// to 141 and frames the three section controls by position alone, the last of them ending at 137,
// so moving the box means moving them too.
constexpr std::array kDumpbinControls{
    ControlTemplate{Number(DumpbinControl::AnalyseFile), K::PushButton, "分析文件", {592, 22, 38, 11}, kTabStop},
    ControlTemplate{Number(DumpbinControl::Pane), K::Edit, "", {8, 7, 561, 349},
                    kMultiline | kHScroll | kVScroll | kAutoHScroll | kAutoVScroll | kWantReturn | kBorder | kTabStop},
    ControlTemplate{Number(DumpbinControl::ArchiveMembers), K::PushButton, "成员对象", {592, 39, 38, 11}, kTabStop},
    ControlTemplate{Number(DumpbinControl::Disassemble), K::PushButton, "反汇编", {592, 57, 38, 11}, kTabStop},
    ControlTemplate{Number(DumpbinControl::Exports), K::PushButton, "函数定义", {592, 73, 38, 11}, kTabStop},
    ControlTemplate{Number(DumpbinControl::SectionInfo), K::PushButton, "节信息", {592, 110, 38, 11}, kTabStop},
    ControlTemplate{kNoId, K::GroupBox, "节", {584, 87, 54, 54}, kNone},
    ControlTemplate{Number(DumpbinControl::SectionName), K::Edit, "", {592, 97, 37, 12}, kAutoHScroll | kBorder | kTabStop},
    ControlTemplate{Number(DumpbinControl::DisassembleSection), K::PushButton, "反汇编节", {592, 126, 38, 11}, kTabStop},
    ControlTemplate{Number(DumpbinControl::MemberHeaders), K::PushButton, "成员对象头", {592, 148, 38, 11}, kTabStop},
    ControlTemplate{Number(DumpbinControl::Relocations), K::PushButton, "重定位", {592, 166, 38, 11}, kTabStop},
    ControlTemplate{Number(DumpbinControl::UseHigherVersion), K::CheckBox, "使用高版本", {588, 9, 55, 8}, kAutoCheck | kTabStop},
};

// The two text areas meet at x 393, and the second ends at 595, just left of the group boxes at
// 597. The member list's rectangle runs from y 99 to 230, across controls below its group, so its
// height is not that of the closed list. Ids are unique within a table only: 1003 is Back here but
// AnalyseFile on the dumpbin page.
constexpr std::array kArchiveControls{
    ControlTemplate{Number(ArchiveControl::HexViewHost), K::Edit, "", {0, 7, 393, 346}, kMultiline | kBorder | kVScroll | kWantReturn},
    ControlTemplate{Number(ArchiveControl::FirstLinker), K::PushButton, "读第一节", {607, 14, 50, 14}, kTabStop},
    ControlTemplate{Number(ArchiveControl::Pane), K::Edit, "", {393, 7, 202, 346},
                    kMultiline | kBorder | kVScroll | kAutoVScroll | kWordWrap | kWantReturn},
    ControlTemplate{Number(ArchiveControl::Back), K::PushButton, "返回", {607, 334, 50, 14}, kTabStop},
    ControlTemplate{Number(ArchiveControl::SecondLinker), K::PushButton, "读第二节", {607, 32, 50, 14}, kTabStop},
    ControlTemplate{Number(ArchiveControl::LongNames), K::PushButton, "读第三节", {607, 50, 50, 14}, kTabStop},
    ControlTemplate{Number(ArchiveControl::ObjectMembers), K::PushButton, "读Obj节", {607, 68, 50, 14}, kTabStop},
    ControlTemplate{kNoId, K::GroupBox, "Obj", {597, 86, 70, 52}, kNone},
    ControlTemplate{Number(ArchiveControl::AnalyseMember), K::PushButton, "分析Obj节", {607, 121, 50, 14}, kDisabled | kTabStop},
    ControlTemplate{Number(ArchiveControl::MemberList), K::DropList, "", {601, 99, 62, 131}, kVScroll | kTabStop},
    ControlTemplate{Number(ArchiveControl::AnalyseObjectFile), K::PushButton, "分析Obj文件", {607, 172, 50, 14}, kTabStop},
    ControlTemplate{kNoId, K::BlackFrame, "", {598, 159, 66, 3}, kNone},
    ControlTemplate{kNoId, K::GroupBox, "lib文件", {597, 0, 70, 139}, kNone},
    // How each member was built.
    ControlTemplate{Number(ArchiveControl::BuildFacts), K::PushButton, "构建信息", {607, 142, 50, 14}, kTabStop},
    // The library at a glance, and finding the member that defines a symbol.
    ControlTemplate{Number(ArchiveControl::Summary), K::PushButton, "库概要", {607, 192, 50, 14}, kTabStop},
    ControlTemplate{kNoId, K::GroupBox, "查找定义", {597, 212, 70, 72}, kNone},
    ControlTemplate{Number(ArchiveControl::LookUpName), K::Edit, "", {601, 226, 62, 12}, kBorder | kAutoHScroll | kTabStop},
    ControlTemplate{Number(ArchiveControl::LookUp), K::PushButton, "查找", {607, 244, 50, 14}, kTabStop},
    // The same look-up over every library below a folder.
    ControlTemplate{Number(ArchiveControl::LookUpInFolder), K::PushButton, "在文件夹中查找…", {599, 262, 66, 14}, kTabStop},
    // The link check of the file, alone or with the files added.
    ControlTemplate{Number(ArchiveControl::LinkCheck), K::PushButton, "链接检查", {607, 286, 50, 14}, kTabStop},
    ControlTemplate{Number(ArchiveControl::AddLinkFiles), K::PushButton, "添加文件…", {607, 304, 50, 14}, kTabStop},
};

// The last field of a row becomes a span over an array above, so those arrays must keep static
// storage. The numbers must differ, since Template stops at the first match.
const DialogTemplate kTemplates[] = {
    {kAboutDialog, FrameKind::FixedPopup, "关于 Velmora", kFont, 9, 378, 297, kAboutControls},
    {kMainDialog, FrameKind::FixedPopup, "lib文件分析", kFont, 10, 674, 409, kMainControls},
    {kDumpbinPage, FrameKind::VisibleChild, "", kFont, 10, 662, 368, kDumpbinControls},
    {kArchivePage, FrameKind::HiddenChild, "", kFont, 10, 669, 357, kArchiveControls},
};

}  // namespace

// A const at namespace scope is private to its file by default; the extern declaration in the
// header is what lets other files link to it.
const std::string_view kVersion = VELMORA_VERSION;

// The pieces are joined as they stand, so a line ends only where \r\n is written, not where the
// source breaks. Indents and the place of the last line are made of spaces and so depend on the
// font.
const std::string_view kAboutDescription =
    "\r\n    本软件用于lib库文件的分析。\r\n    文件扩展名.lib为静态数据连接库（本软件所识别的文件，如有该后缀为其它格式，"
    "则分析无效），是obj文件的集合。\r\n\r\n    在软件中部分利用了 VS自带工具dumpbin.exe 进行分析，而dumpbin是可以分析 "
    ".dll、.exe、.obj、.ocx等格式的，有关dumpbin的命令参数请百度查询。\r\n\r\n    软件中 lib分析 "
    "部分为作者学习Lib文件结构分析结果，如有不妥，请指正。\r\n\r\n    软件支持文件拖放，您可以直接拖动文件到软件窗口中进行操作。"
    "\r\n\r\n    感谢您对作者的支持，您的支持才能使作者进行不断的开发和更新。\r\n\r\n\r\n\r\n                         "
    "2023年1月";

const DialogTemplate& Template(int id) {
  for (const DialogTemplate& t : kTemplates) {
    if (t.id == id) return t;
  }
  // String ids are not template ids: 101, the about menu's string, ends up here.
  throw std::out_of_range("no dialog template with this number");
}

std::string_view String(int id) {
  // The "&" marks the A after it as the menu entry's access key.
  return id == kAboutMenuString ? std::string_view("关于 Velmora(&A)...") : std::string_view();
}

}  // namespace velmora::res
