// CKZLParseEscapeSQL and CUtlEscapeClause: placeholders (counted against SQLite's own count of
// parameters), escape clauses, their tokens and kinds, and the brace texts of a token.
#include "vrnk/escapesql.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

#include "vrnk/exceptions.h"
#include "vrnk/kzlmem.h"
#include "vrnk/scalarfunc.h"

namespace {

// Statements go through the parser, and what it reports is compared with tables of expected values
// and with SQLite's count for the cleaned text. The later tests follow an escape clause along its
// path: getEscapeClauses cuts it out of the statement, tokenizeEscapeClause splits it into typed
// tokens, and addBegin and addEnd write the braces back around a token. Both splitting calls hand
// heap objects to a CKZLPtrArray, and the caller must delete them, so the helpers here copy the
// texts out and then free them. The last test runs this chain under failing allocations and
// compares the bytes in use.
int sqliteParameterCount(const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "create table t(a, b, c)", nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  int count = -1;
  // A text that SQLite does not compile leaves the count at -1, which no placeholder count can
  // equal, so broken cleaned SQL fails the comparison too.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK)
    count = sqlite3_bind_parameter_count(stmt);
  // The statement has to go before its connection: sqlite3_close refuses to close while a prepared
  // statement is still open. Finalizing a null statement does nothing.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return count;
}

// A parse object that shows its records, which the class keeps to itself and its subclasses.
class Probe : public CKZLParseEscapeSQL {
 public:
  // The last argument asks for the placeholder scan during construction; with 0 there would be no
  // records until setSQL is called.
  explicit Probe(const char* sql) : CKZLParseEscapeSQL(sql, '.', 1, 0, 1) {}
  using CKZLParseEscapeSQL::isSQLScanned;
  // (position, escaped) of each record.
  std::vector<std::pair<int, int>> records() const {
    std::vector<std::pair<int, int>> got;
    for (int i = 0; i < m_placeHolders.GetSize(); ++i) {
      // The array holds untyped pointers, hence the cast. The records stay with the parser; the
      // caller gets copies of their two numbers.
      auto* info = static_cast<const PlaceHolderInfo*>(m_placeHolders.GetAt(i));
      got.emplace_back(info->position, info->escaped);
    }
    return got;
  }
};

TEST(ParseEscapeSQL, PlaceholderTable) {
  struct Case {
    const char* sql;
    std::vector<int> escaped;  // per placeholder, in order
    const char* clean;
  };
  // A '?' inside single or double quotes is no placeholder, a doubled quote does not end the
  // literal, and an unclosed one runs to the end of the text. The clean text drops the slash
  // directly before an escaped '?': in "a / ? //?" the first slash stands apart and stays, while
  // "//?" keeps one slash and becomes "/?".
  const Case cases[] = {
      {"select * from t where a = ? and b = /? and c = '?'",
       {0, 1},
       "select * from t where a = ? and b = ? and c = '?'"},
      {"select \"?\" from t where a = ?", {0}, "select \"?\" from t where a = ?"},
      {"select * from t where a = \"it's\" and b = ?", {0}, "select * from t where a = \"it's\" and b = ?"},
      {"select 'a''b?', ? from t", {0}, "select 'a''b?', ? from t"},
      {"select '?", {}, "select '?"},
      {"/?/?", {1, 1}, "??"},
      {"a / ? //?", {0, 1}, "a / ? /?"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    CKZLParseEscapeSQL parse(c.sql, '.', 1, 0, 1);
    // This check must stop the test on a mismatch, because the loop below would ask for an index
    // the parser does not have, and that throws.
    ASSERT_EQ(parse.getPlaceHolderCount(), c.escaped.size());
    for (size_t n = 0; n < c.escaped.size(); ++n)
      EXPECT_EQ(parse.isPlaceHolderEscaped(int32_t(n)), c.escaped[n]);
    EXPECT_EQ(std::string(parse.getCleanSQL()), c.clean);
  }
}

TEST(ParseEscapeSQL, CountAgreesWithSQLite) {
  const char* statements[] = {
      "select a from t where a = ? and b = ?",
      "select a from t where a = '?' and b = ?",
      "select a, \"b\" from t where c = 'it''s ?' and a = /?",
      "update t set a = ?, b = '? ?' where c = ?",
  };
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    CKZLParseEscapeSQL parse(sql, '.', 1, 0, 1);
    // SQLite gets the cleaned text, since "/?" is not valid SQL there. In the third statement the
    // quoted '?' is skipped and "/?" becomes "?", so both sides count 1.
    EXPECT_EQ(int(parse.getPlaceHolderCount()), sqliteParameterCount(std::string(parse.getCleanSQL())));
  }
}

TEST(ParseEscapeSQL, PlaceholderIndexes) {
  // "select a from t where a = " is 26 characters long, so the first '?' has index 26; " and b = "
  // fills 27 to 35, which puts the slash at 36.
  Probe parse("select a from t where a = ? and b = /? and c = '?'");
  // Positions index the statement as given: the '?' of a plain one, the '/' of an escaped one.
  EXPECT_EQ(parse.records(), (std::vector<std::pair<int, int>>{{26, 0}, {36, 1}}));
  EXPECT_EQ(parse.isPlaceHolderEscaped(0), 0);
  EXPECT_EQ(parse.isPlaceHolderEscaped(1), 1);
  // With two records the valid indexes are 0 and 1: 2 is the first one past the end, and -1 checks
  // the lower bound of the signed parameter.
  for (int32_t bad : {2, -1}) {
    try {
      parse.isPlaceHolderEscaped(bad);
      // A non-fatal failure, so the second index is still tried when the first one is wrongly
      // accepted.
      ADD_FAILURE() << "index " << bad << " was accepted";
    } catch (CXObject& e) {
      EXPECT_EQ(std::string(e.getPrefix()), "RANG");
      EXPECT_EQ(std::string(e.getErrorCode()), "4001");
    }
  }
  EXPECT_EQ(parse.isSQLScanned(), 1);
  EXPECT_EQ(parse.getNumTables(), 1);
}

TEST(ParseEscapeSQL, ScanOnlyWhenAsked) {
  // With the scan turned off the table list is still built, but the placeholder count and the
  // clean text stay empty.
  CKZLParseEscapeSQL parse("select a from t where a = ?", '.', 1, 0, 0);
  EXPECT_EQ(parse.getPlaceHolderCount(), 0);
  EXPECT_EQ(std::string(parse.getCleanSQL()), "");
  EXPECT_EQ(parse.getNumTables(), 1);
  // setSQL scans for placeholders even though the constructor was told not to.
  parse.setSQL("select a from t where a = ? and b = ?");
  EXPECT_EQ(parse.getPlaceHolderCount(), 2);
}

TEST(ParseEscapeSQL, EachStatementReplacesTheRecords) {
  CKZLParseEscapeSQL parse("select ?, ?, ? from t", '.', 1, 0, 1);
  parse.setSQL("select /? from u");
  ASSERT_EQ(parse.getPlaceHolderCount(), 1);
  EXPECT_EQ(parse.isPlaceHolderEscaped(0), 1);
  // Index 1 was valid for the first statement, so a record left over from it would show here.
  EXPECT_THROW(parse.isPlaceHolderEscaped(1), CXObject);
  EXPECT_EQ(std::string(parse.getCleanSQL()), "select ? from u");
  EXPECT_EQ(std::string(parse.getTable(0)), "u");
}

TEST(ParseEscapeSQL, CopiesStandAlone) {
  auto* source = new CKZLParseEscapeSQL("select a from t where a = /? and b = ?", '.', 1, 0, 1);
  CKZLParseEscapeSQL copy(*source);
  CKZLParseEscapeSQL assigned;
  assigned = *source;
  // The source goes before the copies are read, so a copy that merely shared its records or texts
  // would now point at freed memory.
  delete source;
  for (const CKZLParseEscapeSQL* p : {&copy, &assigned}) {
    ASSERT_EQ(p->getPlaceHolderCount(), 2);
    EXPECT_EQ(p->isPlaceHolderEscaped(0), 1);
    EXPECT_EQ(p->isPlaceHolderEscaped(1), 0);
    EXPECT_EQ(std::string(p->getCleanSQL()), "select a from t where a = ? and b = ?");
    EXPECT_EQ(std::string(p->getTable(0)), "t");
  }
}

// The count is 16 bits wide: a statement with more placeholders is refused, not miscounted.
TEST(ParseEscapeSQL, TooManyPlaceholders) {
  // 65535 is the largest value of a 16-bit count; one more would wrap around to 0, so the longer
  // statement below has to raise an error.
  const std::string many(65535, '?');
  CKZLParseEscapeSQL parse(many.c_str(), '.', 1, 0, 1);
  EXPECT_EQ(parse.getPlaceHolderCount(), 65535);
  try {
    parse.setSQL((many + "?").c_str());
    FAIL() << "65,536 placeholders were counted";
  } catch (CXObject& e) {
    EXPECT_EQ(std::string(e.getErrorCode()), "4001");
  }
}

std::vector<std::string> clausesOf(const char* sql) {
  // The scan stays off because getEscapeClauses does not depend on the placeholder records.
  CKZLParseEscapeSQL parse(sql, '.', 1, 0, 0);
  CKZLPtrArray out;
  const unsigned short count = parse.getEscapeClauses(out);
  std::vector<std::string> got;
  for (int i = 0; i < out.GetSize(); ++i) {
    auto* clause = static_cast<CKZLString*>(out.GetAt(i));
    // The text is copied before the delete, as the caller owns the strings in the array.
    got.emplace_back(*clause);
    delete clause;
  }
  // The two agree because the array started empty; the returned number is the size of the whole
  // array, not just of what was added.
  EXPECT_EQ(count, got.size());
  return got;
}

TEST(ParseEscapeSQL, EscapeClauseTable) {
  using V = std::vector<std::string>;
  // The braces are dropped and the blanks next to them trimmed, so "{ d '2020-01-02' }" gives "d
  // '2020-01-02'".
  EXPECT_EQ(clausesOf("select {fn ucase(x)}, { d '2020-01-02' } from t"),
            (V{"fn ucase(x)", "d '2020-01-02'"}));
  // Braces inside either kind of quotes do not open a clause, and in the next case a quoted '}'
  // does not close one.
  EXPECT_EQ(clausesOf("select '{fn no}', \"{a}\", {fn yes()} from t"), (V{"fn yes()"}));
  EXPECT_EQ(clausesOf("select {fn concat('}', x)} from t"), (V{"fn concat('}', x)"}));
  EXPECT_EQ(clausesOf("{fn a({x})}"), (V{"fn a({x"}));  // clauses do not nest
  EXPECT_EQ(clausesOf("} {d '2001-01-01'"), V{});       // a clause open at the end is dropped
  EXPECT_EQ(clausesOf("{}"), (V{""}));
  EXPECT_EQ(clausesOf("select a from t"), V{});
}

TEST(ParseEscapeSQL, EscapeClausesAppendToTheCallersArray) {
  CKZLParseEscapeSQL parse("{t '10:00:00'}", '.', 1, 0, 0);
  CKZLPtrArray out;
  CKZLString keep("kept");
  out.Add(&keep);
  // One element was there and one clause is added, so the result is 2.
  EXPECT_EQ(parse.getEscapeClauses(out), 2);
  EXPECT_EQ(out.GetAt(0), &keep);
  // The first element is a local variable and must not be deleted; the clause string at index 1
  // came from the heap.
  delete static_cast<CKZLString*>(out.GetAt(1));
}

TEST(ParseEscapeSQL, KindTable) {
  // Letter case and leading blanks do not matter, but a trailing blank does: " FN" is a function
  // and "fn " is not. "call" is found anywhere in the text and wins over "?=", so "?= call" is a
  // call, while the short keywords must match whole, as "dd" shows.
  const std::pair<const char*, eSQLESCSEQTYPE> cases[] = {
      {" FN", SQLESC_FUNCTION}, {"fn ", SQLESC_OTHER},    {"xcallx", SQLESC_CALL}, {"?=", SQLESC_RETURN},
      {" ?=", SQLESC_RETURN},   {"? =", SQLESC_OTHER},    {"d", SQLESC_DATE},      {"T", SQLESC_TIME},
      {"ts", SQLESC_TIMESTAMP}, {"oj", SQLESC_OUTERJOIN}, {"Escape", SQLESC_LIKE}, {"call", SQLESC_CALL},
      {"?= call", SQLESC_CALL}, {"dd", SQLESC_OTHER},     {"", SQLESC_OTHER},      {"x", SQLESC_OTHER},
  };
  for (const auto& [text, kind] : cases) EXPECT_EQ(CKZLParseEscapeSQL::getEscProcType(text), kind) << text;
}

using Tokens = std::vector<std::pair<std::string, int>>;

Tokens tokensOf(const char* clause) {
  CKZLParseEscapeSQL parse;
  CKZLPtrArray out;
  // The parser is built without a statement: tokenizing works on the clause passed in.
  const unsigned short count = parse.tokenizeEscapeClause(clause, out);
  Tokens got;
  for (int i = 0; i < out.GetSize(); ++i) {
    auto* token = static_cast<CUtlEscapeClause*>(out.GetAt(i));
    got.emplace_back(std::string(token->getEscClause()), int(token->getEscType()));
    delete token;
  }
  EXPECT_EQ(count, got.size());
  return got;
}

TEST(ParseEscapeSQL, TokenTable) {
  struct Case {
    const char* clause;
    Tokens want;
  };
  // The first token is the keyword with its kind, and the rest carries kind 9. After "call" the
  // rest is split again where '(', '[' or '?' begins the arguments, so "call proc(?, ?)" gives
  // three tokens, while "fn ucase(x)" keeps its rest whole. A blank after the keyword yields a
  // second token even when nothing follows: "fn " gives two, "fn" one.
  const Case cases[] = {
      {"call proc(?, ?)", {{"call", 1}, {"proc", 9}, {"(?, ?)", 9}}},
      {"?= call getval(?)", {{"?=", 8}, {"call", 1}, {"getval", 9}, {"(?)", 9}}},
      {"fn ucase(x)", {{"fn", 2}, {"ucase(x)", 9}}},
      {"d '2020-01-02'", {{"d", 3}, {"'2020-01-02'", 9}}},
      {"fn", {{"fn", 2}}},
      {"fn ", {{"fn", 2}, {"", 9}}},
      {"  oj t1 left outer join t2 on t1.a = t2.a", {{"oj", 6}, {"t1 left outer join t2 on t1.a = t2.a", 9}}},
      {"call p[?]", {{"call", 1}, {"p", 9}, {"[?]", 9}}},
      {"call p ?", {{"call", 1}, {"p", 9}, {"?", 9}}},
      {"call (x)", {{"call", 1}, {"", 9}, {"(x)", 9}}},
      {"escape '\\'", {{"escape", 7}, {"'\\'", 9}}},
      {"?=", {{"?=", 8}, {"", 9}}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clause);
    EXPECT_EQ(tokensOf(c.clause), c.want);
  }
}

TEST(EscapeClause, BracketStripping) {
  CUtlEscapeClause plain("  (?) ", SQLESC_OTHER);
  EXPECT_EQ(std::string(plain.getEscClause()), "(?)");  // trimmed, not stripped
  struct Case {
    const char* text;
    const char* first;
    const char* second;
  };
  // Brackets come off when they match and hold a '?'; "(a)" and the mismatched "(?]" stay. Reading
  // the clause changes the stored text, so "((?))" is "(?)" on the first call and "?" on the
  // second.
  const Case cases[] = {
      {"(?)", "?", "?"},     {"[?]", "?", "?"},
      {"(a)", "(a)", "(a)"}, {"((?))", "(?)", "?"},  // each call strips once more
      {"(?]", "(?]", "(?]"}, {"?", "?", "?"},
  };
  for (const Case& c : cases) {
    CUtlEscapeClause token(c.text, SQLESC_OTHER);
    token.setBracketsStrip(1);
    EXPECT_EQ(token.IsBracketsStripped(), 1);
    EXPECT_EQ(std::string(token.getEscClause()), c.first) << c.text;
    EXPECT_EQ(std::string(token.getEscClause()), c.second) << c.text;
  }
}

TEST(EscapeClause, BraceTexts) {
  // For a call the opening text is a bare brace, while the function, date, time, timestamp and
  // outer join kinds also get their keyword and a blank back. The closing brace is added for every
  // kind, even where nothing opens it.
  const std::pair<eSQLESCSEQTYPE, const char*> cases[] = {
      {SQLESC_CALL, "{"},   {SQLESC_FUNCTION, "{fn "},  {SQLESC_DATE, "{d "},
      {SQLESC_TIME, "{t "}, {SQLESC_TIMESTAMP, "{ts "}, {SQLESC_OUTERJOIN, "{oj "},
      {SQLESC_LIKE, ""},    {SQLESC_RETURN, "{"},       {SQLESC_OTHER, ""},
  };
  for (const auto& [kind, begin] : cases) {
    CUtlEscapeClause token("x", kind);
    // The "<" already in the string shows that addBegin appends instead of replacing.
    CKZLString sql("<");
    token.addBegin(sql);
    sql += token.getEscClause();
    token.addEnd(sql);
    EXPECT_EQ(std::string(sql), std::string("<") + begin + "x}") << kind;
  }
}

TEST(EscapeClause, DefaultsAndCopies) {
  CUtlEscapeClause none;
  EXPECT_EQ(none.getEscType(), SQLESC_OTHER);
  EXPECT_EQ(std::string(none.getEscClause()), "");
  EXPECT_EQ(none.IsBracketsStripped(), 0);
  CUtlEscapeClause token("'2020-01-02'", SQLESC_DATE);
  token.setBracketsStrip(1);
  CUtlEscapeClause copy(token);
  none = token;
  for (CUtlEscapeClause* t : {&copy, &none}) {
    EXPECT_EQ(t->getEscType(), SQLESC_DATE);
    EXPECT_EQ(t->IsBracketsStripped(), 1);
    EXPECT_EQ(std::string(t->getEscClause()), "'2020-01-02'");
  }
  // The setter stores the text as given, whereas the constructor trims it.
  none.setEscClause(" raw ");
  none.setEscType(SQLESC_TIME);
  EXPECT_EQ(std::string(none.getEscClause()), " raw ");
  EXPECT_EQ(none.getEscType(), SQLESC_TIME);
}

// Whatever allocation fails on the way from a statement to its tokens and call arguments, every
// object made so far is either handed over or freed.
TEST(ParseEscapeSQL, EveryFailedAllocationIsClean) {
  auto run = [] {
    // The arrays live outside the try block so that whatever was handed over before an exception
    // can still be reached and deleted below.
    CKZLPtrArray clauses, tokens, args;
    try {
      CKZLParseEscapeSQL parse("select {fn concat(a, b)}, {d '2020-01-02'} from s.t where a = ? and b = /?",
                               '.', 1, 1, 1);
      CKZLParseEscapeSQL copy(parse);
      parse.getEscapeClauses(clauses);
      parse.tokenizeEscapeClause(*static_cast<CKZLString*>(clauses.GetAt(0)), tokens);
      // "fn concat(a, b)" splits into "fn" and "concat(a, b)", so index 1 exists once tokenizing
      // has returned normally.
      CUtlScalarFunction(static_cast<CUtlEscapeClause*>(tokens.GetAt(1))->getEscClause())
          .getFunctionArgs(args);
    } catch (CXObject&) {
    } catch (std::bad_alloc&) {
    }
    // Three arguments are reached only if nothing failed on the way, which tells the outer loop to
    // stop.
    const bool complete = args.GetSize() == 3;
    for (int i = 0; i < clauses.GetSize(); ++i) delete static_cast<CKZLString*>(clauses.GetAt(i));
    for (int i = 0; i < tokens.GetSize(); ++i) delete static_cast<CUtlEscapeClause*>(tokens.GetAt(i));
    for (int i = 0; i < args.GetSize(); ++i) delete static_cast<CKZLString*>(args.GetAt(i));
    return complete;
  };
  const uint32_t before = KZLmemBytesInUse();
  bool complete = false;
  long n = 0;
  // Each round lets one more allocation succeed than the last, so the failure moves step by step
  // through the whole chain. The limit ends the loop if a run never completes.
  for (; n < 2000 && !complete; ++n) {
    vrnk::testing::failAllocationsAfter(n);
    complete = run();
    // Failing is switched off before the assertion, which may itself allocate.
    vrnk::testing::failAllocationsAfter(-1);
    ASSERT_EQ(KZLmemBytesInUse(), before) << "after failing allocation " << n;
  }
  EXPECT_TRUE(complete);
  // Guards against a test that passes without testing: more than 20 rounds means at least 20 of
  // them were cut short by a failure.
  EXPECT_GT(n, 20);
}

}  // namespace
