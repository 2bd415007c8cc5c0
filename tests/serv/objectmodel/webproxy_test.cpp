// The root's object table through "new", "invoke" and "delete" with test proxy classes over a
// small fake kernel, the dispatch frame, the lifetime rule (deletes in every order, meant to run
// under ASan), and the typed call arguments.
#include "objectmodel/webproxy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "objectmodel/protorequest.h"
#include "objectmodel/protorow.h"
#include "objtest.h"
#include "testutil.h"

using namespace objtest;

namespace {

// The fake kernel: a connection owns its statements, a statement its result set.
struct FakeResultSet {
  int rows = 3;
};
struct FakeStatement {
  int id;
  // Freed with the statement, which in turn is freed with its connection: deleting a connection
  // invalidates every pointer the proxies hold below it.
  std::unique_ptr<FakeResultSet> resultSet = std::make_unique<FakeResultSet>();
};
struct FakeConnection {
  std::vector<std::unique_ptr<FakeStatement>> statements;
  FakeStatement* create() {
    // The size is read before the new element goes in, so ids start at 1. Holding the statements
    // through unique_ptr keeps the returned pointers valid when the vector grows.
    statements.push_back(std::make_unique<FakeStatement>(FakeStatement{int(statements.size()) + 1}));
    return statements.back().get();
  }
};

// The object ids of destroyed test proxies, in order of destruction. It is shared by all tests, so
// SetUp clears it.
std::vector<int>& destroyed() {
  static std::vector<int> ids;
  return ids;
}

// Borrows its result set. The pointer is good only while the owning proxy lives, which is why
// ownerGone clears it and invoke goes through dispatch.
class ProxyTestResultSet : public WebProxy {
 public:
  explicit ProxyTestResultSet(FakeResultSet* rs) : m_rs(rs) {}
  ~ProxyTestResultSet() override { destroyed().push_back(getObjectId()); }
  int invoke(int method, WebArgs& args) override {
    // dispatch tests the served pointer before it runs the body, so the body may use m_rs without
    // a check. A null pointer raises 5501 out of the call; an error raised inside the body becomes
    // an exception reply.
    return dispatch(m_rs, [&] {
      if (method != 0) unknownMethod(method);
      replyInt(m_rs->rows);
    });
  }

 protected:
  // Called when the proxy this one depends on goes away. From then on a call finds null and raises
  // 5501 instead of reading a freed result set.
  void ownerGone() override { m_rs = nullptr; }

 private:
  FakeResultSet* m_rs;
};

class ProxyTestStatement : public WebProxy {
 public:
  explicit ProxyTestStatement(FakeStatement* s) : m_stmt(s) {}
  ~ProxyTestStatement() override { destroyed().push_back(getObjectId()); }
  int invoke(int method, WebArgs& args) override {
    return dispatch(m_stmt, [&] {
      switch (method) {
        case 0:  // the statement's id
          requireArgs(args, 0);
          replyInt(m_stmt->id);
          break;
        case 1:  // its result set
          // Passing this makes the new proxy a dependent of this one. Its result set belongs to
          // the fake statement, yet the proxy is cut off as soon as the statement's proxy is
          // deleted, even if the connection lives on.
          replyObject(new ProxyTestResultSet(m_stmt->resultSet.get()), this);
          break;
        default:
          unknownMethod(method);
      }
    });
  }

 protected:
  void ownerGone() override { m_stmt = nullptr; }

