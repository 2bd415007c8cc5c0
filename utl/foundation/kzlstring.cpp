// CKZLString. Buffers come from the counted allocator and are sized exactly; the one static empty
// buffer is shared by every empty string and never freed or written.
#include "vrnk/kzlstring.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <cstring>
#include <new>

#include "platform/text.h"

namespace {

// The shared empty text. Constant-initialised, so strings built by static initialisers of other
// units find it ready.
constinit char emptyBuffer[1] = {0};

constexpr const char* kWhiteSpace = " \t\n\v\f\r";

// Null counts as length 0, so the constructors, assignments and concatenations that use this treat
// null as empty text.
int lengthOf(const char* text) { return text ? static_cast<int>(std::strlen(text)) : 0; }

}  // namespace

// ---- construction and buffer management ---------------------------------------------------

void CKZLString::Init() {
  // Drops the buffer pointer without freeing it: a private buffer must already be released or
  // handed to another string.
  m_pchData = emptyBuffer;
  m_nDataLength = 0;
  m_nAllocLength = 0;
}

void CKZLString::SafeDelete() {
  // m_pchData still points at the freed block afterwards, so outside the destructor a new buffer
  // or Init must follow before anything can throw.
  if (m_pchData != emptyBuffer) CKZLObject::free(m_pchData);
}

void CKZLString::AllocBuffer(int length) {
  // Does not free the buffer held before; that is the caller's part. The length is set to the full
  // size at once, although the bytes are still zero and wait to be filled. A length of 0 takes the
  // shared buffer instead of a block.
  if (length <= 0) {
    Init();
    return;
  }
  // The string class has no way to report a failed allocation but an exception.
  auto* data = static_cast<char*>(CKZLObject::malloc(size_t(length) + 1));
  if (!data) throw std::bad_alloc();
  data[length] = 0;
  m_pchData = data;
  m_nDataLength = length;
  m_nAllocLength = length;
}

void CKZLString::AllocCopy(CKZLString& dest, int copyLength, int copyIndex, int extraLength) const {
  const int total = copyLength + extraLength;
  if (total <= 0) {
    dest.Init();
    return;
  }
  dest.AllocBuffer(total);
  std::memcpy(dest.m_pchData, m_pchData + copyIndex, size_t(copyLength));
}

void CKZLString::AssignCopy(int length, const char* src) {
  if (length <= 0) {
    // Keep a private buffer (it may be reused), but never write into the shared empty one.
    if (m_pchData != emptyBuffer) m_pchData[0] = 0;
    m_nDataLength = 0;
    return;
  }
  if (length > m_nAllocLength) {
    // The source may live in our own buffer: build the new one before freeing the old.
    CKZLString fresh;
    fresh.AllocBuffer(length);
    std::memcpy(fresh.m_pchData, src, size_t(length));
    // The old buffer goes only when the new one is filled, so a failed allocation leaves the text
    // unchanged. fresh.Init then takes the buffer away from the temporary, whose destructor would
    // otherwise free it.
    SafeDelete();
    m_pchData = fresh.m_pchData;
    m_nAllocLength = fresh.m_nAllocLength;
    fresh.Init();
  } else {
    // The block keeps its size: 4 characters assigned over a block for 10 leave m_nAllocLength at
    // 10. memmove is needed because the source may overlap it.
    std::memmove(m_pchData, src, size_t(length));
  }
  m_nDataLength = length;
  m_pchData[length] = 0;
}

void CKZLString::ConcatCopy(int length1, const char* src1, int length2, const char* src2) {
  // Meant for a string without a private buffer, as AllocBuffer overwrites the pointer; the
  // operator+ functions and ConcatInPlace use a new one.
  const int total = length1 + length2;
  if (total <= 0) {
    Init();
    return;
  }
  AllocBuffer(total);
  if (length1) std::memcpy(m_pchData, src1, size_t(length1));
  if (length2) std::memcpy(m_pchData + length1, src2, size_t(length2));
}

