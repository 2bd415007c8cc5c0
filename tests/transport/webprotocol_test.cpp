// WebProtocol's wire objects: every writer against literal bytes, read back through the readers,
// hostile payloads, compressed data items checked with zlib, and two processes exchanging
// requests and replies over loopback TCP.
#include "vrnk/webprotocol.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "vrnk/ccpexpandor.h"
#include "vrnk/exceptions.h"
#include "transporttest.h"
#include "platform/socket.h"

namespace {

using transporttest::bytes;
using transporttest::hex;
using transporttest::inflateRaw;
using transporttest::RecordingPipe;

// Each test writes through `out` into the recording pipe and takes the bytes with written(), so it
// sees exactly what would be sent. The settings belong to the whole process, so they are reset on
// both sides of each test; otherwise compression turned on by one test would change the bytes of
// the next.
class WireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    transporttest::resetSettings();
    out.attach(1, &pipe);
  }
  void TearDown() override { transporttest::resetSettings(); }

  // What the writers put out so far, flushed.
  std::string written() {
    out.flush();
    std::string all = pipe.joined();
    // Dropping the recorded frames makes each call return only the bytes written since the last
    // one. Joining them first hides where the stream split its output.
    pipe.frames.clear();
    return all;
  }

  // Declared before `out`, so it is destroyed after it and the pointer given to attach() stays
  // valid for the stream's whole life.
  RecordingPipe pipe;
  CKZLOutputStream out;
};

TEST_F(WireTest, WritersProduceTheirBytes) {
  struct Row {
    const char* name;
    std::function<void(CKZLOutputStream&)> write;
    std::string expected;
  };
  // An object is a type byte, a two-byte big-endian length and a body. In the last row the tag
  // counts towards the length: 2 body bytes behind the 4 of "BIN{" give 6. As for the numbers,
  // 2503 is 0x09C7 and 10000 is 0x2710.
  const Row rows[] = {
      {"EOT", [](auto& s) { WebProtocol::writeEOT(s, nullptr); }, bytes({0x32, 0x00, 0x00})},
      {"EOT }SET", [](auto& s) { WebProtocol::writeEOT(s, "}SET"); },
       bytes({0x32, 0x00, 0x04}) + "}SET"},
      {"ERROR",
       [](auto& s) { WebProtocol::writeERROR(s, 2503, "Invalid", "S1000", 3); },
       bytes({0x31, 0x00, 0x09}) + "ERR{" + bytes({0x00, 0x00, 0x09, 0xC7, 0x00, 0x00, 0x00, 0x03}) +
           bytes({0x34, 0x00, 0x07}) + "Invalid" + bytes({0x34, 0x00, 0x05}) + "S1000"},
      {"EXCEPTION", [](auto& s) { WebProtocol::writeEXCEPTION(s); }, bytes({0x44, 0x00, 0x04}) + "EXC{"},
      {"LIST", [](auto& s) { WebProtocol::writeLIST(s); }, bytes({0x36, 0x00, 0x00})},
      {"STRING", [](auto& s) { WebProtocol::writeSTRING(s, "abc"); }, bytes({0x34, 0x00, 0x03}) + "abc"},
      {"STRING null", [](auto& s) { WebProtocol::writeSTRING(s, static_cast<const char*>(nullptr)); },
       bytes({0x34, 0x00, 0x00})},
      {"STRING -42", [](auto& s) { WebProtocol::writeSTRING(s, -42); }, bytes({0x34, 0x00, 0x03}) + "-42"},
      {"BOOLEAN 7", [](auto& s) { WebProtocol::writeBOOLEAN(s, 7); }, bytes({0x34, 0x00, 0x04}) + "true"},
      {"BOOLEAN 0", [](auto& s) { WebProtocol::writeBOOLEAN(s, 0); }, bytes({0x34, 0x00, 0x05}) + "false"},
      {"ACK", [](auto& s) { WebProtocol::writeACK(s, 5); }, bytes({0x33, 0x00, 0x04, 0, 0, 0, 5})},
      {"DATA none", [](auto& s) { WebProtocol::writeDATA(s); }, bytes({0x33, 0x00, 0x04, 0, 0, 0, 0})},
      {"DATA int", [](auto& s) { WebProtocol::writeDATA(s, 10000); },
       bytes({0x33, 0x00, 0x04, 0x00, 0x00, 0x27, 0x10})},
      {"DATA int64", [](auto& s) { WebProtocol::writeDATA(s, int64_t(-2)); },
       bytes({0x33, 0x00, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE})},
      {"DATA byte", [](auto& s) { WebProtocol::writeDATA(s, static_cast<unsigned char>(0xAB)); },
       bytes({0x33, 0x00, 0x01, 0xAB})},
      {"DATA short", [](auto& s) { WebProtocol::writeDATA(s, static_cast<short>(-3)); },
       bytes({0x33, 0x00, 0x02, 0xFF, 0xFD})},
      {"DATA float", [](auto& s) { WebProtocol::writeDATA(s, 1.5f); },
       bytes({0x33, 0x00, 0x04, 0x3F, 0xC0, 0x00, 0x00})},
      {"DATA double", [](auto& s) { WebProtocol::writeDATA(s, 0.1); },
       bytes({0x33, 0x00, 0x08, 0x3F, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A})},
      {"DATA block", [](auto& s) { WebProtocol::writeDATA(s, "\x01\x02\x03", 3); },
       bytes({0x33, 0x00, 0x03, 1, 2, 3})},
      {"header tagged", [](auto& s) { WebProtocol::writeHeader(s, PROTO_BINARY_FIELD, 2, "BIN{"); },
       bytes({0x39, 0x00, 0x06}) + "BIN{"},
  };
  for (const Row& r : rows) {
    // The rows share one stream, so written() has to empty it after each row or the next row would
    // start with leftover bytes.
    r.write(out);
    EXPECT_EQ(hex(written()), hex(r.expected)) << r.name;
  }
}

