#include "core/stamp_to_date.h"

#include <cerrno>
#include <ctime>

namespace velmora {

std::optional<CalendarDate> StampToDate(std::int32_t seconds) {
  constexpr std::int32_t kYear = 31536000;  // 365 days
  constexpr std::int32_t kDay = 86400;
  // C++ division truncates toward zero and remainders take the dividend's sign.
  const std::int32_t year = 1970 + seconds / kYear;
  const std::int32_t rest = seconds % kYear;
  const std::int32_t days = rest / kDay;
  const std::int32_t time = rest % kDay;

  std::int32_t leapYears = 0;
  for (std::int32_t y = 1970; y < year; ++y) {
    if (y % 4 == 0) ++leapYears;
  }

  std::tm start{};
  start.tm_year = year - 1900;
  start.tm_mon = 0;
  start.tm_mday = 1;
  start.tm_hour = time / 3600;
  start.tm_min = (time % 3600) / 60;
  start.tm_sec = time % 60;
  start.tm_isdst = -1;
  errno = 0;
  const std::time_t base = std::mktime(&start);
  // -1 is also a real time (one second before the epoch in UTC); errno tells.
  if (base == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
  const std::time_t result = base + static_cast<std::time_t>(days - leapYears) * kDay;
  if (result < 0) return std::nullopt;

  std::tm local{};
  if (localtime_r(&result, &local) == nullptr) return std::nullopt;
  return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace velmora
