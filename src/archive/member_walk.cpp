#include "archive/member_walk.h"

#include <climits>
#include <cstring>

#include "core/stamp_to_date.h"

namespace velmora {
namespace {

const ReportFormat kWalkPassedEnd("分析lib文件没有找到该数据块");
const ReportFormat kMemberNotFound("指定节%d 未搜索到");
const ReportFormat kPlainNameLine("第%d节名称：%s\r\n");
const ReportFormat kObjectNameLine("Obj数据第4-%d节名称：%s\r\n");
const ReportFormat kListEntry("%d.%s");
const ReportFormat kLongNameOffsetLine("长名偏移：%s\r\n");
const ReportFormat kDateLine("日期：%d年%d月%d日\r\n");
const ReportFormat kUserIdLine("用户ID：%s\r\n");
const ReportFormat kGroupIdLine("组ID：%s\r\n");
const ReportFormat kModeLine("模式：%s\r\n");
const ReportFormat kSizeLine("节长度：%s\r\n");

// A long name is used in place of its reference only when shorter than this.
constexpr std::size_t kLongNameLimit = 240;

// A field as its text: up to the first NUL, trailing blanks removed.
template <std::size_t N>
std::string_view FieldText(const Record<MemberHeader>& header, const char (&field)[N]) {
  return TrimTrailingSpaces(header.Text(field));
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::int32_t ParseDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<std::int64_t>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<std::int32_t>(value);
}

std::string_view TrimTrailingSpaces(std::string_view text) {
  while (text.size() > 1 && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string_view TrimTrailingSlashes(std::string_view text) {
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  return text;
}

MemberWalk WalkToMember(ByteView from, std::int32_t index, StepBudget budget) {
  const auto length = static_cast<std::int64_t>(from.size());
  std::int64_t pos = 0;
  std::int64_t headersFound = 0;
  int singleSteps = 0;
  for (;;) {
    if (pos + kMemberHeaderSize > length) break;
    const auto header = ReadMemberHeader(from, pos);
    if (!header) {
      if (singleSteps >= kSingleStepBudget) return {WalkEnd::BudgetSpent};
      ++singleSteps;
      ++pos;
      continue;
    }
    const std::int32_t size = ParseDecimal(FieldText(*header, header->fields.size));
    // A negative size would lead the walk backwards, before the body.
    if (size < 0) break;
    if (++headersFound > index) return {WalkEnd::Found, FoundMember{pos, size}};
    pos += kMemberHeaderSize + size;
    if (budget == StepBudget::PerHeader) singleSteps = 0;
  }
  return {WalkEnd::PassedEnd};
}

std::optional<FoundMember> FindArchiveMember(ByteView from, std::int32_t index, Report& report, StepBudget budget) {
  const MemberWalk walk = WalkToMember(from, index, budget);
  if (walk.end == WalkEnd::Found) return walk.member;
  if (walk.end == WalkEnd::PassedEnd) report.AppendFailure(kWalkPassedEnd);
  report.AppendFailure(kMemberNotFound, {index});
  return std::nullopt;
}

std::optional<Record<MemberHeader>> ReadMemberHeader(ByteView from, std::int64_t offset) {
  auto header = ReadRecord<MemberHeader>(from, offset);
  if (!header || header->fields.endMarker[0] != '`' || header->fields.endMarker[1] != '\n') return std::nullopt;
  return header;
}

std::string_view MemberName(ByteView from, const FoundMember& member) {
  const auto header = ReadRecord<MemberHeader>(from, member.offset);
  return header ? FieldText(*header, header->fields.name) : std::string_view();
}

MemberRoles FindMemberRoles(ByteView body) {
  MemberRoles roles;
  auto& names = roles.names;
  for (std::int32_t index = 0; index < 3; ++index) {
    const MemberWalk walk = WalkToMember(body, index);
    if (walk.end == WalkEnd::Found) names[static_cast<std::size_t>(index)] = MemberName(body, walk.member);
  }
  const auto named = [&](std::int32_t index, std::string_view name) {
    const auto& found = names[static_cast<std::size_t>(index)];
    return !found || *found == name;
  };
  std::int32_t next = 0;
  if (named(0, "/")) roles.firstLinker = next++;
  if (roles.firstLinker && named(1, "/")) roles.secondLinker = next++;
  if (named(next, "//")) roles.longNames = next++;
  roles.firstObject = next;
  return roles;
}

LongName LongNameAt(ByteView names, std::int64_t offset, std::size_t maxLength) {
  const ByteView window = names.Sub(offset, static_cast<std::int64_t>(maxLength) + 2);
  const char* begin = reinterpret_cast<const char*>(window.data());
  std::size_t end = window.size();
  std::size_t terminator = 0;
  if (const void* nul = window.empty() ? nullptr : std::memchr(begin, 0, end)) {
    end = static_cast<std::size_t>(static_cast<const char*>(nul) - begin);
    terminator = 1;
  }
  // A "/\n" before the NUL ends the name there.
  for (const char* slash = begin; end > 0;) {
    slash = static_cast<const char*>(std::memchr(slash, '/', end - static_cast<std::size_t>(slash - begin)));
    if (slash == nullptr) break;
    const auto at = static_cast<std::size_t>(slash - begin);
    if (at + 1 < window.size() && slash[1] == '\n') {
      end = at;
      terminator = 2;
      break;
    }
    ++slash;
  }
  return {std::string_view(begin, end), terminator};
}

int ReportMemberHeader(ByteView archive, std::int64_t headerOffset, std::int32_t number, Report& report,
                       HeaderForm form, bool addListEntry, std::optional<std::int32_t> longNames) {
  // A found member's header lies inside; were it not, its fields show empty.
  const auto header = ReadRecord<MemberHeader>(archive, headerOffset);
  const auto text = [&](auto MemberHeader::*field) {
    return header ? FieldText(*header, header->fields.*field) : std::string_view();
  };
  const auto bytes = [&](auto MemberHeader::*field) { return header ? header->Of(header->fields.*field) : ByteView(); };
  std::string_view name = text(&MemberHeader::name);
  ByteView nameBytes = bytes(&MemberHeader::name);
  std::string_view longNameOffset;
  int written = 0;

  if (form == HeaderForm::Plain) {
    written += report.Append(kPlainNameLine, {number, name}, {nameBytes});
  } else {
    if (!name.empty() && name.front() == '/') {
      // Without a long-names member the reference stays as it is.
      const std::int32_t offset = ParseDecimal(name.substr(1));
      const ByteView body = archive.From(kSignatureSize);
      if (const auto table = longNames ? FindArchiveMember(body, *longNames, report) : std::nullopt) {
        const ByteView names = MemberData(body, *table);
        if (offset >= 0 && static_cast<std::uint64_t>(offset) < names.size()) {
          const std::string_view longName = LongNameAt(names, offset, kLongNameLimit).text;
          if (longName.size() < kLongNameLimit) {
            name = longName;
            nameBytes = BytesOf(longName);
          }
        }
        longNameOffset = text(&MemberHeader::name);
      }
    } else {
      name = TrimTrailingSlashes(name);
    }
    if (addListEntry) {
      char entry[Report::kPieceLimit + 1];
      const std::size_t length = FormatPiece(kListEntry.text(), {number + 1, name}, entry, Report::kPieceLimit);
      report.AddListEntry(std::string_view(entry, length));
    }
    written += report.Append(kObjectNameLine, {number + 1, name}, {nameBytes});
  }

  if (!longNameOffset.empty()) written += report.Append(kLongNameOffsetLine, {longNameOffset}, {bytes(&MemberHeader::name)});
  if (const auto date = StampToDate(ParseDecimal(text(&MemberHeader::date)))) {
    written += report.Append(kDateLine, {date->year, date->month, date->day}, {bytes(&MemberHeader::date)});
  }
  written += report.Append(kUserIdLine, {text(&MemberHeader::userId)}, {bytes(&MemberHeader::userId)});
  written += report.Append(kGroupIdLine, {text(&MemberHeader::groupId)}, {bytes(&MemberHeader::groupId)});
  written += report.Append(kModeLine, {text(&MemberHeader::mode)}, {bytes(&MemberHeader::mode)});
  written += report.Append(kSizeLine, {text(&MemberHeader::size)}, {bytes(&MemberHeader::size)});
  return written;
}

}  // namespace velmora
