// CKZLBaseType: the module's half of the root value class (construction, the wire encoding, the
// NULL flag, copies and the refusing getters) and the raising helpers every class shares.
#include "vrnk/valuetypes.h"

#include <typeinfo>

#include "vrnk/exceptions.h"
#include "vrnk/kzlstream.h"
#include "vrnk/varbuffer.h"
#include "wire.h"

namespace vrnk::dt {

void rejectValueOperation() { throw CXNoSupport("1001"); }
void rejectStoredData() { throw CXNoSupport("1002"); }
void zeroDivisor() {
  CXRange error("4001");
  error.appendMessage(CKZLString(" Division by zero."));
  throw error;
}
void outOfMemory() { throw CXMemory("1502"); }

void invalidBody(const char* detail) {
  CXProtocol error("2504");
  error.appendMessage(CKZLString(detail));
  throw error;
}

void need(CKZLInputStream& in, int n) {
  if (in.available() < n) invalidBody(" Value truncated.");
}

CKZLString readCounted(CKZLInputStream& in) {
  need(in, 4);
  const int32_t length = in.readInt();
  if (length < 0) invalidBody(" Negative value length.");
  if (length > in.available()) invalidBody(" Value length beyond the message.");
  CKZLString bytes;
  if (length > 0) {
    char* buffer = bytes.GetBuffer(length);
    in.readBytes(buffer, length);
    bytes.ReleaseBuffer(length);
  }
  return bytes;
}

void writeCounted(CKZLOutputStream& out, const CKZLString& bytes) {
  out.writeInt(bytes.GetLength());
  if (bytes.GetLength() > 0) out.writeBytes(bytesOf(bytes), bytes.GetLength());
}

}  // namespace vrnk::dt

namespace {
[[noreturn]] void noConversion() { throw CXNoSupport("1003"); }
}  // namespace

CKZLBaseType::CKZLBaseType()
    : m_pData(nullptr),
      m_type(0),
      m_length(0),
      m_flags(0),
      m_externalMemory(0),
      m_precision(0),
      m_scale(0) {}

CKZLBaseType::CKZLBaseType(const CKZLBaseType& other)
    : CKZLObject(),
      m_pData(nullptr),
      m_type(other.m_type),
      m_length(other.m_length),
      m_flags(other.m_flags),
      m_externalMemory(0),
      m_precision(other.m_precision),
      m_scale(other.m_scale) {}

CKZLBaseType& CKZLBaseType::operator=(const CKZLBaseType& other) {
  m_type = other.m_type;
  m_length = other.m_length;
  m_flags = other.m_flags;
  m_precision = other.m_precision;
  m_scale = other.m_scale;
  return *this;
}

CKZLBaseType::~CKZLBaseType() = default;

int8_t CKZLBaseType::getTinyInt() { noConversion(); }
int16_t CKZLBaseType::getSmallInt() { noConversion(); }
int32_t CKZLBaseType::getInteger() { noConversion(); }
int64_t CKZLBaseType::getBigInt() { noConversion(); }
float CKZLBaseType::getFloat() { noConversion(); }
float CKZLBaseType::getReal() { noConversion(); }
double CKZLBaseType::getDouble() { noConversion(); }
CKZLString CKZLBaseType::getString() { noConversion(); }
CKZLString CKZLBaseType::getNumeric() { noConversion(); }
int8_t CKZLBaseType::getBit() { noConversion(); }
CKZLString CKZLBaseType::getChar() { noConversion(); }
CKZLString CKZLBaseType::getVarChar() { noConversion(); }
CKZLString CKZLBaseType::getDate() { noConversion(); }
CKZLString CKZLBaseType::getTime() { noConversion(); }
CKZLString CKZLBaseType::getTimestamp() { noConversion(); }

void CKZLBaseType::setPrecision(const int16_t& precision) { m_precision = precision; }
void CKZLBaseType::setFractionDigits(const int16_t& digits) { m_scale = digits; }

void CKZLBaseType::setString(const char*) { vrnk::dt::rejectValueOperation(); }
void CKZLBaseType::setString(const CKZLString&) { vrnk::dt::rejectValueOperation(); }

CKZLBaseType* CKZLBaseType::getLongDataObj() { return nullptr; }

CKZLBaseType* CKZLBaseType::clone() const {
  auto* copy = vrnk::dt::made(new CKZLBaseType());
  copy->CKZLBaseType::operator=(*this);
  return copy;
}

void CKZLBaseType::getDriverFormattedData(DPVarBuffer* buffer) {
  if (buffer) buffer->data = nullptr;
}

void CKZLBaseType::setNull(unsigned char null) {
  if (null) {
    clearValue();
    m_flags |= vrnk::dt::kNullFlag;
  } else {
    m_flags &= ~uint32_t(vrnk::dt::kNullFlag);
  }
}

unsigned char CKZLBaseType::isFlagSet(const unsigned char& flag) const {
  return (m_flags & flag) != 0 ? 1 : 0;
}

void CKZLBaseType::requireSameClass(const CKZLBaseType& other) const {
  if (typeid(*this) != typeid(other)) noConversion();
}

void CKZLBaseType::copy(const CKZLBaseType& other) {
  requireSameClass(other);
  if (this != &other) CKZLBaseType::operator=(other);
}

// Wire encoding: code byte, column (16 bits), flag byte (1: NULL), then, when not NULL, the body
// written by writeData. The whole value goes into the stream's buffer at once, so a frame boundary
// never falls inside a value.
int CKZLBaseType::write(CKZLOutputStream& out, const uint16_t& column) {
  const bool null = isNull() != 0;
  const uint64_t body = null ? 0 : wireBodyLength();
  const uint64_t total = vrnk::dt::kWireHeader + body;
  if (total > vrnk::dt::kMaxWireValue) {
    CXProtocol error("2511");
    CKZLString detail;
    detail.Format(" Value of %llu bytes; long values travel in chunks.",
                  static_cast<unsigned long long>(total));
    error.appendMessage(detail);
    throw error;
  }
  out.makeRoom(int(total));
  out.writeByte(char(getProtoType()));
  out.writeShort(int16_t(column));
  out.writeByte(char(null ? 1 : 0));
  if (!null) writeData(out);
  return 1;
}

int16_t CKZLBaseType::read(CKZLInputStream& in) {
  vrnk::dt::need(in, int(vrnk::dt::kWireHeader));
  in.readByte();  // the wire code; the caller chose the class by it
  const int16_t column = in.readShort();
  const int flag = in.readByte() & 0xFF;
  if (flag > 1) vrnk::dt::invalidBody(" Invalid NULL flag.");
  if (flag == 1) {
    setNull(1);
    return column;
  }
  readData(in);
  setNull(0);
  return column;
}