void CKZLString::ConcatInPlace(int length, const char* src) {
  if (length <= 0) return;
  // Growth is exact, with no spare room: adding 2 characters to a full block of 3 gives one of 5,
  // and the next addition copies everything again. A GetBuffer call with the final length
  // beforehand avoids that.
  if (m_nDataLength + length > m_nAllocLength) {
    // src may point into this string: copy both parts before the old buffer goes.
    CKZLString joined;
    joined.ConcatCopy(m_nDataLength, m_pchData, length, src);
    SafeDelete();
    m_pchData = joined.m_pchData;
    m_nDataLength = joined.m_nDataLength;
    m_nAllocLength = joined.m_nAllocLength;
    joined.Init();
  } else {
    std::memmove(m_pchData + m_nDataLength, src, size_t(length));
    m_nDataLength += length;
    m_pchData[m_nDataLength] = 0;
  }
}

CKZLString::CKZLString() { Init(); }

CKZLString::CKZLString(const CKZLString& other) : CKZLObject(other) {
  Init();
  other.AllocCopy(*this, other.m_nDataLength, 0, 0);
}

CKZLString::CKZLString(const char* text) {
  Init();
  const int n = lengthOf(text);
  if (n) {
    AllocBuffer(n);
    std::memcpy(m_pchData, text, size_t(n));
  }
}

CKZLString::CKZLString(const unsigned char* text) : CKZLString(reinterpret_cast<const char*>(text)) {}

CKZLString::CKZLString(const uint16_t* wide) {
  Init();
  assignWide(wide);
}

CKZLString::CKZLString(char ch, int count) {
  Init();
  if (count > 0) {
    AllocBuffer(count);
    std::memset(m_pchData, ch, size_t(count));
  }
}

CKZLString::CKZLString(const char* text, int count) {
  Init();
  // Exactly count bytes are copied, with no look for a terminator, so zero bytes inside become
  // part of the length.
  if (count > 0 && text) {
    AllocBuffer(count);
    std::memcpy(m_pchData, text, size_t(count));
  }
}

CKZLString::~CKZLString() { SafeDelete(); }

// Wide (UTF-16) text: the buffer is reused when it holds at least twice the wide length and the
// converted bytes; the length is that of the converted text.
void CKZLString::assignWide(const uint16_t* wide) {
  const size_t units = platform::wideLength(wide);
  if (units == 0) {
    Empty();
    return;
  }
  const size_t bytes = platform::utf8LengthOfWide(wide, units);
  // Five ASCII letters give 5 bytes but reserve 10; three units of 3 bytes each give 9 against 6
  // and reserve 9.
  const size_t reserve = std::max(bytes, 2 * units);
  if (reserve > size_t(INT32_MAX) - 1) throw std::bad_alloc();
  if (size_t(m_nAllocLength) < reserve) {
    // Init between the two matters: if AllocBuffer throws, the destructor must not free the old
    // block again. The wide text must not lie in this buffer, as it is converted after the
    // release.
    SafeDelete();
    Init();
    AllocBuffer(int(reserve));
  }
  const size_t written = platform::wideToUtf8(wide, units, m_pchData);
  m_pchData[written] = 0;
  m_nDataLength = int(std::strlen(m_pchData));
}

// ---- assignment and concatenation -------------------------------------------------------------

CKZLString& CKZLString::operator=(const CKZLString& other) {
  if (this != &other) AssignCopy(other.m_nDataLength, other.m_pchData);
  return *this;
}

CKZLString& CKZLString::operator=(const char* text) {
  // Null or empty text sets the length to 0 but keeps a private buffer, whereas Empty gives it
  // back.
  AssignCopy(lengthOf(text), text);
  return *this;
}

CKZLString& CKZLString::operator=(const unsigned char* text) {
  return *this = reinterpret_cast<const char*>(text);
}

CKZLString& CKZLString::operator=(char ch) {
  AssignCopy(1, &ch);
  return *this;
}

