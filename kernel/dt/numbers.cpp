// Number values: the common getters and text setters of CKZLNumberType and the construction of
// the concrete classes, each with the length, type, precision, fraction digits and storage object
// of its type.
#include <bit>
#include <cstring>

#include "decimal.h"
#include "textconv.h"
#include "vrnk/exceptions.h"
#include "vrnk/kzlstream.h"
#include "vrnk/valuetypes.h"
#include "wire.h"

using namespace vrnk::dt;

CKZLNumberType::CKZLNumberType() : m_pStorage(nullptr) {
  m_raw.i64 = 0;
  m_pData = &m_raw;
}

CKZLNumberType::~CKZLNumberType() {
  delete m_pStorage;
  m_pStorage = nullptr;
}

void CKZLNumberType::initializeNumber(uint32_t length, int16_t type, int16_t precision,
                                      int16_t digits, CKZLNumberStorage* storage) {
  setLength(length);
  setType(type);
  setPrecision(precision);
  setFractionDigits(digits);
  m_pStorage = made(storage);
}

void CKZLNumberType::clearValue() { m_raw.i64 = 0; }

void CKZLNumberType::copy(const CKZLBaseType& other) {
  CKZLBaseType::copy(other);
  if (this != &other) m_raw = static_cast<const CKZLNumberType&>(other).m_raw;
}

int8_t CKZLNumberType::getTinyInt() { return m_pStorage->getInt8(m_pData); }
int16_t CKZLNumberType::getSmallInt() { return m_pStorage->getInt16(m_pData); }
int32_t CKZLNumberType::getInteger() { return m_pStorage->getInt32(m_pData); }
int64_t CKZLNumberType::getBigInt() { return m_pStorage->getInt64(m_pData); }
float CKZLNumberType::getFloat() { return m_pStorage->getFloat32(m_pData); }
float CKZLNumberType::getReal() { return m_pStorage->getFloat32(m_pData); }
double CKZLNumberType::getDouble() { return m_pStorage->getFloat64(m_pData); }
int8_t CKZLNumberType::getBit() { return m_pStorage->getFloat64(m_pData) != 0.0 ? 1 : 0; }

CKZLString CKZLNumberType::getString() {
  return isNull() ? CKZLString() : m_pStorage->getString(m_pData);
}

// The decimal form; floating-point values that have none (NaN, infinities) keep their text.
CKZLString CKZLNumberType::getNumeric() {
  if (isNull()) return CKZLString();
  const CKZLString text = m_pStorage->getDecimal64(m_pData);
  std::string canonical;
  return canonicalDecimal(viewOf(text), canonical) ? CKZLString(canonical.c_str()) : text;
}

CKZLString CKZLNumberType::getChar() { return getString(); }
CKZLString CKZLNumberType::getVarChar() { return getString(); }

void CKZLNumberType::setString(const CKZLString& text) {
  m_pStorage->setString(m_pData, text);
  setNull(0);
}

void CKZLNumberType::setString(const char* text) { setString(CKZLString(text ? text : "")); }

uint32_t CKZLNumberType::wireBodyLength() const { return m_length; }

// Fixed-width bodies: the raw number big-endian, as wide as the value's length.
void CKZLNumberType::encodeBody(char* to) const { encodeNumber(to, m_raw.bytes, int(m_length)); }

namespace {

// A fixed-width body of n bytes into the raw number (its other bytes zero).
inline void readRaw(CKZLInputStream& in, unsigned char* raw, int n) {
  const char* body = in.takeBytes(n);
  if (!body) invalidBody(" Value truncated.");
  std::memset(raw, 0, 8);
  encodeNumber(reinterpret_cast<char*>(raw), body, n);
}

// One value with a fixed-width body of n bytes (none when NULL) in place; false as for claimValue.
inline bool writeRaw(CKZLOutputStream& out, uint16_t column, int16_t code, bool null,
                     const unsigned char* raw, uint32_t n) {
  char* at = claimValue(out, kWireHeader + (null ? 0 : n), code, column, null);
  if (!at) return false;
  if (!null) encodeNumber(at + kWireHeader, raw, int(n));
  return true;
}

}  // namespace

