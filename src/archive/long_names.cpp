/*
 * Lists the names of a long-names member by moving one cursor through its data, and returns 0
 * however the list ends.
 */
#include "archive/long_names.h"

#include "archive/linker_members.h"
#include "coff/archive_reader.h"

namespace velmora {
namespace {

const ReportFormat kLongNameRow("%d：(%d)\t%s\r\n");

}  // namespace

int ReportLongNames(ByteView data, Report& report) {
  coff::LongNamesCursor names(data);
  std::int32_t row = 0;
  while (!names.AtEnd()) {
    // Taken before Next moves the cursor, so the row shows where its name starts.
    const std::int64_t offset = names.position();
    const coff::LongName name = names.Next(kMaxNameLength);
    if (name.text.size() > kMaxNameLength) {
      report.Append(text::kNameTooLong);
      return 0;
    }
    if (name.text.empty()) return 0;
    report.Append(kLongNameRow, {++row, offset, name.text}, {BytesOf(name.text)});
    // The cut-off name already has its row; the notice follows it.
    if (name.terminator == 0) {
      report.NoteDataEnded();
      return 0;
    }
  }
  return 0;
}

}  // namespace velmora
