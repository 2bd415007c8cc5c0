// CKZLString: construction, sizing rules, searching, comparing, trimming and Format.
#include "vrnk/kzlstring.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "vrnk/kzlmem.h"

namespace {

// Opaque to the compiler, so it does not warn about the null text these tests format on purpose.
const char* volatile nullText = nullptr;

// The text is a std::string so that an expected value may contain NUL bytes.
struct Expect {
  std::string text;
  int alloc;  // -1: not checked
};

// `build` returns its string by value, so the expected allocation also requires that returning
// keeps the buffer: "ab" in a buffer of 6 must not arrive in one of 2.
struct Case {
  const char* name;
  std::function<CKZLString()> build;
  Expect want;
};

// The first text sets the size of the buffer, and the second then shows whether the assignment
// reuses it or makes a new one.
CKZLString assigned(const char* first, const char* second) {
  CKZLString s(first);
  s = second;
  return s;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"default", [] { return CKZLString(); }, {"", 0}},
      {"null C string", [] { return CKZLString(static_cast<const char*>(nullptr)); }, {"", 0}},
      {"counted bytes with NUL", [] { return CKZLString("a\0b", 3); }, {std::string("a\0b", 3), 3}},
      {"repeated char", [] { return CKZLString('x', 3); }, {"xxx", 3}},
      {"repeated char, n<=0", [] { return CKZLString('x', -2); }, {"", 0}},
      {"Mid(5,10)", [] { return CKZLString("abcdefg").Mid(5, 10); }, {"fg", 2}},
      {"Mid(7)", [] { return CKZLString("abcdefg").Mid(7); }, {"", 0}},
      {"Mid(9,2)", [] { return CKZLString("abcdefg").Mid(9, 2); }, {"", 0}},
      {"Mid(2)", [] { return CKZLString("abcdefg").Mid(2); }, {"cdefg", 5}},
      {"Mid negative", [] { return CKZLString("abc").Mid(-3, 2); }, {"ab", 2}},
      {"Left(20)", [] { return CKZLString("abcdefg").Left(20); }, {"abcdefg", 7}},
      {"Left(2)", [] { return CKZLString("abcdefg").Left(2); }, {"ab", 2}},
      {"Right(20)", [] { return CKZLString("abcdefg").Right(20); }, {"abcdefg", 7}},
      {"Right(3)", [] { return CKZLString("abcdefg").Right(3); }, {"efg", 3}},
      {"SpanIncluding", [] { return CKZLString("aabxa").SpanIncluding("ab"); }, {"aab", 3}},
      {"SpanExcluding", [] { return CKZLString("key=value").SpanExcluding("=;"); }, {"key", 3}},
      {"assign shorter reuses buffer", [] { return assigned("abcdef", "ab"); }, {"ab", 6}},
      {"assign longer is exact", [] { return assigned("ab", "abcdefgh"); }, {"abcdefgh", 8}},
      {"assign null", [] { return assigned("abc", nullptr); }, {"", 3}},
      {"FreeExtra",
       [] {
         // Two characters sit in a buffer for six, and FreeExtra cuts it to two.
         CKZLString s = assigned("abcdef", "ab");
         s.FreeExtra();
         return s;
       },
       {"ab", 2}},
      {"self-assignment",
       [] {
         CKZLString s("abc");
         CKZLString& same = s;
         // Both sides are one object, so giving up the old buffer before copying would lose the
         // text.
         s = same;
         return s;
       },
       {"abc", 3}},
      {"assign own tail (overlap)",
       [] {
         CKZLString s("abcdef");
         // The source lies inside the destination buffer, so the four characters must be moved
         // with overlap in mind.
         s = static_cast<const char*>(s) + 2;
         return s;
       },
       {"cdef", 6}},
      {"self-concatenation",
       [] {
         CKZLString s("abc");
         // Six characters do not fit in a buffer for three, so a new one is needed, and the old
         // one, which is also the source, must last until it has been copied.
         s += s;
         return s;
       },
       {"abcabc", 6}},
      {"self-concatenation as C string",
       [] {
         CKZLString s("xyz");
         // Here the source is only a pointer, so the string cannot recognise itself by comparing
         // objects.
         s += static_cast<const char*>(s);
         return s;
       },
       {"xyzxyz", 6}},
      {"append within room",
       [] {
         // Two of six characters are in use, and two more fit without a new buffer.
         CKZLString s = assigned("abcdef", "ab");
         s += "cd";
         return s;
       },
       {"abcd", 6}},
      {"append beyond room is exact",
       [] {
         CKZLString s("ab");
         // The buffer grows from two to exactly three, with no spare room for later appends.
         s += 'c';
         return s;
       },
       {"abc", 3}},
      {"operator+ forms",
       [] { return CKZLString("a") + "b" + CKZLString("c") + 'd' + ('e' + CKZLString("f")); },
       {"abcdef", 6}},
      {"C string + string", [] { return "pre" + CKZLString("fix"); }, {"prefix", 6}},
      {"TrimRight",
       [] {
         CKZLString s("ab  \t\n");
         s.TrimRight();
         return s;
       },
       {"ab", 6}},
      {"TrimLeft",
       [] {
         CKZLString s("  ab");
         s.TrimLeft();
         return s;
       },
       {"ab", 4}},
      {"trim all blanks keeps buffer",
       [] {
         CKZLString s("    ");
         // The first trim already removes everything, so the second meets an empty text that still
         // owns its buffer of 4.
         s.TrimLeft();
         s.TrimRight();
         return s;
       },
       {"", 4}},
      {"MakeUpper ASCII only",
       [] {
         CKZLString s("ab\xc3\xa9z");
         // The two bytes of the UTF-8 letter in the middle must pass unchanged; changing them one
         // by one would break the character.
         s.MakeUpper();
         return s;
       },
       {"AB\xc3\xa9Z", 5}},
      {"MakeLower",
       [] {
         CKZLString s("MiXeD");
         s.MakeLower();
         return s;
       },
       {"mixed", 5}},
      {"MakeReverse",
       [] {
         CKZLString s("abcd");
         s.MakeReverse();
         return s;
       },
       {"dcba", 4}},
      {"GetBufferSetLength",
       [] {
         CKZLString s("ab");
         // The length is 4 at once, before the two new characters have a value, so the caller has
         // to fill them in.
         char* p = s.GetBufferSetLength(4);
         p[2] = 'c';
         p[3] = 'd';
         return s;
       },
       {"abcd", 4}},
      {"GetBuffer then ReleaseBuffer(-1)",
       [] {
         CKZLString s("ab");
         // Room for 10 characters comes with one more byte for the NUL, hence the 11 given to
         // snprintf.
         char* p = s.GetBuffer(10);
         std::snprintf(p, 11, "%s", "hello");
         // Without an argument the length is taken from the NUL, here 5, while the buffer keeps
         // its 10.
         s.ReleaseBuffer();
         return s;
       },
       {"hello", 10}},
      {"wide ASCII",
       [] {
         static const uint16_t w[] = {'h', 'i', 0};
         // A wide text first gets two bytes for each unit, so two units leave a buffer of 4 for
         // "hi".
         return CKZLString(w);
       },
       {"hi", 4}},
      {"wide beyond two bytes a unit",
       [] {
         static const uint16_t w[] = {0x20AC, 0x20AC, 0};  // two euro signs: 6 bytes of UTF-8
         // Two units would get 4 bytes, but each needs three in UTF-8, so the buffer must grow to
         // 6.
         return CKZLString(w);
       },
       {"\xe2\x82\xac\xe2\x82\xac", 6}},
      {"wide surrogate pair",
       [] {
         // The first two units form one character, U+1F600, which takes four bytes. With 'x' that
         // makes five bytes in a buffer sized for three units, 6.
         static const uint16_t w[] = {0xD83D, 0xDE00, 'x', 0};
         return CKZLString(w);
       },
       {"\xf0\x9f\x98\x80x", 6}},
      {"empty wide into non-empty",
       [] {
         static const uint16_t w[] = {0};
         CKZLString s("abc");
         // An empty wide text gives the buffer up, unlike a null C string, which leaves an
         // allocation of 3 in place.
         s = w;
         return s;
       },
       {"", 0}},
      {"null wide into non-empty",
       [] {
         CKZLString s("abc");
         s = static_cast<const uint16_t*>(nullptr);
         return s;
       },
       {"", 0}},
  };
  return table;
}

