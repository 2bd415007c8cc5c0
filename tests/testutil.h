// Helpers shared by the test programs: what a call raises, whole-file reads and writes, and a
// fixture that gives each test a temporary directory of its own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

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

// The fixture of tests that work with files: each test gets a fresh private directory (mkdtemp,
// mode 0700) under the temporary directory, made when the fixture is and removed, with all it
// holds, after the test's TearDown. Derived fixtures add their own SetUp and TearDown.
class TempDirTest : public ::testing::Test {
 protected:
  TempDirTest() : dir(makeTempDir()) {}
  ~TempDirTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  // The file or directory `name` inside the test's directory.
  std::string path(const std::string& name) const { return (dir / name).string(); }

  const std::filesystem::path dir;

 private:
  static std::filesystem::path makeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vrnk-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary directory: " + pattern);
    return pattern;
  }
};
