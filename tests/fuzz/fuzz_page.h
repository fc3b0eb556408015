// What both fuzz targets share: every request runs against a fresh in-memory
// archive page, and afterwards the hex view must hold only bytes of the input,
// every line's file bytes must lie inside the input, and noting them must not
// change the text by a byte.
#pragma once

#include "core/byte_view.h"
#include "core/memory_page.h"
#include "core/page_io.h"
#include "core/report.h"

namespace velmora::fuzz {

// Aborts unless the hex view's last hand-off lies wholly inside `input`. Each
// request hands off at most once, so the last hand-off is the only one.
void CheckHandOff(ByteView input, const RecordingHexView& hexView);

// Aborts unless every noted line range lies inside `input` and the text equals
// the text of the same request run without ranges.
void CheckLineRanges(ByteView input, const MemoryPane& ranged, const MemoryPane& plain);

// Runs `request(report)` on a fresh pane (cut at its limit, as in the
// program), member list and hex view, then checks the hand-off; then once
// more on a pane that keeps line ranges, and checks those.
template <class Request>
void RunOnFreshPage(ByteView input, Request&& request) {
  MemoryPane pane(/*enforceLimit=*/true);
  MemoryMemberList memberList;
  RecordingHexView hexView;
  ArchivePageControls page{pane, memberList, hexView};
  Report report(page);
  report.SetFile(input);
  request(report);
  CheckHandOff(input, hexView);

  MemoryPane rangedPane(/*enforceLimit=*/true);
  rangedPane.KeepLineRanges();
  MemoryMemberList rangedList;
  RecordingHexView rangedHexView;
  ArchivePageControls rangedPage{rangedPane, rangedList, rangedHexView};
  Report ranged(rangedPage);
  ranged.SetFile(input);
  request(ranged);
  CheckLineRanges(input, rangedPane, pane);
}

}  // namespace velmora::fuzz
