// The file-backed registry stand-in (see registry.h). The parsed file is cached under one process
// lock and read again whenever the file's identity (inode, size, times) changes; every change is
// written to a temporary file beside it and renamed over it.
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/text.h"

namespace platform::registry {

namespace {

struct Value {
  std::string name;
  uint32_t type;
  std::string data;
};

// One key; `path` is its canonical path below the root ("" for the root itself).
struct Node {
  Key root;
  std::string path;
  std::vector<Value> values;
};

struct FileId {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  bool operator==(const FileId& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

struct Handle {
  Key root;
  std::string path;
  bool writable;
};

struct State {
  std::mutex lock;
  // The cache and the file it was read from.
  bool loaded = false;
  std::string file;
  FileId id;
  bool unreadable = false;  // the file exists but cannot be read
  bool damaged = false;     // the file holds lines this store cannot read
  std::vector<Node> nodes;  // every key; parents precede their sub-keys
  std::unordered_map<Key, Handle> handles;
  Key nextHandle = 1;
};

// Never destroyed: other objects' destructors may still use the registry during exit.
State& state() {
  static State* s = new State;
  return *s;
}

constexpr const char* kHeader = "Windows Registry Editor Version 5.00";

struct RootName {
  Key root;
  const char* name;
};
constexpr RootName kRoots[] = {{kClassesRoot, "HKEY_CLASSES_ROOT"},
                               {kCurrentUser, "HKEY_CURRENT_USER"},
                               {kLocalMachine, "HKEY_LOCAL_MACHINE"},
                               {kUsers, "HKEY_USERS"}};

bool isRoot(Key key) {
  for (const RootName& r : kRoots)
    if (r.root == key) return true;
  return false;
}

const char* rootName(Key root) {
  for (const RootName& r : kRoots)
    if (r.root == root) return r.name;
  return "";
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && compareNoCaseN(a.data(), b.data(), a.size()) == 0;
}

// Joins the non-empty components of a backslash-separated path; false when a component holds a
// line break (it could not be written back).
bool canonical(std::string_view path, std::string& out) {
  out.clear();
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('\\', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (!part.empty()) {
      if (part.find_first_of("\r\n") != std::string_view::npos) return false;
      if (!out.empty()) out += '\\';
      out += part;
    }
    i = j + 1;
  }
  return true;
}

std::string join(const std::string& parent, const std::string& child) {
  if (parent.empty()) return child;
  if (child.empty()) return parent;
  return parent + '\\' + child;
}

Node* findNode(State& s, Key root, const std::string& path) {
  for (Node& n : s.nodes)
    if (n.root == root && sameName(n.path, path)) return &n;
  return nullptr;
}

// The key and every missing parent, parents first.
Node& ensureNode(State& s, Key root, const std::string& path) {
  if (Node* n = findNode(s, root, path)) return *n;
  if (!path.empty()) {
    size_t cut = path.rfind('\\');
    ensureNode(s, root, cut == std::string::npos ? std::string() : path.substr(0, cut));
  }
  s.nodes.push_back(Node{root, path, {}});
  return s.nodes.back();
}

bool isDirectChild(const Node& n, Key root, const std::string& parent) {
  if (n.root != root || n.path.empty()) return false;
  if (parent.empty()) return n.path.find('\\') == std::string::npos;
  return n.path.size() > parent.size() + 1 && n.path[parent.size()] == '\\' &&
         sameName(std::string_view(n.path).substr(0, parent.size()), parent) &&
         n.path.find('\\', parent.size() + 1) == std::string::npos;
}

Value* findValue(Node& n, std::string_view name) {
  for (Value& v : n.values)
    if (sameName(v.name, name)) return &v;
  return nullptr;
}

void resetNodes(State& s) {
  s.nodes.clear();
  for (const RootName& r : kRoots) s.nodes.push_back(Node{r.root, "", {}});
}

// ---- Reading the file ----------------------------------------------------------------------

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = toLowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A quoted text with \\ and \" escapes, starting at s[i] == '"'; i ends after the closing quote.
bool parseQuoted(std::string_view s, size_t& i, std::string& out) {
  out.clear();
  if (i >= s.size() || s[i] != '"') return false;
  for (++i; i < s.size(); ++i) {
    if (s[i] == '"') {
      ++i;
      return true;
    }
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    out += s[i];
  }
  return false;
}

// "0a,1b,..." (possibly empty).
bool parseHexList(std::string_view s, std::string& out) {
  out.clear();
  s = trim(s);
  if (s.empty()) return true;
  size_t i = 0;
  while (true) {
    std::string_view item;
    size_t comma = s.find(',', i);
    item = trim(s.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i));
    if (item.size() < 1 || item.size() > 2) return false;
    int value = 0;
    for (char c : item) {
      int d = hexDigit(c);
      if (d < 0) return false;
      value = value * 16 + d;
    }
    out += static_cast<char>(value);
    if (comma == std::string_view::npos) return true;
    i = comma + 1;
  }
}

bool parseData(std::string_view s, uint32_t& type, std::string& data) {
  if (!s.empty() && s[0] == '"') {
    size_t i = 0;
    if (!parseQuoted(s, i, data) || !trim(s.substr(i)).empty()) return false;
    data += '\0';
    type = kTypeSz;
    return true;
  }
  if (s.substr(0, 6) == "dword:") {
    std::string_view digits = trim(s.substr(6));
    if (digits.empty() || digits.size() > 8) return false;
    uint32_t v = 0;
    for (char c : digits) {
      int d = hexDigit(c);
      if (d < 0) return false;
      v = v << 4 | uint32_t(d);
    }
    data.assign(4, '\0');
    for (int b = 0; b < 4; ++b) data[b] = static_cast<char>(v >> (8 * b));
    type = kTypeDword;
    return true;
  }
  if (s.substr(0, 4) == "hex:") {
    type = kTypeBinary;
    return parseHexList(s.substr(4), data);
  }
  if (s.substr(0, 4) == "hex(") {
    size_t close = s.find("):");
    if (close == std::string_view::npos || close == 4 || close > 12) return false;
    uint32_t t = 0;
    for (char c : s.substr(4, close - 4)) {
      int d = hexDigit(c);
      if (d < 0) return false;
      t = t << 4 | uint32_t(d);
    }
    type = t;
    return parseHexList(s.substr(close + 2), data);
  }
  return false;
}

// Parses the whole file into s.nodes; lines that are not part of the export format mark the store
// damaged and are skipped.
void parse(State& s, std::string_view text) {
  resetNodes(s);
  s.damaged = false;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  Node* current = nullptr;
  bool sawHeader = false;
  size_t pos = 0;
  std::string line;
  while (pos < text.size()) {
    // One logical line: a physical line ending in a backslash continues on the next one.
    line.clear();
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      std::string_view part = trim(text.substr(pos, end - pos));
      pos = end + 1;
      if (!part.empty() && part.back() == '\\') {
        line.append(part.substr(0, part.size() - 1));
        continue;
      }
      line.append(part);
      break;
    }
    std::string_view l = trim(line);
    if (l.empty() || l[0] == ';') continue;
    if (!sawHeader) {
      sawHeader = true;
      if (l == kHeader || l == "REGEDIT4") continue;
      s.damaged = true;
    }
    if (l[0] == '[') {
      current = nullptr;
      size_t close = l.rfind(']');
      if (close == std::string_view::npos || close != l.size() - 1 || l.size() < 3 || l[1] == '-') {
        s.damaged = true;
        continue;
      }
      std::string_view full = l.substr(1, close - 1);
      size_t cut = full.find('\\');
      std::string_view rootPart = full.substr(0, cut);
      Key root = kNoKey;
      for (const RootName& r : kRoots)
        if (sameName(rootPart, r.name)) root = r.root;
      std::string path;
      if (root == kNoKey ||
          !canonical(cut == std::string_view::npos ? std::string_view() : full.substr(cut + 1), path)) {
        s.damaged = true;
        continue;
      }
      current = &ensureNode(s, root, path);
      continue;
    }
    std::string name;
    size_t i = 0;
    if (l[0] == '@') {
      i = 1;
    } else if (!parseQuoted(l, i, name)) {
      s.damaged = true;
      continue;
    }
    uint32_t type = 0;
    std::string data;
    if (!current || i >= l.size() || l[i] != '=' || !parseData(trim(l.substr(i + 1)), type, data)) {
      s.damaged = true;
      continue;
    }
    if (Value* v = findValue(*current, name)) {
      v->type = type;
      v->data = std::move(data);
    } else {
      current->values.push_back(Value{std::move(name), type, std::move(data)});
    }
  }
}

FileId identify(const std::string& file, int& error) {
  FileId id;
  struct stat st;
  error = 0;
  if (::stat(file.c_str(), &st) != 0) {
    error = errno;
    return id;
  }
  id.exists = true;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtime = st.st_mtim;
  id.ctime = st.st_ctim;
  return id;
}

bool readAll(const std::string& file, std::string& out) {
  out.clear();
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[8192];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    out.append(buf, size_t(n));
  }
  ::close(fd);
  return true;
}

// Brings the cache up to date with the file. Requires: s.lock is held.
void refresh(State& s) {
  std::string file = filePath();
  int error = 0;
  FileId id = identify(file, error);
  if (s.loaded && s.file == file && s.id == id) return;
  s.loaded = true;
  s.file = file;
  s.id = id;
  s.unreadable = false;
  s.damaged = false;
  resetNodes(s);
  if (!id.exists) {
    // A missing file is an empty registry; any other failure to look at it is a refusal.
    s.unreadable = error != ENOENT;
    return;
  }
  std::string text;
  if (!readAll(file, text)) {
    s.unreadable = true;
    return;
  }
  parse(s, text);
}

// ---- Writing the file ----------------------------------------------------------------------

std::string directoryOf(const std::string& file) {
  size_t cut = file.rfind('/');
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return file.substr(0, cut);
}

int32_t codeOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return kPathNotFound;
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return kAccessDenied;
    default:
      return kWriteFault;
  }
}

