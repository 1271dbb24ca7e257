/*
 * Turns calendar dates and clock times into day counts with a fraction, and back. Encoding goes
 * through the Try functions, which check their arguments and report by their result; EncodeDate
 * and EncodeTime turn a refusal into an exception. Decoding sends the value through Split, so date
 * and time round to the millisecond alike, and the date then moves to the 1970 epoch for
 * CivilFromDays.
 */
#include "rtl/DateTime.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "rtl/Exceptions.h"

namespace rtl {

namespace {

constexpr int64_t kMSecsPerDay = 86400000;
// Days from 30 December 1899 to 1 January 1970.
constexpr int64_t kUnixEpochDay = 25569;

// Splits a value into its day number and the milliseconds into that day.
// The fraction counts forward from midnight also for days before the epoch
// (-1.25 is 29 December 1899, 06:00).
void Split(TDateTime value, int64_t& day, int64_t& msecs) {
  double whole = std::trunc(value);
  day = static_cast<int64_t>(whole);
  msecs = std::llround(std::fabs(value - whole) * static_cast<double>(kMSecsPerDay));
  // Rounding can reach a full day: 1.9999999999 gives 86400000 ms, which becomes day 2 at 00:00
  // instead of hour 24.
  if (msecs >= kMSecsPerDay) {
    msecs -= kMSecsPerDay;
    day += 1;
  }
}

// Civil date of a count of days since 1 January 1970 (proleptic Gregorian).
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  // Counting from 1 March of year 0 puts the leap day last in the year. For 1970-01-01, z = 0
  // becomes 719468: era 4, doe 135080, yoe 369, doy 306, mp 10, hence day 1, month 1, year 369 +
  // 1600 + 1.
  z += 719468;
  // Division truncates toward zero; taking off 146096 first rounds negative z down, so doe stays
  // within 0 .. 146096.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  // DaysInMonth gives 0 for a month outside 1 .. 12, so the day test refuses a bad month too.
  if (year < 1 || year > 9999 || day < 1 || day > DaysInMonth(year, month)) return false;
  int64_t days = day;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  int64_t y = year - 1;
  // For 1970-01-01: 1 + 1969 * 365 + 492 - 19 + 4 = 719163, and less 693594 that is 25569, the
  // value of kUnixEpochDay.
  days += y * 365 + y / 4 - y / 100 + y / 400;
  // Day 1 is 1 January of year 1; 30 December 1899 is day 693594.
  result = static_cast<TDateTime>(days - 693594);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999) {
    return false;
  }
  int64_t msecs = ((hour * 60 + minute) * 60 + second) * int64_t{1000} + millisecond;
  result = static_cast<TDateTime>(msecs) / static_cast<TDateTime>(kMSecsPerDay);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result = 0;
  if (!TryEncodeDate(year, month, day, result))
    throw EConvertError("Invalid argument to date encode");
  return result;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  TDateTime result = 0;
  if (!TryEncodeTime(hour, minute, second, millisecond, result)) {
    throw EConvertError("Invalid argument to time encode");
  }
  return result;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  int64_t days = 0;
  int64_t msecs = 0;
  Split(value, days, msecs);
  CivilFromDays(days - kUnixEpochDay, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond) {
  int64_t days = 0;
  int64_t msecs = 0;
  Split(value, days, msecs);
  millisecond = static_cast<int>(msecs % 1000);
  second = static_cast<int>(msecs / 1000 % 60);
  minute = static_cast<int>(msecs / 60000 % 60);
  hour = static_cast<int>(msecs / 3600000);
}

TDateTime Now() {
  auto now = std::chrono::system_clock::now();
  auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  int msecs = static_cast<int>(sinceEpoch.count() % 1000);
  // The remainder takes the sign of the count, so a clock before 1970 can give a negative one,
  // which EncodeTime would refuse.
  if (msecs < 0) msecs += 1000;
  // A leap second shows as :59.
  int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         EncodeTime(local.tm_hour, local.tm_min, second, msecs);
}

}  // namespace rtl
