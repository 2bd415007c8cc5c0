// Statements: update counts as the engine's own change counter gives them, refused texts, the
// binding of every value class in a prepared statement (read back through the sqlite3 library),
// parameter indexes, the callable emulation, and the plain accessors.
#include <climits>
#include <cstring>

#include "jdbctest.h"

using namespace jdbctest;

namespace {

// Runs plain, prepared and callable statements against a real SQLite file and checks each outcome
// from two sides. The kernel's own answer is a return value or a raised key such as STMT7509, and
// a second sqlite3 handle then shows what reached the same test.db. Tables made with refExec on
// that handle are visible to conn because both open the one file. The fixture builds a new
// database, connection and plain statement for each test, so state carries over only between the
// steps of a single test. Prepared and callable statements are used through raw pointers from conn
// and are not deleted here.
class StatementTest : public StatementFixture {};

TEST_F(StatementTest, UpdateCountsOfDdlAndDml) {
  // The engine's last-change count survives statements that change nothing (DDL among them);
  // only this statement's own rows count, without the rows of its triggers.
  struct Case {
    // The cases share one database, so their order matters. After the third value is inserted, the
    // update turns 1, 2, 3 into 11, 12, 13; deleting 11 leaves two rows for the final DELETE to
    // count.
    const char* sql;
    uint32_t count;
  } cases[] = {
      {"CREATE TABLE u(x INTEGER)", 0},
      {"INSERT INTO u VALUES (1), (2)", 2},
      {"CREATE INDEX ui ON u(x)", 0},
      {"CREATE TABLE log(x)", 0},
      {"CREATE TRIGGER tr AFTER INSERT ON u BEGIN INSERT INTO log VALUES (1); INSERT INTO log VALUES (2); END", 0},
      {"INSERT INTO u VALUES (3)", 1},
      {"UPDATE u SET x = x + 10", 3},
      {"UPDATE u SET x = 0 WHERE x > 1000", 0},
      {"DELETE FROM u WHERE x = 11", 1},
      {"DROP INDEX ui", 0},
      {"DELETE FROM u", 2},
      {"DROP TABLE u", 0},
  };
  for (const Case& k : cases) EXPECT_EQ(stmt->executeUpdate(k.sql), k.count) << k.sql;
  // The trigger is created after rows 1 and 2, so it fires just once, for row 3, and writes two
  // log rows. That insert still reported 1, not 3.
  EXPECT_EQ(refOne("SELECT count(*) FROM log"), "2");
  // execute answers whether a result set is waiting, not whether the statement worked: 0 for DDL
  // and DML, 1 for the SELECT below.
  EXPECT_EQ(stmt->execute("CREATE TABLE v(x)"), 0);
  EXPECT_EQ(stmt->getUpdateCount(), 0u);
  EXPECT_EQ(stmt->execute("INSERT INTO v VALUES (1), (2), (3)"), 0);
  EXPECT_EQ(stmt->getUpdateCount(), 3u);
  EXPECT_EQ(stmt->execute("SELECT x FROM v"), 1);
  // This is -1 in an unsigned 32-bit return value, the JDBC mark for "no update count", which
  // keeps a query apart from an update that changed 0 rows.
  EXPECT_EQ(stmt->getUpdateCount(), 0xFFFFFFFFu);
  ASSERT_NE(stmt->getResultSet(), nullptr);
  // Moving on drops the current result set. A null result set together with the -1 count is how a
  // JDBC caller learns that nothing more is coming.
  EXPECT_EQ(stmt->getMoreResults(), 0);
  EXPECT_EQ(stmt->getResultSet(), nullptr);
  EXPECT_EQ(stmt->getUpdateCount(), 0xFFFFFFFFu);
}

TEST_F(StatementTest, RefusesTextsThatDoNotFitTheCall) {
  stmt->executeUpdate("CREATE TABLE t(x)");
  struct Case {
    const char* what;
    // The calls are stored as closures and run later inside raisedKey, so a refusal in one case
    // does not keep the next from running.
    std::function<void()> call;
    const char* expected;
  } cases[] = {
      {"query of an insert", [&] { stmt->executeQuery("INSERT INTO t VALUES (1)"); }, "STMT7509"},
      {"update of a select", [&] { stmt->executeUpdate("SELECT x FROM t"); }, "STMT7509"},
      {"two statements", [&] { stmt->executeUpdate("INSERT INTO t VALUES (2); DROP TABLE t"); }, "STMT7509"},
      {"empty text", [&] { stmt->executeUpdate(""); }, "INVA4501"},
      {"syntax error", [&] { stmt->executeUpdate("INSERT INTO"); }, "STMT7509"},
      {"trailing comment", [&] { stmt->executeUpdate("INSERT INTO t VALUES (3); -- done\n ;"); }, "nothing raised"},
      {"prepared, another text", [&] { conn->prepareStatement("SELECT 1")->executeQuery("SELECT 2"); }, "STMT7509"},
      {"prepare empty", [&] { conn->prepareStatement(""); }, "INVA4501"},
  };
  for (const Case& k : cases) EXPECT_EQ(raisedKey(k.call), k.expected) << k.what;
  // Nothing of the refused texts ran.
  EXPECT_EQ(refOne("SELECT group_concat(x) FROM t"), "3");
  // A text of blanks is no empty text: the engine answers it, not the text check.
  EXPECT_EQ(raisedKey([&] { stmt->executeUpdate(" "); }), "STMT7509");
}

TEST_F(StatementTest, BindsEveryValueClassAsTheEngineStoresIt) {
  // Column v has no declared type, so SQLite converts nothing on storing and typeof reports the
  // class that was really bound.
  refExec("CREATE TABLE b(i INTEGER PRIMARY KEY, v)");
  CJDBCPreparedStatement* p = conn->prepareStatement("INSERT INTO b(i, v) VALUES (?, ?)");
  EXPECT_EQ(p->countParametersSet(), 0u);
  // The leading zero byte catches a binding that treats the data as a C string: it would store an
  // empty blob instead of the three bytes.
  const char bytes[] = {'\x00', '\xff', 'A'};
  struct Case {
    const char* what;
    std::function<void()> set;
    const char* stored;  // typeof(v) and quote(v) as the sqlite3 library reads them back
  } cases[] = {
      {"null", [&] { p->setNull(2, 4); }, "null|NULL"},
      {"boolean", [&] { p->setBoolean(2, 1); }, "integer|1"},
      {"byte", [&] { p->setByte(2, -5); }, "integer|-5"},
      {"short", [&] { p->setShort(2, -32768); }, "integer|-32768"},
      {"int", [&] { p->setInt(2, INT32_MAX); }, "integer|2147483647"},
      {"long", [&] { p->setLong(2, INT64_MIN); }, "integer|-9223372036854775808"},
      {"float", [&] { p->setFloat(2, 1.5f); }, "real|1.5"},
      {"double", [&] { p->setDouble(2, -0.25); }, "real|-0.25"},
      {"numeric", [&] { p->setNumeric(2, CKZLNumeric(CKZLString("123456789012345678.125"))); },
       "text|'123456789012345678.125'"},
      {"string", [&] { p->setString(2, "it's", 12); }, "text|'it''s'"},
      {"bytes", [&] { p->setBytes(2, CKZLVarBinary(bytes, 3, 0)); }, "blob|X'00FF41'"},
      {"date", [&] { p->setDate(2, CKZLDate(2, 29, 2024)); }, "text|'2024-02-29'"},
      {"time", [&] { p->setTime(2, CKZLTime(23, 59, 58)); }, "text|'23:59:58'"},
      {"timestamp", [&] { p->setTimestamp(2, CKZLTimestamp(12, 31, 1999, 1, 2, 3, 456)); },
       "text|'1999-12-31 01:02:03.456'"},
      {"object", [&] { p->setObject(2, CKZLBigInt(int64_t(1) << 40)); }, "integer|1099511627776"},
      {"ascii stream", [&] {
         // Setting a stream parameter passes no data. The value object is fetched with getParm and
         // filled afterwards, so the run has to bind what the object holds by then.
         p->setAsciiStream(2);
         static_cast<CKZLLongVarChar*>(p->getParm(2))->writeStoredData("long text", 9, -1);
       }, "text|'long text'"},
      {"binary stream", [&] {
         p->setBinaryStream(2);
         static_cast<CKZLLongVarBinary*>(p->getParm(2))->writeStoredData(bytes, 3, -1);
       }, "blob|X'00FF41'"},
  };
  int id = 0;
  for (const Case& k : cases) {
    // Parameter 1 is the row key, so case n writes row n and the check below reads back exactly
    // that row. One statement serves all the cases, which also has each class replace the one
    // before it.
    p->setInt(1, ++id);
    k.set();
    EXPECT_EQ(p->countParametersSet(), 2u) << k.what;
    EXPECT_EQ(p->executeUpdate(), 1u) << k.what;
    EXPECT_EQ(refOne("SELECT typeof(v), quote(v) FROM b WHERE i = " + std::to_string(id)), k.stored) << k.what;
  }
}

TEST_F(StatementTest, ANumberSetAgainGivesEachRunItsOwnValue) {
  refExec("CREATE TABLE b(i INTEGER PRIMARY KEY, v)");
  CJDBCPreparedStatement* p = conn->prepareStatement("INSERT INTO b(i, v) VALUES (?, ?)");
  int id = 0;
  // Each run binds a new key in parameter 1 and leaves parameter 2 to the caller, so row order in
  // the table is run order.
  const auto run = [&] {
    p->setInt(1, ++id);
    EXPECT_EQ(p->executeUpdate(), 1u) << id;
  };
  // The same class again, NULL in between, other classes in between and back.
  p->setInt(2, 7), run();
  p->setInt(2, 8), run();
  // A NULL between two integers shows that the later 9 is not lost to a leftover null state, and
  // that the earlier 8 does not show through.
  p->setNull(2, 4), run();
  p->setInt(2, 9), run();
  p->setLong(2, int64_t(1) << 40), run();
  p->setInt(2, -10), run();
  p->setBoolean(2, 1), run();
  p->setByte(2, -5), run();
  p->setShort(2, 300), run();
  p->setDouble(2, -0.5), run();
  p->setDouble(2, 2.5), run();
  p->setInt(2, 11), run();
  // A value handed out keeps its number when the parameter is set again.
  CKZLBaseType* handed = p->getParm(2);
  p->setInt(2, 12);
  // Setting 12 must not write through the pointer taken while the value was 11, so the old object
  // has to stay both alive and unchanged.
  EXPECT_EQ(handed->getInteger(), 11);
  run();
  // Clearing empties both parameters. The next run still finds both set, because run fills
  // parameter 1 itself.
  p->clearParameters();
  p->setInt(2, 13), run();
  // The inner query sorts by i so that the joined list follows the order of the runs; quote makes
  // the NULL visible, which group_concat would otherwise skip.
  EXPECT_EQ(refOne("SELECT group_concat(quote(v), ',') FROM (SELECT v FROM b ORDER BY i)"),
            "7,8,NULL,9,1099511627776,-10,1,-5,300,-0.5,2.5,11,12,13");
}

TEST_F(StatementTest, ParameterValuesAreCopiesAndIndexesAreChecked) {
  refExec("CREATE TABLE b(v)");
  CJDBCPreparedStatement* p = conn->prepareStatement("INSERT INTO b VALUES (?)");
  {
    std::string data(300, 'z');
    CKZLLongVarBinary temporary(data.data(), uint32_t(data.size()), 0);
    p->setBytes(1, temporary);
  }  // the caller's value is gone before the statement runs (checked under ASan)
  EXPECT_EQ(p->executeUpdate(), 1u);
  EXPECT_EQ(refOne("SELECT length(v), typeof(v) FROM b"), "300|blob");
  // Indexes count from 1 and this statement has one parameter, so the three values are one below
  // the range, one above it and the largest a uint16_t can hold.
  for (uint16_t bad : {uint16_t(0), uint16_t(2), uint16_t(0xFFFF)}) {
    EXPECT_EQ(raisedKey([&] { p->setInt(bad, 1); }), "RANG4002") << bad;
    EXPECT_EQ(raisedKey([&] { p->getParm(bad); }), "RANG4002") << bad;
  }
  p->clearParameters();
  EXPECT_EQ(p->countParametersSet(), 0u);
  // An unset parameter stops the run instead of being bound as NULL, so the table keeps the single
  // row written above.
  EXPECT_EQ(raisedKey([&] { p->executeUpdate(); }), "STMT7501");
  EXPECT_EQ(refOne("SELECT count(*) FROM b"), "1");
}

TEST_F(StatementTest, AStreamParameterHandedOutOutlivesClearAndReplace) {
  refExec("CREATE TABLE b(v)");
  CJDBCPreparedStatement* p = conn->prepareStatement("INSERT INTO b VALUES (?)");
  p->setAsciiStream(1);
  // This pointer is borrowed from the statement and used again after the statement has let go of
  // the parameter twice, by the clear and by the new value.
  auto* stream = static_cast<CKZLLongVarChar*>(p->getParm(1));
  p->clearParameters();
  p->setInt(1, 5);
  // A proxy still holding the stream may go on writing into it.
  EXPECT_EQ(stream->writeStoredData("abc", 3, -1), 3);
  EXPECT_EQ(p->executeUpdate(), 1u);
  // The late write goes into the detached stream only; the row gets the 5 that replaced it.
  EXPECT_EQ(refOne("SELECT v FROM b"), "5");
}

TEST_F(StatementTest, PreparedQueriesRunAgainWithNewValues) {
  refExec("CREATE TABLE t(x INTEGER); INSERT INTO t VALUES (1), (2), (3), (4);");
  CJDBCPreparedStatement* p = conn->prepareStatement("SELECT x FROM t WHERE x > ? ORDER BY x");
  p->setInt(1, 2);
  CJDBCResultSet* first = p->executeQuery();
  // Just one of the two matching rows, 3 and 4, is read, so this result set is still in the middle
  // of its rows when the statement runs again.
  ASSERT_EQ(first->next(), 1);
  EXPECT_EQ(first->getInt(uint16_t(1)), 3);
  p->setInt(1, 0);
  CJDBCResultSet* second = p->executeQuery();
  // Running the statement again ends its earlier result set. Reading on from that one raises an
  // error rather than handing out rows of the second run.
  EXPECT_EQ(raisedKey([&] { first->next(); }), "RSET8002");
  int n = 0;
  while (second->next()) ++n;
  EXPECT_EQ(n, 4);
}

TEST_F(StatementTest, PreparedQueriesRunAfterRunReadOnlyTheirOwnRows) {
  // Texts short and long, NULL, and runs of several rows or none, released or closed by the
  // next run, in an order where each run follows one of another shape.
  refExec("CREATE TABLE t(k INTEGER PRIMARY KEY, s TEXT);"
          "INSERT INTO t VALUES (1, 'a'), (2, NULL), (3, printf('%.5000c', 'x')), (4, 'dd'),"
          " (5, printf('%.300c', 'y'));");
  CJDBCPreparedStatement* p =
      conn->prepareStatement("SELECT k, s FROM t WHERE k >= ? AND k <= ? ORDER BY k");
  // Turns the rows into text as key, length and first character, so the 5000-character value of
  // row 3 appears as "3:5000x " and a NULL as "2:null ".
  const auto rows = [&](CJDBCResultSet* rs) {
    std::string all;
    while (rs->next()) {
      const std::string s = std::string(rs->getString(uint16_t(2)));
      // wasNull speaks of the column read last, so it must be asked before getInt reads the key.
      const bool null = rs->wasNull();
      all += std::to_string(rs->getInt(uint16_t(1))) + ":" +
             (null ? "null" : std::to_string(s.size()) + s.substr(0, 1)) + " ";
    }
    return all;
  };
  struct Case {
    int from, to;
    // When false, the result set is left as it is and the next executeQuery has to close it.
    bool release;
    const char* expected;
  } cases[] = {
      {3, 3, true, "3:5000x "}, {1, 1, true, "1:1a "},   {2, 2, false, "2:null "},
      {1, 5, true, "1:1a 2:null 3:5000x 4:2d 5:300y "}, {4, 4, true, "4:2d "},
      {6, 9, true, ""},         {5, 5, false, "5:300y "}, {1, 2, true, "1:1a 2:null "},
  };
  for (const Case& k : cases) {
    p->setInt(1, k.from);
    p->setInt(2, k.to);
    CJDBCResultSet* rs = p->executeQuery();
    EXPECT_EQ(rows(rs), k.expected) << k.from << "-" << k.to;
    if (k.release) p->releaseResultSet(rs);
  }
}

TEST_F(StatementTest, CallableRunsAFunctionCallAndKeepsItsResult) {
  // The result takes parameter index 1, so the arguments of the call begin at 2. Blanks around and
  // inside the braces are accepted.
  CJDBCCallableStatement* c = conn->prepareCall(" { ? = call abs(?) } ");
  c->registerOutParameter(1, 4, 0);
  c->setInt(2, -42);
  // The call reports no result set even though abs gives a value; that value is kept in the
  // statement and read with the getters below.
  EXPECT_EQ(c->execute(), 0);
  EXPECT_EQ(c->getInt(1), 42);
  EXPECT_EQ(c->wasNull(), 0);
  EXPECT_EQ(c->getLong(1), 42);
  EXPECT_EQ(std::string(c->getString(1)), "42");
  // The caller owns the object that getObject returns, as it does the dates from getDate further
  // down, hence the unique_ptr.
  std::unique_ptr<CKZLBaseType> object(c->getObject(1));
  EXPECT_EQ(object->getProtoType(), vrnk::dt::kWireInteger);
  // The registered result counts as set along with the argument, giving 2 although only one value
  // was supplied.
  EXPECT_EQ(c->countParametersSet(), 2u);

  CJDBCCallableStatement* upper = conn->prepareCall("{?=call upper(?)}");
  upper->registerOutParameter(1, 12, 0);
  upper->setString(2, "mixed Case", 12);
  upper->execute();
  EXPECT_EQ(std::string(upper->getString(1)), "MIXED CASE");

  CJDBCCallableStatement* nullif = conn->prepareCall("{? = call nullif(?, ?)}");
  nullif->registerOutParameter(1, 4, 0);
  nullif->setInt(2, 7);
  nullif->setInt(3, 7);
  nullif->execute();
  // nullif(7, 7) is NULL, which getInt reads as 0; wasNull is what tells it from a real 0.
  EXPECT_EQ(nullif->getInt(1), 0);
  EXPECT_EQ(nullif->wasNull(), 1);
  std::unique_ptr<CKZLDate> date(nullif->getDate(1));
  // A NULL result still comes back as an object, marked null, and not as a null pointer.
  EXPECT_EQ(date->isNull(), 1);

  CJDBCCallableStatement* date2 = conn->prepareCall("{? = call date(?)}");
  date2->registerOutParameter(1, 91, 0);
  date2->setString(2, "2024-03-01 10:00:00", 12);
  date2->execute();
  std::unique_ptr<CKZLDate> d(date2->getDate(1));
  EXPECT_EQ(std::string(d->getDate()), "2024-03-01");

  // A function name without parentheses or a result marker is accepted and can be run as an
  // update.
  CJDBCCallableStatement* plain = conn->prepareCall("{call random}");
  EXPECT_EQ(raisedKey([&] { plain->executeUpdate(); }), "nothing raised");
}

TEST_F(StatementTest, CallableRefusals) {
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* expected;
  } cases[] = {
      {"not a call", [&] { conn->prepareCall("SELECT abs(1)"); }, "STMT7512"},
      {"procedure form", [&] { conn->prepareCall("{call}"); }, "STMT7512"},
      {"two calls", [&] { conn->prepareCall("{call abs(1)} {call abs(2)}"); }, "STMT7512"},
      {"unknown function", [&] { conn->prepareCall("{call nosuchfn(1)}"); }, "STMT7509"},
      {"out of a call without result", [&] { conn->prepareCall("{call abs(?)}")->registerOutParameter(1, 4, 0); },
       "STMT7512"},
      {"out other than 1", [&] { conn->prepareCall("{?=call abs(?)}")->registerOutParameter(2, 4, 0); }, "STMT7512"},
      {"unregistered result", [&] {
         auto* c = conn->prepareCall("{?=call abs(?)}");
         c->setInt(2, 1);
         // Argument 2 is set, but the result was never registered, and that is refused with the
         // same key as a parameter left unset.
         c->execute();
       }, "STMT7501"},
      {"set the result", [&] { conn->prepareCall("{?=call abs(?)}")->setInt(1, 1); }, "RANG4002"},
      {"read before run", [&] {
         auto* c = conn->prepareCall("{?=call abs(?)}");
         c->registerOutParameter(1, 4, 0);
         c->getInt(1);
       }, "STMT7509"},
      {"read an in parameter", [&] {
         auto* c = conn->prepareCall("{?=call abs(?)}");
         c->registerOutParameter(1, 4, 0);
         // Index 2 exists but is an input, so its key differs from the one for index 3 below,
         // which lies past the last parameter.
         c->getInt(2);
       }, "RANG4003"},
      {"read past the parameters", [&] { conn->prepareCall("{?=call abs(?)}")->getInt(3); }, "RANG4002"},
      {"query of a call", [&] { conn->prepareCall("{call abs(1)}")->executeQuery(); }, "STMT7509"},
  };
  for (const Case& k : cases) EXPECT_EQ(raisedKey(k.call), k.expected) << k.what;
}

