// CKZLBaseType: the module's half of the root value class (construction, the wire encoding, the
// NULL flag, copies and the refusing getters) and the raising helpers every class shares.
#include "vrnk/valuetypes.h"

#include <bit>
#include <cstring>
#include <memory>
#include <typeinfo>

#include "vrnk/exceptions.h"
#include "vrnk/kzlstream.h"
#include "vrnk/varbuffer.h"
#include "wire.h"

namespace vrnk::dt {

void rejectValueOperation() { throw CXNoSupport(EH_CODE_1001); }
void rejectStoredData() { throw CXNoSupport(EH_CODE_1002); }
void zeroDivisor() {
  CXRange error(EH_CODE_4001);
  error.appendMessage(CKZLString(" Division by zero."));
  throw error;
}
void outOfMemory() { throw CXMemory(EH_CODE_1502); }

void invalidBody(const char* detail) {
  CXProtocol error(EH_CODE_2504);
  error.appendMessage(CKZLString(detail));
  throw error;
}

void truncatedHeader() { invalidBody(" Value truncated."); }

void need(CKZLInputStream& in, int n) {
  if (in.available() < n) invalidBody(" Value truncated.");
}

CKZLString readCounted(CKZLInputStream& in) {
  CKZLString bytes;
  readCountedInto(in, bytes);
  return bytes;
}

int writeEncoded(CKZLOutputStream& out, const char* bytes, uint32_t n) {
  return out.writeBytes(bytes, int(n));
}

EncodeBuffer::EncodeBuffer(uint32_t n) : m_large(nullptr) {
  if (n > sizeof m_small) {
    m_large = static_cast<char*>(CKZLObject::malloc(n));
    if (!m_large) outOfMemory();
  }
}

EncodeBuffer::~EncodeBuffer() {
  if (m_large) CKZLObject::free(m_large);
}

}  // namespace vrnk::dt

namespace vrnk::dt {
namespace {
// Builds an encoding in a buffer of its own and sends it through the stream's writer. Out of line,
// so that the in-place path keeps a small frame.
template <class Encode>
[[gnu::noinline]] void writeStaged(CKZLOutputStream& out, uint32_t total, const Encode& encode) {
  EncodeBuffer buffer{total};
  encode(buffer.data());
  writeEncoded(out, buffer.data(), total);
}
}  // namespace
}  // namespace vrnk::dt

namespace {
[[noreturn]] void noConversion() { throw CXNoSupport(EH_CODE_1003); }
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
// of encodeBody (which writeData sends on its own). The whole value is built in one piece and goes
// into the stream's buffer at once, so a frame boundary never falls inside a value.
int CKZLBaseType::writeValue(CKZLOutputStream& out, uint16_t column) {
  const bool null = isNull() != 0;
  const uint64_t body = null ? 0 : wireBodyLength();
  const uint64_t total = vrnk::dt::kWireHeader + body;
  if (total > vrnk::dt::kMaxWireValue) {
    CXProtocol error(EH_CODE_2511);
    CKZLString detail;
    detail.Format(" Value of %llu bytes; long values travel in chunks.",
                  static_cast<unsigned long long>(total));
    error.appendMessage(detail);
    throw error;
  }
  const uint16_t wireColumn = vrnk::transport::wireOrder(column);
  const auto encode = [this, wireColumn, null](char* bytes) {
    bytes[0] = char(getProtoType());
    vrnk::transport::storeUnaligned(bytes + 1, wireColumn);
    bytes[3] = char(null ? 1 : 0);
    if (!null) encodeBody(bytes + vrnk::dt::kWireHeader);
  };
  // Built in place when the stream's buffer has room; otherwise the stream's writer takes it,
  // flushing, growing or tracing as it must.
  if (char* bytes = out.claimBytes(int(total))) [[likely]] {
    encode(bytes);
    return 1;
  }
  vrnk::dt::writeStaged(out, uint32_t(total), encode);
  return 1;
}

int16_t CKZLBaseType::sendBody(CKZLOutputStream& out) const {
  const uint32_t n = wireBodyLength();
  vrnk::dt::EncodeBuffer buffer(n);
  encodeBody(buffer.data());
  vrnk::dt::writeEncoded(out, buffer.data(), n);
  return 1;
}

void CKZLBaseType::readNullFlag(CKZLInputStream& in, unsigned char flag) {
  vrnk::dt::skipHeader(in);
  if (flag > 1) vrnk::dt::invalidBody(" Invalid NULL flag.");
  setNull(1);
}

void CKZLBaseType::readValue(CKZLInputStream& in) {
  vrnk::dt::skipHeader(in);
  readData(in);
  setNull(0);
}
