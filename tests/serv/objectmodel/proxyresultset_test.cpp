// The binary-stream proxy over real long values (chunk sizes, the text terminator, lengths that
// differ from the bytes sent, values of another class), and the 16-bit client numbers.
#include "objectmodel/proxyresultset.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "objectmodel/protorequest.h"
#include "objtest.h"
#include "testutil.h"

using namespace objtest;

namespace {

class StreamTest : public ::testing::Test {
 protected:
  // Enters a stream over the value; returns its id.
  int add(CKZLBaseType* value, unsigned char owning = 1) {
    return root.addObject(new ProxyBinaryStream(value, owning));
  }
  std::string invoke(int id, int method, const std::string& params = "") {
    ProtoRequest request;
    auto in = input(objtest::request("proxy,invoke", params));
    request.read(*in);
    Reply reply;
    root.invokeObject(id, method, &request, &reply.out);
    return reply.sent();
  }
  // The DATA body a readChunk replied.
  std::string chunk(int id) {
    const std::string r = invoke(id, 0);
    EXPECT_EQ(r.substr(0, 3), kLIST);
    EXPECT_EQ(uint8_t(r[3]), 51) << hex(r);
    const int n = (uint8_t(r[4]) << 8) | uint8_t(r[5]);
    EXPECT_EQ(r.size(), size_t(3 + 3 + n + 3)) << hex(r);
    return r.substr(6, size_t(n));
  }
  WebProxy root;
};

// Whether a reply holds an exception reply whose client text names the error code.
bool raised(const std::string& reply, const std::string& code) {
  return reply.find("ERR{") != std::string::npos && reply.find(code) != std::string::npos;
}

std::string pattern(size_t n) {
  std::string s(n, 'x');
  for (size_t i = 0; i < n; ++i) s[i] = char('a' + i % 26);
  return s;
}

TEST_F(StreamTest, ChunksOfTextAndBinaryCarryFourThousandBytes) {
  // A text chunk ends with a terminator inside the buffer: 4,000 text bytes still fit.
  for (const size_t size : {size_t(0), size_t(1), size_t(3999), size_t(4000), size_t(4001), size_t(9000)}) {
    for (int binary = 0; binary < 2; ++binary) {
      SCOPED_TRACE(std::to_string(size) + (binary ? " binary" : " text"));
      const std::string data = pattern(size);
      CKZLBaseType* value;
      if (binary) value = new CKZLLongVarBinary(data.data(), uint32_t(size), 0);
      else value = new CKZLLongVarChar(CKZLString(data.c_str()));
      const int id = add(value);
      std::string got;
      std::vector<size_t> sizes;
      for (int i = 0; i < 10; ++i) {
        const std::string c = chunk(id);
        sizes.push_back(c.size());
        if (c.empty()) break;
        got += c;
      }
      EXPECT_EQ(got, data);
      for (size_t k = 0; k + 1 < sizes.size(); ++k) EXPECT_EQ(sizes[k], std::min<size_t>(4000, size - 4000 * k));
      EXPECT_EQ(sizes.back(), 0u);
      // Rewound, it reads from the start again.
      EXPECT_EQ(invoke(id, 2), kLIST + dataInt(0) + kEOT);
      EXPECT_EQ(chunk(id), data.substr(0, 4000));
    }
  }
}

TEST_F(StreamTest, NullValueReadsEmptyAndSetNullEmptiesIt) {
  const int id = add(new CKZLLongVarBinary("abc", 3, 0));
  EXPECT_EQ(invoke(id, 3), kLIST + dataInt(0) + kEOT);
  EXPECT_EQ(invoke(id, 0), kLIST + dataItem("") + kEOT);
}

TEST_F(StreamTest, WriteAppendsExactlyTheBytesSent) {
  auto* value = new CKZLLongVarBinary();
  const int id = add(value);
  EXPECT_EQ(invoke(id, 1, intField(0, 3) + binaryField(1, 0, {"abc"})), kLIST + dataInt(0) + kEOT);
  EXPECT_EQ(invoke(id, 1, intField(0, 2) + binaryField(1, 0, {"de"})), kLIST + dataInt(0) + kEOT);
  // A length other than the bytes sent is refused, whichever way it differs: nothing beyond the
  // request's bytes is ever read, nothing is cut silently.
  for (const int length : {-1, 0, 1, 4, 100000}) {
    SCOPED_TRACE(length);
    const std::string r = invoke(id, 1, intField(0, length) + binaryField(1, 0, {"xyz"}));
    EXPECT_TRUE(raised(r, "2502")) << r;
  }
  // Missing arguments.
  EXPECT_TRUE(raised(invoke(id, 1, intField(0, 3)), "5501"));
  EXPECT_EQ(invoke(id, 2), kLIST + dataInt(0) + kEOT);
  EXPECT_EQ(chunk(id), "abcde");
}

TEST_F(StreamTest, ValueOfAnotherClassIsRefusedByEveryMethod) {
  const int id = add(new CKZLVarChar(CKZLString("short")));
  for (int method = 0; method < 4; ++method) {
    SCOPED_TRACE(method);
    const std::string r = invoke(id, method, intField(0, 1) + binaryField(1, 0, {"a"}));
    EXPECT_TRUE(raised(r, "2502")) << r;
  }
}

TEST_F(StreamTest, UnknownMethod) {
  const int id = add(new CKZLLongVarBinary());
  EXPECT_TRUE(raised(invoke(id, 4), "2503"));
}

TEST(ClientNumbers, SixteenBitIndexesAreRangeCheckedNeverCut) {
  struct Case {
    int64_t value;
    const char* column;     // what columnArg raises ("" none)
    const char* parameter;  // what parameterArg raises
  };
  const Case cases[] = {
      {1, "", ""},          {0, "", ""},          {65535, "", ""},
      {65536, "4001", "4002"}, {65537, "4001", "4002"}, {-1, "4001", "4002"},
      {int64_t(1) << 32 | 1, "4001", "4002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    WebArgs args;
    args.addInt(c.value > INT32_MAX || c.value < INT32_MIN ? WebArgs::kInt64 : WebArgs::kInt32, c.value);
    EXPECT_EQ(errorCodeOf([&] { columnArg(args, 0); }), c.column);
    EXPECT_EQ(errorCodeOf([&] { parameterArg(args, 0); }), c.parameter);
    if (!*c.column) {
      EXPECT_EQ(columnArg(args, 0), uint16_t(c.value));
    }
  }
}

}  // namespace
