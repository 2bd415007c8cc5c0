// CKZLPtrList: nodes from blocks, a free list for reuse.
#include "vrnk/ptrlist.h"

#include "nodeblocks.h"

// Keeps a doubly linked list of untyped pointers whose nodes come from blocks of m_nBlockSize
// nodes. NewNode takes nodes from a free list and FreeNode puts them back, so removing an element
// releases no memory; RemoveAll and the destructor give up the blocks. A POSITION is a node's
// address and must not be used once that node is removed. A block size below 1 becomes 1, so that
// a new block yields at least one node.
CKZLPtrList::CKZLPtrList(int blockSize)
    : m_pNodeHead(nullptr),
      m_pNodeTail(nullptr),
      m_nCount(0),
      m_pNodeFree(nullptr),
      m_pBlocks(nullptr),
      m_nBlockSize(blockSize < 1 ? 1 : blockSize) {}

CKZLPtrList::~CKZLPtrList() { vrnk::NodeBlock::freeChain(m_pBlocks); }

// Only null is caught here; the caller must pass the position of a node still in this list.
CKZLPtrList::CNode* CKZLPtrList::node(POSITION pos) {
  if (!pos) vrnk::throwVerification();
  return static_cast<CNode*>(pos);
}

// Sets the new node's own links but not its neighbours': the caller must point those, or the head
// and tail, at it.
CKZLPtrList::CNode* CKZLPtrList::NewNode(CNode* prev, CNode* next) {
  if (!m_pNodeFree) {
    auto* block = vrnk::NodeBlock::create(m_pBlocks, m_nBlockSize, sizeof(CNode));
    auto* nodes = static_cast<CNode*>(block->records());
    // Pushed from the last, so the block's first node is handed out first.
    for (int i = m_nBlockSize - 1; i >= 0; --i) {
      nodes[i].pNext = m_pNodeFree;
      m_pNodeFree = &nodes[i];
    }
  }
  CNode* fresh = m_pNodeFree;
  m_pNodeFree = fresh->pNext;
  fresh->pPrev = prev;
  fresh->pNext = next;
  fresh->data = nullptr;
  ++m_nCount;
  return fresh;
}

// Overwrites pNext to chain the node into the free list, so callers must have read the node's
// neighbours beforehand.
void CKZLPtrList::FreeNode(CNode* freed) {
  freed->pNext = m_pNodeFree;
  m_pNodeFree = freed;
  --m_nCount;
}

void*& CKZLPtrList::GetHead() {
  if (!m_pNodeHead) vrnk::throwVerification();
  return m_pNodeHead->data;
}

void* CKZLPtrList::GetHead() const { return const_cast<CKZLPtrList*>(this)->GetHead(); }

void*& CKZLPtrList::GetTail() {
  if (!m_pNodeTail) vrnk::throwVerification();
  return m_pNodeTail->data;
}

void* CKZLPtrList::GetTail() const { return const_cast<CKZLPtrList*>(this)->GetTail(); }

// Steps pos on before returning the element; after the last node pos is null, which ends a
// caller's loop.
void*& CKZLPtrList::GetNext(POSITION& pos) {
  CNode* at = node(pos);
  pos = at->pNext;
  return at->data;
}

void* CKZLPtrList::GetNext(POSITION& pos) const { return const_cast<CKZLPtrList*>(this)->GetNext(pos); }

void*& CKZLPtrList::GetPrev(POSITION& pos) {
  CNode* at = node(pos);
  pos = at->pPrev;
  return at->data;
}

void* CKZLPtrList::GetPrev(POSITION& pos) const { return const_cast<CKZLPtrList*>(this)->GetPrev(pos); }

void*& CKZLPtrList::GetAt(POSITION pos) { return node(pos)->data; }
void* CKZLPtrList::GetAt(POSITION pos) const { return node(pos)->data; }
void CKZLPtrList::SetAt(POSITION pos, void* element) { node(pos)->data = element; }

POSITION CKZLPtrList::AddHead(void* element) {
  CNode* fresh = NewNode(nullptr, m_pNodeHead);
  fresh->data = element;
  if (m_pNodeHead)
    m_pNodeHead->pPrev = fresh;
  else
    m_pNodeTail = fresh;
  m_pNodeHead = fresh;
  return fresh;
}

POSITION CKZLPtrList::AddTail(void* element) {
  CNode* fresh = NewNode(m_pNodeTail, nullptr);
  fresh->data = element;
  if (m_pNodeTail)
    m_pNodeTail->pNext = fresh;
  else
    m_pNodeHead = fresh;
  m_pNodeTail = fresh;
  return fresh;
}