// Whether the file may be rewritten. Requires: s.lock is held and the cache is fresh.
int32_t writeAccess(const State& s) {
  if (s.unreadable || s.damaged) return kAccessDenied;
  if (s.id.exists && ::access(s.file.c_str(), W_OK) != 0) return codeOf(errno);
  if (::access(directoryOf(s.file).c_str(), W_OK) != 0) return codeOf(errno);
  return kSuccess;
}

void appendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

void appendHex(std::string& out, std::string_view data) {
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < data.size(); ++i) {
    if (i) out += ',';
    auto b = static_cast<unsigned char>(data[i]);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
}

void appendData(std::string& out, const Value& v) {
  const std::string& d = v.data;
  if (v.type == kTypeSz && !d.empty() && d.find('\0') == d.size() - 1 &&
      d.find_first_of("\r\n") == std::string::npos) {
    appendQuoted(out, std::string_view(d).substr(0, d.size() - 1));
  } else if (v.type == kTypeDword && d.size() == 4) {
    uint32_t x = 0;
    for (int b = 3; b >= 0; --b) x = x << 8 | static_cast<unsigned char>(d[b]);
    char buf[16];
    snprintf(buf, sizeof buf, "dword:%08x", x);
    out += buf;
  } else {
    if (v.type == kTypeBinary) {
      out += "hex:";
    } else {
      char buf[24];
      snprintf(buf, sizeof buf, "hex(%x):", v.type);
      out += buf;
    }
    appendHex(out, d);
  }
}

