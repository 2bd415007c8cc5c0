// Binary values held whole: CKZLBinaryType keeps the bytes, CKZLBinary and CKZLVarBinary name the
// type.
#include <climits>

#include "vrnk/kzlstream.h"
#include "vrnk/valuetypes.h"
#include "wire.h"

using namespace vrnk::dt;

// Holds a binary value as one owned byte string, with the base type's m_pData and m_length kept as
// a view of it. Setters end in setData(const void*, uint32_t), which stores through assignBytes
// and then clears the NULL flag. A read from a stream fills the string in place and refreshes the
// view itself. The concrete types delegate to their default constructor for the type code before
// they copy or set anything.
CKZLBinaryType::CKZLBinaryType() : m_totalBytesRead(0), m_totalBytesWritten(0) {
  CKZLBinaryType::assignBytes(nullptr, 0);
}

CKZLBinaryType::CKZLBinaryType(const CKZLBinaryType& other) : CKZLBinaryType() { copy(other); }

CKZLBinaryType& CKZLBinaryType::operator=(const CKZLBinaryType& other) {
  if (this != &other) copy(other);
  return *this;
}

CKZLBinaryType::~CKZLBinaryType() = default;

CKZLBaseType* CKZLBinaryType::clone() const { return made(new CKZLBinaryType(*this)); }

// `other` must really be a CKZLBinaryType, as the cast is unchecked. Whatever the base copy leaves
// in m_pData and m_length, assignBytes then points them at this object's own string.
void CKZLBinaryType::copy(const CKZLBaseType& other) {
  CKZLBaseType::copy(other);
  if (this == &other) return;
  const auto& source = static_cast<const CKZLBinaryType&>(other);
  assignBytes(bytesOf(source.m_bytes), uint32_t(source.m_bytes.GetLength()));
  m_totalBytesRead = source.m_totalBytesRead;
  m_totalBytesWritten = source.m_totalBytesWritten;
}

void CKZLBinaryType::assignBytes(const char* data, uint32_t length) {
  // CKZLString takes an int length, so the limit has to be tested before the cast: 2147483648
  // would turn negative.
  if (length > uint32_t(INT_MAX)) outOfMemory();
  m_bytes = length ? CKZLString(data, int(length)) : CKZLString();
  // Storing may move the buffer, so the pointer is fetched again after each change of m_bytes.
  m_pData = static_cast<char*>(m_bytes);
  m_length = length;
}

void CKZLBinaryType::clearValue() { assignBytes(nullptr, 0); }

// NULL and an empty value both come back as an empty string; isNull tells them apart.
CKZLString CKZLBinaryType::getString() { return isNull() ? CKZLString() : m_bytes; }
CKZLString CKZLBinaryType::getChar() { return getString(); }
CKZLString CKZLBinaryType::getVarChar() { return getString(); }

void CKZLBinaryType::setData(const void* data, uint32_t length) {
  // A null pointer is accepted with length 0 and makes an empty value that is not NULL.
  if (!data && length) rejectValueOperation();
  assignBytes(static_cast<const char*>(data), length);
  setNull(0);
}
void CKZLBinaryType::setData(const unsigned char* text) {
  setString(reinterpret_cast<const char*>(text));
}
void CKZLBinaryType::setData(const char* text) { setString(text); }
void CKZLBinaryType::setData(const CKZLString& bytes) { setString(bytes); }
// A null pointer sets an empty value, not NULL.
void CKZLBinaryType::setString(const char* text) { setString(CKZLString(text ? text : "")); }
void CKZLBinaryType::setString(const CKZLString& bytes) {
  setData(bytesOf(bytes), uint32_t(bytes.GetLength()));
}

// Four bytes of count, then the data: 10 bytes take 14, an empty value 4. encodeBody counts
// m_bytes itself, so m_length must equal its length.
uint32_t CKZLBinaryType::wireBodyLength() const { return 4 + m_length; }

void CKZLBinaryType::encodeBody(char* to) const {
  encodeCounted(to, bytesOf(m_bytes), uint32_t(m_bytes.GetLength()));
}

int16_t CKZLBinaryType::readData(CKZLInputStream& in) {
  readCountedInto(in, m_bytes);
  // The string was filled without assignBytes, so pointer and length are brought up to date here.
  // The NULL flag is left alone.
  m_pData = static_cast<char*>(m_bytes);
  m_length = uint32_t(m_bytes.GetLength());
  return 1;
}

int16_t CKZLBinaryType::writeData(CKZLOutputStream& out) { return sendBody(out); }

// ---------------------------------------------------------------------------------------------

CKZLBinary::CKZLBinary() : m_extra(0) { setType(kJdbcBinary); }
CKZLBinary::CKZLBinary(const CKZLBinary& other) : CKZLBinary() { copy(other); }
CKZLBinary& CKZLBinary::operator=(const CKZLBinary& other) {
  if (this != &other) copy(other);
  return *this;
}
CKZLBinary::~CKZLBinary() { m_extra = 0; }
CKZLBaseType* CKZLBinary::clone() const { return made(new CKZLBinary(*this)); }

void CKZLBinary::copy(const CKZLBaseType& other) {
  CKZLBinaryType::copy(other);
  m_extra = static_cast<const CKZLBinary&>(other).m_extra;
  // The precision follows the other value's length, replacing what the base copy set: length 20
  // gives 20.
  setPrecision(int16_t(other.getLength() & 0xFFFF));
}

CKZLVarBinary::CKZLVarBinary() { setType(kJdbcVarBinary); }
CKZLVarBinary::CKZLVarBinary(const void* data, const uint32_t& length, const unsigned char& flag)
    : CKZLVarBinary() {
  // A nonzero flag makes the value NULL, and data and length are then ignored.
  if (flag) setNull(1);
  else setData(data, length);
}
CKZLVarBinary::CKZLVarBinary(const CKZLVarBinary& other) : CKZLVarBinary() { copy(other); }
CKZLVarBinary& CKZLVarBinary::operator=(const CKZLVarBinary& other) {
  if (this != &other) copy(other);
  return *this;
}
CKZLVarBinary::~CKZLVarBinary() = default;
CKZLBaseType* CKZLVarBinary::clone() const { return made(new CKZLVarBinary(*this)); }
