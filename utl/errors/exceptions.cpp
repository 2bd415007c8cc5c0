// The exception classes. Chains are copied and destroyed one error at a time, never recursively,
// so that a chain of any length (a long list of database warnings) costs no stack.
#include "vrnk/exceptions.h"

// ---- CXObject ----

CXObject::CXObject() : m_type(EX_OBJECT), m_pResource(nullptr), m_pNext(nullptr) { initialize(); }

// Delegating first leaves a complete single error with a null m_pNext, and only then is the rest
// of the chain copied onto it. If memory runs out in copyChain, the copy still holds this error
// and a shorter chain.
CXObject::CXObject(const CXObject& other) : CXObject(other, NodeOnly{}) {
  m_pNext = copyChain(other.m_pNext);
}

// Copies one error and leaves its successors behind. cloneNode() relies on this: copyChain links
// the nodes itself, and copying successors here would bring back recursion and duplicate the tail
// at each step.
CXObject::CXObject(const CXObject& other, NodeOnly)
    : CKZLObject(other),
      m_type(other.m_type),
      m_pResource(other.m_pResource),
      m_resourceItem(other.m_resourceItem),
      m_pNext(nullptr) {}

// The lookup fills the texts from the catalog entry whose prefix and code together equal category
// + code. With no catalog or no match, the object is still built, with its type set and its texts
// as default-constructed.
CXObject::CXObject(EXType type, const CKZLString& category, const CKZLString& code)
    : m_type(EX_OBJECT), m_pResource(nullptr), m_pNext(nullptr) {
  // Must come first: it sets m_pResource, which findResourceItem needs, and it resets m_type to
  // EX_OBJECT, so the caller's type can only be stored afterwards.
  initialize();
  m_type = type;
  findResourceItem(category, code);
}

// Looks the code up in the general category; the type stays EX_OBJECT, as initialize() left it.
CXObject::CXObject(const CKZLString& code)
    : m_type(EX_OBJECT), m_pResource(nullptr), m_pNext(nullptr) {
  initialize();
  findResourceItem(EH_GENERAL_CATEGORY, code);
}

// An error owns all its successors, so deleting the head of a chain deletes the whole chain.
// Pointers obtained from getNext() or linkNext() die with it.
CXObject::~CXObject() { finalize(); }

CXObject& CXObject::operator=(const CXObject& other) {
  if (this != &other) memberAssign(other);
  return *this;
}

// For constructors only: it overwrites m_pNext without deleting anything, so a chain already
// attached would be lost. The catalog pointer is borrowed, never deleted here, and is null when
// getInstance() has no catalog to give, for instance after the library's detach.
void CXObject::initialize() {
  m_type = EX_OBJECT;
  m_pNext = nullptr;
  m_pResource = CEHResource::getInstance();
}

// Clearing the pointer makes a second call do nothing, which matters because cleanup() may run
// before the destructor calls this again.
void CXObject::finalize() {
  deleteChain(m_pNext);
  m_pNext = nullptr;
}

void CXObject::cleanup() { finalize(); }

void CXObject::findResourceItem(const CKZLString& category, const CKZLString& code) {
  if (!m_pResource) return;
  // A lookup that fails for want of memory leaves the texts as they are: the error is still
  // raised with its class and whatever texts it has.
  try {
    // The key is the plain concatenation, with no separator; the catalog searches by its last four
    // characters and then compares prefix and code in full. The result is ignored: a miss leaves
    // m_resourceItem untouched, so the requested code is not recorded in it either.
    m_pResource->lookup(category + code, m_resourceItem);
  } catch (...) {
  }
}

// Builds the copy front to back, with tail pointing at the link to fill next: first head itself,
// then the m_pNext of the newest copy. For A->B->C it produces A', A'->B', A'->B'->C'. A null
// first gives null. The caller owns the result.
CXObject* CXObject::copyChain(const CXObject* first) {
  CXObject* head = nullptr;
  CXObject** tail = &head;
  for (const CXObject* source = first; source; source = source->m_pNext) {
    // Out of memory (no block, or a text that could not be copied): the copy's chain ends here.
    CXObject* copy = nullptr;
    try {
      // cloneNode rather than clone: each class supplies its own, so a CXSQL in the chain stays a
      // CXSQL with its native details, and only this one error is copied.
      copy = source->cloneNode();
    } catch (...) {
    }
    if (!copy) break;
    *tail = copy;
    // The new node's m_pNext is already null, so the list is properly ended after every step and
    // can be returned as it is when a later copy fails.
    tail = &copy->m_pNext;
  }
  return head;
}

