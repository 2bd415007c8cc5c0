// CKZLInputStream and CKZLOutputStream: typed values against literal big-endian bytes, short
// payloads, lines, and the output stream's frame splitting seen through a recording pipe.
#include "vrnk/kzlstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "vrnk/exceptions.h"
#include "vrnk/webprotocol.h"
#include "transporttest.h"

namespace {

using transporttest::bytes;
using transporttest::hex;
using transporttest::inflateRaw;
using transporttest::RecordingPipe;

TEST(InputStream, TypedReadsAreBigEndian) {
  std::string payload = bytes({0xFF, 0xFE,                                       // short -2
                               0x01, 0x02, 0x03, 0x04,                           // int
                               0x3F, 0xC0, 0x00, 0x00,                           // float 1.5
                               0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,   // double -2
                               0x80, 0x00, 0x00, 0x00});                         // int minimum
  CKZLInputStream s(1, payload.data(), int(payload.size()), 0);
  EXPECT_EQ(s.readShort(), -2);
  EXPECT_EQ(s.readInt(), 0x01020304);
  EXPECT_EQ(s.readFloat(), 1.5f);
  EXPECT_EQ(s.readDouble(), -2.0);
  EXPECT_EQ(s.readInt(), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(s.available(), 0);
}

TEST(InputStream, ShortPayloadsRaiseAndLeaveTheCursor) {
  std::string payload = bytes({0x00, 0x00, 0x07});
  CKZLInputStream s(1, payload.data(), 3, 0);
  EXPECT_THROW(s.readInt(), CXVerification);
  EXPECT_EQ(s.available(), 3);
  EXPECT_THROW(s.readDouble(), CXVerification);
  EXPECT_EQ(s.readShort(), 0);
  EXPECT_THROW(s.readShort(), CXVerification);
  EXPECT_EQ(s.readByte(), 7);
  EXPECT_EQ(s.readByte(), -1);  // the end
  EXPECT_EQ(s.peekByte(), -1);
}

// Each fixed-width value cut short at every length: whole, it reads; one byte short, it raises and
// the cursor stays, however many values came before it.
TEST(InputStream, FixedWidthValuesAtThePayloadEnd) {
  struct Row {
    const char* name;
    std::string bytes;
    std::function<std::string(CKZLInputStream&)> read;  // the value as text
    std::string expected;
  };
  const Row rows[] = {
      {"short", bytes({0x80, 0x01}), [](CKZLInputStream& s) { return std::to_string(s.readShort()); },
       "-32767"},
      {"int", bytes({0xFE, 0xDC, 0xBA, 0x98}),
       [](CKZLInputStream& s) { return std::to_string(s.readInt()); }, "-19088744"},
      {"float", bytes({0xC1, 0x20, 0x00, 0x00}),
       [](CKZLInputStream& s) { return std::to_string(s.readFloat()); }, "-10.000000"},
      {"double", bytes({0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18}),
       [](CKZLInputStream& s) { return std::to_string(s.readDouble()); }, "3.141593"},
  };
  for (const Row& r : rows) {
    for (size_t before : {size_t(0), size_t(1), size_t(3)}) {
      SCOPED_TRACE(std::string(r.name) + " after " + std::to_string(before) + " bytes");
      std::string payload = std::string(before, 'p') + r.bytes;
      for (size_t cut = 0; cut <= r.bytes.size(); ++cut) {
        CKZLInputStream s(1, payload.data(), int(before + cut), 0);
        EXPECT_EQ(s.skipBytes(int(before)), int(before));
        if (cut == r.bytes.size()) {
          EXPECT_EQ(r.read(s), r.expected);
          EXPECT_EQ(s.available(), 0);
        } else {
          EXPECT_THROW(r.read(s), CXVerification);
          EXPECT_EQ(s.available(), int(cut));
        }
      }
    }
  }
}

TEST(InputStream, BytesSkipsAndSignedBytes) {
  std::string payload = bytes({0xFF, 0x80, 'a', 'b', 'c', 'd'});
  CKZLInputStream s(1, payload.data(), int(payload.size()), 1);  // a copy of its own
  payload.assign(payload.size(), 0);                             // so the original may change
  EXPECT_EQ(s.peekByte(), -1);  // 0xFF reads as -1, like the end, yet moves on
  EXPECT_EQ(s.readByte(), -1);
  EXPECT_EQ(s.readByte(), -128);
  char buf[8] = {};
  EXPECT_EQ(s.readBytes(buf, 0), 0);
  EXPECT_EQ(s.readBytes(buf, -5), 0);
  EXPECT_EQ(s.readBytes(buf, 1), 1);
  EXPECT_EQ(buf[0], 'a');
  EXPECT_EQ(s.skipBytes(-1), 0);
  EXPECT_EQ(s.skipBytes(1), 1);
  EXPECT_EQ(s.readBytes(buf, 8), 2);  // only what is left
  EXPECT_EQ(std::string(buf, 2), "cd");
  EXPECT_EQ(s.skipBytes(3), 0);
}

// In-place reads hand out the payload's own bytes and refuse a count beyond the end (or negative)
// without moving on.
TEST(InputStream, BytesInPlace) {
  std::string payload = "abcdef";
  CKZLInputStream s(1, payload.data(), int(payload.size()), 0);
  EXPECT_EQ(s.takeBytes(0), payload.data());
  const char* first = s.takeBytes(2);
  ASSERT_EQ(first, payload.data());
  EXPECT_EQ(s.takeBytes(5), nullptr);
  EXPECT_EQ(s.takeBytes(-1), nullptr);
  EXPECT_EQ(s.available(), 4);
  const char* rest = s.takeBytes(4);
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(std::string(rest, 4), "cdef");
  EXPECT_EQ(s.takeBytes(1), nullptr);
  EXPECT_EQ(s.available(), 0);
}

TEST(InputStream, Lines) {
  struct Row {
    std::string payload;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"one\r\ntwo\nthree", {"one", "", "two", "three", ""}},
      {std::string("a\xff" "b", 3), {"a", "b"}},  // 0xFF ends a line like the end does
      {std::string(2000, 'x'), {std::string(1024, 'x'), std::string(976, 'x'), ""}},
  };
  for (const Row& r : rows) {
    std::string payload = r.payload;
    CKZLInputStream s(1, payload.data(), int(payload.size()), 0);
    for (const std::string& expected : r.lines) {
      char* line = s.readLine();
      EXPECT_EQ(std::string(line), expected);
      CKZLObject::free(line);
    }
  }
}

TEST(OutputStream, TypedWritesAreBigEndian) {
  RecordingPipe pipe;
  CKZLOutputStream s;
  s.attach(9, &pipe);
  EXPECT_EQ(s.getID(), 9);
  EXPECT_EQ(s.getBufferSize(), 4096);
  EXPECT_EQ(s.writeShort(-2), 1);
  EXPECT_EQ(s.writeInt(0x01020304), 1);
  EXPECT_EQ(s.writeFloat(1.5f), 1);
  EXPECT_EQ(s.writeDouble(-2.0), 1);
  EXPECT_EQ(s.writeBigInt(-2), 1);
  EXPECT_EQ(s.writeByte('!'), 1);
  EXPECT_EQ(s.writeBytes("text"), 1);
  EXPECT_EQ(s.writeBytes("raw\0x", 5), 5);
  EXPECT_EQ(s.writeBytes("never", -3), 0);
  EXPECT_EQ(s.available(), 4096 - 36);
  EXPECT_EQ(s.flush(), 36 + 5);
  ASSERT_EQ(pipe.frames.size(), 1u);
  EXPECT_EQ(pipe.frames[0].id, 9);
  EXPECT_EQ(hex(pipe.frames[0].payload),
            hex(bytes({0xFF, 0xFE, 0x01, 0x02, 0x03, 0x04, 0x3F, 0xC0, 0x00, 0x00, 0xC0, 0, 0, 0, 0,
                       0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, '!', 't', 'e', 'x',
                       't', 'r', 'a', 'w', 0, 'x'})));
}

// Each fixed-width writer with every count of free bytes around its size: a value that fits joins
// the buffer, one that does not sends the buffer first; with object tracing on, every value is
// also logged, and the bytes are the same.
TEST(OutputStream, FixedWidthValuesAtTheBufferEnd) {
  struct Row {
    const char* name;
    std::function<void(CKZLOutputStream&)> write;
    std::string bytes;
    const char* traced;
  };
  const Row rows[] = {
      {"byte", [](CKZLOutputStream& s) { s.writeByte('\x81'); }, bytes({0x81}), "(1 bytes)"},
      {"short", [](CKZLOutputStream& s) { s.writeShort(-32767); }, bytes({0x80, 0x01}),
       "(short)-32767 "},
      {"int", [](CKZLOutputStream& s) { s.writeInt(-19088744); }, bytes({0xFE, 0xDC, 0xBA, 0x98}),
       "(int)-19088744 "},
      {"float", [](CKZLOutputStream& s) { s.writeFloat(-10.0f); }, bytes({0xC1, 0x20, 0x00, 0x00}),
       "(int)-10 "},
      {"double", [](CKZLOutputStream& s) { s.writeDouble(0.5); },
       bytes({0x3F, 0xE0, 0, 0, 0, 0, 0, 0}), "(double)0.5 "},
      {"bigint", [](CKZLOutputStream& s) { s.writeBigInt(0x0102030405060708LL); },
       bytes({1, 2, 3, 4, 5, 6, 7, 8}), "(int64)72623859790382856 "},
      {"bytes", [](CKZLOutputStream& s) { s.writeBytes("abc", 3); }, "abc", "(3 bytes)"},
  };
  constexpr int kCapacity = 16;
  for (int traced = 0; traced < 2; ++traced) {
    for (const Row& r : rows) {
      const int size = int(r.bytes.size());
      for (int free = std::max(0, size - 2); free <= size + 1; ++free) {
        SCOPED_TRACE(std::string(r.name) + ", " + std::to_string(free) + " free" +
                     (traced ? ", traced" : ""));
        transporttest::LogRecorder log;
        WebProtocol::traceObjects(traced);
        RecordingPipe pipe;
        CKZLOutputStream s(kCapacity);
        s.attach(2, &pipe);
        const std::string filler(size_t(kCapacity - free), 'f');
        WebProtocol::traceObjects(0);
        s.writeBytes(filler.data(), int(filler.size()));
        WebProtocol::traceObjects(traced);
        r.write(s);
        WebProtocol::traceObjects(0);
        const bool fits = size <= free;
        EXPECT_EQ(pipe.frames.size(), fits ? 0u : 1u);
        EXPECT_EQ(s.available(), fits ? free - size : kCapacity - size);
        s.flush();
        EXPECT_EQ(hex(pipe.joined()), hex(filler + r.bytes));
        EXPECT_EQ(log.containing(r.traced).size(), traced ? 1u : 0u);
      }
    }
  }
}

// Claimed bytes are the buffer's next free bytes; a claim that does not fit, or one while objects
// are traced, gets nothing and leaves the buffer as it was, so the writers can take the bytes.
TEST(OutputStream, ClaimedBytesInPlace) {
  RecordingPipe pipe;
  CKZLOutputStream s(8);
  s.attach(3, &pipe);
  char* at = s.claimBytes(3);
  ASSERT_NE(at, nullptr);
  std::memcpy(at, "abc", 3);
  EXPECT_EQ(s.available(), 5);
  EXPECT_EQ(s.claimBytes(6), nullptr);
  EXPECT_EQ(s.claimBytes(0), nullptr);
  EXPECT_EQ(s.claimBytes(-1), nullptr);
  WebProtocol::traceObjects(1);
  EXPECT_EQ(s.claimBytes(1), nullptr);
  WebProtocol::traceObjects(0);
  EXPECT_EQ(s.available(), 5);
  at = s.claimBytes(5);
  ASSERT_NE(at, nullptr);
  std::memcpy(at, "defgh", 5);
  EXPECT_EQ(s.available(), 0);
  EXPECT_TRUE(pipe.frames.empty());
  s.flush();
  EXPECT_EQ(pipe.joined(), "abcdefgh");
}

TEST(OutputStream, FramesSplitBetweenValues) {
  RecordingPipe pipe;
  CKZLOutputStream s;
  s.attach(4, &pipe);

  EXPECT_EQ(s.flush(), 0);  // nothing buffered: no frame at all
  EXPECT_TRUE(pipe.frames.empty());

  // An int into two free bytes: the buffered bytes go first, the int starts the next frame.
  const std::string filler(4094, 'f');
  s.writeBytes(filler.data(), int(filler.size()));
  s.writeInt(0x0A0B0C0D);
  ASSERT_EQ(pipe.frames.size(), 1u);
  EXPECT_EQ(pipe.frames[0].payload, filler);
  s.flush();
  ASSERT_EQ(pipe.frames.size(), 2u);
  EXPECT_EQ(hex(pipe.frames[1].payload), "0A 0B 0C 0D");

  // A value larger than the buffer enlarges it and travels in a frame of its own.
  pipe.frames.clear();
  const std::string big(5000, 'b');
  s.writeByte('x');
  s.writeBytes(big.data(), int(big.size()));
  EXPECT_EQ(pipe.frames.size(), 1u);  // only the byte before it
  EXPECT_EQ(s.getBufferSize(), 5000);
  s.flush();
  ASSERT_EQ(pipe.frames.size(), 2u);
  EXPECT_EQ(pipe.frames[1].payload, big);

  // A long reply of small values: frames of at most the capacity, one id, nothing split.
  pipe.frames.clear();
  CKZLOutputStream reply;
  reply.attach(77, &pipe);
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    reply.writeInt(i);
    reply.writeByte(char(i));
    expected += bytes({(i >> 24) & 0xFF, (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF, i & 0xFF});
  }
  reply.flush();
  EXPECT_EQ(pipe.frames.size(), 4u);
  for (const auto& f : pipe.frames) {
    EXPECT_EQ(f.id, 77);
    EXPECT_LE(f.payload.size(), 4096u);
  }
  EXPECT_EQ(pipe.frames[0].payload.size(), 4095u);  // the next int does not fit the last byte
  EXPECT_EQ(pipe.joined(), expected);
}

TEST(OutputStream, RefusesValuesNoFrameCarries) {
  RecordingPipe pipe;
  CKZLOutputStream s;
  s.attach(1, &pipe);
  s.writeByte('a');
  const std::string huge(65534, 'h');
  EXPECT_THROW(s.writeBytes(huge.data(), int(huge.size())), CXProtocol);
  EXPECT_TRUE(pipe.frames.empty());  // nothing sent, nothing lost
  EXPECT_EQ(s.available(), 4095);
  const std::string largest(65533, 'l');
  s.writeBytes(largest.data(), int(largest.size()));
  s.flush();
  ASSERT_EQ(pipe.frames.size(), 2u);
  EXPECT_EQ(pipe.frames[1].payload.size(), 65533u);
}

TEST(OutputStream, UnattachedStreamDropsItsBytes) {
  CKZLOutputStream s(16);
  s.writeInt(5);
  EXPECT_EQ(s.flush(), SOCKET_ERROR);
  EXPECT_EQ(s.available(), 16);
}

TEST(OutputStream, CompressedItemsShareTheirHistory) {
  RecordingPipe pipe;
  CKZLOutputStream s;
  s.attach(1, &pipe);
  std::string first;
  for (int i = 0; i < 600; ++i) first += "row " + std::to_string(i % 37) + ";";
  const std::string second = first.substr(100, 3000);  // all of it lies in the first item

  std::string history;
  for (const std::string& item : {first, second}) {
    const int n = s.compressBytes(item.data(), int(item.size()));
    ASSERT_NE(n, 0xFFFF);
    EXPECT_LT(n, int(item.size()) / 4);
    s.writeBytesCompressed();
    s.flush();
    EXPECT_EQ(inflateRaw(pipe.frames.back().payload, history, item.size()), item);
    history += item;
  }
}

}  // namespace
