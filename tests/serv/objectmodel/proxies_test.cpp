// The database proxies over the real kernel on a scratch data source: connecting and its
// refusals, the routing of method numbers through the statement levels, the value classes the
// byte setter binds, and deletes in every order (meant to run under ASan).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "objectmodel/dsnparse.h"
#include "objectmodel/protorequest.h"
#include "objectmodel/proxyresultset.h"
#include "objectmodel/proxystatement.h"
#include "objectmodel/websession.h"
#include "objtest.h"
#include "testutil.h"

using namespace objtest;
namespace fs = std::filesystem;

namespace {

// The process's kernel session, opened once on a scratch directory with one open data source.
class ProxiesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir() = fs::temp_directory_path() / ("vrnk-proxies-" + std::to_string(::getpid()));
    fs::remove_all(dir());
    fs::create_directories(dir());
    spit(dir() / "vrnkdsn.ini",
         "[demo]\nEngine=sqlite\nDatabase=demo.db\nOpen=1\n\n"
         "[locked]\nEngine=sqlite\nDatabase=locked.db\nUser=alice\nPasswordHash=$6$x$y\n");
    spit(dir() / "demo.db", "");
    ASSERT_EQ(WebSession::instance()->open((dir().string() + "/").c_str()), 0);
  }
  static void TearDownTestSuite() { fs::remove_all(dir()); }
  static fs::path& dir() {
    static fs::path path;
    return path;
  }
  void TearDown() override { root.reset(); }

  std::string call(const std::string& text, const std::string& params, int id, int method) {
    ProtoRequest request;
    auto in = input(objtest::request(text, params));
    request.read(*in);
    Reply reply;
    root->invokeObject(id, method, &request, &reply.out);
    return reply.sent();
  }
  std::string invoke(int id, int method, const std::string& params = "") {
    return call("proxy,invoke", params, id, method);
  }
  // The int a method replied as its first item (an object id, say); -1000 when it did not.
  int firstInt(const std::string& reply) {
    if (reply.size() < 10 || reply.compare(0, 3, kLIST) != 0 || reply.compare(3, 3, header(51, 4)) != 0)
      return -1000;
    return int(int32_t((uint8_t(reply[6]) << 24) | (uint8_t(reply[7]) << 16) | (uint8_t(reply[8]) << 8) |
                       uint8_t(reply[9])));
  }
  static bool raised(const std::string& reply, const std::string& code) {
    return reply.find("ERR{") != std::string::npos && reply.find(code) != std::string::npos;
  }
  // What an invoke raises out of the call (the null check of a proxy whose object is gone).
  std::string raisedOut(int id, int method) {
    Reply reply;
    return errorCodeOf([&] { root->invokeObject(id, method, nullptr, &reply.out); });
  }

  int driver() {
    Reply reply;
    EXPECT_EQ(root->newObject("VOKTADriver", 0, nullptr, &reply.out), 1);
    return root->GetSize() - 1 + WebProxy::kFirstObjectId;
  }
  std::string login(const std::string& first = "demo") {
    return stringField(0, first) + stringField(1, "") + stringField(2, "") + stringField(3, "") +
           stringField(4, "");
  }
  int connect() { return firstInt(invoke(driver(), 0, login())); }
  int update(int stmt, const std::string& sql) { return firstInt(invoke(stmt, 1, stringField(0, sql))); }

  std::unique_ptr<WebProxy> root = std::make_unique<WebProxy>();
};

