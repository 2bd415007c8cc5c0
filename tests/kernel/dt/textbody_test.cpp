// Counted text bodies on the wire: every short length through one reused reader, and the checks
// the readers make on decimal, date and time texts in place, at every position of a text.
#include <gtest/gtest.h>

#include <string>

#include "dttest.h"
#include "testutil.h"
#include "vrnk/valuetypes.h"

namespace {

using dttest::str;

std::string body(const std::string& text) {
  const auto n = uint32_t(text.size());
  std::string out{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  return out + text;
}

// The encoding of a value of code `code` in column 1 with this text body.
std::string encodingOf(int code, const std::string& text) {
  return std::string{char(code), 0, 1, 0} + body(text);
}

// Reads bytes into v: "" when they are accepted whole, else the key raised.
std::string readInto(CKZLBaseType& v, std::string bytes) {
  CKZLInputStream in(1, bytes.data(), int(bytes.size()), 0);
  const std::string key = raisedKey([&] { v.read(in); });
  if (key != "nothing raised") return key;
  return in.available() == 0 ? "" : "bytes left";
}

// Lengths up and down again, so that the reader's buffer is both grown and reused.
TEST(TextBodies, EveryShortLengthRoundTripsThroughOneReader) {
  CKZLVarChar reader;
  for (int pass = 0; pass < 2; ++pass) {
    for (int step = 0; step <= 70; ++step) {
      const int n = pass == 0 ? step : 70 - step;
      std::string text;
      for (int i = 0; i < n; ++i) text.push_back(char('a' + (i * 7 + n) % 26));
      SCOPED_TRACE(std::to_string(n) + " bytes, pass " + std::to_string(pass));
      CKZLVarChar written(CKZLString(text.c_str()));
      const std::string bytes =
          dttest::encoded([&](CKZLOutputStream& out) { written.write(out, 1); });
      ASSERT_EQ(bytes, encodingOf(73, text));
      ASSERT_EQ(readInto(reader, bytes), "");
      EXPECT_EQ(str(reader.getVarChar()), text);
      EXPECT_EQ(reader.getLength(), written.getLength());
    }
  }
}

// A byte that is no digit is found wherever it stands, also the neighbours of the digits ('/' and
// ':'); plain texts stay as they came, others are brought into the plain form.
TEST(TextBodies, DecimalTextsAreCheckedAtEveryPosition) {
  CKZLNumeric v;
  for (const std::string plain : {"12345678901234567.12345678901234567", "-1234567.1234567",
                                  "1234.5678", "-12.4567"}) {
    ASSERT_EQ(readInto(v, encodingOf(83, plain)), "");
    EXPECT_EQ(str(v.getNumeric()), plain);
    for (size_t i = 0; i < plain.size(); ++i) {
      for (char bad : {'/', ':', 'x', '\xB0', '\xFA'}) {
        if ((plain[i] == '.' || plain[i] == '-') && bad != 'x') continue;
        std::string text = plain;
        text[i] = bad;
        SCOPED_TRACE(text);
        EXPECT_EQ(readInto(v, encodingOf(83, text)), "PROT2504");
      }
    }
  }
  // Every split of integer and fraction digits, with the last byte a digit or not.
  for (int whole = 1; whole <= 18; ++whole) {
    for (int fraction = 0; fraction <= 18; ++fraction) {
      std::string text = std::string(1, '9') + std::string(size_t(whole - 1), '0');
      if (fraction > 0) text += "." + std::string(size_t(fraction), '7');
      SCOPED_TRACE(text);
      ASSERT_EQ(readInto(v, encodingOf(83, text)), "");
      EXPECT_EQ(str(v.getNumeric()), text);
      text.back() = ':';
      EXPECT_EQ(readInto(v, encodingOf(83, text)), "PROT2504");
    }
  }
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"-0.000000000000", "0.000000000000"},
      {"-0.000000", "0.000000"},
      {"-00000.05", "-0.05"},
      {"01234567.5", "1234567.5"},
      {"12345678.", "12345678"},
      {".1234567", "0.1234567"},
      {"-.12345678", "-0.12345678"},
      {"-0.0000000000001", "-0.0000000000001"},
      {"000000000000012.5", "12.5"},
      {"1.5E-7", "0.00000015"},
      {"+12345678901234567890", "12345678901234567890"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in);
    ASSERT_EQ(readInto(v, encodingOf(83, r.in)), "");
    EXPECT_EQ(str(v.getNumeric()), r.out);
  }
}

