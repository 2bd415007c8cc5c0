// The reply writers' bytes: the plain items, the exception reply of a chained error in both its
// forms, values, long-value streams, and the items refused because no length field can carry them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "objectmodel/protorow.h"
#include "objectmodel/webproxy.h"
#include "objtest.h"
#include "testutil.h"

using namespace objtest;

namespace {

// A proxy with a reply stream, as a method sees it.
struct Writer {
  // The capacity becomes the size of the reply stream's buffer. Tests of long values depend on it,
  // since replyBinaryStream cuts its items by that size; the default gives items of 4,096 bytes.
  explicit Writer(int capacity = CKZLOutputStream::kDefaultCapacity) : reply(capacity) {
    proxy.setReplyStream(&reply.out);
  }
  // Declared before the proxy, so it is built first and destroyed last: the proxy is given the
  // address of reply.out and must not outlive it.
  Reply reply;
  WebProxy proxy;
};

// The expected bytes are spelled out rather than built with dataInt or str, so a mistake in those
// helpers cannot hide one in the writers. An item is a type byte, a 16-bit length with the high
// byte first, and the body: the long 1 << 33 has length 8 and body 00 00 00 02 00 00 00 00. A void
// reply is the int 0, and a null string is sent as an empty one.
TEST(Replies, PlainItems) {
  const struct {
    const char* what;
    std::function<void(WebProxy&)> write;
    std::string bytes;
  } cases[] = {
      {"void", [](WebProxy& p) { p.replyVoid(); }, bytes({0x33, 0, 4, 0, 0, 0, 0})},
      {"int", [](WebProxy& p) { p.replyInt(-2); }, bytes({0x33, 0, 4, 0xFF, 0xFF, 0xFF, 0xFE})},
      {"long", [](WebProxy& p) { p.replyLong(int64_t(1) << 33); }, bytes({0x33, 0, 8, 0, 0, 0, 2, 0, 0, 0, 0})},
      {"boolean", [](WebProxy& p) { p.replyBoolean(1); }, bytes({0x33, 0, 1, 1})},
      {"short", [](WebProxy& p) { p.replyShort(-1); }, bytes({0x33, 0, 2, 0xFF, 0xFF})},
      {"float", [](WebProxy& p) { p.replyFloat(1.0f); }, bytes({0x33, 0, 4, 0x3F, 0x80, 0, 0})},
      {"double", [](WebProxy& p) { p.replyDouble(1.0); }, bytes({0x33, 0, 8, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0})},
      {"string", [](WebProxy& p) { p.replyString("hi"); }, bytes({0x34, 0, 2}) + "hi"},
      {"null string", [](WebProxy& p) { p.replyString(static_cast<const char*>(nullptr)); }, bytes({0x34, 0, 0})},
      {"data", [](WebProxy& p) { p.replyData("\x01\x02", 2); }, bytes({0x33, 0, 2, 1, 2})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh writer per case, so that sent() holds the bytes of this item alone.
    Writer w;
    c.write(w.proxy);
    EXPECT_EQ(hex(w.reply.sent()), hex(c.bytes));
  }
}

TEST(Replies, TraceLinesWhileObjectTracingIsOn) {
  LogRecorder log;
  // The switch is static and outlives this test, so it is turned off again below; left on, the
  // replies of later tests would log too and upset those that count log lines.
  WebProtocol::traceObjects(1);
  Writer w;
  w.proxy.replyVoid();
  w.proxy.replyInt(5);
  // The trace shows the boolean as a character, hence 't' here and "Reply boolean: t" below.
  w.proxy.replyBoolean('t');
  w.proxy.replyString("abc");
  WebProtocol::traceObjects(0);
  for (const char* line : {"Reply void. \n", "Reply int: 5\n", "Reply boolean: t\n", "Reply string: <abc>\n"}) {
    EXPECT_EQ(log.containing(line).size(), 1u) << line;
  }
}

TEST(Replies, WritersWithoutAStreamRefuse) {
  // No setReplyStream call, so the first write finds no stream and raises 5501.
  WebProxy p;
  EXPECT_EQ(errorCodeOf([&] { p.replyInt(1); }), "5501");
}

// Bodies that no 16-bit length or frame can carry are refused before a byte is written.
TEST(Replies, OversizedBodiesAreRefusedWhole) {
  // 70,000 is above 65,535, the largest number a 16-bit length can hold.
  Writer w;
  const std::string big(70000, 'x');
  EXPECT_EQ(errorCodeOf([&] { w.proxy.replyString(big.c_str()); }), "2511");
  EXPECT_EQ(errorCodeOf([&] { w.proxy.replyData(big.data(), int(big.size())); }), "2511");
  // The int must be the only thing in the stream: this shows that the refused items left no
  // partial header behind and that the proxy can still write after a refusal.
  w.proxy.replyInt(1);
  EXPECT_EQ(hex(w.reply.sent()), hex(dataInt(1)));
}

// Both links go through the first error, and the second link lands behind the first one, so the
// chain runs 1146, 1062, 2503. The three errors are built with different constructors, which gives
// the reply writers errors with and without a native code or message of their own.
CXStatement chainOfThree() {
  CXStatement first(CKZLString("7501"), CKZLString("42S02"), 1146, CKZLString("no such table"));
  first.linkNext(CXStatement(CKZLString("23000"), 1062, CKZLString("duplicate key")));
  first.linkNext(CXProtocol(CKZLString("2503")));
  return first;
}

// The expected bytes of one error inside an exception reply. It carries the client text, not the
// log text, and has no end marker of its own: a single kEOT closes the whole chain. The numbers
// come from the error's getters, so this fixes the layout only; the fixed values are checked at
// the end of the next test.
std::string errorObject(const CXObject& e) {
  return header(49, 9) + "ERR{" + be32(e.getNativeErrorCode()) + be32(int(e.getType())) +
         str(std::string(e.getClientFormattedMessage())) + str(std::string(e.getSQLState()));
}

TEST(Replies, ExceptionReplyOfAChainedError) {
  transporttest::settings();
  const CXStatement error = chainOfThree();
  const CXObject* second = error.getNext();
  const CXObject* third = second->getNext();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(second->getNativeErrorCode(), 1062);

  LogRecorder log;
  Writer w;
  // A second argument of 0 selects the error form, which both writes the reply and logs the chain.
  w.proxy.replyException(&error, 0);
  EXPECT_EQ(hex(w.reply.sent()),
            hex(header(68, 4) + "EXC{" + errorObject(error) + errorObject(*second) + errorObject(*third) + kEOT));
  // The first error's log text twice (severity 2, then 3), the others once.
  const auto lines = log.all();
  // Three errors give four lines. This has to be an ASSERT, because the checks below index the
  // vector up to 3.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].first, 2);
  EXPECT_EQ(lines[0].second, std::string(error.getLogFormattedMessage()));
  EXPECT_EQ(lines[1].first, 3);
  EXPECT_EQ(lines[1].second, lines[0].second);
  EXPECT_EQ(lines[2].second, std::string(second->getLogFormattedMessage()));
  EXPECT_EQ(lines[3].second, std::string(third->getLogFormattedMessage()));
  // The fixed parts of the first error object, byte for byte.
  const std::string sent = errorObject(error);
  // 15 bytes are the 3-byte header, the 4-byte tag and two 4-byte numbers: 1146 is 0x047A, and the
  // type of this error is 16.
  EXPECT_EQ(hex(sent.substr(0, 15)),
            hex(bytes({0x31, 0, 9}) + "ERR{" + bytes({0, 0, 0x04, 0x7A, 0, 0, 0, 16})));
}

TEST(Replies, WarningsFormWritesOneObjectPerErrorAndLogsNothing) {
  transporttest::settings();
  const CXStatement error = chainOfThree();
  LogRecorder log;
  Writer w;
  w.proxy.replyException(&error, 0x101);  // only the low byte counts
  std::string expected;
  // Unlike the error form there is no EXC object around the chain: each error is an object with
  // its own kEOT. The native code travels as decimal text and the error's type is not sent.
  for (const CXObject* e = &error; e; e = e->getNext()) {
    expected += header(88, 4) + "WRN{" + str(std::string(e->getClientFormattedMessage())) +
                str(std::string(e->getSQLState())) + str(std::to_string(e->getNativeErrorCode())) + kEOT;
  }
  EXPECT_EQ(hex(w.reply.sent()), hex(expected));
  // Guards the expectation itself, which is built from getters: the first error's native code must
  // really be in it.
  EXPECT_NE(expected.find(str("1146")), std::string::npos);
  EXPECT_TRUE(log.empty());

  // A warnings argument whose low byte is 0 gives the error form.
  Writer w2;
  w2.proxy.replyException(&error, 0x100);
  EXPECT_EQ(w2.reply.sent().substr(0, 7), header(68, 4) + "EXC{");
}

TEST(Replies, ValuesWithTheirColumn) {
  CKZLInteger v(int32_t(9));
  Writer w;
  // The expected bytes come from the value's own write, so this checks that the proxy passes the
  // column on and adds nothing around the value, not the format of the value.
  w.proxy.replyValue(&v, 3);
  Reply direct;
  v.write(direct.out, 3);
  EXPECT_EQ(hex(w.reply.sent()), hex(direct.sent()));
  EXPECT_EQ(errorCodeOf([&] { w.proxy.replyValue(nullptr, 1); }), "5501");
  // Column numbers are 16 bits wide. Cut to that width, 65536 would become column 0, so it has to
  // be refused.
  EXPECT_EQ(errorCodeOf([&] { w.proxy.replyValue(&v, 65536); }), "4001");
}

TEST(Replies, BinaryStreamChunks) {
  // Returns the raw bytes together with a value built from them. The bytes include zeros and
  // values above 127, so a writer that treated them as text would be caught. The caller's pair
  // owns the value; the proxy only gets a plain pointer.
  auto valueOf = [](size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = char(i * 7);
    return std::make_pair(bytes, std::make_unique<CKZLLongVarBinary>(bytes.data(), uint32_t(n), 0));
  };
  // Repeating: items of the buffer's size until the value is exhausted.
  {
    auto [bytes, value] = valueOf(10000);
    Writer w;
    w.proxy.replyBinaryStream(value.get(), 1);
    // 10,000 bytes leave as 4,096, 4,096 and a last item of 1,808.
    EXPECT_EQ(hex(w.reply.sent()), hex(dataItem(bytes.substr(0, 4096)) + dataItem(bytes.substr(4096, 4096)) +
                                      dataItem(bytes.substr(8192))));
  }
  // Once: the whole value in one item.
  {
    // Exactly the size of the buffer, the largest value the single-item form takes here; the next
    // block has one byte more.
    auto [bytes, value] = valueOf(4096);
    Writer w;
    w.proxy.replyBinaryStream(value.get(), 0);
    EXPECT_EQ(hex(w.reply.sent()), hex(dataItem(bytes)));
  }
  // Once, but larger than one item: refused rather than cut, nothing written.
  {
    auto [bytes, value] = valueOf(4097);
    Writer w;
    EXPECT_EQ(errorCodeOf([&] { w.proxy.replyBinaryStream(value.get(), 0); }), "8004");
    EXPECT_EQ(w.reply.sent(), "");
  }
  // An empty value writes nothing either way.
  for (int repeat : {0, 1}) {
    auto [bytes, value] = valueOf(0);
    Writer w;
    w.proxy.replyBinaryStream(value.get(), repeat);
    EXPECT_EQ(w.reply.sent(), "");
  }
  // A stream whose buffer is larger than an item may be: items stay at 32,000 bytes.
  {
    auto [bytes, value] = valueOf(40000);
    // The buffer could hold more than 32,000 bytes, yet 40,000 are split into 32,000 and 8,000:
    // the item limit applies, not the capacity.
    Writer w(32762);
    w.proxy.replyBinaryStream(value.get(), 1);
    EXPECT_EQ(hex(w.reply.sent()), hex(dataItem(bytes.substr(0, 32000)) + dataItem(bytes.substr(32000))));
  }
  Writer w;
  EXPECT_EQ(errorCodeOf([&] { w.proxy.replyBinaryStream(nullptr, 1); }), "5501");
}

TEST(Replies, RowsThroughTheProxy) {
  CKZLSmallInt v(int16_t(4));
  ProtoRow row(ROW_NO_RECORD, 2);
  // The row gets the address of v, which is declared first and so outlives it.
  row.addValue(&v);
  Writer w;
  w.proxy.replyRow(row);
  Reply direct;
  v.write(direct.out, 1);
  // The row type goes out as one byte (103), then the row number 2 in four bytes and the value
  // count 1 in two. The value's place in the row supplies its column number, 1.
  EXPECT_EQ(hex(w.reply.sent()), hex(header(59, 1) + bytes({103}) + be32(2) + be16(1) + direct.sent()));
}

// Column metadata answering from a table of its own.
struct FakeMeta {
  // Can be set to 0 for the empty block. The struct shares no base class with real metadata, so
  // the proxy must reach these methods by name through a template. Columns count from 1, and the
  // two differ in many answers so that a mixed-up column or field shows in the bytes.
  uint16_t columns = 2;
  uint16_t getColumnCount() { return columns; }
  unsigned char isAutoIncrement(const unsigned short& c) { return c == 1; }
  unsigned char isCaseSensitive(const unsigned short& c) { return c == 2; }
  unsigned char isSearchable(const unsigned short&) { return 1; }
  unsigned char isCurrency(const unsigned short&) { return 0; }
  // The nullable answer takes two bytes in the reply, while the yes/no flags around it take one
  // each.
  int16_t isNullable(const unsigned short& c) { return c == 1 ? 0 : 1; }
  unsigned char isSigned(const unsigned short& c) { return c == 1; }
  uint32_t getColumnDisplaySize(const unsigned short& c) { return c == 1 ? 11 : 40; }
  CKZLString getColumnLabel(const unsigned short& c) { return c == 1 ? "ID" : "Name"; }
  CKZLString getColumnName(const unsigned short& c) { return c == 1 ? "id" : "name"; }
  CKZLString getSchemaName(const unsigned short&) { return ""; }
  // Precision and scale are 16-bit here but are sent as four bytes each.
  uint16_t getPrecision(const unsigned short& c) { return c == 1 ? 10 : 40; }
  uint16_t getScale(const unsigned short&) { return 0; }
  CKZLString getTableName(const unsigned short&) { return "people"; }
  CKZLString getCatalogName(const unsigned short&) { return "main"; }
  int16_t getColumnType(const unsigned short& c) { return c == 1 ? 4 : 12; }
  CKZLString getColumnTypeName(const unsigned short& c) { return c == 1 ? "INTEGER" : "VARCHAR"; }
  unsigned char isReadOnly(const unsigned short&) { return 0; }
  unsigned char isWriteable(const unsigned short&) { return 1; }
  unsigned char isDefinitelyWritable(const unsigned short& c) { return c == 2; }
};

TEST(Replies, MetaDataBlock) {
  {
    Writer w;
    // The cast gives the call a type to work with, which a bare nullptr lacks. No metadata means a
    // count of 0 and no list at all; metadata with no columns, in the next block, adds an empty
    // list after the same five bytes.
    w.proxy.replyMetaData(static_cast<FakeMeta*>(nullptr));
    EXPECT_EQ(hex(w.reply.sent()), hex(bytes({0x40, 0x00, 0x02, 0x00, 0x00})));
  }
  {
    FakeMeta none;
    none.columns = 0;
    Writer w;
    w.proxy.replyMetaData(&none);
    EXPECT_EQ(hex(w.reply.sent()), hex(bytes({0x40, 0x00, 0x02, 0x00, 0x00}) + kLIST + kEOT));
  }
  FakeMeta meta;
  Writer w;
  w.proxy.replyMetaData(&meta);
  // The order is fixed: four flags, nullable, signed, display size, label before name, schema,
  // precision, scale, table, catalog, type, type name, and the three write flags.
  const std::string column1 = header(62, 0) + kLIST + bytes({1, 0, 1, 0}) + be16(0) + bytes({1}) + be32(11) +
                              str("ID") + str("id") + str("") + be32(10) + be32(0) + str("people") + str("main") +
                              be16(4) + str("INTEGER") + bytes({0, 1, 0}) + kEOT;
  const std::string column2 = header(62, 0) + kLIST + bytes({0, 1, 1, 0}) + be16(1) + bytes({0}) + be32(40) +
                              str("Name") + str("name") + str("") + be32(40) + be32(0) + str("people") + str("main") +
                              be16(12) + str("VARCHAR") + bytes({0, 1, 1}) + kEOT;
  EXPECT_EQ(hex(w.reply.sent()), hex(bytes({0x40, 0x00, 0x02}) + be16(2) + kLIST + column1 + column2 + kEOT));
}

// A result set and a view over two values, with the metadata above.
struct FakeRows {
  FakeMeta meta;
  // One struct plays both sources: getMetaData and GetColDataObj answer as a result set,
  // currentRecord and GetDataObj as a view standing on a record.
  CKZLInteger first{int32_t(1)};
  CKZLVarChar second{CKZLString("b")};
  bool hasRecord = true;
  FakeMeta* getMetaData() { return &meta; }
  // The cast gives both branches a common pointer type, without which the conditional would not
  // compile.
  CKZLBaseType* GetColDataObj(const unsigned short& c) { return c == 1 ? static_cast<CKZLBaseType*>(&first) : &second; }
  FakeRows* currentRecord() { return hasRecord ? this : nullptr; }
  CKZLBaseType* GetDataObj(const unsigned short& c) { return GetColDataObj(c); }
};

TEST(Replies, RowsOfAResultSetOrAView) {
  FakeRows rows;
  Reply values;
  // Written with columns 1 and 2, as the row writers must number them.
  rows.first.write(values.out, 1);
  rows.second.write(values.out, 2);
  const std::string both = values.sent();
  for (bool view : {false, true}) {
    SCOPED_TRACE(view);
    Writer w;
    if (view) {
      w.proxy.replyRow(&rows, ROW_VALUES, 5);
      w.proxy.replyRow(&rows, ROW_END, 6);
    } else {
      w.proxy.replyResultSetRow(&rows, ROW_VALUES, 5);
      w.proxy.replyResultSetRow(&rows, ROW_END, 6);
    }
    // A row of values announces two values and carries both; the end row keeps its number, 6, but
    // announces 0 and carries none.
    EXPECT_EQ(hex(w.reply.sent()), hex(header(59, 1) + bytes({100}) + be32(5) + be16(2) + both + header(59, 1) +
                                      bytes({105}) + be32(6) + be16(0)));
    EXPECT_EQ(errorCodeOf([&] { w.proxy.replyResultSetRow(static_cast<FakeRows*>(nullptr), ROW_END, 1); }), "5501");
  }
  // A view that stands on no record is refused before the row header is written, so the stream
  // stays empty.
  rows.hasRecord = false;
  Writer w;
  EXPECT_EQ(errorCodeOf([&] { w.proxy.replyRow(&rows, ROW_VALUES, 1); }), "5501");
  EXPECT_EQ(w.reply.sent(), "");
}

}  // namespace
