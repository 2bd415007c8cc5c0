// Result sets: the type mapping per declared type, values compared with what the sqlite3 library
// reads, stored values that do not fit their column, random access beyond the row window, column
// numbers from a client, result-set metadata, and the cursor rule of the view classes.
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "jdbctest.h"
#include "vrnk/jdbcmetadata.h"
#include "vrnk/kzlpipe.h"
#include "vrnk/kzlstream.h"

using namespace jdbctest;

namespace {

// Adds nothing to StatementFixture. The type of its own gives these tests their own suite name,
// while stmt, conn and the refExec, refRows and refOne helpers come from the shared test header.
class ResultSetTest : public StatementFixture {};

// A one-column table is rebuilt per case, so the declared type and its value are what varies. A
// new type mapping needs a row here that agrees on metadata, value class and text at once.
TEST_F(ResultSetTest, MapsDeclaredTypesToValueClasses) {
  // Two rows mark the length boundary: NVARCHAR(8000) keeps type 12 with its length as precision,
  // while VARCHAR(8001) becomes -1 with precision 0, just as TEXT does. Precision and scale come
  // from the declaration, not the value: '12.5' in NUMERIC(15,6) still reports 15 and 6.
  struct Case {
    const char* declared;
    int16_t type;
    uint16_t precision, scale;
    const char* value;  // inserted as SQL
    int16_t wire;       // the class of GetColDataObj's value
    const char* text;   // its getString
  } cases[] = {
      {"INTEGER", -5, 19, 0, "9007199254740993", vrnk::dt::kWireBigInt, "9007199254740993"},
      {"INT", -5, 19, 0, "-9223372036854775808", vrnk::dt::kWireBigInt, "-9223372036854775808"},
      {"BIGINT", -5, 19, 0, "1", vrnk::dt::kWireBigInt, "1"},
      {"BOOLEAN", -7, 1, 0, "1", vrnk::dt::kWireBit, "1"},
      {"DATETIME", 93, 29, 0, "'2024-02-29 12:34:56'", vrnk::dt::kWireTimestamp, "2024-02-29 12:34:56"},
      {"TIMESTAMP", 93, 29, 0, "'2000-01-01 00:00:00.5'", vrnk::dt::kWireTimestamp, "2000-01-01 00:00:00.5"},
      {"DATE", 91, 10, 0, "'1999-12-31'", vrnk::dt::kWireDate, "1999-12-31"},
      {"TIME", 92, 8, 0, "'23:59:59'", vrnk::dt::kWireTime, "23:59:59"},
      {"VARCHAR(10)", 12, 10, 0, "'abc'", vrnk::dt::kWireVarChar, "abc"},
      {"NVARCHAR(8000)", 12, 8000, 0, "'x'", vrnk::dt::kWireVarChar, "x"},
      {"VARCHAR(8001)", -1, 0, 0, "'y'", vrnk::dt::kWireLongVarChar, "y"},
      {"CHAR(5)", 1, 5, 0, "'ab'", vrnk::dt::kWireChar, "ab"},
      {"TEXT", -1, 0, 0, "'long'", vrnk::dt::kWireLongVarChar, "long"},
      {"CLOB", -1, 0, 0, "'c'", vrnk::dt::kWireLongVarChar, "c"},
      {"BLOB", -4, 0, 0, "x'0102'", vrnk::dt::kWireLongVarBinary, "\x01\x02"},
      {"", -4, 0, 0, "x'03'", vrnk::dt::kWireLongVarBinary, "\x03"},
      {"REAL", 8, 15, 0, "0.1", vrnk::dt::kWireDouble, "0.1"},
      {"FLOAT", 8, 15, 0, "1e300", vrnk::dt::kWireDouble, "1e+300"},
      {"DOUBLE PRECISION", 8, 15, 0, "-2.5", vrnk::dt::kWireDouble, "-2.5"},
      {"NUMERIC(15,6)", 2, 15, 6, "'12.5'", vrnk::dt::kWireNumeric, "12.5"},
      {"DECIMAL(10, 2)", 2, 10, 2, "3", vrnk::dt::kWireNumeric, "3"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.declared);
    // IF EXISTS lets the first round pass, when there is no table m yet.
    stmt->executeUpdate("DROP TABLE IF EXISTS m");
    // With an empty declared type this becomes "CREATE TABLE m(v )", which SQLite accepts as a
    // column without a type.
    stmt->executeUpdate(CKZLString(("CREATE TABLE m(v " + std::string(k.declared) + ")").c_str()));
    stmt->executeUpdate(CKZLString(("INSERT INTO m VALUES (" + std::string(k.value) + ")").c_str()));
    CJDBCResultSet* rs = stmt->executeQuery("SELECT v FROM m");
    CJDBCResultSetMetaData* md = rs->getMetaData();
    // Asked before next(), so the metadata has to be there without a current row.
    EXPECT_EQ(md->getColumnType(1), k.type);
    EXPECT_EQ(md->getPrecision(1), k.precision);
    EXPECT_EQ(md->getScale(1), k.scale);
    // A column without a declared type has no name to compare, so the type name is left unchecked
    // for it.
    if (*k.declared) {
      EXPECT_EQ(std::string(md->getColumnTypeName(1)), k.declared);
    }
    ASSERT_EQ(rs->next(), 1);
    CKZLBaseType* v = rs->GetColDataObj(1);
    EXPECT_EQ(v->getProtoType(), k.wire);
    // The string is kept in a variable so that the pointer it converts to stays valid during the
    // copy. The explicit length makes the comparison cover the bytes of the blob cases, not just
    // those up to a zero byte.
    const CKZLString s = rs->getString(uint16_t(1));
    EXPECT_EQ(std::string(s, size_t(s.GetLength())), k.text);
  }
}

// Expressions have no declared type, so the class has to come from the value itself.
TEST_F(ResultSetTest, ExpressionsTakeTheClassOfTheirFirstValue) {
  CJDBCResultSet* rs = stmt->executeQuery("SELECT 1 AS i, 1.5 AS r, 'x' AS t, x'00' AS b, NULL AS n");
  CJDBCResultSetMetaData* md = rs->getMetaData();
  // In column order: integer, real, text, blob, NULL. Text from an expression gives 12, unlike a
  // TEXT column, which gives -1, and NULL falls back to the same class as text.
  const int16_t expected[] = {-5, 8, 12, -4, 12};
  for (uint16_t c = 1; c <= 5; ++c) {
    EXPECT_EQ(md->getColumnType(c), expected[c - 1]) << c;
    EXPECT_EQ(md->isReadOnly(c), 1);
    // 2 differs from both answers for table columns, which give 0 when declared NOT NULL and 1
    // otherwise.
    EXPECT_EQ(md->isNullable(c), 2);
  }
  EXPECT_EQ(std::string(md->getColumnLabel(2)), "r");
}

TEST_F(ResultSetTest, SixtyFourBitValuesReadAsTheEngineHoldsThem) {
  // The values sit on edges: the largest 64-bit integer, then -(2^53 + 1), which a detour through
  // double would round to -9007199254740992, then 2^31, one more than a 32-bit int can hold.
  refExec("CREATE TABLE n(v INTEGER); INSERT INTO n VALUES (9223372036854775807), (-9007199254740993), (2147483648);");
  // Neither query has an ORDER BY, so the comparison relies on both reading this plain table in
  // the same order.
  const auto expected = refRows("SELECT v FROM n");
  CJDBCResultSet* rs = stmt->executeQuery("SELECT v FROM n");
  for (const std::string& e : expected) {
    ASSERT_EQ(rs->next(), 1);
    EXPECT_EQ(std::to_string(rs->getLong(uint16_t(1))), e);
    EXPECT_EQ(std::string(rs->GetColDataObj(1)->getString()), e);
    // Too wide for 32 bits: refused, never cut.
    EXPECT_EQ(raisedKey([&] { rs->getInt(uint16_t(1)); }), "RSET8004");
  }
}

TEST_F(ResultSetTest, AValueThatDoesNotFitItsColumnIsRefusedWithDetail) {
  // SQLite converts a value to the column's affinity only when that loses nothing, so 'abc' stays
  // text in an INTEGER column and 1.5 stays a real there. The TEXT column does convert: 42 and
  // 1.25 are stored as text.
  refExec(
      "CREATE TABLE w(i INTEGER, d DATE, r REAL, n NUMERIC, t TEXT);"
      "INSERT INTO w VALUES ('abc', 'not a date', 'xyz', 'many', 42);"
      "INSERT INTO w VALUES (1.5, 20240101, x'00', x'01', 1.25);");
  // Checks the premise first. Had SQLite converted these values on insert, the refusals below
  // would be tested on the wrong data.
  ASSERT_EQ(refOne("SELECT typeof(i), typeof(d), typeof(r), typeof(n) FROM w"), "text|text|text|text");
  CJDBCResultSet* rs = stmt->executeQuery("SELECT i, d, r, n, t FROM w");
  for (int row = 1; row <= 2; ++row) {
    ASSERT_EQ(rs->next(), 1);
    // Both ways to a value are tried, the value object and the typed getter, since a refusal in
    // one says nothing about the other. Column 5 is left out because its values do fit.
    for (uint16_t c = 1; c <= 4; ++c) {
      EXPECT_EQ(raisedKey([&] { rs->GetColDataObj(c); }), "RSET8004") << row << "/" << c;
      EXPECT_EQ(raisedKey([&] { rs->getLong(c); }), "RSET8004") << row << "/" << c;
    }
    // A number in a text column reads as its text.
    EXPECT_EQ(raisedKey([&] { rs->GetColDataObj(5); }), "nothing raised");
  }
  try {
    stmt->executeQuery("SELECT i FROM w")->GetColDataObj(1);
  } catch (CXObject&) {
  }
  CJDBCResultSet* again = stmt->executeQuery("SELECT i FROM w");
  again->next();
  try {
    again->GetColDataObj(1);
    // FAIL records the failure and returns from the test instead of throwing, so the catch below
    // cannot hide it.
    FAIL();
  } catch (CXObject& e) {
    // raisedKey gives just the error code, so the detail has to be read from the exception itself.
    // It should name the column number, the stored class and the declared type.
    EXPECT_NE(std::string(e.getLogFormattedMessage()).find("Column 1: a text value in a INTEGER column"),
              std::string::npos)
        << std::string(e.getLogFormattedMessage());
  }
}

TEST_F(ResultSetTest, RandomAccessBeyondTheWindowRunsTheQueryAgain) {
  refExec(
      "CREATE TABLE r(n INTEGER, s TEXT);"
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000)"
      " INSERT INTO r SELECT x, 'row ' || x FROM c;");
  CJDBCResultSet* rs = stmt->executeQuery("SELECT n, s FROM r ORDER BY n");
  // The moves mix short steps, long jumps both ways and rows outside 1 to 1000, with found telling
  // whether the row exists.
  struct Move {
    int32_t row;
    unsigned char found;
  } moves[] = {{500, 1}, {499, 1}, {3, 1}, {1000, 1}, {1001, 0}, {0, 0}, {-1, 0}, {1, 1}, {750, 1}, {2, 1}};
  // Tracks where the cursor should be. A failed move leaves it alone: after 1000, the requests for
  // 1001, 0 and -1 are refused, and the position and values must still be those of row 1000.
  int32_t current = 0;
  for (const Move& m : moves) {
    EXPECT_EQ(rs->goTo(m.row), m.found) << m.row;
    if (m.found) current = m.row;
    EXPECT_EQ(rs->getCurrentPosition(), current) << m.row;
    EXPECT_EQ(rs->getLong(uint16_t(1)), current) << m.row;
    // The text is checked against a separate read of the same row, which would expose a right
    // position paired with the values of another row.
    EXPECT_EQ(std::string(rs->getString(uint16_t(2))), refOne("SELECT s FROM r WHERE n = " + std::to_string(current)));
  }
  // The last move ended on row 2, so this step reaches row 3. Two steps back then reach row 1, and
  // the third is refused without moving the cursor.
  EXPECT_EQ(rs->bnext(), 1);
  EXPECT_EQ(rs->getLong(uint16_t(1)), 3);
  EXPECT_EQ(rs->prev(), 1);
  EXPECT_EQ(rs->prev(), 1);
  EXPECT_EQ(rs->prev(), 0);
  EXPECT_EQ(rs->getCurrentPosition(), 1);
  CKZLTuple* t = rs->goToTuple(10);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->GetNumberOfCols(), 2);
  // GetAt counts columns from 0, GetDataObj from 1, so the number is GetAt(0) and the text is
  // GetDataObj(2).
  EXPECT_EQ(t->GetAt(0)->getBigInt(), 10);
  EXPECT_EQ(std::string(t->GetDataObj(2)->getString()), "row 10");
  // The bad numbers are zero, one past the last column, and the largest 16-bit value, which is
  // also what 0 - 1 wraps to in 16 bits.
  for (uint16_t bad : {uint16_t(0), uint16_t(3), uint16_t(0xFFFF)})
    EXPECT_EQ(raisedKey([&] { t->GetDataObj(bad); }), "RSET8004") << bad;
  // A copy of the tuple owns copies of its values.
  CKZLTuple copy(*t);
  // Moving the cursor on is what tests the copy: if it shared values with the result set, it could
  // now show row 11.
  rs->goTo(11);
  EXPECT_EQ(copy.GetDataObj(1)->getBigInt(), 10);
}

