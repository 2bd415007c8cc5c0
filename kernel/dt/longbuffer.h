// CKZLLongBuffer: the data of a long text or binary value, shared by the value and the handles
// that getLongDataObj makes (each with its own read position), freed with the last of them. The
// bytes live in a smart file: in memory while small, in a temporary file once they pass the
// settings' memory limit (BlobMemoryLimit). Private to the value-type library.
#pragma once

#include <atomic>
#include <cstdint>

#include "vrnk/kzlstring.h"

class CUtlSmartFile;

class CKZLLongBuffer {
 public:
  // A new empty buffer with one reference; CXMemory "1502" when it cannot be made.
  static CKZLLongBuffer* create();
  // A new buffer holding the same bytes and NULL mark.
  CKZLLongBuffer* duplicate() const;

  CKZLLongBuffer* share() {
    m_refs.fetch_add(1, std::memory_order_relaxed);
    return this;
  }
  void release();

  uint32_t length() const { return m_length; }
  // Copies up to n bytes from position at; returns the count (0 at or past the end).
  uint32_t readAt(uint32_t at, void* out, uint32_t n) const;
  // Adds n bytes at the end; CXRange "4001" when the value would pass 2^31 - 1 bytes.
  void append(const void* data, uint32_t n);
  void clear();
  // Every byte as one string.
  CKZLString contents() const;

  bool isNull() const { return m_null; }
  void setNull(bool null) { m_null = null; }

 private:
  CKZLLongBuffer() = default;
  ~CKZLLongBuffer();

  std::atomic<int> m_refs{1};
  CUtlSmartFile* m_file = nullptr;  // made by the first append
  uint32_t m_length = 0;
  bool m_null = false;
};
