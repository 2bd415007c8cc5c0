// Date and time texts: every position is checked for a digit or its delimiter before it is read,
// and every part is range-checked before it is narrowed anywhere.
#include "datetime.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace vrnk::dt {

namespace {

// The number formed by `count` digits at `at`; false when the text is too short or one is no digit.
bool digitsAt(std::string_view text, size_t at, size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

bool charAt(std::string_view text, size_t at, char c) { return at < text.size() && text[at] == c; }

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Whether the day exists in the calendar, years 1 to 9999.
inline bool realDay(int year, int month, int day) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  return day <= kDays[month - 1] || (month == 2 && day == 29 && leapYear(year));
}

// The number of the two digits at `at`; false when either is no digit.
inline bool twoDigits(const char* at, int& value) {
  const unsigned first = unsigned(static_cast<unsigned char>(at[0])) - '0';
  const unsigned second = unsigned(static_cast<unsigned char>(at[1])) - '0';
  value = int(first * 10 + second);
  return first <= 9 && second <= 9;
}

// YYYY-MM-DD at the start of a text of at least 10 bytes.
inline bool datePart(const char* text, DateTimeParts& p) {
  int century, year;
  if (!twoDigits(text, century) || !twoDigits(text + 2, year) || text[4] != '-' ||
      !twoDigits(text + 5, p.month) || text[7] != '-' || !twoDigits(text + 8, p.day))
    return false;
  p.year = century * 100 + year;
  return realDay(p.year, p.month, p.day);
}

// HH:MM:SS at the start of at least 8 bytes.
inline bool timePart(const char* text, DateTimeParts& p) {
  return twoDigits(text, p.hour) && text[2] == ':' && twoDigits(text + 3, p.minute) &&
         text[5] == ':' && twoDigits(text + 6, p.second) && p.hour < 24 && p.minute < 60 &&
         p.second < 60;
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

}  // namespace

bool validDate(int year, int month, int day) { return realDay(year, month, day); }

bool validTime(int hour, int minute, int second) {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
}

// The parts are filled in place (a copy of a whole struct just stored is slow to load back), so
// after a refused text they hold nothing of use.
bool parseDateText(std::string_view text, DateTimeParts& parts) {
  parts = DateTimeParts{};
  return text.size() == 10 && datePart(text.data(), parts);
}

bool parseTimeText(std::string_view text, DateTimeParts& parts) {
  parts = DateTimeParts{};
  return text.size() == 8 && timePart(text.data(), parts);
}

bool parseTimestampText(std::string_view text, DateTimeParts& parts) {
  parts = DateTimeParts{};
  if (text.size() < 19 || !stampShape(text.data())) return false;
  const auto digit = [&text](size_t at) { return text[at] - '0'; };
  parts.year = digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3);
  parts.month = digit(5) * 10 + digit(6);
  parts.day = digit(8) * 10 + digit(9);
  parts.hour = digit(11) * 10 + digit(12);
  parts.minute = digit(14) * 10 + digit(15);
  parts.second = digit(17) * 10 + digit(18);
  if (!realDay(parts.year, parts.month, parts.day) || parts.hour > 23 || parts.minute > 59 ||
      parts.second > 59)
    return false;
  if (text.size() > 19) {
    const size_t digits = text.size() - 20;
    if (!charAt(text, 19, '.') || digits < 1 || digits > 9) return false;
    int fraction = 0;
    if (!digitsAt(text, 20, digits, fraction)) return false;
    static const uint32_t kScale[10] = {1000000000, 100000000, 10000000, 1000000, 100000,
                                        10000, 1000, 100, 10, 1};
    parts.nanos = uint32_t(fraction) * kScale[digits];
  }
  return true;
}

// parseTimestampText's checks without the parts, and the fraction, if any, must not end in a zero.
// The fraction's digits are checked in the text's last eight bytes at once (with the first of
// nine digits on its own), so the check does not branch on the number of digits.
bool isCanonicalTimestamp(const char* text, size_t n) {
  if (n < 19 || n > 29 || !stampShape(text)) return false;
  const auto two = [text](int at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
  const bool clock = (two(11) <= 23) & (two(14) <= 59) & (two(17) <= 59);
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
    int fraction;
    return digitsAt(std::string_view(text, n), 20, digits, fraction);
  }
}

std::string dateText(const DateTimeParts& p) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
  return buf;
}

std::string timeText(const DateTimeParts& p) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.hour, p.minute, p.second);
  return buf;
}

std::string timestampText(const DateTimeParts& p) {
  std::string out = dateText(p) + ' ' + timeText(p);
  if (p.nanos > 0 && p.nanos < 1000000000u) {
    char buf[16];
    std::snprintf(buf, sizeof buf, ".%09u", unsigned(p.nanos));
    std::string fraction = buf;
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  return out;
}

}  // namespace vrnk::dt
