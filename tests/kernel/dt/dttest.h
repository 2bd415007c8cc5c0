// Helpers of the value-type tests: settings on an empty registry, and values encoded to bytes
// and decoded from them through the real streams (the framework-free ones in dtwire.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#include "dtwire.h"
#include "testutil.h"
#include "vrnk/global.h"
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

// The dynamic class of an object. typeid takes the reference itself, so no call (a smart
// pointer's *) is evaluated inside the typeid.
template <class T>
const std::type_info& classOf(const T& object) {
  return typeid(object);
}

template <class T>
std::unique_ptr<T> owned(T* p) {
  return std::unique_ptr<T>(p);
}

}  // namespace dttest
