// CKZLMapWordToPtr and CKZLContainer.
#include "vrnk/mapwordtoptr.h"

#include "nodeblocks.h"

namespace {
// The start position: not an entry, only "begin at the first bucket".
POSITION beforeFirst() { return reinterpret_cast<POSITION>(intptr_t(-1)); }
}  // namespace

// A blockSize below 1 becomes 1, so NewAssoc gets at least one record from a new block. No table
// is allocated here; operator[] makes it at the first insertion.
CKZLMapWordToPtr::CKZLMapWordToPtr(int blockSize)
    : m_pHashTable(nullptr),
      m_nHashTableSize(kDefaultHashTableSize),
      m_nCount(0),
      m_pFreeList(nullptr),
      m_pBlocks(nullptr),
      m_nBlockSize(blockSize < 1 ? 1 : blockSize) {}

CKZLMapWordToPtr::~CKZLMapWordToPtr() { RemoveAll(); }

// The size may change only while the map is empty, because an entry's bucket is its hash modulo
// the size. With allocNow at 0 the table stays null and operator[] allocates it later.
void CKZLMapWordToPtr::InitHashTable(unsigned int size, int allocNow) {
  if (size == 0 || m_nCount > 0) vrnk::throwVerification();
  // The product is formed in 64 bits because KZLmemAlloc takes a 32-bit size. With 8-byte
  // pointers, 536870912 buckets need 4294967296 bytes, one more than fits.
  if (uint64_t(size) * sizeof(CAssoc*) > UINT32_MAX) vrnk::throwNoMemory();
  CAssoc** table = nullptr;
  if (allocNow) {
    table = static_cast<CAssoc**>(KZLmemAlloc(uint32_t(size * sizeof(CAssoc*))));
    if (!table) vrnk::throwNoMemory();
  }
  // The old table goes after the new one is in hand, so a failed allocation leaves the map
  // unchanged.
  KZLmemFree(m_pHashTable);
  m_pHashTable = table;
  m_nHashTableSize = size;
}

// Entries live inside the blocks, so freeing the chain releases them together, and the free list
// must be dropped with it. The objects that the values point to are left alone, and the table size
// is kept.
void CKZLMapWordToPtr::RemoveAll() {
  KZLmemFree(m_pHashTable);
  m_pHashTable = nullptr;
  vrnk::NodeBlock::freeChain(m_pBlocks);
  m_pFreeList = nullptr;
  m_nCount = 0;
}

CKZLMapWordToPtr::CAssoc* CKZLMapWordToPtr::NewAssoc() {
  if (!m_pFreeList) {
    auto* block = vrnk::NodeBlock::create(m_pBlocks, m_nBlockSize, sizeof(CAssoc));
    auto* entries = static_cast<CAssoc*>(block->records());
    // Counting down makes the list hand records out in ascending order: with a block size of 3 it
    // reads 0, 1, 2.
    for (int i = m_nBlockSize - 1; i >= 0; --i) {
      entries[i].pNext = m_pFreeList;
      m_pFreeList = &entries[i];
    }
  }
  CAssoc* fresh = m_pFreeList;
  m_pFreeList = fresh->pNext;
  fresh->pNext = nullptr;
  fresh->nHashValue = 0;
  fresh->key = 0;
  fresh->value = nullptr;
  ++m_nCount;
  return fresh;
}

// The entry must already be out of its bucket. Freeing the last one releases the table and blocks
// too, so callers must touch neither afterwards.
void CKZLMapWordToPtr::FreeAssoc(CAssoc* assoc) {
  assoc->pNext = m_pFreeList;
  m_pFreeList = assoc;
  if (--m_nCount == 0) RemoveAll();
}

// The hash is set even when there is no table, since operator[] uses it after creating one of the
// same size.
CKZLMapWordToPtr::CAssoc* CKZLMapWordToPtr::GetAssocAt(uint32_t key, unsigned int& hash) const {
  hash = HashKey(key) % m_nHashTableSize;
  if (!m_pHashTable) return nullptr;
  for (CAssoc* assoc = m_pHashTable[hash]; assoc; assoc = assoc->pNext)
    if (assoc->key == key) return assoc;
  return nullptr;
}

int CKZLMapWordToPtr::Lookup(uint32_t key, void*& value) const {
  unsigned int hash;
  const CAssoc* assoc = GetAssocAt(key, hash);
  if (!assoc) return 0;
  value = assoc->value;
  return 1;
}

void*& CKZLMapWordToPtr::operator[](uint32_t key) {
  unsigned int hash;
  if (CAssoc* found = GetAssocAt(key, hash)) return found->value;
  if (!m_pHashTable) InitHashTable(m_nHashTableSize, 1);
  CAssoc* fresh = NewAssoc();
  fresh->nHashValue = hash;
  fresh->key = key;
  fresh->pNext = m_pHashTable[hash];
  m_pHashTable[hash] = fresh;
  return fresh->value;
}

int CKZLMapWordToPtr::RemoveKey(uint32_t key) {
  if (!m_pHashTable) return 0;
  const unsigned int hash = HashKey(key) % m_nHashTableSize;
  // Walking the address of the link, not the entry, lets the first entry of a bucket be unlinked
  // like a later one.
  for (CAssoc** link = &m_pHashTable[hash]; *link; link = &(*link)->pNext) {
    if ((*link)->key == key) {
      CAssoc* removed = *link;
      *link = removed->pNext;
      FreeAssoc(removed);
      return 1;
    }
  }
  return 0;
}

POSITION CKZLMapWordToPtr::GetStartPosition() const { return m_nCount ? beforeFirst() : nullptr; }

// pos names the entry to return now and is moved on before returning, so that entry may be removed
// before the next call. It becomes null after the last entry.
void CKZLMapWordToPtr::GetNextAssoc(POSITION& pos, uint32_t& key, void*& value) const {
  if (!pos || !m_pHashTable) vrnk::throwVerification();
  const CAssoc* assoc = nullptr;
  if (pos == beforeFirst()) {
    for (unsigned int bucket = 0; bucket < m_nHashTableSize && !assoc; ++bucket)
      assoc = m_pHashTable[bucket];
    if (!assoc) vrnk::throwVerification();
  } else {
    assoc = static_cast<const CAssoc*>(pos);
  }
  const CAssoc* next = assoc->pNext;
  for (unsigned int bucket = assoc->nHashValue + 1; !next && bucket < m_nHashTableSize; ++bucket)
    next = m_pHashTable[bucket];
  pos = const_cast<CAssoc*>(next);
  key = assoc->key;
  value = assoc->value;
}

// The id advances after the store, so an exception from operator[] does not use it up. When
// m_nextId is 0, nothing is stored and 0 is returned.
uint32_t CKZLContainer::add(void* object) {
  if (m_nextId == 0) return 0;
  const uint32_t id = m_nextId;
  (*this)[id] = object;
  ++m_nextId;
  return id;
}
