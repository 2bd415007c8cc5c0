// Test helper: the error code a call raises as a CXObject, "" when it raises nothing.
#pragma once

#include <string>

#include "exceptions.h"

template <class F>
std::string errorCodeOf(F&& call) {
  try {
    call();
  } catch (CXObject& e) {
    return std::string(static_cast<const char*>(e.getErrorCode()));
  }
  return "";
}
