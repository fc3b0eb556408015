// Member dates and time stamps as calendar dates in the process's time zone.
#include <gtest/gtest.h>

#include "core/stamp_to_date.h"
#include "report_harness.h"

namespace velmora::testing {
namespace {

TEST(StampToDate, WholeYearsCorrectedByLeapDays) {
  const ScopedTimeZone utc("UTC");
  struct Case {
    std::int32_t seconds;
    int year, month, day;
  };
  for (const Case& c : std::vector<Case>{{1673827200, 2023, 1, 16},
                                         {1672444800, 2022, 12, 31},  // one day back into the year before
                                         {0, 1970, 1, 1},
                                         {951782400, 2000, 2, 29},
                                         {INT32_MAX, 2038, 1, 19}}) {
    const auto date = StampToDate(c.seconds);
    ASSERT_TRUE(date) << c.seconds;
    EXPECT_EQ(date->year, c.year) << c.seconds;
    EXPECT_EQ(date->month, c.month) << c.seconds;
    EXPECT_EQ(date->day, c.day) << c.seconds;
  }
  EXPECT_FALSE(StampToDate(-1));
}

TEST(StampToDate, NothingBefore1970InAnyZone) {
  for (const char* zone : {"UTC", "Asia/Shanghai", "America/New_York", "Pacific/Kiritimati", "Etc/GMT+12"}) {
    const ScopedTimeZone tz(zone);
    EXPECT_FALSE(StampToDate(-86400)) << zone;
    EXPECT_FALSE(StampToDate(INT32_MIN)) << zone;
  }
  // Local midnight of 1 January, 1970 in a zone east of UTC lies before the
  // epoch, so the first hours of 1970 have no date there.
  const ScopedTimeZone shanghai("Asia/Shanghai");
  EXPECT_FALSE(StampToDate(3600));
  const auto later = StampToDate(86400);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->day, 2);
}

}  // namespace
}  // namespace velmora::testing