TEST_F(ResultSetTest, NextEndsAtTheLastRowAndMaxRows) {
  refExec("CREATE TABLE r(n INTEGER); INSERT INTO r VALUES (1), (2), (3);");
  CJDBCResultSet* rs = stmt->executeQuery("SELECT n FROM r WHERE n > 5");
  // An empty result answers 0 to both first() and next() and raises nothing.
  EXPECT_EQ(rs->first(), 0);
  EXPECT_EQ(rs->next(), 0);
  // The limit is set before the query runs, and two of the three rows should then be reachable.
  stmt->setMaxRows(2);
  rs = stmt->executeQuery("SELECT n FROM r ORDER BY n");
  EXPECT_EQ(rs->next(), 1);
  EXPECT_EQ(rs->next(), 1);
  EXPECT_EQ(rs->getRowNumber(), 2u);
  EXPECT_EQ(rs->next(), 0);
  // Running off the end with next() leaves no current row, so reading a column is refused. That
  // differs from a failed goTo, which keeps the row it was on.
  EXPECT_EQ(raisedKey([&] { rs->GetColDataObj(1); }), "RSET8006");
  // The row limit holds for direct moves too: row 3 exists in the table but not in this result.
  // Row 1 can still be reached after the end has been passed.
  EXPECT_EQ(rs->goTo(3), 0);
  EXPECT_EQ(rs->goTo(1), 1);
}

