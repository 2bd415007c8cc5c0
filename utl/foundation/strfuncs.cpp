// The unsigned-char string functions. Each forwards to the C runtime or to the platform's byte
// comparisons on the same bytes seen as char.
#include "vrnk/strfuncs.h"

#include <cstdlib>

#include "platform/text.h"

namespace {

const char* c(const unsigned char* text) { return reinterpret_cast<const char*>(text); }
char* c(unsigned char* text) { return reinterpret_cast<char*>(text); }
// Drops const so that one helper serves both the C runtime's results and pointers found inside
// constant text.
unsigned char* u(const char* text) {
  return reinterpret_cast<unsigned char*>(const_cast<char*>(text));
}

// Narrowing a raw difference to short could lose it: 65536 would become 0 and read as equal.
// Reducing it to -1, 0 or 1 first prevents that.
short sign(int difference) { return difference < 0 ? -1 : difference > 0 ? 1 : 0; }

short compareBytes(const char* a, const char* b) { return sign(platform::compare(a, b)); }
short compareNoCase(const char* a, const char* b) { return sign(platform::compareNoCase(a, b)); }

// strtoll clamped to 32 bits, as atol reads a decimal number.
int32_t toInt32(const unsigned char* text) {
  // Text without a leading number gives 0. Values beyond 64 bits are already saturated by strtoll,
  // so the clamps below also cover them: "3000000000" gives 2147483647.
  const long long v = std::strtoll(c(text), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

// The length has to fit a short, so the result is meaningful up to 32,767 bytes.
short strlen(const unsigned char* text) { return static_cast<short>(std::strlen(c(text))); }
short lstrlenA(const unsigned char* text) { return text ? strlen(text) : 0; }

// As in the C runtime, dest must have room for the whole source and its NUL, and the two must not
// overlap.
unsigned char* strcpy(unsigned char* dest, const unsigned char* src) {
  return u(std::strcpy(c(dest), c(src)));
}
unsigned char* strcpy(unsigned char* dest, const char* src) { return u(std::strcpy(c(dest), src)); }
unsigned char* strcat(unsigned char* dest, const unsigned char* src) {
  return u(std::strcat(c(dest), c(src)));
}
unsigned char* strcat(unsigned char* dest, const char* src) { return u(std::strcat(c(dest), src)); }

unsigned char* strncpy(unsigned char* dest, const char* src, short n) {
  // The test keeps a negative n from becoming a huge size_t. The runtime rules hold otherwise: a
  // short source is padded with zeros, and "abcdef" with n 3 writes "abc" without a NUL.
  if (n > 0) std::strncpy(c(dest), src, size_t(n));
  return dest;
}
unsigned char* strncpy(unsigned char* dest, const unsigned char* src, short n) {
  return strncpy(dest, c(src), n);
}
unsigned char* strncat(unsigned char* dest, const char* src, short n) {
  // Here n limits the bytes taken from src, not the size of dest; a NUL is added after them, so up
  // to n + 1 bytes are written.
  if (n > 0) std::strncat(c(dest), src, size_t(n));
  return dest;
}
unsigned char* strncat(unsigned char* dest, const unsigned char* src, short n) {
  return strncat(dest, c(src), n);
}

// Unlike strcpy above, a null argument is allowed: nothing is written and the result is null.
unsigned char* lstrcpyA(unsigned char* dest, const char* src) {
  if (!dest || !src) return nullptr;
  return u(std::strcpy(c(dest), src));
}
unsigned char* lstrcpyA(unsigned char* dest, const unsigned char* src) {
  // The cast keeps a null pointer null, so the check in the char overload covers this one too.
  return lstrcpyA(dest, c(src));
}
unsigned char* lstrcatA(unsigned char* dest, const char* src) {
  if (!dest || !src) return nullptr;
  return u(std::strcat(c(dest), src));
}
unsigned char* lstrcatA(unsigned char* dest, const unsigned char* src) {
  return lstrcatA(dest, c(src));
}
// Here n is the size of dest including the NUL: "abcdef" with n 4 gives "abc", and n 1 gives an
// empty string. Unlike strncpy, the result is terminated for every positive n and not padded.
unsigned char* lstrcpynA(unsigned char* dest, const char* src, short n) {
  if (!dest || !src) return nullptr;
  if (n <= 0) return dest;
  size_t i = 0;
  for (; i + 1 < size_t(n) && src[i]; ++i) dest[i] = static_cast<unsigned char>(src[i]);
  dest[i] = 0;
  return dest;
}
unsigned char* lstrcpynA(unsigned char* dest, const unsigned char* src, short n) {
  return lstrcpynA(dest, c(src), n);
}

// The comparisons from here to stricmp differ only in argument types and in case handling; each
// returns exactly -1, 0 or 1.
short strcmp(const unsigned char* a, const unsigned char* b) { return compareBytes(c(a), c(b)); }
short strcmp(const unsigned char* a, const char* b) { return compareBytes(c(a), b); }
short strcmp(const char* a, const unsigned char* b) { return compareBytes(a, c(b)); }
short lstrcmpA(const unsigned char* a, const unsigned char* b) { return compareBytes(c(a), c(b)); }
short lstrcmpA(const unsigned char* a, const char* b) { return compareBytes(c(a), b); }

short strcmpi(const unsigned char* a, const unsigned char* b) { return compareNoCase(c(a), c(b)); }
short strcmpi(const unsigned char* a, const char* b) { return compareNoCase(c(a), b); }
short strcmpi(const char* a, const unsigned char* b) { return compareNoCase(a, c(b)); }
short lstrcmpiA(const unsigned char* a, const unsigned char* b) {
  return compareNoCase(c(a), c(b));
}
short lstrcmpiA(const unsigned char* a, const char* b) { return compareNoCase(c(a), b); }
short lstrcmpiA(const char* a, const unsigned char* b) { return compareNoCase(a, c(b)); }
short stricmp(const unsigned char* a, const unsigned char* b) { return compareNoCase(c(a), c(b)); }
short stricmp(const unsigned char* a, const char* b) { return compareNoCase(c(a), b); }
short stricmp(const char* a, const unsigned char* b) { return compareNoCase(a, c(b)); }

// Searching for 0 finds the terminating NUL; a character that does not occur gives null. The
// result points into text, although const is gone.
unsigned char* strchr(const unsigned char* text, unsigned char ch) {
  return u(std::strchr(c(text), ch));
}
unsigned char* strchr(const unsigned char* text, char ch) {
  // The cast selects the unsigned char overload; without it the call would resolve to this
  // function again and recurse without end.
  return strchr(text, static_cast<unsigned char>(ch));
}
unsigned char* strstr(const unsigned char* text, const char* sub) {
  return u(std::strstr(c(text), sub));
}
unsigned char* strstr(const unsigned char* text, const unsigned char* sub) {
  return strstr(text, c(sub));
}

// Clamped to 32 bits first, then cut to the low 16: "70000" gives 4464.
short atoi(const unsigned char* text) { return static_cast<short>(toInt32(text)); }
int32_t atol(const unsigned char* text) { return toInt32(text); }

// An unsupported radix gives an empty string. The buffer needs up to 33 bytes, for the 32 binary
// digits of a negative value and the NUL.
unsigned char* itoa(short value, unsigned char* buffer, short radix) {
  if (radix < 2 || radix > 36) {
    buffer[0] = 0;
    return buffer;
  }
  // Only radix 10 has a minus sign: -1 gives "-1" there but "ffffffff" in radix 16. Negating after
  // widening also handles -32768.
  const bool negative = radix == 10 && value < 0;
  // The value widened to 32 bits, seen unsigned (two's complement) for the other radixes.
  uint32_t rest = negative ? uint32_t(-int32_t(value)) : uint32_t(int32_t(value));
  char digits[33];
  int n = 0;
  // The body runs at least once, so 0 gives "0". Digits come out lowest first, 26 in radix 16 as
  // 'a' then '1', and are copied in reverse below.
  do {
    const uint32_t d = rest % uint32_t(radix);
    digits[n++] = char(d < 10 ? '0' + d : 'a' + d - 10);
    rest /= uint32_t(radix);
  } while (rest);
  unsigned char* out = buffer;
  if (negative) *out++ = '-';
  while (n) *out++ = static_cast<unsigned char>(digits[--n]);
  *out = 0;
  return buffer;
}
