// CUtlScalarFunction: the 62 function numbers and their groups, names that are none of them, and
// the split of a call into name and arguments.
#include "vrnk/scalarfunc.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// The numbers drivers rely on, written out once more here so that a slip in the library's table
// shows.
const char* const kNumbered[] = {
    "ABS",           "ACOS",   "ASIN",    "ATAN",       "ATAN2",   "CEILING",    "COS",       "COT",
    "DEGREES",       "EXP",    "FLOOR",   "LOG",        "LOG10",   "MOD",        "PI",        "POWER",
    "RADIANS",       "RAND",   "ROUND",   "SIGN",       "SIN",     "SQRT",       "TAN",       "TRUNCATE",
    "ASCII",         "CHAR",   "CONCAT",  "DIFFERENCE", "INSERT",  "LCASE",      "LEFT",      "LENGTH",
    "LOCATE",        "LTRIM",  "REPEAT",  "REPLACE",    "RTRIM",   "RIGHT",      "SOUNDEX",   "SPACE",
    "SUBSTRING",     "UCASE",  "CURDATE", "CURTIME",    "DAYNAME", "DAYOFMONTH", "DAYOFWEEK", "DAYOFYEAR",
    "HOUR",          "MINUTE", "MONTH",   "MONTHNAME",  "NOW",     "QUARTER",    "SECOND",    "TIMESTAMPADD",
    "TIMESTAMPDIFF", "WEEK",   "YEAR",    "DATABASE",   "IFNULL",  "USER",
};
// An entry's index is its function number minus one, so a dropped or doubled name would shift each
// number after it. Pinning the count stops that at compile time.
static_assert(sizeof(kNumbered) / sizeof(kNumbered[0]) == 62);

// Folds the four group predicates into one mask: 1 numeric, 2 string, 4 time and date, 8 system.
// The sums work as a mask because a predicate answers 0 or 1. A function claimed by two groups
// would give a sum such as 3, which equals no expected value.
int groupOf(const CUtlScalarFunction& f) {
  return f.IsNumericFunction() * 1 + f.IsStringFunction() * 2 + f.IsTimeDateFunction() * 4 +
         f.IsSystemFunction() * 8;
}

TEST(ScalarFunction, EveryNumberedFunction) {
  for (int n = 1; n <= 62; ++n) {
    std::string mixed = kNumbered[n - 1];
    // Lowers the characters at odd indexes, so "CONCAT" becomes "CoNcAt" and the lookup has to
    // ignore case. The cast is needed because tolower is undefined for negative char values.
    for (size_t i = 1; i < mixed.size(); i += 2)
      mixed[i] = char(std::tolower(static_cast<unsigned char>(mixed[i])));
    SCOPED_TRACE(mixed);
    // The joined string dies at the end of this statement, so the object may not answer later
    // calls through the pointer it was given.
    const CUtlScalarFunction f((" " + mixed + "(x)").c_str());
    EXPECT_EQ(f.getScalarFuncType(), n);
    EXPECT_STREQ(CUtlScalarFunction::functionName(n), kNumbered[n - 1]);
    // The groups are unbroken number ranges: 1 to 24, 25 to 42, 43 to 59 and 60 to 62. UCASE (42)
    // is thus the last string function and CURDATE (43) the first one for dates.
    const int want = n <= 24 ? 1 : n <= 42 ? 2 : n <= 59 ? 4 : 8;
    EXPECT_EQ(groupOf(f), want);
  }
  // Numbering starts at 1, so 0 is free to mean "no such function"; both neighbours of the range
  // give null.
  EXPECT_EQ(CUtlScalarFunction::functionName(0), nullptr);
  EXPECT_EQ(CUtlScalarFunction::functionName(63), nullptr);
}