CKZLString& CKZLString::operator=(const uint16_t* wide) {
  assignWide(wide);
  return *this;
}

CKZLString& CKZLString::operator+=(const CKZLString& other) {
  ConcatInPlace(other.m_nDataLength, other.m_pchData);
  return *this;
}

CKZLString& CKZLString::operator+=(const char* text) {
  ConcatInPlace(lengthOf(text), text);
  return *this;
}

CKZLString& CKZLString::operator+=(char ch) {
  ConcatInPlace(1, &ch);
  return *this;
}

CKZLString operator+(const CKZLString& a, const CKZLString& b) {
  CKZLString s;
  s.ConcatCopy(a.m_nDataLength, a.m_pchData, b.m_nDataLength, b.m_pchData);
  return s;
}

CKZLString operator+(const CKZLString& a, const char* b) {
  CKZLString s;
  s.ConcatCopy(a.m_nDataLength, a.m_pchData, lengthOf(b), b);
  return s;
}

CKZLString operator+(const char* a, const CKZLString& b) {
  CKZLString s;
  s.ConcatCopy(lengthOf(a), a, b.m_nDataLength, b.m_pchData);
  return s;
}

CKZLString operator+(const CKZLString& a, char b) {
  CKZLString s;
  s.ConcatCopy(a.m_nDataLength, a.m_pchData, 1, &b);
  return s;
}

CKZLString operator+(char a, const CKZLString& b) {
  CKZLString s;
  s.ConcatCopy(1, &a, b.m_nDataLength, b.m_pchData);
  return s;
}

// ---- substrings and searching -----------------------------------------------------------------

CKZLString CKZLString::Mid(int first, int count) const {
  // Out-of-range arguments are clamped, not refused: on "hello", Mid(3, 10) gives "lo" and Mid(-2,
  // 3) gives "hel", as a negative start becomes 0 without shortening count.
  if (first < 0) first = 0;
  if (count < 0) count = 0;
  if (first >= m_nDataLength) return CKZLString();
  // Compared by subtraction, since first + count could overflow for a large count.
  if (count > m_nDataLength - first) count = m_nDataLength - first;
  CKZLString s;
  AllocCopy(s, count, first, 0);
  return s;
}

CKZLString CKZLString::Mid(int first) const { return Mid(first, m_nDataLength - (first < 0 ? 0 : first)); }

CKZLString CKZLString::Left(int count) const {
  if (count <= 0) return CKZLString();
  if (count >= m_nDataLength) return *this;
  CKZLString s;
  AllocCopy(s, count, 0, 0);
  return s;
}

CKZLString CKZLString::Right(int count) const {
  if (count <= 0) return CKZLString();
  if (count >= m_nDataLength) return *this;
  CKZLString s;
  AllocCopy(s, count, m_nDataLength - count, 0);
  return s;
}

CKZLString CKZLString::SpanIncluding(const char* set) const {
  return Left(static_cast<int>(std::strspn(m_pchData, set ? set : "")));
}

CKZLString CKZLString::SpanExcluding(const char* set) const {
  return Left(static_cast<int>(std::strcspn(m_pchData, set ? set : "")));
}

int CKZLString::Find(char ch) const {
  // strchr would find the terminator and report the length as a position.
  if (ch == 0) return -1;
  const char* p = std::strchr(m_pchData, ch);
  return p ? int(p - m_pchData) : -1;
}

int CKZLString::Find(const char* sub) const {
  if (!sub) return -1;
  // An empty sub is found at position 0, even in an empty string.
  const char* p = std::strstr(m_pchData, sub);
  return p ? int(p - m_pchData) : -1;
}

int CKZLString::ReverseFind(char ch) const {
  if (ch == 0) return -1;
  const char* p = std::strrchr(m_pchData, ch);
  return p ? int(p - m_pchData) : -1;
}

