#include "archive/long_names.h"

#include "archive/linker_members.h"
#include "coff/archive_reader.h"

namespace velmora {
namespace {

const ReportFormat kLongNameRow("%d：(%d)\t%s\r\n");

}  // namespace

int ReportLongNames(ByteView data, Report& report) {
  const auto size = static_cast<std::int64_t>(data.size());
  std::int64_t position = 0;
  std::int32_t row = 0;
  while (position < size) {
    const coff::LongName name = coff::LongNameAt(data, position, kMaxNameLength);
    if (name.text.size() > kMaxNameLength) {
      report.Append(text::kNameTooLong);
      return 0;
    }
    if (name.text.empty()) return 0;
    report.Append(kLongNameRow, {++row, position, name.text}, {BytesOf(name.text)});
    if (name.terminator == 0) {
      report.NoteDataEnded();
      return 0;
    }
    position += static_cast<std::int64_t>(name.text.size() + name.terminator);
  }
  return 0;
}

}  // namespace velmora
