// CUtlScalarFunction: classification and argument split of one scalar-function call.
#include "vrnk/scalarfunc.h"

#include <cstring>
#include <string>

#include "vrnk/exceptions.h"
#include "ownedadd.h"
#include "platform/text.h"

namespace {

// These are the same six characters that isspace accepts in the C locale, spelled out so that the
// result does not depend on the locale.
constexpr const char* kWhiteSpace = " \t\n\v\f\r";

// The test for 0 is needed because strchr also finds the terminating NUL of its list, which would
// make a zero byte count as white space.
bool isWhite(char c) { return c != 0 && std::strchr(kWhiteSpace, c) != nullptr; }

// Indexed by function number; the numbers are part of the drivers' interface.
constexpr const char* kFunctionNames[CUtlScalarFunction::kFunctionCount + 1] = {
    nullptr,
    // numeric, 1 to 24
    "ABS", "ACOS", "ASIN", "ATAN", "ATAN2", "CEILING", "COS", "COT", "DEGREES", "EXP", "FLOOR", "LOG",
    "LOG10", "MOD", "PI", "POWER", "RADIANS", "RAND", "ROUND", "SIGN", "SIN", "SQRT", "TAN", "TRUNCATE",
    // string, 25 to 42
    "ASCII", "CHAR", "CONCAT", "DIFFERENCE", "INSERT", "LCASE", "LEFT", "LENGTH", "LOCATE", "LTRIM",
    "REPEAT", "REPLACE", "RTRIM", "RIGHT", "SOUNDEX", "SPACE", "SUBSTRING", "UCASE",
    // time and date, 43 to 59
    "CURDATE", "CURTIME", "DAYNAME", "DAYOFMONTH", "DAYOFWEEK", "DAYOFYEAR", "HOUR", "MINUTE", "MONTH",
    "MONTHNAME", "NOW", "QUARTER", "SECOND", "TIMESTAMPADD", "TIMESTAMPDIFF", "WEEK", "YEAR",
    // system, 60 to 62
    "DATABASE", "IFNULL", "USER",
};

}  // namespace

// Slot 0 of the table is null, so type 0, a text that matched no name, gives null just as a number
// out of range does.
const char* CUtlScalarFunction::functionName(int32_t n) {
  return n >= 1 && n <= kFunctionCount ? kFunctionNames[n] : nullptr;
}

CUtlScalarFunction::CUtlScalarFunction(const CKZLString& text) : m_text(text), m_type(0) {
  setFunctionType();
}

CUtlScalarFunction::CUtlScalarFunction(const CUtlScalarFunction& other)
    : CKZLObject(other), m_text(other.m_text), m_type(other.m_type) {}

CUtlScalarFunction& CUtlScalarFunction::operator=(const CUtlScalarFunction& other) {
  if (this != &other) {
    m_text = other.m_text;
    m_type = other.m_type;
  }
  return *this;
}

// Reads up to the first '(' , a zero byte or the end, and drops white space even inside the name:
// " l eft (x)" is looked up as "LEFT" and gets 31. The parenthesis is not required, so "USER"
// alone gets 62. Without a match the type stays 0.
void CUtlScalarFunction::setFunctionType() {
  m_type = 0;
  const char* text = m_text;
  const int length = m_text.GetLength();
  int i = 0;
  while (i < length && isWhite(text[i])) ++i;
  std::string name;
  for (; i < length && text[i] != '(' && text[i] != 0; ++i) {
    if (!isWhite(text[i])) name += platform::toUpperAscii(text[i]);
  }
  for (int32_t n = 1; n <= kFunctionCount; ++n) {
    if (platform::compareNoCase(name.c_str(), kFunctionNames[n]) == 0) {
      m_type = n;
      return;
    }
  }
}

// Appends the name, then each argument, as untrimmed slices: "LEFT (a, 2)" gives "LEFT ", "a" and
// " 2". A text without '(' appends nothing. The result counts what was already in the list too.
short CUtlScalarFunction::getFunctionArgs(CKZLPtrArray& out) const {
  const char* text = m_text;
  const int length = m_text.GetLength();
  int i = 0;
  while (i < length && isWhite(text[i])) ++i;

  auto append = [&](int from, int to) {
    vrnk::sqltext::addOwned(out, new CKZLString(text + from, to - from));
  };

  const int nameStart = i;
  while (i < length && text[i] != '(') ++i;
  if (i < length) {
    append(nameStart, i);
    // Depth 1 is the call's own parenthesis. In "MOD(POWER(2,3),5)" the first comma is met at
    // depth 2 and does not split, so the arguments are "POWER(2,3)" and "5".
    int depth = 1;
    bool inSingle = false, inDouble = false;
    int pieceStart = ++i;
    for (; i < length; ++i) {
      const char c = text[i];
      if (inSingle) {
        // A doubled quote closes the literal and reopens it at the next byte, so commas and
        // parentheses after it are still judged correctly.
        inSingle = c != '\'';
      } else if (inDouble) {
        inDouble = c != '"';
      } else if (c == '\'') {
        inSingle = true;
      } else if (c == '"') {
        inDouble = true;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && depth > 1) {
        --depth;
      } else if (c == ',' && depth == 1) {
        append(pieceStart, i);
        pieceStart = i + 1;
      } else if (c == ')') {
        // The closing parenthesis of the call ends the last argument, and text after it is
        // ignored. "PI()" therefore yields the name and one empty piece.
        append(pieceStart, i);
        break;
      }
    }
  }
  const int size = out.GetSize();
  // Without the cap a count above 32767 would not fit a short; the list itself keeps every piece.
  return static_cast<short>(size > 0x7FFF ? 0x7FFF : size);
}
