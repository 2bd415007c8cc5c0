// CKZLPtrArray: a growable array of untyped pointers, indexed from 0. The array never owns what its
// elements point to. Not locked: used by one thread at a time or under its owner's lock.
//
// Index errors raise CXVerification "5501" and leave the array unchanged; a failed allocation raises
// CXMemory "1502" and leaves it unchanged too.
#pragma once

#include "vrnk/export.h"
#include "vrnk/kzlobject.h"

namespace vrnk {
template <class T>
struct ArrayStore;
}

class VRNK_EXPORT CKZLPtrArray : public virtual CKZLObject {
 public:
  CKZLPtrArray();
  CKZLPtrArray(const CKZLPtrArray& other);
  CKZLPtrArray& operator=(const CKZLPtrArray& other);
  ~CKZLPtrArray() override;

  int GetSize() const { return m_nSize; }
  int GetUpperBound() const { return GetSize() - 1; }
  // growBy other than -1 replaces the growth step first (0, or a negative one: automatic, an eighth
  // of the size between 4 and 1024 elements). Growing zero-fills the new elements; shrinking keeps
  // the storage; 0 frees it. A negative size raises "5501".
  void SetSize(int newSize, int growBy = -1);
  // Moves the elements into storage of exactly their number.
  void FreeExtra();
  void RemoveAll();

  // Checked access: an index below 0 or at or above the size raises "5501".
  void* GetAt(int index) const;
  void SetAt(int index, void* element);
  void*& ElementAt(int index);
  void* operator[](int index) const { return GetAt(index); }
  void*& operator[](int index) { return ElementAt(index); }

  // Grows to index + 1 elements first when needed (the new ones in between are null).
  void SetAtGrow(int index, void* element);
  // Appends; returns the new element's index.
  int Add(void* element);
  // count copies of element before index (past the end: the array grows to index + count first).
  void InsertAt(int index, void* element, int count = 1);
  // The elements of other, in order, before index; other may be this array.
  void InsertAt(int index, const CKZLPtrArray& other);
  // Removes count elements from index, keeping the storage. A range outside the array raises "5501".
  void RemoveAt(int index, int count = 1);
  // Appends the elements of other in order; other may be this array.
  CKZLPtrArray& operator+=(const CKZLPtrArray& other);

 private:
  vrnk::ArrayStore<void*> store();

  void** m_pData;  // null while the array has no storage
  int m_nSize;     // elements in use
  int m_nMaxSize;  // slots allocated
  int m_nGrowBy;   // fixed growth step; 0: automatic
};
