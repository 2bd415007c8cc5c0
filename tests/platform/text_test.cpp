// The platform's byte-transparent text functions.
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Pins down the text functions byte by byte: the case functions change ASCII letters in the
// caller's buffer, and the converter turns UTF-16 units into UTF-8. Each conversion is measured
// first and then written into a string of exactly that size.
TEST(PlatformText, CaseAndComparison) {
  char text[] = "Mixed \xc3\x89t\xc3\xa9 Case";
  platform::upperInPlace(text);
  EXPECT_STREQ(text, "MIXED \xc3\x89T\xc3\xa9 CASE");  // bytes above 0x7F untouched
  platform::lowerInPlace(text);
  EXPECT_STREQ(text, "mixed \xc3\x89t\xc3\xa9 case");
  // Bytes compare as unsigned: 0x80 counts as 128 and sorts after 0x7F, where a signed char would
  // make it -128 and put it first.
  EXPECT_GT(platform::compare("\x80", "\x7f"), 0);
  EXPECT_EQ(platform::compareNoCase("HeLLo", "hello"), 0);
  EXPECT_LT(platform::compareNoCase("abc", "abcd"), 0);
  EXPECT_EQ(platform::compareNoCaseN("ABCx", "abcy", 3), 0);
}

TEST(PlatformText, WideToUtf8) {
  struct Row {
    std::u16string wide;
    std::string utf8;
  };
  const Row rows[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u00e9", "\xc3\xa9"},
      {u"\u20ac", "\xe2\x82\xac"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      {std::u16string(1, char16_t(0xD800)) + u"x", "\xef\xbf\xbdx"},  // lone surrogate
  };
  for (const Row& r : rows) {
    const auto* w = reinterpret_cast<const uint16_t*>(r.wide.c_str());
    ASSERT_EQ(platform::wideLength(w), r.wide.size());
    const size_t n = platform::utf8LengthOfWide(w, r.wide.size());
    ASSERT_EQ(n, r.utf8.size());
    std::string out(n, '\0');
    EXPECT_EQ(platform::wideToUtf8(w, r.wide.size(), out.data()), n);
    EXPECT_EQ(out, r.utf8);
  }
}

}  // namespace