// Each error is detached before it is deleted, so its destructor finds a null m_pNext and goes no
// deeper. Without that, deleting the first of 10,000 warnings would nest 10,000 destructor calls.
void CXObject::deleteChain(CXObject* first) {
  while (first) {
    CXObject* next = first->m_pNext;
    first->m_pNext = nullptr;
    delete first;
    first = next;
  }
}

void CXObject::memberCopy(const CXObject& other) {
  // The copy of the chain is made before the old chain goes, since `other` may be part of it.
  CXObject* chain = copyChain(other.m_pNext);
  // These fields are also read before the old chain is deleted, for the same reason. With A->B->C,
  // assigning B to A copies C to C', takes B's fields, deletes B and C, and ends as A->C' with A
  // holding B's type and texts.
  m_type = other.m_type;
  m_pResource = other.m_pResource;
  m_resourceItem = other.m_resourceItem;
  deleteChain(m_pNext);
  m_pNext = chain;
}

void CXObject::memberAssign(const CXObject& other) { memberCopy(other); }

// Copies this error and its successors, unlike cloneNode(), which copies this error alone. The
// caller owns the result.
CXObject* CXObject::clone() const { return new CXObject(*this); }

CXObject* CXObject::cloneNode() const { return new CXObject(*this, NodeOnly{}); }

// Appends a copy of error, with its own successors, at the end of this chain; the argument stays
// the caller's. A->B given C->D becomes A->B->C'->D' and returns D', which the chain owns. Calling
// linkNext on that result for the next error avoids walking the chain again. Null means no copy
// was made and the chain is unchanged.
CXObject* CXObject::linkNext(const CXObject& error) {
  // Copied before anything is linked, so error may be this object or one of its successors: the
  // copy is finite and separate, and no cycle can form.
  CXObject* copy = error.clone();
  if (!copy) return nullptr;
  CXObject* last = this;
  while (last->m_pNext) last = last->m_pNext;
  last->m_pNext = copy;
  while (last->m_pNext) last = last->m_pNext;
  return last;
}

// Both bounds belong to the range. The codes are compared as CKZLString values, without conversion
// to numbers, so the bounds and the codes tested should have the same number of digits.
unsigned char CXObject::codeInRange(const CKZLString& code, const CKZLString& first,
                                    const CKZLString& last) {
  return first <= code && code <= last;
}

// The unknown code is accepted by name, in addition to the general range. Derived classes replace
// this test with their own range and do not inherit that exception.
unsigned char CXObject::validateErrorCode(const CKZLString& code) const {
  return code == EH_UNKNOWN_CODE || codeInRange(code, EH_GENERAL_FIRST, EH_GENERAL_LAST);
}

CXObject::EXType CXObject::getType() const { return m_type; }
CKZLString CXObject::getErrorCode() const { return m_resourceItem.getErrorCode(); }
CKZLString CXObject::getPrefix() const { return m_resourceItem.getPrefix(); }
CKZLString CXObject::getHeader() const { return EH_GENERAL_HEADER; }
CKZLString CXObject::getMessage() const { return m_resourceItem.getMessage(); }
// getHeader() is redefined by each derived class, so the same message carries the header of the
// error's actual class.
CKZLString CXObject::getHeaderedMessage() const { return getHeader() + getMessage(); }
CKZLString CXObject::getSuggestion() const { return m_resourceItem.getSuggestion(); }
// The successor stays owned by this error; the caller must not delete it. Null marks the end of
// the chain.
CXObject* CXObject::getNext() const { return m_pNext; }
// An error outside the SQL branch has no database details. The empty texts and the 0 returned here
// make the log and client renderings leave those pieces out.
CKZLString CXObject::getSQLState() const { return CKZLString(); }
int32_t CXObject::getNativeErrorCode() const { return 0; }
CKZLString CXObject::getNativeMessage() const { return CKZLString(); }

