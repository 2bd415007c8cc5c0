// CKZLPtrList: a doubly linked list of untyped pointers. Nodes come from blocks of blockSize nodes
// and are reused through a free list, so adding and removing rarely allocate; blocks are freed only
// by RemoveAll and the destructor. The list never owns what its elements point to. Positions are
// node pointers, valid until their node is removed. Not locked.
//
// An empty list's GetHead/GetTail/RemoveHead/RemoveTail and a null position given to the members
// that read or change a node raise CXVerification "5501"; a failed allocation raises CXMemory
// "1502". Either leaves the list unchanged.
#pragma once

#include "vrnk/export.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlposition.h"

class VRNK_EXPORT CKZLPtrList : public CKZLObject {
 public:
  struct CNode {
    CNode* pNext;
    CNode* pPrev;
    void* data;
  };

  // blockSize: nodes per block (below 1 counts as 1).
  explicit CKZLPtrList(int blockSize = 10);
  ~CKZLPtrList() override;
  CKZLPtrList(const CKZLPtrList&) = delete;
  CKZLPtrList& operator=(const CKZLPtrList&) = delete;

  int GetCount() const { return m_nCount; }
  int IsEmpty() const { return m_nCount == 0 ? 1 : 0; }

  void*& GetHead();
  void* GetHead() const;
  void*& GetTail();
  void* GetTail() const;
  POSITION GetHeadPosition() const { return m_pNodeHead; }
  POSITION GetTailPosition() const { return m_pNodeTail; }

  // The element at pos; pos moves to the next / previous node (null past the end).
  void*& GetNext(POSITION& pos);
  void* GetNext(POSITION& pos) const;
  void*& GetPrev(POSITION& pos);
  void* GetPrev(POSITION& pos) const;
  void*& GetAt(POSITION pos);
  void* GetAt(POSITION pos) const;
  void SetAt(POSITION pos, void* element);

  // New node at the front / back; returns its position.
  POSITION AddHead(void* element);
  POSITION AddTail(void* element);
  // All elements of other at the front (in their order) / at the back; other may be this list.
  void AddHead(const CKZLPtrList& other);
  void AddTail(const CKZLPtrList& other);

  void* RemoveHead();
  void* RemoveTail();
  // New node before / after pos; a null pos means AddHead / AddTail.
  POSITION InsertBefore(POSITION pos, void* element);
  POSITION InsertAfter(POSITION pos, void* element);
  // Unlinks the node at pos and keeps it for reuse.
  void RemoveAt(POSITION pos);
  // Forgets every node and frees every block.
  void RemoveAll();

  // Position of the node at a 0-based index; null outside 0..count - 1.
  POSITION FindIndex(int index) const;
  // First node after startAfter (from the head when null) holding element; null when none.
  POSITION Find(void* element, POSITION startAfter = nullptr) const;

 protected:
  CNode* NewNode(CNode* prev, CNode* next);
  void FreeNode(CNode* node);

 private:
  static CNode* node(POSITION pos);

  CNode* m_pNodeHead;
  CNode* m_pNodeTail;
  int m_nCount;
  CNode* m_pNodeFree;
  void* m_pBlocks;  // chain of node blocks, newest first
  int m_nBlockSize;
};