TEST(KZLString, TableOfOperations) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    CKZLString s = c.build();
    // The length is passed explicitly, because stopping at the first NUL would cut the row with an
    // embedded one.
    EXPECT_EQ(std::string(static_cast<const char*>(s), size_t(s.GetLength())), c.want.text);
    // The terminator must follow the counted text even in the empty string, which has no
    // allocation of its own.
    EXPECT_EQ(static_cast<const char*>(s)[s.GetLength()], 0);
    if (c.want.alloc >= 0) {
      EXPECT_EQ(s.GetAllocLength(), c.want.alloc);
    }
    s.assertValid();
  }
}

TEST(KZLString, EmptyStringsShareOneBufferAndAllocateNothing) {
  const uint32_t base = KZLmemBytesInUse();
  {
    CKZLString a, b(static_cast<const char*>(nullptr)), c(""), d("abc", 0), e(CKZLString(""));
    EXPECT_EQ(static_cast<const char*>(a), static_cast<const char*>(b));
    EXPECT_EQ(static_cast<const char*>(a), static_cast<const char*>(c));
    EXPECT_EQ(static_cast<const char*>(a), static_cast<const char*>(d));
    EXPECT_EQ(static_cast<const char*>(a), static_cast<const char*>(e));
    EXPECT_EQ(KZLmemBytesInUse(), base);
    c = "";  // assigning empty text to the shared buffer must not write into it
    c.ReleaseBuffer(-1);
    // `a` still shares the empty buffer with `c`, so a stray write through `c` would show up here.
    a.assertValid();
  }
  EXPECT_EQ(KZLmemBytesInUse(), base);
  CKZLString s("abc");
  // Empty() returns the memory, whereas assigning a null C string keeps the buffer.
  s.Empty();
  EXPECT_EQ(s.IsEmpty(), 1);
  EXPECT_EQ(KZLmemBytesInUse(), base);
}

