// The request objects against literal bytes: the request text and its members, the fields and
// their conversions, rows, positions, and what a malformed or hostile request does.
#include "objectmodel/protorequest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "objectmodel/protorow.h"
#include "objtest.h"
#include "testutil.h"

using namespace objtest;

namespace {

// Checks the request objects by feeding them hand-built wire bytes and comparing what the getters
// give back, and by writing objects into a recorded reply and comparing its bytes. ProtoRequest
// cuts its text into members at commas and collects the objects that follow as parameters; fields
// can hold rows, and rows hold column values that applyTo hands to a view. Depending on the case,
// bad input raises an error out of read, is logged and read past, or makes read return 0.
std::vector<std::string> members(const ProtoRequest& r) {
  std::vector<std::string> m;
  for (int i = 0; i < r.getMemberCount(); ++i) m.emplace_back(r.getMember(i));
  return m;
}

// At most nine members come back, and the text from the tenth on is dropped. A comma ends a member
// rather than starting one, so "session," gives one member and "," gives one empty member, while
// an empty text gives none.
TEST(SplitText, Members) {
  const struct {
    const char* text;
    std::vector<std::string> expected;
  } cases[] = {
      {"proxy,invoke,2003,7", {"proxy", "invoke", "2003", "7"}},
      {"a,b,c,d,e,f,g,h,i,j", {"a", "b", "c", "d", "e", "f", "g", "h", "i"}},
      {"a,b,c,d,e,f,g,h,i,j,k,l", {"a", "b", "c", "d", "e", "f", "g", "h", "i"}},
      {"session,", {"session"}},
      {"", {}},
      {"a,,b", {"a", "", "b"}},
      {",", {""}},
      {"Proxy;new", {"Proxy;new"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The split writes zeros over the separators, so each case works on a writable copy; the copy
    // must outlive the reads through m.
    std::string text = c.text;
    char* m[ProtoRequest::kMemberSlots];
    const int n = ProtoRequest::splitText(text.data(), m, ProtoRequest::kMemberSlots, ",");
    ASSERT_EQ(n, int(c.expected.size()));
    for (int i = 0; i < n; ++i) EXPECT_EQ(std::string(m[i]), c.expected[size_t(i)]);
    // Slots past the last member must be null, as the array starts uninitialised and a reader
    // could otherwise follow a stray pointer.
    for (int i = n; i < ProtoRequest::kMemberSlots; ++i) EXPECT_EQ(m[i], nullptr);
  }
}

TEST(SplitText, NullTextLogsTarget) {
  LogRecorder log;
  char* m[ProtoRequest::kMemberSlots];
  // A non-null start value proves that the call itself clears the slot when there is no text to
  // split.
  m[0] = reinterpret_cast<char*>(&m);
  EXPECT_EQ(ProtoRequest::splitText(nullptr, m, ProtoRequest::kMemberSlots, ","), 0);
  EXPECT_EQ(m[0], nullptr);
  ASSERT_EQ(log.containing("2505").size(), 1u);
  EXPECT_NE(log.containing("2505")[0].find(" Target: Request"), std::string::npos);
}

TEST(ProtoRequest, ReadsTheHandshakeAndWritesItBack) {
  // The text object's length 0x13 is 19, the size of "session,connect,3,0"; the request header
  // itself carries length 0.
  const std::string wire = bytes({0x38, 0x00, 0x00, 0x34, 0x00, 0x13}) + "session,connect,3,0" + kEOT;
  ProtoRequest r;
  auto in = input(wire);
  EXPECT_EQ(r.read(*in), 4);
  EXPECT_EQ(members(r), (std::vector<std::string>{"session", "connect", "3", "0"}));
  EXPECT_EQ(r.getMember(4), nullptr);
  EXPECT_EQ(r.getMember(-1), nullptr);
  EXPECT_EQ(in->available(), 0);

  // Written back as it came, though cutting it into members put zeros in its separators.
  Reply reply;
  r.write(reply.out);
  EXPECT_EQ(hex(reply.sent()), hex(wire));
  EXPECT_STREQ(r.getMember(1), "connect");
}

TEST(ProtoRequest, EmptyOrMissingTextOrWrongHeaderYieldsNoMembers) {
  LogRecorder log;
  // Three ways to get no members: a text object of length 0, an EOT where the text belongs, and a
  // header of type 57 in place of 56.
  for (const std::string& wire : {request(""), header(56, 0) + kEOT, header(57, 0) + str("proxy,new") + kEOT}) {
    SCOPED_TRACE(hex(wire));
    ProtoRequest r;
    auto in = input(wire);
    EXPECT_EQ(r.read(*in), 0);
    EXPECT_EQ(r.getMember(0), nullptr);
  }
}

TEST(ProtoRequest, ReadsEachParameterKindInOrder) {
  // The length 12 counts what follows the header: 4 bytes of tag, 1 of kind, 4 of row number and 3
  // of EOT. The position below adds up to 12 as well, with a depth byte in place of the kind.
  const std::string row = header(59, 4 + 1 + 4 + 3) + kTag + bytes({100}) + be32(3) + kEOT;
  const std::string position = header(60, 4 + 4 + 1 + 3) + kTag + be32(9) + bytes({0}) + kEOT;
  const std::string wire =
      request("proxy,invoke,2000,1", str("text") + stringField(1, "field") + intField(2, 7) + row + position);
  ProtoRequest r;
  auto in = input(wire);
  // The result of read is the number of members in the text, not of parameters: 4 here, against 5
  // parameters.
  ASSERT_EQ(r.read(*in), 4);
  ASSERT_EQ(r.GetSize(), 5);
  auto* s = dynamic_cast<ProtoString*>(r.getParameter(0));
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->getText(), "text");
  auto* f = dynamic_cast<ProtoField*>(r.getParameter(1));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->isString(), 1);
  EXPECT_EQ(f->getType(), FIELD_TEXT);
  EXPECT_EQ(f->getIndex(), 1);
  EXPECT_STREQ(f->getData(), "field");
  auto* n = dynamic_cast<ProtoField*>(r.getParameter(2));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->getType(), FIELD_INT32);
  int32_t v;
  std::memcpy(&v, n->getData(), 4);
  EXPECT_EQ(v, 7);
  // A row arrives inside a field of type 101 of its own.
  auto* rowField = dynamic_cast<ProtoField*>(r.getParameter(3));
  ASSERT_NE(rowField, nullptr);
  EXPECT_EQ(rowField->getType(), FIELD_INT32);
  ASSERT_NE(rowField->getRow(), nullptr);
  EXPECT_EQ(rowField->getRow()->getKind(), 100);
  EXPECT_EQ(rowField->getRow()->getRowNumber(), 3);
  EXPECT_EQ(rowField->getData(), nullptr);
  auto* p = dynamic_cast<ProtoPosition*>(r.getParameter(4));
  ASSERT_NE(p, nullptr);
  // A depth byte of 0 still gives one level, since the leading number 9 is stored as level 0.
  ASSERT_EQ(p->getLevelCount(), 1);
  EXPECT_EQ(p->getLevel(0), (std::pair<int, int32_t>(0, 9)));
}

