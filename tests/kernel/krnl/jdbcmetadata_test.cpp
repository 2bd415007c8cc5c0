// The embedded engine's database metadata over a small schema (composite keys, foreign keys with
// and without named parent columns, unique, descending and expression indexes, a view, a table
// without rowid, a temporary table, names holding quotes, "%", "_" and "\"), checked against rows
// worked out by hand and against what the engine's own PRAGMA statements report. Also the
// in-memory result set's cursor and the refusing base class.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "jdbctest.h"
#include "sqlitemetadata.h"
#include "testutil.h"
#include "vrnk/jdbcmetadata.h"

namespace {

using vrnk::krnl::SqliteDatabaseMetaData;

// In a raw string, backslashes and doubled quotes reach SQLite as written, so "say ""hi""" names
// the table say "hi". The name aXbYc'd\e is there because the other one matches it when "%" and
// "_" act as wildcards. The key of shipment lists its columns in the reverse order of the parent's
// primary key, which tells the two sequences apart.
const char* const kSchema = R"sql(
CREATE TABLE customer(id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, email TEXT UNIQUE,
                      joined DATE, vip BOOLEAN DEFAULT 0, score REAL, blob_col, note CHAR(8));
CREATE TABLE "order line"(order_no INTEGER NOT NULL, line SMALLINT NOT NULL,
                          qty NUMERIC(10,2) DEFAULT 1, PRIMARY KEY(order_no, line));
CREATE TABLE orders(no INTEGER PRIMARY KEY, customer INTEGER REFERENCES customer ON DELETE CASCADE,
                    placed DATETIME);
CREATE TABLE shipment(id INTEGER PRIMARY KEY, order_no INTEGER, line SMALLINT,
                      FOREIGN KEY(line, order_no) REFERENCES "order line"(line, order_no)
                      ON UPDATE SET NULL);
CREATE TABLE "a%b_c'd\e"(k TEXT PRIMARY KEY, v BLOB) WITHOUT ROWID;
CREATE TABLE "aXbYc'd\e"(k TEXT);
CREATE TABLE "say ""hi"""(code VARCHAR(3) PRIMARY KEY, n INT);
CREATE TABLE loose(x NUMERIC, y TEXT);
CREATE UNIQUE INDEX customer_name ON customer(name DESC, email);
CREATE INDEX orders_expr ON orders(lower(placed));
CREATE VIEW big_orders AS SELECT no, customer FROM orders;
CREATE TEMP TABLE scratch(x);
)sql";

// Gives each test a fresh in-memory database with the schema above. Such a database exists only
// within its own handle, so the metadata object has to ask through the same handle that created
// the tables.
class CatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    exec("PRAGMA foreign_keys=ON");
    exec(kSchema);
    // The handle is supplied by a function, which the metadata object calls when it needs the
    // database; the text is the user name it reports.
    meta = std::make_unique<SqliteDatabaseMetaData>([this] { return db; }, "alice");
  }
  void TearDown() override {
    // The metadata goes first, while the handle it asks through is still open.
    meta.reset();
    sqlite3_close(db);
  }

  void exec(const char* sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
  }

  // Rows of a PRAGMA statement read by the engine itself, each column as text joined by "|".
  std::vector<std::string> pragma(const std::string& sql) { return jdbctest::textRows(db, sql); }

  sqlite3* db = nullptr;
  std::unique_ptr<SqliteDatabaseMetaData> meta;
};

// A cell as text: "NULL" for NULL.
std::string cell(CJDBCResultSet& rs, uint16_t column) {
  CKZLBaseType* v = rs.GetColDataObj(column);
  // NULL is tested before any conversion, so it cannot be mistaken for an empty text or a 0.
  if (v->isNull()) return "NULL";
  // 12 is the JDBC code for VARCHAR; columns of other types are read as integers.
  if (rs.getMetaData()->getColumnType(column) == 12) return std::string(v->getString());
  return std::to_string(v->getBigInt());
}