// The request "session,connect,3,0" and its reply, as whole frames over a socket pair.
TEST_F(WireTest, ConnectRequestAndReplyFrames) {
  SOCKET pair[2];
  ASSERT_EQ(platform::socketPair(pair), 0);
  CKZLServerPipe client(pair[0], 0, false);
  CKZLServerPipe server(pair[1], 0, false);

  CKZLOutputStream request;
  request.attach(1, &client);
  WebProtocol::writeHeader(request, PROTO_REQUEST, 0, nullptr);
  WebProtocol::writeSTRING(request, "session,connect,3,0");
  WebProtocol::writeEOT(request, nullptr);
  // 5 bytes of frame header, 3 for the request header, 3 + 19 for the STRING and 3 for the EOT.
  // The frame's own length field counts the two id bytes but not the first three, hence 28 + 2 =
  // 30, or 0x1E.
  EXPECT_EQ(request.flush(), 33);

  char raw[64];
  // Read straight from the socket and not through `server`, so the frame header is checked too.
  ASSERT_EQ(platform::socketRecv(pair[1], raw, sizeof raw), 33);
  EXPECT_EQ(hex(std::string(raw, 33)),
            hex(bytes({0xBB, 0x00, 0x1E, 0x00, 0x01, 0x38, 0x00, 0x00, 0x34, 0x00, 0x13}) +
                "session,connect,3,0" + bytes({0x32, 0x00, 0x00})));

  CKZLOutputStream reply;
  reply.attach(1, &server);
  WebProtocol::writeDATA(reply, 10000);
  // A 7-byte DATA object behind the 5-byte frame header; the length field says 7 + 2 = 9.
  EXPECT_EQ(reply.flush(), 12);
  ASSERT_EQ(platform::socketRecv(pair[0], raw, sizeof raw), 12);
  EXPECT_EQ(hex(std::string(raw, 12)), "BB 00 09 00 01 33 00 04 00 00 27 10");
}

