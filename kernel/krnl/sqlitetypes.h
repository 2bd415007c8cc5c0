// The JDBC type of a column of the embedded engine, from its declared type by the engine's
// affinity rules: a declared type containing "INT" is a 64-bit integer, one containing "CHAR",
// "CLOB" or "TEXT" a text, "BLOB" or none at all bytes, "REAL", "FLOA" or "DOUB" a double; the
// rest (numeric affinity) is told apart by name: booleans, dates, times, timestamps, decimals.
// Private to libvrnkkrnl.so.
#pragma once

#include <cstdint>
#include <string>

namespace vrnk::krnl {

// java.sql.Types codes.
namespace jdbc {
constexpr int16_t kBit = -7;
constexpr int16_t kBigInt = -5;
constexpr int16_t kLongVarBinary = -4;
constexpr int16_t kLongVarChar = -1;
constexpr int16_t kChar = 1;
constexpr int16_t kNumeric = 2;
constexpr int16_t kInteger = 4;
constexpr int16_t kSmallInt = 5;
constexpr int16_t kDouble = 8;
constexpr int16_t kVarChar = 12;
constexpr int16_t kDate = 91;
constexpr int16_t kTime = 92;
constexpr int16_t kTimestamp = 93;
}  // namespace jdbc

struct SqlType {
  int16_t type;       // java.sql.Types code
  std::string name;   // the declared name without its length, or the engine's name for none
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