 private:
  FakeStatement* m_stmt;
};

// Owns its connection, as a connection proxy does.
class ProxyTestConnection : public WebProxy {
 public:
  ProxyTestConnection() : m_conn(new FakeConnection) {}
  ~ProxyTestConnection() override {
    // Frees the statements and result sets below as well. Proxies over them may still be in the
    // table, so they must be told through ownerGone before any further call reaches them.
    delete m_conn;
    destroyed().push_back(getObjectId());
  }
  int invoke(int method, WebArgs& args) override {
    return dispatch(m_conn, [&] {
      switch (method) {
        case 0:  // a new statement
          replyObject(new ProxyTestStatement(m_conn->create()), this);
          break;
        case 1:  // twice the int argument
          requireArgs(args, 1);
          replyInt(args.i32(0) * 2);
          break;
        case 2:  // an item, then a database error
          // Written before the throw and not taken back: the client gets the item first and the
          // exception reply after it.
          replyInt(1);
          throw CXStatement(CKZLString("42000"), 1064, CKZLString("syntax error"));
        case 3:  // the id of the statement named by argument 0
          // proxyOf looks up the id in the argument and checks the class: an id without a live
          // proxy gives 2505, a live proxy of another class 2502.
          replyInt(args.proxyOf<ProxyTestStatement>(0)->getObjectId());
          break;
        case 4:  // drops its connection, as a failed open would leave it
          // dispatch has already passed its null check for this call, so the reply below still
          // goes out; the next call is the one that raises. Clearing the pointer also keeps the
          // destructor from deleting the connection twice.
          delete m_conn;
          m_conn = nullptr;
          replyVoid();
          break;
        default:
          unknownMethod(method);
      }
    });
  }

 private:
  FakeConnection* m_conn;
};

// A connection's root with the test classes besides the built-in ones.
class TestRoot : public WebProxy {
 protected:
  // Names not handled here go to the base class, so built-in and unknown names take the real path.
  // The null tests are needed because a request may come without a name, and strcmp must not be
  // given null.
  WebProxy* makeProxy(const char* name, int option, WebArgs& args) override {
    if (name && std::strcmp(name, "TestConnection") == 0) return new ProxyTestConnection;
    // Fails before any proxy exists, to show what the root does when construction raises.
    if (name && std::strcmp(name, "Faulty") == 0) throw CXVerification("5501");
    return WebProxy::makeProxy(name, option, args);
  }
};

class RootTest : public ::testing::Test {
 protected:
  void SetUp() override { destroyed().clear(); }

  // The reply of "new" with a class name (and parameters).
  std::string newObject(const char* name, const ProtoRequest* params = nullptr, int* made = nullptr) {
    // A new stream per call, so the returned bytes are those of this call alone.
    Reply reply;
    const int r = root->newObject(name, 0, params, &reply.out);
    if (made) *made = r;
    return reply.sent();
  }
  std::string invoke(int id, int method, const ProtoRequest* params = nullptr) {
    Reply reply;
    root->invokeObject(id, method, params, &reply.out);
    return reply.sent();
  }
  // What escapes an invoke, and the bytes written before it.
  std::string invokeRaising(int id, int method, std::string* written = nullptr) {
    // Lives outside the guarded call, so bytes written before the error can still be read after
    // it.
    Reply reply;
    const std::string code = errorCodeOf([&] { root->invokeObject(id, method, nullptr, &reply.out); });
    if (written) *written = reply.sent();
    return code;
  }

  // Held by pointer so that a test can end the root midway with reset() and then look at the order
  // of destruction, or start again with a new table.
  std::unique_ptr<TestRoot> root = std::make_unique<TestRoot>();
};

TEST_F(RootTest, IdsCountFrom2000AndAreNeverReused) {
  // 0x07D0 is 2000, the first id.
  EXPECT_EQ(hex(newObject("TestConnection")), hex(bytes({0x33, 0x00, 0x04, 0x00, 0x00, 0x07, 0xD0})));
  EXPECT_EQ(hex(newObject("TestConnection")), hex(dataInt(2001)));
  root->deleteObject(2000);
  // The slot of 2000 is free, but the count goes on: a client still holding the old id can never
  // reach a newer object through it.
  EXPECT_EQ(hex(newObject("TestConnection")), hex(dataInt(2002)));
  EXPECT_EQ(root->findObject(2000), nullptr);
  EXPECT_NE(root->findObject(2001), nullptr);
  EXPECT_EQ(root->findObject(2001)->getObjectId(), 2001);
}

TEST_F(RootTest, UnknownNamesReplyMinusOne) {
  // Near misses of real names: a trailing blank, another case, a missing letter, a trailing
  // control byte. Only an exact match may create an object.
  for (const char* name : {"TestConnection ", "testconnection", "TestConnectio", "", "VOKTADriver ",
                           "CKZLClientSession", "VOKTADriver\x01"}) {
    SCOPED_TRACE(name);
    LogRecorder log;
    int made = -1;
    EXPECT_EQ(hex(newObject(name, nullptr, &made)), hex(bytes({0x33, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFF})));
    EXPECT_EQ(made, 0);
    const auto lines = log.all();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, 3);
    // 2001 is an error code here, not an object id.
    EXPECT_NE(lines[0].second.find("2001"), std::string::npos);
  }
  EXPECT_EQ(newObject(nullptr), dataInt(-1));
  // None of the failed attempts took a place in the table.
  EXPECT_EQ(root->GetSize(), 0);
}