inline void CKZLNumberType::readFixed(CKZLInputStream& in) {
  readRaw(in, m_raw.bytes, int(m_length));
}

int16_t CKZLNumberType::readData(CKZLInputStream& in) {
  readFixed(in);
  return 1;
}

int16_t CKZLNumberType::writeData(CKZLOutputStream& out) { return sendBody(out); }

// The fixed-width classes are final and keep the family's NULL flag and body: their whole
// encoding is built here at once.
inline bool CKZLNumberType::writeFixedInPlace(CKZLOutputStream& out, uint16_t column,
                                              int16_t code) {
  return writeRaw(out, column, code, (m_flags & kNullFlag) != 0, m_raw.bytes, m_length);
}

// ---------------------------------------------------------------------------------------------
// The concrete classes.

#define VRNK_NUMBER_CLASS(Class, C, Storage, Length, Type, Precision)            \
  Class::Class() { initializeNumber(Length, Type, Precision, 0, new Storage()); } \
  Class::Class(const C& v) : Class() { setData(v); }                            \
  Class::Class(const Class& other) : Class() { copy(other); }                   \
  Class& Class::operator=(const Class& other) {                                 \
    if (this != &other) copy(other);                                            \
    return *this;                                                               \
  }                                                                             \
  Class::~Class() = default;                                                    \
  CKZLBaseType* Class::clone() const { return made(new Class(*this)); }         \
  /* The class's own length, unless a caller set another, is known here. */    \
  int Class::writeValue(CKZLOutputStream& out, uint16_t column) {               \
    const bool done =                                                           \
        m_length == Length                                                      \
            ? writeRaw(out, column, Class::getProtoType(), (m_flags & kNullFlag) != 0, \
                       m_raw.bytes, Length)                                     \
            : writeFixedInPlace(out, column, Class::getProtoType());            \
    return done ? 1 : CKZLBaseType::writeValue(out, column);                    \
  }                                                                             \
  void Class::readValue(CKZLInputStream& in) {                                  \
    skipHeader(in);                                                             \
    if (m_length == Length) [[likely]] readRaw(in, m_raw.bytes, Length);         \
    else readFixed(in);                                                         \
    m_flags &= ~uint32_t(kNullFlag);                                            \
  }

VRNK_NUMBER_CLASS(CKZLBit, int8_t, CKZLInt8Storage, 1, kJdbcBit, 0)
VRNK_NUMBER_CLASS(CKZLTinyInt, int8_t, CKZLInt8Storage, 1, kJdbcTinyInt, 3)
VRNK_NUMBER_CLASS(CKZLSmallInt, int16_t, CKZLInt16Storage, 2, kJdbcSmallInt, 5)
VRNK_NUMBER_CLASS(CKZLInteger, int32_t, CKZLInt32Storage, 4, kJdbcInteger, 10)
VRNK_NUMBER_CLASS(CKZLBigInt, int64_t, CKZLInt64Storage, 8, kJdbcBigInt, 15)
VRNK_NUMBER_CLASS(CKZLReal, float, CKZLFloat32Storage, 4, kJdbcReal, 7)
VRNK_NUMBER_CLASS(CKZLFloat, float, CKZLFloat32Storage, 4, kJdbcFloat, 7)
VRNK_NUMBER_CLASS(CKZLDouble, double, CKZLFloat64Storage, 8, kJdbcDouble, 15)

#undef VRNK_NUMBER_CLASS

// ---------------------------------------------------------------------------------------------
// CKZLNumeric: the value buffer is the decimal text.

CKZLNumeric::CKZLNumeric() {
  initializeNumber(41, kJdbcNumeric, 15, 6, new CKZLDecimal64Storage());
  m_pData = &m_decimal;
}

CKZLNumeric::CKZLNumeric(const CKZLString& text) : CKZLNumeric() { setString(text); }

