// Typed big-endian streams over frame payloads. CKZLInputStream reads values from one received
// payload; CKZLOutputStream collects values in a buffer and sends it as one frame, always with the
// same message id, whenever it is flushed or a value does not fit. Integers travel as two's
// complement, floating-point values as IEEE 754 (single 4 bytes, double 8 bytes), all big-endian.
// A stream belongs to one thread at a time; streams are not copied.
//
// Fixed-width values are read and written inline while the buffer holds their bytes; only at the
// end of a payload or a full output buffer (or with object tracing on) do the calls leave for the
// library. The classes are final, so that calls through a stream reference reach the inline code.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

#include "vrnk/export.h"
#include "vrnk/kzlobject.h"

class CKZLPipe;
class CCPCompressor;

namespace vrnk::transport {

// The object-trace switch (WebProtocol::traceObjects): while it is on, the output stream's writers
// log every value.
extern VRNK_EXPORT std::atomic<int> objectTraceSwitch;

// Wire (big-endian) order to host order and back; the same operation both ways.
inline uint16_t wireOrder(uint16_t v) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap16(v);
  return v;
}
inline uint32_t wireOrder(uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(v);
  return v;
}
inline uint64_t wireOrder(uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(v);
  return v;
}

// Stores a value at an address of any alignment. Unlike a byte copy, the store has the value's
// own type, so the compiler knows it cannot change the stream's pointers and keeps them in
// registers across a run of writes.
template <class T>
inline void storeUnaligned(char* at, T v) {
  typedef T Unaligned __attribute__((aligned(1)));
  *reinterpret_cast<Unaligned*>(at) = v;
}

}  // namespace vrnk::transport

class VRNK_EXPORT CKZLInputStream final : public CKZLObject {
 public:
  // Reads `length` bytes at `data`: a copy of its own when `copy` is non-zero (raises
  // CXMemory "1502" when it cannot be made), otherwise the caller's bytes in place, which must
  // outlive the stream.
  CKZLInputStream(int id, char* data, int length, int copy);
  ~CKZLInputStream() override;
  CKZLInputStream(const CKZLInputStream&) = delete;
  CKZLInputStream& operator=(const CKZLInputStream&) = delete;

  // The next byte as a signed char widened to int, or -1 at the end (a byte 0xFF also reads -1).
  virtual int readByte() { return m_cursor < m_end ? static_cast<signed char>(*m_cursor++) : -1; }
  // Copies min(n, available) bytes and moves on; returns the count (0 for n <= 0).
  virtual int readBytes(char* buffer, int n);
  // 2, 4, 4 and 8 bytes; raise CXVerification "5501" with the cursor unmoved when fewer are left.
  virtual int16_t readShort() { return int16_t(take<uint16_t>()); }
  virtual int32_t readInt() { return int32_t(take<uint32_t>()); }
  virtual float readFloat() { return std::bit_cast<float>(take<uint32_t>()); }
  virtual double readDouble() { return std::bit_cast<double>(take<uint64_t>()); }
  // Bytes up to a line feed, a carriage return, the end or 1,024 characters; the ending byte is
  // consumed, not stored. The caller frees the text with CKZLObject::free.
  virtual char* readLine();
  // Moves on by min(n, available) bytes and returns the count (0 for n <= 0).
  virtual int skipBytes(int n);
  virtual int available() { return int(m_end - m_cursor); }
  // readByte without moving on.
  virtual int peekByte() { return m_cursor < m_end ? static_cast<signed char>(*m_cursor) : -1; }

  // The next n bytes in place (valid while the stream's payload lives), the cursor moved past
  // them; null, the cursor unmoved, when fewer are left or n is negative.
  const char* takeBytes(int n) {
    if (n >= 0 && m_end - m_cursor >= long(n)) [[likely]] {
      const char* at = m_cursor;
      m_cursor += n;
      return at;
    }
    return nullptr;
  }

  // The next n bytes in place without moving on; null when fewer are left or n is negative.
  const char* peekBytes(int n) const {
    if (n >= 0 && m_end - m_cursor >= long(n)) [[likely]] return m_cursor;
    return nullptr;
  }

  int getID() const { return m_id; }

  // Reads n bytes, last first, turning big-endian into the host's order.
  // Raises CXVerification "5501" when fewer than n are left.
  void getReverse(void* buffer, int n);

  static constexpr int kMaxLine = 1024;

 private:
  // The next value of type T in host order.
  template <class T>
  T take() {
    T v;
    if (m_end - m_cursor >= long(sizeof v)) [[likely]] {
      std::memcpy(&v, m_cursor, sizeof v);
      m_cursor += sizeof v;
      return vrnk::transport::wireOrder(v);
    }
    tooFewBytes();
  }
  // Raises CXVerification "5501". Out of line and without return, so that a run of reads keeps the
  // cursor in a register.
  [[noreturn]] static void tooFewBytes();

  char* m_start;
  int m_length;
  char* m_cursor;
  char* m_end;  // m_start + m_length
  int m_id;
  int m_ownsCopy;
};

class VRNK_EXPORT CKZLOutputStream final : public CKZLObject {
 public:
  static constexpr int kDefaultCapacity = 4096;

