// Decimal texts of the numeric values: digit-string arithmetic, kept exact, bounded in length.
#include "decimal.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>

namespace vrnk::dt {

namespace {

bool isDigit(char c) { return unsigned(static_cast<unsigned char>(c)) - '0' <= 9; }

// Marks every byte of a word that is no digit (and maybe bytes after it): a byte is a digit when
// its high half is 3 and adding 6 keeps it there. A carry only leaves a byte that is no digit, so
// the first marked byte is the first non-digit.
inline uint64_t nonDigitMarks(const char* at) {
  constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u, kThrees = 0x3030303030303030u;
  constexpr uint64_t kSixes = 0x0606060606060606u;
  uint64_t v;
  std::memcpy(&v, at, 8);
  return ((v & kHigh) ^ kThrees) | (((v + kSixes) & kHigh) ^ kThrees);
}

// The first byte from `p` on that is no digit, or `end`; the text starts at `begin`, and its
// bytes before `p` are digits or ASCII signs. Eight bytes at a time; a tail shorter than a word
// is read within the text's last eight bytes when it has that many.
inline const char* skipDigits(const char* begin, const char* p, const char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    for (; end - p >= 8; p += 8) {
      if (const uint64_t marks = nonDigitMarks(p)) return p + std::countr_zero(marks) / 8;
    }
    if (p < end && end - begin >= 8) {
      // The word ends at `end`; the bytes before `p` in it are shifted out.
      const uint64_t marks = nonDigitMarks(end - 8) >> (8 * (8 - (end - p)));
      return marks == 0 ? end : p + std::countr_zero(marks) / 8;
    }
  }
  while (p < end && isDigit(*p)) ++p;
  return p;
}

// An optional exponent at text[i], (e|E)[+|-]digits: moves i past it and sets exponent, 0 when
// there is none. The exponent stops growing at 10^9, far beyond any power of ten the texts can
// hold, so it never overflows. False for an exponent without digits.
bool exponentPart(std::string_view text, size_t& i, int64_t& exponent) {
  exponent = 0;
  if (i >= text.size() || (text[i] != 'e' && text[i] != 'E')) return true;
  ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  size_t digits = 0;
  while (i < text.size() && isDigit(text[i])) {
    if (exponent < 1000000000) exponent = exponent * 10 + (text[i] - '0');
    ++i, ++digits;
  }
  if (negative) exponent = -exponent;
  return digits > 0;
}

void stripLeadingZeros(std::string& digits) {
  size_t i = 0;
  while (i < digits.size() && digits[i] == '0') ++i;
  digits.erase(0, i);
}

// Compares two digit strings without leading zeros.
int compareMagnitude(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::string addMagnitude(const std::string& a, const std::string& b) {
  std::string out;
  out.reserve(std::max(a.size(), b.size()) + 1);
  int carry = 0;
  for (size_t i = 0; i < a.size() || i < b.size() || carry; ++i) {
    int s = carry;
    if (i < a.size()) s += a[a.size() - 1 - i] - '0';
    if (i < b.size()) s += b[b.size() - 1 - i] - '0';
    out.push_back(char('0' + s % 10));
    carry = s / 10;
  }
  std::string r(out.rbegin(), out.rend());
  stripLeadingZeros(r);
  return r;
}

// a - b for a >= b.
std::string subtractMagnitude(const std::string& a, const std::string& b) {
  std::string out;
  out.reserve(a.size());
  int borrow = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    int d = (a[a.size() - 1 - i] - '0') - borrow;
    if (i < b.size()) d -= b[b.size() - 1 - i] - '0';
    borrow = d < 0;
    if (d < 0) d += 10;
    out.push_back(char('0' + d));
  }
  std::string r(out.rbegin(), out.rend());
  stripLeadingZeros(r);
  return r;
}

// Both numbers at the larger scale of the two.
void align(Decimal& a, Decimal& b) {
  if (a.scale < b.scale) {
    if (!a.digits.empty()) a.digits.append(size_t(b.scale - a.scale), '0');
    a.scale = b.scale;
  } else if (b.scale < a.scale) {
    if (!b.digits.empty()) b.digits.append(size_t(a.scale - b.scale), '0');
    b.scale = a.scale;
  }
}

Decimal parsedOrZero(std::string_view text) {
  Decimal d;
  if (!text.empty() && !parseDecimal(text, d)) d = Decimal{};
  return d;
}

bool finish(const Decimal& d, std::string& out) {
  out = plainText(d);
  return out.size() <= kMaxDecimalText;
}

bool addSigned(Decimal a, Decimal b, std::string& out) {
  align(a, b);
  Decimal r;
  r.scale = a.scale;
  if (a.negative == b.negative) {
    r.negative = a.negative;
    r.digits = addMagnitude(a.digits, b.digits);
  } else if (compareMagnitude(a.digits, b.digits) >= 0) {
    r.negative = a.negative;
    r.digits = subtractMagnitude(a.digits, b.digits);
  } else {
    r.negative = b.negative;
    r.digits = subtractMagnitude(b.digits, a.digits);
  }
  if (r.digits.empty()) r.negative = false;
  return finish(r, out);
}

}  // namespace

