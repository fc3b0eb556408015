/*
 * Turns the header of an anonymous object into report lines, passing the source bytes along with
 * the values. ReportAnonymousObject reads the common header first, because its version and class
 * id decide which longer forms are tried next. The two field functions read nothing themselves, so
 * a caller must hand them a record that was read whole. The Report collects the lines in call
 * order, and the data goes to the hex view last on both paths.
 */
#include "coff/anonymous_object.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/stamp_to_date.h"

namespace velmora {
namespace {

const ReportFormat kHeading("\r\n\r\n◆◆匿名对象数据：◆◆\r\n▲匿名对象头信息▲\r\n");
const ReportFormat kVersionAndMachine("版本：%d\r\n标识：0x%04x \r\n");
const ReportFormat kDate("日期：%d年%d月%d日 (值：0x%x)\r\n");
const ReportFormat kClassId("类标识：%s\r\n");
const ReportFormat kNotedClassId("类标识：%s (%s)\r\n");
const ReportFormat kSizeOfData("数据长度：%d\r\n");
const ReportFormat kFlags("标志：0x%x\r\n");
const ReportFormat kMetaData("元数据长度：%d\r\n元数据偏移：0x%x / %d\r\n");
const ReportFormat kWholeProgram("全程序优化对象 (以 /GL 编译)：其内容只有平台的链接器能读\r\n");

constexpr std::uint16_t kFirstVersionWithMetaData = 2;

// A class id in its registry form, {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}:
// the first three groups are little-endian numbers, the last eight bytes go
// in the order they lie.
class GuidText {
 public:
  explicit GuidText(const std::uint8_t (&id)[16]) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Byte order of the printed digits: the first three groups reversed.
    static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::size_t at = 0;
    text_[at++] = '{';
    for (int i = 0; i < 16; ++i) {
      // The dashes give the 8-4-4-4-12 grouping. For an id that starts with the bytes 78 56 34 12,
      // kOrder takes index 3 first and the text begins {12345678-.
      if (i == 4 || i == 6 || i == 8 || i == 10) text_[at++] = '-';
      const std::uint8_t byte = id[kOrder[i]];
      text_[at++] = kDigits[byte >> 4];
      text_[at++] = kDigits[byte & 0xF];
    }
    text_[at++] = '}';
  }
  // The view points into this object, so the GuidText must outlive its use; the caller below keeps
  // it in a local until Append returns.
  std::string_view text() const { return std::string_view(text_.data(), text_.size()); }

 private:
  // Two braces, 32 digits and four dashes, with no terminating NUL, which is why text() passes the
  // size.
  std::array<char, 38> text_{};
};

bool HasClassId(const std::uint8_t (&id)[16], const std::uint8_t (&wanted)[16]) {
  return std::memcmp(id, wanted, sizeof wanted) == 0;
}

}  // namespace

namespace coff {

void ReportAnonymousHeaderFields(const Record<AnonymousHeader>& header, Report& report, std::string_view classNote) {
  const AnonymousHeader& h = header.fields;
  report.Append(kVersionAndMachine, {h.version.value(), h.machine.value()},
                {header.Of(h.version), header.Of(h.machine)});
  const std::uint32_t stamp = h.timeDateStamp;
  // A stamp that StampToDate gives no date for leaves out the whole line, raw value included.
  if (const auto date = StampToDate(static_cast<std::int32_t>(stamp))) {
    report.Append(kDate, {date->year, date->month, date->day, stamp}, {header.Of(h.timeDateStamp)});
  }
  const GuidText classId(h.classId);
  if (classNote.empty()) {
    report.Append(kClassId, {classId.text()}, {header.Of(h.classId)});
  } else {
    report.Append(kNotedClassId, {classId.text(), classNote}, {header.Of(h.classId)});
  }
  report.Append(kSizeOfData, {h.sizeOfData.value()}, {header.Of(h.sizeOfData)});
}

void ReportAnonymousHeaderV2Fields(const Record<AnonymousHeaderV2>& header, Report& report) {
  const AnonymousHeaderV2& h = header.fields;
  const std::uint32_t offset = h.metaDataOffset;
  report.Append(kFlags, {h.flags.value()}, {header.Of(h.flags)});
  report.Append(kMetaData, {h.metaDataSize.value(), offset, offset},
                {header.Of(h.metaDataSize), header.Of(h.metaDataOffset)});
}

}  // namespace coff

void ReportAnonymousObject(ByteView data, Report& report) {
  using namespace coff;
  report.Append(kHeading, {}, {{}, {}, data, data.Sub(0, sizeof(AnonymousHeader))});
  const auto header = ReadRecord<AnonymousHeader>(data, 0);
  if (!header) {
    report.NoteDataEnded();
    report.HandToHexView(data);
    return;
  }
  ReportAnonymousHeaderFields(*header, report);
  // The header's later forms are read only as far as the version says they
  // reach; a big object's class id says its header has 56 bytes.
  bool dataEnded = false;
  if (header->fields.version >= kFirstVersionWithMetaData) {
    if (const auto v2 = ReadRecord<AnonymousHeaderV2>(data, 0)) {
      ReportAnonymousHeaderV2Fields(*v2, report);
    } else {
      dataEnded = true;
    }
    // The big-object read only tests that the longer header fits; its fields are not printed here.
    if (HasClassId(header->fields.classId, kBigObjectClassId) && !ReadRecord<BigObjectHeader>(data, 0)) {
      dataEnded = true;
    }
  }
  if (HasClassId(header->fields.classId, kWholeProgramClassId)) {
    report.Append(kWholeProgram, {}, {header->Of(header->fields.classId)});
  }
  // One flag serves both checks, so data too short for both forms gets a single notice, after the
  // header lines.
  if (dataEnded) report.NoteDataEnded();
  report.HandToHexView(data);
}

}  // namespace velmora
