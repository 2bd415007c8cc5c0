// CKZLMapWordToPtr: a hash map from 32-bit keys to untyped pointers, with a fixed bucket count
// (17 unless InitHashTable sets another before the first insertion) and no rehashing. Entries come
// from blocks and are reused through a free list; when the last entry goes, the table and every
// block are freed. The map never owns what its values point to. Not locked.
//
// CKZLContainer: a map that issues the keys itself, 1, 2, 3 and so on.
#pragma once

#include <cstdint>

#include "vrnk/export.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlposition.h"

class VRNK_EXPORT CKZLMapWordToPtr : public CKZLObject {
 public:
  struct CAssoc {
    CAssoc* pNext;
    unsigned int nHashValue;  // the bucket this entry sits in
    uint32_t key;
    void* value;
  };

  static constexpr unsigned int kDefaultHashTableSize = 17;

  // blockSize: entries per block (below 1 counts as 1).
  explicit CKZLMapWordToPtr(int blockSize = 10);
  ~CKZLMapWordToPtr() override;
  CKZLMapWordToPtr(const CKZLMapWordToPtr&) = delete;
  CKZLMapWordToPtr& operator=(const CKZLMapWordToPtr&) = delete;

  int GetCount() const { return m_nCount; }
  int IsEmpty() const { return m_nCount == 0 ? 1 : 0; }
  unsigned int GetHashTableSize() const { return m_nHashTableSize; }
  // Sets the bucket count (allocating the table now when allocNow). Only for a map without
  // entries: a size of 0, or a map holding entries, raises CXVerification "5501" and changes nothing.
  void InitHashTable(unsigned int size, int allocNow = 1);

  unsigned int HashKey(uint32_t key) const { return key >> 4; }

  // 1 and the value when key is present, else 0.
  int Lookup(uint32_t key, void*& value) const;
  // The value of key, inserting an entry with a null value first when key is absent.
  // Raises CXMemory "1502" when no entry can be had.
  void*& operator[](uint32_t key);
  void SetAt(uint32_t key, void* value) { (*this)[key] = value; }
  // 1 when an entry was removed, else 0.
  int RemoveKey(uint32_t key);
  void RemoveAll();

  // A start position when the map has entries, else null. GetNextAssoc yields the entries by
  // bucket, each bucket newest first; pos becomes null after the last. A null pos raises "5501".
  POSITION GetStartPosition() const;
  void GetNextAssoc(POSITION& pos, uint32_t& key, void*& value) const;

 protected:
  CAssoc* NewAssoc();
  void FreeAssoc(CAssoc* assoc);
  CAssoc* GetAssocAt(uint32_t key, unsigned int& hash) const;

 private:
  CAssoc** m_pHashTable;  // null until the first insertion
  unsigned int m_nHashTableSize;
  int m_nCount;
  CAssoc* m_pFreeList;
  void* m_pBlocks;
  int m_nBlockSize;
};

class VRNK_EXPORT CKZLContainer : public CKZLMapWordToPtr {
 public:
  CKZLContainer() : m_nextId(1) {}

  // Stores object under the next id and returns the id. Once the ids have run out (the counter
  // wrapped to 0) stores nothing and returns 0.
  uint32_t add(void* object);
  // The object stored under id, null when none. Kept: asking for an absent id leaves an entry with
  // a null value behind, because callers may rely on the count that includes it; use Lookup for
  // ids from outside.
  void* locate(uint32_t id) { return (*this)[id]; }
  // 1 when an entry was removed, else 0.
  unsigned char remove(uint32_t id) { return RemoveKey(id) ? 1 : 0; }

 private:
  uint32_t m_nextId;
};
