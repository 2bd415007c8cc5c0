// CUtlScalarFunction: one scalar-function call from a {fn ...} escape clause. It names the
// function by its number among the 62 scalar functions of the escape syntax, tells its group
// (numeric, string, time and date, system) and splits the call into its name and argument texts,
// so that a driver can rewrite the call in its database's dialect.
#pragma once

#include <cstdint>

#include "vrnk/export.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlstring.h"
#include "vrnk/ptrarray.h"

class VRNK_EXPORT CUtlScalarFunction : public CKZLObject {
 public:
  // Number of functions the classifier knows; their numbers run from 1 to kFunctionCount.
  static constexpr int32_t kFunctionCount = 62;
  // The name of function number n (1 to kFunctionCount), upper case; null for any other n.
  static const char* functionName(int32_t n);

  // Stores the call text unchanged and classifies it: the name is the text before the first '('
  // with every white-space byte left out, compared ignoring case.
  explicit CUtlScalarFunction(const CKZLString& text);
  CUtlScalarFunction(const CUtlScalarFunction& other);
  CUtlScalarFunction& operator=(const CUtlScalarFunction& other);

  // The function's number, 0 when the name is none of the 62.
  int32_t getScalarFuncType() const { return m_type; }
  unsigned char IsNumericFunction() const { return m_type >= 1 && m_type <= 24 ? 1 : 0; }
  unsigned char IsStringFunction() const { return m_type >= 25 && m_type <= 42 ? 1 : 0; }
  unsigned char IsTimeDateFunction() const { return m_type >= 43 && m_type <= 59 ? 1 : 0; }
  unsigned char IsSystemFunction() const { return m_type >= 60 && m_type <= 62 ? 1 : 0; }

  // Appends to out, as new CKZLString objects the caller owns, the text before the first '(' (the
  // name, blanks kept) and then each argument, untrimmed. Arguments are separated only by commas
  // outside nested parentheses and quoted literals, and the list ends at the ')' that closes it; an
  // argument not closed by ',' or ')' is not appended. A text without '(' appends nothing. Returns
  // the size of out (32,767 at most).
  short getFunctionArgs(CKZLPtrArray& out) const;

 private:
  void setFunctionType();

  CKZLString m_text;
  int32_t m_type;
};
