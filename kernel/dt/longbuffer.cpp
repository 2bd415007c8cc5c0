// The shared data of long values over a smart file.
#include "longbuffer.h"

#include <climits>
#include <new>

#include "vrnk/exceptions.h"
#include "vrnk/kzlfile.h"
#include "vrnk/smartfile.h"

// Starts with the one reference that m_refs is initialised to, so whoever calls this must balance
// it with one release().
CKZLLongBuffer* CKZLLongBuffer::create() {
  auto* buffer = new (std::nothrow) CKZLLongBuffer();
  if (!buffer) throw CXMemory("1502");
  return buffer;
}

CKZLLongBuffer::~CKZLLongBuffer() { delete m_file; }

void CKZLLongBuffer::release() {
  // fetch_sub returns the count before the drop, so 1 means this was the last reference. The
  // acquire-release order makes writes by other holders visible before the delete.
  if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

CKZLLongBuffer* CKZLLongBuffer::duplicate() const {
  CKZLLongBuffer* copy = create();
  try {
    char chunk[16384];
    for (uint32_t at = 0; at < m_length;) {
      const uint32_t n = readAt(at, chunk, sizeof chunk);
      if (n == 0) break;
      // 40000 bytes go over as 16384, 16384 and 7232; a read that yields nothing ends the loop
      // instead of spinning.
      copy->append(chunk, n);
      at += n;
    }
    copy->m_null = m_null;
  } catch (...) {
    copy->release();
    throw;
  }
  return copy;
}

uint32_t CKZLLongBuffer::readAt(uint32_t at, void* out, uint32_t n) const {
  if (!m_file || at >= m_length || n == 0) return 0;
  // Since at is below m_length here, the subtraction cannot wrap: length 10, at 8 and n 5 give 2.
  const uint32_t count = n < m_length - at ? n : m_length - at;
  m_file->seek(int32_t(at), CKZLFile::begin);
  return m_file->read(out, count);
}

void CKZLLongBuffer::append(const void* data, uint32_t n) {
  if (n == 0) return;
  // Summed in 64 bits so the check cannot wrap; the bound also keeps the int32_t seek positions
  // valid.
  if (uint64_t(m_length) + n > uint64_t(INT32_MAX)) {
    CXRange error("4001");
    error.appendMessage(CKZLString(" Long value beyond 2147483647 bytes."));
    throw error;
  }
  if (!m_file) {
    m_file = new (std::nothrow) CUtlSmartFile();
    if (!m_file) throw CXMemory("1502");
  }
  m_file->seek(int32_t(m_length), CKZLFile::begin);
  m_file->write(data, n);
  // Grows only after the write returns, so a write that throws leaves the old length in force.
  m_length += n;
}

void CKZLLongBuffer::clear() {
  delete m_file;
  m_file = nullptr;
  m_length = 0;
}

CKZLString CKZLLongBuffer::contents() const {
  CKZLString all;
  if (m_length == 0) return all;
  char* bytes = all.GetBuffer(int(m_length));
  const uint32_t n = readAt(0, bytes, m_length);
  all.ReleaseBuffer(int(n));
  return all;
}