std::string serialize(const State& s) {
  std::string out = kHeader;
  out += "\r\n";
  for (const Node& n : s.nodes) {
    if (n.path.empty() && n.values.empty()) continue;
    out += "\r\n[";
    out += rootName(n.root);
    if (!n.path.empty()) out += '\\' + n.path;
    out += "]\r\n";
    for (const Value& v : n.values) {
      if (v.name.empty())
        out += '@';
      else
        appendQuoted(out, v.name);
      out += '=';
      appendData(out, v);
      out += "\r\n";
    }
  }
  return out;
}

// Writes the cache to the file: a temporary file beside it, then a rename over it. On failure the
// cache is dropped, so the next operation reads the file as it is. Requires: s.lock is held.
int32_t save(State& s) {
  const std::string text = serialize(s);
  std::string temp = s.file + ".XXXXXX";
  int fd = ::mkstemp(temp.data());  // mode 0600
  int32_t result = kSuccess;
  if (fd < 0) {
    result = codeOf(errno);
  } else {
    size_t done = 0;
    while (done < text.size() && result == kSuccess) {
      ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        result = codeOf(n < 0 ? errno : ENOSPC);
      else
        done += size_t(n);
    }
    if (result == kSuccess && ::fchmod(fd, 0600) != 0) result = codeOf(errno);
    if (result == kSuccess && ::fsync(fd) != 0) result = codeOf(errno);
    if (::close(fd) != 0 && result == kSuccess) result = codeOf(errno);
    if (result == kSuccess && ::rename(temp.c_str(), s.file.c_str()) != 0) result = codeOf(errno);
    if (result != kSuccess) ::unlink(temp.c_str());
  }
  if (result != kSuccess) {
    s.loaded = false;
    return result;
  }
  int error = 0;
  s.id = identify(s.file, error);
  return kSuccess;
}

