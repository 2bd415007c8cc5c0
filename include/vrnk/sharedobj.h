// Objects shared by reference count and aged by their last use, and a list of such objects with
// visitor-style counters and finders, with which an owner counts its old or unreferenced objects,
// finds one equal to a probe and picks unreferenced ones. Nothing here locks; a list and its objects
// are used by one thread at a time or under their owner's lock.
#pragma once

#include <cstdint>

#include "vrnk/export.h"
#include "vrnk/kzlobject.h"
#include "vrnk/ptrlist.h"

// The last-use stamp: seconds since 1996-05-11 00:00:00 UTC.
class VRNK_EXPORT CKZLAgedObj : public virtual CKZLObject {
 public:
  CKZLAgedObj() : m_stamp(0) { Use(); }
  CKZLAgedObj(const CKZLAgedObj& other) : CKZLObject(other), m_stamp(other.m_stamp) {}
  CKZLAgedObj& operator=(const CKZLAgedObj& other) {
    m_stamp = other.m_stamp;
    return *this;
  }

  // Stamps the object now.
  void Use();
  // Seconds since the stamp (0 while the clock stands before it).
  uint32_t GetAge() const;

  // Seconds between 1970-01-01 and 1996-05-11, both at 00:00:00 UTC.
  static constexpr int64_t kEpochOffset = 0x3193D880;

 private:
  uint32_t m_stamp;
};

// Reference counts. A new object holds its creator's reference (refs 1); DeleteRef never deletes,
// deleting the object is its owner's decision.
class VRNK_EXPORT CKZLSharedObj : public virtual CKZLObject {
 public:
  CKZLSharedObj() : m_nRefs(1), m_nMostRefs(0), m_nTotalRefs(0) {}
  CKZLSharedObj(const CKZLSharedObj& other)
      : CKZLObject(other),
        m_nRefs(other.m_nRefs),
        m_nMostRefs(other.m_nMostRefs),
        m_nTotalRefs(other.m_nTotalRefs) {}
  CKZLSharedObj& operator=(const CKZLSharedObj& other) {
    m_nRefs = other.m_nRefs;
    m_nMostRefs = other.m_nMostRefs;
    m_nTotalRefs = other.m_nTotalRefs;
    return *this;
  }

  // 0 when other counts as equal to this object.
  virtual int compare(const CKZLSharedObj& other) const = 0;
  virtual int operator==(const CKZLSharedObj& other) const { return compare(other) == 0 ? 1 : 0; }
  virtual int operator!=(const CKZLSharedObj& other) const { return compare(other) != 0 ? 1 : 0; }

  // refs + 1, counted in the total and the highest count; returns the new refs.
  uint32_t AddRef();
  // refs - 1; returns the new refs.
  uint32_t DeleteRef();
  uint32_t GetNumRefs() const { return m_nRefs; }
  uint32_t GetMostRefs() const { return m_nMostRefs; }
  uint32_t GetTotalRefs() const { return m_nTotalRefs; }

 private:
  uint32_t m_nRefs;
  uint32_t m_nMostRefs;  // highest refs reached through AddRef
  uint32_t m_nTotalRefs;  // AddRef calls
};

// A shared object whose age counts from the moment its last reference was dropped.
class VRNK_EXPORT CKZLAgedSharedObj : public CKZLAgedObj, public CKZLSharedObj {
 public:
  // Restamps when the last reference goes, then drops it.
  uint32_t DeleteRef();
};

class CKZLObjListIterator;
class CKZLObjListSortEvaluator;

// A list of CKZLAgedSharedObj pointers (store each as a CKZLAgedSharedObj*, converted before it
// becomes a void*), newest addition first. The list does not own its elements.
class VRNK_EXPORT CKZLObjList : public virtual CKZLPtrList {
 public:
  CKZLObjList() : CKZLPtrList(10) {}

  // Inserts at the head.
  void Add(void* element) { AddHead(element); }
  // Unlinks the first node holding element; nothing when absent.
  void Remove(void* element);
  // evaluate for each element, head to tail.
  void Apply(CKZLObjListIterator& iterator);
  // Reorders without comparing: with the evaluator's keep-order flag set the order stays, with it
  // clear the list ends reversed. Kept: the evaluator is never called, because callers may rely
  // on the order this gives (the oldest-unused finder picks by it).
  void Sort(CKZLObjListSortEvaluator& evaluator);
};

// The visitor CKZLObjList::Apply calls for each element.
class VRNK_EXPORT CKZLObjListIterator : public virtual CKZLObject {
 public:
  virtual void evaluate(void* element) = 0;
};

class VRNK_EXPORT CKZLObjListSortEvaluator : public virtual CKZLObject {
 public:
  explicit CKZLObjListSortEvaluator(int keepOrder = 0) : m_keepOrder(keepOrder) {}
  virtual int compare(void* a, void* b) = 0;
  int keepOrder() const { return m_keepOrder; }

 private:
  int m_keepOrder;
};

// a's age minus b's age.
class VRNK_EXPORT AgeSortEvaluator : public CKZLObjListSortEvaluator {
 public:
  explicit AgeSortEvaluator(int keepOrder = 0) : CKZLObjListSortEvaluator(keepOrder) {}
  int compare(void* a, void* b) override;
};

// Counters: GetCount applies the counter to the list and returns its count, which is not reset
// between calls (use a fresh counter for each count). An object is old when its age is above the
// limit.
class VRNK_EXPORT OldObjCounter : public CKZLObjListIterator {
 public:
  explicit OldObjCounter(uint32_t ageLimit) : m_count(0), m_ageLimit(ageLimit) {}
  void evaluate(void* element) override;
  int GetCount(CKZLObjList* list);

 private:
  int m_count;
  uint32_t m_ageLimit;
};

class VRNK_EXPORT UnusedObjCounter : public CKZLObjListIterator {
 public:
  UnusedObjCounter() : m_count(0) {}
  void evaluate(void* element) override;
  int GetCount(CKZLObjList* list);

 private:
  int m_count;
};

class VRNK_EXPORT OldUnusedObjCounter : public CKZLObjListIterator {
 public:
  explicit OldUnusedObjCounter(uint32_t ageLimit) : m_ageLimit(ageLimit), m_count(0) {}
  void evaluate(void* element) override;
  int GetCount(CKZLObjList* list);

 private:
  uint32_t m_ageLimit;
  int m_count;
};

// The last element, head to tail, that the probe's operator== finds equal.
class VRNK_EXPORT ObjFinder : public CKZLObjListIterator {
 public:
  explicit ObjFinder(CKZLSharedObj* probe) : m_match(nullptr), m_probe(probe) {}
  void evaluate(void* element) override;
  // Null when none matched.
  CKZLSharedObj* GetMatch(CKZLObjList* list);

 private:
  CKZLSharedObj* m_match;
  CKZLSharedObj* m_probe;
};

// Up to limit unreferenced elements. The constructor sorts the list with a clear keep-order flag,
// which reverses it, and makes the result list; GetList hands that list to the caller, who deletes
// it (a copied finder shares it). Kept: the finder reverses the caller's list and picks in that
// order rather than by age, because callers may rely on the list's new order and on the picks.
class VRNK_EXPORT OldestUnusedFinder : public CKZLObjListIterator {
 public:
  OldestUnusedFinder(CKZLObjList* list, int limit);
  void evaluate(void* element) override;
  CKZLPtrList* GetList(CKZLObjList* list);

 private:
  CKZLPtrList* m_result;
  int m_limit;
  int m_found;
};
