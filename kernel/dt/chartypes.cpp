// Character values: CKZLCharType holds the text, CKZLChar and CKZLVarChar name its type.
#include <cstring>

#include "decimal.h"
#include "textconv.h"
#include "vrnk/kzlstream.h"
#include "vrnk/valuetypes.h"
#include "wire.h"

using namespace vrnk::dt;

// Keeps a character value as text and converts it on demand: numeric and date getters parse the
// text, and number setters format into it. Every setter ends in setString(const CKZLString&),
// which stores through assignText and clears the NULL flag. Whole values are read by readBody,
// which tries a short inline store before the general takeBody, while readData handles a bare
// body. Writing tries to encode in place and falls back to the base class.
CKZLCharType::CKZLCharType() { assignText(CKZLString()); }

CKZLCharType::CKZLCharType(const CKZLCharType& other) : CKZLCharType() { copy(other); }

CKZLCharType& CKZLCharType::operator=(const CKZLCharType& other) {
  if (this != &other) copy(other);
  return *this;
}

CKZLCharType::~CKZLCharType() = default;

CKZLBaseType* CKZLCharType::clone() const { return made(new CKZLCharType(*this)); }

// The base part goes first; assignText then makes m_pData and the length describe this object's
// own text instead of the source's. The cast needs `other` to be a character value.
void CKZLCharType::copy(const CKZLBaseType& other) {
  CKZLBaseType::copy(other);
  if (this != &other) assignText(static_cast<const CKZLCharType&>(other).m_text);
}

void CKZLCharType::assignText(const CKZLString& text) {
  m_text = text;
  // Pointer and length are derived from m_text, so they follow the store. setLength adds one for
  // the terminating zero: "abc" gives 4.
  m_pData = static_cast<char*>(m_text);
  setLength(uint32_t(m_text.GetLength()));
}

void CKZLCharType::clearValue() { assignText(CKZLString()); }

// Every getter reads the text through getString, so the long text class converts its own data.
int8_t CKZLCharType::getTinyInt() { return int8_t(getBigInt()); }
// The narrower integer getters cast the 64-bit result and keep its low bits, so the text 70000
// read as a small integer gives 4464.
int16_t CKZLCharType::getSmallInt() { return int16_t(getBigInt()); }
int32_t CKZLCharType::getInteger() { return int32_t(getBigInt()); }
// NULL gives 0 before anything is parsed, so an empty NULL text never reaches the decimal parser.
int64_t CKZLCharType::getBigInt() {
  return isNull() ? 0 : decimalToInt64(decimalOfText(getString()));
}
float CKZLCharType::getFloat() { return isNull() ? 0.0f : floatOfText(getString()); }
float CKZLCharType::getReal() { return getFloat(); }
double CKZLCharType::getDouble() { return isNull() ? 0.0 : doubleOfText(getString()); }
CKZLString CKZLCharType::getString() { return isNull() ? CKZLString() : m_text; }
// Returns the parsed decimal written out again, which need not be spelled like the stored text.
CKZLString CKZLCharType::getNumeric() {
  return isNull() ? CKZLString() : CKZLString(decimalOfText(getString()).c_str());
}
// Goes through the double, not the integer, so a fraction counts as set: "0.5" gives 1.
int8_t CKZLCharType::getBit() { return isNull() ? 0 : getDouble() != 0.0 ? 1 : 0; }
CKZLString CKZLCharType::getChar() { return getString(); }
CKZLString CKZLCharType::getVarChar() { return getString(); }
CKZLString CKZLCharType::getDate() { return isNull() ? CKZLString() : dateOfText(getString()); }
CKZLString CKZLCharType::getTime() { return isNull() ? CKZLString() : timeOfText(getString()); }
CKZLString CKZLCharType::getTimestamp() {
  return isNull() ? CKZLString() : timestampOfText(getString());
}

// Common end of all setters, so a value that has been set is never left marked NULL.
void CKZLCharType::setString(const CKZLString& text) {
  assignText(text);
  setNull(0);
}
// A null pointer stores an empty text, and the value is not NULL.
void CKZLCharType::setString(const char* text) { setString(CKZLString(text ? text : "")); }
void CKZLCharType::setData(const void* data, uint32_t length) {
  if (!data && length) rejectValueOperation();
  // Tested before the cast to int, which a larger length would turn negative.
  if (length > uint32_t(INT32_MAX)) outOfMemory();
  setString(CKZLString(static_cast<const char*>(data), int(length)));
}
void CKZLCharType::setData(const unsigned char* text) {
  setString(reinterpret_cast<const char*>(text));
}
void CKZLCharType::setData(const char* text) { setString(text); }
void CKZLCharType::setData(const CKZLString& text) { setString(text); }
void CKZLCharType::setData(const double& v) { setString(CKZLString(doubleText(v).c_str())); }
void CKZLCharType::setData(const float& v) { setString(CKZLString(floatText(v).c_str())); }
// Numbers are kept as their decimal text. The smaller integer setters widen to int64_t to share
// this path.
void CKZLCharType::setData(const int64_t& v) { setString(CKZLString(decimalFromInt64(v).c_str())); }
void CKZLCharType::setData(const int32_t& v) { setData(int64_t(v)); }
void CKZLCharType::setData(const int16_t& v) { setData(int64_t(v)); }
void CKZLCharType::setData(const int8_t& v) { setData(int64_t(v)); }

