// String functions for unsigned-char text: overloads of the C runtime and Win32 names, so that code
// written against unsigned char buffers calls them without casts. Lengths, counts and results are
// 16-bit, so these are for short texts (names, keys, settings); longer texts use the C runtime or
// CKZLString directly. Text is bytes: comparisons are in unsigned byte order and the
// case-insensitive ones fold ASCII letters only. Comparisons return -1, 0 or 1.
//
// The overloads have C++ linkage (C linkage cannot overload a name the C runtime already owns).
#pragma once

#include <cstdint>
#include <cstring>

#include "vrnk/export.h"

// Byte length, cut to 16 bits.
VRNK_EXPORT short strlen(const unsigned char* text);
// As strlen; a null text has length 0.
VRNK_EXPORT short lstrlenA(const unsigned char* text);

VRNK_EXPORT unsigned char* strcpy(unsigned char* dest, const unsigned char* src);
VRNK_EXPORT unsigned char* strcpy(unsigned char* dest, const char* src);
VRNK_EXPORT unsigned char* strcat(unsigned char* dest, const unsigned char* src);
VRNK_EXPORT unsigned char* strcat(unsigned char* dest, const char* src);
// At most n bytes of src, the rest of the n bytes NUL-padded (no terminator when src is n or
// longer). n <= 0 copies nothing.
VRNK_EXPORT unsigned char* strncpy(unsigned char* dest, const unsigned char* src, short n);
VRNK_EXPORT unsigned char* strncpy(unsigned char* dest, const char* src, short n);
// Appends at most n bytes of src and a terminator. n <= 0 appends nothing.
VRNK_EXPORT unsigned char* strncat(unsigned char* dest, const unsigned char* src, short n);
VRNK_EXPORT unsigned char* strncat(unsigned char* dest, const char* src, short n);

// Copy / append; a null dest or src does nothing and returns null.
VRNK_EXPORT unsigned char* lstrcpyA(unsigned char* dest, const unsigned char* src);
VRNK_EXPORT unsigned char* lstrcpyA(unsigned char* dest, const char* src);
VRNK_EXPORT unsigned char* lstrcatA(unsigned char* dest, const unsigned char* src);
VRNK_EXPORT unsigned char* lstrcatA(unsigned char* dest, const char* src);
// Copies at most n - 1 bytes and always terminates (n >= 1); n <= 0 writes nothing.
VRNK_EXPORT unsigned char* lstrcpynA(unsigned char* dest, const unsigned char* src, short n);
VRNK_EXPORT unsigned char* lstrcpynA(unsigned char* dest, const char* src, short n);

// Case-sensitive byte comparison.
VRNK_EXPORT short strcmp(const unsigned char* a, const unsigned char* b);
VRNK_EXPORT short strcmp(const unsigned char* a, const char* b);
VRNK_EXPORT short strcmp(const char* a, const unsigned char* b);
VRNK_EXPORT short lstrcmpA(const unsigned char* a, const unsigned char* b);
VRNK_EXPORT short lstrcmpA(const unsigned char* a, const char* b);
// Comparison ignoring the case of ASCII letters.
VRNK_EXPORT short strcmpi(const unsigned char* a, const unsigned char* b);
VRNK_EXPORT short strcmpi(const unsigned char* a, const char* b);
VRNK_EXPORT short strcmpi(const char* a, const unsigned char* b);
VRNK_EXPORT short lstrcmpiA(const unsigned char* a, const unsigned char* b);
VRNK_EXPORT short lstrcmpiA(const unsigned char* a, const char* b);
VRNK_EXPORT short lstrcmpiA(const char* a, const unsigned char* b);
VRNK_EXPORT short stricmp(const unsigned char* a, const unsigned char* b);
VRNK_EXPORT short stricmp(const unsigned char* a, const char* b);
VRNK_EXPORT short stricmp(const char* a, const unsigned char* b);

// First occurrence of a byte or a text; null when absent. Searching for 0 finds the terminator.
VRNK_EXPORT unsigned char* strchr(const unsigned char* text, unsigned char ch);
VRNK_EXPORT unsigned char* strchr(const unsigned char* text, char ch);
VRNK_EXPORT unsigned char* strstr(const unsigned char* text, const unsigned char* sub);
VRNK_EXPORT unsigned char* strstr(const unsigned char* text, const char* sub);

// Decimal conversions as the C runtime's; values beyond 32 bits saturate before atoi cuts its
// result to 16 bits.
VRNK_EXPORT short atoi(const unsigned char* text);
VRNK_EXPORT int32_t atol(const unsigned char* text);
// Text of value in radix 2 to 36 (lower-case digits): radix 10 is signed, other radixes show the
// value as an unsigned 32-bit number (-1 in radix 16 is "ffffffff"). An unknown radix gives "".
// The buffer holds at least 33 bytes.
VRNK_EXPORT unsigned char* itoa(short value, unsigned char* buffer, short radix);
