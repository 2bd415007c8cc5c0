// The value wire encoding: every class written to an output stream and read back as one table
// (NULL and the extremes of each width included), literal bytes of a few encodings, and the
// readers' refusal of truncated, negative and invalid bodies.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "dttest.h"
#include "testutil.h"
#include "vrnk/valuetypes.h"

namespace {

using dttest::newValue;
using dttest::owned;
using dttest::str;

// The bytes of one value written alone under the given column number; the tests compare them with
// literals or measure their length.
std::string encode(CKZLBaseType& v, uint16_t column) {
  return dttest::encoded([&](CKZLOutputStream& out) { v.write(out, column); });
}

// Takes and returns the same pointer, so a lambda in the table can build a NULL in a single
// expression; ownership stays with whoever called.
CKZLBaseType* nullOf(CKZLBaseType* v) {
  v->setNull(1);
  return v;
}

// The key a read of these bytes raises.
std::string readKey(const std::string& bytes) {
  // data() of a const string yields a const pointer, so the stream is given a copy it may address
  // as writable.
  std::string copy = bytes;
  CKZLInputStream in(1, copy.data(), int(copy.size()), 0);
  // Peeking leaves the code byte in the stream, because read() consumes it along with the rest of
  // the header. The mask keeps the code within 0 to 255 whatever the sign of the byte.
  auto v = owned(newValue(in.peekByte() & 0xFF));
  return raisedKey([&] { v->read(in); });
}

TEST(ValueWire, EveryClassRoundTripsInOneTable) {
  using Make = std::function<CKZLBaseType*()>;
  // Makers instead of finished objects: each value is created once, straight into the unique_ptr
  // that will own it.
  const std::vector<Make> table = {
      [] { return new CKZLBit(1); },
      [] { return new CKZLTinyInt(std::numeric_limits<int8_t>::min()); },
      [] { return new CKZLTinyInt(std::numeric_limits<int8_t>::max()); },
      [] { return new CKZLSmallInt(std::numeric_limits<int16_t>::min()); },
      [] { return new CKZLInteger(std::numeric_limits<int32_t>::min()); },
      [] { return new CKZLInteger(std::numeric_limits<int32_t>::max()); },
      [] { return new CKZLBigInt(std::numeric_limits<int64_t>::min()); },
      [] { return new CKZLBigInt(std::numeric_limits<int64_t>::max()); },
      [] { return new CKZLReal(std::numeric_limits<float>::max()); },
      [] { return new CKZLFloat(-std::numeric_limits<float>::denorm_min()); },
      [] { return new CKZLDouble(0.1); },
      [] { return new CKZLDouble(-std::numeric_limits<double>::infinity()); },
      [] { return new CKZLDouble(std::nan("")); },
      [] { return new CKZLNumeric(CKZLString("-123456789012345678901234567890.000000001")); },
      [] { return new CKZLChar(CKZLString("fixed")); },
      [] { return new CKZLVarChar(CKZLString("")); },
      [] { return new CKZLVarChar(CKZLString("gr\xC3\xBC\xC3\x9F")); },
      [] {
        // The first byte is NUL, so the length has to be passed; treated as a C string this value
        // would be empty.
        auto* b = new CKZLBinary();
        b->setData("\0\xFF\x01", 3);
        return b;
      },
      [] { return new CKZLVarBinary("\x00\x80", 2, 0); },
      [] { return new CKZLDate(12, 31, 9999); },
      [] { return new CKZLTime(0, 0, 0); },
      [] { return new CKZLTimestamp("0001-01-01 00:00:00.000000001", 0); },
      [] { return new CKZLLongVarChar(CKZLString("not in the row")); },
      [] { return new CKZLLongVarBinary("nor this", 8, 0); },
      [] { return nullOf(new CKZLBit()); },
      [] { return nullOf(new CKZLInteger(5)); },
      [] { return nullOf(new CKZLDouble(5)); },
      [] { return nullOf(new CKZLNumeric(CKZLString("5"))); },
      [] { return nullOf(new CKZLVarChar(CKZLString("x"))); },
      [] { return nullOf(new CKZLVarBinary("x", 1, 0)); },
      [] { return nullOf(new CKZLTimestamp("2024-01-01 00:00:00", 0)); },
      [] { return nullOf(new CKZLLongVarChar()); },
  };
  std::vector<std::unique_ptr<CKZLBaseType>> written;
  for (const Make& make : table) written.emplace_back(make());
  // All values share one stream, so a reader that takes a byte too many or too few is caught by
  // the next value's code check. Columns count from 1, which makes the number in a failure trace
  // the table position.
  std::string bytes = dttest::encoded([&](CKZLOutputStream& out) {
    for (size_t i = 0; i < written.size(); ++i) written[i]->write(out, uint16_t(i + 1));
  });

  CKZLInputStream in(1, bytes.data(), int(bytes.size()), 0);
  for (size_t i = 0; i < written.size(); ++i) {
    CKZLBaseType& w = *written[i];
    SCOPED_TRACE(std::to_string(i + 1) + " " + typeid(w).name());
    // An assertion that stops the test: with a wrong code here the stream position is lost and
    // later comparisons would mean nothing.
    ASSERT_EQ(in.peekByte() & 0xFF, w.getProtoType());
    auto r = owned(newValue(in.peekByte() & 0xFF));
    EXPECT_EQ(r->read(in), int16_t(i + 1));
    EXPECT_EQ(dttest::classOf(*r), typeid(w));
    EXPECT_EQ(r->isNull(), w.isNull());
    const bool isLong = dynamic_cast<CKZLLongVarChar*>(&w) || dynamic_cast<CKZLLongVarBinary*>(&w);
    if (!isLong) {
      // Comparing texts also covers NaN, which as a double would be unequal to itself.
      EXPECT_EQ(str(r->getString()), str(w.getString()));
      EXPECT_EQ(r->getLength(), w.getLength());
    } else {
      EXPECT_EQ(str(r->getString()), "");  // long data never travels inside a row
    }
  }
  // Nothing may be left over, which also checks the last value, since no header follows it.
  EXPECT_EQ(in.available(), 0);
}

TEST(ValueWire, LiteralBytes) {
  using bytes = std::string;
  CKZLInteger i(0x01020304);
  // One code byte, the column in two bytes, the null flag, then the body, high byte first. The
  // explicit lengths are needed because the literals hold NUL bytes.
  EXPECT_EQ(encode(i, 2), bytes("\x52\x00\x02\x00\x01\x02\x03\x04", 8));
  CKZLDouble d(0.1);
  // 0.1 as an IEEE double is 3FB999999999999A, sent from its highest byte down.
  EXPECT_EQ(encode(d, 1), bytes("\x50\x00\x01\x00\x3F\xB9\x99\x99\x99\x99\x99\x9A", 12));
  CKZLReal r(1.0f);
  EXPECT_EQ(encode(r, 1), bytes("\x54\x00\x01\x00\x3F\x80\x00\x00", 8));
  CKZLVarChar s(CKZLString("ab"));
  // Text puts a four-byte length before its characters. The literal is split because a \x escape
  // swallows following hex digits, and "a" and "b" are both hex digits.
  EXPECT_EQ(encode(s, 0x0102), bytes("\x49\x01\x02\x00\x00\x00\x00\x02" "ab", 10));
  CKZLInteger n;
  n.setNull(1);
  // A NULL ends after the flag 1, so it takes four bytes whatever its class.
  EXPECT_EQ(encode(n, 3), bytes("\x52\x00\x03\x01", 4));
  CKZLLongVarChar l(CKZLString("data"));
  // A long value that is not NULL has flag 0 and still no body, so its data is lost to a row's
  // reader.
  EXPECT_EQ(encode(l, 4), bytes("\x4A\x00\x04\x00", 4));
  CKZLBit b(1);
  CKZLTinyInt t(1);
  // Both values hold 1 in a one-byte-sized class, so the code is what tells a reader which class
  // to build.
  EXPECT_EQ(encode(b, 1)[0], char(87));
  EXPECT_EQ(encode(t, 1)[0], char(86));
}

TEST(ValueWire, MalformedBodiesAreProtocolErrors) {
  using bytes = std::string;
  struct Row {
    const char* name;
    std::string input;
  };
  // The first six rows end inside a field: "integer cut" has two of four value bytes, "bigint cut"
  // seven of eight. FF FF FF FF reads as length -1, and "huge length" announces 2147483647 bytes
  // with none behind it. The last three have correct lengths, so it is their content that must be
  // refused.
  const Row rows[] = {
      {"header cut", bytes("\x52\x00", 2)},
      {"no flag", bytes("\x52\x00\x01", 3)},
      {"flag 2", bytes("\x52\x00\x01\x02\x00\x00\x00\x01", 8)},
      {"integer cut", bytes("\x52\x00\x01\x00\x00\x01", 6)},
      {"bigint cut", bytes("\x4E\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01", 11)},
      {"text length cut", bytes("\x49\x00\x01\x00\x00\x00", 6)},
      {"negative length", bytes("\x49\x00\x01\x00\xFF\xFF\xFF\xFF" "ab", 10)},
      {"length past the end", bytes("\x49\x00\x01\x00\x00\x00\x00\x05" "ab", 10)},
      {"huge length", bytes("\x47\x00\x01\x00\x7F\xFF\xFF\xFF", 8)},
      {"invalid date", bytes("\x4B\x00\x01\x00\x00\x00\x00\x0A" "2023-02-29", 18)},
      {"invalid time", bytes("\x4C\x00\x01\x00\x00\x00\x00\x08" "25:00:00", 16)},
      {"invalid decimal", bytes("\x53\x00\x01\x00\x00\x00\x00\x03" "1x2", 11)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(readKey(r.input), "PROT2504");
  }
  // An unknown code is read by a VarChar, which reads exactly its own bytes.
  std::string unknown("\x4F\x00\x07\x00\x00\x00\x00\x01zrest", 13);
  // The 13 bytes are a header for column 7, a length of 1, "z", and then "rest", whose four bytes
  // must still be there afterwards.
  CKZLInputStream in(1, unknown.data(), int(unknown.size()), 0);
  CKZLVarChar v;
  EXPECT_EQ(v.read(in), 7);
  EXPECT_EQ(str(v.getVarChar()), "z");
  EXPECT_EQ(in.available(), 4);
}

TEST(ValueWire, ValuesNoFrameCarriesAreRefusedWhole) {
  const std::string big(40000, 'x');
  CKZLVarChar text(CKZLString(big.c_str()));
  CKZLInteger before(1);
  std::string key;
  const std::string sent = dttest::encoded([&](CKZLOutputStream& out) {
    before.write(out, 1);
    // The error is caught inside the writing lambda, so the stream finishes normally and its bytes
    // can be examined.
    key = raisedKey([&] { text.write(out, 2); });
  });
  EXPECT_EQ(key, "PROT2511");
  EXPECT_EQ(sent, encode(before, 1));  // nothing of the refused value reached the stream
  CKZLVarBinary bin(big.data(), uint32_t(big.size()), 0);
  EXPECT_EQ(raisedKey([&] { encode(bin, 1); }), "PROT2511");
  // The largest value that fits still goes, in a frame of its own.
  CKZLVarChar largest(CKZLString(std::string(vrnk::dt::kMaxWireValue - 8, 'y').c_str()));
  // The 8 subtracted above are the four header bytes and the four length bytes, so the whole
  // encoding comes to exactly the limit.
  EXPECT_EQ(encode(largest, 1).size(), size_t(vrnk::dt::kMaxWireValue));
  // Long values carry nothing in a row, however long they are.
  CKZLLongVarChar longText(CKZLString(big.c_str()));
  EXPECT_EQ(encode(longText, 1).size(), 4u);
}

TEST(ValueWire, LongValuesLeaveTheStreamAlone) {
  // A well-formed length of 2 followed by "ab": there is data to take, so the six bytes still
  // available show that readData left it alone.
  std::string body("\x00\x00\x00\x02" "ab", 6);
  CKZLInputStream in(1, body.data(), int(body.size()), 0);
  CKZLLongVarChar text;
  CKZLLongVarBinary bin;
  EXPECT_EQ(text.readData(in), 0);
  EXPECT_EQ(bin.readData(in), 0);
  EXPECT_EQ(in.available(), 6);
  const std::string sent = dttest::encoded([&](CKZLOutputStream& out) {
    EXPECT_EQ(text.writeData(out), 0);
    EXPECT_EQ(bin.writeData(out), 0);
  });
  EXPECT_EQ(sent, "");
}

}  // namespace
