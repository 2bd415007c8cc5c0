// Conversions of value texts to the other types, shared by the text-holding classes. Private to
// the value-type library.
#pragma once

#include <string>
#include <string_view>

#include "vrnk/kzlstring.h"

namespace vrnk::dt {

inline std::string_view viewOf(const CKZLString& s) {
  return {static_cast<const char*>(s), size_t(s.GetLength())};
}

// Each raises CXInvalidArg "4502" for a text that is not of the form asked for.
std::string decimalOfText(const CKZLString& text);
double doubleOfText(const CKZLString& text);
float floatOfText(const CKZLString& text);
CKZLString dateOfText(const CKZLString& text);
CKZLString timeOfText(const CKZLString& text);
CKZLString timestampOfText(const CKZLString& text);

[[noreturn]] void invalidText();
[[noreturn]] void noConversion();

}  // namespace vrnk::dt
