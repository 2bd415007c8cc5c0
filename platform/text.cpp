// Byte-transparent text functions (see text.h).
#include "platform/text.h"

namespace platform {

// Folds, compares and converts text byte by byte, without a locale. The case-insensitive
// comparisons share one bounded loop, and both UTF-8 functions decode through nextCodePoint, so
// the length measured first matches the bytes written afterwards. A caller sizes its buffer with
// utf8LengthOfWide, then fills it with wideToUtf8.
void upperInPlace(char* text) {
  for (; *text; ++text) *text = toUpperAscii(*text);
}

void lowerInPlace(char* text) {
  for (; *text; ++text) *text = toLowerAscii(*text);
}

int compare(const char* a, const char* b) {
  // As signed chars, bytes from 0x80 up would be negative and sort before the ASCII letters.
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  while (*x && *x == *y) ++x, ++y;
  return int(*x) - int(*y);
}

int compareNoCaseN(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(toLowerAscii(a[i]));
    const auto y = static_cast<unsigned char>(toLowerAscii(b[i]));
    // Equal zero bytes return 0 here, so the loop ends at the terminator even when n is SIZE_MAX.
    if (x != y || x == 0) return int(x) - int(y);
  }
  return 0;
}

int compareNoCase(const char* a, const char* b) { return compareNoCaseN(a, b, SIZE_MAX); }

size_t wideLength(const uint16_t* wide) {
  size_t n = 0;
  if (wide)
    while (wide[n]) ++n;
  return n;
}

namespace {

// Decodes the code point at wide[i], advancing i past it.
uint32_t nextCodePoint(const uint16_t* wide, size_t units, size_t& i) {
  const uint32_t u = wide[i++];
  // A pair takes two units: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
  if (u >= 0xD800 && u <= 0xDBFF && i < units && wide[i] >= 0xDC00 && wide[i] <= 0xDFFF)
    return 0x10000 + ((u - 0xD800) << 10) + (wide[i++] - 0xDC00);
  // Only the lone surrogate is consumed; the unit after it is decoded on its own.
  if (u >= 0xD800 && u <= 0xDFFF) return 0xFFFD;
  return u;
}

// These limits must stay equal to the branches of wideToUtf8, or a buffer sized by them overflows.
size_t utf8Size(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

}  // namespace

size_t utf8LengthOfWide(const uint16_t* wide, size_t units) {
  size_t n = 0;
  for (size_t i = 0; i < units;) n += utf8Size(nextCodePoint(wide, units, i));
  return n;
}

size_t wideToUtf8(const uint16_t* wide, size_t units, char* out) {
  auto* o = reinterpret_cast<unsigned char*>(out);
  for (size_t i = 0; i < units;) {
    const uint32_t cp = nextCodePoint(wide, units, i);
    if (cp < 0x80) {
      *o++ = static_cast<unsigned char>(cp);
    } else if (cp < 0x800) {
      *o++ = static_cast<unsigned char>(0xC0 | (cp >> 6));
      *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *o++ = static_cast<unsigned char>(0xE0 | (cp >> 12));
      *o++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else {
      *o++ = static_cast<unsigned char>(0xF0 | (cp >> 18));
      *o++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
      *o++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    }
  }
  return size_t(o - reinterpret_cast<unsigned char*>(out));
}

}  // namespace platform