TEST_F(WireTest, ReadersReadWhatTheWritersWrote) {
  WebProtocol::writeHeader(out, PROTO_REQUEST, 0, nullptr);
  WebProtocol::writeSTRING(out, "session,connect,3,0");
  WebProtocol::writeACK(out, -7);
  WebProtocol::writeDATA(out, "\x00\x01\x02", 3);
  // Announces 3 body bytes and writes only the header and tag; the caller has to supply the body
  // itself, as the next line does.
  WebProtocol::writeHeader(out, PROTO_BINARY_FIELD, 3, "BIN{");
  out.writeBytes("xyz", 3);
  WebProtocol::writeEOT(out, "}SET");
  std::string payload = written();

  // With 0 as the last argument the stream reads `payload` in place, so the string must stay alive
  // and unchanged while `s` is in use.
  CKZLInputStream s(1, payload.data(), int(payload.size()), 0);
  EXPECT_EQ(WebProtocol::readHeader(s, PROTO_REQUEST, 0, nullptr), 0);
  char* text = WebProtocol::readSTRING(s);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "session,connect,3,0");
  // The caller owns what the readers return: text goes back through CKZLObject::free, a byte array
  // through delete.
  CKZLObject::free(text);
  EXPECT_EQ(WebProtocol::readACK(s), -7);
  CKZLByteArray* data = WebProtocol::readDATA(s);
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->GetSize(), 3);
  // The explicit length matters, because the first byte is zero and a C string comparison would
  // stop there.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data->GetData()), 3), std::string("\x00\x01\x02", 3));
  delete data;
  // A binary field's tag is skipped even without skipTag; any type is taken with outType.
  ePROTO_TYPE type = PROTO_ERROR;
  // The length field holds 7, but the result is 3, what remains after the 4-byte tag. The expected
  // type given here does not match, and is not enforced because `type` receives the real one.
  EXPECT_EQ(WebProtocol::readHeader(s, PROTO_STRING_FIELD, 0, &type), 3);
  EXPECT_EQ(type, PROTO_BINARY_FIELD);
  EXPECT_EQ(s.skipBytes(3), 3);
  // The result is the length of "}SET". Reaching it also shows that the header, tag and skipped
  // body added up to exactly the right offset.
  EXPECT_EQ(WebProtocol::readEOT(s), 4);
  EXPECT_EQ(s.available(), 0);
}

TEST_F(WireTest, MismatchesAndHostileLengths) {
  transporttest::LogRecorder log;

  // A type mismatch consumes nothing.
  std::string payload = bytes({0x33, 0x00, 0x04, 0, 0, 0, 1});
  CKZLInputStream s(1, payload.data(), int(payload.size()), 0);
  EXPECT_EQ(WebProtocol::readHeader(s, PROTO_STRING, 0, nullptr), -1);
  EXPECT_EQ(s.peekByte(), 0x33);
  // Counted before readSTRING below, which meets the same mismatch and logs it again.
  EXPECT_EQ(log.containing("Invalid data type encountered.").size(), 1u);
  // Types are logged in decimal: 52 is 0x34, a STRING, and 51 is 0x33, DATA.
  EXPECT_EQ(log.containing(" Expecting type: 52 Received type: 51").size(), 1u);
  EXPECT_EQ(WebProtocol::readSTRING(s), nullptr);  // the mismatch again, then "2509"
  EXPECT_EQ(log.containing(" Type: string").size(), 1u);
  // Two refused reads later all 7 bytes are still there, so a caller can try another reader on the
  // same object.
  EXPECT_EQ(s.available(), 7);

  struct Row {
    std::string payload;
    int dataSize;           // what readDATA gives (-1: not tried)
    bool stringRefused;     // readSTRING gives null
  };
  const Row rows[] = {
      {bytes({0x34, 0x80, 0x00}), -1, true},                     // 32,768 reads as negative
      {bytes({0x34, 0xFF, 0xFF, 'a'}), -1, true},
      {bytes({0x34, 0x00, 0x10, 'a', 'b'}), -1, false},          // past the payload: zero-filled
      {bytes({0x33, 0x80, 0x01, 1, 2}), 0, true},               // negative DATA: empty
      {bytes({0x33, 0x00, 0x05, 1, 2}), 5, true},               // short body: zero-filled
      {bytes({0x37, 0x00, 0x00}), 0, true},                     // unknown type: a mismatch
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(hex(r.payload));
    std::string p = r.payload;
    // readSTRING and readDATA each get a fresh stream, since the first may have moved its cursor.
    CKZLInputStream a(1, p.data(), int(p.size()), 0);
    char* text = WebProtocol::readSTRING(a);
    EXPECT_EQ(text == nullptr, r.stringRefused);
    // Only the row that states 16 bytes and carries 2 gets here. The 14 missing bytes are zeros,
    // so as a C string the text ends after "ab".
    if (text && p[0] == 0x34) {
      EXPECT_EQ(std::string(text), std::string("ab"));
    }
    CKZLObject::free(text);
    if (r.dataSize >= 0) {
      CKZLInputStream b(1, p.data(), int(p.size()), 0);
      CKZLByteArray* data = WebProtocol::readDATA(b);
      // Unlike readSTRING, readDATA reports a mismatch or a negative length as an empty array, not
      // as null, so callers must look at the size and still delete the array.
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(data->GetSize(), r.dataSize);
      if (r.dataSize == 5) {
        EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(data->GetData()), 5)), "01 02 00 00 00");
      }
      delete data;
    }
  }

  // A payload cut inside a header: the typed reader refuses it.
  std::string cut = bytes({0x34, 0x00});
  CKZLInputStream c(1, cut.data(), int(cut.size()), 0);
  // The type matches, but only one of the two length bytes is present. That raises, where a wrong
  // type would merely return -1.
  EXPECT_THROW(WebProtocol::readHeader(c, PROTO_STRING, 0, nullptr), CXVerification);
}

