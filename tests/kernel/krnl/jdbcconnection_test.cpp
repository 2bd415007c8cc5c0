// Connections: opening a data source's database safely, logins, data-source names, transactions
// seen from a second connection, a busy database answered at once, and closed objects.
#include <crypt.h>
#include <sqlite3.h>

#include <cstring>

#include "jdbctest.h"

using namespace jdbctest;

namespace {

// Makes a hash for a PasswordHash entry. With no random bytes passed in, the library draws its own
// salt, so two calls with one password give different texts; compare by hashing again, not by
// equality.
std::string hashOf(const char* password) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  EXPECT_NE(crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt), nullptr);
  // crypt_r expects its work area to be zeroed before first use.
  struct crypt_data data {};
  const char* hash = crypt_r(password, salt, &data);
  // The hash lies inside the local work area, so it must be copied into the returned string. A
  // null result becomes an empty string, as std::string cannot be built from a null pointer.
  return hash ? hash : "";
}

// The callbacks are plain function pointers and cannot capture anything, so they share this list.
// It lives as long as the process: a test that reads it must clear it first.
std::vector<std::string>& callbackTexts() {
  static std::vector<std::string> texts;
  return texts;
}

// Keeps just the number of arguments, which is enough to count refusals and check the callback's
// shape.
int16_t recordLoginFailed(const intptr_t*, int count) {
  callbackTexts().push_back("login failed/" + std::to_string(count));
  return 0;
}
// Arguments arrive as integers; the first one is the address of the SQL text, which is copied into
// the list before the callback returns.
int16_t recordSql(const intptr_t* args, int count) {
  callbackTexts().push_back(std::string("sql:") + reinterpret_cast<const char*>(args[0]));
  return 0;
}
// Here the engine's message is the third argument.
int16_t recordError(const intptr_t* args, int count) {
  callbackTexts().push_back(std::string("error:") + reinterpret_cast<const char*>(args[2]));
  return 0;
}

// Adds nothing to the fixture; it gives these tests their own suite name.
class ConnectionTest : public KernelFixture {};

TEST_F(ConnectionTest, OpensTheDataSourcesDatabaseWithForeignKeysAndWal) {
  auto c = connect();
  EXPECT_EQ(c->isClosed(), 0);
  EXPECT_EQ(c->getAutoCommit(), 1);
  EXPECT_EQ(std::string(c->getCatalog()), "main");
  EXPECT_EQ(c->getTransactionIsolation(), CJDBCConnection::TRANSACTION_SERIALIZABLE);
  // Statements and result sets are held by plain pointers throughout: the connection frees them,
  // so a test must not delete them.
  CJDBCStatement* s = c->createStatement();
  CJDBCResultSet* rs = s->executeQuery("PRAGMA foreign_keys");
  ASSERT_EQ(rs->next(), 1);
  EXPECT_EQ(rs->getInt(uint16_t(1)), 1);
  rs = s->executeQuery("PRAGMA journal_mode");
  ASSERT_EQ(rs->next(), 1);
  EXPECT_EQ(std::string(rs->getString(uint16_t(1))), "wal");
  s->executeUpdate("CREATE TABLE p(id INTEGER PRIMARY KEY)");
  s->executeUpdate("CREATE TABLE ch(p INTEGER REFERENCES p(id))");
  // SQLite leaves foreign keys unenforced unless a connection turns them on. Parent 7 does not
  // exist, and 787 is the extended code for a foreign key violation (19 + 3 * 256).
  EXPECT_EQ(raisedWithNative([&] { s->executeUpdate("INSERT INTO ch VALUES (7)"); }), "STMT7509/787");
}