// Chosen columns of every row, joined by "|".
std::vector<std::string> rows(CJDBCDatabaseResultSet* result, std::vector<uint16_t> columns) {
  // Takes ownership of the result, so calls can be nested straight into an expectation without a
  // leak.
  std::unique_ptr<CJDBCDatabaseResultSet> rs(result);
  std::vector<std::string> out;
  while (rs->next()) {
    std::string row;
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i) row += '|';
      row += cell(*rs, columns[i]);
    }
    out.push_back(row);
  }
  return out;
}

// The column headings in order, which exist even when there are no rows. Like rows(), it frees the
// result it is given.
std::vector<std::string> labels(CJDBCDatabaseResultSet* result) {
  std::unique_ptr<CJDBCDatabaseResultSet> rs(result);
  std::vector<std::string> out;
  CJDBCResultSetMetaData* m = rs->getMetaData();
  for (uint16_t c = 1; c <= m->getColumnCount(); ++c) {
    out.push_back(std::string(m->getColumnLabel(c)));
  }
  return out;
}

// Builds the type filter for getTables; an empty list leaves the types unfiltered.
CKZLSuperstring typeList(std::initializer_list<const char*> types) {
  CKZLSuperstring list;
  for (const char* t : types) list.Add(reinterpret_cast<const unsigned char*>(t));
  return list;
}

TEST_F(CatalogTest, TablesComeOrderedByTypeCatalogAndNameAndTheTypeListFilters) {
  // Types sort first, so the temporary table leads and the view comes last; within a type "main"
  // precedes "temp". Names compare byte by byte: "a%b" before "aXb", and "order line" before
  // "orders", since a space sorts below "s".
  EXPECT_EQ(rows(meta->getTables("", "", "", typeList({})), {1, 2, 3, 4}),
            (std::vector<std::string>{
                "temp|NULL|scratch|LOCAL TEMPORARY",
                "main|NULL|sqlite_schema|SYSTEM TABLE",
                "temp|NULL|sqlite_temp_schema|SYSTEM TABLE",
                "main|NULL|a%b_c'd\\e|TABLE",
                "main|NULL|aXbYc'd\\e|TABLE",
                "main|NULL|customer|TABLE",
                "main|NULL|loose|TABLE",
                "main|NULL|order line|TABLE",
                "main|NULL|orders|TABLE",
                "main|NULL|say \"hi\"|TABLE",
                "main|NULL|shipment|TABLE",
                "main|NULL|big_orders|VIEW",
            }));
  // Type names match in any letter case, and the rows keep the type order whatever the order of
  // the list.
  EXPECT_EQ(rows(meta->getTables("", "", "%", typeList({"view", "LOCAL TEMPORARY"})), {3}),
            (std::vector<std::string>{"scratch", "big_orders"}));
  // The temp catalog's own table has the type LOCAL TEMPORARY, so asking for TABLE finds nothing
  // there.
  EXPECT_EQ(rows(meta->getTables("temp", "", "%", typeList({"TABLE"})), {3}),
            (std::vector<std::string>{}));
  // The catalog ignores case, and the schema pattern "%" is met even though the schema column is
  // NULL.
  EXPECT_EQ(rows(meta->getTables("MAIN", "%", "cust%", typeList({})), {3}),
            (std::vector<std::string>{"customer"}));
  // No table has a schema: a named schema finds nothing.
  EXPECT_EQ(rows(meta->getTables("", "main", "%", typeList({})), {3}),
            (std::vector<std::string>{}));
  EXPECT_EQ(labels(meta->getTables("", "", "", typeList({}))),
            (std::vector<std::string>{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE",
                                      "REMARKS", "TYPE_CAT", "TYPE_SCHEM", "TYPE_NAME",
                                      "SELF_REFERENCING_COL_NAME", "REF_GENERATION"}));
}