TEST_F(ResultSetTest, ColumnNumbersFromAClientAreChecked) {
  CJDBCResultSet* rs = stmt->executeQuery("SELECT 1, 'two'");
  EXPECT_EQ(raisedKey([&] { rs->GetColDataObj(1); }), "RSET8006");  // before the first row
  ASSERT_EQ(rs->next(), 1);
  // The same three bad numbers raise one code from the value getters and another from the
  // metadata, so a client can tell the two apart.
  for (uint16_t bad : {uint16_t(0), uint16_t(3), uint16_t(0xFFFF)}) {
    EXPECT_EQ(raisedKey([&] { rs->GetColDataObj(bad); }), "RSET8004") << bad;
    EXPECT_EQ(raisedKey([&] { rs->getString(bad); }), "RSET8004") << bad;
    EXPECT_EQ(raisedKey([&] { rs->getMetaData()->getColumnLabel(bad); }), "RANG4001") << bad;
  }
  // The label of an unnamed expression is its SQL text, quotes included, so the name to find is
  // 'TWO' with its quotes. The match ignores case.
  EXPECT_EQ(rs->findColumn("'TWO'"), 2);
  EXPECT_EQ(raisedKey([&] { rs->findColumn("three"); }), "INVA4503");
}

TEST_F(ResultSetTest, TypedGettersAndNulls) {
  refExec(
      "CREATE TABLE g(i INTEGER, r REAL, t VARCHAR(20), b BLOB, d DATETIME, n NUMERIC(10,2));"
      "INSERT INTO g VALUES (-7, 2.5, '12', x'41424344', '2024-05-06 07:08:09', '12.34');"
      "INSERT INTO g VALUES (NULL, NULL, NULL, NULL, NULL, NULL);");
  CJDBCResultSet* rs = stmt->executeQuery("SELECT i, r, t, b, d, n FROM g");
  ASSERT_EQ(rs->next(), 1);
  EXPECT_EQ(rs->getByte(uint16_t(1)), -7);
  // Looks the column up by name and, as with findColumn, without regard to case: the column is
  // called i.
  EXPECT_EQ(rs->getShort("I"), -7);
  EXPECT_EQ(rs->getDouble(uint16_t(2)), 2.5);
  EXPECT_EQ(rs->getFloat(uint16_t(2)), 2.5f);
  // The text '12' is converted to a number because the whole of it is one.
  EXPECT_EQ(rs->getInt(uint16_t(3)), 12);
  // A value other than zero counts as true, here -7.
  EXPECT_EQ(rs->getBoolean(uint16_t(1)), 1);
  // getBytes and getObject hand over objects that the caller must free, hence the unique_ptr. The
  // pointers from GetColDataObj are not freed here.
  std::unique_ptr<CKZLBinaryType> bytes(rs->getBytes(uint16_t(4)));
  EXPECT_EQ(std::string(bytes->getString()), "ABCD");
  // One DATETIME value serves three getters: the date part, the time part and the whole.
  EXPECT_EQ(std::string(rs->getDate(uint16_t(5))), "2024-05-06");
  EXPECT_EQ(std::string(rs->getTime(uint16_t(5))), "07:08:09");
  EXPECT_EQ(std::string(rs->getTimestamp(uint16_t(5))), "2024-05-06 07:08:09");
  EXPECT_EQ(std::string(rs->getNumeric(uint16_t(6))), "12.34");
  std::unique_ptr<CKZLBaseType> object(rs->getObject(uint16_t(6)));
  EXPECT_EQ(object->getProtoType(), vrnk::dt::kWireNumeric);
  EXPECT_EQ(rs->wasNull(), 0);
  ASSERT_EQ(rs->next(), 1);
  // A NULL reads as 0 or as an empty string, which real values can also be, so wasNull() is what
  // tells them apart. It is asked after each kind of read because it describes the value read
  // last.
  for (uint16_t c = 1; c <= 6; ++c) {
    EXPECT_EQ(rs->GetColDataObj(c)->isNull(), 1) << c;
    EXPECT_EQ(rs->wasNull(), 1);
    EXPECT_EQ(rs->getLong(c), 0);
    EXPECT_EQ(rs->wasNull(), 1);
    EXPECT_EQ(std::string(rs->getString(c)), "");
  }
  // Set before the next query, the limit of 2 cuts the blob ABCD to AB. The text '12' just fits,
  // and the integer is not subject to it.
  stmt->setMaxFieldSize(2);
  rs = stmt->executeQuery("SELECT t, b, i FROM g");
  ASSERT_EQ(rs->next(), 1);
  EXPECT_EQ(std::string(rs->getString(uint16_t(1))), "12");
  EXPECT_EQ(std::string(rs->GetColDataObj(2)->getString()), "AB");
  EXPECT_EQ(rs->getLong(uint16_t(3)), -7);
}

