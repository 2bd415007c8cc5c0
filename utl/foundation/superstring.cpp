// DE_SUPERPTR and CKZLSuperstring. Counts and capacities are 16-bit fields; every growth is computed
// in 32 bits and stops at DE_SUPERPTR::kMaxCount, so no index or size wraps.
#include "vrnk/superstring.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "vrnk/exceptions.h"
#include "platform/text.h"

namespace {

// Keeps an ordered list of null-terminated strings, each a heap copy made with KZLmemAlloc.
// CKZLSuperstring holds a DE_SUPERPTR, a growing pointer array indexed from 1, and creates it at
// the first Add(). An empty list is held as a null m_pList: Add(), Delete() and Clear() restore
// that when no string is left, and the readers test for it first. Deleting one entry of the array
// frees its string, but the array's destructor frees only the pointer table, so Clear() must free
// the strings before it deletes the array.
unsigned char emptyText[1] = {0};

const char* text(const void* p) { return static_cast<const char*>(p); }

}  // namespace

// ---- DE_SUPERPTR ----------------------------------------------------------------------------

DE_SUPERPTR::DE_SUPERPTR(short growBy)
    : m_ppData(nullptr), m_growBy(growBy < 1 ? short(1) : growBy), m_capacity(0), m_count(0) {}

DE_SUPERPTR::~DE_SUPERPTR() { KZLmemFree(m_ppData); }

void* DE_SUPERPTR::GetPtr(short index) const {
  return index >= 1 && index <= m_count ? m_ppData[index - 1] : nullptr;
}

// Inserts before position index, or appends when index lies outside 1..m_count, as 0 does. The
// result is the new count; an unchanged count is the only sign of failure, and p then still
// belongs to the caller.
short DE_SUPERPTR::AddPtr(void* p, short index) {
  if (m_count >= kMaxCount) return m_count;
  if (m_count + 1 > m_capacity) {
    const int capacity = std::min<int>(m_capacity + m_growBy, kMaxCount);
    void* grown = KZLmemRealloc(m_ppData, uint32_t(capacity) * sizeof(void*));
    if (!grown) return m_count;
    m_ppData = static_cast<void**>(grown);
    m_capacity = short(capacity);
  }
  if (index >= 1 && index <= m_count) {
    std::memmove(m_ppData + index, m_ppData + index - 1, size_t(m_count - index + 1) * sizeof(void*));
    m_ppData[index - 1] = p;
  } else {
    m_ppData[m_count] = p;
  }
  return ++m_count;
}

short DE_SUPERPTR::FindPtr(void* p) const {
  for (short i = 0; i < m_count; ++i)
    if (m_ppData[i] == p) return short(i + 1);
  return 0;
}

short DE_SUPERPTR::Delete(short index) {
  if (index < 1 || index > m_count) return m_count;
  KZLmemFree(m_ppData[index - 1]);
  std::memmove(m_ppData + index - 1, m_ppData + index, size_t(m_count - index) * sizeof(void*));
  m_ppData[--m_count] = nullptr;
  // Shrinks only when more than two growth steps lie idle, so that adds and deletes near a
  // boundary do not reallocate each time. With m_growBy 32, capacity 96 and count 31, the slack of
  // 65 exceeds 64 and the capacity becomes 63.
  if (2 * m_growBy < m_capacity - m_count) {
    const int capacity = m_count + m_growBy;
    // A failed shrink keeps the larger array, which stays valid.
    if (void* shrunk = KZLmemRealloc(m_ppData, uint32_t(capacity) * sizeof(void*))) {
      m_ppData = static_cast<void**>(shrunk);
      m_capacity = short(capacity);
    }
  }
  return m_count;
}

// ---- CKZLSuperstring ------------------------------------------------------------------------

CKZLSuperstring::CKZLSuperstring() : m_pList(nullptr) {}

CKZLSuperstring::CKZLSuperstring(const CKZLSuperstring& other) : CKZLObject(other), m_pList(nullptr) {
  copyFrom(other);
}

CKZLSuperstring& CKZLSuperstring::operator=(const CKZLSuperstring& other) {
  if (this != &other) {
    Clear();
    copyFrom(other);
  }
  return *this;
}

CKZLSuperstring::~CKZLSuperstring() { Clear(); }

// A failed copy empties this list before the throw, because the destructor does not run when the
// copy constructor throws. In operator= the former strings are gone by then.
void CKZLSuperstring::copyFrom(const CKZLSuperstring& other) {
  if (Add(&other) != 0) {
    Clear();
    throw CXMemory(EH_CODE_1502);
  }
}

unsigned short CKZLSuperstring::Add(const unsigned char* s) {
  if (!s) return 1;
  if (!m_pList) {
    m_pList = new DE_SUPERPTR(32);
    if (!m_pList) return 1;
  }
  const size_t size = std::strlen(text(s)) + 1;
  void* copy = size <= UINT32_MAX ? KZLmemAlloc(uint32_t(size)) : nullptr;
  const short before = m_pList->GetCount();
  if (copy) {
    std::memcpy(copy, s, size);
    if (m_pList->AddPtr(copy, 0) != before) return 0;
    KZLmemFree(copy);
  }
  // A list made for this very string is released again, so m_pList stays null while nothing is
  // stored.
  if (before == 0) Clear();
  return 1;
}

