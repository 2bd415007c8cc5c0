// The library's string table and the length-limited comparisons.
#include "vrnk/strresource.h"

#include <algorithm>
#include <cstring>

#include "platform/text.h"

namespace {

struct Resource {
  int id;
  const char* text;
};

// The month block: the short header (one count byte, 24), then the 24 names, each zero-terminated.
constexpr char kMonthBlock[] =
    "\x18"
    "Jan\0Feb\0Mar\0Apr\0May\0Jun\0Jul\0Aug\0Sep\0Oct\0Nov\0Dec\0"
    "January\0February\0March\0April\0May\0June\0July\0August\0September\0October\0November\0"
    "December";

// KZLgetString searches from the top, so the order is free, but an id entered twice would only
// ever deliver its first text.
constexpr Resource kStrings[] = {
    {IDS_OPENING_DATABASE, "Opening the database '%s' ..."},
    {IDS_CONNECT_ERROR, "Error connecting to server."},
    {IDS_NO_MEMORY, "Insufficient memory"},
    {IDS_MESSAGE_TITLE, "Varnisk Message"},
    {IDS_LOGGING_ON, "Logging onto the server '%s'"},
    {IDS_MONTH_BLOCK, kMonthBlock},
    {201, "January"},
    {202, "February"},
    {203, "March"},
    {204, "April"},
    {205, "May"},
    {206, "June"},
    {207, "July"},
    {208, "August"},
    {209, "September"},
    {210, "October"},
    {211, "November"},
    {212, "December"},
};

// Longest text a resource read delivers.
constexpr size_t kResourceBuffer = 257;

short sign(int r) { return short(r < 0 ? -1 : r > 0 ? 1 : 0); }

// Null counts as an empty text, so null and "" are equal. The limit matters only when n is below
// at least one of the lengths; otherwise the full texts are compared.
short compareLimited(const unsigned char* a, const unsigned char* b, unsigned short n, bool noCase) {
  const char* x = a ? reinterpret_cast<const char*>(a) : "";
  const char* y = b ? reinterpret_cast<const char*>(b) : "";
  const size_t lx = std::strlen(x);
  const size_t ly = std::strlen(y);
  if (n < lx || n < ly) {
    // Both texts cut after the same k bytes.
    const size_t k = std::min({size_t(n), lx, ly});
    // With n 2, "abcd" and "abx" are equal on two bytes, and "a" and "abc" are equal on one. With
    // n 3 the latter pair takes the full comparison below, where the lengths count.
    return sign(noCase ? platform::compareNoCaseN(x, y, k) : std::memcmp(x, y, k));
  }
  return sign(noCase ? platform::compareNoCase(x, y) : platform::compare(x, y));
}

}  // namespace

// An unknown id gives an empty string, not an error, so a caller cannot tell it from an empty
// text.
CKZLString KZLgetString(int id) {
  for (const Resource& r : kStrings) {
    if (r.id == id) {
      // One byte of the buffer size is reserved for the NUL, so at most 256 bytes are delivered.
      const size_t n = strnlen(r.text, kResourceBuffer - 1);
      return CKZLString(r.text, int(n));
    }
  }
  return CKZLString();
}

// Case-sensitive; like lstrncmpi below, it returns exactly -1, 0 or 1.
short lstrncmp(const unsigned char* a, const unsigned char* b, unsigned short n) {
  return compareLimited(a, b, n, false);
}

short lstrncmpi(const unsigned char* a, const unsigned char* b, unsigned short n) {
  return compareLimited(a, b, n, true);
}