TEST(ProtoRequest, ManyParametersInOrderAndAClearedRequestReadsAsANewOne) {
  std::string twelve;
  for (int i = 0; i < 12; ++i) twelve += intField(i, 100 + i);
  const auto valueOf = [](const ProtoRequest& r, int i) {
    // The -1 stays when the parameter is missing, of another class or without data, so that a
    // wrong object fails the comparison instead of crashing the test.
    int32_t v = -1;
    auto* f = dynamic_cast<ProtoField*>(r.getParameter(i));
    if (f && f->getData()) std::memcpy(&v, f->getData(), 4);
    return v;
  };
  ProtoRequest r;
  auto in = input(request("proxy,invoke,2001,24", twelve));
  ASSERT_EQ(r.read(*in), 4);
  ASSERT_EQ(r.GetSize(), 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(valueOf(r, i), 100 + i) << i;

  // After clear the same object must show nothing of the twelve fields, in its getters or in the
  // next read.
  r.clear();
  EXPECT_EQ(r.GetSize(), 0);
  EXPECT_EQ(r.getMemberCount(), 0);
  EXPECT_EQ(r.getText(), nullptr);
  EXPECT_EQ(r.getMember(0), nullptr);
  auto next = input(request("proxy,delete,2002", ""));
  ASSERT_EQ(r.read(*next), 3);
  EXPECT_EQ(members(r), (std::vector<std::string>{"proxy", "delete", "2002"}));
  EXPECT_EQ(r.GetSize(), 0);

  // Fields of other kinds where the numbers were: a text, a number without its bytes.
  r.clear();
  auto other = input(request("proxy,invoke,2001,3", stringField(5, "text") + binaryField(6, 103, {})));
  ASSERT_EQ(r.read(*other), 4);
  ASSERT_EQ(r.GetSize(), 2);
  auto* text = dynamic_cast<ProtoField*>(r.getParameter(0));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->isString(), 1);
  EXPECT_EQ(text->getIndex(), 5);
  EXPECT_STREQ(text->getData(), "text");
  auto* none = dynamic_cast<ProtoField*>(r.getParameter(1));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->isString(), 0);
  EXPECT_EQ(none->getType(), FIELD_INT64);
  EXPECT_EQ(none->getIndex(), 6);
  EXPECT_EQ(none->getData(), nullptr);
  EXPECT_EQ(none->getLength(), 0);
  EXPECT_EQ(none->getRow(), nullptr);

  // A field cut short leaves the parameters read before it with the request.
  r.clear();
  // The thirteenth field is an int with a single byte. Its conversion raises out of read, yet the
  // twelve finished fields stay, the last holding 100 + 11 = 111.
  auto cut = input(request("proxy,invoke,2001,24", twelve + binaryField(0, 101, {"\x01"})));
  EXPECT_EQ(errorCodeOf([&] { r.read(*cut); }), "5501");
  ASSERT_EQ(r.GetSize(), 12);
  EXPECT_EQ(valueOf(r, 11), 111);
}