TEST_F(WireTest, BodiesBeyondTheLengthFieldsAreRefused) {
  // 65,533 is the largest value one frame carries: with the two id bytes it makes 65,535, the most
  // a 16-bit length can state.
  const std::string largest(65533, 's');
  const std::string tooLong(65534, 's');
  EXPECT_THROW(WebProtocol::writeSTRING(out, tooLong.c_str()), CXProtocol);
  // SetUp left compression off, so this is the limit of plain DATA.
  EXPECT_THROW(WebProtocol::writeDATA(out, tooLong.data(), int(tooLong.size())), CXProtocol);
  EXPECT_THROW(WebProtocol::writeERROR(out, 1, tooLong.c_str(), "", 0), CXProtocol);
  // The body alone is already one byte too long, and the tag would bring the length to 65,538.
  EXPECT_THROW(WebProtocol::writeHeader(out, PROTO_DATA, 65534, "TAG{"), CXProtocol);
  // This holds only while the writers check the length before they put out the header; a header
  // without its body would make the reader misread all that follows.
  EXPECT_EQ(written(), "");  // a refused object leaves nothing behind

  WebProtocol::writeSTRING(out, largest.c_str());
  const std::string got = written();
  EXPECT_EQ(hex(got.substr(0, 3)), "34 FF FD");
  // 3 header bytes and 65,533 of text. That is more than one frame can carry, so the object
  // arrives here joined from several.
  EXPECT_EQ(got.size(), 65536u);
}

// ---------------------------------------------------------------------------------------------
// Compressed data items

std::string compressible(size_t n, int seed) {
  // The text depends only on `n` and `seed`, so the client process can rebuild what the server
  // sent. With seed 1 it starts "value 1, value 64, ": the second number is (9 * 7 + 1) % 101, 9
  // being the length so far.
  std::string s;
  while (s.size() < n) s += "value " + std::to_string((s.size() * 7 + size_t(seed)) % 101) + ", ";
  return s.substr(0, n);
}

std::string incompressible(size_t n) {
  // The fixed seed gives the same noise on every run, so the outcome of compressing it does not
  // vary.
  std::mt19937 random(42);
  std::string s(n, '\0');
  for (char& c : s) c = char(random());
  return s;
}

// The parts of one written COMPRESSED DATA object.
struct Compressed {
  // The length field, which counts the compressed bytes and leaves out the four bytes of `n`.
  int field;
  // The size of the item once expanded.
  int n;
  std::string body;
};
Compressed split(const std::string& object) {
  // The casts keep bytes from 0x80 up from being sign-extended where char is signed. `object` must
  // hold one object and nothing after it, because all bytes from the eighth on become the body.
  const int field = (uint8_t(object[1]) << 8) | uint8_t(object[2]);
  const int n = (uint8_t(object[3]) << 24) | (uint8_t(object[4]) << 16) | (uint8_t(object[5]) << 8) |
                uint8_t(object[6]);
  return {field, n, object.substr(7)};
}

