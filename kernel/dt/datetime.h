// Date and time texts of the value classes: strict parsing with bounds and digit checks, calendar
// validation and the canonical forms. Private to the value-type library.
//
//   date       YYYY-MM-DD                     year 0001-9999, a real calendar day
//   time       HH:MM:SS                       hour 00-23, minute and second 00-59
//   timestamp  YYYY-MM-DD HH:MM:SS[.fffffffff]  1 to 9 fraction digits; canonical form without
//                                             trailing zeros and without a zero fraction
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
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

std::string dateText(const DateTimeParts& parts);
std::string timeText(const DateTimeParts& parts);
std::string timestampText(const DateTimeParts& parts);

// Inline helpers of the checks, and the canonical check of a timestamp read, which the value
// reader inlines.
inline bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Whether the day exists in the calendar, years 1 to 9999.
inline bool realDay(int year, int month, int day) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  return day <= kDays[month - 1] || (month == 2 && day == 29 && leapYear(year));
}

// The eight bytes of a text as one little-endian word.
constexpr uint64_t wordOf(const char (&text)[9]) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | uint8_t(text[i]);
  return v;
}

// Whether the first 19 bytes have the shape "dddd-dd-dd dd:dd:dd" (d a digit). Eight bytes at a
// time: each word less its template ("0" for a digit, else the delimiter) leaves a digit's value
// and zero for the right delimiter, so every byte must be at most 9.
inline bool stampShape(const char* text) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kHighBits = 0x8080808080808080u, kAbove9 = 0x7676767676767676u;
    const auto fits = [text](int at, uint64_t pattern) {
      uint64_t v;
      std::memcpy(&v, text + at, 8);
      const uint64_t x = v ^ pattern;
      return ((x + kAbove9) | x) & kHighBits;
    };
    return (fits(0, wordOf("0000-00-")) | fits(8, wordOf("00 00:00")) |
            fits(11, wordOf("00:00:00"))) == 0;
  } else {
    static const char kShape[] = "0000-00-00 00:00:00";
    for (int i = 0; i < 19; ++i) {
      if (kShape[i] == '0' ? unsigned(static_cast<unsigned char>(text[i])) - '0' > 9
                           : text[i] != kShape[i])
        return false;
    }
    return true;
  }
}

// Whether a text is a valid timestamp in the canonical form: parseTimestampText's checks without
// the parts, and a fraction, if any, that does not end in a zero. The fraction's digits are
// checked in the text's last eight bytes at once (with the first of nine digits on its own), so
// the check does not branch on the number of digits.
[[gnu::always_inline]] inline bool isCanonicalTimestamp(const char* text, size_t n) {
  if (n < 19 || n > 29 || !stampShape(text)) return false;
  const auto two = [text](int at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
  const bool clock = two(11) <= 23 && two(14) <= 59 && two(17) <= 59;
  if (!clock || !realDay(two(0) * 100 + two(2), two(5), two(8))) return false;
  if (n == 19) return true;
  if (n == 20 || text[19] != '.' || text[n - 1] == '0') return false;
  const size_t digits = n - 20;  // 1 to 9
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kHighBits = 0x8080808080808080u, kAbove9 = 0x7676767676767676u;
    constexpr uint64_t kZeros = 0x3030303030303030u;
    uint64_t v;
    std::memcpy(&v, text + n - 8, 8);  // n >= 21: within the text
    const uint64_t x = v ^ kZeros;
    // The bytes of the fraction are the word's high ones.
    const uint64_t fraction = digits >= 8 ? ~uint64_t(0) : ~uint64_t(0) << (8 * (8 - digits));
    return (((x + kAbove9) | x) & kHighBits & fraction) == 0 &&
           (digits < 9 || unsigned(static_cast<unsigned char>(text[20])) - '0' <= 9);
  } else {
    for (size_t i = 20; i < n; ++i) {
      if (unsigned(static_cast<unsigned char>(text[i])) - '0' > 9) return false;
    }
    return true;
  }
}

}  // namespace vrnk::dt
