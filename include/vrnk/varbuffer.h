// CKZLVarBuffer: the growable byte buffer the pipes and streams assemble and receive frames in.
// DPVarBuffer and the DP functions: the allocator and a 16-bit var buffer as driver modules use
// them through plain functions. Neither locks.
#pragma once

#include <cstdint>

#include "vrnk/export.h"
#include "vrnk/kzlobject.h"

// Grows in whole multiples of its step; never shrinks. The buffer pointer changes whenever the
// buffer grows: fetch it again after any growing call. Growing past 32 bits, or a failed
// allocation, raises CXMemory "1502" and leaves the buffer as it was.
class VRNK_EXPORT CKZLVarBuffer : public CKZLObject {
 public:
  // size bytes (zeroed), nothing used; growBy: the growth granule (0 counts as 1).
  explicit CKZLVarBuffer(uint32_t size = 32, uint32_t growBy = 32);
  ~CKZLVarBuffer() override;
  CKZLVarBuffer(const CKZLVarBuffer&) = delete;
  CKZLVarBuffer& operator=(const CKZLVarBuffer&) = delete;

  unsigned char* getBuffer() const { return m_pBuffer; }
  uint32_t getUsedLength() const { return m_nUsed; }
  // Grows so that the buffer holds at least n bytes.
  void setSize(uint32_t n) {
    if (n > m_nSize) grow(n - m_nSize);
  }
  // Grows to at least n bytes, then marks n bytes used.
  void setUsedLength(uint32_t n) {
    setSize(n);
    m_nUsed = n;
  }
  // Appends len bytes (which may lie in this buffer) behind the used ones; returns 1.
  int appendBuf(const void* bytes, uint32_t len);

 private:
  // Adds d bytes rounded up to a multiple of the step.
  void grow(uint64_t d);

  unsigned char* m_pBuffer;
  uint32_t m_nSize;
  uint32_t m_nUsed;
  uint32_t m_nGrowBy;
};

// A var buffer exchanged with driver modules; the record and its data come from the counted
// allocator. Kept: 16-bit capacity and length, because driver modules share this record's layout.
struct DPVarBuffer {
  uint16_t capacity;
  uint16_t used;
  unsigned char* data;
};

extern "C" {

// *pp = a new zeroed block of size bytes. 0 when a block was obtained, 1 when not.
VRNK_EXPORT short DPAlloc(void** pp, uint32_t size);
// Resizes *pp (a null *pp allocates). 0 on success; 1 when no block could be had, *pp then still
// holding the old block.
VRNK_EXPORT short DPRealloc(void** pp, uint32_t size);
VRNK_EXPORT short DPFree(void* p);
// *pp = a new record with capacity data bytes, nothing used. 0, or 1 (*pp null) when memory is
// exhausted.
VRNK_EXPORT short DPAllocVarBuffer(DPVarBuffer** pp, uint16_t capacity);
// Frees the data, then the record; null is ignored. 0.
VRNK_EXPORT short DPFreeVarBuffer(DPVarBuffer* b);
// Appends len bytes at used, growing the data by len + 1 bytes (at least 128) when capacity is not
// above used + len. 1 when appended, and 1 doing nothing for a null b or bytes or a len of 0; 0 when
// the buffer cannot grow (memory exhausted, or 65,535 bytes would not hold the data).
VRNK_EXPORT short DPCopyToVarBuffer(DPVarBuffer* b, const unsigned char* bytes, uint16_t len);
// When used > 1, sets the used bytes to fill; then nothing is used. 1 for a null b, else 0.
VRNK_EXPORT short DPiSetVarBuffer(DPVarBuffer* b, unsigned char fill);
// Cuts a capacity above 128 down to 128 (all used), then as DPiSetVarBuffer, then the first data
// byte = fill. 1 for a null b, else 0.
VRNK_EXPORT short DPSetVarBuffer(DPVarBuffer* b, unsigned char fill);

}  // extern "C"
