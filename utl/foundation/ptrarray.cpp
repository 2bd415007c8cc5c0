// CKZLPtrArray over the shared array algorithms.
#include "vrnk/ptrarray.h"

#include "arraystore.h"

// Keeps a growable array of untyped pointers by lending its four fields to an ArrayStore, built
// afresh for each operation that resizes or shifts elements. Reads and replacements within the
// current size go straight to m_pData after a bounds check. The array owns its storage but not
// what the pointers refer to: the destructor frees the storage alone.
vrnk::ArrayStore<void*> CKZLPtrArray::store() { return {m_pData, m_nSize, m_nMaxSize, m_nGrowBy}; }

CKZLPtrArray::CKZLPtrArray() : m_pData(nullptr), m_nSize(0), m_nMaxSize(0), m_nGrowBy(0) {}

// The fields start empty so that append has a valid array to extend; the growth step is not copied
// from the other array.
CKZLPtrArray::CKZLPtrArray(const CKZLPtrArray& other)
    : CKZLObject(other), m_pData(nullptr), m_nSize(0), m_nMaxSize(0), m_nGrowBy(0) {
  store().append(other.m_pData, other.m_nSize);
}

// Append adds at the end, so the old elements must go first; on self-assignment that would empty
// the source.
CKZLPtrArray& CKZLPtrArray::operator=(const CKZLPtrArray& other) {
  if (this != &other) {
    RemoveAll();
    store().append(other.m_pData, other.m_nSize);
  }
  return *this;
}

CKZLPtrArray::~CKZLPtrArray() { KZLmemFree(m_pData); }

void CKZLPtrArray::SetSize(int newSize, int growBy) {
  vrnk::ArrayStore<void*> s = store();
  s.setGrowBy(growBy);
  s.setSize(newSize);
}

void CKZLPtrArray::FreeExtra() { store().freeExtra(); }
void CKZLPtrArray::RemoveAll() { store().setSize(0); }

void* CKZLPtrArray::GetAt(int index) const {
  if (index < 0 || index >= m_nSize) vrnk::throwVerification();
  return m_pData[index];
}

void CKZLPtrArray::SetAt(int index, void* element) { ElementAt(index) = element; }

void*& CKZLPtrArray::ElementAt(int index) {
  if (index < 0 || index >= m_nSize) vrnk::throwVerification();
  return m_pData[index];
}

void CKZLPtrArray::SetAtGrow(int index, void* element) { store().setAtGrow(index, element); }

// The old size is the new element's index: with 3 elements, Add stores at 3 and returns 3.
int CKZLPtrArray::Add(void* element) {
  const int index = m_nSize;
  SetAtGrow(index, element);
  return index;
}

void CKZLPtrArray::InsertAt(int index, void* element, int count) {
  store().insertAt(index, element, count);
}

void CKZLPtrArray::InsertAt(int index, const CKZLPtrArray& other) {
  store().insertAt(index, other.m_pData, other.m_nSize);
}

void CKZLPtrArray::RemoveAt(int index, int count) { store().removeAt(index, count); }

CKZLPtrArray& CKZLPtrArray::operator+=(const CKZLPtrArray& other) {
  store().append(other.m_pData, other.m_nSize);
  return *this;
}