bool parseDecimal(std::string_view text, Decimal& out) {
  size_t i = 0;
  Decimal d;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) d.negative = text[i++] == '-';
  size_t mantissaDigits = 0;
  int64_t fraction = 0;
  while (i < text.size() && isDigit(text[i])) {
    d.digits.push_back(text[i++]);
    ++mantissaDigits;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) {
      d.digits.push_back(text[i++]);
      ++mantissaDigits;
      ++fraction;
    }
  }
  if (mantissaDigits == 0 || mantissaDigits > kMaxDecimalText) return false;
  int64_t exponent = 0;
  if (!exponentPart(text, i, exponent) || i != text.size()) return false;
  // A scale beyond the bound is a plain form that could never fit.
  const int64_t scale = fraction - exponent;
  if (scale > int64_t(kMaxDecimalText) || scale < -int64_t(kMaxDecimalText)) return false;
  d.scale = int32_t(scale);
  stripLeadingZeros(d.digits);
  if (d.digits.empty()) d.negative = false;
  out = std::move(d);
  return true;
}

std::string plainText(const Decimal& d) {
  std::string out;
  if (d.negative && !d.digits.empty()) out.push_back('-');
  const std::string digits = d.digits.empty() ? std::string("0") : d.digits;
  if (d.scale <= 0) {
    out += digits;
    if (!d.digits.empty()) out.append(size_t(-int64_t(d.scale)), '0');
    return out;
  }
  const size_t scale = size_t(d.scale);
  if (digits.size() > scale) {
    out.append(digits, 0, digits.size() - scale);
    out.push_back('.');
    out.append(digits, digits.size() - scale, scale);
  } else {
    out += "0.";
    out.append(scale - digits.size(), '0');
    out += digits;
  }
  return out;
}

bool isPlainDecimal(std::string_view text) {
  if (text.empty() || text.size() > kMaxDecimalText) return false;
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = *p == '-';
  if (negative) ++p;
  if (p == end || !isDigit(*p)) return false;
  const char* const digits = p;
  if (*p++ != '0') p = skipDigits(text.data(), p, end);
  if (p < end) {
    if (*p != '.' || p + 1 == end) return false;
    if (skipDigits(text.data(), p + 1, end) != end) return false;
  }
  if (!negative) return true;
  // A negative number must not be zero.
  for (p = digits; p < end; ++p) {
    if (*p != '0' && *p != '.') return true;
  }
  return false;
}

bool canonicalDecimal(std::string_view text, std::string& out) {
  Decimal d;
  if (!parseDecimal(text, d)) return false;
  return finish(d, out);
}

int64_t decimalToInt64(std::string_view canonical) {
  const Decimal d = parsedOrZero(canonical);
  // The integer digits: the unscaled digits without the last `scale` ones.
  std::string whole = d.digits;
  if (d.scale > 0) {
    whole = whole.size() > size_t(d.scale) ? whole.substr(0, whole.size() - size_t(d.scale)) : "";
  } else if (!whole.empty()) {
    whole.append(size_t(-int64_t(d.scale)), '0');
  }
  uint64_t magnitude = 0;
  const uint64_t limit = d.negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
  for (char c : whole) {
    const uint64_t digit = uint64_t(c - '0');
    if (magnitude > (limit - digit) / 10) {
      magnitude = limit;  // saturate
      break;
    }
    magnitude = magnitude * 10 + digit;
  }
  return d.negative ? int64_t(0 - magnitude) : int64_t(magnitude);
}