TEST_F(ResultSetTest, MetadataOfTableColumnsAndExpressions) {
  refExec(
      "CREATE TABLE md(id INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(30) NOT NULL, note TEXT);"
      "CREATE VIEW mv AS SELECT name FROM md; INSERT INTO md(name, note) VALUES ('a', 'b');");
  CJDBCResultSet* rs = stmt->executeQuery("SELECT id, name AS label, note, length(note) FROM md");
  CJDBCResultSetMetaData* md = rs->getMetaData();
  ASSERT_EQ(md->getColumnCount(), 4);
  // label is the alias from the query and name is the column behind it; they differ for "name AS
  // label". An expression has its own text for both, with empty table and catalog names. The
  // display size is 20 for integers, the length of -9223372036854775808, and the declared length
  // for VARCHAR(30). id counts as nullable because it is not declared NOT NULL.
  struct Row {
    const char* label;
    const char* name;
    const char* table;
    const char* catalog;
    int16_t nullable;
    unsigned char autoIncrement, readOnly, primaryKey;
    uint32_t display;
  } rows[] = {
      {"id", "id", "md", "main", 1, 1, 0, 1, 20},
      {"label", "name", "md", "main", 0, 0, 0, 0, 30},
      {"note", "note", "md", "main", 1, 0, 0, 0, 0x7FFFFFFF},
      {"length(note)", "length(note)", "", "", 2, 0, 1, 0, 20},
  };
  for (uint16_t c = 1; c <= 4; ++c) {
    const Row& r = rows[c - 1];
    SCOPED_TRACE(r.label);
    EXPECT_EQ(std::string(md->getColumnLabel(c)), r.label);
    EXPECT_EQ(std::string(md->getColumnName(c)), r.name);
    EXPECT_EQ(std::string(md->getTableName(c)), r.table);
    EXPECT_EQ(std::string(md->getCatalogName(c)), r.catalog);
    // Schema names are empty for all four columns; the database name main is reported as the
    // catalog.
    EXPECT_EQ(std::string(md->getSchemaName(c)), "");
    EXPECT_EQ(md->isNullable(c), r.nullable);
    EXPECT_EQ(md->isAutoIncrement(c), r.autoIncrement);
    EXPECT_EQ(md->isReadOnly(c), r.readOnly);
    EXPECT_EQ(md->isWriteable(c), !r.readOnly);
    EXPECT_EQ(md->isPrimaryKey(c), r.primaryKey);
    EXPECT_EQ(md->getColumnDisplaySize(c), r.display);
    EXPECT_EQ(md->isDefinitelyWritable(c), 0);
  }
  // A view's column comes from the table below it.
  EXPECT_EQ(std::string(stmt->executeQuery("SELECT name FROM mv")->getMetaData()->getTableName(1)), "md");
}