// "%" and "_" are wildcards unless escaped with "\"; a quote is an ordinary character; the
// pattern is bound, never part of the SQL.
TEST_F(CatalogTest, TableNamePatternsHonourWildcardsEscapesAndQuotes) {
  // C++ halves the backslashes first: the literal "\\\\" reaches the pattern as two, which stand
  // for one in the name. In the third case the escaped "%" rules out aXbYc'd\e although a wildcard
  // follows later. The fourth shows that case is ignored, and a pattern ending in a single
  // backslash matches nothing.
  const struct {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"a%b_c'd\\\\e", {"a%b_c'd\\e", "aXbYc'd\\e"}},
      {"a\\%b\\_c'd\\\\e", {"a%b_c'd\\e"}},
      {"a\\%b_c'd%", {"a%b_c'd\\e"}},
      {"A_B_C'D\\\\E", {"a%b_c'd\\e", "aXbYc'd\\e"}},
      {"say \"hi\"", {"say \"hi\""}},
      {"a%b_c'd\\", {}},
      {"x' OR '1'='1", {}},
      {"%'; DROP TABLE customer; --", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rows(meta->getTables("main", "", c.pattern, typeList({"TABLE"})), {3}), c.names)
        << c.pattern;
  }
  // The table still answers, so the pattern that carries a DROP statement was treated as plain
  // text.
  EXPECT_EQ(pragma("SELECT count(*) FROM customer"), std::vector<std::string>{"0"});
}

TEST_F(CatalogTest, ColumnsFollowTheEnginesTableInfo) {
  for (const char* table : {"customer", "order line", "orders", "shipment", "a%b_c'd\\e",
                            "say \"hi\"", "loose", "big_orders"}) {
    std::vector<std::string> expected;
    std::string quoted = "\"";
    // Inside a quoted identifier a quote is written twice, so say "hi" becomes "say ""hi""".
    for (const char* p = table; *p; ++p) quoted += *p == '"' ? std::string("\"\"") : std::string(1, *p);
    quoted += "\"";
    for (const std::string& r : pragma("PRAGMA main.table_info(" + quoted + ")")) {
      // cid|name|type|notnull|dflt_value|pk -> name|position|default
      std::vector<std::string> f;
      size_t start = 0;
      // Cuts the joined row at its bars; this works because no name, type or default in the schema
      // contains one. The last field has no bar behind it and is added after the loop.
      for (size_t bar; (bar = r.find('|', start)) != std::string::npos; start = bar + 1) {
        f.push_back(r.substr(start, bar - start));
      }
      f.push_back(r.substr(start));
      // The engine counts columns from 0 and the metadata from 1. For vip, field 0 is 4 and the
      // default is 0, giving "vip|5|0".
      expected.push_back(f[1] + "|" + std::to_string(std::stoi(f[0]) + 1) + "|" + f[4]);
    }
    // The table name is a pattern here: escape it.
    std::string pattern;
    for (const char* p = table; *p; ++p) {
      // a%b_c'd\e becomes a\%b\_c'd\\e. Unescaped, it would bring in the column of aXbYc'd\e as
      // well.
      if (*p == '%' || *p == '_' || *p == '\\') pattern += '\\';
      pattern += *p;
    }
    // The selected columns are name, position and default; the empty column pattern stands for all
    // columns.
    EXPECT_EQ(rows(meta->getColumns("main", "", pattern.c_str(), ""), {4, 17, 13}), expected)
        << table;
  }
}

