// Helpers of the value readers and writers: every length is checked against what the stream
// still holds before a byte is read. Private to the value-type library.
#pragma once

#include <cstdint>
#include <cstring>

#include "vrnk/kzlstream.h"
#include "vrnk/kzlstring.h"
#include "vrnk/valuetypes.h"

namespace vrnk::dt {

// CXProtocol "2504" with a detail text.
[[noreturn]] void invalidBody(const char* detail);
// Raises "2504" unless the stream holds n more bytes.
void need(CKZLInputStream& in, int n);
// A length-prefixed byte string: a 32-bit length (neither negative nor beyond the stream's
// remaining bytes), then the bytes.
CKZLString readCounted(CKZLInputStream& in);

// Moves past the header of a value, which read found in the stream.
inline void skipHeader(CKZLInputStream& in) { in.takeBytes(int(kWireHeader)); }

// The bytes of a counted body in place, their count in `length`; "2504" for a body cut short, a
// negative length or one beyond the stream's remaining bytes.
inline const char* takeCounted(CKZLInputStream& in, int32_t& length) {
  const char* prefix = in.takeBytes(4);
  if (!prefix) invalidBody(" Value truncated.");
  uint32_t wire;
  std::memcpy(&wire, prefix, 4);
  length = int32_t(vrnk::transport::wireOrder(wire));
  if (length < 0) invalidBody(" Negative value length.");
  const char* bytes = in.takeBytes(length);
  if (!bytes) invalidBody(" Value length beyond the message.");
  return bytes;
}

// Copies n bytes between buffers that do not overlap. Texts of values are mostly short: up to 32
// bytes move in two overlapping pairs of loads and stores, without a library call.
inline void copyBytes(char* to, const char* from, size_t n) {
  const auto pair = [&](auto unit) {
    using U = decltype(unit);
    U head, tail;
    std::memcpy(&head, from, sizeof(U));
    std::memcpy(&tail, from + n - sizeof(U), sizeof(U));
    std::memcpy(to, &head, sizeof(U));
    std::memcpy(to + n - sizeof(U), &tail, sizeof(U));
  };
  struct Unit16 {
    uint64_t low, high;
  };
  if (n >= 16) {
    if (n > 32) std::memcpy(to, from, n);
    else pair(Unit16{});
  } else if (n >= 8) {
    pair(uint64_t{});
  } else if (n >= 4) {
    pair(uint32_t{});
  } else {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// Sets a string to n bytes, reusing its buffer when it is large enough.
inline void assignBytes(CKZLString& into, const char* bytes, int32_t n) {
  char* buffer = n <= into.GetAllocLength() ? static_cast<char*>(into) : into.GetBuffer(n);
  copyBytes(buffer, bytes, size_t(n));
  into.ReleaseBuffer(n);
}

// Sets a string to n bytes, 0 < n <= 32, when its buffer holds them: without a call, false and
// nothing changed otherwise. The length and the terminating zero go first, so that the compiler
// knows the buffer still holds them when it sets them (the copy's stores could change the string
// as far as it knows).
inline bool assignShort(CKZLString& into, const char* bytes, int32_t n) {
  // n from 1 to 32, at most the buffer's length; as ReleaseBuffer tests it.
  if (unsigned(n) - 1u >= 32u || unsigned(n) - 1u >= unsigned(into.GetAllocLength())) return false;
  into.ReleaseBuffer(n);
  copyBytes(static_cast<char*>(into), bytes, size_t(n));
  return true;
}

// Sets a string to n bytes, n >= 0.
inline void assignAny(CKZLString& into, const char* bytes, int32_t n) {
  if (assignShort(into, bytes, n)) [[likely]] return;
  if (n == 0) into.Empty();
  else assignBytes(into, bytes, n);
}

// Reads a counted body into `into`, reusing its buffer when it is large enough.
inline void readCountedInto(CKZLInputStream& in, CKZLString& into) {
  int32_t length;
  const char* bytes = takeCounted(in, length);
  if (length == 0) {
    into.Empty();
    return;
  }
  assignBytes(into, bytes, length);
}

// A counted body at `to`: 4 bytes of length, then the bytes; returns the end.
inline char* encodeCounted(char* to, const char* bytes, uint32_t length) {
  vrnk::transport::storeUnaligned(to, vrnk::transport::wireOrder(length));
  copyBytes(to + 4, bytes, length);
  return to + 4 + length;
}

// n (1, 2, 4 or 8) bytes of a host-order number at `from`, big-endian at `to`; the same turns
// wire order back into host order.
inline void encodeNumber(char* to, const void* from, int n) {
  using vrnk::transport::storeUnaligned;
  using vrnk::transport::wireOrder;
  switch (n) {
    case 8: {
      uint64_t v;
      std::memcpy(&v, from, 8);
      storeUnaligned(to, wireOrder(v));
      break;
    }
    case 4: {
      uint32_t v;
      std::memcpy(&v, from, 4);
      storeUnaligned(to, wireOrder(v));
      break;
    }
    case 2: {
      uint16_t v;
      std::memcpy(&v, from, 2);
      storeUnaligned(to, wireOrder(v));
      break;
    }
    default:
      for (int i = 0; i < n; ++i) to[i] = static_cast<const char*>(from)[n - 1 - i];
  }
}
// The `total` bytes of one encoding in the stream's buffer, its header written; null, nothing
// written, when they do not fit the buffer, objects are traced or the encoding is too long: the
// general way (CKZLBaseType::writeValue) takes the value then.
inline char* claimValue(CKZLOutputStream& out, uint32_t total, int16_t code, uint16_t column,
                        bool null) {
  if (total > kMaxWireValue) return nullptr;
  char* at = out.claimBytes(int(total));
  if (at) {
    at[0] = char(code);
    vrnk::transport::storeUnaligned(at + 1, vrnk::transport::wireOrder(column));
    at[3] = char(null ? 1 : 0);
  }
  return at;
}

// One value with a counted body of `text` (none when NULL) in place; false as for claimValue.
inline bool writeCountedInPlace(CKZLOutputStream& out, uint16_t column, int16_t code, bool null,
                                const CKZLString& text) {
  const auto n = uint32_t(text.GetLength());
  char* at = claimValue(out, kWireHeader + (null ? 0 : 4 + n), code, column, null);
  if (!at) return false;
  if (!null) encodeCounted(at + kWireHeader, static_cast<const char*>(text), n);
  return true;
}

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
