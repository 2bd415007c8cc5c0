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