TEST_F(WireTest, CompressionFollowsTheSettings) {
  // Off: a block of 60,000 bytes is plain DATA whatever the threshold says.
  transporttest::settings().setCompressionThreshold(10);
  const std::string block = compressible(60000, 1);
  WebProtocol::writeDATA(out, block.data(), int(block.size()));
  std::string got = written();
  EXPECT_EQ(hex(got.substr(0, 3)), "33 EA 60");
  EXPECT_EQ(got.substr(3), block);

  transporttest::settings().setCompressionState(COMPRESS_ON);
  transporttest::settings().setCompressionThreshold(1000);
  // One byte below the threshold, 0x03E7, so it goes out plain.
  const std::string below = compressible(999, 2);
  WebProtocol::writeDATA(out, below.data(), int(below.size()));
  got = written();
  EXPECT_EQ(hex(got.substr(0, 3)), "33 03 E7");

  // A block of exactly the threshold size is compressed: the limit is inclusive.
  const std::string at = compressible(1000, 3);
  WebProtocol::writeDATA(out, at.data(), int(at.size()));
  got = written();
  ASSERT_EQ(uint8_t(got[0]), PROTO_COMPRESSED);
  const Compressed c = split(got);
  EXPECT_EQ(c.n, 1000);
  EXPECT_EQ(size_t(c.field), c.body.size());  // the length counts the compressed bytes only
  // The empty history shows that the two plain blocks before it did not enter the compressor's
  // window. If they had, the reader would need them as a dictionary.
  EXPECT_EQ(inflateRaw(c.body, "", 1000), at);

  const std::string over(65535, 'o');
  // With compression on, an oversized block is refused with CXVerification, not with the
  // CXProtocol of the plain path.
  EXPECT_THROW(WebProtocol::writeDATA(out, over.data(), int(over.size())), CXVerification);
}

TEST_F(WireTest, CompressedItemsOfOneReplyChainAndReadBack) {
  transporttest::settings().setCompressionState(COMPRESS_ON);
  transporttest::settings().setCompressionThreshold(100);
  // The second item repeats the first, so it can be coded almost wholly as references back into
  // it.
  const std::string items[] = {compressible(20000, 1), compressible(20000, 1), compressible(30000, 5)};
  for (const std::string& item : items) WebProtocol::writeDATA(out, item.data(), int(item.size()));
  WebProtocol::writeEOT(out, nullptr);
  std::string payload = written();

  // zlib, each item with the earlier ones as its dictionary.
  CKZLInputStream walk(1, payload.data(), int(payload.size()), 0);
  std::string history;
  size_t offset = 0;
  for (const std::string& item : items) {
    ASSERT_EQ(uint8_t(payload[offset]), PROTO_COMPRESSED);
    const int field = (uint8_t(payload[offset + 1]) << 8) | uint8_t(payload[offset + 2]);
    // The whole object is 7 header bytes (type, length field, expanded size) plus the compressed
    // body.
    const Compressed c = split(payload.substr(offset, 7 + size_t(field)));
    EXPECT_EQ(c.n, int(item.size()));
    EXPECT_EQ(inflateRaw(c.body, history, item.size()), item);
    // The history is made of expanded bytes. Before the third item it holds 40,000, of which
    // inflateRaw passes on the last 32,768, the reach of DEFLATE.
    history += item;
    offset += 7 + size_t(field);
  }
  EXPECT_LT(offset, 20000u);  // the repeated item costs almost nothing

  // The library's own reader, one expander for the whole reply.
  CCPExpandor* expandor = CCPExpandor::New();
  ASSERT_NE(expandor, nullptr);
  ASSERT_EQ(expandor->Init(), 0);
  CKZLInputStream s(1, payload.data(), int(payload.size()), 0);
  // The items must be read in the order they were written and through the same expander, since
  // each may refer back to the ones before it.
  for (const std::string& item : items) {
    CKZLByteArray* data = WebProtocol::readCOMPRESSED(s, expandor);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data->GetData()), size_t(data->GetSize())), item);
    delete data;
  }
  // Finding the EOT here shows that the last compressed read stopped exactly at the end of its
  // body.
  EXPECT_EQ(WebProtocol::readEOT(s), 0);
  expandor->Delete();
}

