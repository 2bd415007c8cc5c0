// The catalog's view of a declared type, over the result sets' type mapping (see sqlitetypes.h).
#include "sqlitetypes.h"

#include <cctype>
#include <climits>

#include "jdbcimpl.h"

namespace vrnk::krnl {

namespace {

// Turns the type text of a table column into the type, name, size, scale and radix the catalog
// reports. mapDeclaredType lets mapColumn choose the class, cleans the name with trim, and then
// picks the numbers by class.
std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

}  // namespace

SqlType mapDeclaredType(const std::string& declared) {
  EngineColumn column;
  column.declaredType = declared;
  column.hasOrigin = true;
  const ColumnInfo c = mapColumn(column, Storage::Null);
  // Cuts at the first parenthesis, so " VARCHAR (20)" gives "VARCHAR"; without one, find returns
  // npos and the whole text is kept.
  std::string name = trim(declared.substr(0, declared.find('(')));
  if (name.empty()) name = "BLOB";
  switch (c.cls) {
    case ColClass::BigInt:
    case ColClass::SmallInt:
    case ColClass::Integer: return {c.jdbcType, name, c.precision, 0, 10};
    case ColClass::Double: return {c.jdbcType, name, kDoubleDigits, -1, 10};
    case ColClass::Numeric:
      // A precision of 0 is reported as 15 digits, while the scale is passed on unchanged.
      return {c.jdbcType, name, c.precision ? c.precision : kDoubleDigits, c.scale, 10};
    case ColClass::Char:
    case ColClass::VarChar: return {c.jdbcType, name, int32_t(c.length), -1, 0};
    case ColClass::LongVarChar:
    case ColClass::LongVarBinary: return {c.jdbcType, name, INT32_MAX, -1, 0};
    default: return {c.jdbcType, name, c.precision, -1, 0};
  }
}

}  // namespace vrnk::krnl
