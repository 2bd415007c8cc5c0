// Numeric storage: the conversion table against Java's casts (golden.txt, made once by
// data/Golden.java), the null address, the refusals, clone, and the text forms of the fixed and
// decimal classes against BigDecimal's plain forms.
#include "vrnk/numstorage.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "dttest.h"
#include "testutil.h"

namespace {

using dttest::str;

// Maps a width name from the golden table to a new storage object that the caller owns. The last
// return serves "float64" and also any name not listed above it, so a new width needs its own line
// here.
std::unique_ptr<CKZLNumberStorage> storageFor(const std::string& width) {
  if (width == "int8") return std::make_unique<CKZLInt8Storage>();
  if (width == "int16") return std::make_unique<CKZLInt16Storage>();
  if (width == "int32") return std::make_unique<CKZLInt32Storage>();
  if (width == "int64") return std::make_unique<CKZLInt64Storage>();
  if (width == "float32") return std::make_unique<CKZLFloat32Storage>();
  return std::make_unique<CKZLFloat64Storage>();
}

// Sets through the setter of `width` with a value in golden notation.
void setAs(CKZLNumberStorage& s, void* raw, const std::string& width, const std::string& value) {
  // Floating values arrive as a two-character prefix and the hex bits of the number. Copying the
  // bits rather than parsing decimal text keeps negative zero, NaN and the last digit exact.
  if (width == "float32") {
    s.setFloat32(raw, std::bit_cast<float>(uint32_t(std::stoul(value.substr(2), nullptr, 16))));
  } else if (width == "float64") {
    s.setFloat64(raw, std::bit_cast<double>(uint64_t(std::stoull(value.substr(2), nullptr, 16))));
  } else {
    // Integers are plain decimal. They are parsed at full width and then cast to the setter's
    // parameter type, so a golden input has to lie within the range of its setter to arrive
    // unchanged.
    const int64_t v = std::stoll(value);
    if (width == "int8") s.setInt8(raw, int8_t(v));
    else if (width == "int16") s.setInt16(raw, int16_t(v));
    else if (width == "int32") s.setInt32(raw, int32_t(v));
    else s.setInt64(raw, v);
  }
}

// Reads through the getter of `width`, in golden notation.
std::string getAs(CKZLNumberStorage& s, void* raw, const std::string& width) {
  // The longest text is "d:" with 16 hex digits and the terminating zero, 19 bytes in all.
  char buf[32];
  if (width == "float32") {
    const float f = s.getFloat32(raw);
    // NaN has many bit patterns, so each one is written as the single pattern Java's
    // floatToIntBits gives. Without this, two NaNs with different payloads would count as a
    // mismatch.
    std::snprintf(buf, sizeof buf, "f:%08x", std::isnan(f) ? 0x7fc00000u : std::bit_cast<uint32_t>(f));
    return buf;
  }
  if (width == "float64") {
    const double d = s.getFloat64(raw);
    std::snprintf(buf, sizeof buf, "d:%016llx",
                  std::isnan(d) ? 0x7ff8000000000000ull
                                : static_cast<unsigned long long>(std::bit_cast<uint64_t>(d)));
    return buf;
  }
  // A 64-bit variable takes the narrower results with their sign, and makes an int8 print as a
  // number rather than as a character.
  int64_t v;
  if (width == "int8") v = s.getInt8(raw);
  else if (width == "int16") v = s.getInt16(raw);
  else if (width == "int32") v = s.getInt32(raw);
  else v = s.getInt64(raw);
  return std::to_string(v);
}

// Returns the lines whose first character is `kind`, with that character still in place. A file
// that cannot be opened gives an empty list and no error, which is why the callers check the count
// first.
std::vector<std::string> goldenLines(char kind) {
  std::ifstream in(std::string(VRNK_TEST_DATA) + "/golden.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] == kind) lines.push_back(line);
  return lines;
}

TEST(NumberStorage, ConversionTableMatchesJavaCasts) {
  const auto lines = goldenLines('S');
  ASSERT_GT(lines.size(), 4000u);
  int failures = 0;
  for (const std::string& line : lines) {
    std::istringstream fields(line.substr(2));
    std::string stored, setWidth, input, getWidth, expected;
    fields >> stored >> setWidth >> input >> getWidth >> expected;
    auto storage = storageFor(stored);
    // Eight aligned bytes fit the widest storage. They are zeroed anew for each line, so no row
    // can pass on bytes left by the one before.
    alignas(8) unsigned char raw[8] = {};
    setAs(*storage, raw, setWidth, input);
    const std::string got = getAs(*storage, raw, getWidth);
    // Each mismatch is counted, but only the first 20 are printed. The count goes up only when the
    // texts differ, because && stops at the first false operand.
    if (got != expected && ++failures <= 20) ADD_FAILURE() << line << "  got " << got;
  }
  EXPECT_EQ(failures, 0);
}

TEST(NumberStorage, PinnedConversions) {
  alignas(8) unsigned char raw[8] = {};
  CKZLInt8Storage i8;
  // Narrowing keeps the low bits: 300 is 256 + 44, so 44 is left in the byte.
  i8.setInt32(raw, 300);
  EXPECT_EQ(i8.getInt8(raw), 44);
  i8.setInt8(raw, -1);
  EXPECT_EQ(i8.getInt16(raw), -1);
  CKZLInt16Storage i16;
  // Two steps: the fraction is dropped, giving -70000, and then the low 16 bits are kept, giving
  // -70000 + 65536 = -4464.
  i16.setFloat64(raw, -70000.7);
  EXPECT_EQ(i16.getInt16(raw), -4464);
  CKZLFloat32Storage f32;
  f32.setFloat64(raw, 2.9);
  EXPECT_EQ(f32.getInt32(raw), 2);
  f32.setFloat64(raw, -2.9);
  EXPECT_EQ(f32.getInt32(raw), -2);
  CKZLInt64Storage i64;
  // 2^32 + 1 has only bit 0 set in its low half, so the 32-bit getter gives 1. Wide integers are
  // cut, not saturated.
  i64.setInt64(raw, (int64_t(1) << 32) + 1);
  EXPECT_EQ(i64.getInt32(raw), 1);
}

TEST(NumberStorage, NullAddressRaisesBeforeTouchingMemory) {
  std::vector<std::unique_ptr<CKZLNumberStorage>> all;
  for (const char* w : {"int8", "int16", "int32", "int64", "float32", "float64"})
    all.push_back(storageFor(w));
  all.push_back(std::make_unique<CKZLDecimal64Storage>());
  for (auto& s : all) {
    SCOPED_TRACE(typeid(*s).name());
    EXPECT_EQ(raisedKey([&] { s->getInt8(nullptr); }), "MEMR1503");
    EXPECT_EQ(raisedKey([&] { s->getFloat64(nullptr); }), "MEMR1503");
    EXPECT_EQ(raisedKey([&] { s->getString(nullptr); }), "MEMR1503");
    EXPECT_EQ(raisedKey([&] { s->setInt64(nullptr, 1); }), "MEMR1503");
    EXPECT_EQ(raisedKey([&] { s->setFloat32(nullptr, 1.0f); }), "MEMR1503");
    EXPECT_EQ(raisedKey([&] { s->setString(nullptr, CKZLString("1")); }), "MEMR1503");
  }
}

TEST(NumberStorage, RefusalsAndClone) {
  // The address is valid here, so the key raised comes from the base class having no conversions
  // and not from the null check.
  CKZLNumberStorage base;
  alignas(8) unsigned char raw[8] = {};
  EXPECT_EQ(raisedKey([&] { base.getInt32(raw); }), "NSPT1002");
  EXPECT_EQ(raisedKey([&] { base.setFloat64(raw, 1.0); }), "NSPT1002");
  EXPECT_EQ(raisedKey([&] { base.getString(raw); }), "NSPT1002");

  CKZLString decimal;
  std::vector<std::unique_ptr<CKZLNumberStorage>> all;
  for (const char* w : {"int8", "int16", "int32", "int64", "float32", "float64"})
    all.push_back(storageFor(w));
  all.push_back(std::make_unique<CKZLDecimal64Storage>());
  for (auto& s : all) {
    // The by-value form stays the base's refusal everywhere, seen through the base.
    EXPECT_EQ(raisedKey([&] { s->setDecimal64(&decimal, CKZLString("1")); }), "NSPT1002");
    // The clone belongs to the caller. Comparing the dynamic types shows that a call through the
    // base pointer still copies the derived class.
    std::unique_ptr<CKZLNumberStorage> copy(s->clone());
    EXPECT_EQ(typeid(*copy), typeid(*s));
  }
  CKZLDecimal64Storage d;
  // The same call that is refused through a base pointer works on the concrete type. The scale
  // survives: 1.50 times 10 is written 15.0, not 15.
  d.setDecimal64(&decimal, CKZLString("1.50E+1"));
  EXPECT_EQ(str(decimal), "15.0");
}

TEST(NumberStorage, FixedWidthTexts) {
  alignas(8) unsigned char raw[8] = {};
  struct Row {
    const char* width;
    const char* in;
    const char* out;  // nullptr: refused with 4502
  };
  // Text for an integer saturates at 64 bits and is then cut to the width, so -2147483649 wraps to
  // 2147483647 in an int32. Floating texts beyond the range become Infinity, while "inf" and hex
  // forms, which strtod would take, are refused.
  const Row rows[] = {
      {"int8", "300", "44"},        {"int8", "-1", "-1"},          {"int16", "2.9", "2"},
      {"int32", "1E+3", "1000"},    {"int32", "-2147483649", "2147483647"},
      {"int64", "-9223372036854775808", "-9223372036854775808"},
      {"int64", "99999999999999999999", "9223372036854775807"},  // saturates
      {"int64", "abc", nullptr},    {"int32", "", nullptr},        {"int32", "NaN", nullptr},
      {"float64", "0.1", "0.1"},    {"float64", "-1e300", "-1e+300"},
      {"float64", "NaN", "NaN"},    {"float64", "-Infinity", "-Infinity"},
      {"float64", "1e999", "Infinity"}, {"float64", "inf", nullptr}, {"float64", "0x10", nullptr},
      {"float32", "0.1", "0.1"},    {"float32", "+2.5", "2.5"},    {"float32", "1e39", "Infinity"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.width) + " " + r.in);
    auto s = storageFor(r.width);
    std::memset(raw, 0, sizeof raw);
    if (!r.out) {
      EXPECT_EQ(raisedKey([&] { s->setString(raw, CKZLString(r.in)); }), "INVA4502");
      continue;
    }
    s->setString(raw, CKZLString(r.in));
    EXPECT_EQ(str(s->getString(raw)), r.out);
    // For these storages the decimal getter gives the same text as the string getter, NaN and
    // Infinity included.
    EXPECT_EQ(str(s->getDecimal64(raw)), r.out);
  }
}

TEST(DecimalStorage, PlainFormsMatchBigDecimal) {
  const auto lines = goldenLines('D');
  ASSERT_GT(lines.size(), 20u);
  CKZLDecimal64Storage d;
  for (const std::string& line : lines) {
    // In a line such as "D [1E+3] 1000" the bracket closes at index 7, so the text is the 4
    // characters from index 3 and the expected form starts at index 9. The brackets let a text be
    // empty or hold blanks.
    const size_t close = line.find("] ");
    const std::string text = line.substr(3, close - 3);
    const std::string expected = line.substr(close + 2);
    SCOPED_TRACE(text);
    CKZLString value;
    if (expected == "INVALID") {
      EXPECT_EQ(raisedKey([&] { d.setString(&value, CKZLString(text.c_str())); }), "INVA4502");
    } else {
      d.setString(&value, CKZLString(text.c_str()));
      EXPECT_EQ(str(d.getString(&value)), expected);
    }
  }
}

TEST(DecimalStorage, NumericConversions) {
  CKZLDecimal64Storage d;
  CKZLString v;
  d.setString(&v, CKZLString("-12.99"));
  EXPECT_EQ(d.getInt64(&v), -12);
  EXPECT_EQ(d.getInt8(&v), -12);
  EXPECT_DOUBLE_EQ(d.getFloat64(&v), -12.99);
  EXPECT_FLOAT_EQ(d.getFloat32(&v), -12.99f);
  d.setString(&v, CKZLString("300.5"));
  EXPECT_EQ(d.getInt8(&v), 44);  // truncated, then the low 8 bits
  // Too large for 64 bits, so the value stops at the lower limit instead of wrapping.
  d.setString(&v, CKZLString("-99999999999999999999"));
  EXPECT_EQ(d.getInt64(&v), std::numeric_limits<int64_t>::min());

  d.setFloat64(&v, 0.1);
  EXPECT_EQ(str(v), "0.1");
  d.setFloat64(&v, 1e20);
  EXPECT_EQ(str(v), "100000000000000000000");
  // The digits are the shortest that identify the float. Widened to double first, the value would
  // show as 0.00000010000000116860974.
  d.setFloat32(&v, 1e-7f);
  EXPECT_EQ(str(v), "0.0000001");
  d.setInt64(&v, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(str(v), "-9223372036854775808");
  // The decimal class has no text for NaN or infinity and refuses both, unlike the float storages
  // above.
  EXPECT_EQ(raisedKey([&] { d.setFloat64(&v, std::nan("")); }), "INVA4502");
  EXPECT_EQ(raisedKey([&] { d.setFloat64(&v, HUGE_VAL); }), "INVA4502");
  // Plain forms are bounded: an exponent that would make a text of thousands of digits is refused.
  EXPECT_EQ(raisedKey([&] { d.setString(&v, CKZLString("1E5000")); }), "INVA4502");
  // This exponent does not fit in 32 bits either, so the bound has to hold for negative exponents
  // of any size.
  EXPECT_EQ(raisedKey([&] { d.setString(&v, CKZLString("1E-999999999999")); }), "INVA4502");
  // An empty text is 0 to the numeric getters.
  CKZLString empty;
  EXPECT_EQ(d.getInt32(&empty), 0);
  EXPECT_EQ(d.getFloat64(&empty), 0.0);
}

}  // namespace
