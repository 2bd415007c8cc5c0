// Decimal texts: parsing, the plain form, exact addition, subtraction and comparison, and the
// conversions to and from binary numbers. Private to the value-type library.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vrnk::dt {

// Longest plain decimal text accepted or produced; a longer one is refused as invalid.
inline constexpr size_t kMaxDecimalText = 400;

// A decimal number: unscaled digits (no leading zeros; empty for zero) times 10^-scale.
struct Decimal {
  bool negative = false;
  std::string digits;
  int32_t scale = 0;
};

// Accepts [+|-] digits [. digits] [(e|E) [+|-] digits] with at least one mantissa digit.
bool parseDecimal(std::string_view text, Decimal& out);
// The plain form: no exponent, the scale kept ("12.50", "0.000", "-0.5"); zero has no sign.
std::string plainText(const Decimal& d);
// Whether a text is already a plain form: [-](0|[1-9][0-9]*)[.[0-9]+], not a negative zero, not
// too long.
bool isPlainDecimal(std::string_view text);
// isPlainDecimal for texts of 8 to 16 bytes on a little-endian host, inline and without a branch
// on where the point stands: both ends of the text as words, its non-digits as one bit mask.
inline bool isShortPlainDecimal(const char* t, size_t n) {
  // Bit i set for every byte i of the word at `at` that is no digit, each byte on its own.
  const auto nonDigits = [](const char* at) {
    constexpr uint64_t kZeros = 0x3030303030303030u, kLow7 = 0x7F7F7F7F7F7F7F7Fu;
    constexpr uint64_t kAbove9 = 0x7676767676767676u, kHigh = 0x8080808080808080u;
    uint64_t v;
    std::memcpy(&v, at, 8);
    const uint64_t x = v ^ kZeros;
    const uint64_t marks = (((x & kLow7) + kAbove9) | x) & kHigh;
    // Byte i's mark (bit 8i + 7) to bit 56 + i; no two of the products meet.
    return unsigned(((marks >> 7) * 0x0102040810204080u) >> 56);
  };
  unsigned marks = nonDigits(t) | nonDigits(t + n - 8) << (n - 8);
  const size_t first = t[0] == '-' ? 1 : 0;  // the first digit
  marks &= ~unsigned(first);
  if (marks & (marks - 1)) return false;  // two non-digits besides the sign
  if (marks) {
    const auto point = size_t(__builtin_ctz(marks));
    if (t[point] != '.' || point == first || point == n - 1) return false;
  }
  // No leading zero but the one before the point (n >= 8: a next byte is there).
  if (t[first] == '0' && t[first + 1] != '.') return false;
  return !first || isPlainDecimal(std::string_view(t, n));  // negative zero: the full check
}

// parseDecimal then plainText; false when the text is no decimal or its plain form is too long.
bool canonicalDecimal(std::string_view text, std::string& out);

// Conversions of a canonical text (empty reads as 0). Integers truncate toward zero and saturate.
int64_t decimalToInt64(std::string_view canonical);
double decimalToDouble(std::string_view canonical);
float decimalToFloat(std::string_view canonical);
// The shortest text that reads back as the same number, in plain form; false for NaN and
// infinities and for values whose plain form is too long.
bool decimalFromDouble(double v, std::string& out);
bool decimalFromFloat(float v, std::string& out);
std::string decimalFromInt64(int64_t v);

// Exact sums and differences of canonical texts, with the larger scale of the two; false when
// the result's plain form is too long.
bool addDecimal(std::string_view a, std::string_view b, std::string& out);
bool subtractDecimal(std::string_view a, std::string_view b, std::string& out);
// Numeric order of two canonical texts: below 0, 0 or above 0.
int compareDecimal(std::string_view a, std::string_view b);

// Binary floating-point texts: the shortest round-trip form, "NaN", "Infinity", "-Infinity".
std::string doubleText(double v);
std::string floatText(float v);
// Reads such a text (also a plain decimal or exponent form); false when it is none.
bool parseDoubleText(std::string_view text, double& v);
bool parseFloatText(std::string_view text, float& v);

}  // namespace vrnk::dt
