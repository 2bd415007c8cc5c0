// The settings file from an untrusted writer: reading it must never crash, recurse without bound
// or read out of bounds, and a file the store accepts for writing must, once rewritten, read back
// to the same keys and values.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace reg = platform::registry;

namespace {

// Two names used in turn, so that every input is read afresh whatever the file system's clock.
struct Files {
  std::string name[2];
  int turn = 0;
  std::string dir;
  Files() {
    char pattern[] = "/tmp/vrnk-fuzz-registry-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    dir = pattern;
    name[0] = dir + "/a.reg";
    name[1] = dir + "/b.reg";
  }
  ~Files() {
    for (const std::string& n : name) unlink(n.c_str());
    rmdir(dir.c_str());
  }
  const std::string& next() { return name[turn ^= 1]; }
};

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every key (by path) with its values (name, type, bytes) in order, walked breadth first.
std::string dump() {
  std::string out;
  std::vector<std::pair<reg::Key, std::string>> keys;
  for (reg::Key root : {reg::kClassesRoot, reg::kCurrentUser, reg::kLocalMachine, reg::kUsers})
    keys.emplace_back(root, std::to_string(root));
  for (size_t i = 0; i < keys.size(); ++i) {
    const reg::Key key = keys[i].first;
    out += "[" + keys[i].second + "]\n";
    char name[512];
    for (uint32_t v = 0;; ++v) {
      uint32_t size = sizeof name;
      if (reg::enumValue(key, v, name, &size) != reg::kSuccess) break;
      uint32_t type = 0, length = 0;
      if (reg::queryValue(key, name, &type, nullptr, &length) != reg::kSuccess) std::abort();
      std::string data(length, '\0');
      if (reg::queryValue(key, name, &type, reinterpret_cast<uint8_t*>(data.data()), &length) != reg::kSuccess)
        std::abort();
      out += std::string(name) + "=" + std::to_string(type) + ":" + data + "\n";
    }
    for (uint32_t k = 0;; ++k) {
      if (reg::enumKey(key, k, name, sizeof name) != reg::kSuccess) break;
      reg::Key child = reg::kNoKey;
      if (reg::openKey(key, name, false, &child) != reg::kSuccess) std::abort();
      keys.emplace_back(child, keys[i].second + "\\" + name);
    }
  }
  for (const auto& k : keys) reg::closeKey(k.first);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Files files;
  const std::string& first = files.next();
  writeBytes(first, std::string(reinterpret_cast<const char*>(data), size));
  setenv("VRNK_REGISTRY", first.c_str(), 1);

  // A value written through a root is written at once: the whole file is rewritten.
  const uint8_t marker[] = {1, 2, 3};
  if (reg::setValue(reg::kLocalMachine, "fuzz marker", reg::kTypeBinary, marker, sizeof marker) != reg::kSuccess) {
    dump();  // refused: read as it is
    return 0;
  }
  const std::string seen = dump();

  // The rewritten file, read afresh under the other name, holds the same.
  const std::string& second = files.next();
  writeBytes(second, readBytes(first));
  setenv("VRNK_REGISTRY", second.c_str(), 1);
  if (dump() != seen) __builtin_trap();
  return 0;
}