TEST_F(WireTest, CompressedReaderRefusesBadItems) {
  transporttest::settings().setCompressionState(COMPRESS_ON);
  transporttest::settings().setCompressionThreshold(10);
  const std::string item = compressible(500, 9);
  WebProtocol::writeDATA(out, item.data(), int(item.size()));
  const std::string good = written();

  struct Row {
    const char* name;
    std::string payload;
  };
  std::string wrongLength = good;
  // Byte 6 is the lowest of the expanded size. 500 is 0x01F4, so adding one gives 0x01F5 without a
  // carry.
  wrongLength[6] = char(uint8_t(wrongLength[6]) + 1);  // states 501 bytes
  std::string corrupt = good;
  // Starting at 7 leaves the header intact, so only the compressed data itself is wrong.
  for (size_t i = 7; i < corrupt.size(); ++i) corrupt[i] = char(~corrupt[i]);
  const Row rows[] = {
      {"plain DATA", bytes({0x33, 0x00, 0x01, 0x00})},
      {"length beyond the payload", good.substr(0, good.size() - 1)},
      {"wrong length", wrongLength},
      {"corrupt stream", corrupt},
      {"negative length", bytes({0x4F, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x00})},
  };
  for (const Row& r : rows) {
    // A new recorder clears the log, so the count below belongs to this row alone. The new
    // expander likewise keeps one row's failed item from affecting the next.
    transporttest::LogRecorder log;
    CCPExpandor* expandor = CCPExpandor::New();
    ASSERT_EQ(expandor->Init(), 0);
    std::string p = r.payload;
    CKZLInputStream s(1, p.data(), int(p.size()), 0);
    EXPECT_EQ(WebProtocol::readCOMPRESSED(s, expandor), nullptr) << r.name;
    EXPECT_EQ(log.containing(" Type: compressed").size(), 1u) << r.name;
    expandor->Delete();
  }
}

TEST_F(WireTest, IncompressibleBlocksGoOutPlainForTheRestOfTheReply) {
  transporttest::settings().setCompressionState(COMPRESS_ON);
  transporttest::settings().setCompressionThreshold(1000);
  const std::string noise = incompressible(40000);
  WebProtocol::writeDATA(out, noise.data(), int(noise.size()));
  std::string got = written();
  // 0x9C40 is 40,000. The block is well over the threshold, so it was due for compression, yet it
  // arrives whole and unchanged as plain DATA.
  EXPECT_EQ(hex(got.substr(0, 3)), "33 9C 40");
  EXPECT_EQ(got.substr(3), noise);

  // Flushing in between does not bring compression back; the failure stays with the stream. At
  // 5,000 bytes this block would otherwise be compressed.
  const std::string easy = compressible(5000, 4);  // compressible, but the compressor has failed
  WebProtocol::writeDATA(out, easy.data(), int(easy.size()));
  got = written();
  EXPECT_EQ(hex(got.substr(0, 3)), "33 13 88");
}

// ---------------------------------------------------------------------------------------------
// Two processes over loopback TCP

// Size of the complete object at the start of `b`, or 0 while it has not all arrived.
size_t completeObject(const std::string& b) {
  // Type and length field take 3 bytes, and until they are here the size is unknown. No object is
  // shorter than that, so 0 is free to mean "wait for more".
  if (b.size() < 3) return 0;
  const size_t field = (uint8_t(b[1]) << 8) | uint8_t(b[2]);
  size_t size = 3 + field;
  // The length field of a compressed object leaves out the four bytes that state the expanded
  // size.
  if (uint8_t(b[0]) == PROTO_COMPRESSED) size += 4;
  return b.size() >= size ? size : 0;
}

