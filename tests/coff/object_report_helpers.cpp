/*
 * Lets a test run the object report without a window and then search the text it wrote.
 * RunObjectReport joins a pane, a member list and a probed hex view into one page, reports into
 * it, and copies the results out while the image block and the pane still exist. The other helpers
 * work on plain strings and keep no state between calls.
 */
#include "object_report_helpers.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "core/byte_view.h"
#include "core/report.h"
#include "coff/coff_report.h"

namespace velmora::testing {
namespace {

// Forwards the hand-off to a RecordingHexView and notes how much text the
// pane held at that moment.
class HandOffProbe final : public HexView {
 public:
  explicit HandOffProbe(const MemoryPane& pane) : pane_(pane) {}
  void SetData(const std::uint8_t* data, std::uint32_t count) override {
    paneLength = pane_.text().size();
    recorder.SetData(data, count);
  }
  RecordingHexView recorder;
  std::size_t paneLength = 0;

 private:
  // Borrowed, so the pane must outlive the probe; RunObjectReport declares it first.
  const MemoryPane& pane_;
};

}  // namespace

ReportRun RunObjectReport(std::span<const std::uint8_t> image, bool enforceLimit) {
  const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[image.size()]);
  std::copy(image.begin(), image.end(), block.get());
  MemoryPane pane(enforceLimit);
  MemoryMemberList memberList;
  HandOffProbe hexView(pane);
  ArchivePage page{pane, memberList, hexView};
  Report report(page);
  ReportCoffObject(ByteView(block.get(), image.size()), report);

  ReportRun run;
  run.paneBytes = pane.text();
  run.text = ToUtf8(run.paneBytes);
  run.limit = pane.Limit();
  run.handOffs = hexView.recorder.calls();
  // Stays at -1 when the hex view holds no data; 0 means the data began at the image's first byte.
  if (hexView.recorder.data() != nullptr) run.handedOffset = hexView.recorder.data() - block.get();
  run.handedCount = hexView.recorder.count();
  run.paneLengthAtHandOff = hexView.paneLength;
  return run;
}

void ExpectInOrder(std::string_view text, const std::vector<std::string>& fragments) {
  std::size_t from = 0;
  for (const std::string& fragment : fragments) {
    const std::size_t at = text.find(fragment, from);
    if (at == std::string_view::npos) {
      ADD_FAILURE() << "missing, or out of order:\n" << fragment << "\nafter offset " << from << " of:\n" << text;
      return;
    }
    // Going past the match makes a repeated fragment need a second occurrence.
    from = at + fragment.size();
  }
}

std::size_t CountOf(std::string_view text, std::string_view fragment) {
  std::size_t count = 0;
  // Stepping by the fragment's length needs a non-empty fragment; "aa" counts twice in "aaaaa".
  for (std::size_t at = text.find(fragment); at != std::string_view::npos;
       at = text.find(fragment, at + fragment.size())) {
    ++count;
  }
  return count;
}

std::string Crlf(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (const std::string_view line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

std::string DataEndedLine() {
  std::string line = ToUtf8(text::kDataEnded.text());
  if (line.ends_with("\r\n")) line.resize(line.size() - 2);
  return line;
}

}  // namespace velmora::testing