// ---- Handles ------------------------------------------------------------------------------

// The handle behind `key`; the predefined roots are handles of their own. Requires: s.lock is held.
const Handle* lookup(State& s, Key key, Handle& rootHandle) {
  if (isRoot(key)) {
    rootHandle = Handle{key, "", true};
    return &rootHandle;
  }
  auto it = s.handles.find(key);
  return it == s.handles.end() ? nullptr : &it->second;
}

// The node of an open key, after bringing the cache up to date. `code` gets the failure.
Node* openNode(State& s, Key key, bool forWriting, int32_t& code) {
  Handle rootHandle;
  const Handle* h = lookup(s, key, rootHandle);
  if (!h) {
    code = kInvalidHandle;
    return nullptr;
  }
  refresh(s);
  if (s.unreadable) {
    code = kAccessDenied;
    return nullptr;
  }
  Node* n = findNode(s, h->root, h->path);
  if (!n) {
    code = kKeyDeleted;
    return nullptr;
  }
  if (forWriting) {
    code = h->writable ? writeAccess(s) : kAccessDenied;
    if (code != kSuccess) return nullptr;
  }
  code = kSuccess;
  return n;
}

int32_t openOrCreate(Key root, const char* path, bool create, bool writable, Key* opened) {
  if (!opened) return kInvalidParameter;
  *opened = kNoKey;
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  int32_t code;
  Node* parent = openNode(s, root, false, code);
  if (!parent) return code;
  std::string sub;
  if (!canonical(path ? path : "", sub)) return create ? kInvalidParameter : kFileNotFound;
  const Key parentRoot = parent->root;
  const std::string full = join(parent->path, sub);
  Node* node = findNode(s, parentRoot, full);
  if (create) {
    code = writeAccess(s);
    if (code != kSuccess) return code;
    if (!node) {
      ensureNode(s, parentRoot, full);
      code = save(s);
      if (code != kSuccess) return code;
    }
  } else {
    if (!node) return kFileNotFound;
    if (writable && (code = writeAccess(s)) != kSuccess) return code;
  }
  const Key key = s.nextHandle++;
  s.handles.emplace(key, Handle{parentRoot, full, writable});
  *opened = key;
  return kSuccess;
}

}  // namespace

std::string filePath() {
  const char* env = std::getenv("VRNK_REGISTRY");
  return env && *env ? std::string(env) : std::string("varnisk.reg");
}

