// Date-time values: days since 30 December 1899, the fraction being the time.
#pragma once

#include <cstdint>

namespace rtl {

using TDateTime = double;

bool IsLeapYear(int year);  // Gregorian rule
int DaysInMonth(int year, int month);

// Raise EConvertError on an invalid date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result);

void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);

// The current local date and time.
TDateTime Now();

}  // namespace rtl
