// Declared types of the embedded engine mapped to JDBC types (see sqlitetypes.h).
#include "sqlitetypes.h"

#include <cctype>
#include <climits>
#include <cstdlib>

namespace vrnk::krnl {

namespace {

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// The numbers in "(p)" or "(p, s)"; -1 for each one missing or not a plain number.
void readArgs(const std::string& declared, int32_t& first, int32_t& second) {
  first = second = -1;
  const size_t open = declared.find('(');
  if (open == std::string::npos) return;
  const size_t close = declared.find(')', open);
  const std::string inside =
      declared.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  const size_t comma = inside.find(',');
  auto number = [](const std::string& t) -> int32_t {
    const std::string s = trim(t);
    if (s.empty() || s.size() > 9) return -1;
    for (char c : s) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    }
    return int32_t(std::atol(s.c_str()));
  };
  first = number(inside.substr(0, comma));
  if (comma != std::string::npos) second = number(inside.substr(comma + 1));
}

}  // namespace

SqlType mapDeclaredType(const std::string& declared) {
  std::string up;
  for (char c : declared) up += char(std::toupper(static_cast<unsigned char>(c)));
  const std::string name = trim(declared.substr(0, declared.find('(')));
  auto has = [&](const char* part) { return up.find(part) != std::string::npos; };
  int32_t p, s;
  readArgs(up, p, s);

  if (has("INT")) return {jdbc::kBigInt, name, 19, 0, 10};
  if (has("CHAR") || has("CLOB") || has("TEXT")) {
    if (has("CHAR") && p > 0 && p <= kMaxShortText) {
      const bool varying = has("VAR") || has("VARYING");
      return {varying ? jdbc::kVarChar : jdbc::kChar, name, p, -1, 0};
    }
    return {jdbc::kLongVarChar, name, INT32_MAX, -1, 0};
  }
  if (has("BLOB") || trim(up).empty()) {
    return {jdbc::kLongVarBinary, name.empty() ? "BLOB" : name, INT32_MAX, -1, 0};
  }
  if (has("REAL") || has("FLOA") || has("DOUB")) return {jdbc::kDouble, name, kDoubleDigits, -1, 10};
  if (has("BOOL")) return {jdbc::kBit, name, 1, -1, 0};
  if (has("DATETIME") || has("TIMESTAMP")) return {jdbc::kTimestamp, name, 23, -1, 0};
  if (has("DATE")) return {jdbc::kDate, name, 10, -1, 0};
  if (has("TIME")) return {jdbc::kTime, name, 8, -1, 0};
  return {jdbc::kNumeric, name, p > 0 ? p : kDoubleDigits, s >= 0 ? s : 0, 10};
}

}  // namespace vrnk::krnl