TEST(ProtoRequest, SkipsUnexpectedObjectsAndStopsAtAByteFF) {
  LogRecorder log;
  ProtoRequest r;
  // The object of type 49 is passed over by its length of 3, so reading resumes exactly at
  // "after". The byte 0xFF then ends the request, or "never" would become a second parameter.
  auto in = input(header(56, 0) + str("proxy,new,X") + header(49, 3) + "abc" + str("after") +
                  bytes({0xFF}) + str("never") + kEOT);
  EXPECT_EQ(r.read(*in), 3);
  ASSERT_EQ(r.GetSize(), 1);
  EXPECT_STREQ(dynamic_cast<ProtoString*>(r.getParameter(0))->getText(), "after");
  const auto skipped = log.containing(" Skipping unexpected object type:");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_NE(skipped[0].find("2502"), std::string::npos);
  EXPECT_NE(skipped[0].find(" Skipping unexpected object type: 49"), std::string::npos);
}

TEST(ProtoRequest, NegativeSkipLengthSkipsOnlyTheHeader) {
  LogRecorder log;
  ProtoRequest r;
  // The length 0xFFFE is -2 as a signed 16-bit number. No bytes are skipped for it, so the object
  // holding "b" is read from its own header.
  auto in = input(header(56, 0) + str("a") + bytes({0x20, 0xFF, 0xFE}) + str("b") + kEOT);
  EXPECT_EQ(r.read(*in), 1);
  ASSERT_EQ(r.GetSize(), 1);
  EXPECT_STREQ(dynamic_cast<ProtoString*>(r.getParameter(0))->getText(), "b");
}

TEST(ProtoRequest, TracesTheTextWhileRequestTracingIsOn) {
  LogRecorder log;
  // The switch is set on the class and not on one request, so it is turned off again below, before
  // the check, to keep later tests from tracing.
  ProtoRequest::traceRequests(1);
  ProtoRequest r;
  auto in = input(request("admin,ping"));
  r.read(*in);
  ProtoRequest::traceRequests(0);
  EXPECT_EQ(log.containing("REQUEST: admin,ping").size(), 1u);
}