  // A stream with a buffer of `capacity` bytes (at most the largest frame payload). Raises
  // CXMemory "1502" when the buffer cannot be allocated.
  explicit CKZLOutputStream(int capacity = kDefaultCapacity);
  // Bytes still buffered are dropped: flush first.
  ~CKZLOutputStream() override;
  CKZLOutputStream(const CKZLOutputStream&) = delete;
  CKZLOutputStream& operator=(const CKZLOutputStream&) = delete;

  // Every later frame goes to `pipe` (not owned) with message id `id`.
  virtual void attach(int id, CKZLPipe* pipe);
  // Free bytes in the buffer.
  virtual int available();
  // Sends the buffered bytes as one frame and empties the buffer (also when the send fails).
  // Returns 0 when nothing was buffered (nothing is sent), else the pipe's Write result; a stream
  // without a pipe drops its bytes and returns SOCKET_ERROR.
  virtual int flush();
  // Makes room for a value of n bytes: flushes when it does not fit; a value larger than the
  // whole buffer enlarges it, so that the value travels in a frame of its own. Raises
  // CXProtocol "2511" for a value no frame can carry (nothing changes then). Returns 1.
  virtual int makeRoom(int n);
  virtual int getID();
  virtual int getBufferSize();

  // A text's bytes without the terminating zero; returns 1.
  virtual int writeBytes(const char* text);
  // n bytes as they are; returns n (0 for n <= 0).
  virtual int writeBytes(const char* data, int n) {
    if (!tracing() && n > 0 && n <= m_limit - m_cursor) [[likely]] {
      std::memcpy(m_cursor, data, size_t(n));
      m_cursor += n;
      return n;
    }
    return writeBytesSlow(data, n);
  }
  virtual int writeByte(char c) {
    if (!tracing() && m_cursor < m_limit) [[likely]] {
      *m_cursor++ = c;
      return 1;
    }
    writeBytesSlow(&c, 1);
    return 1;
  }
  virtual int writeShort(int16_t v) { return put(uint16_t(v)) ? 1 : writeShortSlow(v); }
  virtual int writeInt(int32_t v) { return put(uint32_t(v)) ? 1 : writeIntSlow(v); }
  virtual int writeFloat(float v) { return put(std::bit_cast<uint32_t>(v)) ? 1 : writeFloatSlow(v); }
  virtual int writeDouble(double v) {
    return put(std::bit_cast<uint64_t>(v)) ? 1 : writeDoubleSlow(v);
  }
  virtual int writeBigInt(int64_t v) { return put(uint64_t(v)) ? 1 : writeBigIntSlow(v); }

  // The next n free bytes of the buffer in place, the cursor moved past them, for the caller to
  // fill before its next call on the stream; null, nothing changed, when they do not fit the
  // free space, n is not positive, or objects are traced: the writers take the bytes then.
  char* claimBytes(int n) {
    if (!tracing() && n > 0 && n <= m_limit - m_cursor) [[likely]] {
      char* at = m_cursor;
      m_cursor += n;
      return at;
    }
    return nullptr;
  }

  // Compresses n bytes into the compress buffer, continuing the history of this stream's earlier
  // items. Returns the compressed length, or 0xFFFF when compression failed; after a failure every
  // later call fails too.
  virtual int compressBytes(const char* data, int n);
  // Writes the result of the last successful compressBytes.
  virtual int writeBytesCompressed();

  // The compressed output never exceeds this: it must fit a frame of its own.
  static constexpr int kMaxCompressedLength = 65533;
  static constexpr int kCompressFailed = 0xFFFF;

 protected:
  // Writes n bytes last first (host order to big-endian); returns n.
  virtual int setReverse(const void* data, int n);
  virtual int writeBuf(const void* data, int n);
  // Creates the compressor on first use and makes the compress buffer at least n + 9 bytes.
  virtual int initCompressor(int n);

 private:
  int used() const { return int(m_cursor - m_start); }
  static bool tracing() { return vrnk::transport::objectTraceSwitch.load(std::memory_order_relaxed); }

  // Stores a value in wire order when it fits and nothing is traced; false leaves it to the
  // out-of-line writers, which trace, flush and grow.
  template <class T>
  bool put(T v) {
    // The switch first: its load is a barrier to the compiler, so the pointers are loaded once,
    // after it.
    if (!tracing() && m_limit - m_cursor >= long(sizeof v)) [[likely]] {
      vrnk::transport::storeUnaligned(m_cursor, vrnk::transport::wireOrder(v));
      m_cursor += sizeof v;
      return true;
    }
    return false;
  }
  int writeBytesSlow(const char* data, int n);
  int writeShortSlow(int16_t v);
  int writeIntSlow(int32_t v);
  int writeFloatSlow(float v);
  int writeDoubleSlow(double v);
  int writeBigIntSlow(int64_t v);

  char* m_start;  // kHeaderSize bytes into its block: the frame header's room for flush
  char* m_cursor;
  char* m_limit;  // m_start + m_capacity
  int m_capacity;
  CKZLPipe* m_pipe;
  int m_id;
  unsigned char* m_compressBuffer;
  int m_compressBufferSize;
  int m_compressedLength;
  CCPCompressor* m_compressor;
};