CKZLNumeric::CKZLNumeric(const char* text, const unsigned char& flag) : CKZLNumeric() {
  if (flag) setNull(1);
  else setString(text);
}

CKZLNumeric::CKZLNumeric(const CKZLNumeric& other) : CKZLNumeric() { copy(other); }

CKZLNumeric& CKZLNumeric::operator=(const CKZLNumeric& other) {
  if (this != &other) copy(other);
  return *this;
}

CKZLNumeric::~CKZLNumeric() = default;
CKZLBaseType* CKZLNumeric::clone() const { return made(new CKZLNumeric(*this)); }

void CKZLNumeric::copy(const CKZLBaseType& other) {
  CKZLBaseType::copy(other);
  if (this != &other) m_decimal = static_cast<const CKZLNumeric&>(other).m_decimal;
}

void CKZLNumeric::clearValue() { m_decimal.Empty(); }

CKZLString CKZLNumeric::getNumeric() { return isNull() ? CKZLString() : m_decimal; }
CKZLString CKZLNumeric::getNumericText() { return getNumeric(); }

uint32_t CKZLNumeric::wireBodyLength() const { return 4 + uint32_t(m_decimal.GetLength()); }

void CKZLNumeric::encodeBody(char* to) const {
  encodeCounted(to, bytesOf(m_decimal), uint32_t(m_decimal.GetLength()));
}

// Texts already in plain form (what writers send) stay as they came; others are brought into it.
// The text is checked where it lies in the stream, not in the copy just made: loads across the
// copy's stores would wait for them.
int16_t CKZLNumeric::readData(CKZLInputStream& in) {
  int32_t length;
  const char* bytes = takeCounted(in, length);
  assignAny(m_decimal, bytes, length);
  const bool plain = std::endian::native == std::endian::little && length >= 8 && length <= 16
                         ? isShortPlainDecimal(bytes, size_t(length))
                         : isPlainDecimal(std::string_view(bytes, size_t(length)));
  if (!plain) [[unlikely]] {
    std::string canonical;
    if (!canonicalDecimal(viewOf(m_decimal), canonical)) invalidBody(" Invalid decimal text.");
    m_decimal = canonical.c_str();
  }
  return 1;
}

void CKZLNumeric::readValue(CKZLInputStream& in) {
  skipHeader(in);
  CKZLNumeric::readData(in);
  m_flags &= ~uint32_t(kNullFlag);
}

int16_t CKZLNumeric::writeData(CKZLOutputStream& out) { return sendBody(out); }

int CKZLNumeric::writeValue(CKZLOutputStream& out, uint16_t column) {
  return writeCountedInPlace(out, column, kWireNumeric, (m_flags & kNullFlag) != 0, m_decimal)
             ? 1
             : CKZLBaseType::writeValue(out, column);
}

namespace {
// Another value's decimal text in canonical form; a NULL value's empty text stands for 0.
std::string decimalOf(CKZLBaseType* other) {
  const CKZLString text = other->getNumeric();
  return text.IsEmpty() ? std::string() : decimalOfText(text);
}
}  // namespace

int CKZLNumeric::operator==(CKZLBaseType* other) {
  return compareDecimal(viewOf(getNumeric()), decimalOf(other)) == 0 ? 1 : 0;
}

int CKZLNumeric::operator>(CKZLBaseType* other) {
  return compareDecimal(viewOf(getNumeric()), decimalOf(other)) > 0 ? 1 : 0;
}

CKZLBaseType* CKZLNumeric::operator+(CKZLBaseType* other) {
  std::string sum;
  if (!addDecimal(viewOf(getNumeric()), decimalOf(other), sum)) invalidText();
  return made(new CKZLNumeric(CKZLString(sum.c_str())));
}

CKZLBaseType* CKZLNumeric::operator-(CKZLBaseType* other) {
  std::string difference;
  if (!subtractDecimal(viewOf(getNumeric()), decimalOf(other), difference)) invalidText();
  return made(new CKZLNumeric(difference.c_str(), 0));
}
