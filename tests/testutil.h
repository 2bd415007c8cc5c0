// Helpers shared by the test programs: what a call raises, and whole-file reads and writes.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "vrnk/exceptions.h"

// The error code a call raises as a CXObject, "" when it raises nothing.
template <class F>
std::string errorCodeOf(F&& call) {
  try {
    call();
  } catch (CXObject& e) {
    return std::string(static_cast<const char*>(e.getErrorCode()));
  }
  return "";
}

// Prefix and code of what a call raises ("IO3001"), "nothing raised" when it raises nothing.
template <class F>
std::string raisedKey(F&& call) {
  try {
    call();
  } catch (CXObject& e) {
    return std::string(e.getPrefix()) + std::string(e.getErrorCode());
  }
  return "nothing raised";
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}
