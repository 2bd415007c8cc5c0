// Typed big-endian streams over frame payloads. CKZLInputStream reads values from one received
// payload; CKZLOutputStream collects values in a buffer and sends it as one frame, always with the
// same message id, whenever it is flushed or a value does not fit. Integers travel as two's
// complement, floating-point values as IEEE 754 (single 4 bytes, double 8 bytes), all big-endian.
// A stream belongs to one thread at a time; streams are not copied.
#pragma once

#include <cstdint>

#include "vrnk/export.h"
#include "vrnk/kzlobject.h"

class CKZLPipe;
class CCPCompressor;

class VRNK_EXPORT CKZLInputStream : public CKZLObject {
 public:
  // Reads `length` bytes at `data`: a copy of its own when `copy` is non-zero (raises
  // CXMemory "1502" when it cannot be made), otherwise the caller's bytes in place, which must
  // outlive the stream.
  CKZLInputStream(int id, char* data, int length, int copy);
  ~CKZLInputStream() override;
  CKZLInputStream(const CKZLInputStream&) = delete;
  CKZLInputStream& operator=(const CKZLInputStream&) = delete;

  // The next byte as a signed char widened to int, or -1 at the end (a byte 0xFF also reads -1).
  virtual int readByte();
  // Copies min(n, available) bytes and moves on; returns the count (0 for n <= 0).
  virtual int readBytes(char* buffer, int n);
  // 2, 4, 4 and 8 bytes; raise CXVerification "5501" with the cursor unmoved when fewer are left.
  virtual int16_t readShort();
  virtual int32_t readInt();
  virtual float readFloat();
  virtual double readDouble();
  // Bytes up to a line feed, a carriage return, the end or 1,024 characters; the ending byte is
  // consumed, not stored. The caller frees the text with CKZLObject::free.
  virtual char* readLine();
  // Moves on by min(n, available) bytes and returns the count (0 for n <= 0).
  virtual int skipBytes(int n);
  virtual int available();
  // readByte without moving on.
  virtual int peekByte();

  int getID() const { return m_id; }

  // Reads n bytes, last first, turning big-endian into the host's order.
  // Raises CXVerification "5501" when fewer than n are left.
  void getReverse(void* buffer, int n);

  static constexpr int kMaxLine = 1024;

 private:
  char* m_start;
  int m_length;
  char* m_cursor;
  int m_id;
  int m_ownsCopy;
};

class VRNK_EXPORT CKZLOutputStream : public CKZLObject {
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
  virtual int writeBytes(const char* data, int n);
  virtual int writeByte(char c);
  virtual int writeShort(int16_t v);
  virtual int writeInt(int32_t v);
  virtual int writeFloat(float v);
  virtual int writeDouble(double v);
  virtual int writeBigInt(int64_t v);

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

  char* m_start;
  char* m_cursor;
  int m_capacity;
  CKZLPipe* m_pipe;
  int m_id;
  unsigned char* m_compressBuffer;
  int m_compressBufferSize;
  int m_compressedLength;
  CCPCompressor* m_compressor;
};
