// A small scanner over SQL text that sees only its top level: it passes over quoted literals and
// identifiers, comments and parenthesised text, so that keywords inside them are not taken for
// clauses. The WHERE rewrite of the statement analyser plans its cut with it.
#pragma once

namespace vrnk::sqlscan {

// Where a new WHERE clause goes into a statement: result = text[0, prefixLength) + separator +
// where, followed by " " and text[suffixAt, end) when suffixAt is not -1.
struct WherePlan {
  int prefixLength;
  const char* separator;
  int suffixAt;
};

// Plans the rewrite of the `length` bytes at `text`. The old top-level WHERE (after the top-level
// FROM) is replaced up to the next top-level clause that may follow it; without one, the new
// clause goes before the first such clause after FROM, else at the end. A statement that ends in a
// line comment gets the new clause on a line of its own; one that ends in an open block comment
// has the comment closed first.
WherePlan planWhere(const char* text, int length);

}  // namespace vrnk::sqlscan
