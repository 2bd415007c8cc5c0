// CKZLParseSQL: table lists and update targets with their name parts, the static text tests, and
// the WHERE rewrite, whose every result SQLite must accept.
#include "vrnk/parsesql.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "vrnk/exceptions.h"
#include "vrnk/kzlmem.h"

namespace {

// Statements are analysed by the parser, and the catalog, owner and table of each name it found
// are gathered into plain structs that can be compared and printed. Further tests check the static
// text functions, which work on a string without a parser object, and what copies, reused objects
// and failed allocations leave behind. The WHERE rewrite is checked twice: against an expected
// text and by compiling the result with SQLite against a small in-memory schema.
struct Names {
  std::string catalog, owner, table;
};

// An empty want list means the parser found no table list at all; one entry with three empty names
// means it found a list whose single piece is empty.
struct StatementCase {
  const char* name;
  const char* sql;
  // Decides how a two-part name is read: for "sales.orders", 1 makes "sales" the owner and 0 makes
  // it the catalog.
  unsigned char ownerNameExists;
  std::vector<Names> want;
};

std::vector<Names> namesOf(const CKZLParseSQL& parse) {
  std::vector<Names> got;
  for (unsigned short i = 0; i < parse.getNumTables(); ++i) {
    got.push_back(
        {std::string(parse.getCatalog(i)), std::string(parse.getOwner(i)), std::string(parse.getTable(i))});
  }
  return got;
}

// EXPECT_EQ on two vectors of names needs this to compare their elements.
bool operator==(const Names& a, const Names& b) {
  return a.catalog == b.catalog && a.owner == b.owner && a.table == b.table;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Names;
// without it a mismatch would be printed as raw bytes.
void PrintTo(const Names& n, std::ostream* os) {
  *os << "{" << n.catalog << "|" << n.owner << "|" << n.table << "}";
}

TEST(ParseSQL, StatementTable) {
  // The list is cut at commas without trimming the pieces, so "emp e, dept" gives "emp e" and "
  // dept" with its blank. A prefix is split from the right: without owners "cat.own.tab" leaves
  // "cat.own" as the catalog. Tabs and line feeds separate words, but a carriage return does not,
  // so the statement that has nothing else yields no tables.
  const StatementCase cases[] = {
      {"pieces keep blanks and aliases",
       "select a, b from emp e, dept where e.d = dept.d",
       1,
       {{"", "", "emp e"}, {"", "", " dept"}}},
      {"owner prefix", "SELECT * FROM sales.orders ORDER BY id", 1, {{"", "sales", "orders"}}},
      {"catalog prefix without owners",
       "SELECT * FROM sales.orders ORDER BY id",
       0,
       {{"sales", "", "orders"}}},
      {"three parts with owners", "select * from cat.own.tab", 1, {{"cat", "own", "tab"}}},
      {"three parts without owners", "select * from cat.own.tab", 0, {{"cat.own", "", "tab"}}},
      {"nearest keyword ends the list", "select a from t group by a order by a", 1, {{"", "", "t"}}},
      {"union after the list", "select a from t union select b from u order by 1", 1, {{"", "", "t"}}},
      {"keyword before from", "select a as \" where \" from t order by a", 1, {{"", "", "t"}}},
      {"tabs and line feeds", "select a\tfrom\nt\twhere x = 1", 1, {{"", "", "t"}}},
      {"carriage returns only", "select a\rfrom\rt", 1, {}},
      {"no from", "select 1", 1, {}},
      {"keyword right after from", "select * from order by x", 1, {{"", "", ""}}},
      {"update target", "update parts set qty = 1", 1, {{"", "", "parts"}}},
      {"update after white space", "  update inv.parts set qty = 1", 1, {{"", "inv", "parts"}}},
      {"update without set", "update parts", 1, {}},
      {"set too early", "update set", 1, {}},
      {"insert", "insert into t values (1)", 1, {}},
      {"empty", "", 1, {}},
  };
  for (const StatementCase& c : cases) {
    SCOPED_TRACE(c.name);
    CKZLParseSQL parse(c.sql, '.', 1, c.ownerNameExists, '.');
    EXPECT_EQ(namesOf(parse), c.want);
    // The parser hands back the statement with its tabs and line feeds, although the analysis
    // treats them as blanks.
    EXPECT_EQ(std::string(parse.getSQL()), c.sql);
  }
}

TEST(ParseSQL, OwnSeparators) {
  // The second argument separates the catalog and the last one the owner, so "cat@own:tab" comes
  // apart at two different characters.
  CKZLParseSQL parse("select * from cat@own:tab, x", '@', 1, 1, ':');
  EXPECT_EQ(namesOf(parse), (std::vector<Names>{{"cat", "own", "tab"}, {"", "", " x"}}));
  EXPECT_EQ(parse.getCatalogSep(), '@');
  EXPECT_EQ(parse.getSchemaSep(), ':');
  EXPECT_EQ(parse.existsOwnerName(), 1);
  EXPECT_EQ(parse.isCatalogAtStart(), 1);
}

TEST(ParseSQL, IdentifiersAndTheirRange) {
  CKZLParseSQL parse;
  CKZLString list(",a,,b c");
  // Three commas make four pieces, and empty pieces count, including the one before the first
  // comma.
  ASSERT_EQ(parse.getNumIdentifiers(list), 4);
  const char* want[] = {"", "a", "", "b c"};
  for (unsigned short i = 0; i < 4; ++i) EXPECT_EQ(std::string(parse.getIdentifier(i, list)), want[i]);
  try {
    parse.getIdentifier(4, list);
    FAIL() << "index 4 of 4 was accepted";
  } catch (CXObject& e) {
    EXPECT_EQ(std::string(e.getPrefix()), "RANG");
    EXPECT_EQ(std::string(e.getErrorCode()), "4001");
  }
  CKZLString empty;
  // By the same rule a text without a comma is one piece, even when it is empty.
  EXPECT_EQ(parse.getNumIdentifiers(empty), 1);
}

TEST(ParseSQL, NameIndexesOutsideTheListsAreEmpty) {
  CKZLParseSQL parse("select * from a.b", '.', 1, 1, '.');
  // Unlike getIdentifier, the name getters answer an index outside the list with an empty string
  // instead of an exception.
  EXPECT_EQ(std::string(parse.getTable(1)), "");
  EXPECT_EQ(std::string(parse.getOwner(65535)), "");
  CKZLParseSQL none;
  EXPECT_EQ(std::string(none.getCatalog(0)), "");
}

TEST(ParseSQL, StatementKinds) {
  EXPECT_EQ(CKZLParseSQL::isSelectStmt("insert into t SELECT * from u"), 1);
  EXPECT_EQ(CKZLParseSQL::isSelectStmt("delete from t"), 0);
  // The test is a search for the word anywhere in the text, regardless of case, so "updated" makes
  // this SELECT count as an update. Callers cannot take the answer as the kind of the statement.
  EXPECT_EQ(CKZLParseSQL::isUpdateStmt("select updated from t"), 1);
  EXPECT_EQ(CKZLParseSQL::isUpdateStmt("select a from t"), 0);
  CKZLString text("a\tb\nc\rd");
  CKZLParseSQL::filterWhiteSpace(text);
  // The carriage return stays; tabs and line feeds become blanks one for one, so the length does
  // not change.
  EXPECT_EQ(std::string(text), "a b c\rd");
}

TEST(ParseSQL, ClauseFunctionsReportWhatTheyFound) {
  CKZLString from("previous");
  CKZLString sql("delete from t");
  EXPECT_EQ(CKZLParseSQL::getFromClause(sql, from), 0);
  EXPECT_EQ(std::string(from), "previous");  // not a SELECT: left as it was
  sql = "select\t1";
  EXPECT_EQ(CKZLParseSQL::getFromClause(sql, from), 0);
  // A SELECT without FROM clears the output, so the earlier value survives only when the text is
  // not a SELECT.
  EXPECT_EQ(std::string(from), "");
  EXPECT_EQ(std::string(sql), "select 1");  // the caller's text is filtered
  sql = "select a from  t  where b";
  EXPECT_EQ(CKZLParseSQL::getFromClause(sql, from), 1);
  // The clause comes back without the blanks around it, although the text has two on each side.
  EXPECT_EQ(std::string(from), "t");
  CKZLString table;
  sql = "update\tt set a = 1";
  EXPECT_EQ(CKZLParseSQL::getSetClause(sql, table), 1);
  EXPECT_EQ(std::string(table), "t");
}

TEST(ParseSQL, EachStatementReplacesTheLast) {
  CKZLParseSQL parse("select * from a, b, c", '.', 1, 0, '.');
  ASSERT_EQ(parse.getNumTables(), 3);
  parse.setSQL("update x.y set z = 1");
  // Owner names are off, so "x" is the catalog here; after the setting is changed below, the same
  // statement gives it as the owner.
  EXPECT_EQ(namesOf(parse), (std::vector<Names>{{"x", "", "y"}}));
  parse.setSQL("delete from t");
  EXPECT_EQ(parse.getNumTables(), 0);
  // Settings take effect at the next statement.
  parse.setOwnerNameExists(1);
  parse.setSQL("update x.y set z = 1");
  EXPECT_EQ(namesOf(parse), (std::vector<Names>{{"", "x", "y"}}));
}

TEST(ParseSQL, CopiesStandAlone) {
  auto* source = new CKZLParseSQL("select * from o.t1, t2", '.', 1, 1, '.');
  CKZLParseSQL copy(*source);
  CKZLParseSQL assigned;
  assigned = *source;
  CKZLParseSQL& alias = assigned;
  // Both sides are the same object, so an assignment that freed its own lists before copying would
  // lose the names checked below.
  assigned = alias;  // self-assignment
  CKZLString list;
  // Read before the source is deleted, to compare with the copy afterwards.
  const std::string firstIdentifier(source->getIdentifier(0, list));
  delete source;
  for (const CKZLParseSQL* p : {&copy, &assigned}) {
    EXPECT_EQ(namesOf(*p), (std::vector<Names>{{"", "o", "t1"}, {"", "", " t2"}}));
    EXPECT_EQ(std::string(p->getSQL()), "select * from o.t1, t2");
    EXPECT_EQ(p->existsOwnerName(), 1);
  }
  EXPECT_EQ(std::string(copy.getIdentifier(0, list)), firstIdentifier);
  // The list passed in is empty and has no second piece, so " t2" must come from the identifiers
  // copied with the object.
  EXPECT_EQ(std::string(assigned.getIdentifier(1, list)), " t2");
}

// Whatever allocation fails while a statement is analysed, construction fails with an exception
// of the family (or the allocator's own), and nothing is left behind.
TEST(ParseSQL, ConstructionSurvivesEveryFailedAllocation) {
  const uint32_t before = KZLmemBytesInUse();
  bool built = false;
  int failures = 0;
  // The failure point moves one allocation further each round until a construction gets through;
  // the limit keeps the loop finite if none does.
  for (long n = 0; n < 500 && !built; ++n) {
    vrnk::testing::failAllocationsAfter(n);
    try {
      CKZLParseSQL parse("select * from a.b, c.d where x = 1", '.', 1, 1, '.');
      // A parser that was built but lost a table does not count as success.
      built = parse.getNumTables() == 2;
    } catch (CXObject&) {
      ++failures;
    } catch (std::bad_alloc&) {
      ++failures;
    }
    // Switched off again at once, so that later allocations, including those of the test
    // framework, succeed.
    vrnk::testing::failAllocationsAfter(-1);
  }
  EXPECT_TRUE(built);
  EXPECT_GT(failures, 5);
  // Checked once after the loop: a block leaked in any round would still be counted here.
  EXPECT_EQ(KZLmemBytesInUse(), before);
}

// ---- WHERE rewrite ------------------------------------------------------------------------------

class SQLiteSchema : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    // The rewrite cases need these columns, because SQLite resolves names while compiling. Only t
    // has x, so "where x = 1" put on the part that reads u would be rejected.
    ASSERT_EQ(sqlite3_exec(db_,
                           "create table t(a, b, x, y, z);"
                           "create table u(a, b, y);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  void TearDown() override { sqlite3_close(db_); }

  // Empty when SQLite compiles the text, else its message.
  std::string prepareError(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    std::string error;
    // SQLite compiles just the first statement and points tail at the rest. Anything there besides
    // white space and semicolons is reported, or a rewrite that cut the statement in two could
    // pass.
    if (sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &stmt, &tail) != SQLITE_OK) {
      // The message belongs to the connection and may change with the next call, so it is copied
      // before the finalize.
      error = sqlite3_errmsg(db_);
    } else if (tail && std::string(tail).find_first_not_of(" \t\r\n;") != std::string::npos) {
      error = "text after the first statement";
    }
    sqlite3_finalize(stmt);
    return error;
  }

  sqlite3* db_ = nullptr;
};

TEST_F(SQLiteSchema, UpdateWhereClauseTable) {
  struct Case {
    const char* sql;
    const char* want;
  };
  const Case cases[] = {
      {"select * from t", "select * from t where x = 1"},
      {"select * from t where y = 2 order by z", "select * from t where x = 1  order by z"},
      {"select * from t where y = 2 group by y order by z",
       "select * from t where x = 1  group by y order by z"},
      {"select * from t order by z", "select * from t where x = 1  order by z"},
      {"select y from t group by y having count(*) > 1",
       "select y from t where x = 1  group by y having count(*) > 1"},
      {"select a from t union select a from u order by 1",
       "select a from t where x = 1  union select a from u order by 1"},
      {"select a from t where y = 2 union select a from u where y = 3",
       "select a from t where x = 1  union select a from u where y = 3"},
      {"select (select max(a) from u where u.y = t.y) from t where y = 2 order by 1",
       "select (select max(a) from u where u.y = t.y) from t where x = 1  order by 1"},
      {"select * from t where b = ' order by ' order by z", "select * from t where x = 1  order by z"},
      {"select a as \"order\" from t where b = 1", "select a as \"order\" from t where x = 1"},
      {"select * from t where(y = 2)", "select * from t where x = 1"},
      {"select * from t -- newest first", "select * from t -- newest first\nwhere x = 1"},
      {"select * from t\n-- newest first\norder by z",
       "select * from t\n-- newest first\n where x = 1 order by z"},
      {"select * from t /* where */ order by z", "select * from t /* where */ where x = 1  order by z"},
      {"select * from t /* newest first", "select * from t /* newest first*/ where x = 1"},
      {"select * from t /*/", "select * from t /*/*/ where x = 1"},
      {"select * from t limit 5", "select * from t where x = 1  limit 5"},
      {"select * from t where y = 2 limit 5 offset 1", "select * from t where x = 1  limit 5 offset 1"},
      {"select * from t;", "select * from t where x = 1 ;"},
      {"select * from t\twhere y = 2\norder by z", "select * from t where x = 1 order by z"},
      {"select * from t where y in (select y from u order by y limit 1) order by z",
       "select * from t where x = 1  order by z"},
      {"select 1", "select 1 where x = 1"},
      {"update t set a = 1", "update t set a = 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const std::string got(CKZLParseSQL::updateWhereClause(c.sql, "where x = 1"));
    EXPECT_EQ(got, c.want);
    if (std::string(c.sql) != "select 1") {  // t's column x is out of reach there
      // An empty message means that SQLite accepted the rewritten text.
      EXPECT_EQ(prepareError(got), "");
    }
  }
}

TEST_F(SQLiteSchema, MemberFormUsesTheStoredStatement) {
  CKZLParseSQL parse("select a from t where y = 2 order by a", '.', 1, 0, '.');
  // The member form takes just the new clause and applies it to the statement given at
  // construction.
  const std::string got(parse.updateWhereClause("where y = 3"));
  EXPECT_EQ(got, "select a from t where y = 3  order by a");
  EXPECT_EQ(prepareError(got), "");
  // The rewrite is returned and not stored, so a second call would again start from "where y = 2".
  EXPECT_EQ(std::string(parse.getSQL()), "select a from t where y = 2 order by a");
}

}  // namespace