TEST(KZLString, AppendWithinRoomDoesNotMoveText) {
  CKZLString s("abcdef");
  s = "ab";
  // The address is taken after the shorter assignment, so only the append, from 2 to 4 characters
  // in a buffer for 6, is under test.
  const char* before = s;
  s += "cd";
  EXPECT_EQ(static_cast<const char*>(s), before);
}

TEST(KZLString, SearchingAndComparing) {
  const CKZLString s("hello world");
  EXPECT_EQ(s.Find('o'), 4);
  EXPECT_EQ(s.Find("world"), 6);
  EXPECT_EQ(s.Find("xyz"), -1);
  EXPECT_EQ(s.ReverseFind('o'), 7);
  // The result is the smallest index at which any of the characters occurs: 'w' at 6 comes before
  // 'd' at 10.
  EXPECT_EQ(s.FindOneOf("wd"), 6);
  EXPECT_EQ(s.FindOneOf("qz"), -1);

  // Unsigned byte order: 0xE9 sorts after 'z'.
  EXPECT_GT(CKZLString("\xe9").Compare("z"), 0);
  // As a signed char 0xE9 would be -23 and sort before 'z', which is 122.
  EXPECT_LT(CKZLString("z").Collate("\xe9"), 0);
  EXPECT_EQ(CKZLString("ABC").CompareNoCase("abc"), 0);
  EXPECT_LT(CKZLString("abc").CompareNoCase("ABD"), 0);

  // Mirrored comparisons with the C string on the left.
  const CKZLString abd("abd");
  // The operand order is reversed compared with a member call: "abc" < abd must agree with abd >
  // "abc".
  EXPECT_TRUE("abc" < abd);
  EXPECT_FALSE("abe" < abd);
  EXPECT_TRUE("abe" > abd);
  EXPECT_TRUE("abd" <= abd);
  EXPECT_TRUE("abd" >= abd);
  EXPECT_TRUE("abd" == abd);
  EXPECT_TRUE("abc" != abd);
  EXPECT_TRUE(abd == CKZLString("abd"));
  EXPECT_TRUE(abd > "abc");
}

