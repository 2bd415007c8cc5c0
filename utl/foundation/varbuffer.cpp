// CKZLVarBuffer and the DP functions. The DP var buffer's 16-bit fields are computed in 32 bits and
// checked before they are stored, and every write tests the data pointer first (a driver may have
// taken the data and left it null).
#include "vrnk/varbuffer.h"

#include <cstring>

#include "arraystore.h"

namespace {
constexpr uint32_t kDPMinGrowth = 128;
constexpr uint32_t kDPMaxCapacity = UINT16_MAX;
}  // namespace

// ---- CKZLVarBuffer --------------------------------------------------------------------------

CKZLVarBuffer::CKZLVarBuffer(uint32_t size, uint32_t growBy)
    : m_pBuffer(nullptr), m_nSize(size), m_nUsed(0), m_nGrowBy(growBy ? growBy : 1) {
  m_pBuffer = static_cast<unsigned char*>(CKZLObject::malloc(size));
  if (!m_pBuffer) vrnk::throwNoMemory();
}

CKZLVarBuffer::~CKZLVarBuffer() { CKZLObject::free(m_pBuffer); }

void CKZLVarBuffer::grow(uint64_t d) {
  if (d == 0) return;
  const uint64_t step = (d + m_nGrowBy - 1) / m_nGrowBy * m_nGrowBy;
  const uint64_t size = uint64_t(m_nSize) + step;
  if (size > UINT32_MAX) vrnk::throwNoMemory();
  auto* grown = static_cast<unsigned char*>(CKZLObject::realloc(m_pBuffer, size_t(size)));
  if (!grown) vrnk::throwNoMemory();
  m_pBuffer = grown;
  m_nSize = uint32_t(size);
}

int CKZLVarBuffer::appendBuf(const void* bytes, uint32_t len) {
  if (len == 0) return 1;
  if (!bytes) vrnk::throwVerification();
  const uint64_t need = uint64_t(m_nUsed) + len;
  if (need > UINT32_MAX) vrnk::throwNoMemory();
  // Bytes from this very buffer move with it when it grows.
  const auto* src = static_cast<const unsigned char*>(bytes);
  const bool own = src >= m_pBuffer && src < m_pBuffer + m_nSize;
  const size_t offset = own ? size_t(src - m_pBuffer) : 0;
  if (need > m_nSize) grow(need - m_nSize);
  if (own) src = m_pBuffer + offset;
  std::memmove(m_pBuffer + m_nUsed, src, len);
  m_nUsed = uint32_t(need);
  return 1;
}

// ---- DP functions ---------------------------------------------------------------------------

extern "C" {

short DPAlloc(void** pp, uint32_t size) {
  if (!pp) return 1;
  *pp = KZLmemAlloc(size);
  return *pp ? 0 : 1;
}

short DPRealloc(void** pp, uint32_t size) {
  if (!pp) return 1;
  void* resized = KZLmemRealloc(*pp, size);
  if (!resized) return 1;  // the old block stays the caller's
  *pp = resized;
  return 0;
}

short DPFree(void* p) {
  KZLmemFree(p);
  return 0;
}

short DPAllocVarBuffer(DPVarBuffer** pp, uint16_t capacity) {
  if (!pp) return 1;
  *pp = nullptr;
  auto* record = static_cast<DPVarBuffer*>(KZLmemAlloc(sizeof(DPVarBuffer)));
  if (!record) return 1;
  record->data = static_cast<unsigned char*>(KZLmemAlloc(capacity));
  if (!record->data) {
    KZLmemFree(record);
    return 1;
  }
  record->capacity = capacity;
  record->used = 0;
  *pp = record;
  return 0;
}

short DPFreeVarBuffer(DPVarBuffer* b) {
  if (b) {
    KZLmemFree(b->data);
    KZLmemFree(b);
  }
  return 0;
}

short DPCopyToVarBuffer(DPVarBuffer* b, const unsigned char* bytes, uint16_t len) {
  if (!b || !bytes || len == 0) return 1;
  const uint32_t need = uint32_t(b->used) + len;
  uint32_t capacity = b->capacity;
  if (capacity <= need) {
    const uint32_t growth = len + 1u > kDPMinGrowth ? len + 1u : kDPMinGrowth;
    capacity = capacity + growth > kDPMaxCapacity ? kDPMaxCapacity : capacity + growth;
    if (capacity < need) return 0;
  }
  if (capacity != b->capacity || !b->data) {
    void* data = KZLmemRealloc(b->data, capacity);
    if (!data) return 0;
    b->data = static_cast<unsigned char*>(data);
    b->capacity = static_cast<uint16_t>(capacity);
  }
  std::memcpy(b->data + b->used, bytes, len);
  b->used = static_cast<uint16_t>(need);
  return 1;
}

short DPiSetVarBuffer(DPVarBuffer* b, unsigned char fill) {
  if (!b) return 1;
  if (b->used > 1 && b->data) std::memset(b->data, fill, b->used < b->capacity ? b->used : b->capacity);
  b->used = 0;
  return 0;
}

short DPSetVarBuffer(DPVarBuffer* b, unsigned char fill) {
  if (!b) return 1;
  if (b->capacity > kDPMinGrowth) {
    // A shrink that cannot be had keeps the larger block, which still holds 128 bytes.
    if (void* data = KZLmemRealloc(b->data, kDPMinGrowth)) b->data = static_cast<unsigned char*>(data);
    if (b->data) b->capacity = b->used = kDPMinGrowth;
  }
  DPiSetVarBuffer(b, fill);
  if (b->data) b->data[0] = fill;
  return 0;
}

}  // extern "C"

