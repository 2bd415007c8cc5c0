// JDBC escape clauses to plain SQL.
#include "jdbcescapes.h"

#include <strings.h>

namespace vrnk::krnl {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The end (one past) of a quoted part or comment starting at i, or i when none starts there.
size_t skipQuoted(const std::string& s, size_t i) {
  const char c = s[i];
  if (c == '\'' || c == '"' || c == '`' || c == '[') {
    const char close = c == '[' ? ']' : c;
    size_t j = i + 1;
    while (j < s.size()) {
      if (s[j] == close) {
        // A doubled quote stays inside the part: 'it''s' is skipped as one. Brackets have no such
        // doubling and end at the first "]".
        if (close != ']' && j + 1 < s.size() && s[j + 1] == close) {
          j += 2;
          continue;
        }
        return j + 1;
      }
      ++j;
    }
    // An unclosed quote runs to the end of the text, so braces after it count as text.
    return s.size();
  }
  if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
    const size_t end = s.find('\n', i);
    // The newline itself is left to the caller.
    return end == std::string::npos ? s.size() : end;
  }
  if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
    const size_t end = s.find("*/", i + 2);
    return end == std::string::npos ? s.size() : end + 2;
  }
  return i;
}

// The position of the "}" closing the clause opened at `open`, or npos.
size_t closingBrace(const std::string& s, size_t open) {
  // Counts nested braces: in "{fn f({d 'x'})}" the depth goes 1, 2, 1, 0, and the last brace is
  // the match.
  int depth = 0;
  for (size_t i = open; i < s.size();) {
    const size_t q = skipQuoted(s, i);
    if (q != i) {
      i = q;
      continue;
    }
    if (s[i] == '{') ++depth;
    if (s[i] == '}' && --depth == 0) return i;
    ++i;
  }
  return std::string::npos;
}

std::string clause(const std::string& inner) {
  size_t b = 0;
  while (b < inner.size() && blank(inner[b])) ++b;
  size_t e = b;
  while (e < inner.size() && !blank(inner[e])) ++e;
  const std::string word = inner.substr(b, e - b);
  std::string rest = inner.substr(e);
  while (!rest.empty() && blank(rest.front())) rest.erase(0, 1);
  while (!rest.empty() && blank(rest.back())) rest.pop_back();
  const auto is = [&](const char* w) { return strcasecmp(word.c_str(), w) == 0; };
  // The rest is translated again, so nested clauses are resolved from the outside in: "fn f({d
  // 'x'})" gives "f('x')".
  if (is("d") || is("t") || is("ts") || is("fn") || is("oj")) return translateEscapes(rest);
  if (is("escape")) return "ESCAPE " + rest;
  // Empty tells translateEscapes to leave the clause alone.
  return "";
}

}  // namespace

std::string translateEscapes(const std::string& sql) {
  std::string out;
  out.reserve(sql.size());
  for (size_t i = 0; i < sql.size();) {
    const size_t q = skipQuoted(sql, i);
    if (q != i) {
      out.append(sql, i, q - i);
      i = q;
      continue;
    }
    if (sql[i] == '{') {
      const size_t close = closingBrace(sql, i);
      if (close != std::string::npos) {
        const std::string plain = clause(sql.substr(i + 1, close - i - 1));
        // For an unknown clause only its "{" is copied, and the scan goes on inside it: "{call
        // f({d 'x'})}" becomes "{call f('x')}".
        if (!plain.empty()) {
          out += plain;
          i = close + 1;
          continue;
        }
      }
    }
    out += sql[i++];
  }
  return out;
}

}  // namespace vrnk::krnl