TEST(ScalarFunction, NamesThatAreNoneOfThem) {
  // Later additions to the escape syntax and plain mistakes.
  const char* names[] = {"BIT_LENGTH(x)",
                         "CHAR_LENGTH(x)",
                         "CHARACTER_LENGTH(x)",
                         "OCTET_LENGTH(x)",
                         "POSITION(a IN b)",
                         "CURRENT_DATE()",
                         "CURRENT_TIME()",
                         "CURRENT_TIMESTAMP()",
                         "EXTRACT(YEAR FROM d)",
                         "CONVERT(x, SQL_CHAR)",
                         "myfunc(x)",
                         "LOG1(x)",
                         "ABSX(x)",
                         "",
                         "(x)",
                         "UC ASE X(y)"};
  for (const char* text : names) {
    const CUtlScalarFunction f(text);
    // "LOG1" and "ABSX" differ from known names by one character, which a prefix match would let
    // through. "UC ASE X" is still unknown once its blanks are dropped.
    EXPECT_EQ(f.getScalarFuncType(), 0) << text;
    EXPECT_EQ(groupOf(f), 0) << text;
  }
}

TEST(ScalarFunction, NameRules) {
  EXPECT_EQ(CUtlScalarFunction("ucase(name)").getScalarFuncType(), 42);
  EXPECT_EQ(CUtlScalarFunction("ucase(name)").IsStringFunction(), 1);
  EXPECT_EQ(CUtlScalarFunction("  log10 (x)").getScalarFuncType(), 13);
  EXPECT_EQ(CUtlScalarFunction("LOG(x)").getScalarFuncType(), 12);
  // Blanks inside the name are dropped before the lookup, not just those around it.
  EXPECT_EQ(CUtlScalarFunction("Time Stamp Add(SQL_TSI_DAY, 1, d)").getScalarFuncType(), 56);
  EXPECT_EQ(CUtlScalarFunction("now").getScalarFuncType(), 53);  // no '(': the whole text
  EXPECT_EQ(CUtlScalarFunction("\tUSER\n").getScalarFuncType(), 62);
}

TEST(ScalarFunction, CopiesKeepTextAndType) {
  const CUtlScalarFunction source("MOD(a, b)");
  CUtlScalarFunction copy(source);
  // Starts with a different text so that the assignment has to replace existing content, which the
  // copy constructor never meets.
  CUtlScalarFunction assigned("x");
  assigned = source;
  for (const CUtlScalarFunction* f : {&copy, &assigned}) {
    EXPECT_EQ(f->getScalarFuncType(), 14);
    CKZLPtrArray out;
    EXPECT_EQ(f->getFunctionArgs(out), 3);
    // The caller owns the pieces. The cast gives delete the real type, so that the string's
    // destructor runs.
    for (int i = 0; i < out.GetSize(); ++i) delete static_cast<CKZLString*>(out.GetAt(i));
  }
}

std::vector<std::string> argsOf(const char* text) {
  CKZLPtrArray out;
  // The temporary function object is gone after this statement, so the pieces must not depend on
  // it.
  const short count = CUtlScalarFunction(text).getFunctionArgs(out);
  std::vector<std::string> got;
  for (int i = 0; i < out.GetSize(); ++i) {
    auto* piece = static_cast<CKZLString*>(out.GetAt(i));
    got.emplace_back(*piece);
    delete piece;
  }
  EXPECT_EQ(count, short(got.size()));
  return got;
}

TEST(ScalarFunction, ArgumentTable) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
  };
  // Piece 0 is the name and the rest are arguments, with their blanks kept. Commas inside quotes
  // or nested parentheses do not split, and the parenthesis matching the first one ends the call.
  // "NOW()" still yields one empty argument, an unclosed last argument is dropped, and text
  // without "(" yields nothing.
  const Case cases[] = {
      {"MOD(a, b)", {"MOD", "a", " b"}},
      {"NOW()", {"NOW", ""}},
      {"CONCAT(f(x,y),z)", {"CONCAT", "f(x,y)", "z"}},
      {"CONCAT('a,b', c)", {"CONCAT", "'a,b'", " c"}},
      {"CONCAT('(', \")\", 'it''s, ok')", {"CONCAT", "'('", " \")\"", " 'it''s, ok'"}},
      {"IFNULL(a, (b)) + 1, x)", {"IFNULL", "a", " (b)"}},
      {"  ucase (x)", {"ucase ", "x"}},
      {"LEFT(a, 2", {"LEFT", "a"}},
      {"now", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(argsOf(c.text), c.want);
  }
}

}  // namespace