TEST_F(ProxiesTest, DriverConnectsAndRefuses) {
  const int d = driver();
  EXPECT_EQ(invoke(d, 1), kLIST + dataInt(1) + kEOT);
  EXPECT_EQ(invoke(d, 2), kLIST + dataInt(0) + kEOT);
  EXPECT_TRUE(raised(invoke(d, 3), "2503"));
  EXPECT_GE(firstInt(invoke(d, 0, login())), 2000);
  EXPECT_GE(firstInt(invoke(d, 0, login("/demo") + stringField(5, "ignored"))), 2000);
  EXPECT_GE(firstInt(invoke(d, 0, login("sqlite/any/demo.db"))), 2000);
  struct Refusal {
    std::string params;
    const char* code;
  };
  const Refusal refusals[] = {
      {stringField(0, "demo") + stringField(1, "") + stringField(2, "") + stringField(3, ""), "2501"},
      {login(""), "4514"},
      {login("nosuch"), "7001"},
      {login("sqlite/any/other.db"), "7001"},
      {login("sqlite/any/../demo.db"), "7001"},
      {intField(0, 1) + stringField(1, "") + stringField(2, "") + stringField(3, "") + stringField(4, ""), "2502"},
  };
  for (const Refusal& r : refusals) {
    const std::string reply = invoke(d, 0, r.params);
    EXPECT_TRUE(raised(reply, r.code)) << r.code << ": " << reply;
  }
}

