// Fixtures shared by the transport tests: settings on an empty registry, a recording log sink,
// a pipe that records its frames, and byte-string helpers.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdarg>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vrnk/global.h"
#include "vrnk/kzlpipe.h"
#include "vrnk/props.h"

namespace transporttest {

// The process's settings, read from a registry file that does not exist (every default).
inline CProps& settings() {
  static CProps* props = [] {
    setenv("VRNK_REGISTRY", "/nonexistent/vrnk-transport-tests.reg", 1);
    return CGlobal::getPropsObj();
  }();
  return *props;
}

// Puts back the settings the transport reads.
inline void resetSettings() {
  settings().setMaxIdleTime(0);
  settings().setCompressionState(COMPRESS_OFF);
  settings().setCompressionThreshold(512);
}

// Records every log line while it lives.
class LogRecorder {
 public:
  LogRecorder() {
    std::lock_guard<std::mutex> guard(mutex());
    lines().clear();
    CGlobal::setMessageCallback(&LogRecorder::sink);
  }
  ~LogRecorder() { CGlobal::setMessageCallback(nullptr); }

  std::vector<std::pair<int, std::string>> all() const {
    std::lock_guard<std::mutex> guard(mutex());
    return lines();
  }
  // The lines that contain `part`.
  std::vector<std::string> containing(const std::string& part) const {
    std::vector<std::string> found;
    for (const auto& [severity, text] : all())
      if (text.find(part) != std::string::npos) found.push_back(text);
    return found;
  }
  bool empty() const { return all().empty(); }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::pair<int, std::string>>& lines() {
    static std::vector<std::pair<int, std::string>> l;
    return l;
  }
  static void sink(eMSG_SEVERITY severity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const char* text = va_arg(args, const char*);
    va_end(args);
    std::lock_guard<std::mutex> guard(mutex());
    lines().emplace_back(int(severity), text ? text : "");
  }
};

// A pipe without a socket that records every frame Write is asked to send.
class RecordingPipe : public CKZLPipe {
 public:
  struct Frame {
    int id;
    std::string payload;
  };
  std::vector<Frame> frames;

  int Write(int id, const char* data, int length) override {
    frames.push_back({id, std::string(data, size_t(length))});
    return length + kHeaderSize;
  }
  SOCKET Connect() override { return INVALID_SOCKET; }
  void Close() override {}

  std::string joined() const {
    std::string all;
    for (const Frame& f : frames) all += f.payload;
    return all;
  }
};

// The bytes of a frame as they travel.
inline std::string frame(int id, const std::string& payload) {
  const size_t length = payload.size() + 2;
  std::string f;
  f += char(0xBB);
  f += char((length >> 8) & 0xFF);
  f += char(length & 0xFF);
  f += char((id >> 8) & 0xFF);
  f += char(id & 0xFF);
  return f + payload;
}

// Bytes from a list of values 0-255, for literal byte strings.
inline std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += char(v);
  return s;
}

// A byte string as hex, for readable failure messages.
inline std::string hex(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Inflates a raw DEFLATE item with zlib, the earlier items of the same stream as dictionary.
inline std::string inflateRaw(const std::string& compressed, const std::string& history, size_t n) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  const std::string dict = history.size() > 32768 ? history.substr(history.size() - 32768) : history;
  if (!dict.empty()) {
    EXPECT_EQ(inflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dict.data()), uInt(dict.size())), Z_OK);
  }
  std::string out(n + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = uInt(compressed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

}  // namespace transporttest
