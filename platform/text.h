// Text functions of the platform. Text is byte-transparent UTF-8: case mapping and case-insensitive
// comparison touch ASCII letters only, comparisons are in unsigned byte order, the OEM conversions
// are the identity, and wide (UTF-16) text converts to UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

inline char toUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
inline char toLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// In-place ASCII case conversion of a NUL-terminated text.
void upperInPlace(char* text);
void lowerInPlace(char* text);

// Unsigned byte comparison of NUL-terminated texts: below 0, 0 or above 0.
int compare(const char* a, const char* b);
// As compare, with ASCII letters folded to lower case.
int compareNoCase(const char* a, const char* b);
// As compareNoCase, over at most n bytes.
int compareNoCaseN(const char* a, const char* b, size_t n);

// The OEM code page is the ANSI one here: both conversions leave the text as it is.
inline void ansiToOem(char*) {}
inline void oemToAnsi(char*) {}

// Number of 16-bit units before the terminating zero.
size_t wideLength(const uint16_t* wide);
// Bytes the UTF-8 form of the first `units` units of `wide` takes (no terminator). Unpaired
// surrogates count as U+FFFD.
size_t utf8LengthOfWide(const uint16_t* wide, size_t units);
// Writes the UTF-8 form of `units` units into `out`, which must hold utf8LengthOfWide bytes;
// returns the bytes written. Writes no terminator.
size_t wideToUtf8(const uint16_t* wide, size_t units, char* out);

}  // namespace platform