void CXObject::setType(EXType type) { m_type = type; }

// Replaces the code only. The prefix, message and suggestion stay those of the earlier lookup, as
// nothing is looked up again.
void CXObject::setErrorCode(const CKZLString& code, unsigned char skipValidate) {
  m_resourceItem.setErrorCode(code);
}

void CXObject::setPrefix(const CKZLString& prefix) { m_resourceItem.setPrefix(prefix); }
void CXObject::setMessage(const CKZLString& message) { m_resourceItem.setMessage(message); }
void CXObject::setSuggestion(const CKZLString& suggestion) { m_resourceItem.setSuggestion(suggestion); }

// The cast makes the argument match "%ld" whatever type int32_t is. No separator is added:
// appending -7 to "Limit " gives "Limit -7".
void CXObject::appendMessage(int32_t number) {
  CKZLString text;
  text.Format("%ld", static_cast<long>(number));
  appendMessage(text);
}

void CXObject::appendMessage(const CKZLString& text) { setMessage(getMessage() + text); }

// These do nothing, so code holding a CXObject can offer database details without first testing
// for the SQL branch, where CXSQL stores them.
void CXObject::setSQLState(const CKZLString&) {}
void CXObject::setNativeErrorCode(int32_t) {}
void CXObject::setNativeMessage(const CKZLString&) {}

// ---- The application branch ----

