// Top-level scan of SQL text for the WHERE rewrite (see sqlscan.h).
#include "sqlscan.h"

#include <cstring>

#include "platform/text.h"

namespace vrnk::sqlscan {

namespace {

// Clauses that may follow a WHERE clause at the top level of a query, and so end it.
const char* const kClausesAfterWhere[] = {
    "order", "group",  "having", "compute", "for",       "union", "connect",
    "limit", "offset", "fetch",  "except",  "intersect", "minus", "window",
};

bool isWordByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '#' || c == '@' || c >= 0x80;
}

bool wordIs(const char* word, int length, const char* keyword) {
  return int(std::strlen(keyword)) == length && platform::compareNoCaseN(word, keyword, size_t(length)) == 0;
}

bool isClauseAfterWhere(const char* word, int length) {
  for (const char* keyword : kClausesAfterWhere) {
    if (wordIs(word, length, keyword)) return true;
  }
  return false;
}

// How a scanned text ended: outside any comment, or inside a line or block comment.
enum class TextEnd { plain, lineComment, blockComment };

// Walks the text and reports each top-level word and each top-level ';' to `visit`, which returns
// false to stop. Returns how the text ended (plain when `visit` stopped the walk).
template <typename Visit>
TextEnd scanTopLevel(const char* text, int length, Visit visit) {
  int depth = 0;
  int i = 0;
  auto skipTo = [&](char close) {
    for (++i; i < length && text[i] != close; ++i) {
    }
    ++i;  // past the closing byte, or past the end
  };
  while (i < length) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\'' || c == '"' || c == '`') {
      skipTo(char(c));  // a doubled quote closes and reopens, which keeps the scan in step
    } else if (c == '[') {
      skipTo(']');
    } else if (c == '-' && i + 1 < length && text[i + 1] == '-') {
      for (i += 2; i < length && text[i] != '\n'; ++i) {
      }
      if (i >= length) return TextEnd::lineComment;
      ++i;
    } else if (c == '/' && i + 1 < length && text[i + 1] == '*') {
      for (i += 2; i + 1 < length && !(text[i] == '*' && text[i + 1] == '/'); ++i) {
      }
      if (i + 1 >= length) return TextEnd::blockComment;
      i += 2;
    } else if (c == '(') {
      ++depth;
      ++i;
    } else if (c == ')') {
      if (depth > 0) --depth;
      ++i;
    } else if (isWordByte(c)) {
      const int start = i;
      while (i < length && isWordByte(static_cast<unsigned char>(text[i]))) ++i;
      if (depth == 0 && !visit(start, i - start)) return TextEnd::plain;
    } else {
      if (c == ';' && depth == 0 && !visit(i, 1)) return TextEnd::plain;
      ++i;
    }
  }
  return TextEnd::plain;
}

// The cut before a clause word drops the one blank or tab in front of it; a line end stays, since
// it may close a line comment.
int cutBefore(const char* text, int at) {
  return at > 0 && (text[at - 1] == ' ' || text[at - 1] == '\t') ? at - 1 : at;
}

}  // namespace

WherePlan planWhere(const char* text, int length) {
  // The query's own FROM: the first top-level one before any ';'.
  int fromAt = -1;
  scanTopLevel(text, length, [&](int at, int size) {
    if (size == 1 && text[at] == ';') return false;
    if (!wordIs(text + at, size, "from")) return true;
    fromAt = at;
    return false;
  });
  // From there on: its WHERE, and the first clause (or ';') that follows the WHERE or, without
  // one, the table list.
  const int start = fromAt < 0 ? 0 : fromAt;
  int whereAt = -1, clauseAt = -1;
  const TextEnd end = scanTopLevel(text + start, length - start, [&](int at, int size) {
    const char* word = text + start + at;
    if (whereAt < 0 && wordIs(word, size, "where")) {
      whereAt = start + at;
      return true;
    }
    if ((size == 1 && *word == ';') || isClauseAfterWhere(word, size)) {
      clauseAt = start + at;
      return false;
    }
    return true;
  });
  WherePlan plan{length, " ", -1};
  if (clauseAt >= 0) plan.suffixAt = cutBefore(text, clauseAt);
  if (whereAt >= 0) {
    plan.prefixLength = cutBefore(text, whereAt);
  } else if (clauseAt >= 0) {
    plan.prefixLength = plan.suffixAt;
  } else if (end == TextEnd::lineComment) {
    plan.separator = "\n";
  } else if (end == TextEnd::blockComment) {
    // Comments may run to the end of the text; the new clause must not become part of one.
    plan.separator = "*/ ";
  }
  return plan;
}

}  // namespace vrnk::sqlscan
