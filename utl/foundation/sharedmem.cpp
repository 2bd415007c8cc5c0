// CUtlSharedMemory over the platform's named shared memory. Slots are read and written as relaxed
// atomics: other processes update the block at the same time.
#include "vrnk/sharedmem.h"

#include <atomic>
#include <cstring>
#include <new>

#include "vrnk/exceptions.h"
#include "platform/shm.h"

namespace {
// Presents a named shared memory block as an array of 32-bit slots. connect maps the block and
// zeroes it if this call created it, getInt and setInt check the index before touching a slot, and
// disconnect closes the mapping and clears the fields.
platform::SharedMapping* asMapping(void* m) { return static_cast<platform::SharedMapping*>(m); }
}  // namespace

CUtlSharedMemory::CUtlSharedMemory() : m_hMapping(nullptr), m_size(0), m_pView(nullptr) {}

CUtlSharedMemory::CUtlSharedMemory(const CKZLString& name, int32_t size)
    : m_hMapping(nullptr), m_size(0), m_pView(nullptr) {
  connect(name, size);
}

CUtlSharedMemory::~CUtlSharedMemory() { disconnect(); }

void CUtlSharedMemory::disconnect() {
  if (platform::SharedMapping* m = asMapping(m_hMapping)) {
    platform::sharedMemoryClose(*m, m->created);
    delete m;
  }
  m_hMapping = nullptr;
  m_pView = nullptr;
  m_size = 0;
}

// Any earlier mapping is dropped first, so a failed connect throws and leaves the object
// unconnected.
void CUtlSharedMemory::connect(const CKZLString& name, int32_t size) {
  disconnect();
  auto* m = new (std::nothrow) platform::SharedMapping;
  if (!m) throw CXVerification(EH_CODE_5501);
  if (size <= 0 || !platform::sharedMemoryOpen(std::string(name, size_t(name.GetLength())), size_t(size), *m)) {
    delete m;
    throw CXVerification(EH_CODE_5501);
  }
  m_hMapping = m;
  m_pView = static_cast<int32_t*>(m->view);
  m_size = size;
  // An existing block is left alone, since other processes may already keep values in it.
  if (m->created) reset(0);
  m_strName = name;
}

void CUtlSharedMemory::reset(signed char fill) {
  // Fills bytes, not slots: a fill of 1 makes each slot 0x01010101.
  if (m_pView) std::memset(m_pView, fill, size_t(m_size));
}

void CUtlSharedMemory::checkIndex(int32_t index) const {
  // Only whole slots count: 10 bytes allow indexes 0 and 1. Unconnected, m_size is 0 and every
  // index is refused.
  if (index < 0 || index >= m_size / 4) throw CXVerification(EH_CODE_5501);
}

int32_t CUtlSharedMemory::getInt(int32_t index) const {
  checkIndex(index);
  return std::atomic_ref<int32_t>(m_pView[index]).load(std::memory_order_relaxed);
}

void CUtlSharedMemory::setInt(int32_t index, int32_t value) {
  checkIndex(index);
  std::atomic_ref<int32_t>(m_pView[index]).store(value, std::memory_order_relaxed);
}