// A wrapping class named by a client never takes an argument as its kernel object.
TEST_F(RootTest, WrappingClassesByNameRefuseEveryArgumentList) {
  ProtoRequest withArgs;
  // An int, the id of a live proxy and a string. None may be accepted as the object to wrap; an
  // int used as a pointer would let a request choose the address.
  auto in = input(request("proxy,new,X,0", intField(0, 0x41414141) + binaryField(1, 107, {be32(2000)}) + str("x")));
  withArgs.read(*in);
  // Makes id 2000 live, so the id argument above names a real proxy, and sets the table size of 1
  // that must stay unchanged below.
  newObject("TestConnection");
  for (const char* name : {"VOKTAConnection", "VOKTAStatement", "VOKTAResultSet", "VOKTAResultSetMetaData"}) {
    for (const ProtoRequest* params : std::vector<const ProtoRequest*>{nullptr, &withArgs}) {
      SCOPED_TRACE(name);
      Reply reply;
      EXPECT_EQ(errorCodeOf([&] { root->newObject(name, 0, params, &reply.out); }), "5501");
      EXPECT_EQ(reply.sent(), "");
      EXPECT_EQ(root->GetSize(), 1);
    }
  }
}

// Here the error leaves newObject itself, whereas an unknown name is answered with -1 and raises
// nothing.
TEST_F(RootTest, FailedConstructionAddsAndWritesNothing) {
  Reply reply;
  EXPECT_EQ(errorCodeOf([&] { root->newObject("Faulty", 0, nullptr, &reply.out); }), "5501");
  EXPECT_EQ(reply.sent(), "");
  EXPECT_EQ(root->GetSize(), 0);
}

TEST_F(RootTest, InvokeRepliesAListAroundTheMethodsItems) {
  newObject("TestConnection");
  ProtoRequest params;
  // Only the parameters of this request are used: the id and the method are passed to invoke
  // directly. Method 1 doubles its argument, so 21 comes back as 42.
  auto in = input(request("proxy,invoke,2000,1", intField(0, 21)));
  params.read(*in);
  EXPECT_EQ(hex(invoke(2000, 1, &params)), hex(kLIST + dataInt(42) + kEOT));
}