TEST(TextBodies, DateAndTimeTextsAreCheckedWhole) {
  const struct {
    int code;
    const char* in;
    const char* out;  // null: refused
  } rows[] = {
      {77, "2024-02-29 23:59:59.123456789", "2024-02-29 23:59:59.123456789"},
      {77, "2000-02-29 00:00:00.5", "2000-02-29 00:00:00.5"},
      {77, "2024-01-01 00:00:00.500", "2024-01-01 00:00:00.5"},
      {77, "2024-01-01 00:00:00.000", "2024-01-01 00:00:00"},
      {77, "1900-02-29 00:00:00", nullptr},
      {77, "2023-04-31 00:00:00", nullptr},
      {77, "2024-01-01 24:00:00", nullptr},
      {77, "2024-01-01 00:60:00", nullptr},
      {77, "2024-01-01T00:00:00", nullptr},
      {77, "2024-01-01 00:00:00.", nullptr},
      {77, "2024-01-01 00:00:00.1234567890", nullptr},
      {77, "0000-01-01 00:00:00", nullptr},
      {75, "9999-12-31", "9999-12-31"},
      {75, "2024-13-01", nullptr},
      {75, "2024-1-01x", nullptr},
      {76, "23:59:59", "23:59:59"},
      {76, "23:5:590", nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in);
    CKZLDateTimeType* made = nullptr;
    if (r.code == 75) made = new CKZLDate();
    else if (r.code == 76) made = new CKZLTime();
    else made = new CKZLTimestamp();
    auto v = dttest::owned(made);
    const std::string key = readInto(*v, encodingOf(r.code, r.in));
    if (!r.out) {
      EXPECT_EQ(key, "PROT2504");
      continue;
    }
    ASSERT_EQ(key, "");
    EXPECT_EQ(str(v->getString()), r.out);
  }
  // Every position of a timestamp holds a digit or its own delimiter.
  const std::string stamp = "2024-02-29 23:59:59.25";
  for (size_t i = 0; i < stamp.size(); ++i) {
    std::string text = stamp;
    text[i] = text[i] >= '0' && text[i] <= '9' ? ':' : '0';
    SCOPED_TRACE(text);
    CKZLTimestamp v;
    EXPECT_EQ(readInto(v, encodingOf(77, text)), "PROT2504");
  }
}

// Fractions of every length: kept as they came when they end in a non-zero digit, shortened when
// they end in zeros, refused with a byte that is no digit anywhere in them or with ten digits.
TEST(TextBodies, TimestampFractionsOfEveryLength) {
  CKZLTimestamp v;
  for (int digits = 1; digits <= 10; ++digits) {
    std::string fraction;
    for (int i = 0; i < digits; ++i) fraction.push_back(char('1' + (i * 3) % 9));
    const std::string text = "2024-02-29 23:59:59." + fraction;
    SCOPED_TRACE(text);
    if (digits == 10) {
      EXPECT_EQ(readInto(v, encodingOf(77, text)), "PROT2504");
      continue;
    }
    ASSERT_EQ(readInto(v, encodingOf(77, text)), "");
    EXPECT_EQ(str(v.getTimestamp()), text);
    ASSERT_EQ(readInto(v, encodingOf(77, text + std::string(size_t(9 - digits), '0'))), "");
    EXPECT_EQ(str(v.getTimestamp()), text);
    for (int i = 0; i < digits; ++i) {
      for (char bad : {'/', ':', '.', ' '}) {
        std::string wrong = text;
        wrong[size_t(20 + i)] = bad;
        SCOPED_TRACE(wrong);
        EXPECT_EQ(readInto(v, encodingOf(77, wrong)), "PROT2504");
      }
    }
  }
}

}  // namespace