int32_t createKey(Key root, const char* path, Key* opened) {
  return openOrCreate(root, path, true, true, opened);
}

int32_t openKey(Key root, const char* path, bool writable, Key* opened) {
  return openOrCreate(root, path, false, writable, opened);
}

int32_t closeKey(Key key) {
  if (isRoot(key)) return kSuccess;
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.handles.erase(key) ? kSuccess : kInvalidHandle;
}

int32_t deleteKey(Key key, const char* path) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  int32_t code;
  Node* parent = openNode(s, key, true, code);
  if (!parent) return code;
  std::string sub;
  if (!path || !canonical(path, sub) || sub.empty()) return kInvalidParameter;
  const Key root = parent->root;
  const std::string full = join(parent->path, sub);
  Node* node = findNode(s, root, full);
  if (!node) return kFileNotFound;
  for (const Node& n : s.nodes)
    if (isDirectChild(n, root, node->path)) return kAccessDenied;
  s.nodes.erase(s.nodes.begin() + (node - s.nodes.data()));
  return save(s);
}

int32_t deleteValue(Key key, const char* name) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  int32_t code;
  Node* node = openNode(s, key, true, code);
  if (!node) return code;
  Value* v = findValue(*node, name ? name : "");
  if (!v) return kFileNotFound;
  node->values.erase(node->values.begin() + (v - node->values.data()));
  return save(s);
}

int32_t enumValue(Key key, uint32_t index, char* name, uint32_t* nameSize) {
  if (!name || !nameSize) return kInvalidParameter;
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  int32_t code;
  Node* node = openNode(s, key, false, code);
  if (!node) return code;
  if (index >= node->values.size()) return kNoMoreItems;
  const std::string& n = node->values[index].name;
  if (n.size() >= *nameSize) return kMoreData;
  std::memcpy(name, n.c_str(), n.size() + 1);
  *nameSize = static_cast<uint32_t>(n.size());
  return kSuccess;
}

int32_t enumKey(Key key, uint32_t index, char* name, uint32_t nameSize) {
  if (!name) return kInvalidParameter;
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  int32_t code;
  Node* node = openNode(s, key, false, code);
  if (!node) return code;
  const Key root = node->root;
  const std::string parent = node->path;
  uint32_t seen = 0;
  for (const Node& n : s.nodes) {
    if (!isDirectChild(n, root, parent)) continue;
    if (seen++ != index) continue;
    std::string_view child = std::string_view(n.path).substr(parent.empty() ? 0 : parent.size() + 1);
    if (child.size() >= nameSize) return kMoreData;
    std::memcpy(name, child.data(), child.size());
    name[child.size()] = '\0';
    return kSuccess;
  }
  return kNoMoreItems;
}

int32_t queryValue(Key key, const char* name, uint32_t* type, uint8_t* data, uint32_t* size) {
  if (data && !size) return kInvalidParameter;
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  int32_t code;
  Node* node = openNode(s, key, false, code);
  if (!node) return code;
  const Value* v = findValue(*node, name ? name : "");
  if (!v) return kFileNotFound;
  if (type) *type = v->type;
  const auto length = static_cast<uint32_t>(v->data.size());
  if (data) {
    if (*size < length) {
      *size = length;
      return kMoreData;
    }
    std::memcpy(data, v->data.data(), length);
  }
  if (size) *size = length;
  return kSuccess;
}

int32_t setValue(Key key, const char* name, uint32_t type, const uint8_t* data, uint32_t size) {
  const std::string_view n = name ? name : "";
  if ((!data && size) || n.find_first_of("\r\n") != std::string_view::npos) return kInvalidParameter;
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  int32_t code;
  Node* node = openNode(s, key, true, code);
  if (!node) return code;
  std::string bytes = data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
  if (Value* v = findValue(*node, n)) {
    v->type = type;
    v->data = std::move(bytes);
  } else {
    node->values.push_back(Value{std::string(n), type, std::move(bytes)});
  }
  return save(s);
}

}  // namespace platform::registry