// Count and characters without the terminating zero: "abc" takes 7 bytes although m_length is 4.
// encodeBody must fill exactly this many.
uint32_t CKZLCharType::wireBodyLength() const { return 4 + uint32_t(m_text.GetLength()); }

void CKZLCharType::encodeBody(char* to) const {
  encodeCounted(to, bytesOf(m_text), uint32_t(m_text.GetLength()));
}

// The text, its buffer pointer and length (with room for the terminating zero, as
// CKZLCharType::setLength keeps it), and the NULL flag cleared.
void CKZLCharType::takeBody(const char* bytes, int32_t length) {
  // The general store, for a text that assignShort declined.
  assignAny(m_text, bytes, length);
  m_pData = static_cast<char*>(m_text);
  m_length = uint32_t(m_text.GetLength()) + 1;
  m_flags &= ~uint32_t(kNullFlag);
}

// Header, count and bytes are taken in stream order, and the value is not touched until the bytes
// are at hand. Both branches leave the same state: pointer into m_text, length plus one, NULL flag
// cleared. A change to one has to be made in the other.
inline void CKZLCharType::readBody(CKZLInputStream& in) {
  skipHeader(in);
  int32_t length;
  const char* bytes = takeCounted(in, length);
  if (assignShort(m_text, bytes, length)) [[likely]] {
    m_pData = static_cast<char*>(m_text);
    // The stored text has exactly `length` bytes, so it need not be measured again; takeBody
    // arrives at the same number.
    m_length = uint32_t(length) + 1;
    m_flags &= ~uint32_t(kNullFlag);
    return;
  }
  takeBody(bytes, length);
}

// Straight into the text's own buffer: no allocation once it is large enough.
int16_t CKZLCharType::readData(CKZLInputStream& in) {
  readCountedInto(in, m_text);
  // Filling the text may have moved its buffer. Unlike readBody, this path does not clear the NULL
  // flag.
  m_pData = static_cast<char*>(m_text);
  setLength(uint32_t(m_text.GetLength()));
  return 1;
}

int16_t CKZLCharType::writeData(CKZLOutputStream& out) { return sendBody(out); }

// ---------------------------------------------------------------------------------------------

CKZLChar::CKZLChar() { setType(kJdbcChar); }
CKZLChar::CKZLChar(const CKZLString& text) : CKZLChar() { setString(text); }
CKZLChar::CKZLChar(const CKZLChar& other) : CKZLChar() { copy(other); }
CKZLChar& CKZLChar::operator=(const CKZLChar& other) {
  if (this != &other) copy(other);
  return *this;
}
CKZLChar::~CKZLChar() = default;

// The character classes are final and keep the family's NULL flag and body: their whole encoding
// is built at once.
void CKZLChar::readValue(CKZLInputStream& in) { readBody(in); }

int CKZLChar::writeValue(CKZLOutputStream& out, uint16_t column) {
  // The fallback writes the whole column again, so it relies on a false return having put nothing
  // into the stream.
  return writeCountedInPlace(out, column, kWireChar, (m_flags & kNullFlag) != 0, m_text)
             ? 1
             : CKZLBaseType::writeValue(out, column);
}
CKZLBaseType* CKZLChar::clone() const { return made(new CKZLChar(*this)); }

CKZLVarChar::CKZLVarChar() { setType(kJdbcVarChar); }
CKZLVarChar::CKZLVarChar(const CKZLString& text) : CKZLVarChar() { setString(text); }
CKZLVarChar::CKZLVarChar(const CKZLVarChar& other) : CKZLVarChar() { copy(other); }
CKZLVarChar& CKZLVarChar::operator=(const CKZLVarChar& other) {
  if (this != &other) copy(other);
  return *this;
}
CKZLVarChar::~CKZLVarChar() = default;

void CKZLVarChar::readValue(CKZLInputStream& in) { readBody(in); }

// Differs from CKZLChar::writeValue in the wire code alone. That code is given here and the type
// in the constructor, so the two must be kept matching.
int CKZLVarChar::writeValue(CKZLOutputStream& out, uint16_t column) {
  return writeCountedInPlace(out, column, kWireVarChar, (m_flags & kNullFlag) != 0, m_text)
             ? 1
             : CKZLBaseType::writeValue(out, column);
}
CKZLBaseType* CKZLVarChar::clone() const { return made(new CKZLVarChar(*this)); }
