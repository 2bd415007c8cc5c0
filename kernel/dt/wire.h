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
void writeCounted(CKZLOutputStream& out, const CKZLString& bytes);
// Byte views of a string.
inline const char* bytesOf(const CKZLString& s) { return static_cast<const char*>(s); }

}  // namespace vrnk::dt
