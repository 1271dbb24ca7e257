/*
 * Checks the conversion between calendar fields and TDateTime, a floating-point count of days
 * whose fraction is the time of day. Tables cover which fields are accepted, fixed day numbers pin
 * the epoch, and a sweep over the calendar encodes and decodes each date. The remaining tests
 * cover rounding and the clock.
 */
#include <gtest/gtest.h>

#include <string>

#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"

namespace {

struct DateCase {
  int year, month, day;
  bool valid;
};

// Century years are leap years only when divisible by 400, so 2000 has a February 29 and 1900 and
// 2100 do not. Years run from 1 to 9999, and the rows on either side of both ends show the limits.
const DateCase kDateCases[] = {
    {1900, 2, 29, false}, {1984, 2, 29, true},  {2000, 2, 29, true},  {2100, 2, 29, false},
    {2023, 2, 29, false}, {2024, 2, 28, true},  {2024, 1, 0, false},  {2024, 1, 31, true},
    {2024, 1, 32, false}, {2024, 4, 31, false}, {2024, 0, 1, false},  {2024, 13, 1, false},
    {2024, 12, 31, true}, {1, 1, 1, true},      {9999, 12, 31, true}, {0, 12, 31, false},
    {10000, 1, 1, false},
};

TEST(DateTime, DateValidation) {
  for (const DateCase& c : kDateCases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                 std::to_string(c.day));
    rtl::TDateTime value = 0;
    // The Try form reports a bad date through its result, while EncodeDate throws; both must agree
    // on each row.
    EXPECT_EQ(rtl::TryEncodeDate(c.year, c.month, c.day, value), c.valid);
    if (c.valid) {
      EXPECT_NO_THROW(rtl::EncodeDate(c.year, c.month, c.day));
      continue;
    }
    try {
      rtl::EncodeDate(c.year, c.month, c.day);
      // Reached only if EncodeDate accepted a date that the table calls invalid.
      ADD_FAILURE() << "no error";
    } catch (const rtl::EConvertError& e) {
      EXPECT_EQ(e.Message(), "Invalid argument to date encode");
    }
  }
}

struct TimeCase {
  int hour, minute, second, msec;
  bool valid;
};

// Each field is tried at its first value out of range. Second 60 is refused as well, so leap
// seconds cannot be encoded.
const TimeCase kTimeCases[] = {
    {0, 0, 0, 0, true},    {23, 59, 59, 0, true},   {23, 59, 59, 999, true},
    {24, 0, 0, 0, false},  {12, 60, 0, 0, false},   {12, 0, 60, 0, false},
    {12, 0, 62, 0, false}, {12, 0, 0, 1000, false}, {-1, 0, 0, 0, false},
};

TEST(DateTime, TimeValidation) {
  for (const TimeCase& c : kTimeCases) {
    SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute) + ":" +
                 std::to_string(c.second) + "." + std::to_string(c.msec));
    rtl::TDateTime value = 0;
    EXPECT_EQ(rtl::TryEncodeTime(c.hour, c.minute, c.second, c.msec, value), c.valid);
    if (c.valid) continue;
    try {
      rtl::EncodeTime(c.hour, c.minute, c.second, c.msec);
      ADD_FAILURE() << "no error";
    } catch (const rtl::EConvertError& e) {
      EXPECT_EQ(e.Message(), "Invalid argument to time encode");
    }
  }
}

// Day 0 is 1899-12-30, and earlier dates are negative. From 1900-01-01, day 2, to 2000-01-01 there
// are 100 years with 24 leap days: 2 + 36500 + 24 = 36526.
TEST(DateTime, DayNumbers) {
  EXPECT_EQ(rtl::EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(rtl::EncodeDate(1900, 1, 1), 2.0);
  EXPECT_EQ(rtl::EncodeDate(2000, 1, 1), 36526.0);
  EXPECT_EQ(rtl::EncodeDate(1899, 12, 29), -1.0);
  EXPECT_EQ(rtl::EncodeTime(12, 0, 0, 0), 0.5);
}

// Every day of the calendar, at midnight and at its last millisecond and
// second, decodes back to itself.
TEST(DateTime, EveryDayDecodesBack) {
  for (int year = 1; year <= 9999; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= rtl::DaysInMonth(year, month); ++day) {
        rtl::TDateTime date = rtl::EncodeDate(year, month, day);
        int y = 0, m = 0, d = 0;
        rtl::DecodeDate(date, y, m, d);
        // FAIL leaves the test at the first wrong day, rather than reporting millions of them.
        if (y != year || m != month || d != day) {
          FAIL() << year << "-" << month << "-" << day << " decodes as " << y << "-" << m << "-"
                 << d;
        }
        // The times of day are tried for 1900 to 2200 only; the other years are checked at
        // midnight.
        if (year < 1900 || year > 2200) continue;
        for (rtl::TDateTime time :
             {rtl::EncodeTime(23, 59, 59, 0), rtl::EncodeTime(23, 59, 59, 999)}) {
          rtl::TDateTime value = date + time;
          int h = 0, n = 0, s = 0, ms = 0;
          rtl::DecodeDate(value, y, m, d);
          rtl::DecodeTime(value, h, n, s, ms);
          // Milliseconds are not compared. What matters is that 23:59:59.999 does not spill into
          // the next second, and with it the next day.
          if (y != year || m != month || d != day || h != 23 || n != 59 || s != 59) {
            FAIL() << year << "-" << month << "-" << day << " 23:59:59 decodes as " << y << "-" << m
                   << "-" << d << " " << h << ":" << n << ":" << s;
          }
        }
      }
    }
  }
}

// Decodes date and time by separate calls, so a value rounded up to midnight shows whether both
// moved to the new day together.
std::string Stamp(rtl::TDateTime value) {
  int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
  rtl::DecodeDate(value, y, m, d);
  rtl::DecodeTime(value, h, n, s, ms);
  return rtl::Format("%04d-%02d-%02d %02d:%02d:%02d.%03d", y, m, d, h, n, s, ms);
}

// For -1.25 the whole part gives day -1, December 29, and the fraction 0.25 is added as six hours.
// Rounding down to -2 would instead give December 28 at 18:00.
TEST(DateTime, DecodeRoundsToTheMillisecond) {
  rtl::TDateTime lastSecond = rtl::EncodeDate(2107, 12, 31) + rtl::EncodeTime(23, 59, 59, 0);
  EXPECT_EQ(Stamp(lastSecond), "2107-12-31 23:59:59.000");
  EXPECT_EQ(Stamp(rtl::EncodeDate(2107, 12, 31) + rtl::EncodeTime(23, 59, 59, 999)),
            "2107-12-31 23:59:59.999");
  // Less than half a millisecond before midnight rounds into the next day.
  EXPECT_EQ(Stamp(rtl::EncodeDate(2107, 12, 30) + (86400000.0 - 0.4) / 86400000.0),
            "2107-12-31 00:00:00.000");
  // Before the epoch the fraction still counts forward from midnight.
  EXPECT_EQ(Stamp(-1.25), "1899-12-29 06:00:00.000");
}

TEST(DateTime, NowIsADateOfOurTime) {
  int y = 0, m = 0, d = 0;
  rtl::DecodeDate(rtl::Now(), y, m, d);
  EXPECT_GE(y, 2024);
  EXPECT_LE(y, 2200);
}

}  // namespace
