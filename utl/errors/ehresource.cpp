// The error catalog: its entries, the built-in table (generated from tools/errcatalog.txt) and
// the lookup over it. The table is read-only once built and a lookup keeps no state of its own, so
// any number of threads look errors up at once without a lock.
#include "vrnk/ehresource.h"

#include <cstring>

#include "platform/text.h"

// ---- CEHResourceItem ----

CEHResourceItem::CEHResourceItem() = default;

CEHResourceItem::CEHResourceItem(const CKZLString& prefix, const CKZLString& errorCode,
                                 const CKZLString& message, const CKZLString& suggestion)
    : m_prefix(prefix), m_errorCode(errorCode), m_message(message), m_suggestion(suggestion) {}

CEHResourceItem::CEHResourceItem(const CEHResourceItem& other)
    : CKZLObject(other),
      m_prefix(other.m_prefix),
      m_errorCode(other.m_errorCode),
      m_message(other.m_message),
      m_suggestion(other.m_suggestion) {}

CEHResourceItem& CEHResourceItem::operator=(const CEHResourceItem& other) {
  if (this != &other) memberAssign(other);
  return *this;
}

CEHResourceItem::~CEHResourceItem() = default;

CEHResourceItem* CEHResourceItem::clone() const { return new CEHResourceItem(*this); }

void CEHResourceItem::memberCopy(const CEHResourceItem& other) {
  m_prefix = other.m_prefix;
  m_errorCode = other.m_errorCode;
  m_message = other.m_message;
  m_suggestion = other.m_suggestion;
}

unsigned char CEHResourceItem::operator==(const CEHResourceItem& other) const {
  return m_prefix == other.m_prefix && m_errorCode == other.m_errorCode &&
         m_message == other.m_message && m_suggestion == other.m_suggestion;
}

unsigned char CEHResourceItem::operator<(const CEHResourceItem& other) const {
  const CKZLString CEHResourceItem::*const order[] = {
      &CEHResourceItem::m_errorCode, &CEHResourceItem::m_prefix, &CEHResourceItem::m_message,
      &CEHResourceItem::m_suggestion};
  for (auto field : order) {
    if (this->*field < other.*field) return 1;
    if (other.*field < this->*field) return 0;
  }
  return 0;
}

bool CEHResourceItem::hasKey(const CKZLString& key) const {
  const int prefixLength = m_prefix.GetLength();
  const int codeLength = m_errorCode.GetLength();
  const char* text = key;
  return key.GetLength() == prefixLength + codeLength &&
         std::memcmp(text, static_cast<const char*>(m_prefix), prefixLength) == 0 &&
         std::memcmp(text + prefixLength, static_cast<const char*>(m_errorCode), codeLength) == 0;
}

// ---- CEHResourceArrayImp ----

#define EH_CATALOG_ENTRY(category, code, message, suggestion) +1
const uint32_t CEHResourceArrayImp::m_iArraySize = 0
#include "errors/ehcatalog.inc"
    ;
#undef EH_CATALOG_ENTRY

const CEHResourceItem* CEHResourceArrayImp::resourceArray() {
#define EH_CATALOG_ENTRY(category, code, message, suggestion) \
  CEHResourceItem(category, code, message, suggestion),
  static const CEHResourceItem table[] = {
#include "errors/ehcatalog.inc"
  };
#undef EH_CATALOG_ENTRY
  static_assert(sizeof table / sizeof table[0] == m_iArraySize);
  return table;
}

CEHResourceImp* CEHResourceArrayImp::clone() const { return new CEHResourceArrayImp(*this); }

void CEHResourceArrayImp::loadImp() { resourceArray(); }

int32_t CEHResourceArrayImp::bsearch(const CKZLString& key) {
  const CEHResourceItem* table = resourceArray();
  // The code is the key's last four characters, or the whole key when it is shorter.
  const int length = key.GetLength();
  const char* code = static_cast<const char*>(key) + (length > 4 ? length - 4 : 0);
  // Signed bounds: a code below the first entry's ends the search with hi = -1, never an index
  // outside the table.
  int32_t lo = 0, hi = int32_t(m_iArraySize) - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int order = platform::compare(code, table[mid].m_errorCode);
    if (order == 0) return table[mid].hasKey(key) ? mid : -1;
    if (order < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return -1;
}

unsigned char CEHResourceArrayImp::lookupImp(const CKZLString& key, CEHResourceItem& item) const {
  const CEHResourceItem* table = resourceArray();
  int32_t found = bsearch(key);
  // A missed search falls back to a scan of the table. With unique, ascending codes (the generator
  // refuses any other table) it finds nothing more; it costs time on misses only.
  for (uint32_t i = 0; found < 0 && i < m_iArraySize; ++i)
    if (table[i].hasKey(key)) found = int32_t(i);
  if (found < 0) return 0;
  item = table[found];
  return 1;
}

// ---- CEHResource ----

std::atomic<CEHResource*> CEHResource::m_pInstance{nullptr};
std::atomic<bool> CEHResource::m_bClosed{false};

CEHResource::CEHResource() : m_pImp(new CEHResourceArrayImp) {
  if (!m_pImp) return;
  try {
    load();
  } catch (...) {
    cleanup();
    throw;
  }
}

CEHResource::CEHResource(const CEHResource& other)
    : CKZLObject(other), m_pImp(other.m_pImp ? other.m_pImp->clone() : nullptr) {}

CEHResource& CEHResource::operator=(const CEHResource& other) {
  if (this != &other) {
    cleanup();
    m_pImp = other.m_pImp ? other.m_pImp->clone() : nullptr;
  }
  return *this;
}

CEHResource::~CEHResource() {
  CEHResource* self = this;
  m_pInstance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  cleanup();
}

void CEHResource::cleanup() {
  delete m_pImp;
  m_pImp = nullptr;
}

CEHResource* CEHResource::getInstance() {
  CEHResource* current = m_pInstance.load(std::memory_order_acquire);
  if (current || m_bClosed.load(std::memory_order_acquire)) return current;
  // First call: the library's load is single-threaded, but should two threads ever race here,
  // one catalog wins and the other is deleted again.
  CEHResource* created = new CEHResource;
  if (created && !created->m_pImp) {
    delete created;
    created = nullptr;
  }
  if (!created) return nullptr;
  if (!m_pInstance.compare_exchange_strong(current, created, std::memory_order_acq_rel)) {
    delete created;
    return current;
  }
  return created;
}

unsigned char CEHResource::lookup(const CKZLString& key, CEHResourceItem& item) const {
  return m_pImp ? m_pImp->lookupImp(key, item) : 0;
}

void CEHResource::load() {
  if (m_pImp) m_pImp->loadImp();
}