TEST_F(StatementTest, AccessorsAndCopies) {
  stmt->setQueryTimeout(65535);
  EXPECT_EQ(stmt->getQueryTimeout(), 65535);
  stmt->setMaxRows(7);
  stmt->setMaxFieldSize(100);
  stmt->setCursorName("c1");
  stmt->setSQL("SELECT 1");
  // The copy takes over the settings made so far. Its text is then changed on its own, so the
  // original must still answer "SELECT 1".
  CJDBCStatement copy(*stmt);
  copy.setSQL("SELECT 2");
  EXPECT_EQ(std::string(stmt->getSQL()), "SELECT 1");
  EXPECT_EQ(std::string(copy.getSQL()), "SELECT 2");
  EXPECT_EQ(copy.getMaxRows(), 7u);
  EXPECT_EQ(copy.getMaxFieldSize(), 100u);
  EXPECT_EQ(std::string(copy.getCursorName()), "c1");
  EXPECT_EQ(stmt->isEscProcessingEnabled(), 1);
  stmt->setEscapeProcessing(0);
  EXPECT_EQ(stmt->isEscProcessingEnabled(), 0);
}

TEST_F(StatementTest, EscapeClausesBecomePlainSql) {
  struct Case {
    const char* text;
    const char* plain;
  } cases[] = {
      {"SELECT {d '2024-02-29'}", "SELECT '2024-02-29'"},
      {"SELECT {t '10:11:12'}, {ts '2024-01-01 00:00:00'}", "SELECT '10:11:12', '2024-01-01 00:00:00'"},
      {"SELECT {fn upper({fn lower('A')})}", "SELECT upper(lower('A'))"},
      {"SELECT * FROM {oj a LEFT OUTER JOIN b ON a.x = b.x}", "SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x"},
      {"SELECT 1 WHERE 'a_' LIKE 'a\\_' {escape '\\'}", "SELECT 1 WHERE 'a_' LIKE 'a\\_' ESCAPE '\\'"},
      {"SELECT '{d ''x''}', \"{fn}\" -- {d 'y'}\n", "SELECT '{d ''x''}', \"{fn}\" -- {d 'y'}\n"},
      {"SELECT {unknown 1}, {call f}", "SELECT {unknown 1}, {call f}"},
      {"SELECT {d '2024-01-01'", "SELECT {d '2024-01-01'"},
  };
  // nativeSQL only rewrites the text and runs nothing, so tables a and b need not exist. Braces
  // inside literals, quoted names and comments stay as they are, and so do unknown or unclosed
  // clauses.
  for (const Case& k : cases) EXPECT_EQ(std::string(conn->nativeSQL(k.text)), k.plain) << k.text;
  CJDBCResultSet* rs = stmt->executeQuery("SELECT {fn upper('x')}, {d '2024-02-29'}");
  ASSERT_EQ(rs->next(), 1);
  EXPECT_EQ(std::string(rs->getString(uint16_t(1))), "X");
  EXPECT_EQ(std::string(rs->getString(uint16_t(2))), "2024-02-29");
  CJDBCPreparedStatement* p = conn->prepareStatement("SELECT {fn abs(?)}");
  // The marker inside the escape clause is still parameter 1 once the clause has become abs(?).
  p->setInt(1, -3);
  rs = p->executeQuery();
  ASSERT_EQ(rs->next(), 1);
  EXPECT_EQ(rs->getInt(uint16_t(1)), 3);
  stmt->setEscapeProcessing(0);
  // With the processing off, the braces reach the engine unchanged and it refuses them as a syntax
  // error.
  EXPECT_EQ(raisedKey([&] { stmt->executeQuery("SELECT {d '2024-02-29'}"); }), "STMT7509");
}

TEST_F(StatementTest, AQueryOverItsTimeoutIsInterrupted) {
  stmt->setQueryTimeout(1);
  const char* endless =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";
  // The recursion has no end and count(*) gives no row before it, so only the timeout can stop the
  // call. Native code 9 is SQLITE_INTERRUPT.
  EXPECT_EQ(raisedWithNative([&] { stmt->executeQuery(endless); }), "STMT7509/9");
  stmt->setQueryTimeout(0);
  // The same statement has to work again after the interruption, with no limit set.
  EXPECT_EQ(stmt->executeQuery("SELECT 1")->next(), 1);
}

}  // namespace