TEST_F(ProxiesTest, DataSourceNamesAndTheirLogins) {
  struct Case {
    const char* name;
    const char* user;
    const char* password;
    const char* wantUser;  // after resolution
    const char* wantPassword;
  };
  const Case cases[] = {
      {"locked", "bob", "pw", "bob", "pw"},   // a login given is kept
      {"locked", "bob", "", "bob", ""},       // a user alone too, with its empty password
      {"locked", "", "", "alice", ""},        // none given: the data source's user, never a password
      {"/LOCKED", "", "", "alice", ""},
      {"demo", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKZLString engine, server, database, user(c.user), password(c.password);
    DSNParse().getDBConnectionInfo(reinterpret_cast<const unsigned char*>(c.name), engine, server,
                                   database, user, password);
    EXPECT_STREQ(engine, "sqlite");
    EXPECT_STREQ(database, std::string(c.name).find("demo") != std::string::npos ? "demo.db" : "locked.db");
    EXPECT_STREQ(user, c.wantUser);
    EXPECT_STREQ(password, c.wantPassword);
  }
  CKZLString e, s, d;
  EXPECT_EQ(raisedKey([&] { DSNParse().getDBConnectionInfo(reinterpret_cast<const unsigned char*>("nosuch"), e, s, d); }),
            "CNCT7001");
  EXPECT_EQ(raisedKey([&] { DSNParse().getDBConnectionInfo(reinterpret_cast<const unsigned char*>("/"), e, s, d); }),
            "CNCT7001");
}

TEST_F(ProxiesTest, MethodNumbersRouteThroughTheStatementLevels) {
  const int conn = connect();
  const int stmt = firstInt(invoke(conn, 0));
  update(stmt, "CREATE TABLE IF NOT EXISTS b (x BLOB)");
  const int prepared = firstInt(invoke(conn, 1, stringField(0, "INSERT INTO b VALUES (?)")));
  const int callable = firstInt(invoke(conn, 2, stringField(0, "{?= call length(?)}")));
  ASSERT_GE(callable, 2000);
  struct Route {
    int id;
    int method;
    std::string params;
    const char* answer;  // "" an answer, else the error code
  };
  const Route routes[] = {
      {callable, 5, "", ""},                                                     // getMaxRows
      {callable, 30, intField(0, 2) + binaryField(1, 0, {"ab"}) + intField(2, 2), ""},  // setBytes
      {callable, 57, "", "2503"},
      {prepared, 45, intField(0, 1), "2503"},
      {prepared, 5, "", ""},
      {stmt, 18, "", "2503"},
      {stmt, -1, "", "2503"},
  };
  for (const Route& r : routes) {
    SCOPED_TRACE(std::to_string(r.id) + "/" + std::to_string(r.method));
    const std::string reply = invoke(r.id, r.method, r.params);
    if (*r.answer) {
      EXPECT_TRUE(raised(reply, r.answer)) << reply;
    } else {
      EXPECT_EQ(reply.find("ERR{"), std::string::npos) << reply;
    }
  }
  // The callable emulation: the function's value is out parameter 1.
  EXPECT_EQ(invoke(callable, 40, intField(0, 1) + intField(1, 4)), kLIST + dataInt(0) + kEOT);
  invoke(callable, 38);
  EXPECT_EQ(invoke(callable, 47, intField(0, 1)), kLIST + dataInt(2) + kEOT);
}

TEST_F(ProxiesTest, BytesOfTwoHundredFiftySixAndMoreBindALongValue) {
  const int conn = connect();
  update(firstInt(invoke(conn, 0)), "CREATE TABLE IF NOT EXISTS b (x BLOB)");
  const int prepared = firstInt(invoke(conn, 1, stringField(0, "INSERT INTO b VALUES (?)")));
  auto* proxy = dynamic_cast<ProxyJDBCPreparedStatement*>(root->findObject(prepared));
  ASSERT_NE(proxy, nullptr);
  auto* statement = dynamic_cast<CJDBCPreparedStatement*>(proxy->getStatement());
  ASSERT_NE(statement, nullptr);
  for (const int n : {0, 255, 256, 1000}) {
    SCOPED_TRACE(n);
    const std::string data(size_t(n), 'q');
    EXPECT_EQ(invoke(prepared, 30, intField(0, 1) + binaryField(1, 0, {data}) + intField(2, n)),
              kLIST + dataInt(0) + kEOT);
    CKZLBaseType* value = statement->getParm(1);
    ASSERT_NE(value, nullptr);
    if (n >= 256) {
      EXPECT_NE(dynamic_cast<CKZLLongVarBinary*>(value), nullptr);
    } else {
      EXPECT_NE(dynamic_cast<CKZLVarBinary*>(value), nullptr);
    }
    EXPECT_EQ(invoke(prepared, 19), kLIST + dataInt(1) + kEOT);
  }
}

TEST_F(ProxiesTest, DeletesInEveryOrderNeverTouchFreedObjects) {
  // Each order deletes the connection at a different point of the chain of objects made from it.
  for (int order = 0; order < 3; ++order) {
    SCOPED_TRACE(order);
    root = std::make_unique<WebProxy>();
    const int conn = connect();
    const int stmt = firstInt(invoke(conn, 0));
    update(stmt, "CREATE TABLE IF NOT EXISTS l (k INTEGER, t TEXT)");
    update(stmt, "INSERT INTO l VALUES (1, 'long text')");
    const std::string q = invoke(stmt, 0, stringField(0, "SELECT k, t FROM l"));
    const int rs = firstInt(q);
    ASSERT_GE(rs, 2000) << q;
    const int meta = firstInt(invoke(rs, 6));
    const int column = firstInt(invoke(rs, 0, intField(0, 1) + intField(1, 2)));
    const int prepared = firstInt(invoke(conn, 1, stringField(0, "INSERT INTO l VALUES (2, ?)")));
    const int parameter = firstInt(invoke(prepared, 39, intField(0, 1) + intField(1, 1)));
    ASSERT_GE(parameter, 2000);
    std::vector<int> dependents = {stmt, rs, meta, prepared, parameter};
    if (order == 1) root->deleteObject(rs);
    if (order == 2) root->deleteObject(stmt);
    root->deleteObject(conn);
    for (int id : dependents) {
      if ((order == 1 && id == rs) || (order == 2 && id == stmt)) continue;
      EXPECT_EQ(raisedOut(id, 0), "5501") << id;
    }
    // A column stream owns its data: it reads on.
    EXPECT_EQ(invoke(column, 0), kLIST + dataItem("long text") + kEOT);
    for (auto it = dependents.rbegin(); it != dependents.rend(); ++it) root->deleteObject(*it);
    root->deleteObject(conn);
  }
}

TEST_F(ProxiesTest, DeletedResultSetsAreFreedByTheirStatement) {
  const int conn = connect();
  const int stmt = firstInt(invoke(conn, 0));
  update(stmt, "CREATE TABLE IF NOT EXISTS f (k INTEGER, t TEXT)");
  update(stmt, "DELETE FROM f");
  update(stmt, "INSERT INTO f VALUES (1, 'one')");
  const int prepared = firstInt(invoke(conn, 1, stringField(0, "SELECT k, t FROM f WHERE k = ?")));
  auto* proxy = dynamic_cast<ProxyJDBCPreparedStatement*>(root->findObject(prepared));
  ASSERT_NE(proxy, nullptr);
  CJDBCStatement* statement = proxy->getStatement();
  // Whether a block of one row came back with the row (a ROW object after the LIST).
  const auto hasRow = [](const std::string& reply) { return reply.size() > 3 && reply[3] == char(59); };
  // A prepared lookup run many times holds no more than the result set in use.
  for (int i = 0; i < 50; ++i) {
    invoke(prepared, 24, intField(0, 1) + intField(1, 1));
    const int rs = firstInt(invoke(prepared, 18));
    ASSERT_GE(rs, 2000);
    ASSERT_TRUE(hasRow(invoke(rs, 1, intField(0, 1) + intField(1, 1))));
    root->deleteObject(rs);
    ASSERT_EQ(statement->heldResultSets(), 0u) << i;
  }
  // The current result set handed out twice (getResultSet) lives while either proxy does; a
  // closed one is freed when deleted too.
  const int rs = firstInt(invoke(prepared, 18));
  const int again = firstInt(invoke(prepared, 14));
  ASSERT_GE(again, 2000);
  ASSERT_NE(again, rs);
  const int meta = firstInt(invoke(rs, 6));
  root->deleteObject(rs);
  EXPECT_EQ(statement->heldResultSets(), 1u);
  EXPECT_EQ(raisedOut(meta, 0), "5501");
  EXPECT_TRUE(hasRow(invoke(again, 1, intField(0, 1) + intField(1, 1))));
  EXPECT_EQ(invoke(again, 2), kLIST + dataInt(0) + kEOT);
  root->deleteObject(again);
  EXPECT_EQ(statement->heldResultSets(), 0u);
  // Result sets not deleted stay until their statement goes; the statement runs on.
  const int kept = firstInt(invoke(prepared, 18));
  invoke(prepared, 24, intField(0, 1) + intField(1, 1));
  firstInt(invoke(prepared, 18));
  EXPECT_EQ(statement->heldResultSets(), 2u);
  EXPECT_TRUE(raised(invoke(kept, 1, intField(0, 1) + intField(1, 1)), "8002"));
  root->deleteObject(prepared);
}

TEST_F(ProxiesTest, MetadataBlocksFollowTheColumnsOfEachRun) {
  const int conn = connect();
  const int stmt = firstInt(invoke(conn, 0));
  update(stmt, "CREATE TABLE IF NOT EXISTS m (k INTEGER, t TEXT, d REAL)");
  update(stmt, "DELETE FROM m");
  update(stmt, "INSERT INTO m VALUES (1, 'one', 0.5)");
  update(stmt, "INSERT INTO m VALUES (2, NULL, 1.5)");
  // The executeQuery reply after the result set's id: the metadata block and the end.
  const auto blockOf = [&](const std::string& reply) {
    EXPECT_GE(firstInt(reply), 2000);
    return reply.size() > 10 ? reply.substr(10) : std::string();
  };
  const auto query = [&](int statement, const std::string& sql) {
    return blockOf(invoke(statement, 0, stringField(0, sql)));
  };
  const auto run = [&](int prepared, int key) {
    invoke(prepared, 24, intField(0, 1) + intField(1, key));
    return blockOf(invoke(prepared, 18));
  };
  const auto prepare = [&](const std::string& sql) { return firstInt(invoke(conn, 1, stringField(0, sql))); };

  // A prepared statement's later runs reply the block of its first, which a new statement of the
  // same text encodes afresh.
  const int lookup = prepare("SELECT k, t, d FROM m WHERE k = ?");
  const std::string first = run(lookup, 1);
  EXPECT_EQ(run(lookup, 2), first);
  EXPECT_EQ(run(lookup, 1), first);
  EXPECT_EQ(run(prepare("SELECT k, t, d FROM m WHERE k = ?"), 2), first);
  // One statement running other texts replies the block of each text's columns.
  const std::string wide = query(stmt, "SELECT k, t, d FROM m");
  const std::string narrow = query(stmt, "SELECT d FROM m");
  EXPECT_NE(narrow, wide);
  EXPECT_EQ(narrow, query(firstInt(invoke(conn, 0)), "SELECT d FROM m"));
  EXPECT_EQ(query(stmt, "SELECT k, t, d FROM m"), wide);
  // An expression column takes the class of each run's first value.
  const int expression = prepare("SELECT coalesce(t, k) FROM m WHERE k = ?");
  const std::string text = run(expression, 1), number = run(expression, 2);
  EXPECT_NE(text, number);
  EXPECT_EQ(run(expression, 1), text);
  EXPECT_EQ(run(prepare("SELECT coalesce(t, k) FROM m WHERE k = ?"), 2), number);
}

}  // namespace