// Binary fields: the bytes of the first DATA chunk, turned to host order by type.
TEST(ProtoField, ConvertsBinaryFieldsByType) {
  struct Case {
    const char* what;
    int type;
    std::vector<std::string> chunks;
    std::string hostBytes;  // what the data holds afterwards
    int length;
  };
  // Gives a value's bytes in the order of the machine running the test, so that the table holds on
  // either byte order.
  auto host = [](auto v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
  const Case cases[] = {
      {"double 1.0", 106, {bytes({0x3F, 0xF0, 0, 0, 0, 0, 0, 0})}, host(1.0), 8},
      {"float -2.5", 105, {beFloat(-2.5f)}, host(-2.5f), 4},
      {"short", 100, {be16(0xFFFE)}, host(int16_t(-2)), 2},
      {"int", 101, {be32(0x01020304)}, host(int32_t(0x01020304)), 4},
      {"object id", 107, {be32(2001)}, host(int32_t(2001)), 4},
      {"long of 10 bytes: the first 8", 103, {be64(-3) + "zz"}, host(int64_t(-3)) + "zz", 10},
      {"raw bytes stay", 104, {"\x01\x02\x03"}, "\x01\x02\x03", 3},
      {"text type in a binary field stays", 102, {"abc"}, "abc", 3},
      {"second chunk skipped", 101, {be32(5), be32(6)}, host(int32_t(5)), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The body opens with the field index 4 and the type code; the DATA chunks follow.
    std::string body = std::string(1, char(4)) + std::string(1, char(c.type));
    for (const std::string& chunk : c.chunks) body += dataItem(chunk);
    // The field's length covers the 4-byte tag, the body and the 3-byte EOT. The object after it
    // shows whether read stops at the field's end, even when a second chunk had to be skipped.
    const std::string wire = header(57, int(4 + body.size() + 3)) + kTag + body + kEOT + str("next");
    ProtoField f;
    auto in = input(wire);
    EXPECT_EQ(f.read(*in), 1);
    EXPECT_EQ(f.isString(), 0);
    EXPECT_EQ(f.getIndex(), 4);
    EXPECT_EQ(f.getType(), c.type);
    // The length is that of the first chunk and not of the type: the long sent with 10 bytes
    // reports 10, though only its first 8 are converted.
    EXPECT_EQ(f.getLength(), c.length);
    ASSERT_NE(f.getData(), nullptr);
    EXPECT_EQ(hex(std::string(f.getData(), c.hostBytes.size())), hex(c.hostBytes));
    // Zero-filled room past the bytes, whatever the client sent.
    for (int i = c.length; i < 9; ++i) EXPECT_EQ(f.getData()[i], 0);
    EXPECT_EQ(in->available(), int(str("next").size()));
  }
}

TEST(ProtoField, ChunkShorterThanItsTypeRaises5501) {
  // Only types of a fixed size are listed, as one byte is too short for each of them. Types 102
  // and 104 take their bytes as they are, so no length is too short there.
  for (int type : {100, 101, 103, 105, 106, 107}) {
    SCOPED_TRACE(type);
    ProtoRequest r;
    auto in = input(request("proxy,invoke,2000,0", binaryField(0, type, {"\x01"})));
    EXPECT_EQ(errorCodeOf([&] { r.read(*in); }), "5501");
  }
}

TEST(ProtoField, FieldWithoutDataOrWithNegativeLengths) {
  ProtoField none;
  auto in = input(binaryField(0, 101, {}));
  EXPECT_EQ(none.read(*in), 1);
  EXPECT_EQ(none.getData(), nullptr);
  EXPECT_EQ(none.getLength(), 0);

  // A DATA chunk of negative length holds nothing; the conversion then finds it short.
  ProtoField negative;
  // The length 0xFFF0 is -16 when signed. The EOT is already part of this body, so the field
  // length below adds 4 for the tag but no further 3.
  std::string body = bytes({0, 104}) + header(51, 0xFFF0) + kEOT;
  auto in2 = input(header(57, int(4 + body.size())) + kTag + body);
  EXPECT_EQ(negative.read(*in2), 1);
  EXPECT_EQ(negative.getLength(), 0);

  ProtoField negativeHeader;
  // A negative length in the field's own header, here -1, makes read return 0, unlike the negative
  // chunk length above, which still returns 1.
  auto in3 = input(header(58, 0xFFFF) + str("x"));
  EXPECT_EQ(negativeHeader.read(*in3), 0);
}

TEST(ProtoField, WritesStringFields) {
  char text[] = "abc";
  ProtoField f(1, FIELD_TEXT, text, 3);
  Reply reply;
  f.write(reply.out);
  // The index byte goes out as 0xFF, and the text follows as an ordinary string object.
  EXPECT_EQ(hex(reply.sent()), hex(header(58, 1) + bytes({0xFF}) + str("abc")));
}

TEST(ProtoPosition, DepthOutsideTheLimitIsLoggedAndStillRead) {
  // Builds a position: the row number 42, the depth byte, then 5 bytes for each pair of level and
  // number. Two pairs make a body of 4 + 1 + 10 = 15 bytes and a length of 22. The depth byte is
  // set apart from the number of pairs so that the two can disagree.
  auto position = [](int depthByte, int pairs) {
    std::string body = be32(42) + std::string(1, char(depthByte));
    for (int i = 0; i < pairs; ++i) body += std::string(1, char(i + 1)) + be32(100 + i);
    return header(60, int(4 + body.size() + 3)) + kTag + body + kEOT;
  };
  const struct {
    int depthByte;
    int pairsSent;
    int levels;
    bool logged;
  } cases[] = {{2, 2, 3, false}, {10, 10, 11, false}, {12, 12, 13, true}, {0x80, 0, 1, true}, {0, 0, 1, false}};
  // Level 0 is the leading 42, so two pairs give three levels, the last being (2, 101). Depth 12
  // is logged but its pairs are still consumed, which leaves the stream at its end; 0x80 is logged
  // and no pair is read after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depthByte);
    LogRecorder log;
    ProtoPosition p;
    auto in = input(position(c.depthByte, c.pairsSent));
    EXPECT_EQ(p.read(*in), 1);
    ASSERT_EQ(p.getLevelCount(), c.levels);
    EXPECT_EQ(p.getLevel(0), (std::pair<int, int32_t>(0, 42)));
    if (c.levels > 1) {
      EXPECT_EQ(p.getLevel(c.levels - 1), (std::pair<int, int32_t>(c.levels - 1, 100 + c.levels - 2)));
    }
    EXPECT_EQ(log.containing("2508").size(), c.logged ? 1u : 0u);
    EXPECT_EQ(in->available(), 0);
  }
}

TEST(ValueFactory, ClassForEachWireCode) {
  const struct {
    int code;
    int protoType;
  } cases[] = {{69, 69}, {70, 70}, {71, 71}, {72, 72}, {73, 73}, {74, 74}, {75, 75}, {76, 76},
               {77, 77}, {78, 78}, {79, 73}, {80, 80}, {81, 81}, {82, 82}, {83, 83}, {84, 84},
               {85, 85}, {86, 86}, {87, 87}, {0, 73},  {68, 73}, {88, 73}, {255, 73}};
  // Codes outside 69 to 87 fall back to the type 73 instead of giving null, and 79 reports 73 too.
  // The caller owns each value returned.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    std::unique_ptr<CKZLBaseType> v(ProtoRow::newValue(c.code));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getProtoType(), c.protoType);
    EXPECT_EQ(v->isNull(), 0);
  }
  std::unique_ptr<CKZLBaseType> text(ProtoRow::newValue(79));
  // As several codes report 73, only the cast shows which class stands behind 79.
  EXPECT_NE(dynamic_cast<CKZLVarChar*>(text.get()), nullptr);
}