TEST_F(ConnectionTest, RefusesDatabasesThatNoDataSourceNamesOrThatLeaveTheDataDirectory) {
  fs::create_directories(dir / "real");
  makeDatabase("real/inside.db");
  fs::create_directories(dir.parent_path() / (dir.filename().string() + "-outside"));
  // A sibling of the data directory, named after it, so it lies outside while still belonging to
  // this test's own directory name.
  const fs::path outside = dir.parent_path() / (dir.filename().string() + "-outside");
  {
    // Opening and closing leaves an empty file that SQLite accepts as a database, so a refusal of
    // the links below comes from the path and not from the content.
    sqlite3* db = nullptr;
    sqlite3_open((outside / "o.db").c_str(), &db);
    sqlite3_close(db);
  }
  fs::create_symlink(outside / "o.db", dir / "link.db");
  fs::create_directory_symlink(outside, dir / "linkdir");
  fs::create_directory_symlink(dir / "real", dir / "reallink");
  spit(dir / "notadb.db", "this is no database file, just some text that is long enough to be read....");
  // Each link, the missing file and the text file get a data source of their own. Otherwise they
  // would be refused for having no name in the configuration, and the path checks would go
  // untested.
  dsn +=
      "[link]\nEngine=sqlite\nDatabase=link.db\nOpen=1\n"
      "[linkdir]\nEngine=sqlite\nDatabase=linkdir/o.db\nOpen=1\n"
      "[reallink]\nEngine=sqlite\nDatabase=reallink/inside.db\nOpen=1\n"
      "[missing]\nEngine=sqlite\nDatabase=missing.db\nOpen=1\n"
      "[notadb]\nEngine=sqlite\nDatabase=notadb.db\nOpen=1\n"
      "[inside]\nEngine=sqlite\nDatabase=real/inside.db\nOpen=1\n";
  openSession();
  struct Case {
    const char* database;
    const char* expected;
  } cases[] = {
      {"link.db", "CNCT7001"},             // a symbolic link to a file outside
      {"linkdir/o.db", "CNCT7001"},        // through a linked directory
      {"reallink/inside.db", "CNCT7001"},  // a link, even one that stays inside
      {"missing.db", "CNCT7001"},          // never created on a client's request
      {"../x/test.db", "CNCT7001"},        // named by no data source
      {"/etc/passwd", "CNCT7001"},
      {"file:test.db?mode=memory", "CNCT7001"},
      {":memory:", "CNCT7001"},
      {"real/inside.db", "nothing raised"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(raisedKey([&] { connect(c.database); }), c.expected) << c.database;
  }
  // This path is acceptable, so the refusal comes from the engine: 26 is SQLITE_NOTADB.
  EXPECT_EQ(raisedWithNative([&] { connect("notadb.db"); }), "CNCT7001/26");
  // SQLite creates a missing file by default, so a refused open must also leave nothing on disk.
  EXPECT_FALSE(fs::exists(dir / "missing.db"));
  // The directory is not below the data directory, so it is removed by hand.
  fs::remove_all(outside);
}

TEST_F(ConnectionTest, RefusesAttachDetachVacuumIntoAndExtensions) {
  auto c = connect();
  CJDBCStatement* s = c->createStatement();
  // A path inside the data directory that does not exist yet: if one of the statements got
  // through, the file would appear.
  const std::string other = (dir / "other.db").string();
  // Native code 23 is SQLITE_AUTH, a refusal by the authorizer; 1 is the general SQLITE_ERROR. The
  // writable_schema row is accepted and has to stay on this connection, because the update after
  // the loop relies on it being set.
  struct Case {
    std::string sql;
    std::string expected;
  } cases[] = {
      {"ATTACH DATABASE '" + other + "' AS o", "STMT7509/23"},
      {"ATTACH 'file:" + other + "?mode=rwc' AS o", "STMT7509/23"},
      {"DETACH DATABASE main", "STMT7509/23"},
      {"VACUUM INTO '" + other + "'", "STMT7509/23"},
      // Extension loading is switched off: the function answers "not authorized".
      {"SELECT load_extension('libm')", "STMT7509/1"},
      {"PRAGMA writable_schema = 1; ", "nothing raised"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(raisedWithNative([&] { s->execute(CKZLString(k.sql.c_str())); }), k.expected) << k.sql;
  }
  EXPECT_FALSE(fs::exists(other));
  // Defensive mode: the schema cannot be written even with writable_schema on.
  EXPECT_NE(raisedKey([&] { s->executeUpdate("UPDATE sqlite_schema SET sql = 'x'"); }), "nothing raised");
}

TEST_F(ConnectionTest, ChecksTheLoginOfADataSourceWithCredentials) {
  // Replaces the fixture's configuration, so that no open data source is left that could admit
  // these logins.
  dsn = "[test]\nEngine=sqlite\nDatabase=test.db\nUser=alice\nPasswordHash=" + hashOf("s3cret pass") + "\n";
  openSession();
  session.RegisterCallBack(KZL_CB_LOGIN_FAILED, &recordLoginFailed);
  // Drops whatever an earlier test in the same process recorded.
  callbackTexts().clear();
  // User name and password must both match exactly, letter case included; a correct beginning of
  // the password is not enough, and an empty login is no way round the check.
  struct Case {
    const char* user;
    const char* password;
    const char* expected;
  } cases[] = {
      {"alice", "s3cret pass", "nothing raised"},
      {"alice", "s3cret", "CNCT7001"},
      {"alice", "S3CRET PASS", "CNCT7001"},
      {"alice", "", "CNCT7001"},
      {"Alice", "s3cret pass", "CNCT7001"},
      {"bob", "s3cret pass", "CNCT7001"},
      {"", "", "CNCT7001"},
  };
  // Counted from the table, so a new row keeps the expectation below right. With the present rows
  // it reaches 6.
  int refusals = 0;
  for (const Case& k : cases) {
    EXPECT_EQ(raisedKey([&] { connect("test.db", k.user, k.password); }), k.expected) << k.user << "/" << k.password;
    if (std::strcmp(k.expected, "CNCT7001") == 0) ++refusals;
  }
  // Comparing the whole list shows one callback for each refusal and none for the accepted login.
  EXPECT_EQ(callbackTexts(), std::vector<std::string>(size_t(refusals), "login failed/5"));
  // The refusal names the data source, never the password tried.
  try {
    // This refusal comes after the comparison, so its callback does not disturb the count.
    connect("test.db", "alice", "wrong-password-text");
    FAIL();
  } catch (CXObject& e) {
    const std::string text(e.getLogFormattedMessage());
    EXPECT_NE(text.find("Data source: test"), std::string::npos) << text;
    EXPECT_EQ(text.find("wrong-password-text"), std::string::npos) << text;
  }
}

TEST_F(ConnectionTest, AnOpenDataSourceTakesAnyLogin) {
  EXPECT_EQ(raisedKey([&] { connect("test.db", "anyone", "anything"); }), "nothing raised");
}

TEST_F(ConnectionTest, OfTwoDataSourcesOverOneFileTheOneThatAdmitsTheUserOpensIt) {
  dsn = "[locked]\nEngine=sqlite\nDatabase=test.db\nUser=alice\nPasswordHash=" + hashOf("pw") +
        "\n[public]\nEngine=sqlite\nDatabase=test.db\nOpen=1\n";
  // The first section does not admit an empty login, so success here means that the second section
  // for the same file was considered too.
  EXPECT_EQ(raisedKey([&] { connect("test.db", "", ""); }), "nothing raised");
  EXPECT_EQ(raisedKey([&] { connect("test.db", "alice", "pw"); }), "nothing raised");
}

TEST_F(ConnectionTest, ResolvesDataSourceNamesWithoutHandingOutTheHash) {
  dsn = "[Sales]\nEngine=sqlite\nServer=here\nDatabase=test.db\nUser=alice\nPasswordHash=" + hashOf("pw") + "\n";
  openSession();
  CKZLDSNObj dsnObj(&session);
  // The password starts with a text of its own, so the empty result below shows that it was
  // overwritten and not merely left untouched.
  CKZLString engine, server, database, user, password("left");
  // Section names are matched without regard to case: "sales" finds [Sales].
  dsnObj.resolveDSN("sales", engine, server, database, user, password);
  EXPECT_EQ(std::string(engine), "sqlite");
  EXPECT_EQ(std::string(server), "here");
  EXPECT_EQ(std::string(database), "test.db");
  EXPECT_EQ(std::string(user), "alice");
  EXPECT_EQ(std::string(password), "");
  EXPECT_EQ(raisedKey([&] { dsnObj.resolveDSN("nosuch", engine, server, database, user, password); }), "CNCT7001");
}

TEST_F(ConnectionTest, CommitAndRollbackAsSeenFromASecondConnection) {
  refExec("CREATE TABLE t(x INTEGER)");
  auto a = connect();
  auto b = connect();
  // Must come before the insert, which would otherwise be committed on its own.
  a->setAutoCommit(0);
  CJDBCStatement* sa = a->createStatement();
  CJDBCStatement* sb = b->createStatement();
  // Closing the result set ends the read. In WAL mode an open read keeps its old snapshot, and
  // later counts would miss what the other connection has committed.
  auto count = [&] {
    CJDBCResultSet* rs = sb->executeQuery("SELECT count(*) FROM t");
    EXPECT_EQ(rs->next(), 1);
    const int64_t n = rs->getLong(uint16_t(1));
    rs->close();
    return n;
  };
  EXPECT_EQ(sa->executeUpdate("INSERT INTO t VALUES (1)"), 1u);
  // The insert is not committed, and the reader is neither blocked by it nor shown it.
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(refOne("SELECT count(*) FROM t"), "0");
  a->commit();
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(refOne("SELECT count(*) FROM t"), "1");
  // Auto-commit is still off after the commit, so this insert opens a new transaction, which the
  // rollback then discards as a whole.
  EXPECT_EQ(sa->executeUpdate("INSERT INTO t VALUES (2), (3)"), 2u);
  a->rollback();
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(refOne("SELECT count(*) FROM t"), "1");
  // Turning auto-commit back on commits the open transaction.
  sa->executeUpdate("INSERT INTO t VALUES (4)");
  a->setAutoCommit(1);
  // Row 1 from the commit and row 4 from this switch; 2 and 3 were rolled back.
  EXPECT_EQ(count(), 2);
}

TEST_F(ConnectionTest, ABusyDatabaseIsAnsweredAtOnceWithTheEnginesCode) {
  refExec("CREATE TABLE t(x INTEGER)");
  auto a = connect();
  auto b = connect();
  a->setAutoCommit(0);
  // Left uncommitted, so this connection keeps the write lock while the other one tries.
  a->createStatement()->executeUpdate("INSERT INTO t VALUES (1)");
  CJDBCStatement* sb = b->createStatement();
  try {
    sb->executeUpdate("INSERT INTO t VALUES (2)");
    FAIL() << "no busy error";
  } catch (CXObject& e) {
    EXPECT_EQ(std::string(e.getPrefix()) + std::string(e.getErrorCode()), "STMT7509");
    // The low byte of an extended SQLite code is its primary code, so every variety of busy
    // passes.
    EXPECT_EQ(e.getNativeErrorCode() & 0xff, SQLITE_BUSY);
    // 40001 is the standard SQLSTATE for a serialization failure, which tells a client that
    // repeating the transaction may work.
    EXPECT_EQ(std::string(e.getSQLState()), "40001");
    EXPECT_FALSE(std::string(e.getNativeMessage()).empty());
  }
  a->commit();
  // The same statement object works again after the error, once the lock is released.
  EXPECT_EQ(sb->executeUpdate("INSERT INTO t VALUES (2)"), 1u);
  EXPECT_EQ(refOne("SELECT group_concat(x) FROM t"), "1,2");
}

TEST_F(ConnectionTest, ClosedObjectsAnswerWithTheirClosedErrors) {
  refExec("CREATE TABLE t(x INTEGER); INSERT INTO t VALUES (1), (2);");
  auto c = connect();
  CJDBCStatement* s = c->createStatement();
  CJDBCResultSet* first = s->executeQuery("SELECT x FROM t");
  ASSERT_EQ(first->next(), 1);
  // Running the statement again closes its earlier result set but keeps the object.
  CJDBCResultSet* second = s->executeQuery("SELECT x FROM t");
  // The earlier pointer stays valid and answers with an error, so a caller holding it does not
  // touch freed memory.
  EXPECT_EQ(raisedKey([&] { first->next(); }), "RSET8002");
  EXPECT_EQ(raisedKey([&] { first->GetColDataObj(1); }), "RSET8002");
  ASSERT_EQ(second->next(), 1);
  // Prepared before the plain statement closes and not closed itself, so its errors below come
  // from the connection alone.
  CJDBCPreparedStatement* p = c->prepareStatement("SELECT x FROM t WHERE x > ?");
  s->close();
  EXPECT_EQ(raisedKey([&] { second->next(); }), "RSET8002");
  // With the connection still open, a closed statement answers with its own error.
  EXPECT_EQ(raisedKey([&] { s->executeQuery("SELECT 1"); }), "STMT7503");
  EXPECT_EQ(raisedKey([&] { s->getResultSet(); }), "STMT7503");
  c->close();
  EXPECT_EQ(c->isClosed(), 1);
  EXPECT_EQ(raisedKey([&] { c->createStatement(); }), "CNCT7002");
  EXPECT_EQ(raisedKey([&] { c->commit(); }), "CNCT7002");
  // Binding is refused as well as running: the connection is checked even for calls that send
  // nothing to the engine.
  EXPECT_EQ(raisedKey([&] { p->setInt(1, 1); }), "CNCT7002");
  EXPECT_EQ(raisedKey([&] { p->executeQuery(); }), "CNCT7002");
  // Destroying the connection frees its statements and their result sets (checked under ASan).
}

TEST_F(ConnectionTest, DestroyingAConnectionWithEverythingOpenFreesIt) {
  refExec("CREATE TABLE t(x INTEGER); INSERT INTO t VALUES (1), (2);");
  auto c = connect();
  CJDBCStatement* s = c->createStatement();
  s->executeQuery("SELECT x FROM t")->next();
  CJDBCPreparedStatement* p = c->prepareStatement("SELECT x FROM t WHERE x > ?");
  // Parameter 1 is used in three ways before the query runs, so destruction also has to release
  // what these calls left behind. The last value, 0, lets both rows match.
  p->setAsciiStream(1);
  p->getParm(1);
  p->setInt(1, 0);
  p->executeQuery()->next();
  // The copy belongs to this pointer and not to the connection, so it is still alive when the
  // connection goes.
  std::unique_ptr<CJDBCStatement> copy(new CJDBCStatement(*c->createStatement()));
  c.reset();
  // A copy outliving the connection answers as a closed connection.
  EXPECT_EQ(raisedKey([&] { copy->executeQuery("SELECT 1"); }), "CNCT7002");
  // Destroying the copy must work with its connection already gone.
  copy.reset();
  // The file is free again: another connection writes at once.
  EXPECT_EQ(connect()->createStatement()->executeUpdate("INSERT INTO t VALUES (3)"), 1u);
}

TEST_F(ConnectionTest, ReportsExecutedTextsAndEngineErrorsThroughTheCallbacks) {
  openSession();
  session.RegisterCallBack(KZL_CB_SQL_TEXT, &recordSql);
  session.RegisterCallBack(KZL_CB_ENGINE_ERROR, &recordError);
  // Cleared before connecting, so a text reported while the database is opened would show up in
  // the count of two.
  callbackTexts().clear();
  auto c = connect();
  CJDBCStatement* s = c->createStatement();
  s->executeUpdate("CREATE TABLE t(x)");
  EXPECT_NE(raisedKey([&] { s->executeUpdate("INSERT INTO nosuch VALUES (1)"); }), "nothing raised");
  // One entry for the statement that ran and one for the error; the text of the failed insert is
  // not reported as executed.
  ASSERT_EQ(callbackTexts().size(), 2u);
  EXPECT_EQ(callbackTexts()[0], "sql:CREATE TABLE t(x)");
  EXPECT_NE(callbackTexts()[1].find("no such table: nosuch"), std::string::npos) << callbackTexts()[1];
}

TEST_F(ConnectionTest, ReadOnlyCatalogAndIsolationSettings) {
  refExec("CREATE TABLE t(x)");
  auto c = connect();
  // Takes effect on the open connection: the same statement object is refused now and works again
  // after the switch back.
  c->setReadOnly(1);
  EXPECT_EQ(c->isReadOnly(), 1);
  CJDBCStatement* s = c->createStatement();
  EXPECT_EQ(raisedKey([&] { s->executeUpdate("INSERT INTO t VALUES (1)"); }), "STMT7509");
  c->setReadOnly(0);
  EXPECT_EQ(s->executeUpdate("INSERT INTO t VALUES (1)"), 1u);
  // "main" is the accepted catalog, in any letter case.
  EXPECT_EQ(raisedKey([&] { c->setCatalog("other"); }), "INVA4505");
  EXPECT_EQ(raisedKey([&] { c->setCatalog("MAIN"); }), "nothing raised");
  EXPECT_EQ(raisedKey([&] { c->setTransactionIsolation(CJDBCConnection::TRANSACTION_NONE); }), "INVA4502");
  // A weaker level is accepted without error but changes nothing: the next check still finds 8,
  // serializable.
  EXPECT_EQ(raisedKey([&] { c->setTransactionIsolation(CJDBCConnection::TRANSACTION_READ_COMMITTED); }),
            "nothing raised");
  EXPECT_EQ(c->getTransactionIsolation(), 8);
  EXPECT_EQ(c->getWarnings(), nullptr);
}

}  // namespace
