// The dialog templates and the string table of the windows, as plain data:
// every control with its id, kind, text, rectangle in dialog units and style.
// The window classes build themselves from these, so a control is found by
// its id wherever it sits.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace velmora::res {

// A control id of -1 marks a control that code never addresses.
inline constexpr int kNoId = -1;

enum class ControlKind {
  PushButton,
  CheckBox,
  Edit,
  Static,
  GroupBox,
  Icon,
  BlackFrame,
  DropList,
};

// Style flags: what the control's template says beyond its kind.
enum Style : std::uint32_t {
  kNone = 0,
  kDisabled = 1u << 0,
  kDefault = 1u << 1,      // default push button
  kMultiline = 1u << 2,
  kVScroll = 1u << 3,
  kHScroll = 1u << 4,
  kAutoVScroll = 1u << 5,
  kAutoHScroll = 1u << 6,
  kWantReturn = 1u << 7,
  kBorder = 1u << 8,
  kTabStop = 1u << 9,
  kReadOnly = 1u << 10,
  kWordWrap = 1u << 11,    // multi-line edits without it do not wrap
  kNoPrefix = 1u << 12,
  kNotify = 1u << 13,
  kSunken = 1u << 14,
  kAutoCheck = 1u << 15,
};

struct DialogRect {
  int x, y, width, height;
};

struct ControlTemplate {
  int id;
  ControlKind kind;
  std::string_view text;  // UTF-8
  DialogRect rect;
  std::uint32_t style;
};

enum class FrameKind {
  FixedPopup,    // top-level window with caption, fixed size
  VisibleChild,  // child page shown from creation
  HiddenChild,   // child page hidden until shown
};

struct DialogTemplate {
  int id;
  FrameKind frame;
  std::string_view caption;
  std::string_view fontFamily;
  int pointSize;
  int width, height;  // dialog units
  std::span<const ControlTemplate> controls;
};

inline constexpr int kAboutDialog = 100;
inline constexpr int kMainDialog = 102;
inline constexpr int kDumpbinPage = 129;
inline constexpr int kArchivePage = 130;
inline constexpr int kAboutMenuString = 101;

// The program's version, "major.minor.patch".
extern const std::string_view kVersion;

// The text set into the about box's description each time it opens.
extern const std::string_view kAboutDescription;

// The maker's web address that the about box's link draws and opens.
inline constexpr std::string_view kWebAddress = "https://velmora.example/";

// The template of the given number; throws std::out_of_range for others.
const DialogTemplate& Template(int id);

// The text of string resource `id`, empty when there is none.
std::string_view String(int id);

}  // namespace velmora::res