// A metadata class that answers none of the questions itself.
class BareMetaData : public CKZLMetaData {
 public:
  // These overrides give fixed, empty answers. The questions asked in the test below are not among
  // them, so those calls reach the base class.
  unsigned char isPrimaryKey(const uint16_t&) override { return 0; }
  unsigned char isUnique(const uint16_t&) override { return 0; }
  CKZLString getDeclaredType(const uint16_t&) override { return ""; }
  CKZLString getBaseColumnName(const uint16_t&) override { return ""; }
  CKZLString getBaseTableName(const uint16_t&) override { return ""; }
  unsigned char isExpression(const uint16_t&) override { return 0; }
  uint32_t getColumnStorageLength(const uint16_t&) override { return 0; }
  CKZLString getCollationName(const uint16_t&) override { return ""; }
  unsigned char isLongValue(const uint16_t&) override { return 0; }
  CKZLString getColumnClassName(const uint16_t&) override { return ""; }
};

TEST(MetaDataBase, EveryQuestionIsRefusedWithNoSupport) {
  BareMetaData md;
  const uint16_t c = 1;
  // One call per function object, so that each refusal is caught on its own and the first does not
  // hide the rest.
  std::function<void()> questions[] = {
      [&] { md.getColumnCount(); },     [&] { md.isAutoIncrement(c); },  [&] { md.isCaseSensitive(c); },
      [&] { md.isSearchable(c); },      [&] { md.isCurrency(c); },       [&] { md.isNullable(c); },
      [&] { md.isSigned(c); },          [&] { md.getColumnDisplaySize(c); }, [&] { md.getColumnLabel(c); },
      [&] { md.getColumnName(c); },     [&] { md.getSchemaName(c); },    [&] { md.getPrecision(c); },
      [&] { md.getScale(c); },          [&] { md.getTableName(c); },     [&] { md.getCatalogName(c); },
      [&] { md.getColumnType(c); },     [&] { md.getColumnTypeName(c); }, [&] { md.isReadOnly(c); },
      [&] { md.isWriteable(c); },       [&] { md.isDefinitelyWritable(c); },
  };
  for (auto& q : questions) EXPECT_EQ(raisedKey(q), "NSPT1007");
}

// A view over a fixed number of rows, for the cursor rule.
class CountingView : public CKZLView {
 public:
  explicit CountingView(int32_t rows) : m_rows(rows) {}
  // Records the request before answering it, so that asked also shows rows that were not found.
  // Rows 1 to m_rows share a single empty tuple, since these tests look at positions and not at
  // values.
  CKZLTuple* fetchTuple(int32_t row) override {
    asked.push_back(row);
    return row >= 1 && row <= m_rows ? &m_tuple : nullptr;
  }
  std::vector<int32_t> asked;

 private:
  int32_t m_rows;
  CKZLTuple m_tuple;
};

TEST(ViewCursor, MovesFollowTheRowNumbers) {
  CountingView empty(0);
  EXPECT_EQ(empty.first(), 0);
  // Without a row to look at, the view reports zero columns.
  EXPECT_EQ(empty.GetNumCols(), 0);
  CountingView five(5);
  EXPECT_EQ(five.goTo(3), 1);
  EXPECT_EQ(five.getCurrentPosition(), 3);
  EXPECT_EQ(five.bnext(), 1);
  EXPECT_EQ(five.getCurrentPosition(), 4);
  EXPECT_EQ(five.goTo(5), 1);
  EXPECT_EQ(five.bnext(), 0);
  EXPECT_EQ(five.getCurrentPosition(), 5);
  EXPECT_EQ(five.first(), 1);
  // Row 1 has nothing before it, so the move is refused and the cursor stays where it is.
  EXPECT_EQ(five.prev(), 0);
  // The end is found by asking: bnext() at row 5 fetched row 6 and got nothing. The start is not:
  // prev() at row 1 left no request for row 0 in the list.
  EXPECT_EQ(five.asked, (std::vector<int32_t>{3, 4, 5, 6, 1}));
  // A copied view takes over the cursor position, which is 1 after first() and the refused prev().
  CountingView copy(five);
  EXPECT_EQ(copy.getCurrentPosition(), 1);
}

}  // namespace

