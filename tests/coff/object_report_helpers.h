// Shared by the object report tests: running the report over an image and
// reading what it wrote. Builds on report_harness.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report_harness.h"

namespace velmora::testing {

// What one object report left behind.
struct ReportRun {
  std::string paneBytes;   // the pane's text as it holds it: code page 936, CR LF
  std::string text;        // the same text as UTF-8 (line ends kept)
  std::int32_t limit = 0;  // the pane's text limit afterwards
  int handOffs = 0;        // calls of the hex view
  // The last hand-off, as an offset from the image's first byte and a count.
  std::ptrdiff_t handedOffset = -1;
  std::uint32_t handedCount = 0;
  std::size_t paneLengthAtHandOff = 0;
};

// Runs the object report over a copy of `image` held in a heap block of
// exactly its size (so a read past the end is a read past the block), into an
// empty pane. With `enforceLimit` the pane cuts appended text at its limit,
// which starts at the default of a fresh text control.
ReportRun RunObjectReport(std::span<const std::uint8_t> image, bool enforceLimit = false);

// Fails the test unless each fragment occurs in `text`, each after the end of
// the one before.
void ExpectInOrder(std::string_view text, const std::vector<std::string>& fragments);

// How often `fragment` occurs in `text`, counting non-overlapping matches.
std::size_t CountOf(std::string_view text, std::string_view fragment);

// Joins `lines`, each ended with CR LF.
std::string Crlf(std::initializer_list<std::string_view> lines);

// The line (without its CR LF) that ends a block whose data ran out, as UTF-8.
std::string DataEndedLine();



}  // namespace velmora::testing
