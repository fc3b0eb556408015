// Seconds since 1970 to a local calendar date, the way member dates and the
// COFF time stamp are shown.
#pragma once

#include <cstdint>
#include <optional>

namespace velmora {

struct CalendarDate {
  int year;
  int month;  // 1 to 12
  int day;
};

// Counts whole 365-day years from 1970, corrects by the leap years passed (every
// fourth year, no century rule) and forms the result in local time. Nothing
// when the result is not a representable time on or after 1970-01-01 00:00:00
// UTC.
std::optional<CalendarDate> StampToDate(std::int32_t seconds);

}  // namespace velmora
