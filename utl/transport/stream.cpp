// Typed big-endian input and output streams over frame payloads; the output stream also owns the
// compressor whose history its compressed data items share.
#include "vrnk/kzlstream.h"

#include <bit>
#include <cinttypes>
#include <cstring>

#include "vrnk/ccpcompressor.h"
#include "vrnk/exceptions.h"
#include "vrnk/global.h"
#include "vrnk/kzlpipe.h"
#include "platform/socket.h"
#include "vrnk/webprotocol.h"
#include "wirelimits.h"

namespace {

// Copies n bytes, reversing them on a little-endian host: wire order is big-endian.
void copyNetworkOrder(void* to, const void* from, int n) {
  if constexpr (std::endian::native == std::endian::big) {
    std::memcpy(to, from, size_t(n));
  } else {
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    // On a little-endian host the int32 0x01020304 lies in memory as 04 03 02 01; with n = 4,
    // out[0] takes in[3], so 01 02 03 04 goes out. The same loop serves reading and writing, since
    // reversing twice restores the value. The two ranges must not overlap.
    for (int i = 0; i < n; ++i) out[i] = in[n - 1 - i];
  }
}

[[noreturn]] void outOfMemory() { throw CXMemory(EH_CODE_1502); }

}  // namespace

std::atomic<int> vrnk::transport::objectTraceSwitch{0};

// ---------------------------------------------------------------------------------------------
// CKZLInputStream

CKZLInputStream::CKZLInputStream(int id, char* data, int length, int copy)
    : m_start(data), m_length(length > 0 && data ? length : 0), m_cursor(nullptr), m_end(nullptr),
      m_id(id), m_ownsCopy(0) {
  // Without copy the stream reads straight from the caller's data, which must then outlive it.
  // With copy it owns a private block, and m_ownsCopy tells the destructor to free it.
  if (copy && m_length > 0) {
    m_start = static_cast<char*>(CKZLObject::malloc(size_t(m_length)));
    if (!m_start) outOfMemory();
    std::memcpy(m_start, data, size_t(m_length));
    m_ownsCopy = 1;
  }
  // Null data or a length of zero or less has left m_length at 0, so cursor and end meet and the
  // stream starts out empty.
  m_cursor = m_start;
  m_end = m_start + m_length;
}

CKZLInputStream::~CKZLInputStream() {
  if (m_ownsCopy) CKZLObject::free(m_start);
}

// Asking for more than is left is no error here: with 3 bytes left, a request for 10 copies 3 and
// returns 3. Callers that need the full count must check the result.
int CKZLInputStream::readBytes(char* buffer, int n) {
  if (n <= 0) return 0;
  const int count = n < available() ? n : available();
  std::memcpy(buffer, m_cursor, size_t(count));
  m_cursor += count;
  return count;
}

int CKZLInputStream::skipBytes(int n) {
  if (n <= 0) return 0;
  const int count = n < available() ? n : available();
  m_cursor += count;
  return count;
}

void CKZLInputStream::tooFewBytes() { throw CXVerification(EH_CODE_5501); }

void CKZLInputStream::getReverse(void* buffer, int n) {
  // Checked before anything moves: unlike readBytes, a typed value is read whole or not at all,
  // and the throw leaves the cursor where it was.
  if (available() < n) tooFewBytes();
  copyNetworkOrder(buffer, m_cursor, n);
  m_cursor += n;
}

// Returns a new zero-terminated string that the caller must release with CKZLObject::free. The
// terminator is consumed but not stored, and CR and LF each end a line, so "a\r\nb" reads as "a",
// "" and "b". A line longer than kMaxLine is cut there, and the next call goes on with its
// remainder. At the end of the data the result is an empty string, not null.
char* CKZLInputStream::readLine() {
  char line[kMaxLine + 1];
  int n = 0;
  while (n < kMaxLine) {
    const int c = readByte();
    if (c == -1 || c == '\n' || c == '\r') break;
    line[n++] = char(c);
  }
  char* text = static_cast<char*>(CKZLObject::malloc(size_t(n) + 1));
  if (!text) outOfMemory();
  std::memcpy(text, line, size_t(n));
  text[n] = 0;
  return text;
}