// The bytes of one value as its class writes them.
std::string encoded(CKZLBaseType& v, uint16_t column) {
  Reply reply;
  v.write(reply.out, column);
  return reply.sent();
}

TEST(ProtoRow, ReplyRowsCarryTheirValuesWithColumnsFromOne) {
  // The values live on the stack and a goes into both rows, so a row must not free what addValue
  // is given.
  CKZLInteger a(int32_t(7));
  CKZLVarChar b(CKZLString("x"));
  ProtoRow row(ROW_VALUES, 12);
  row.addValue(&a);
  row.addValue(&b);
  Reply reply;
  row.write(reply.out);
  // A reply row differs from a client's: no tag and no EOT, but a two-byte count of values after
  // the row number. Columns are numbered by the order of the addValue calls.
  EXPECT_EQ(hex(reply.sent()),
            hex(header(59, 1) + bytes({100}) + be32(12) + be16(2) + encoded(a, 1) + encoded(b, 2)));

  ProtoRow end(ROW_END, 13);
  // An end row goes out with a count of 0 even though a value was added to it.
  end.addValue(&a);
  Reply reply2;
  end.write(reply2.out);
  EXPECT_EQ(hex(reply2.sent()), hex(header(59, 1) + bytes({105}) + be32(13) + be16(0)));
  EXPECT_EQ(errorCodeOf([&] { row.addValue(nullptr); }), "5501");
}