// A string that cannot be added does not stop the loop: the later ones are still tried, and the
// result becomes 1.
unsigned short CKZLSuperstring::Add(const CKZLSuperstring* other) {
  if (!other || !other->m_pList) return 0;
  // Take the count first: other may be this list, which grows as we go.
  const short count = other->m_pList->GetCount();
  unsigned short result = 0;
  for (short i = 1; i <= count; ++i)
    result |= Add(static_cast<const unsigned char*>(other->m_pList->GetPtr(i)));
  return result;
}

unsigned short CKZLSuperstring::Delete(short index) {
  // The array's Delete() returns the remaining count; an index out of range leaves it unchanged
  // and above 0, so Clear() runs only after the last string goes.
  if (m_pList && m_pList->Delete(index) == 0) Clear();
  return 0;
}

unsigned short CKZLSuperstring::Delete(const unsigned char* s) {
  if (const unsigned short index = GetStringOffset(s)) Delete(short(index));
  return 0;
}

unsigned short CKZLSuperstring::GetStringCount() const {
  return m_pList ? static_cast<unsigned short>(m_pList->GetCount()) : 0;
}

// Null means the list is empty, while a bad index in a list with strings yields the shared empty
// text. GetString() therefore fails only on an empty list.
unsigned char* CKZLSuperstring::GetStringPtr(unsigned short index) const {
  if (!m_pList || m_pList->GetCount() == 0) return nullptr;
  if (index == 0 || index > m_pList->GetCount()) return emptyText;
  return static_cast<unsigned char*>(m_pList->GetPtr(short(index)));
}

unsigned short CKZLSuperstring::GetString(unsigned short index, unsigned char* buffer) const {
  const unsigned char* s = GetStringPtr(index);
  if (!s) return 1;
  std::strcpy(reinterpret_cast<char*>(buffer), text(s));
  return 0;
}

unsigned short CKZLSuperstring::GetStringOffset(const unsigned char* s) const {
  if (!m_pList || !s) return 0;
  for (short i = 1; i <= m_pList->GetCount(); ++i)
    if (platform::compareNoCase(text(m_pList->GetPtr(i)), text(s)) == 0)
      return static_cast<unsigned short>(i);
  return 0;
}

unsigned short CKZLSuperstring::GetSize() const {
  uint64_t size = 4;
  if (m_pList)
    for (short i = 1; i <= m_pList->GetCount(); ++i) size += std::strlen(text(m_pList->GetPtr(i))) + 1;
  // Two strings "ab" and "c" give 4 + 3 + 2 = 9; totals above 65535 are reported as 65535.
  return static_cast<unsigned short>(std::min<uint64_t>(size, UINT16_MAX));
}

unsigned short CKZLSuperstring::Clear() {
  if (m_pList) {
    for (short i = 0; i < m_pList->m_count; ++i) KZLmemFree(m_pList->m_ppData[i]);
    delete m_pList;
    m_pList = nullptr;
  }
  return 0;
}

void CKZLSuperstring::Sort(SORTMODE mode) {
  if (!m_pList || m_pList->GetCount() < 2) return;
  void** first = m_pList->m_ppData;
  void** last = first + m_pList->GetCount();
  if (mode != SORT_NUMERIC) {
    std::sort(first, last,
              [](void* a, void* b) { return platform::compare(text(a), text(b)) < 0; });
    return;
  }
  // Each string's value is read once; NaN sorts after every number so the order stays strict.
  struct Keyed {
    double value;
    void* string;
  };
  const short n = m_pList->GetCount();
  auto* keyed = static_cast<Keyed*>(KZLmemAlloc(uint32_t(n) * sizeof(Keyed)));
  // Thrown before any pointer moves, so the list keeps its strings and their order.
  if (!keyed) throw CXMemory(EH_CODE_1502);
  for (short i = 0; i < n; ++i) keyed[i] = {std::atof(text(first[i])), first[i]};
  std::sort(keyed, keyed + n, [](const Keyed& a, const Keyed& b) {
    if (std::isnan(a.value)) return false;
    return std::isnan(b.value) || a.value < b.value;
  });
  for (short i = 0; i < n; ++i) first[i] = keyed[i].string;
  KZLmemFree(keyed);
}

int CKZLSuperstring::operator==(const CKZLSuperstring& other) const {
  const unsigned short count = GetStringCount();
  if (count != other.GetStringCount()) return 0;
  for (unsigned short i = 1; i <= count; ++i)
    if (platform::compareNoCase(text(GetStringPtr(i)), text(other.GetStringPtr(i))) != 0) return 0;
  return 1;
}
