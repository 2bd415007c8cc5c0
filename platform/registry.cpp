// The file-backed registry stand-in (see registry.h). The parsed file is cached under one process
// lock as a tree of keys and read again whenever the file's identity (inode, size, times) changes.
// Changes are applied to the cache at once and kept in a list of pending changes until a key is
// closed or flushed; a fresh read of the file replays that list, so another writer's changes and
// ours are both kept. Nothing walks the input recursively: key paths are split and walked in loops,
// and the tree is written out by an explicit stack.
#include "platform/registry.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file.h"
#include "platform/text.h"

namespace platform::registry {

namespace {

// Keys and values are found by a scan while few, through an index of their folded names once
// there are more than this.
constexpr size_t kIndexFrom = 8;

std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = toLowerAscii(c);
  return out;
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && compareNoCaseN(a.data(), b.data(), a.size()) == 0;
}

struct Value {
  std::string name;
  uint32_t type;
  std::string data;
};

// One key: its name as first spelt, its sub-keys and its values, each in creation order.
struct Node {
  std::string name;
  std::vector<std::unique_ptr<Node>> children;
  std::vector<Value> values;
  std::unique_ptr<std::unordered_map<std::string, Node*>> childIndex;
  std::unique_ptr<std::unordered_map<std::string, size_t>> valueIndex;
};

Node* findChild(Node& n, std::string_view name) {
  if (n.childIndex) {
    auto it = n.childIndex->find(folded(name));
    return it == n.childIndex->end() ? nullptr : it->second;
  }
  for (auto& c : n.children)
    if (sameName(c->name, name)) return c.get();
  return nullptr;
}

void indexChildren(Node& n) {
  n.childIndex.reset();
  if (n.children.size() <= kIndexFrom) return;
  n.childIndex = std::make_unique<std::unordered_map<std::string, Node*>>();
  for (auto& c : n.children) n.childIndex->emplace(folded(c->name), c.get());
}

Node& childOf(Node& n, std::string_view name) {
  if (Node* c = findChild(n, name)) return *c;
  n.children.push_back(std::make_unique<Node>());
  Node* c = n.children.back().get();
  c->name = name;
  if (n.childIndex)
    n.childIndex->emplace(folded(name), c);
  else if (n.children.size() > kIndexFrom)
    indexChildren(n);
  return *c;
}

Value* findValue(Node& n, std::string_view name) {
  if (n.valueIndex) {
    auto it = n.valueIndex->find(folded(name));
    return it == n.valueIndex->end() ? nullptr : &n.values[it->second];
  }
  for (Value& v : n.values)
    if (sameName(v.name, name)) return &v;
  return nullptr;
}

void indexValues(Node& n) {
  n.valueIndex.reset();
  if (n.values.size() <= kIndexFrom) return;
  n.valueIndex = std::make_unique<std::unordered_map<std::string, size_t>>();
  for (size_t i = 0; i < n.values.size(); ++i) n.valueIndex->emplace(folded(n.values[i].name), i);
}

// Replaces a value in place (keeping its first spelling) or appends it.
void putValue(Node& n, std::string_view name, uint32_t type, std::string data) {
  if (Value* v = findValue(n, name)) {
    v->type = type;
    v->data = std::move(data);
    return;
  }
  n.values.push_back(Value{std::string(name), type, std::move(data)});
  if (n.valueIndex)
    n.valueIndex->emplace(folded(name), n.values.size() - 1);
  else if (n.values.size() > kIndexFrom)
    indexValues(n);
}

bool eraseValue(Node& n, std::string_view name) {
  Value* v = findValue(n, name);
  if (!v) return false;
  n.values.erase(n.values.begin() + (v - n.values.data()));
  indexValues(n);
  return true;
}

void eraseChild(Node& parent, const Node* child) {
  for (size_t i = 0; i < parent.children.size(); ++i) {
    if (parent.children[i].get() != child) continue;
    parent.children.erase(parent.children.begin() + long(i));
    indexChildren(parent);
    return;
  }
}

// ---- Paths -----------------------------------------------------------------------------------

// The non-empty components of a backslash-separated path, appended to `parts`; false when one
// holds a line break (it could not be written back) or a zero byte (no caller could name it), or
// the limits of key names and depth are passed.
bool splitPath(std::string_view path, std::vector<std::string_view>& parts) {
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('\\', i);
    if (j == std::string_view::npos) j = path.size();
    const std::string_view part = path.substr(i, j - i);
    if (!part.empty()) {
      if (part.size() > kMaxKeyNameLength || parts.size() == kMaxKeyDepth ||
          part.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return false;
      parts.push_back(part);
    }
    i = j + 1;
  }
  return true;
}

std::string joinParts(const std::vector<std::string_view>& parts) {
  std::string out;
  for (std::string_view p : parts) {
    if (!out.empty()) out += '\\';
    out += p;
  }
  return out;
}

// `sub` below the key at `parent` (both canonical or raw), canonical in `out`; false when the
// result passes the limits.
bool canonicalBelow(const std::string& parent, std::string_view sub, std::string& out) {
  std::vector<std::string_view> parts;
  if (!splitPath(parent, parts) || !splitPath(sub, parts)) return false;
  out = joinParts(parts);
  return true;
}

// ---- The store ---------------------------------------------------------------------------------

struct FileId {
  bool exists = false;
  bool regular = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  bool operator==(const FileId& o) const {
    return exists == o.exists && regular == o.regular && dev == o.dev && ino == o.ino &&
           size == o.size && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

struct Handle {
  Key root;
  std::string path;
  bool writable;
  bool changed = false;  // changes were made under this key that are not yet written
};

// A change not yet written, as replayed over a fresh read of the file.
struct Change {
  enum Kind { createKey, setValue, deleteValue, deleteKey } kind;
  Key root;
  std::string path;
  std::string name;
  uint32_t type = 0;
  std::string data;
};

struct RootName {
  Key root;
  const char* name;
};
constexpr RootName kRoots[] = {{kClassesRoot, "HKEY_CLASSES_ROOT"},
                               {kCurrentUser, "HKEY_CURRENT_USER"},
                               {kLocalMachine, "HKEY_LOCAL_MACHINE"},
                               {kUsers, "HKEY_USERS"}};
constexpr size_t kRootCount = sizeof kRoots / sizeof kRoots[0];

struct State {
  std::mutex lock;
  // The cache and the file it was read from.
  bool loaded = false;
  std::string file;
  FileId id;
  bool unreadable = false;  // the file exists but cannot be read
  bool damaged = false;     // the file holds lines this store cannot read, or is too large
  std::array<Node, kRootCount> roots;
  std::vector<Change> pending;
  std::unordered_map<Key, Handle> handles;
  Key nextHandle = 1;
};

// Never destroyed: other objects' destructors may still use the registry during exit.
State& state() {
  static State* s = new State;
  return *s;
}

constexpr const char* kHeader = "Windows Registry Editor Version 5.00";

int rootIndex(Key key) {
  for (size_t i = 0; i < kRootCount; ++i)
    if (kRoots[i].root == key) return int(i);
  return -1;
}

bool isRoot(Key key) { return rootIndex(key) >= 0; }

// The key at a canonical path, or null.
Node* findNode(State& s, Key root, const std::string& path) {
  const int r = rootIndex(root);
  if (r < 0) return nullptr;
  std::vector<std::string_view> parts;
  if (!splitPath(path, parts)) return nullptr;
  Node* n = &s.roots[size_t(r)];
  for (std::string_view p : parts)
    if (!(n = findChild(*n, p))) return nullptr;
  return n;
}

// The key and every missing parent. Requires: `root` is a root and `path` within the limits.
Node& ensureNode(State& s, Key root, const std::string& path) {
  std::vector<std::string_view> parts;
  splitPath(path, parts);
  Node* n = &s.roots[size_t(rootIndex(root))];
  for (std::string_view p : parts) n = &childOf(*n, p);
  return *n;
}

void resetNodes(State& s) {
  for (Node& r : s.roots) {
    // Sub-keys are released level by level, so that no destructor recursion follows the depth.
    std::vector<std::unique_ptr<Node>> level = std::move(r.children);
    while (!level.empty()) {
      std::vector<std::unique_ptr<Node>> next;
      for (auto& n : level)
        for (auto& c : n->children) next.push_back(std::move(c));
      level = std::move(next);
    }
    r = Node{};
  }
}

// Applies a change to the cache; a change replayed over a file that no longer fits it does what
// still can be done.
void apply(State& s, const Change& c) {
  switch (c.kind) {
    case Change::createKey:
      ensureNode(s, c.root, c.path);
      break;
    case Change::setValue:
      putValue(ensureNode(s, c.root, c.path), c.name, c.type, c.data);
      break;
    case Change::deleteValue:
      if (Node* n = findNode(s, c.root, c.path)) eraseValue(*n, c.name);
      break;
    case Change::deleteKey: {
      const size_t cut = c.path.rfind('\\');
      Node* parent = findNode(s, c.root, cut == std::string::npos ? std::string() : c.path.substr(0, cut));
      Node* n = findNode(s, c.root, c.path);
      if (parent && n && n->children.empty()) eraseChild(*parent, n);
      break;
    }
  }
}

void dropPending(State& s) {
  s.pending.clear();
  for (auto& h : s.handles) h.second.changed = false;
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

// Parses the whole file into the cache; lines that are not part of the export format (a key
// beyond the limits among them) mark the store damaged and are skipped with the values below them.
void parse(State& s, std::string_view text) {
  resetNodes(s);
  s.damaged = false;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  Node* current = nullptr;
  bool sawHeader = false;
  size_t pos = 0;
  std::string line;
  std::vector<std::string_view> parts;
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
      int root = -1;
      for (size_t i = 0; i < kRootCount; ++i)
        if (sameName(rootPart, kRoots[i].name)) root = int(i);
      parts.clear();
      if (root < 0 || !splitPath(cut == std::string_view::npos ? std::string_view() : full.substr(cut + 1), parts)) {
        s.damaged = true;
        continue;
      }
      current = &s.roots[size_t(root)];
      for (std::string_view p : parts) current = &childOf(*current, p);
      continue;
    }
    std::string name;
    size_t i = 0;
    if (l[0] == '@') {
      i = 1;
    } else if (!parseQuoted(l, i, name) || name.find('\0') != std::string::npos) {
      s.damaged = true;
      continue;
    }
    uint32_t type = 0;
    std::string data;
    if (!current || i >= l.size() || l[i] != '=' || !parseData(trim(l.substr(i + 1)), type, data)) {
      s.damaged = true;
      continue;
    }
    putValue(*current, name, type, std::move(data));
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
  id.regular = S_ISREG(st.st_mode);
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtime = st.st_mtim;
  id.ctime = st.st_ctim;
  return id;
}

enum class ReadResult { ok, unreadable, tooLarge };

// Reads a regular file of at most kMaxFileBytes; never waits on a FIFO or a device.
ReadResult readAll(const std::string& file, std::string& out) {
  out.clear();
  const int fd = openRegularFile(file.c_str(), false);
  if (fd < 0) return ReadResult::unreadable;
  ReadResult result = ReadResult::ok;
  const int64_t length = seekFile(fd, 0, 2);
  if (length < 0 || seekFile(fd, 0, 0) != 0) {
    result = ReadResult::unreadable;
  } else if (uint64_t(length) > kMaxFileBytes) {
    result = ReadResult::tooLarge;
  } else {
    // One byte more than allowed tells a file that grew since.
    out.resize(size_t(length) + 1);
    const int64_t got = readFile(fd, out.data(), out.size());
    if (got < 0)
      result = ReadResult::unreadable;
    else if (uint64_t(got) > kMaxFileBytes)
      result = ReadResult::tooLarge;
    else if (uint64_t(got) == out.size()) {
      // Grown since: read on up to the limit.
      out.resize(kMaxFileBytes + 1);
      const int64_t more = readFile(fd, out.data() + got, out.size() - size_t(got));
      if (more < 0) result = ReadResult::unreadable;
      else if (uint64_t(got + more) > kMaxFileBytes) result = ReadResult::tooLarge;
      else out.resize(size_t(got + more));
    } else {
      out.resize(size_t(got));
    }
  }
  closeFile(fd);
  if (result != ReadResult::ok) out.clear();
  return result;
}

// Brings the cache up to date with the file. Requires: s.lock is held.
void refresh(State& s) {
  std::string file = filePath();
  int error = 0;
  FileId id = identify(file, error);
  if (s.loaded && s.file == file && s.id == id) return;
  // Changes pending for another file are not carried over to this one.
  if (s.file != file) dropPending(s);
  s.loaded = true;
  s.file = file;
  s.id = id;
  s.unreadable = false;
  s.damaged = false;
  resetNodes(s);
  if (!id.exists) {
    // A missing file is an empty registry; any other failure to look at it is a refusal.
    s.unreadable = error != ENOENT;
  } else {
    std::string text;
    switch (readAll(file, text)) {
      case ReadResult::ok:
        parse(s, text);
        break;
      case ReadResult::unreadable:
        s.unreadable = true;
        break;
      case ReadResult::tooLarge:
        s.damaged = true;
        break;
    }
  }
  for (const Change& c : s.pending) apply(s, c);
}

// ---- Writing the file ----------------------------------------------------------------------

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
  const int err = checkReplaceable(s.file.c_str());
  return err == 0 ? kSuccess : codeOf(err);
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

void appendKey(std::string& out, size_t root, const std::string& path, const Node& n) {
  out += "\r\n[";
  out += kRoots[root].name;
  if (!path.empty()) {
    out += '\\';
    out += path;
  }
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

// The file's text, parents before their sub-keys; false when it would pass kMaxFileBytes.
bool serialize(const State& s, std::string& out) {
  out = kHeader;
  out += "\r\n";
  struct Frame {
    const Node* node;
    size_t next;
    size_t pathBefore;  // the length of `path` before this key's name was added
  };
  std::string path;
  std::vector<Frame> stack;
  for (size_t r = 0; r < kRootCount; ++r) {
    const Node& root = s.roots[r];
    if (!root.values.empty()) appendKey(out, r, path, root);
    stack.push_back(Frame{&root, 0, 0});
    while (!stack.empty()) {
      if (out.size() > kMaxFileBytes) return false;
      Frame& f = stack.back();
      if (f.next == f.node->children.size()) {
        path.resize(f.pathBefore);
        stack.pop_back();
        continue;
      }
      const Node& child = *f.node->children[f.next++];
      const size_t before = path.size();
      if (!path.empty()) path += '\\';
      path += child.name;
      appendKey(out, r, path, child);
      stack.push_back(Frame{&child, 0, before});
    }
  }
  return out.size() <= kMaxFileBytes;
}

// Writes every pending change: the whole cache in one atomic rewrite. On failure the file is as it
// was, the changes are dropped and the cache is read again at the next operation.
// Requires: s.lock is held.
int32_t commit(State& s) {
  if (s.pending.empty()) return kSuccess;
  refresh(s);
  int32_t result = writeAccess(s);
  if (result == kSuccess) {
    std::string text;
    if (!serialize(s, text))
      result = kDiskFull;
    else if (!replaceFile(s.file.c_str(), text.data(), text.size()))
      result = codeOf(lastError());
  }
  dropPending(s);
  if (result != kSuccess) {
    s.loaded = false;
    return result;
  }
  int error = 0;
  s.id = identify(s.file, error);
  return kSuccess;
}

// Records a change made through `key` (already applied to the cache); a change made through a
// predefined root is written at once. Requires: s.lock is held.
int32_t record(State& s, Key key, Change change) {
  s.pending.push_back(std::move(change));
  if (isRoot(key)) return commit(s);
  if (auto it = s.handles.find(key); it != s.handles.end()) it->second.changed = true;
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

// The node of an open key, after bringing the cache up to date. `code` gets the failure; `handle`
// (when given) the key's handle.
Node* openNode(State& s, Key key, bool forWriting, int32_t& code, Handle* handle = nullptr) {
  Handle rootHandle;
  const Handle* h = lookup(s, key, rootHandle);
  if (!h) {
    code = kInvalidHandle;
    return nullptr;
  }
  if (handle) *handle = *h;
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
  Handle parent;
  if (!openNode(s, root, false, code, &parent)) return code;
  std::string full;
  if (!canonicalBelow(parent.path, path ? path : "", full)) return create ? kInvalidParameter : kFileNotFound;
  const Node* node = findNode(s, parent.root, full);
  bool created = false;
  if (create) {
    code = writeAccess(s);
    if (code != kSuccess) return code;
    if (!node) {
      Change change{Change::createKey, parent.root, full, {}, 0, {}};
      apply(s, change);
      s.pending.push_back(std::move(change));
      created = true;
    }
  } else {
    if (!node) return kFileNotFound;
    if (writable && (code = writeAccess(s)) != kSuccess) return code;
  }
  const Key key = s.nextHandle++;
  s.handles.emplace(key, Handle{parent.root, full, writable, created});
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
  auto it = s.handles.find(key);
  if (it == s.handles.end()) return kInvalidHandle;
  const int32_t result = it->second.changed ? commit(s) : kSuccess;
  s.handles.erase(key);
  return result;
}

int32_t flushKey(Key key) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!isRoot(key) && s.handles.find(key) == s.handles.end()) return kInvalidHandle;
  return commit(s);
}

int32_t deleteKey(Key key, const char* path) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  int32_t code;
  Handle h;
  if (!openNode(s, key, true, code, &h)) return code;
  std::string full;
  if (!path || !canonicalBelow(h.path, path, full) || full.size() == h.path.size()) return kInvalidParameter;
  const Node* node = findNode(s, h.root, full);
  if (!node) return kFileNotFound;
  if (!node->children.empty()) return kAccessDenied;
  Change change{Change::deleteKey, h.root, full, {}, 0, {}};
  apply(s, change);
  return record(s, key, std::move(change));
}

int32_t deleteValue(Key key, const char* name) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  int32_t code;
  Handle h;
  Node* node = openNode(s, key, true, code, &h);
  if (!node) return code;
  if (!eraseValue(*node, name ? name : "")) return kFileNotFound;
  return record(s, key, Change{Change::deleteValue, h.root, h.path, name ? name : "", 0, {}});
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
  if (index >= node->children.size()) return kNoMoreItems;
  const std::string& child = node->children[index]->name;
  if (child.size() >= nameSize) return kMoreData;
  std::memcpy(name, child.data(), child.size());
  name[child.size()] = '\0';
  return kSuccess;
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
  Handle h;
  Node* node = openNode(s, key, true, code, &h);
  if (!node) return code;
  std::string bytes = data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
  Change change{Change::setValue, h.root, h.path, std::string(n), type, std::move(bytes)};
  putValue(*node, change.name, type, change.data);
  return record(s, key, std::move(change));
}

}  // namespace platform::registry