// Pushing from the other's tail keeps its order: [3,4] put before [1,2] pushes 4, then 3, and
// gives [3,4,1,2].
void CKZLPtrList::AddHead(const CKZLPtrList& other) {
  // Walk back from the other's tail for its count taken first: other may be this list.
  CNode* at = other.m_pNodeTail;
  for (int n = other.m_nCount; n > 0; --n) {
    // Read before the push, because when other is this list AddHead gives the old head a new
    // pPrev.
    CNode* before = at->pPrev;
    AddHead(at->data);
    at = before;
  }
}

void CKZLPtrList::AddTail(const CKZLPtrList& other) {
  CNode* at = other.m_pNodeHead;
  // The count is fixed at the start, so adding a list to itself ends: [1,2] becomes [1,2,1,2]
  // instead of chasing its own new nodes.
  for (int n = other.m_nCount; n > 0; --n) {
    CNode* after = at->pNext;
    AddTail(at->data);
    at = after;
  }
}

void* CKZLPtrList::RemoveHead() {
  if (!m_pNodeHead) vrnk::throwVerification();
  CNode* old = m_pNodeHead;
  void* element = old->data;
  m_pNodeHead = old->pNext;
  if (m_pNodeHead)
    m_pNodeHead->pPrev = nullptr;
  else
    m_pNodeTail = nullptr;
  FreeNode(old);
  return element;
}

void* CKZLPtrList::RemoveTail() {
  if (!m_pNodeTail) vrnk::throwVerification();
  CNode* old = m_pNodeTail;
  void* element = old->data;
  m_pNodeTail = old->pPrev;
  if (m_pNodeTail)
    m_pNodeTail->pNext = nullptr;
  else
    m_pNodeHead = nullptr;
  FreeNode(old);
  return element;
}

// A null position means the front of the list here, whereas InsertAfter takes it as the end.
POSITION CKZLPtrList::InsertBefore(POSITION pos, void* element) {
  if (!pos) return AddHead(element);
  CNode* at = static_cast<CNode*>(pos);
  CNode* fresh = NewNode(at->pPrev, at);
  fresh->data = element;
  if (at->pPrev)
    at->pPrev->pNext = fresh;
  else
    m_pNodeHead = fresh;
  // Changed last, since the steps above still need the old predecessor.
  at->pPrev = fresh;
  return fresh;
}

POSITION CKZLPtrList::InsertAfter(POSITION pos, void* element) {
  if (!pos) return AddTail(element);
  CNode* at = static_cast<CNode*>(pos);
  CNode* fresh = NewNode(at, at->pNext);
  fresh->data = element;
  if (at->pNext)
    at->pNext->pPrev = fresh;
  else
    m_pNodeTail = fresh;
  at->pNext = fresh;
  return fresh;
}

// An end node has no neighbour on that side, so the head or tail moves instead. For a sole node
// both first branches run and leave head and tail null.
void CKZLPtrList::RemoveAt(POSITION pos) {
  CNode* old = node(pos);
  if (old == m_pNodeHead)
    m_pNodeHead = old->pNext;
  else
    old->pPrev->pNext = old->pNext;
  if (old == m_pNodeTail)
    m_pNodeTail = old->pPrev;
  else
    old->pNext->pPrev = old->pPrev;
  FreeNode(old);
}

void CKZLPtrList::RemoveAll() {
  vrnk::NodeBlock::freeChain(m_pBlocks);
  // The free list pointed into the released blocks too, so it must be dropped along with the head
  // and tail.
  m_pNodeHead = m_pNodeTail = m_pNodeFree = nullptr;
  m_nCount = 0;
}

// Walks from the head, so the cost grows with the index: index 2 takes two steps. An index outside
// the list gives null, not an exception.
POSITION CKZLPtrList::FindIndex(int index) const {
  if (index < 0 || index >= m_nCount) return nullptr;
  CNode* at = m_pNodeHead;
  while (index--) at = at->pNext;
  return at;
}

// The search begins behind startAfter, so passing the last match finds the next one. Elements are
// compared as pointers, not by what they point to.
POSITION CKZLPtrList::Find(void* element, POSITION startAfter) const {
  CNode* at = startAfter ? static_cast<CNode*>(startAfter)->pNext : m_pNodeHead;
  for (; at; at = at->pNext)
    if (at->data == element) return at;
  return nullptr;
}