namespace {

TEST_F(ProxiesTest, FetchedBlocksAreTheRowsOfTheirValuesFrameForFrame) {
  const int conn = connect();
  const int stmt = firstInt(invoke(conn, 0));
  update(stmt, "CREATE TABLE ft (k INTEGER, d DOUBLE, s VARCHAR(20), n NUMERIC(10,2), t TEXT)");
  // Rows the values encode directly, rows with a value of a class of its own (a decimal with an
  // exponent, a long text), texts larger than the reply buffer, and at row 250 a value that does
  // not fit its column.
  update(stmt,
         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 300) INSERT INTO ft "
         "SELECT x, x * 0.25, CASE WHEN x % 7 = 0 THEN NULL ELSE 'name-' || x END, "
         "CASE WHEN x % 50 = 0 THEN 1e21 ELSE x % 100 + 0.5 END, CASE WHEN x % 90 = 0 THEN 'long' END FROM c");
  update(stmt, "UPDATE ft SET k = 'abc' WHERE rowid = 250");
  // Texts larger than the reply buffer, which grows for them.
  update(stmt, "UPDATE ft SET s = printf('%.5000c', 'y') WHERE rowid IN (120, 121, 280)");
  const std::string query = "SELECT k, d, s, n FROM ft ORDER BY rowid";
  const std::string withText = "SELECT k, d, s, n, t FROM ft ORDER BY rowid";
  // The same blocks fetched through the proxy and written from each row's values, in a small
  // reply buffer, so that rows fall on frame boundaries.
  for (const std::string& sql : {query, withText}) {
    SCOPED_TRACE(sql);
    const int fetched = firstInt(invoke(firstInt(invoke(conn, 0)), 0, stringField(0, sql)));
    const int general = firstInt(invoke(firstInt(invoke(conn, 0)), 0, stringField(0, sql)));
    ASSERT_GE(fetched, 2000);
    ASSERT_GE(general, 2000);
    CJDBCResultSet* rs = static_cast<ProxyJDBCResultSet*>(root->findObject(general))->getResultSet();
    for (const auto& [count, first] : std::vector<std::pair<int, int>>{{200, 1}, {100, 201}, {60, 251}}) {
      SCOPED_TRACE(first);
      ProtoRequest request;
      auto in = input(objtest::request("proxy,invoke", intField(0, count) + intField(1, first)));
      request.read(*in);
      Reply got(256);
      root->invokeObject(fetched, 1, &request, &got.out);
      got.out.flush();
      Reply want(256);
      WebProxy writer;
      writer.setReplyStream(&want.out);
      WebProtocol::writeLIST(want.out);
      try {
        for (int row = first; row < first + count; ++row) {
          if (!rs->goTo(row)) {
            writer.replyResultSetRow(rs, ROW_END, 0);
            break;
          }
          writer.replyResultSetRow(rs, ROW_VALUES, 1);
        }
      } catch (CXObject& e) {
        writer.replyException(&e, 0);
      }
      WebProtocol::writeEOT(want.out, nullptr);
      want.out.flush();
      ASSERT_EQ(got.pipe.frames.size(), want.pipe.frames.size());
      EXPECT_GT(got.pipe.frames.size(), size_t(2));
      for (size_t f = 0; f < got.pipe.frames.size(); ++f)
        EXPECT_EQ(hex(got.pipe.frames[f].payload), hex(want.pipe.frames[f].payload)) << f;
    }
  }
}

}  // namespace
