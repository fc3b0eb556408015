// What both fuzz targets share: every request runs against a fresh in-memory
// archive page, and afterwards the hex view must hold only bytes of the input.
#pragma once

#include "archive/byte_view.h"
#include "archive/memory_page.h"
#include "archive/page_io.h"
#include "archive/report.h"

namespace velmora::fuzz {

// Aborts unless the hex view's last hand-off lies wholly inside `input`. Each
// request hands off at most once, so the last hand-off is the only one.
void CheckHandOff(ByteView input, const RecordingHexView& hexView);

// Runs `request(report)` on a fresh pane (cut at its limit, as in the
// program), member list and hex view, then checks the hand-off.
template <class Request>
void RunOnFreshPage(ByteView input, Request&& request) {
  MemoryPane pane(/*enforceLimit=*/true);
  MemoryMemberList memberList;
  RecordingHexView hexView;
  ArchivePage page{pane, memberList, hexView};
  Report report(page);
  request(report);
  CheckHandOff(input, hexView);
}

}  // namespace velmora::fuzz