TEST_F(RootTest, InvokeOfIdsOutsideTheTableOrDeleted) {
  newObject("TestConnection");
  newObject("TestConnection");
  // The live ids are 2000 and 2001, so 1999 and 2002 are the nearest misses on both sides. INT_MIN
  // is there because subtracting 2000 from it overflows an int.
  for (int id : {1999, 2002, 0, -1, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(id);
    LogRecorder log;
    EXPECT_EQ(hex(invoke(id, 1)), hex(kLIST + kEOT));
    ASSERT_EQ(log.containing("2505").size(), 1u);
    EXPECT_EQ(log.all()[0].first, 3);
  }
  // A deleted id lies inside the range once handed out: it gets the same empty list as an unknown
  // one, but no log line.
  root->deleteObject(2001);
  LogRecorder log;
  EXPECT_EQ(hex(invoke(2001, 1)), hex(kLIST + kEOT));
  EXPECT_TRUE(log.empty());
}

TEST_F(RootTest, DeleteOfUnknownOrDeletedIdsChangesNothing) {
  newObject("TestConnection");
  newObject("TestConnection");
  // 2000 is named twice; the second delete must find the slot empty and not destroy the proxy
  // again.
  for (int id : {1999, 2002, INT_MIN, INT_MAX, 2000, 2000}) root->deleteObject(id);
  EXPECT_EQ(destroyed(), std::vector<int>{2000});
  // The other connection still works. Its new statement gets 2002, the next number after the two
  // connections.
  EXPECT_EQ(hex(invoke(2001, 0)), hex(kLIST + dataInt(2002) + kEOT));
  root.reset();
  // Each remaining proxy once, last created first.
  EXPECT_EQ(destroyed(), (std::vector<int>{2000, 2002, 2001}));
}

TEST_F(RootTest, DispatchErrorsBecomeExceptionRepliesAfterTheItemsWritten) {
  newObject("TestConnection");
  LogRecorder log;
  const std::string unknown = invoke(2000, 99);
  EXPECT_EQ(unknown.substr(0, 3), kLIST);
  EXPECT_EQ(unknown.substr(3, 3 + 4), header(68, 4) + "EXC{");
  // Two end markers of three bytes each: the first closes the exception object, the second the
  // list around it.
  EXPECT_EQ(unknown.substr(unknown.size() - 6), kEOT + kEOT);
  EXPECT_NE(unknown.find("2503"), std::string::npos);

  const std::string afterItem = invoke(2000, 2);
  // Three bytes of list header, then the seven bytes of the int item; the exception object starts
  // right after them, at 10.
  EXPECT_EQ(afterItem.substr(0, 3 + 7), kLIST + dataInt(1));
  EXPECT_EQ(afterItem.substr(10, 7), header(68, 4) + "EXC{");

  ProtoRequest two;
  // Two arguments for a method that requires exactly one, which gives 2501.
  auto in = input(request("proxy,invoke,2000,1", intField(0, 1) + intField(1, 2)));
  two.read(*in);
  EXPECT_NE(invoke(2000, 1, &two).find("2501"), std::string::npos);
}

TEST_F(RootTest, NullServedObjectRaisesOutOfTheCall) {
  newObject("TestConnection");
  // Method 4 drops the connection and still replies normally; the proxy stays in the table with
  // nothing to serve.
  EXPECT_EQ(hex(invoke(2000, 4)), hex(kLIST + dataInt(0) + kEOT));
  Reply reply;
  // Caught by hand rather than with errorCodeOf, because the message is checked as well as the
  // code.
  try {
    root->invokeObject(2000, 1, nullptr, &reply.out);
    ADD_FAILURE() << "nothing raised";
  } catch (CXObject& e) {
    EXPECT_EQ(std::string(e.getErrorCode()), "5501");
    EXPECT_EQ(std::string(e.getMessage()), "Verification failed. Verification failed.");
  }
  // The LIST header went out; the executor's exception reply follows it.
  EXPECT_EQ(hex(reply.sent()), hex(kLIST));
}

// Connection 2000 makes statements 2001 and 2002; statement 2001 makes result set 2003. Every order
// of deleting them, with calls of every proxy after each delete: a proxy whose owner is gone answers
// 5501 and nothing touches freed memory (ASan reports it otherwise).
TEST_F(RootTest, DeletesInAnyOrderNeverTouchFreedObjects) {
  // Must start sorted: next_permutation stops after the last arrangement, so only from here does
  // the loop cover all 24 orders.
  std::vector<int> order = {2000, 2001, 2002, 2003};
  do {
    SCOPED_TRACE(::testing::PrintToString(order));
    // A new root counts from 2000 again, which keeps the ids below the same in each round.
    root = std::make_unique<TestRoot>();
    newObject("TestConnection");
    // These are ASSERTs because the rest of the round relies on exactly these ids.
    ASSERT_EQ(invoke(2000, 0), kLIST + dataInt(2001) + kEOT);
    ASSERT_EQ(invoke(2000, 0), kLIST + dataInt(2002) + kEOT);
    ASSERT_EQ(invoke(2001, 1), kLIST + dataInt(2003) + kEOT);
    std::vector<int> gone;
    for (int id : order) {
      root->deleteObject(id);
      gone.push_back(id);
      const bool connectionGone = std::count(gone.begin(), gone.end(), 2000) > 0;
      // Deleting the connection cuts off the result set too, since the loss passes from the
      // statement's proxy to its dependents.
      const bool statementGone = connectionGone || std::count(gone.begin(), gone.end(), 2001) > 0;
      for (int other : {2000, 2001, 2002, 2003}) {
        if (std::count(gone.begin(), gone.end(), other)) {
          EXPECT_EQ(invoke(other, 0), kLIST + kEOT);
          continue;
        }
        // For example, once 2001 is deleted 2003 is orphaned, while 2002 still answers because its
        // owner is 2000. The connection has no owner here and is never orphaned.
        const bool orphaned = (other == 2001 || other == 2002) ? connectionGone : other == 2003 ? statementGone : false;
        if (orphaned) {
          EXPECT_EQ(invokeRaising(other, 0), "5501") << other;
        } else {
          // An empty code means nothing was raised. On 2000, method 0 also makes another statement
          // proxy each time, so the table holds more dependents than the four ids that are
          // checked.
          EXPECT_EQ(invokeRaising(other, 0), "") << other;
        }
      }
    }
    // A connection's end with proxies left, some orphaned.
    root = std::make_unique<TestRoot>();
    // A smaller table than above: 2001 is the statement and 2002 its result set. When the order
    // starts with 2003 the delete finds nothing, and the root ends with all three alive.
    newObject("TestConnection");
    invoke(2000, 0);
    invoke(2001, 1);
    root->deleteObject(order[0]);
    root.reset();
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(RootTest, ConnectionEndTearsDownInReverseOrderOfCreation) {
  newObject("TestConnection");
  invoke(2000, 0);
  invoke(2001, 1);
  invoke(2000, 0);
  root.reset();
  // 2002 is the result set and 2003 the second statement. Going backwards destroys dependents
  // before their owner, so the connection, which frees the kernel objects, goes last.
  EXPECT_EQ(destroyed(), (std::vector<int>{2003, 2002, 2001, 2000}));
}

TEST_F(RootTest, ProxyArgumentsNameLiveProxiesOfTheRightClass) {
  newObject("TestConnection");
  invoke(2000, 0);  // statement 2001
  auto call = [&](int32_t id) {
    ProtoRequest params;
    // Field type 107 carries an object id. It is kept apart from a plain int, so the number alone
    // does not make an argument a proxy.
    auto in = input(request("proxy,invoke,2000,3", binaryField(0, 107, {be32(id)})));
    params.read(*in);
    return invoke(2000, 3, &params);
  };
  EXPECT_EQ(hex(call(2001)), hex(kLIST + dataInt(2001) + kEOT));
  EXPECT_NE(call(2000).find("2502"), std::string::npos);  // a connection, not a statement
  EXPECT_NE(call(2005).find("2505"), std::string::npos);
  EXPECT_NE(call(INT_MIN).find("2505"), std::string::npos);
  root->deleteObject(2001);
  // The same id worked above; after the delete it is unknown (2505), not of the wrong class
  // (2502).
  EXPECT_NE(call(2001).find("2505"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The typed arguments, converted from request parameters as the root converts them.

WebArgs argsOf(ProtoRequest& r, const std::string& params) {
  auto in = input(request("proxy,invoke,2000,0", params));
  r.read(*in);
  WebArgs args;
  WebProxy root;
  // convertArgs returns how many parameters it converted, and none may be dropped.
  EXPECT_EQ(root.convertArgs(&r, args), r.GetSize());
  return args;
}

// Widening within a kind is allowed, narrowing is checked against the target's range (4001), a
// different kind is refused (2502), and a missing argument is 5501. An out-of-range number must
// not be cut: 65537 as a short would become 1.
TEST(WebArgs, AccessorsCheckKindWidthAndIndex) {
  using A = WebArgs;
  struct Case {
    const char* what;
    std::string param;
    std::function<std::string(const A&)> read;  // the value read, as text
    std::string expected;                       // the value, or "error <code>"
  };
  auto text = [](const A& a) { return std::string(a.text(0)); };
  auto i32 = [](const A& a) { return std::to_string(a.i32(0)); };
  auto i16 = [](const A& a) { return std::to_string(a.i16(0)); };
  auto i64 = [](const A& a) { return std::to_string(a.i64(0)); };
  auto byte = [](const A& a) { return std::to_string(int(a.byte(0))); };
  auto f64 = [](const A& a) { return std::to_string(a.f64(0)); };
  auto f32 = [](const A& a) { return std::to_string(a.f32(0)); };
  auto bytesOf = [](const A& a) {
    // Starts at -1 so that a length left unset would not pass for an empty value. The string is
    // built with the length, which keeps a zero byte in the middle.
    int n = -1;
    const char* b = a.bytes(0, n);
    return std::string(b, size_t(n));
  };
  const Case cases[] = {
      {"string field as text", stringField(0, "abc"), text, "abc"},
      {"string parameter as text", str("xyz"), text, "xyz"},
      {"raw bytes are no text", binaryField(0, 104, {"abc"}), text, "error 2502"},
      {"int as text", intField(0, 5), text, "error 2502"},
      {"int", intField(0, -7), i32, "-7"},
      {"short widened", binaryField(0, 100, {be16(-3)}), i32, "-3"},
      {"long narrowed in range", binaryField(0, 103, {be64(99)}), i32, "99"},
      {"long out of int range", binaryField(0, 103, {be64(int64_t(1) << 40)}), i32, "error 4001"},
      {"int in short range", intField(0, -32768), i16, "-32768"},
      {"int out of short range", intField(0, 65537), i16, "error 4001"},
      {"long", binaryField(0, 103, {be64(-(int64_t(1) << 40))}), i64, "-1099511627776"},
      {"int widened to long", intField(0, 12), i64, "12"},
      {"byte from an int", intField(0, 255), byte, "255"},
      {"byte from a negative int", intField(0, -1), byte, "255"},
      {"byte out of range", intField(0, 256), byte, "error 4001"},
      {"byte from raw bytes", binaryField(0, 104, {"\x07\x08"}), byte, "7"},
      {"byte from no bytes", binaryField(0, 104, {""}), byte, "error 2502"},
      {"double", binaryField(0, 106, {beDouble(1.5)}), f64, "1.500000"},
      {"float widened", binaryField(0, 105, {beFloat(0.5f)}), f64, "0.500000"},
      {"float", binaryField(0, 105, {beFloat(2.0f)}), f32, "2.000000"},
      {"double is no float", binaryField(0, 106, {beDouble(2.0)}), f32, "error 2502"},
      {"int is no double", intField(0, 1), f64, "error 2502"},
      {"raw bytes with their length", binaryField(0, 104, {std::string("a\0b", 3)}), bytesOf, std::string("a\0b", 3)},
      {"text is no bytes", stringField(0, "abc"), bytesOf, "error 2502"},
      {"int field without data", binaryField(0, 101, {}), i32, "error 2502"},
      {"id as an int", binaryField(0, 107, {be32(2000)}), i32, "error 2502"},
      {"position", header(60, 4 + 5 + 3) + kTag + be32(1) + bytes({0}) + kEOT, i32, "error 2502"},
      {"no argument", "", i32, "error 5501"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProtoRequest r;
    const WebArgs args = argsOf(r, c.param);
    std::string got;
    const std::string code = errorCodeOf([&] { got = c.read(args); });
    // Values and errors share one column of expected text, so a case that should raise fails if a
    // value comes back, and the other way round.
    EXPECT_EQ(code.empty() ? got : "error " + code, c.expected);
  }
}

TEST(WebArgs, RowsAreOnlyRows) {
  ProtoRequest r;
  // The length counts what follows the header: tag 4, row type 1, row number 4 and end marker 3,
  // which makes 12.
  const std::string row = header(59, 4 + 1 + 4 + 3) + kTag + bytes({100}) + be32(1) + kEOT;
  const WebArgs args = argsOf(r, row + intField(1, 4));
  ASSERT_EQ(args.GetSize(), 2);
  EXPECT_EQ(args.kind(0), WebArgs::kRow);
  EXPECT_EQ(args.row(0)->getRowNumber(), 1);
  // The row's field claims type 101, yet it is no number; and a number is no row.
  EXPECT_EQ(errorCodeOf([&] { args.i32(0); }), "2502");
  EXPECT_EQ(errorCodeOf([&] { args.row(1); }), "2502");
  // The list holds two arguments, so index 2 is the first one past its end and counts as missing,
  // not as the wrong kind.
  EXPECT_EQ(errorCodeOf([&] { args.row(2); }), "5501");
}

}  // namespace