// Format must agree with snprintf for every conversion, including those that a pure estimate gets
// wrong; run under the sanitizers this also proves it never writes past its buffer.
TEST(KZLString, FormatAgreesWithSnprintf) {
  const std::string longText(10000, 'q');
  const wchar_t* wide = L"wide text";
  struct Row {
    const char* name;
    std::function<void(CKZLString&)> format;
    std::function<std::string()> expected;
  };
  // The first call writes nothing and returns the length. The second needs one byte more for the
  // NUL, which the final resize removes again.
  auto snp = [](auto... args) {
    const int n = std::snprintf(nullptr, 0, args...);
    std::string out(size_t(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), args...);
    out.resize(size_t(n));
    return out;
  };
  const std::vector<Row> rows = {
      {"%d-%s", [](CKZLString& s) { s.Format("%d-%s", 7, "xy"); }, [] { return std::string("7-xy"); }},
      {"%E", [](CKZLString& s) { s.Format("%E|%.40E", 1e300, -2.5e-300); },
       [&] { return snp("%E|%.40E", 1e300, -2.5e-300); }},
      {"%f huge", [](CKZLString& s) { s.Format("%f", 1e308); }, [&] { return snp("%f", 1e308); }},
      {"%lld", [](CKZLString& s) { s.Format("%lld %llx", LLONG_MIN, ULLONG_MAX); },
       [&] { return snp("%lld %llx", LLONG_MIN, ULLONG_MAX); }},
      {"%ls", [wide](CKZLString& s) { s.Format("[%ls]", wide); }, [&] { return snp("[%ls]", wide); }},
      {"null %s", [](CKZLString& s) { s.Format("<%s>", nullText); },
       [&] { return snp("<%s>", nullText); }},
      {"long text", [&](CKZLString& s) { s.Format("%s!", longText.c_str()); }, [&] { return longText + "!"; }},
      {"star width", [](CKZLString& s) { s.Format("%*d|%-*.*s|", 300, 5, 20, 3, "abcdef"); },
       [&] { return snp("%*d|%-*.*s|", 300, 5, 20, 3, "abcdef"); }},
      {"wide precision", [](CKZLString& s) { s.Format("%.500f", 1.0 / 3); }, [&] { return snp("%.500f", 1.0 / 3); }},
      {"%a and %p", [](CKZLString& s) { s.Format("%a %p %%", 0.1, static_cast<void*>(&s)); },
       [&] { return std::string(); }},
      {"%zu %jd", [](CKZLString& s) { s.Format("%zu %jd", size_t(SIZE_MAX), intmax_t(-1)); },
       [&] { return snp("%zu %jd", size_t(SIZE_MAX), intmax_t(-1)); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The old text gives short results a buffer to reuse, makes long ones outgrow it, and would
    // show if Format appended instead of replacing.
    CKZLString s("previous contents that are long enough to be reused for short results");
    row.format(s);
    const std::string want = row.expected();
    // An empty expectation marks the row that prints an address, which its expected side cannot
    // know, so only length and validity are checked there.
    if (!want.empty()) {
      EXPECT_EQ(std::string(static_cast<const char*>(s)), want);
    }
    EXPECT_EQ(s.GetLength(), int(std::strlen(s)));
    s.assertValid();
  }
}

TEST(KZLString, FormatReservesTheEstimateAndAcceptsItsOwnText) {
  CKZLString s;
  s.Format("%d-%s", 7, "xy");
  EXPECT_EQ(std::string(static_cast<const char*>(s)), "7-xy");
  // The text has 4 characters, yet room for at least 35 remains, so Format does not trim the
  // buffer to the result.
  EXPECT_GE(s.GetAllocLength(), 32 + 1 + 2);

  CKZLString self("abc");
  // Two arguments point into the buffer that Format is about to replace. The 22 characters of the
  // result do not fit in the old one for three, so its text must stay readable until formatting is
  // done.
  self.Format("%s-%s-%s", static_cast<const char*>(self), static_cast<const char*>(self), "long tail text");
  EXPECT_EQ(std::string(static_cast<const char*>(self)), "abc-abc-long tail text");
}

}  // namespace