// The client process: sends two requests, checks both replies, says goodbye. Returns its exit code.
int runClient(int port) {
  // Runs in the forked child, where a failed gtest check would not count in the parent's result.
  // Each step therefore has its own return code, which the parent reports.
  CKZLClientPipe pipe(port, "127.0.0.1", 0);
  if (!pipe.OK()) return 10;
  CKZLOutputStream request;

  request.attach(1, &pipe);
  WebProtocol::writeHeader(request, PROTO_REQUEST, 0, nullptr);
  WebProtocol::writeSTRING(request, "session,connect,3,0");
  WebProtocol::writeEOT(request, nullptr);
  if (request.flush() != 33) return 11;

  CKZLVarBuffer payload(32, 32);
  int id = -1;
  if (pipe.Read(&id, payload) != 7 || id != 1) return 12;
  CKZLInputStream first(id, reinterpret_cast<char*>(payload.getBuffer()), 7, 0);
  // An int written with writeDATA has the same bytes as an ACK, type 0x33 and length 4, so readACK
  // can read it.
  if (WebProtocol::readACK(first) != 10000) return 13;

  // Attached again to give the next request its own id; the flush above has already sent
  // everything under the old one.
  request.attach(2, &pipe);
  WebProtocol::writeHeader(request, PROTO_REQUEST, 0, nullptr);
  WebProtocol::writeSTRING(request, "proxy,invoke,2000,7");
  WebProtocol::writeEOT(request, nullptr);
  request.flush();

  // The reply: LIST, three data items (compressed, sharing history), 600 STRINGs, EOT, in
  // frames of up to 4,096 bytes that all carry id 2.
  CCPExpandor* expandor = CCPExpandor::New();
  if (!expandor || expandor->Init() != 0) return 14;
  // Frames may end in the middle of an object, so bytes are gathered here until completeObject
  // finds a whole one. One frame can also complete many objects, hence the inner loop.
  std::string pending;
  int objects = 0, frames = 0;
  bool done = false;
  while (!done) {
    if (pipe.Read(&id, payload) <= 0 || id != 2) return 15;
    ++frames;
    pending.append(reinterpret_cast<char*>(payload.getBuffer()), payload.getUsedLength());
    while (size_t size = completeObject(pending)) {
      std::string object = pending.substr(0, size);
      pending.erase(0, size);
      CKZLInputStream s(id, object.data(), int(object.size()), 0);
      const int type = s.peekByte();
      if (objects == 0) {
        if (type != PROTO_LIST) return 16;
      } else if (objects <= 3) {
        CKZLByteArray* data = WebProtocol::readCOMPRESSED(s, expandor);
        if (!data) return 17;
        const std::string item(reinterpret_cast<char*>(data->GetData()), size_t(data->GetSize()));
        delete data;
        // Must agree with the sizes and seeds the server uses: objects 1 and 2 are the same 12,000
        // bytes, object 3 is 9,000 bytes with seed 2.
        if (item != compressible(objects == 3 ? 9000 : 12000, objects == 3 ? 2 : 1)) return 18;
      } else if (objects <= 603) {
        char* text = WebProtocol::readSTRING(s);
        const bool right = text && std::string(text) == "line " + std::to_string(objects - 4);
        CKZLObject::free(text);
        if (!right) return 19;
      } else {
        if (type != PROTO_EOT || WebProtocol::readEOT(s) != 0) return 20;
        done = true;
      }
      ++objects;
    }
  }
  expandor->Delete();
  // The STRINGs alone take 6,490 bytes, more than one 4,096-byte buffer, so a single frame would
  // mean the splitting was not exercised. Bytes left over would mean data after the EOT.
  if (frames < 2 || !pending.empty()) return 21;

  request.attach(3, &pipe);
  WebProtocol::writeHeader(request, PROTO_REQUEST, 0, nullptr);
  WebProtocol::writeSTRING(request, "session,disconnect");
  WebProtocol::writeEOT(request, nullptr);
  request.flush();
  return 0;
}

