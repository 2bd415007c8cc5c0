// CKZLByteArray: a growable array of bytes, indexed from 0, with the growth rule of CKZLPtrArray.
// Copies hold bytes of their own. Not locked: used by one thread at a time.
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

class VRNK_EXPORT CKZLByteArray : public CKZLObject {
 public:
  CKZLByteArray();
  // An array holding the n bytes at bytes (none when n <= 0 or bytes is null).
  CKZLByteArray(const unsigned char* bytes, int n);
  CKZLByteArray(const CKZLByteArray& other);
  CKZLByteArray& operator=(const CKZLByteArray& other);
  ~CKZLByteArray() override;

  int GetSize() const { return m_nSize; }
  int GetUpperBound() const { return m_nSize - 1; }
  // As CKZLPtrArray::SetSize.
  void SetSize(int newSize, int growBy = -1);
  void FreeExtra();
  void RemoveAll();

  // The bytes; null while the array has no storage. Valid until the array next grows.
  unsigned char* GetData() { return m_pData; }
  const unsigned char* GetData() const { return m_pData; }

  // Checked access: an index below 0 or at or above the size raises "5501".
  unsigned char GetAt(int index) const;
  void SetAt(int index, unsigned char element);
  unsigned char& ElementAt(int index);
  unsigned char operator[](int index) const { return GetAt(index); }
  unsigned char& operator[](int index) { return ElementAt(index); }

  void SetAtGrow(int index, unsigned char element);
  int Add(unsigned char element);
  void InsertAt(int index, unsigned char element, int count = 1);
  void InsertAt(int index, const CKZLByteArray& other);
  void RemoveAt(int index, int count = 1);

  // Becomes a copy of other's bytes.
  void Copy(const CKZLByteArray& other);
  // Appends other's bytes (other may be this array); returns the old size.
  int Append(const CKZLByteArray& other);

 private:
  vrnk::ArrayStore<unsigned char> store();

  unsigned char* m_pData;
  int m_nSize;
  int m_nMaxSize;
  int m_nGrowBy;
};