// ---------------------------------------------------------------------------------------------
// CKZLOutputStream

CKZLOutputStream::CKZLOutputStream(int capacity)
    : m_start(nullptr),
      m_cursor(nullptr),
      m_limit(nullptr),
      m_capacity(capacity <= 0 ? kDefaultCapacity
                               : capacity > CKZLPipe::kMaxWritePayload ? CKZLPipe::kMaxWritePayload
                                                                       : capacity),
      m_pipe(nullptr),
      m_id(-1),
      m_compressBuffer(nullptr),
      m_compressBufferSize(-1),
      m_compressedLength(-1),
      m_compressor(nullptr) {
  // Room for the frame header before the payload: a flush sends both from this one block.
  char* block = static_cast<char*>(CKZLObject::malloc(size_t(m_capacity) + CKZLPipe::kHeaderSize));
  if (!block) outOfMemory();
  m_start = block + CKZLPipe::kHeaderSize;
  m_cursor = m_start;
  m_limit = m_start + m_capacity;
}

CKZLOutputStream::~CKZLOutputStream() {
  // m_start points past the header room, so the block's real address lies kHeaderSize bytes before
  // it.
  CKZLObject::free(m_start - CKZLPipe::kHeaderSize);
  if (m_compressor) m_compressor->Delete();
  CKZLObject::free(m_compressBuffer);
}

void CKZLOutputStream::attach(int id, CKZLPipe* pipe) {
  m_id = id;
  m_pipe = pipe;
}

int CKZLOutputStream::available() { return m_capacity - used(); }
int CKZLOutputStream::getID() { return m_id; }
int CKZLOutputStream::getBufferSize() { return m_capacity; }

int CKZLOutputStream::flush() {
  const int n = used();
  if (n == 0) return 0;
  m_cursor = m_start;  // emptied whatever the send does
  // Without a pipe the pending bytes are dropped, as the cursor has already been reset.
  if (!m_pipe) return SOCKET_ERROR;
  // Write compares its data pointer with this mark and, on a match, puts the frame header into the
  // bytes just before m_start. The mark must therefore live until Write returns.
  const CKZLPipe::Headroom room(m_start);
  return m_pipe->Write(m_id, m_start, n);
}

// Makes n contiguous bytes available at the cursor. With capacity 100 and 90 used, n = 20 flushes
// and then fits; n = 150 flushes and then grows the block to 150. A length beyond kMaxWritePayload
// throws before the flush, so the pending bytes stay in place.
int CKZLOutputStream::makeRoom(int n) {
  if (n <= available()) return 1;
  if (n > CKZLPipe::kMaxWritePayload) vrnk::transport::throwTooLong(n);
  flush();
  if (n > m_capacity) {
    char* bigger = static_cast<char*>(CKZLObject::realloc(m_start - CKZLPipe::kHeaderSize,
                                                         size_t(n) + CKZLPipe::kHeaderSize));
    if (!bigger) outOfMemory();
    // The flush has emptied the buffer, so the cursor restarts at the front; realloc may have
    // moved the block, which makes the old pointers invalid.
    m_start = m_cursor = bigger + CKZLPipe::kHeaderSize;
    m_capacity = n;
    m_limit = m_start + m_capacity;
  }
  return 1;
}

int CKZLOutputStream::writeBuf(const void* data, int n) {
  if (n <= 0) return 0;
  makeRoom(n);
  std::memcpy(m_cursor, data, size_t(n));
  m_cursor += n;
  return n;
}

int CKZLOutputStream::setReverse(const void* data, int n) {
  makeRoom(n);
  copyNetworkOrder(m_cursor, data, n);
  m_cursor += n;
  return n;
}

int CKZLOutputStream::writeBytesSlow(const char* data, int n) {
  if (WebProtocol::isTracingObjects()) CGlobal::messageLog(MSG_INFO, "(%d bytes)", n);
  return writeBuf(data, n);
}