int CKZLString::FindOneOf(const char* set) const {
  if (!set) return -1;
  const char* p = std::strpbrk(m_pchData, set);
  return p ? int(p - m_pchData) : -1;
}

// ---- comparison -------------------------------------------------------------------------------

int CKZLString::Compare(const char* text) const { return platform::compare(m_pchData, text ? text : ""); }

int CKZLString::CompareNoCase(const char* text) const {
  return platform::compareNoCase(m_pchData, text ? text : "");
}

// Byte-transparent text has no locale collation: collating is the unsigned byte order.
int CKZLString::Collate(const char* text) const { return Compare(text); }

// These operators all go through Compare, so a null C string compares like empty text. With a C
// string on the left the sides are swapped and the sign turned: "a" < s asks whether
// s.Compare("a") > 0.
bool operator==(const CKZLString& a, const CKZLString& b) { return a.Compare(b) == 0; }
bool operator==(const CKZLString& a, const char* b) { return a.Compare(b) == 0; }
bool operator==(const char* a, const CKZLString& b) { return b.Compare(a) == 0; }
bool operator!=(const CKZLString& a, const CKZLString& b) { return a.Compare(b) != 0; }
bool operator!=(const CKZLString& a, const char* b) { return a.Compare(b) != 0; }
bool operator!=(const char* a, const CKZLString& b) { return b.Compare(a) != 0; }
bool operator<(const CKZLString& a, const CKZLString& b) { return a.Compare(b) < 0; }
bool operator<(const CKZLString& a, const char* b) { return a.Compare(b) < 0; }
bool operator<(const char* a, const CKZLString& b) { return b.Compare(a) > 0; }
bool operator>(const CKZLString& a, const CKZLString& b) { return a.Compare(b) > 0; }
bool operator>(const CKZLString& a, const char* b) { return a.Compare(b) > 0; }
bool operator>(const char* a, const CKZLString& b) { return b.Compare(a) < 0; }
bool operator<=(const CKZLString& a, const CKZLString& b) { return a.Compare(b) <= 0; }
bool operator<=(const CKZLString& a, const char* b) { return a.Compare(b) <= 0; }
bool operator<=(const char* a, const CKZLString& b) { return b.Compare(a) >= 0; }
bool operator>=(const CKZLString& a, const CKZLString& b) { return a.Compare(b) >= 0; }
bool operator>=(const CKZLString& a, const char* b) { return a.Compare(b) >= 0; }
bool operator>=(const char* a, const CKZLString& b) { return b.Compare(a) <= 0; }

// ---- in-place changes -------------------------------------------------------------------------

void CKZLString::MakeUpper() { platform::upperInPlace(m_pchData); }
void CKZLString::MakeLower() { platform::lowerInPlace(m_pchData); }

void CKZLString::MakeReverse() {
  // For an empty string j starts at -1, so the shared buffer is never written.
  for (int i = 0, j = m_nDataLength - 1; i < j; ++i, --j) std::swap(m_pchData[i], m_pchData[j]);
}

void CKZLString::CharToOemA() { platform::ansiToOem(m_pchData); }
void CKZLString::OemToCharA() { platform::oemToAnsi(m_pchData); }

void CKZLString::TrimLeft() {
  const int skip = static_cast<int>(std::strspn(m_pchData, kWhiteSpace));
  if (skip == 0) return;
  m_nDataLength -= skip;
  // The extra byte carries the terminator along: "  ab" has 2 to skip, so 3 bytes move down.
  std::memmove(m_pchData, m_pchData + skip, size_t(m_nDataLength) + 1);
}

void CKZLString::TrimRight() {
  // strchr also matches the terminator of kWhiteSpace, so zero bytes at the end of the length are
  // cut like blanks.
  int end = m_nDataLength;
  while (end > 0 && std::strchr(kWhiteSpace, m_pchData[end - 1])) --end;
  if (end == m_nDataLength) return;
  m_pchData[end] = 0;
  m_nDataLength = end;
}

void CKZLString::Empty() {
  SafeDelete();
  Init();
}