namespace {

TEST_F(ResultSetTest, ColumnValuesFollowTheCurrentRow) {
  // NULL in row 2 and empty strings in row 4 have to stay distinct. The number 12 in the CHAR
  // column is stored as text by SQLite's affinity.
  refExec(
      "CREATE TABLE f(i INTEGER, v VARCHAR(10), t TEXT, c CHAR(4));"
      "INSERT INTO f VALUES (1, 'a', 'x', 'p'), (NULL, NULL, NULL, NULL), (3, 'ccc', 'zzz', 12), (4, '', '', 'q');");
  const auto expected = refRows("SELECT i, v, t, c FROM f");
  CJDBCResultSet* rs = stmt->executeQuery("SELECT i, v, t, c FROM f");
  // Forward, then back again, then a value of a row read twice.
  const int32_t order[] = {1, 2, 3, 4, 2, 1, 1};
  for (int32_t row : order) {
    ASSERT_EQ(rs->goTo(row), 1);
    // Builds the row in the form refRows gives, with values joined by "|" and NULL spelled out, so
    // that whole rows can be compared.
    std::string got;
    for (uint16_t c = 1; c <= 4; ++c) {
      CKZLBaseType* v = rs->GetColDataObj(c);
      if (c > 1) got += "|";
      got += v->isNull() ? "NULL" : std::string(v->getString());
    }
    // Rows count from 1 and the vector from 0.
    EXPECT_EQ(got, expected[size_t(row - 1)]) << row;
  }
}

}  // namespace

namespace {

TEST_F(ResultSetTest, LargeRowsLeaveTheWindowAndAreReadAgain) {
  // Twenty rows of a megabyte each: the window keeps only the newest few of them.
  refExec(
      "CREATE TABLE big(n INTEGER, b BLOB);"
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 20)"
      " INSERT INTO big SELECT x, zeroblob(1048576) || x FROM c;");
  CJDBCResultSet* rs = stmt->executeQuery("SELECT n, b FROM big ORDER BY n");
  // Goes to the last row, one step back, far back, one step forward and to both ends, so rows are
  // wanted both near the newest ones and long after they were dropped.
  for (int32_t row : {20, 19, 5, 6, 1, 20}) {
    ASSERT_EQ(rs->goTo(row), 1) << row;
    EXPECT_EQ(rs->getLong(uint16_t(1)), row);
    const CKZLString b = rs->getString(uint16_t(2));
    const std::string tail = std::to_string(row);
    // Both checks work by length, because the megabyte of zero bytes in front would end a C string
    // at once. The digits at the end tell which row the blob belongs to: row 20 has 1048576 + 2
    // bytes.
    ASSERT_EQ(size_t(b.GetLength()), 1048576 + tail.size());
    EXPECT_EQ(std::string(static_cast<const char*>(b) + 1048576, tail.size()), tail);
  }
}

}  // namespace

namespace {

// Writes a byte as two digits and a space, 0x1f as "1f ", so that a failed comparison of binary
// rows can be read. The loop variable is unsigned because a negative char would give an index
// outside the digits.
std::string hex(const std::string& s) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : s) out += digits[c >> 4], out += digits[c & 15], out += ' ';
  return out;
}

// Frames a stream sends, joined.
class JoinedPipe : public CKZLPipe {
 public:
  // Keeps the payload without a frame header, so the joined bytes do not depend on where the
  // stream split them. The result still counts the header, as if the whole frame had been sent.
  int Write(int, const char* data, int length) override {
    bytes.append(data, size_t(length));
    return length + kHeaderSize;
  }
  SOCKET Connect() override { return INVALID_SOCKET; }
  void Close() override {}
  std::string bytes;
};

// The current row as encodeCurrentRow builds it, or "general" when it leaves the row to the values.
std::string encoded(CJDBCResultSet* rs) {
  uint32_t length = 0;
  const char* bytes = rs->encodeCurrentRow(length);
  // The length is passed along because the encoding is binary and can contain zero bytes.
  return bytes ? std::string(bytes, length) : "general";
}

// The current row's values written one by one, as a reply row carries them; the error code when
// one is refused.
std::string written(CJDBCResultSet* rs) {
  // Declared before the stream, so it is destroyed after the stream that is attached to it.
  JoinedPipe pipe;
  CKZLOutputStream out(30000);
  out.attach(1, &pipe);
  try {
    const uint16_t n = rs->getMetaData()->getColumnCount();
    for (uint16_t c = 1; c <= n; ++c) rs->GetColDataObj(c)->write(out, c);
  } catch (CXObject& e) {
    // Returning the error text instead of bytes makes a comparison with a direct encoding fail and
    // show the reason.
    return std::string(e.getErrorCode()) + std::string(e.getLogFormattedMessage());
  }
  // Bytes still held in the stream reach the pipe here, so this has to come before the result is
  // read.
  out.flush();
  return pipe.bytes;
}

