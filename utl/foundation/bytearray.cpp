// CKZLByteArray over the shared array algorithms.
#include "vrnk/bytearray.h"

#include "arraystore.h"

// Holds a growable run of bytes in one heap block that the destructor frees. Changes of size and
// bulk copies go through store(), which hands the four fields to the shared array code for the
// length of one call or method, while GetAt and ElementAt check the index and touch the block
// directly. Add, SetAt and the copying members are built on these.
vrnk::ArrayStore<unsigned char> CKZLByteArray::store() { return {m_pData, m_nSize, m_nMaxSize, m_nGrowBy}; }

CKZLByteArray::CKZLByteArray() : m_pData(nullptr), m_nSize(0), m_nMaxSize(0), m_nGrowBy(0) {}

CKZLByteArray::CKZLByteArray(const unsigned char* bytes, int n)
    : m_pData(nullptr), m_nSize(0), m_nMaxSize(0), m_nGrowBy(0) {
  // A null pointer or a count of zero or less leaves the array empty, with no block.
  if (bytes && n > 0) store().copy(bytes, n);
}

CKZLByteArray::CKZLByteArray(const CKZLByteArray& other)
    : CKZLObject(other), m_pData(nullptr), m_nSize(0), m_nMaxSize(0), m_nGrowBy(0) {
  Copy(other);
}

CKZLByteArray& CKZLByteArray::operator=(const CKZLByteArray& other) {
  Copy(other);
  return *this;
}

CKZLByteArray::~CKZLByteArray() { KZLmemFree(m_pData); }

void CKZLByteArray::SetSize(int newSize, int growBy) {
  vrnk::ArrayStore<unsigned char> s = store();
  // The growth step is set first, so that setSize already works with it.
  s.setGrowBy(growBy);
  s.setSize(newSize);
}

void CKZLByteArray::FreeExtra() { store().freeExtra(); }
void CKZLByteArray::RemoveAll() { store().setSize(0); }

unsigned char CKZLByteArray::GetAt(int index) const {
  if (index < 0 || index >= m_nSize) vrnk::throwVerification();
  return m_pData[index];
}

void CKZLByteArray::SetAt(int index, unsigned char element) { ElementAt(index) = element; }

unsigned char& CKZLByteArray::ElementAt(int index) {
  if (index < 0 || index >= m_nSize) vrnk::throwVerification();
  return m_pData[index];
}

void CKZLByteArray::SetAtGrow(int index, unsigned char element) { store().setAtGrow(index, element); }

int CKZLByteArray::Add(unsigned char element) {
  // The old size is the new element's index: with 3 elements, Add stores at 3 and returns 3.
  const int index = m_nSize;
  SetAtGrow(index, element);
  return index;
}

void CKZLByteArray::InsertAt(int index, unsigned char element, int count) {
  store().insertAt(index, element, count);
}

void CKZLByteArray::InsertAt(int index, const CKZLByteArray& other) {
  store().insertAt(index, other.m_pData, other.m_nSize);
}

void CKZLByteArray::RemoveAt(int index, int count) { store().removeAt(index, count); }

void CKZLByteArray::Copy(const CKZLByteArray& other) { store().copy(other.m_pData, other.m_nSize); }

int CKZLByteArray::Append(const CKZLByteArray& other) {
  return store().append(other.m_pData, other.m_nSize);
}