// ---- direct buffer access ---------------------------------------------------------------------

char* CKZLString::GetBuffer(int minLength) {
  // A request that fits returns the present buffer; on a string without a block that is the shared
  // one, which must not be written. The pointer holds until the next call that replaces or frees
  // the buffer.
  if (minLength > m_nAllocLength) {
    CKZLString fresh;
    fresh.AllocBuffer(minLength);
    std::memcpy(fresh.m_pchData, m_pchData, size_t(m_nDataLength) + 1);
    // AllocBuffer set the length of fresh to minLength, but the text is still as long as before:
    // "abc" after GetBuffer(10) has length 3 and room for 10.
    const int keep = m_nDataLength;
    SafeDelete();
    m_pchData = fresh.m_pchData;
    m_nAllocLength = fresh.m_nAllocLength;
    m_nDataLength = keep;
    fresh.Init();
  }
  return m_pchData;
}

void CKZLString::ReleaseBufferOther(int newLength) {
  if (m_pchData == emptyBuffer) {
    m_nDataLength = 0;
    return;
  }
  // A negative length means that the text is measured. strnlen stops at the block's capacity, so a
  // caller may fill it without a terminator: the byte at m_nAllocLength is reserved for one.
  if (newLength < 0) newLength = static_cast<int>(strnlen(m_pchData, size_t(m_nAllocLength)));
  if (newLength > m_nAllocLength) newLength = m_nAllocLength;
  m_nDataLength = newLength;
  m_pchData[newLength] = 0;
}

char* CKZLString::GetBufferSetLength(int newLength) {
  GetBuffer(newLength);
  ReleaseBuffer(newLength < 0 ? 0 : newLength);
  return m_pchData;
}

void CKZLString::FreeExtra() {
  if (m_nAllocLength == m_nDataLength) return;
  // An emptied string that kept its block ends on the shared buffer, because a count of 0
  // allocates nothing.
  CKZLString exact(m_pchData, m_nDataLength);
  SafeDelete();
  m_pchData = exact.m_pchData;
  m_nDataLength = exact.m_nDataLength;
  m_nAllocLength = exact.m_nAllocLength;
  exact.Init();
}

// Stops the process by a trap unless the length lies between 0 and the allocated length and a
// terminator stands at the length, which the methods above rely on.
void CKZLString::assertValid() const {
  // The shared empty text must never have been written through.
  if (emptyBuffer[0] != 0 || m_nDataLength < 0 || m_nDataLength > m_nAllocLength ||
      m_pchData[m_nDataLength] != 0)
    __builtin_trap();
}

// ---- formatting -------------------------------------------------------------------------------