TEST_F(CatalogTest, ColumnTypesSizesAndNullability) {
  // COLUMN_NAME DATA_TYPE TYPE_NAME COLUMN_SIZE DECIMAL_DIGITS NUM_PREC_RADIX NULLABLE
  // IS_NULLABLE IS_AUTOINCREMENT
  EXPECT_EQ(rows(meta->getColumns("", "", "customer", ""), {4, 5, 6, 7, 9, 10, 11, 18, 23}),
            (std::vector<std::string>{
                "id|-5|INTEGER|19|0|10|0|NO|YES",
                "name|12|VARCHAR|40|NULL|NULL|0|NO|NO",
                "email|-1|TEXT|2147483647|NULL|NULL|1|YES|NO",
                "joined|91|DATE|10|NULL|NULL|1|YES|NO",
                "vip|-7|BOOLEAN|1|NULL|NULL|1|YES|NO",
                "score|8|REAL|15|NULL|10|1|YES|NO",
                "blob_col|-4|BLOB|2147483647|NULL|NULL|1|YES|NO",
                "note|1|CHAR|8|NULL|NULL|1|YES|NO",
            }));
  // SMALLINT gets the same 64-bit type as INTEGER, with 19 digits, while NUMERIC(10,2) keeps its
  // declared precision and scale.
  EXPECT_EQ(rows(meta->getColumns("", "", "order line", "%"), {4, 5, 7, 9, 11}),
            (std::vector<std::string>{"order_no|-5|19|0|0", "line|-5|19|0|0",
                                      "qty|2|10|2|1"}));
  // The key of a table without rowid never holds NULL; an INT key that is not INTEGER is no
  // rowid alias.
  EXPECT_EQ(rows(meta->getColumns("", "", "a\\%b\\_c'd\\\\e", "k"), {4, 11, 23}),
            (std::vector<std::string>{"k|0|NO"}));
  // SQLite lets a primary key of a rowid table hold NULL unless it is an INTEGER PRIMARY KEY, so
  // code is reported as nullable.
  EXPECT_EQ(rows(meta->getColumns("", "", "say \"hi\"", "%"), {4, 11, 23}),
            (std::vector<std::string>{"code|1|NO", "n|1|NO"}));
  // The column pattern filters; positions stay the table's.
  EXPECT_EQ(rows(meta->getColumns("", "", "orders", "p_aced"), {4, 17}),
            (std::vector<std::string>{"placed|3"}));
  EXPECT_EQ(rows(meta->getColumns("", "", "customer", "vip"), {13}),
            (std::vector<std::string>{"0"}));
  // A table that does not exist gives no rows but still the full set of headings.
  EXPECT_EQ(labels(meta->getColumns("", "", "x", "")).size(), 24u);
}

TEST_F(CatalogTest, PrimaryKeysAreOrderedByColumnNameWithTheirKeySequence) {
  // Sorted by name, line comes before order_no, while the sequence numbers 2 and 1 keep the order
  // of the key's declaration.
  EXPECT_EQ(rows(meta->getPrimaryKeys("", "", "order line"), {1, 3, 4, 5}),
            (std::vector<std::string>{"main|order line|line|2", "main|order line|order_no|1"}));
  // The name is compared as it stands, so its "%", "_" and backslash need no escapes here.
  EXPECT_EQ(rows(meta->getPrimaryKeys("main", "", "a%b_c'd\\e"), {4, 5}),
            (std::vector<std::string>{"k|1"}));
  // Exact names, not patterns.
  EXPECT_EQ(rows(meta->getPrimaryKeys("", "", "order%"), {4}), (std::vector<std::string>{}));
  EXPECT_EQ(rows(meta->getPrimaryKeys("", "", "loose"), {4}), (std::vector<std::string>{}));
  // customer lives in main, so naming the temp catalog finds nothing.
  EXPECT_EQ(rows(meta->getPrimaryKeys("temp", "", "customer"), {4}),
            (std::vector<std::string>{}));
  EXPECT_EQ(rows(meta->getPrimaryKeys("", "", "x'); DROP TABLE customer; --"), {4}),
            (std::vector<std::string>{}));
  EXPECT_EQ(pragma("SELECT count(*) FROM customer"), std::vector<std::string>{"0"});
}

// PKTABLE_NAME PKCOLUMN_NAME FKTABLE_NAME FKCOLUMN_NAME KEY_SEQ UPDATE_RULE DELETE_RULE
// DEFERRABILITY
const std::vector<uint16_t> kKeyColumns = {3, 4, 7, 8, 9, 10, 11, 14};

