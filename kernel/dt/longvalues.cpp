// Long text and binary values: handles over a shared CKZLLongBuffer, read and written in chunks.
// In a row they carry no data (readData and writeData transfer nothing).
#include "longbuffer.h"
#include "textconv.h"
#include "vrnk/exceptions.h"
#include "vrnk/valuetypes.h"

using namespace vrnk::dt;

namespace {

// Refuses through invalidText a mode other than -1, and a null pointer with a nonzero length; null
// with length 0 passes as an empty chunk.
void checkChunkWrite(const void* data, uint32_t length, int32_t mode) {
  if (mode != -1 || (!data && length)) invalidText();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CKZLLongVarChar

CKZLLongVarChar::CKZLLongVarChar()
    : m_totalBytesRead(0), m_totalBytesWritten(0), m_pBuffer(CKZLLongBuffer::create()) {
  setType(kJdbcLongVarChar);
}

CKZLLongVarChar::CKZLLongVarChar(const CKZLString& text) : CKZLLongVarChar() { setString(text); }

// Delegating first gives copy() a buffer to release. It also means the object counts as
// constructed, so the destructor still frees that buffer if copy() throws.
CKZLLongVarChar::CKZLLongVarChar(const CKZLLongVarChar& other) : CKZLLongVarChar() { copy(other); }

// Takes a reference to the other value's buffer instead of copying bytes. Both counters start at
// 0, so the new handle reads from the beginning wherever the other one stands.
CKZLLongVarChar::CKZLLongVarChar(const CKZLLongVarChar& other, Sharing)
    : CKZLCharType(), m_totalBytesRead(0), m_totalBytesWritten(0), m_pBuffer(nullptr) {
  CKZLBaseType::operator=(other);
  m_fileName = other.m_fileName;
  m_pBuffer = other.m_pBuffer->share();
}

CKZLLongVarChar& CKZLLongVarChar::operator=(const CKZLLongVarChar& other) {
  if (this != &other) copy(other);
  return *this;
}

CKZLLongVarChar::~CKZLLongVarChar() { m_pBuffer->release(); }

CKZLBaseType* CKZLLongVarChar::clone() const { return made(new CKZLLongVarChar(*this)); }

void CKZLLongVarChar::copy(const CKZLBaseType& other) {
  requireSameClass(other);
  if (this == &other) return;
  const auto& source = static_cast<const CKZLLongVarChar&>(other);
  // Duplicated before the old buffer is released, so a failure here leaves this value as it was.
  // Handles that shared the old buffer keep it and its data; this value leaves them.
  CKZLLongBuffer* data = source.m_pBuffer->duplicate();
  m_pBuffer->release();
  m_pBuffer = data;
  CKZLBaseType::operator=(other);
  m_totalBytesRead = source.m_totalBytesRead;
  m_totalBytesWritten = source.m_totalBytesWritten;
  m_fileName = source.m_fileName;
}

// Unlike clone(), which duplicates the bytes, the handle works on the same buffer, so what is
// appended through either shows in both.
CKZLBaseType* CKZLLongVarChar::getLongDataObj() {
  return made(new CKZLLongVarChar(*this, Sharing{}));
}

void CKZLLongVarChar::assignText(const CKZLString& text) {
  if (!m_pBuffer) return;  // the family's constructor, before the buffer exists
  // Changes the buffer in place, so handles sharing it see the new text too, but only this
  // object's length and read position are reset.
  m_pBuffer->clear();
  m_pBuffer->append(static_cast<const char*>(text), uint32_t(text.GetLength()));
  setLength(m_pBuffer->length());
  m_totalBytesRead = 0;
}

void CKZLLongVarChar::clearValue() {
  m_pBuffer->clear();
  setLength(0);
  m_totalBytesRead = 0;
}

void CKZLLongVarChar::setNull(unsigned char null) {
  if (null) clearValue();
  // The mark lives in the buffer, so one handle's NULL is NULL for all that share it. Clearing it
  // does not bring back erased bytes.
  m_pBuffer->setNull(null != 0);
}

// The NULL bit is answered from the shared buffer and masked out of m_flags, where a copy could be
// stale. With several bits asked for, one that is set is enough for 1.
unsigned char CKZLLongVarChar::isFlagSet(const unsigned char& flag) const {
  if ((flag & kNullFlag) && m_pBuffer->isNull()) return 1;
  return (m_flags & flag & ~kNullFlag) != 0 ? 1 : 0;
}

CKZLString CKZLLongVarChar::getString() {
  return isNull() ? CKZLString() : m_pBuffer->contents();
}
CKZLString CKZLLongVarChar::getChar() { return getString(); }
CKZLString CKZLLongVarChar::getVarChar() { return getString(); }

int32_t CKZLLongVarChar::readStoredData(void* buffer, const uint32_t& size) {
  if (!buffer || size == 0) return 0;
  // One byte is kept back for the terminator. With 25 bytes stored and size 10, successive calls
  // return 9, 9, 7 and then 0; size 1 stores just the terminator and never advances.
  const uint32_t n = m_pBuffer->readAt(m_totalBytesRead, buffer, size - 1);
  static_cast<char*>(buffer)[n] = 0;
  m_totalBytesRead += n;
  return int32_t(n);
}

int32_t CKZLLongVarChar::writeStoredData(const void* data, const uint32_t& length,
                                         const int32_t& mode) {
  checkChunkWrite(data, length, mode);
  // The count is returned as int32_t, so a larger length is turned away before anything is
  // appended.
  if (length > uint32_t(INT32_MAX)) invalidText();
  m_pBuffer->append(data, length);
  // A chunk makes the value non-NULL, even one of length 0, which append() ignores.
  m_pBuffer->setNull(false);
  m_totalBytesWritten += length;
  // Taken from the buffer rather than added up, since other handles may have appended as well;
  // m_totalBytesWritten counts this object's own chunks.
  setLength(m_pBuffer->length());
  return int32_t(length);
}

// Rewinds reading to the start and reports the buffer's current length, including bytes appended
// through other handles.
int32_t CKZLLongVarChar::storedDataOperation() {
  m_totalBytesRead = 0;
  return int32_t(m_pBuffer->length());
}

// ---------------------------------------------------------------------------------------------
// CKZLLongVarBinary

CKZLLongVarBinary::CKZLLongVarBinary() : m_pBuffer(CKZLLongBuffer::create()) {
  setType(kJdbcLongVarBinary);
}

CKZLLongVarBinary::CKZLLongVarBinary(const void* data, const uint32_t& length,
                                     const unsigned char& flag)
    : CKZLLongVarBinary() {
  // A nonzero flag makes the value NULL, and data and length are then ignored.
  if (flag) setNull(1);
  else setData(data, length);
}

CKZLLongVarBinary::CKZLLongVarBinary(const CKZLLongVarBinary& other) : CKZLLongVarBinary() {
  copy(other);
}

// Shares the buffer by reference, as the text class does, so the release() in the destructor
// matches the share() here.
CKZLLongVarBinary::CKZLLongVarBinary(const CKZLLongVarBinary& other, Sharing)
    : CKZLBinaryType(), m_pBuffer(nullptr) {
  CKZLBaseType::operator=(other);
  m_fileName = other.m_fileName;
  m_pBuffer = other.m_pBuffer->share();
}

CKZLLongVarBinary& CKZLLongVarBinary::operator=(const CKZLLongVarBinary& other) {
  if (this != &other) copy(other);
  return *this;
}

CKZLLongVarBinary::~CKZLLongVarBinary() { m_pBuffer->release(); }

CKZLBaseType* CKZLLongVarBinary::clone() const { return made(new CKZLLongVarBinary(*this)); }

void CKZLLongVarBinary::copy(const CKZLBaseType& other) {
  requireSameClass(other);
  if (this == &other) return;
  const auto& source = static_cast<const CKZLLongVarBinary&>(other);
  // The only step that copies bytes comes first, so if it throws, the old buffer is still held and
  // the value unchanged.
  CKZLLongBuffer* data = source.m_pBuffer->duplicate();
  m_pBuffer->release();
  m_pBuffer = data;
  CKZLBaseType::operator=(other);
  m_totalBytesRead = source.m_totalBytesRead;
  m_totalBytesWritten = source.m_totalBytesWritten;
  m_fileName = source.m_fileName;
}

CKZLBaseType* CKZLLongVarBinary::getLongDataObj() {
  return made(new CKZLLongVarBinary(*this, Sharing{}));
}

// Replaces the bytes for every handle on the buffer, while the length and read position change in
// this object alone. The NULL mark is left as it is.
void CKZLLongVarBinary::assignBytes(const char* data, uint32_t length) {
  if (!m_pBuffer) return;  // the family's constructor, before the buffer exists
  m_pBuffer->clear();
  m_pBuffer->append(data, length);
  m_length = m_pBuffer->length();
  m_totalBytesRead = 0;
}

void CKZLLongVarBinary::clearValue() {
  m_pBuffer->clear();
  m_length = 0;
  m_totalBytesRead = 0;
}

void CKZLLongVarBinary::setNull(unsigned char null) {
  // Erases before marking, so a NULL value holds no bytes and a later chunk starts from an empty
  // buffer.
  if (null) clearValue();
  m_pBuffer->setNull(null != 0);
}

unsigned char CKZLLongVarBinary::isFlagSet(const unsigned char& flag) const {
  if ((flag & kNullFlag) && m_pBuffer->isNull()) return 1;
  return (m_flags & flag & ~kNullFlag) != 0 ? 1 : 0;
}

CKZLString CKZLLongVarBinary::getString() {
  return isNull() ? CKZLString() : m_pBuffer->contents();
}
CKZLString CKZLLongVarBinary::getChar() { return getString(); }
CKZLString CKZLLongVarBinary::getVarChar() { return getString(); }

int32_t CKZLLongVarBinary::readStoredData(void* buffer, const uint32_t& size) {
  if (!buffer || size == 0) return 0;
  // No terminator is added, so the whole size is usable: 25 bytes read with size 10 come as 10,
  // 10, 5 and then 0.
  const uint32_t n = m_pBuffer->readAt(m_totalBytesRead, buffer, size);
  m_totalBytesRead += n;
  return int32_t(n);
}

int32_t CKZLLongVarBinary::writeStoredData(const void* data, const uint32_t& length,
                                           const int32_t& mode) {
  checkChunkWrite(data, length, mode);
  if (length > uint32_t(INT32_MAX)) invalidText();
  // Chunks go to the end of the shared buffer whatever the read position, so reading and writing
  // can alternate.
  m_pBuffer->append(data, length);
  m_pBuffer->setNull(false);
  m_totalBytesWritten += length;
  m_length = m_pBuffer->length();
  return int32_t(length);
}

int32_t CKZLLongVarBinary::storedDataOperation() {
  // Only this handle goes back to the start; others on the same buffer keep their positions.
  m_totalBytesRead = 0;
  return int32_t(m_pBuffer->length());
}
