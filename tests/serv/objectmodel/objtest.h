// Helpers of the object-model tests: wire objects as literal bytes, a reply stream that records
// what it sends, and input streams over byte strings. The settings, log recorder and recording
// pipe are the transport tests'.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "transport/transporttest.h"
#include "vrnk/kzlstream.h"

namespace objtest {

using transporttest::bytes;
using transporttest::hex;
using transporttest::LogRecorder;

inline std::string be16(int v) { return bytes({(v >> 8) & 0xFF, v & 0xFF}); }
inline std::string be32(int64_t v) {
  const uint32_t u = uint32_t(v);
  return bytes({int(u >> 24), int((u >> 16) & 0xFF), int((u >> 8) & 0xFF), int(u & 0xFF)});
}
inline std::string be64(int64_t v) { return be32(int64_t(uint64_t(v) >> 32)) + be32(v); }
inline std::string beDouble(double d) {
  int64_t bits;
  std::memcpy(&bits, &d, 8);
  return be64(bits);
}
inline std::string beFloat(float f) {
  int32_t bits;
  std::memcpy(&bits, &f, 4);
  return be32(bits);
}

// Objects: a header, and the common whole objects.
inline std::string header(int type, int length) { return std::string(1, char(type)) + be16(length); }
inline std::string str(const std::string& text) { return header(52, int(text.size())) + text; }
inline std::string dataItem(const std::string& body) { return header(51, int(body.size())) + body; }
inline std::string dataInt(int32_t v) { return dataItem(be32(v)); }
inline const std::string kEOT = bytes({0x32, 0x00, 0x00});
inline const std::string kLIST = bytes({0x36, 0x00, 0x00});
inline const std::string kTag = "TAG{";

// A request: header, text, parameters, EOT.
inline std::string request(const std::string& text, const std::string& params = "") {
  return header(56, 0) + str(text) + params + kEOT;
}
// A string field with its index byte.
inline std::string stringField(int index, const std::string& text) {
  return header(58, 1) + std::string(1, char(index)) + str(text);
}
// A binary field of a field type with DATA chunks.
inline std::string binaryField(int index, int type, std::initializer_list<std::string> chunks) {
  std::string body = std::string(1, char(index)) + std::string(1, char(type));
  for (const std::string& c : chunks) body += dataItem(c);
  return header(57, int(4 + body.size() + 3)) + kTag + body + kEOT;
}
inline std::string intField(int index, int32_t v) { return binaryField(index, 101, {be32(v)}); }

// An input stream over a copy of the bytes.
inline std::unique_ptr<CKZLInputStream> input(const std::string& s) {
  return std::make_unique<CKZLInputStream>(1, const_cast<char*>(s.data()), int(s.size()), 1);
}

// A reply stream whose frames are recorded; sent() flushes and returns every payload byte.
class Reply {
 public:
  explicit Reply(int capacity = CKZLOutputStream::kDefaultCapacity) : out(capacity) {
    transporttest::settings();
    out.attach(7, &pipe);
  }
  std::string sent() {
    out.flush();
    return pipe.joined();
  }
  CKZLOutputStream out;
  transporttest::RecordingPipe pipe;
};

}  // namespace objtest
