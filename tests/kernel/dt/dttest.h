// Helpers of the value-type tests: settings on an empty registry, and values encoded to bytes
// and decoded from them through the real streams.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "testutil.h"
#include "vrnk/global.h"
#include "vrnk/kzlpipe.h"
#include "vrnk/kzlstream.h"
#include "vrnk/props.h"

namespace dttest {

// The process's settings, read from a registry file that does not exist (every default).
inline CProps& settings() {
  static CProps* props = [] {
    setenv("VRNK_REGISTRY", "/nonexistent/vrnk-dt-tests.reg", 1);
    return CGlobal::getPropsObj();
  }();
  return *props;
}

// A pipe without a socket that keeps the payloads it is asked to send.
class CapturePipe : public CKZLPipe {
 public:
  std::string bytes;
  int Write(int, const char* data, int length) override {
    bytes.append(data, size_t(length));
    return length + kHeaderSize;
  }
  SOCKET Connect() override { return INVALID_SOCKET; }
  void Close() override {}
};

// Runs write(out) on an output stream and returns every byte it sent.
template <class F>
std::string encoded(F&& write) {
  settings();
  CapturePipe pipe;
  CKZLOutputStream out;
  out.attach(1, &pipe);
  write(out);
  out.flush();
  return pipe.bytes;
}

template <class T>
std::unique_ptr<T> owned(T* p) {
  return std::unique_ptr<T>(p);
}

inline std::string str(const CKZLString& s) {
  return std::string(static_cast<const char*>(s), size_t(s.GetLength()));
}

}  // namespace dttest