TEST_F(ResultSetTest, RowsEncodedDirectlyAreTheBytesTheirValuesWrite) {
  struct Case {
    const char* declared;
    const char* values;  // the rows, as SQL
    bool direct;         // encoded directly (else left to the values)
  } cases[] = {
      {"BOOLEAN", "(1), (0), (NULL), (-3)", true},
      {"INTEGER", "(9223372036854775807), (-9223372036854775808), (0), (NULL)", true},
      {"DOUBLE", "(0.1), (-2.5), (7), (1e300), (-0.0), (NULL)", true},
      {"NUMERIC(10,2)", "(12.50), (3), (-0.25), (100), (NULL), (9007199254740993), (0), (0.0001), (1e-7)", true},
      // Large reals whose shortest text has an exponent, and texts that are no decimal.
      {"NUMERIC(10,2)", "(1e21), (-1.5e300), ('many'), (x'01')", false},
      {"CHAR(5)", "('ab'), (''), (12), (2.5), (x'00ff'), (NULL)", true},
      {"VARCHAR(20)", "('abc'), ('\xc3\xa9t\xc3\xa9'), (x'610062'), (-7), (1e-7), (NULL)", true},
      // A text too long for one encoding is refused by the values.
      {"VARCHAR(20)", "(printf('%.40000c', 'x'))", false},
      // Classes always built as values, and values that do not fit their column.
      {"TEXT", "('long'), (NULL)", false},
      {"BLOB", "(x'0102')", false},
      {"DATE", "('1999-12-31'), (NULL)", false},
      {"TIMESTAMP", "('2000-01-01 00:00:00')", false},
      {"INTEGER", "('abc'), (x'00')", false},
      {"DOUBLE", "('xyz')", false},
  };
  int table = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.declared) + " " + k.values);
    const std::string e = "e" + std::to_string(++table);
    // The values pass through src, whose column has no type and keeps them as written. Its rowid
    // numbers them 1, 2, 3 for k, and the declared type of v takes effect on the second insert.
    refExec("CREATE TABLE " + e + "(k INTEGER, v " + k.declared + ");" + "CREATE TABLE src(v); INSERT INTO src VALUES " +
            k.values + ";" + "INSERT INTO " + e + " SELECT rowid, v FROM src; DROP TABLE src;");
    CJDBCResultSet* rs = stmt->executeQuery(CKZLString(("SELECT k, v FROM " + e + " ORDER BY k").c_str()));
    int rows = 0;
    while (rs->next()) {
      ++rows;
      SCOPED_TRACE(rows);
      const std::string direct = encoded(rs);
      // Column k is an integer that can be encoded, so a row left to the values is due to v alone.
      // One such value sends the whole row that way, not just its column.
      if (k.direct) EXPECT_EQ(hex(direct), hex(written(rs)));
      else EXPECT_EQ(direct, "general");
    }
    // A query without rows would skip the loop and pass without checking a thing.
    EXPECT_GT(rows, 0);
  }
}

TEST_F(ResultSetTest, DecimalsOfRealsEncodeAsTheirValuesWrite) {
  // Reals of every size and number of decimals, near the limits of the short form and beyond it.
  std::string values = "(0.1), (0.2), (0.30000000000000004), (-0.0), (5e-324), (1e-15), (1.5e-7), (100000),"
                       "(999999999999999.9), (99999999999999.99), (1e15), (123456789012.345), (2.5e-5),"
                       "(0.1e-3), (-1234.5678), (4503599627370497), (9007199254740993.0), (1e22), (-1e300)";
  // A fixed seed makes the number sequence repeatable, so a failing row number can be looked up
  // again. The unsigned arithmetic wraps by definition, and the shift keeps the upper 31 bits,
  // which vary better than the low ones in such a generator.
  uint64_t seed = 12345;
  const auto next = [&seed] { return (seed = seed * 6364136223846793005u + 1442695040888963407u) >> 33; };
  for (int i = 0; i < 3000; ++i) {
    const int decimals = int(next() % 10);
    const int64_t mantissa = int64_t(next() % 100000000) * (next() % 2 ? 1 : -1);
    char text[64];
    // The ".0" and the exponent make SQLite read a real: mantissa -1234 with 2 decimals is written
    // as -1234.0e-2, which is -12.34.
    std::snprintf(text, sizeof text, ", (%lld.0e-%d)", static_cast<long long>(mantissa), decimals);
    values += text;
    // 17 significant digits are enough to carry a double through text unchanged.
    std::snprintf(text, sizeof text, ", (%.17g)", double(next()) / double(1 + next() % 100000) * 1e-3);
    values += text;
  }
  // The same values in columns of other declared scales (the short form tries that scale first).
  refExec("CREATE TABLE dec(n NUMERIC(10,2), z NUMERIC, w DECIMAL(18,6)); CREATE TABLE src(v);"
          "INSERT INTO src VALUES " + values + "; INSERT INTO dec SELECT v, v, v FROM src ORDER BY rowid;");
  CJDBCResultSet* rs = stmt->executeQuery("SELECT n, z, w FROM dec ORDER BY rowid");
  int rows = 0, direct = 0;
  while (rs->next()) {
    ++rows;
    const std::string got = encoded(rs);
    // A row counts as direct when all three columns could be encoded; the others are left to the
    // values and not compared.
    if (got == "general") continue;
    ++direct;
    EXPECT_EQ(hex(got), hex(written(rs))) << rows;
  }
  // 19 values written out above plus two for each of 3000 rounds: 19 + 6000.
  EXPECT_EQ(rows, 6019);
  // The loop skips rows that are not encoded directly, so without this bound it would pass even if
  // none were.
  EXPECT_GT(direct, 5900);
}

