// Helpers of the value readers and writers: every length is checked against what the stream
// still holds before a byte is read. Private to the value-type library.
#pragma once

#include <cstdint>

#include "vrnk/kzlstring.h"

class CKZLInputStream;
class CKZLOutputStream;

namespace vrnk::dt {

// CXProtocol "2504" with a detail text.
[[noreturn]] void invalidBody(const char* detail);
// Raises "2504" unless the stream holds n more bytes.
void need(CKZLInputStream& in, int n);
// A length-prefixed byte string: a 32-bit length (neither negative nor beyond the stream's
// remaining bytes), then the bytes.
CKZLString readCounted(CKZLInputStream& in);
// Reads a counted body into `into`, reusing its buffer when it is large enough.
void readCountedInto(CKZLInputStream& in, CKZLString& into);
// A counted body at `to`: 4 bytes of length, then the bytes; returns the end.
char* encodeCounted(char* to, const char* bytes, uint32_t length);
// n bytes of a host-order number at `to`, big-endian.
void encodeNumber(char* to, const void* from, int n);
// Sends an encoding that was built in one piece.
int writeEncoded(CKZLOutputStream& out, const char* bytes, uint32_t n);
// Room for one encoding: on the stack when small, else from the heap (CXMemory "1502" when that
// fails).
class EncodeBuffer {
 public:
  explicit EncodeBuffer(uint32_t n);
  ~EncodeBuffer();
  EncodeBuffer(const EncodeBuffer&) = delete;
  EncodeBuffer& operator=(const EncodeBuffer&) = delete;
  char* data() { return m_large ? m_large : m_small; }

 private:
  char m_small[256];
  char* m_large;
};
// Byte views of a string.
inline const char* bytesOf(const CKZLString& s) { return static_cast<const char*>(s); }

}  // namespace vrnk::dt
