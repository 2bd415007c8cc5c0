// Aged and shared objects, the object list and its counters and finders.
#include "vrnk/sharedobj.h"

#include "arraystore.h"
#include "platform/clock.h"

namespace {

uint32_t now() { return uint32_t(platform::wallClockSeconds() - CKZLAgedObj::kEpochOffset); }

// Elements are stored as CKZLAgedSharedObj pointers.
CKZLAgedSharedObj* object(void* element) { return static_cast<CKZLAgedSharedObj*>(element); }

}  // namespace

// ---- aged and shared objects ----------------------------------------------------------------

void CKZLAgedObj::Use() { m_stamp = now(); }

// The unsigned difference is tested as signed: with a stamp of 100 and a clock at 90 it is -10, so
// the age is 0 seconds.
uint32_t CKZLAgedObj::GetAge() const {
  const uint32_t t = now();
  // A clock set back must not make every object look ancient.
  return int32_t(t - m_stamp) < 0 ? 0 : t - m_stamp;
}

// DeleteRef lowers m_nRefs alone, so the other two keep history: from zero, two AddRef, one
// DeleteRef and another AddRef leave 2 current, 3 total and 2 most.
uint32_t CKZLSharedObj::AddRef() {
  ++m_nRefs;
  ++m_nTotalRefs;
  if (m_nRefs > m_nMostRefs) m_nMostRefs = m_nRefs;
  return m_nRefs;
}

uint32_t CKZLSharedObj::DeleteRef() { return --m_nRefs; }

// The stamp is renewed just before the last reference goes, so the age of an unused object runs
// from its release. OldUnusedObjCounter builds on this.
uint32_t CKZLAgedSharedObj::DeleteRef() {
  if (GetNumRefs() == 1) Use();
  return CKZLSharedObj::DeleteRef();
}

// ---- the object list ------------------------------------------------------------------------

void CKZLObjList::Remove(void* element) {
  if (POSITION pos = Find(element)) RemoveAt(pos);
}

void CKZLObjList::Apply(CKZLObjListIterator& iterator) {
  // GetNext moves pos on before evaluate runs, so the walk no longer depends on the node being
  // visited.
  for (POSITION pos = GetHeadPosition(); pos;) iterator.evaluate(GetNext(pos));
}

void CKZLObjList::Sort(CKZLObjListSortEvaluator& evaluator) {
  const int n = GetCount();
  if (n < 2) return;
  // The copy is complete before any node moves, so a failed allocation leaves the list as it was.
  auto** snapshot = static_cast<void**>(KZLmemAlloc(uint32_t(n) * sizeof(void*)));
  if (!snapshot) vrnk::throwNoMemory();
  int i = 0;
  for (POSITION pos = GetHeadPosition(); pos;) snapshot[i++] = GetNext(pos);
  // Each element moves to the head in turn; the nodes are reused, so nothing allocates.
  for (i = 1; i <= n; ++i) {
    // For a list A, B, C, a true keepOrder() feeds C, B, A to the head and ends with A, B, C; a
    // false one ends with C, B, A.
    void* element = evaluator.keepOrder() ? snapshot[n - i] : snapshot[i - 1];
    RemoveAt(Find(element));
    AddHead(element);
  }
  KZLmemFree(snapshot);
}

int AgeSortEvaluator::compare(void* a, void* b) {
  // GetAge stays within INT32_MAX, so the difference converts cleanly: ages 5 and 8 give -3.
  return int(object(a)->GetAge() - object(b)->GetAge());
}

// ---- counters and finders -------------------------------------------------------------------

void OldObjCounter::evaluate(void* element) {
  if (object(element)->GetAge() > m_ageLimit) ++m_count;
}

// The count carries on from the current m_count, so a second call on the same counter adds to the
// first.
int OldObjCounter::GetCount(CKZLObjList* list) {
  list->Apply(*this);
  return m_count;
}

void UnusedObjCounter::evaluate(void* element) {
  if (object(element)->GetNumRefs() == 0) ++m_count;
}

int UnusedObjCounter::GetCount(CKZLObjList* list) {
  list->Apply(*this);
  return m_count;
}

void OldUnusedObjCounter::evaluate(void* element) {
  CKZLAgedSharedObj* o = object(element);
  if (o->GetNumRefs() == 0 && o->GetAge() > m_ageLimit) ++m_count;
}

int OldUnusedObjCounter::GetCount(CKZLObjList* list) {
  list->Apply(*this);
  return m_count;
}

void ObjFinder::evaluate(void* element) {
  CKZLSharedObj& candidate = *object(element);
  // The walk does not stop at a match, so the last equal element in the list wins.
  if (*m_probe == candidate) m_match = &candidate;
}

CKZLSharedObj* ObjFinder::GetMatch(CKZLObjList* list) {
  list->Apply(*this);
  return m_match;
}

OldestUnusedFinder::OldestUnusedFinder(CKZLObjList* list, int limit)
    : m_result(nullptr), m_limit(limit), m_found(0) {
  AgeSortEvaluator byAge(0);
  list->Sort(byAge);
  m_result = new CKZLPtrList(10);
  if (!m_result) vrnk::throwNoMemory();
}

void OldestUnusedFinder::evaluate(void* element) {
  // Takes unused objects in list order; a limit of zero or less collects nothing.
  if (m_found < m_limit && object(element)->GetNumRefs() == 0) {
    m_result->AddTail(element);
    ++m_found;
  }
}

CKZLPtrList* OldestUnusedFinder::GetList(CKZLObjList* list) {
  list->Apply(*this);
  return m_result;
}
