// What the catalog tells of a table column's type: the JDBC type the column's values are read as
// (the result sets' own mapping, mapColumn in jdbcimpl.h), with the size, fraction digits and
// radix that getColumns and getTypeInfo report. Private to libvrnkkrnl.so.
#pragma once

#include <cstdint>
#include <string>

namespace vrnk::krnl {

struct SqlType {
  int16_t type;       // java.sql.Types code
  std::string name;   // the declared name without its length; "BLOB" for none
  int32_t size;       // characters, digits or bytes
  int32_t scale;      // fraction digits; -1 where the type has none
  int32_t radix;      // 10 for numbers, 0 for other types
};

// Character types up to this length are CHAR or VARCHAR; longer ones, and those without a
// length, are LONGVARCHAR.
constexpr int32_t kMaxShortText = 8000;
// Significant decimal digits the engine keeps in a number that is not an integer.
constexpr int32_t kDoubleDigits = 15;

SqlType mapDeclaredType(const std::string& declared);

}  // namespace vrnk::krnl
