// The about box's animated line: a growing prefix of the saved text and a
// colour that moves each tick. It belongs to the program, not to one box,
// so reopening the box continues where it stopped.
#pragma once

#include <cstdint>
#include <string>

namespace velmora::app {

struct AboutAnimation {
  static constexpr std::size_t kSavedTextBytes = 99;

  std::string savedText;  // code page 936, as first read
  std::int32_t savedLength = 0;  // 0: not read yet
  std::int32_t position = 0;
  std::int32_t red = 200, redStep = 8;
  std::int32_t green = 120, greenStep = 13;
  std::int32_t blue = 0, blueStep = 5;

  // Keeps the first reading of the line's text only.
  void SaveTextOnce(const std::string& cp936);
  // One tick: returns the prefix to show and moves position and colours.
  std::string Tick();
};

AboutAnimation& ProgramAboutAnimation();

}  // namespace velmora::app