namespace {

// The reservation estimate: literal characters count themselves, texts their length (at least 1),
// characters 2, integers and pointers max(32, width + precision), floating point
// max(128, width + precision). Arguments are consumed with the types their conversions name.
// Returns -1 for a format it does not understand; the exact measure then decides alone.
long estimateFormat(const char* format, va_list args) {
  // "id=%d" comes to 3 + 32 = 35, though the text for 7 needs only 4. The surplus lets a later,
  // longer result reuse the block.
  long total = 0;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      ++total;
      continue;
    }
    if (*++p == '%') {
      ++total;
      continue;
    }
    long width = 0, precision = -1;
    for (;; ++p) {
      if (*p == '#') total += 2;
      else if (*p != '-' && *p != '+' && *p != '0' && *p != ' ') break;
    }
    if (*p == '*') {
      // Each star takes its argument here, width first, then precision, then the value: leaving
      // one out would shift the later va_arg calls onto the wrong arguments.
      width = va_arg(args, int);
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    }
    if (width < 0) width = -width;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        precision = va_arg(args, int);
        ++p;
      } else {
        // A dot without digits means precision 0; -1 stands for no precision at all, and a
        // negative star value is treated the same way.
        precision = 0;
        while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
      }
    }
    int longs = 0, halves = 0, wide = 0;
    bool sized = false;  // j, z, t: size_t-sized integers
    for (;; ++p) {
      if (*p == 'h') ++halves;
      else if (*p == 'l') ++longs, wide = 1;
      else if (*p == 'L' || *p == 'q') longs = 2;
      else if (*p == 'j' || *p == 'z' || *p == 't') sized = true;
      else break;
    }
    const long wp = width + (precision > 0 ? precision : 0);
    long item = 0;
    switch (*p) {
      case 's':
      case 'S': {
        if (*p == 'S') wide = halves ? 0 : 1;
        if (wide) {
          const wchar_t* w = va_arg(args, const wchar_t*);
          item = w ? long(std::wcslen(w)) * 4 : 6;  // a wide character may take 4 bytes
        } else {
          const char* s = va_arg(args, const char*);
          item = s ? long(std::strlen(s)) : 6;  // "(null)"
        }
        if (item < 1) item = 1;
        item = std::max(item, width);
        if (precision >= 0) item = std::min(item, precision);
        break;
      }
      case 'c':
      case 'C':
        (void)va_arg(args, int);
        item = std::max(2L, width);
        if (precision >= 0) item = std::min(item, precision);
        break;
      case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
        // The type read must be the one the caller passed, as va_arg with another size could put
        // the following arguments out of step. h and hh need no case, since such values arrive as
        // int.
        if (longs >= 2) (void)va_arg(args, long long);
        else if (longs == 1) (void)va_arg(args, long);
        else if (sized) (void)va_arg(args, size_t);
        else (void)va_arg(args, int);
        item = std::max(32L, wp);
        break;
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        if (longs >= 2) (void)va_arg(args, long double);
        else (void)va_arg(args, double);
        item = std::max(128L, wp);
        break;
      case 'p':
        (void)va_arg(args, void*);
        item = std::max(32L, wp);
        break;
      case 'n':
        (void)va_arg(args, void*);
        break;
      default:
        // A format that ends right after a % lands here as well, before the loop could step past
        // the terminator.
        return -1;
    }
    total += item;
  }
  return total;
}

}  // namespace

void CKZLString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

// Measures the exact output with vsnprintf and reserves the larger of that and the estimate. The
// text is formatted into a buffer other than the current one, so arguments may point into it.
void CKZLString::FormatV(const char* format, va_list args) {
  if (!format) format = "";
  // A va_list can be walked only once, so both measurements get a copy and args itself is left for
  // the final formatting.
  va_list measureArgs, estimateArgs;
  va_copy(measureArgs, args);
  const int exact = std::vsnprintf(nullptr, 0, format, measureArgs);
  va_end(measureArgs);
  if (exact < 0) {
    Empty();
    return;
  }
  va_copy(estimateArgs, args);
  const long estimate = estimateFormat(format, estimateArgs);
  va_end(estimateArgs);
  long reserve = std::max<long>(exact, estimate);
  // The estimate is dropped when it would not fit an int with its terminator; exact is an int
  // already.
  if (reserve > INT32_MAX - 1) reserve = exact;

  // Below 1024 the terminator still fits in local. On a new string, Format("%d", 7) needs 1 and
  // reserves 32, so it takes the path below; a second such call finds 32 allocated and reuses the
  // block.
  if (m_nAllocLength >= reserve && exact < 1024) {
    char local[1024];
    std::vsnprintf(local, sizeof local, format, args);
    AssignCopy(exact, local);
    return;
  }
  CKZLString fresh;
  fresh.AllocBuffer(int(reserve));
  std::vsnprintf(fresh.m_pchData, size_t(reserve) + 1, format, args);
  // AllocBuffer left the reserved size as the length.
  fresh.m_nDataLength = exact;
  SafeDelete();
  m_pchData = fresh.m_pchData;
  m_nDataLength = fresh.m_nDataLength;
  m_nAllocLength = fresh.m_nAllocLength;
  fresh.Init();
}