TEST(ProtoRow, ClientRowsAreReadWithTheirValuesAndColumns) {
  CKZLInteger a(int32_t(-5));
  CKZLVarChar b(CKZLString("hello"));
  CKZLDouble c(0.25);
  // The columns are out of order on purpose: values keep the order of arrival, and each brings its
  // own column number.
  const std::string values = encoded(a, 3) + encoded(b, 1) + encoded(c, 2);
  // A client's row has no count, so its values run until the EOT.
  const std::string wire = header(59, int(4 + 1 + 4 + values.size() + 3)) + kTag + bytes({101}) + be32(4) + values + kEOT;
  ProtoRow row;
  auto in = input(wire);
  ASSERT_EQ(row.read(*in), 1);
  EXPECT_EQ(row.getKind(), 101);
  EXPECT_EQ(row.getRowNumber(), 4);
  ASSERT_EQ(row.getReceivedCount(), 3);
  EXPECT_EQ(row.getReceived(0).getColumn(), 3);
  EXPECT_EQ(row.getReceived(0).getValue()->getInteger(), -5);
  EXPECT_EQ(row.getReceived(1).getColumn(), 1);
  EXPECT_STREQ(row.getReceived(1).getValue()->getString(), "hello");
  EXPECT_EQ(row.getReceived(2).getColumn(), 2);
  EXPECT_EQ(row.getReceived(2).getValue()->getDouble(), 0.25);
  EXPECT_EQ(in->available(), 0);
}

TEST(ProtoRow, TruncatedValueRaisesAndLeaksNothing) {
  CKZLVarChar b(CKZLString("hello"));
  std::string value = encoded(b, 1);
  // Dropping the last two bytes ends the stream inside the text, so the error passes through the
  // value, row, field and request being built. A leak checker is needed to see that all of them
  // are freed.
  value.resize(value.size() - 2);
  ProtoRequest r;
  auto in = input(header(56, 0) + str("proxy,invoke,2000,1") + header(59, 40) + kTag + bytes({100}) + be32(1) + value);
  EXPECT_NE(errorCodeOf([&] { r.read(*in); }), "");
}

// A view of three columns over rows 1 and 2, recording what is stored where.
struct FakeView {
  struct Meta {
    uint16_t getColumnCount() { return 3; }
  } meta;
  // Zero means that the view stands on no row.
  int current = 0;
  std::vector<std::string> stored;
  Meta* getMetaData() { return &meta; }
  // Returns the row reached or 0, and a failed move also loses the earlier position.
  int goTo(int row) {
    current = (row == 1 || row == 2) ? row : 0;
    return current;
  }
  // The view serves as its own record, and gives null while it stands on no row.
  FakeView* currentRecord() { return current ? this : nullptr; }
  void setObject(const unsigned short& column, CKZLBaseType* value) {
    // An entry reads row:column=value, such as 2:3=30.
    stored.push_back(std::to_string(current) + ":" + std::to_string(column) + "=" + std::string(value->getString()));
  }
};

TEST(ProtoRow, AppliesReceivedValuesToTheViewsRecord) {
  // Builds a client row in which each value is ten times its column, so that a value stored under
  // the wrong column shows.
  auto rowOf = [](int number, std::initializer_list<int> columns) {
    std::string values;
    for (int c : columns) {
      CKZLInteger v(int32_t(c * 10));
      Reply r;
      v.write(r.out, uint16_t(c));
      values += r.sent();
    }
    return header(59, int(4 + 1 + 4 + values.size() + 3)) + kTag + bytes({101}) + be32(number) + values + kEOT;
  };
  // With columns 1 and 4 nothing may be stored, though column 1 exists: the columns are all
  // checked before the first value is set. Column 0 is refused because columns count from 1, and
  // 65535 is the largest number the two-byte column can carry.
  const struct {
    const char* what;
    int number;
    std::initializer_list<int> columns;
    std::string code;
    std::vector<std::string> stored;
  } cases[] = {
      {"two columns of row 2", 2, {3, 1}, "", {"2:3=30", "2:1=10"}},
      {"no such row", 7, {1}, "8006", {}},
      {"column past the view's", 1, {1, 4}, "4001", {}},
      {"column 0", 1, {0}, "4001", {}},
      {"column 65535", 1, {65535}, "4001", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProtoRow row;
    auto in = input(rowOf(c.number, c.columns));
    ASSERT_EQ(row.read(*in), 1);
    FakeView view;
    EXPECT_EQ(errorCodeOf([&] { row.applyTo(&view); }), c.code);
    EXPECT_EQ(view.stored, c.stored);
  }
}

}  // namespace
