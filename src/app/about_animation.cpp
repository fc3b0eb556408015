/*
 * Each tick returns the first `position` bytes of the saved text, then advances the position and
 * the colour channels for the next one.
 */
#include "app/about_animation.h"

namespace velmora::app {
namespace {

// The step turns only after the value has passed a limit: red climbs from 200 by 8 to 248, then
// falls.
void Move(std::int32_t& value, std::int32_t& step, std::int32_t upper, std::int32_t lower) {
  value += step;
  if (value > upper) step = -step;
  if (value < lower) step = -step;
}

}  // namespace

void AboutAnimation::SaveTextOnce(const std::string& cp936) {
  if (savedLength != 0) return;
  savedText = cp936.substr(0, kSavedTextBytes);
  savedLength = static_cast<std::int32_t>(savedText.size());
}

std::string AboutAnimation::Tick() {
  std::string shown = savedText.substr(0, static_cast<std::size_t>(position));
  // A text of 3 bytes shows 0, 1, 2, 3, then 0 bytes again.
  if (++position > savedLength) position = 0;
  Move(blue, blueStep, 240, 6);
  Move(red, redStep, 240, 10);
  Move(green, greenStep, 230, 16);
  return shown;
}

AboutAnimation& ProgramAboutAnimation() {
  static AboutAnimation animation;
  return animation;
}

}  // namespace velmora::app