double decimalToDouble(std::string_view canonical) {
  double v = 0;
  if (!canonical.empty()) parseDoubleText(canonical, v);
  return v;
}

float decimalToFloat(std::string_view canonical) {
  float v = 0;
  if (!canonical.empty()) parseFloatText(canonical, v);
  return v;
}

namespace {
template <class F>
bool decimalFromBinary(F v, std::string& out) {
  if (!std::isfinite(v)) return false;
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return canonicalDecimal(std::string_view(buf, size_t(r.ptr - buf)), out);
}
}  // namespace

bool decimalFromDouble(double v, std::string& out) { return decimalFromBinary(v, out); }
bool decimalFromFloat(float v, std::string& out) { return decimalFromBinary(v, out); }

std::string decimalFromInt64(int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, size_t(r.ptr - buf));
}

bool addDecimal(std::string_view a, std::string_view b, std::string& out) {
  return addSigned(parsedOrZero(a), parsedOrZero(b), out);
}

bool subtractDecimal(std::string_view a, std::string_view b, std::string& out) {
  Decimal negated = parsedOrZero(b);
  if (!negated.digits.empty()) negated.negative = !negated.negative;
  return addSigned(parsedOrZero(a), negated, out);
}

int compareDecimal(std::string_view a, std::string_view b) {
  Decimal x = parsedOrZero(a), y = parsedOrZero(b);
  if (x.negative != y.negative) return x.negative ? -1 : 1;
  align(x, y);
  const int c = compareMagnitude(x.digits, y.digits);
  return x.negative ? -c : c;
}

namespace {

template <class F>
std::string binaryText(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, size_t(r.ptr - buf));
}

// Whether a text is [digits][.digits][(e|E)[+|-]digits] with a mantissa digit, and the power of
// ten of its leading digit (to tell an overflow from an underflow).
bool numberSyntax(std::string_view body, int64_t& magnitude) {
  size_t i = 0, mantissa = 0;
  int64_t leading = 0;  // digits before the point, leading zeros not counted
  int64_t zerosAfterPoint = 0;
  bool seenNonZero = false;
  while (i < body.size() && isDigit(body[i])) {
    if (body[i] != '0') seenNonZero = true;
    if (seenNonZero) ++leading;
    ++i, ++mantissa;
  }
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && isDigit(body[i])) {
      if (!seenNonZero && body[i] == '0') ++zerosAfterPoint;
      if (body[i] != '0') seenNonZero = true;
      ++i, ++mantissa;
    }
  }
  if (mantissa == 0) return false;
  int64_t exponent = 0;
  if (!exponentPart(body, i, exponent)) return false;
  magnitude = (leading > 0 ? leading : -zerosAfterPoint) + exponent;
  return i == body.size();
}

template <class F>
bool parseBinaryText(std::string_view text, F& v) {
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  F parsed = 0;
  int64_t magnitude = 0;
  if (body == "NaN") {
    parsed = std::numeric_limits<F>::quiet_NaN();
  } else if (body == "Infinity") {
    parsed = std::numeric_limits<F>::infinity();
  } else {
    // Checked first: from_chars alone would also take "inf", "nan" and hexadecimal forms.
    if (!numberSyntax(body, magnitude)) return false;
    const auto r = std::from_chars(body.data(), body.data() + body.size(), parsed,
                                   std::chars_format::general);
    if (r.ptr != body.data() + body.size()) return false;
    if (r.ec == std::errc::result_out_of_range)
      parsed = magnitude > 0 ? std::numeric_limits<F>::infinity() : F(0);
  }
  v = negative ? -parsed : parsed;
  return true;
}

}  // namespace

std::string doubleText(double v) { return binaryText(v); }
std::string floatText(float v) { return binaryText(v); }
bool parseDoubleText(std::string_view text, double& v) { return parseBinaryText(text, v); }
bool parseFloatText(std::string_view text, float& v) { return parseBinaryText(text, v); }

}  // namespace vrnk::dt