TEST_F(CatalogTest, ForeignKeysFromAllThreeSidesAgreeWithTheEnginesList) {
  // The rules are JDBC codes: 2 is SET NULL, 3 NO ACTION and 7 not deferrable. The sequence
  // follows the FOREIGN KEY clause, so line is 1 here although it is second in the parent's
  // primary key.
  const std::vector<std::string> shipmentKeys = {
      "order line|line|shipment|line|1|2|3|7",
      "order line|order_no|shipment|order_no|2|2|3|7",
  };
  EXPECT_EQ(rows(meta->getImportedKeys("", "", "shipment"), kKeyColumns), shipmentKeys);
  // The engine numbers the key's columns from 0, the metadata from 1; the rules appear here as
  // words.
  EXPECT_EQ(pragma("PRAGMA foreign_key_list(shipment)"),
            (std::vector<std::string>{"0|0|order line|line|line|SET NULL|NO ACTION|NONE",
                                      "0|1|order line|order_no|order_no|SET NULL|NO ACTION|NONE"}));
  // Without named parent columns the key is the parent's primary key.
  const std::vector<std::string> orderKeys = {"customer|id|orders|customer|1|3|0|7"};
  // The engine gives no parent column for this key, so the metadata has to look up the primary key
  // of customer to report id.
  EXPECT_EQ(pragma("SELECT \"to\" IS NULL FROM pragma_foreign_key_list('orders')"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(rows(meta->getImportedKeys("main", "", "orders"), kKeyColumns), orderKeys);
  // The same rows, asked for from the parent's side.
  EXPECT_EQ(rows(meta->getExportedKeys("", "", "customer"), kKeyColumns), orderKeys);
  EXPECT_EQ(rows(meta->getExportedKeys("", "", "order line"), kKeyColumns), shipmentKeys);
  EXPECT_EQ(rows(meta->getCrossReference("", "", "order line", "", "", "shipment"), kKeyColumns),
            shipmentKeys);
  // Both tables take part in foreign keys, but not with each other, so nothing is found.
  EXPECT_EQ(rows(meta->getCrossReference("", "", "customer", "", "", "shipment"), kKeyColumns),
            (std::vector<std::string>{}));
  EXPECT_EQ(rows(meta->getImportedKeys("", "", "customer"), kKeyColumns),
            (std::vector<std::string>{}));
  EXPECT_EQ(labels(meta->getImportedKeys("", "", "customer")).size(), 14u);
}

TEST_F(CatalogTest, IndexInfoListsKeyColumnsInOrderAndTheUniqueFlagFilters) {
  // NON_UNIQUE INDEX_NAME TYPE ORDINAL_POSITION COLUMN_NAME ASC_OR_DESC
  const std::vector<uint16_t> columns = {4, 6, 7, 8, 9, 10};
  // Ordered by index name and then by position within the index. The second index is the one
  // SQLite makes for UNIQUE on email; id has none, because an INTEGER PRIMARY KEY is the rowid.
  // The descending column shows as D.
  EXPECT_EQ(rows(meta->getIndexInfo("", "", "customer", 0, 0), columns),
            (std::vector<std::string>{
                "0|customer_name|3|1|name|D",
                "0|customer_name|3|2|email|A",
                "0|sqlite_autoindex_customer_1|3|1|email|A",
            }));
  // An expression has no column name, so the name is NULL while the position is still counted.
  EXPECT_EQ(rows(meta->getIndexInfo("", "", "orders", 0, 1), columns),
            (std::vector<std::string>{"1|orders_expr|3|1|NULL|A"}));
  // Asking for unique indexes leaves out the plain one, which is all that orders has.
  EXPECT_EQ(rows(meta->getIndexInfo("", "", "orders", 1, 1), columns),
            (std::vector<std::string>{}));
  EXPECT_EQ(rows(meta->getIndexInfo("", "", "order line", 1, 0), columns),
            (std::vector<std::string>{"0|sqlite_autoindex_order line_1|3|1|order_no|A",
                                      "0|sqlite_autoindex_order line_1|3|2|line|A"}));
  // The engine counts two indexes, so the three rows above are one per index column.
  EXPECT_EQ(pragma("SELECT count(*) FROM pragma_index_list('customer')"),
            std::vector<std::string>{"2"});
}

TEST_F(CatalogTest, BestRowIdentifierPrefersTheKeyAndFallsBackToTheRowid) {
  // SCOPE COLUMN_NAME DATA_TYPE PSEUDO_COLUMN
  const std::vector<uint16_t> columns = {1, 2, 3, 8};
  // Scope 2 is the JDBC code for a whole session and 1 for a transaction. A key is reported with
  // scope 2 even when less is asked for; the rowid holds for a transaction, so a request for
  // session scope on loose finds nothing. In the last column 1 marks a real column and 2 a pseudo
  // column. A view has neither a key nor a rowid to offer.
  const struct {
    const char* table;
    int16_t scope;
    unsigned char nullable;
    std::vector<std::string> rows;
  } cases[] = {
      {"customer", 0, 0, {"2|id|-5|1"}},
      {"order line", 2, 0, {"2|order_no|-5|1", "2|line|-5|1"}},
      {"a%b_c'd\\e", 1, 0, {"2|k|-1|1"}},
      {"loose", 0, 0, {"1|rowid|-5|2"}},
      {"loose", 2, 0, {}},
      // A key of a rowid table that may hold NULL is used only when nullable columns are wanted.
      {"say \"hi\"", 0, 0, {"1|rowid|-5|2"}},
      {"say \"hi\"", 0, 1, {"2|code|12|1"}},
      {"big_orders", 0, 1, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rows(meta->getBestRowIdentifier("", "", c.table, c.scope, c.nullable), columns),
              c.rows)
        << c.table << " scope " << c.scope;
  }
}

TEST_F(CatalogTest, FixedListsCatalogsAndEmptyResultsHaveTheirColumns) {
  EXPECT_EQ(rows(meta->getCatalogs(), {1}), (std::vector<std::string>{"main", "temp"}));
  EXPECT_EQ(rows(meta->getTableTypes(), {1}),
            (std::vector<std::string>{"LOCAL TEMPORARY", "SYSTEM TABLE", "TABLE", "VIEW"}));
  // The six results are created when this array is initialised; the loop takes ownership of them
  // one by one.
  const struct {
    const char* name;
    CJDBCDatabaseResultSet* result;
    size_t columns;
    const char* last;
  } empty[] = {
      {"schemas", meta->getSchemas(), 2, "TABLE_CATALOG"},
      {"procedures", meta->getProcedures("", "", "%"), 9, "SPECIFIC_NAME"},
      {"procedure columns", meta->getProcedureColumns("", "", "%", "%"), 20, "SPECIFIC_NAME"},
      {"column privileges", meta->getColumnPrivileges("", "", "customer", "%"), 8,
       "IS_GRANTABLE"},
      {"table privileges", meta->getTablePrivileges("", "", "%"), 7, "IS_GRANTABLE"},
      {"version columns", meta->getVersionColumns("", "", "customer"), 8, "PSEUDO_COLUMN"},
  };
  for (const auto& e : empty) {
    std::unique_ptr<CJDBCDatabaseResultSet> rs(e.result);
    EXPECT_EQ(rs->next(), 0) << e.name;
    // Must hold before the next check, which uses the expected count as the number of the last
    // column.
    ASSERT_EQ(rs->getMetaData()->getColumnCount(), e.columns) << e.name;
    EXPECT_EQ(std::string(rs->getMetaData()->getColumnLabel(uint16_t(e.columns))), e.last)
        << e.name;
  }
  // TYPE_NAME DATA_TYPE, ordered by type.
  const std::vector<std::string> types = rows(meta->getTypeInfo(), {1, 2});
  // The smallest and the largest type code stand at the two ends of the list.
  EXPECT_EQ(types.front(), "BOOLEAN|-7");
  EXPECT_EQ(types.back(), "DATETIME|93");
  EXPECT_EQ(labels(meta->getTypeInfo()).size(), 18u);
}

TEST_F(CatalogTest, AnswersReadFromTheEngine) {
  // Compared with the linked library at run time, so the test does not depend on a particular
  // SQLite version.
  EXPECT_EQ(std::string(meta->getDatabaseProductVersion()), sqlite3_libversion());
  EXPECT_EQ(std::string(meta->getUserName()), "alice");
  EXPECT_EQ(std::string(meta->getURL()), "");
  // A limit of -1 asks for the current value without changing it.
  EXPECT_EQ(meta->getMaxColumnsInTable(), sqlite3_limit(db, SQLITE_LIMIT_COLUMN, -1));
  // 1,000,000,000 bytes of SQL do not fit the 16-bit answer: no limit.
  EXPECT_EQ(meta->getMaxStatementLength(), 0);
  // The same magnitude fits the wider type of this answer, so it is reported as it is.
  EXPECT_EQ(meta->getMaxCharLiteralLength(), 1000000000);
  EXPECT_EQ(meta->isReadOnly(), 0);
  // Set behind the metadata object's back: the answer follows only if it is read from the engine
  // at each call.
  exec("PRAGMA query_only=1");
  EXPECT_EQ(meta->isReadOnly(), 1);
  exec("PRAGMA query_only=0");

  const std::string numeric(meta->getNumericFunctions());
  EXPECT_NE(numeric.find("ABS,"), std::string::npos);
  EXPECT_EQ(numeric.find("COT"), std::string::npos);  // the engine has no cot()
  EXPECT_EQ(std::string(meta->getSystemFunctions()), "IFNULL");
  // With a comma at both ends, a search for ",WORD," also finds the first and last entries and
  // cannot hit part of a longer word.
  const std::string keywords = "," + std::string(meta->getSQLKeywords()) + ",";
  EXPECT_NE(keywords.find(",PRAGMA,"), std::string::npos);
  EXPECT_NE(keywords.find(",VACUUM,"), std::string::npos);
  // JDBC asks for the keywords beyond standard SQL, and SELECT belongs to the standard.
  EXPECT_EQ(keywords.find(",SELECT,"), std::string::npos);

  EXPECT_EQ(meta->getDefaultTransactionIsolation(), 8);
  // The JDBC codes from no transactions up to repeatable read; 8 is serializable.
  for (int16_t level : {0, 1, 2, 4}) EXPECT_EQ(meta->supportsTransactionIsolationLevel(level), 0);
  EXPECT_EQ(meta->supportsTransactionIsolationLevel(8), 1);
}

TEST(CatalogResultSet, BuiltRowsReadAsAResultSet) {
  // Cells are added from left to right after beginRow(), each matching the type declared for its
  // column.
  CJDBCCatalogRows rows({{"A", CJDBCCatalogRows::kText}, {"B", CJDBCCatalogRows::kSmallInt}});
  rows.beginRow();
  rows.addText("x");
  rows.addInt(-3);
  rows.beginRow();
  rows.addNull();
  // The second row has one of its two cells. The refusal leaves it open, so it can still be
  // completed below.
  EXPECT_EQ(errorCodeOf([&] { rows.beginRow(); }), "8007");  // the row is short
  // A refused cell takes up no place: the 7 added next still lands in column B.
  EXPECT_EQ(errorCodeOf([&] { rows.addText("t"); }), "8007");  // a text in a number column
  rows.addInt(7);
  EXPECT_EQ(errorCodeOf([&] { rows.addInt(1); }), "8007");  // past the last column
  // Ownership of the result passes to the caller here.
  std::unique_ptr<CJDBCDatabaseResultSet> rs(rows.release());
  CJDBCResultSetMetaData* m = rs->getMetaData();
  ASSERT_EQ(m->getColumnCount(), 2);
  EXPECT_EQ(m->getColumnType(1), 12);
  // The longest text in the column is "x", so the display width is 1.
  EXPECT_EQ(m->getColumnDisplaySize(1), 1u);
  EXPECT_EQ(m->getColumnType(2), 5);
  EXPECT_EQ(std::string(m->getColumnTypeName(2)), "SMALLINT");
  EXPECT_EQ(m->isReadOnly(1), 1);
  // Before the first next() there is no current row to read from.
  EXPECT_EQ(errorCodeOf([&] { rs->GetColDataObj(1); }), "8006");
  ASSERT_EQ(rs->next(), 1);
  EXPECT_EQ(std::string(rs->GetColDataObj(1)->getString()), "x");
  EXPECT_EQ(rs->GetColDataObj(2)->getSmallInt(), -3);
  EXPECT_EQ(rs->getShort(uint16_t(2)), -3);
  // Valid columns are 1 and 2; the numbers just outside on either side are refused.
  EXPECT_EQ(errorCodeOf([&] { rs->GetColDataObj(0); }), "8004");
  EXPECT_EQ(errorCodeOf([&] { rs->GetColDataObj(3); }), "8004");
  ASSERT_EQ(rs->next(), 1);
  // wasNull() reports on the most recent read, so a value has to be fetched first.
  rs->getString(uint16_t(1));
  EXPECT_EQ(rs->wasNull(), 1);
  EXPECT_EQ(rs->next(), 0);
  // Back to the first row, and past the end.
  EXPECT_EQ(rs->goTo(1), 1);
  EXPECT_EQ(std::string(rs->GetColDataObj(1)->getString()), "x");
  // There are two rows, so row 3 is answered with 0 and not with an error.
  EXPECT_EQ(rs->goTo(3), 0);
  rs->close();
  EXPECT_EQ(errorCodeOf([&] { rs->next(); }), "8002");
}

TEST(DatabaseMetaDataBase, RefusesEveryQuestion) {
  CJDBCDatabaseMetaData base;
  // A yes/no question and one that returns a result set are refused with the same error, so a
  // derived class has to override whatever it supports.
  EXPECT_EQ(raisedKey([&] { base.supportsGroupBy(); }), "NSPT1007");
  EXPECT_EQ(raisedKey([&] { base.getTypeInfo(); }), "NSPT1007");
}

// The metadata a connection hands out: the connection's own object, asking through the
// connection's handle (whose authorizer lets the catalog pragmas through), and refusing every
// question once the connection is closed.
class ConnectionMetaDataTest : public jdbctest::KernelFixture {};

TEST_F(ConnectionMetaDataTest, TheConnectionsMetaDataAnswersUntilTheConnectionCloses) {
  refExec("CREATE TABLE p(id INTEGER PRIMARY KEY); CREATE TABLE c(p INTEGER REFERENCES p)");
  auto c = connect("test.db", "bob");
  CJDBCDatabaseMetaData* m = c->getMetaData();
  ASSERT_NE(m, nullptr);
  // Repeated calls give the same object; the connection owns it, so it is not deleted here.
  EXPECT_EQ(c->getMetaData(), m);
  EXPECT_EQ(std::string(m->getUserName()), "bob");
  EXPECT_EQ(rows(m->getTables("", "", "%", typeList({"TABLE"})), {3}),
            (std::vector<std::string>{"c", "p"}));
  // The foreign key names no parent column and no actions, so the primary key id is filled in and
  // both rules are 3, NO ACTION.
  EXPECT_EQ(rows(m->getImportedKeys("", "", "c"), kKeyColumns),
            (std::vector<std::string>{"p|id|c|p|1|3|3|7"}));
  EXPECT_EQ(rows(m->getColumns("", "", "p", ""), {4, 5}), (std::vector<std::string>{"id|-5"}));
  EXPECT_EQ(m->isReadOnly(), 0);
  // Switched on the connection, seen through the metadata object obtained earlier.
  c->setReadOnly(1);
  EXPECT_EQ(m->isReadOnly(), 1);
  c->close();
  // The connection object still exists, so the pointer is valid; closing turns each of these
  // questions into the connection's closed error.
  EXPECT_EQ(raisedKey([&] { m->isReadOnly(); }), "CNCT7002");
  EXPECT_EQ(raisedKey([&] { m->getTables("", "", "%", typeList({})); }), "CNCT7002");
  EXPECT_EQ(raisedKey([&] { c->getMetaData(); }), "CNCT7002");
}

}  // namespace