TEST_F(ResultSetTest, ValuesOfARowReadAgainAreThoseOfTheNewRun) {
  refExec(
      "CREATE TABLE g(n INTEGER, s VARCHAR(20));"
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 600)"
      " INSERT INTO g SELECT x, 'old ' || x FROM c;");
  CJDBCResultSet* rs = stmt->executeQuery("SELECT n, s FROM g ORDER BY n");
  // Reads row 5 once so that a value object for it exists. A stale one would show up after the
  // return.
  ASSERT_EQ(rs->goTo(5), 1);
  EXPECT_EQ(std::string(rs->GetColDataObj(2)->getString()), "old 5");
  // Far past the window without building values (as a fetch moves) and back: the query runs
  // again and reads the rows as they are now.
  ASSERT_EQ(rs->GetRow(600), 1);
  // The update comes after the move to row 600, when row 5 has left the window. The new text can
  // therefore come only from running the query again.
  refExec("UPDATE g SET s = 'new ' || n");
  ASSERT_EQ(rs->goTo(5), 1);
  EXPECT_EQ(std::string(rs->GetColDataObj(2)->getString()), "new 5");
  EXPECT_EQ(std::string(rs->getString(uint16_t(2))), "new 5");
}

TEST(CatalogRowsEncoded, AreTheBytesTheirValuesWrite) {
  // One column of each kind used here. The values are then added in this order, one call per
  // column after beginRow().
  CJDBCCatalogRows rows({{"T", CJDBCCatalogRows::kText},
                         {"B", CJDBCCatalogRows::kBit},
                         {"S", CJDBCCatalogRows::kSmallInt},
                         {"I", CJDBCCatalogRows::kInteger},
                         {"L", CJDBCCatalogRows::kBigInt}});
  rows.beginRow();
  rows.addText("main");
  rows.addBool(true);
  rows.addInt(-3);
  // 70000 needs more than 16 bits, and the next value is the smallest 64-bit integer, so a column
  // written too narrow would show.
  rows.addInt(70000);
  rows.addInt(INT64_MIN);
  rows.beginRow();
  rows.addText(nullptr);
  rows.addNull();
  rows.addNull();
  rows.addNull();
  rows.addNull();
  // release() hands the finished result set to the caller, who has to free it.
  std::unique_ptr<CJDBCDatabaseResultSet> rs(rows.release());
  for (int row = 1; row <= 2; ++row) {
    ASSERT_EQ(rs->next(), 1);
    // This also demands a direct encoding, since the word "general" would not match the written
    // bytes.
    EXPECT_EQ(hex(encoded(rs.get())), hex(written(rs.get()))) << row;
  }
}

TEST_F(ResultSetTest, DirectEncodingsOfExpressionsAndCutTexts) {
  // An expression takes the class of its first value: later numbers go as their texts.
  CJDBCResultSet* rs = stmt->executeQuery(
      "SELECT v, 1.5, 2, NULL FROM (SELECT 'a' AS v UNION ALL SELECT 2.5 UNION ALL SELECT 7 UNION ALL SELECT NULL)");
  for (int row = 1; row <= 4; ++row) {
    ASSERT_EQ(rs->next(), 1);
    EXPECT_EQ(hex(encoded(rs)), hex(written(rs))) << row;
  }
  // Texts are cut to the statement's field size; numbers made texts are not.
  refExec("CREATE TABLE f(c CHAR(9), v VARCHAR(9), n NUMERIC); INSERT INTO f VALUES ('abcdef', 'ghijkl', 123456);"
          "INSERT INTO f VALUES (123456, 1234.5, 2);");
  // A statement of its own keeps the field size limit away from stmt, which is used again below.
  CJDBCStatement* cut = conn->createStatement();
  cut->setMaxFieldSize(3);
  rs = cut->executeQuery("SELECT c, v, n FROM f");
  for (int row = 1; row <= 2; ++row) {
    ASSERT_EQ(rs->next(), 1);
    const std::string direct = encoded(rs);
    EXPECT_EQ(hex(direct), hex(written(rs))) << row;
    // Equal bytes would also result if neither side cut the text, so the first row is searched as
    // well: "abc" must be there and "abcd" must not.
    if (row == 1) {
      EXPECT_NE(direct.find("abc"), std::string::npos);
      EXPECT_EQ(direct.find("abcd"), std::string::npos);
    }
  }
  // Without a current row there is nothing to encode.
  rs = stmt->executeQuery("SELECT c FROM f WHERE 0");
  EXPECT_EQ(rs->next(), 0);
  EXPECT_EQ(encoded(rs), "general");
}

}  // namespace