// Defines the members every application class declares; NAME selects the vocabulary constants
// EH_<NAME>_CATEGORY, _HEADER, _FIRST and _LAST, and EX_<NAME> the type number.
#define VRNK_DEFINE_APPLICATION_EXCEPTION(Class, Base, NAME)                                  \
  Class::Class() { initialize(); }                                                           \
  Class::Class(const Class& other) : CKZLObject(other), Base(other) { initialize(); }       \
  Class::Class(const Class& other, NodeOnly tag) : CKZLObject(other), Base(other, tag) {   \
    initialize();                                                                            \
  }                                                                                          \
  Class::Class(EXType type, const CKZLString& category, const CKZLString& code)              \
      : Base(type, category, code) {                                                         \
    initialize();                                                                            \
  }                                                                                          \
  Class::Class(const CKZLString& code) : Base(EX_##NAME, EH_##NAME##_CATEGORY, code) {       \
    initialize();                                                                            \
  }                                                                                          \
  Class::~Class() = default;                                                                 \
  void Class::initialize() { setType(EX_##NAME); }                                           \
  CXObject* Class::clone() const { return new Class(*this); }                                \
  CXObject* Class::cloneNode() const { return new Class(*this, NodeOnly{}); }                \
  CKZLString Class::getHeader() const { return EH_##NAME##_HEADER; }                         \
  unsigned char Class::validateErrorCode(const CKZLString& code) const {                     \
    return codeInRange(code, EH_##NAME##_FIRST, EH_##NAME##_LAST);                           \
  }

// Every constructor ends with its own class's initialize(), so the last one to run decides the
// type. CXRange(code) hands EX_RANGE down, the CXApplication and CXDiagnostic constructors then
// overwrite it with their own numbers, and CXRange finally restores it. A type passed to the
// three-argument constructor is therefore replaced too. CKZLObject is named in the copy
// constructors because a virtual base is initialised by the most derived class.
VRNK_DEFINE_APPLICATION_EXCEPTION(CXApplication, CXObject, APPLICATION)
VRNK_DEFINE_APPLICATION_EXCEPTION(CXNoSupport, CXApplication, NOSUPPORT)
VRNK_DEFINE_APPLICATION_EXCEPTION(CXMemory, CXApplication, MEMORY)
VRNK_DEFINE_APPLICATION_EXCEPTION(CXCommunication, CXApplication, COMMUNICATION)
VRNK_DEFINE_APPLICATION_EXCEPTION(CXProtocol, CXCommunication, PROTOCOL)
VRNK_DEFINE_APPLICATION_EXCEPTION(CXIO, CXApplication, IO)
VRNK_DEFINE_APPLICATION_EXCEPTION(CXDiagnostic, CXApplication, DIAGNOSTIC)
VRNK_DEFINE_APPLICATION_EXCEPTION(CXRange, CXDiagnostic, RANGE)
VRNK_DEFINE_APPLICATION_EXCEPTION(CXInvalidArg, CXDiagnostic, INVALIDARG)
VRNK_DEFINE_APPLICATION_EXCEPTION(CXAssertion, CXDiagnostic, ASSERTION)
VRNK_DEFINE_APPLICATION_EXCEPTION(CXVerification, CXDiagnostic, VERIFICATION)
VRNK_DEFINE_APPLICATION_EXCEPTION(CXAppMisc, CXApplication, APPMISC)

#undef VRNK_DEFINE_APPLICATION_EXCEPTION

// ---- The SQL branch ----

CXSQL::CXSQL() : m_nativeErrorCode(0) { initialize(); }

// No initialize() here: m_type comes from other, so a CXSQL copied from a CXStatement still
// reports EX_STATEMENT.
CXSQL::CXSQL(const CXSQL& other)
    : CKZLObject(other),
      CXObject(other),
      m_SQLState(other.m_SQLState),
      m_nativeErrorCode(other.m_nativeErrorCode),
      m_nativeMessage(other.m_nativeMessage) {}

CXSQL::CXSQL(const CXSQL& other, NodeOnly tag)
    : CKZLObject(other),
      CXObject(other, tag),
      m_SQLState(other.m_SQLState),
      m_nativeErrorCode(other.m_nativeErrorCode),
      m_nativeMessage(other.m_nativeMessage) {}

// The shorter constructors all delegate here. The catalog supplies prefix, message and suggestion,
// while the database's own state, number and text are kept beside them unchanged.
CXSQL::CXSQL(EXType type, const CKZLString& category, const CKZLString& code,
             const CKZLString& SQLState, int32_t nativeErrorCode, const CKZLString& nativeMessage)
    : CXObject(type, category, code),
      m_SQLState(SQLState),
      m_nativeErrorCode(nativeErrorCode),
      m_nativeMessage(nativeMessage) {
  // Replaces the type passed in with EX_SQL. While a derived class is being built this still calls
  // CXSQL's version; the derived constructor sets its own number afterwards.
  initialize();
}

// For errors reported by the database: the texts come from the catalog's entry for
// EH_DBMS_ERROR_CODE. Mind the first argument: with three arguments it is the SQL state, with four
// it is the catalog code.
CXSQL::CXSQL(const CKZLString& SQLState, int32_t nativeErrorCode, const CKZLString& nativeMessage)
    : CXSQL(EX_SQL, EH_SQL_CATEGORY, EH_DBMS_ERROR_CODE, SQLState, nativeErrorCode, nativeMessage) {}

// Without a state the log text omits the state piece and puts the error code on a line of its own.
CXSQL::CXSQL(int32_t nativeErrorCode, const CKZLString& nativeMessage)
    : CXSQL(EX_SQL, EH_SQL_CATEGORY, EH_DBMS_ERROR_CODE, CKZLString(), nativeErrorCode,
            nativeMessage) {}

CXSQL::CXSQL(const CKZLString& code, const CKZLString& SQLState, int32_t nativeErrorCode,
             const CKZLString& nativeMessage)
    : CXSQL(EX_SQL, EH_SQL_CATEGORY, code, SQLState, nativeErrorCode, nativeMessage) {}

CXSQL::CXSQL(const CKZLString& code)
    : CXSQL(EX_SQL, EH_SQL_CATEGORY, code, CKZLString(), 0, CKZLString()) {}

CXSQL::~CXSQL() = default;

void CXSQL::initialize() { setType(EX_SQL); }
CXObject* CXSQL::clone() const { return new CXSQL(*this); }
CXObject* CXSQL::cloneNode() const { return new CXSQL(*this, NodeOnly{}); }
CKZLString CXSQL::getHeader() const { return EH_SQL_HEADER; }

// EH_DBMS_ERROR_CODE is accepted besides the range because the constructors without a catalog code
// use it; the classes below CXSQL accept it too.
unsigned char CXSQL::validateErrorCode(const CKZLString& code) const {
  return code == EH_DBMS_ERROR_CODE || codeInRange(code, EH_SQL_FIRST, EH_SQL_LAST);
}

CKZLString CXSQL::getSQLState() const { return m_SQLState; }
int32_t CXSQL::getNativeErrorCode() const { return m_nativeErrorCode; }
CKZLString CXSQL::getNativeMessage() const { return m_nativeMessage; }
void CXSQL::setSQLState(const CKZLString& SQLState) { m_SQLState = SQLState; }
void CXSQL::setNativeErrorCode(int32_t nativeErrorCode) { m_nativeErrorCode = nativeErrorCode; }
void CXSQL::setNativeMessage(const CKZLString& nativeMessage) { m_nativeMessage = nativeMessage; }

// Defines the members every class below CXSQL declares, as for the application branch; the copy
// constructors keep the source's type number.
#define VRNK_DEFINE_SQL_EXCEPTION(Class, NAME)                                                  \
  Class::Class() { initialize(); }                                                             \
  Class::Class(const Class& other) : CKZLObject(other), CXSQL(other) {}                        \
  Class::Class(const Class& other, NodeOnly tag) : CKZLObject(other), CXSQL(other, tag) {}     \
  Class::Class(EXType type, const CKZLString& category, const CKZLString& code,                \
               const CKZLString& SQLState, int32_t nativeErrorCode,                            \
               const CKZLString& nativeMessage)                                                \
      : CXSQL(type, category, code, SQLState, nativeErrorCode, nativeMessage) {                \
    initialize();                                                                              \
  }                                                                                            \
  Class::Class(const CKZLString& SQLState, int32_t nativeErrorCode,                            \
               const CKZLString& nativeMessage)                                                \
      : Class(EX_##NAME, EH_SQL_CATEGORY, EH_DBMS_ERROR_CODE, SQLState, nativeErrorCode,       \
              nativeMessage) {}                                                                \
  Class::Class(int32_t nativeErrorCode, const CKZLString& nativeMessage)                       \
      : Class(EX_##NAME, EH_SQL_CATEGORY, EH_DBMS_ERROR_CODE, CKZLString(), nativeErrorCode,   \
              nativeMessage) {}                                                                \
  Class::Class(const CKZLString& code, const CKZLString& SQLState, int32_t nativeErrorCode,    \
               const CKZLString& nativeMessage)                                                \
      : Class(EX_##NAME, EH_##NAME##_CATEGORY, code, SQLState, nativeErrorCode,                \
              nativeMessage) {}                                                                \
  Class::Class(const CKZLString& code)                                                         \
      : Class(EX_##NAME, EH_##NAME##_CATEGORY, code, CKZLString(), 0, CKZLString()) {}         \
  Class::~Class() = default;                                                                   \
  void Class::initialize() { setType(EX_##NAME); }                                             \
  CXObject* Class::clone() const { return new Class(*this); }                                  \
  CXObject* Class::cloneNode() const { return new Class(*this, NodeOnly{}); }                  \
  CKZLString Class::getHeader() const { return EH_##NAME##_HEADER; }                           \
  unsigned char Class::validateErrorCode(const CKZLString& code) const {                       \
    return code == EH_DBMS_ERROR_CODE || codeInRange(code, EH_##NAME##_FIRST, EH_##NAME##_LAST); \
  }

// The constructors without a catalog code look up EH_DBMS_ERROR_CODE under EH_SQL_CATEGORY,
// whereas those given a code use the class's own category. CXStatement(12, text) thus passes
// EH_SQL_CATEGORY, an empty state and 12 to CXSQL, which sets EX_SQL, and then sets EX_STATEMENT
// itself.
VRNK_DEFINE_SQL_EXCEPTION(CXConnection, CONNECTION)
VRNK_DEFINE_SQL_EXCEPTION(CXStatement, STATEMENT)
VRNK_DEFINE_SQL_EXCEPTION(CXResultSet, RESULTSET)
VRNK_DEFINE_SQL_EXCEPTION(CXMetaData, METADATA)
VRNK_DEFINE_SQL_EXCEPTION(CXSQLMisc, SQLMISC)

#undef VRNK_DEFINE_SQL_EXCEPTION