// Only the characters go out, without length or terminating zero. Null text counts as empty, and
// writeBuf returns before touching the pointer.
int CKZLOutputStream::writeBytes(const char* text) {
  const int n = text ? int(std::strlen(text)) : 0;
  if (WebProtocol::isTracingObjects()) CGlobal::messageLog(MSG_INFO, "(string, len %d)", n);
  writeBuf(text, n);
  return 1;
}

int CKZLOutputStream::writeShortSlow(int16_t v) {
  if (WebProtocol::isTracingObjects()) CGlobal::messageLog(MSG_INFO, "(short)%d ", int(v));
  setReverse(&v, sizeof v);
  return 1;
}

int CKZLOutputStream::writeIntSlow(int32_t v) {
  if (WebProtocol::isTracingObjects()) CGlobal::messageLog(MSG_INFO, "(int)%" PRId32 " ", v);
  setReverse(&v, sizeof v);
  return 1;
}

int CKZLOutputStream::writeFloatSlow(float v) {
  if (WebProtocol::isTracingObjects()) CGlobal::messageLog(MSG_INFO, "(int)%.7g ", double(v));
  setReverse(&v, sizeof v);
  return 1;
}

int CKZLOutputStream::writeDoubleSlow(double v) {
  if (WebProtocol::isTracingObjects()) CGlobal::messageLog(MSG_INFO, "(double)%.15g ", v);
  setReverse(&v, sizeof v);
  return 1;
}

int CKZLOutputStream::writeBigIntSlow(int64_t v) {
  if (WebProtocol::isTracingObjects()) CGlobal::messageLog(MSG_INFO, "(int64)%" PRId64 " ", v);
  setReverse(&v, sizeof v);
  return 1;
}

int CKZLOutputStream::initCompressor(int n) {
  // One compressor is kept for the stream's lifetime, so later items can refer back to earlier
  // ones. If New gives null, the next call tries again.
  if (!m_compressor) {
    m_compressor = CCPCompressor::New();
    if (m_compressor) m_compressor->Init();
  }
  const int wanted = n + 9;
  // The buffer only grows: n = 100 makes it 109 bytes, and a later n = 50 keeps those 109.
  if (m_compressBufferSize < wanted) {
    auto* bigger = static_cast<unsigned char*>(CKZLObject::realloc(m_compressBuffer, size_t(wanted)));
    if (!bigger) outOfMemory();
    m_compressBuffer = bigger;
    m_compressBufferSize = wanted;
  }
  return 0;
}

// Leaves its output in m_compressBuffer and the length in m_compressedLength for
// writeBytesCompressed to send. The upper bound on n exists because Compress takes a 16-bit
// length.
int CKZLOutputStream::compressBytes(const char* data, int n) {
  if (n < 0 || n > 0xFFFF) return m_compressedLength = kCompressFailed;
  initCompressor(n);
  if (!m_compressor) return m_compressedLength = kCompressFailed;
  // Must follow initCompressor, which sets the buffer size. That size can exceed 16 bits: n =
  // 65535 asks for 65544, which the cast below would turn into 8 without this cap.
  const int limit = m_compressBufferSize < kMaxCompressedLength ? m_compressBufferSize
                                                                : kMaxCompressedLength;
  auto* input = reinterpret_cast<unsigned char*>(const_cast<char*>(data));
  const unsigned short result =
      m_compressor->Compress(input, static_cast<unsigned short>(n), m_compressBuffer,
                             static_cast<unsigned short>(limit), 0);
  m_compressedLength = result;
  return m_compressedLength;
}

int CKZLOutputStream::writeBytesCompressed() {
  // A length of -1 means nothing has been compressed yet; that and a failed compression both write
  // nothing and return 0.
  if (m_compressedLength < 0 || m_compressedLength == kCompressFailed) return 0;
  return writeBytes(reinterpret_cast<const char*>(m_compressBuffer), m_compressedLength);
}
