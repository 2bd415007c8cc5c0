// The unsigned-char string functions: comparison order, bounded copies, 16-bit conversions.
#include "vrnk/strfuncs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The cast selects the unsigned char overloads; a plain literal passed for both arguments would
// reach the standard functions instead.
const unsigned char* us(const char* text) { return reinterpret_cast<const unsigned char*>(text); }
std::string str(const unsigned char* text) { return reinterpret_cast<const char*>(text); }

// Results must be exactly -1, 0 or 1. "\xE9" is 233 unsigned and sorts after "z" (122); as a
// signed char it would sort before. "_" (95) sorts before "a" (97) even when folded, which holds
// only if letters fold to lower case, as "A" is 65.
TEST(StrFuncs, ComparisonsAreUnsignedAndFoldOnlyAscii) {
  struct Case {
    const char* a;
    const char* b;
    short exact;   // strcmp, lstrcmpA
    short folded;  // strcmpi, lstrcmpiA, stricmp
  } cases[] = {
      {"abc", "abc", 0, 0},     {"abc", "ABC", 1, 0},      {"ABC", "abd", -1, -1},
      {"\xE9", "z", 1, 1},      {"\xC9", "\xE9", -1, -1},  // no folding beyond ASCII
      {"ab", "abc", -1, -1},    {"", "", 0, 0},            {"_", "a", -1, -1},
      {"Zebra", "apple", -1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(strcmp(us(c.a), us(c.b)), c.exact);
    EXPECT_EQ(strcmp(us(c.a), c.b), c.exact);
    EXPECT_EQ(strcmp(c.a, us(c.b)), c.exact);
    EXPECT_EQ(lstrcmpA(us(c.a), us(c.b)), c.exact);
    EXPECT_EQ(lstrcmpA(us(c.a), c.b), c.exact);
    EXPECT_EQ(strcmpi(us(c.a), us(c.b)), c.folded);
    EXPECT_EQ(strcmpi(c.a, us(c.b)), c.folded);
    EXPECT_EQ(lstrcmpiA(us(c.a), c.b), c.folded);
    EXPECT_EQ(lstrcmpiA(c.a, us(c.b)), c.folded);
    EXPECT_EQ(stricmp(us(c.a), us(c.b)), c.folded);
    EXPECT_EQ(stricmp(us(c.a), c.b), c.folded);
  }
}

TEST(StrFuncs, BoundedCopiesNeverPassTheirBound) {
  unsigned char buf[8];
  std::fill(std::begin(buf), std::end(buf), '#');
  // The bound counts the terminator: 4 leaves room for three characters and a NUL, and buf[4]
  // stays untouched.
  lstrcpynA(buf, "abcdefgh", 4);
  EXPECT_EQ(str(buf), "abc");
  EXPECT_EQ(buf[4], '#');
  lstrcpynA(buf, "xy", 0);  // nothing written
  EXPECT_EQ(str(buf), "abc");
  lstrcpynA(buf, us("xy"), 8);
  EXPECT_EQ(str(buf), "xy");

  std::fill(std::begin(buf), std::end(buf), '#');
  strncpy(buf, "ab", 5);  // pads with NULs up to n
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 6), std::string("ab\0\0\0#", 6));
  strncpy(buf, "zz", -1);  // a negative count copies nothing
  EXPECT_EQ(buf[0], 'a');

  unsigned char cat[16] = "ab";
  // Here the count limits the characters taken from the source, not the size of the destination,
  // so the caller must provide the room.
  strncat(cat, "cdef", 2);
  EXPECT_EQ(str(cat), "abcd");
  strncat(cat, us("xyz"), short(-5));
  EXPECT_EQ(str(cat), "abcd");
  strcat(cat, us("!"));
  EXPECT_EQ(str(lstrcatA(cat, "?")), "abcd!?");
  // A null source or destination gives a null result instead of a crash.
  EXPECT_EQ(lstrcatA(cat, static_cast<const char*>(nullptr)), nullptr);
  EXPECT_EQ(lstrcpyA(nullptr, "x"), nullptr);
  EXPECT_EQ(str(lstrcpyA(cat, us("q"))), "q");
}

TEST(StrFuncs, LengthsAndSearches) {
  EXPECT_EQ(strlen(us("hello")), 5);
  EXPECT_EQ(lstrlenA(nullptr), 0);
  const std::string long40k(40000, 'x');
  // The length wraps to 16 bits: 40000 - 65536 is -25536, so callers can get a negative length for
  // a long string.
  EXPECT_EQ(strlen(us(long40k.c_str())), short(40000 - 65536));  // a 16-bit length, as declared

  const unsigned char* text = us("a=b=c");
  EXPECT_EQ(strchr(text, '='), text + 1);
  // Searching for NUL finds the terminator, at index 5 of this five-character text.
  EXPECT_EQ(strchr(text, static_cast<unsigned char>(0)), text + 5);
  EXPECT_EQ(strchr(text, 'q'), nullptr);
  EXPECT_EQ(strstr(text, "b=c"), text + 2);
  EXPECT_EQ(strstr(text, us("zz")), nullptr);
}

// atol saturates at the 32-bit limits, while atoi keeps only the low 16 bits: 70000 - 65536 is
// 4464, INT32_MAX ends in 0xFFFF and gives -1, and INT32_MIN ends in 0x0000 and gives 0.
TEST(StrFuncs, NumberConversions) {
  struct {
    const char* text;
    short atoiWant;
    int32_t atolWant;
  } numbers[] = {
      {"42", 42, 42},         {"  -17x", -17, -17},   {"70000", 4464, 70000},
      {"abc", 0, 0},          {"99999999999", -1, INT32_MAX},
      {"-99999999999", 0, INT32_MIN},
  };
  for (const auto& n : numbers) {
    EXPECT_EQ(atoi(us(n.text)), n.atoiWant) << n.text;
    EXPECT_EQ(atol(us(n.text)), n.atolWant) << n.text;
  }

  // Only radix 10 writes a minus sign. In radix 16 and 2, -1 is widened to 32 bits and shown
  // unsigned. Radix 1 and 37 lie outside 2 to 36 and give an empty string.
  struct {
    short value;
    short radix;
    const char* want;
  } texts[] = {
      {0, 10, "0"},       {-32768, 10, "-32768"}, {255, 16, "ff"},   {-1, 16, "ffffffff"},
      {5, 2, "101"},      {-1, 2, "11111111111111111111111111111111"}, {35, 36, "z"},
      {7, 1, ""},         {7, 37, ""},
  };
  for (const auto& t : texts) {
    // The longest result is 32 binary digits and a NUL, so 40 bytes are enough.
    unsigned char buf[40];
    EXPECT_EQ(str(itoa(t.value, buf, t.radix)), t.want) << t.value << " radix " << t.radix;
  }
}

}  // namespace
