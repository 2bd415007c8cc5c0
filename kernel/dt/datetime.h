// Date and time texts of the value classes: strict parsing with bounds and digit checks, calendar
// validation and the canonical forms. Private to the value-type library.
//
//   date       YYYY-MM-DD                     year 0001-9999, a real calendar day
//   time       HH:MM:SS                       hour 00-23, minute and second 00-59
//   timestamp  YYYY-MM-DD HH:MM:SS[.fffffffff]  1 to 9 fraction digits; canonical form without
//                                             trailing zeros and without a zero fraction
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vrnk::dt {

struct DateTimeParts {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
  uint32_t nanos = 0;
};

bool validDate(int year, int month, int day);
bool validTime(int hour, int minute, int second);

// Each fills `parts` from a valid text; after a refused one they hold nothing of use.
bool parseDateText(std::string_view text, DateTimeParts& parts);
bool parseTimeText(std::string_view text, DateTimeParts& parts);
bool parseTimestampText(std::string_view text, DateTimeParts& parts);
// Whether a text is a valid timestamp in the canonical form (no fraction, or one that does not end
// in a zero).
bool isCanonicalTimestamp(const char* text, size_t n);

std::string dateText(const DateTimeParts& parts);
std::string timeText(const DateTimeParts& parts);
std::string timestampText(const DateTimeParts& parts);

}  // namespace vrnk::dt
