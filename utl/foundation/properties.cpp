// CProperties and CPropertiesSet: parsing and building property texts, their files (plain, or
// with a checksum line and enciphered), and the sections of INI-style texts.
#include "vrnk/properties.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "vrnk/exceptions.h"
#include "vrnk/kzlblowfish.h"
#include "platform/file.h"

namespace {

bool isLineBreak(char c) { return c == '\r' || c == '\n'; }

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Decimal conversion as the C runtime's atoi reads numbers, clamped to the int range.
int toInt(const char* text) {
  // strtol skips leading blanks and stops at the first character that is no digit: "12abc" gives
  // 12, and text without a number gives 0.
  const long v = std::strtol(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// The checksum of a value: the sum of its bytes taken as signed 8-bit numbers.
int64_t byteSum(const char* text, int length) {
  int64_t sum = 0;
  // The cast fixes the sign whatever the platform's char is: "AB" gives 65 + 66 = 131, while a
  // byte of 0xFF adds -1. Writer and reader must sum alike or checksums fail to match.
  for (int i = 0; i < length; ++i) sum += static_cast<signed char>(text[i]);
  return sum;
}

// The string at a 1-based index of a list, "" for an empty list.
const char* entry(const CKZLSuperstring& list, int index) {
  const unsigned char* s = list.GetStringPtr(static_cast<unsigned short>(index));
  return s ? reinterpret_cast<const char*>(s) : "";
}

const unsigned char* bytes(const CKZLString& s) { return static_cast<const unsigned char*>(s); }

}  // namespace

// ---- CProperties -------------------------------------------------------------------------

CProperties::CProperties() = default;

CProperties::CProperties(const CProperties& other)
    : CKZLObject(other), m_text(other.m_text), m_keys(other.m_keys), m_values(other.m_values) {}

CProperties& CProperties::operator=(const CProperties& other) {
  if (this != &other) {
    m_text = other.m_text;
    m_keys = other.m_keys;
    m_values = other.m_values;
  }
  return *this;
}

CProperties::~CProperties() = default;

// Shortens the text in place. The first character stays even if it is blank, so three spaces
// become one. The cast is needed because isspace is undefined for negative values other than EOF.
char* CProperties::deleteTrailingBlanks(char* text) {
  size_t n = std::strlen(text);
  while (n > 1 && std::isspace(static_cast<unsigned char>(text[n - 1]))) text[--n] = '\0';
  return text;
}

// Replaces the current pairs with those parsed from the text. For "a=1\r\nb\r\nc=x=y" the result
// is a with "1", b with an empty value and c with "x=y". A repeated key is added again, not
// merged.
int CProperties::load(const CKZLString& source) {
  m_text = source;
  m_keys.Clear();
  m_values.Clear();

  // The text ends at its first zero byte, if any.
  const char* s = m_text;
  const int n = static_cast<int>(strnlen(s, static_cast<size_t>(m_text.GetLength())));
  int64_t sum = 0;
  int expected = 0;
  int i = 0;
  while (true) {
    // A key starts after any line breaks and "=" and runs to the next line break or "=".
    while (i < n && (isLineBreak(s[i]) || s[i] == '=')) ++i;
    if (i >= n) break;
    const int keyStart = i;
    while (i < n && !isLineBreak(s[i]) && s[i] != '=') ++i;
    const CKZLString key(s + keyStart, i - keyStart);
    // A key ended by a line break or the end of the text has an empty value.
    CKZLString value;
    // Only the first "=" after the key separates; the value runs to the line break, so later "="
    // characters belong to it.
    if (i < n && s[i] == '=') {
      const int valueStart = ++i;
      while (i < n && !isLineBreak(s[i])) ++i;
      value = CKZLString(s + valueStart, i - valueStart);
    }
    // The checksum line may stand anywhere and in any letter case. It is neither stored as a pair
    // nor added to the sum, and if there are several, the last one counts.
    if (key.CompareNoCase("checksum") == 0) {
      expected = toInt(value);
      continue;
    }
    // Summing has to come before trimming, because store() sums values as they are held. A value
    // "x " put and stored counts 120 + 32 = 152; trimmed first, it would give 120 here and the
    // whole text would be rejected.
    sum += byteSum(value, value.GetLength());
    deleteTrailingBlanks(value.GetBuffer(0));
    value.ReleaseBuffer();
    append(key, value);
  }
  // A checksum of 0 is never compared.
  if (expected != 0 && expected != sum) clear();
  // The result is 1 even after a checksum mismatch; a caller can notice that only by finding no
  // keys.
  return 1;
}

// Loading an empty text has no checksum to compare, so the call that load() makes to this method
// on a mismatch does not recurse further.
void CProperties::clear() { load(CKZLString()); }

// Here key decides only whether a checksum line is added; enciphering is left to the callers. Two
// passes are made, one to measure and one to copy, and they must agree on the layout. Pairs a=1
// and b=2 with a key take 5 + 5 bytes plus 12 for "checksum=99\n", 22 in all.
void CProperties::store(CKZLString& out, const char* key) const {
  const unsigned short count = m_keys.GetStringCount();
  // One buffer of the final size: the text may be long.
  size_t total = 0;
  int64_t sum = 0;
  for (int i = 1; i <= count; ++i) {
    const char* v = entry(m_values, i);
    const size_t vn = std::strlen(v);
    // The extra bytes are 1 for "=" and 2 for "\r\n".
    total += std::strlen(entry(m_keys, i)) + 1 + vn + 2;
    sum += byteSum(v, static_cast<int>(vn));
  }
  char checksum[40] = "";
  if (key) snprintf(checksum, sizeof checksum, "checksum=%lld\n", static_cast<long long>(sum));
  total += std::strlen(checksum);
  // This happens only without a key and without pairs, since a key adds at least the checksum
  // line.
  if (total == 0) {
    out.Empty();
    return;
  }
  // The length is passed as an int below, so a larger total must be refused before the casts.
  if (total > INT_MAX - 1) throw CXMemory(EH_CODE_1502);

  char* p = out.GetBuffer(static_cast<int>(total));
  for (int i = 1; i <= count; ++i) {
    for (const char* part : {entry(m_keys, i), "=", entry(m_values, i), "\r\n"}) {
      const size_t len = std::strlen(part);
      std::memcpy(p, part, len);
      p += len;
    }
  }
  std::memcpy(p, checksum, std::strlen(checksum));
  out.ReleaseBuffer(static_cast<int>(total));
}

// Without a key the text goes out plain and without a checksum. With one it must fit the fixed
// buffer; a text that is too long returns 0 before anything is written.
int CProperties::store(CKZLFile& file, const char* key) const {
  CKZLString text;
  store(text, key);
  const int length = text.GetLength();
  if (!key) {
    file.write(static_cast<const char*>(text), static_cast<unsigned>(length));
    return 1;
  }
  if (length > kMaxEncipheredText) return 0;
  unsigned char enciphered[kMaxFileBytes];
  const int padded = CKZLBlowfish::EncipherOutLen(length);
  CKZLBlowfish(key).Encipher(bytes(text), length, enciphered, padded);
  file.write(enciphered, static_cast<unsigned>(padded));
  return 1;
}

int CProperties::storeFile(const CKZLString& path, const char* key) const {
  // The file's bytes are built and checked before the file is touched.
  CKZLString text;
  store(text, key);
  const int length = text.GetLength();
  if (key && length > kMaxEncipheredText) return 0;
  unsigned char enciphered[kMaxFileBytes];
  // Points into text or into enciphered, so both must live until replaceFile returns.
  const void* data = static_cast<const char*>(text);
  size_t size = static_cast<size_t>(length);
  if (key) {
    const int padded = CKZLBlowfish::EncipherOutLen(length);
    CKZLBlowfish(key).Encipher(bytes(text), length, enciphered, padded);
    data = enciphered;
    size = static_cast<size_t>(padded);
  }
  const bool written = platform::replaceFile(path, data, size);
  // explicit_bzero is used because a plain memset of a buffer about to go out of scope may be
  // optimized away. It runs whether or not the write succeeded.
  explicit_bzero(enciphered, sizeof enciphered);
  return written ? 1 : 0;
}

namespace {

// A regular file open for reading, closed when this goes.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const char* path) : m_fd(platform::openRegularFile(path, false)), m_file(m_fd) {}
  // A negative descriptor means the open failed, and there is nothing to close.
  ~ReadOnlyFile() {
    if (m_fd >= 0) platform::closeFile(m_fd);
  }
  // A copy would close the same descriptor a second time.
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  bool isOpen() const { return m_fd >= 0; }
  CKZLFile& file() { return m_file; }

 private:
  // Must be declared before m_file: members are initialized in declaration order, and m_file is
  // built from this value.
  int m_fd;
  CKZLFile m_file;  // over the descriptor, which it does not close
};

}  // namespace

// Collects reads until one returns 0 or kMaxFileBytes are held, then hands the text to the string
// version of load(), which replaces the current pairs.
int CProperties::load(CKZLFile& file, const char* key) {
  char buffer[kMaxFileBytes + 1];
  uint32_t got = 0;
  while (got < kMaxFileBytes) {
    const uint32_t n = file.read(buffer + got, kMaxFileBytes - got);
    if (n == 0) break;
    got += n;
  }
  uint32_t length = got;
  if (key) {
    // Deciphers in place; the text then ends at its first zero byte, which drops whatever follows
    // it.
    CKZLBlowfish(key).Decipher(reinterpret_cast<unsigned char*>(buffer), static_cast<int>(got));
    length = static_cast<uint32_t>(strnlen(buffer, got));
  }
  load(CKZLString(buffer, static_cast<int>(length)));
  // The string has its own copy by now, so the readable text is wiped from the stack.
  explicit_bzero(buffer, sizeof buffer);
  return 1;
}

// Returns 0 when the file cannot be opened or a CXIO is raised. Other exceptions reach the caller,
// unlike in CPropertiesSet::deserializePath.
int CProperties::loadFile(const CKZLString& path, const char* key) {
  try {
    ReadOnlyFile file(path);
    return file.isOpen() ? load(file.file(), key) : 0;
  } catch (CXIO&) {
    return 0;
  }
}

int CProperties::getKeyList(CKZLSuperstring& list) const {
  list = m_keys;
  return list.GetStringCount();
}

// GetStringOffset gives a 1-based index, with 0 for a missing key, and the same index finds the
// value in the parallel list. On a missing key the output is left as it was; the int and list
// versions keep this rule too.
int CProperties::get(const CKZLString& key, CKZLString& value) const {
  const unsigned short index = m_keys.GetStringOffset(bytes(key));
  if (index == 0) return 0;
  value = entry(m_values, index);
  return 1;
}

// A value that is no number still counts as found: it yields 0 and returns 1.
int CProperties::get(const CKZLString& key, int& value) const {
  CKZLString found;
  if (!get(key, found)) return 0;
  value = toInt(found);
  return 1;
}

// Splits at commas and drops empty pieces, so "a,,b" gives a and b, with blanks kept. A key with
// an empty value clears the list and returns 1, while a missing key leaves the list alone.
int CProperties::get(const CKZLString& key, CKZLSuperstring& list) const {
  CKZLString found;
  if (!get(key, found)) return 0;
  list.Clear();
  const char* s = found;
  const int n = found.GetLength();
  for (int i = 0; i < n;) {
    int end = i;
    while (end < n && s[end] != ',') ++end;
    if (end > i) list.Add(bytes(CKZLString(s + i, end - i)));
    i = end + 1;
  }
  return 1;
}

void CProperties::append(const CKZLString& key, const CKZLString& value) {
  // Keys and values stay parallel: a pair is added whole or not at all.
  if (m_keys.Add(bytes(key)) != 0) throw CXMemory(EH_CODE_1502);
  if (m_values.Add(bytes(value)) != 0) {
    // The key just added is the last one, and indexes start at 1, so the count is its index.
    m_keys.Delete(static_cast<short>(m_keys.GetStringCount()));
    throw CXMemory(EH_CODE_1502);
  }
}

// Adds a pair even if the key exists; store() then writes both. m_text keeps the loaded text and
// does not follow.
void CProperties::put(const CKZLString& key, const CKZLString& value) { append(key, value); }

void CProperties::put(const CKZLString& key, int value) {
  CKZLString number;
  number.Format("%d", value);
  put(key, number);
}

// Joins the entries with commas for the list version of get(). An entry that itself holds a comma
// comes back as two, and an empty one does not come back.
void CProperties::put(const CKZLString& key, const CKZLSuperstring& list) {
  CKZLString joined;
  const unsigned short count = list.GetStringCount();
  for (int i = 1; i <= count; ++i) {
    if (i > 1) joined += ',';
    joined += entry(list, i);
  }
  put(key, joined);
}

// ---- CPropertiesSet ----------------------------------------------------------------------

CPropertiesSet::CPropertiesSet() = default;

// The result of reading is not passed on, so after a failure the set holds just the sections added
// before it, possibly none.
CPropertiesSet::CPropertiesSet(const CKZLString& path, const char* key) {
  clear();
  deserializePath(path, 0, key);
}

CPropertiesSet::~CPropertiesSet() { clear(); }

// The set owns its sections through plain pointers, so they must be deleted before the array
// forgets them. Pointers from findSection are invalid afterwards.
void CPropertiesSet::clear() {
  m_names.Clear();
  for (int i = 0; i < m_sections.GetSize(); ++i) delete static_cast<CProperties*>(m_sections.GetAt(i));
  m_sections.RemoveAll();
}

// Names count from 1 and sections from 0: the name at index 1 belongs to the section at 0.
CProperties* CPropertiesSet::findSection(const CKZLString& name) {
  const unsigned short index = m_names.GetStringOffset(bytes(name));
  return index == 0 ? nullptr : static_cast<CProperties*>(m_sections.GetAt(index - 1));
}

// Turns every exception into 0, including the one for a file that is too large, which a direct
// caller of deserialize() would receive. Sections added before the failure stay.
int CPropertiesSet::deserializePath(const CKZLString& path, int append, const char* key) {
  try {
    ReadOnlyFile file(path);
    return file.isOpen() ? deserialize(file.file(), append, key) : 0;
  } catch (...) {
    return 0;
  }
}

int CPropertiesSet::deserialize(CKZLFile& file, int append, const char* key) {
  if (file.getLength() > static_cast<uint32_t>(kMaxFileBytes)) {
    CXVerification error(EH_CODE_5501);
    error.appendMessage(" INI file too large");
    throw error;
  }
  CKZLString text;
  char* buffer = text.GetBuffer(kMaxFileBytes + 1);
  uint32_t got = 0;
  while (got < static_cast<uint32_t>(kMaxFileBytes + 1)) {
    // A read may return fewer bytes than asked for, so pieces are joined until one returns 0 or
    // the buffer is full.
    const uint32_t n = file.read(buffer + got, kMaxFileBytes + 1 - got);
    if (n == 0) break;
    got += n;
  }
  text.ReleaseBuffer(static_cast<int>(got));
  return deserialize(text, append);
}

// Text before the first "[" is ignored. From "[A]\r\nx=1\r\n[B]" it adds A with "x=1\r\n" and
// skips B, which has no letters after it. With append set, existing sections stay and the new ones
// follow them.
int CPropertiesSet::deserialize(const CKZLString& source, int append) {
  if (!append) clear();
  const char* s = source;
  const int n = static_cast<int>(strnlen(s, static_cast<size_t>(source.GetLength())));
  // Returns n when the character is not found, so callers compare with n.
  auto find = [&](char c, int from) {
    for (int i = from; i < n; ++i)
      if (s[i] == c) return i;
    return n;
  };
  for (int open = find('[', 0); open < n;) {
    const int close = find(']', open + 1);
    // A "[" that is never closed ends the parsing, and the sections found so far are kept.
    if (close == n) break;
    // The section's text starts at the first letter after "]" and ends at the next "["; a section
    // without a letter before that "[" is empty and is not added.
    const int next = find('[', close + 1);
    int body = close + 1;
    while (body < next && !isLetter(s[body])) ++body;
    // Characters before the first letter are lost, so a first line "1a=5" is loaded as "a=5". As
    // the body ends at the next "[", a value holding that character is cut there.
    if (body < next) {
      std::unique_ptr<CProperties> section(new CProperties);
      if (!section) throw CXMemory(EH_CODE_1502);
      // The section checks its own checksum line here; on a mismatch it is still added, but empty.
      section->load(CKZLString(s + body, next - body));
      // Names and sections stay parallel: a section is added whole or not at all.
      if (m_names.Add(bytes(CKZLString(s + open + 1, close - open - 1))) != 0)
        throw CXMemory(EH_CODE_1502);
      try {
        m_sections.Add(section.get());
      } catch (...) {
        m_names.Delete(static_cast<short>(m_names.GetStringCount()));
        throw;
      }
      // The array now holds the pointer and clear() will delete it. Releasing earlier would leak
      // the section if Add threw.
      section.release();
    }
    open = next;
  }
  return 1;
}

int CPropertiesSet::getSectionList(CKZLSuperstring& list) {
  list = m_names;
  return list.GetStringCount();
}

// A result of 0 means either no such section or a section without keys; in the first case the list
// is not touched.
int CPropertiesSet::getKeyList(const CKZLString& section, CKZLSuperstring& list) {
  CProperties* p = findSection(section);
  return p ? p->getKeyList(list) : 0;
}

// A missing section and a missing key both return 0 and leave the output unchanged, as in the two
// versions below.
int CPropertiesSet::get(const CKZLString& section, const CKZLString& key, CKZLSuperstring& list) {
  CProperties* p = findSection(section);
  return p ? p->get(key, list) : 0;
}

int CPropertiesSet::get(const CKZLString& section, const CKZLString& key, int& value) {
  CProperties* p = findSection(section);
  return p ? p->get(key, value) : 0;
}

int CPropertiesSet::get(const CKZLString& section, const CKZLString& key, CKZLString& value) {
  CProperties* p = findSection(section);
  return p ? p->get(key, value) : 0;
}

// Sections get into a set by deserializing only; this method and the put() versions refuse with
// CXNoSupport whatever their arguments.
void CPropertiesSet::serialize(const CKZLString&) { throw CXNoSupport(EH_CODE_1007); }

void CPropertiesSet::put(const CKZLString&, const CKZLString&, const CKZLSuperstring&) {
  throw CXNoSupport(EH_CODE_1007);
}

void CPropertiesSet::put(const CKZLString&, const CKZLString&, int) {
  throw CXNoSupport(EH_CODE_1007);
}

void CPropertiesSet::put(const CKZLString&, const CKZLString&, const CKZLString&) {
  throw CXNoSupport(EH_CODE_1007);
}