// The request text of one received request payload.
std::string requestText(CKZLVarBuffer& payload, int id) {
  // The last argument 1 gives the stream its own copy, so it does not depend on the buffer the
  // pipe reads into.
  CKZLInputStream s(id, reinterpret_cast<char*>(payload.getBuffer()), int(payload.getUsedLength()), 1);
  if (WebProtocol::readHeader(s, PROTO_REQUEST, 0, nullptr) != 0) return "<no request>";
  char* text = WebProtocol::readSTRING(s);
  const std::string result = text ? text : "<no text>";
  CKZLObject::free(text);
  // The EOT must also be the last thing in the payload. Failures come back as text, so the
  // caller's comparison shows which part was wrong.
  if (WebProtocol::readEOT(s) != 0 || s.available() != 0) return "<bad end>";
  return result;
}

TEST(WireExchange, TwoProcessesOverLoopback) {
  transporttest::resetSettings();
  transporttest::settings().setMaxIdleTime(10);  // neither side can hang the test
  // Port 0 lets the system pick a free port, which is then read back from the socket. This is done
  // before the fork so that the child knows where to connect.
  CKZLServerPipe listener(0, "127.0.0.1", 0);
  ASSERT_EQ(listener.OK(), 1);
  platform::SocketAddress local;
  ASSERT_EQ(platform::socketLocalName(listener.getListenSocket(), &local), 0);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit ends the child here, without running the parent's exit handlers or going on to the
  // remaining tests. The port is in network byte order and has to be converted.
  if (child == 0) _exit(runClient(platform::networkToHost16(local.port)));

  // The server's side; the client's verdict is its exit code, collected whatever happens here.
  [&] {
    // A failed ASSERT returns only from the enclosing lambda, so the code below still waits for
    // the child.
    const SOCKET accepted = listener.Connect();
    ASSERT_NE(accepted, INVALID_SOCKET);
    CKZLServerPipe connection(accepted, 0, false);
    CKZLVarBuffer payload(32, 32);
    int id = -1;

    // The 33 bytes the client flushed, less the 5-byte frame header.
    ASSERT_EQ(connection.Read(&id, payload), 28);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(requestText(payload, id), "session,connect,3,0");
    CKZLOutputStream reply;
    reply.attach(id, &connection);
    WebProtocol::writeDATA(reply, 10000);
    reply.flush();

    ASSERT_GT(connection.Read(&id, payload), 0);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(requestText(payload, id), "proxy,invoke,2000,7");
    // Needed before the reply is written: the client reads the three items with readCOMPRESSED and
    // gives up on plain DATA. The child has its own copy of the settings, so this changes only the
    // server's side.
    transporttest::settings().setCompressionState(COMPRESS_ON);
    transporttest::settings().setCompressionThreshold(512);
    CKZLOutputStream big;
    big.attach(id, &connection);
    WebProtocol::writeLIST(big);
    for (const std::string& item : {compressible(12000, 1), compressible(12000, 1), compressible(9000, 2)})
      WebProtocol::writeDATA(big, item.data(), int(item.size()));
    for (int i = 0; i < 600; ++i) WebProtocol::writeSTRING(big, ("line " + std::to_string(i)).c_str());
    WebProtocol::writeEOT(big, nullptr);
    big.flush();
    transporttest::resetSettings();
    // resetSettings also set the idle time to 0, so the limit has to be put back for the reads
    // that follow.
    transporttest::settings().setMaxIdleTime(10);

    ASSERT_GT(connection.Read(&id, payload), 0);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(requestText(payload, id), "session,disconnect");
    EXPECT_EQ(connection.Read(&id, payload), 0);  // the client has gone
  }();

  int status = -1;
  // Polls for at most 200 * 50 ms, about 10 seconds; waitpid returns 0 while the child is still
  // running.
  for (int i = 0; i < 200 && waitpid(child, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // If the child never finished, `status` is still -1, which does not count as a normal exit.
  if (!WIFEXITED(status)) {
    kill(child, SIGKILL);
    // This wait blocks, so the killed child is collected before the test fails.
    waitpid(child, &status, 0);
    FAIL() << "the client process did not finish";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the client process failed at step " << WEXITSTATUS(status);
  transporttest::resetSettings();
}

}  // namespace
