// SQL value types: every value the server holds, copies or transfers (a column of a row, a
// statement parameter, a long text or binary value streamed in chunks) is an object of one of the
// eighteen classes below, rooted at CKZLBaseType:
//
//   CKZLCharType      CKZLChar, CKZLVarChar, CKZLLongVarChar
//   CKZLBinaryType    CKZLBinary, CKZLVarBinary, CKZLLongVarBinary
//   CKZLNumberType    CKZLBit, CKZLTinyInt, CKZLSmallInt, CKZLInteger, CKZLBigInt, CKZLReal,
//                     CKZLFloat, CKZLDouble, CKZLNumeric
//   CKZLDateTimeType  CKZLDate, CKZLTime, CKZLTimestamp
//
// Members defined here (type codes, accessors, refusals, comparisons, arithmetic, the numeric
// setters, the own-type getters of the fixed-width numbers, read and write) are inlined by every
// user; the rest (construction, the wire encoding's parts, the NULL flag, copies, getters and
// text setters, chunk transfers) lives in libvrnkdt. Each class's destructor is its key function
// there, so run-time class checks work across the libraries.
//
// Conventions of every class:
// - Getters convert to the type asked for. A conversion the class cannot make raises CXNoSupport
//   "1003"; a text that is no valid number, date or time raises CXInvalidArg "4502". The getters of
//   a NULL value give 0 and empty texts.
// - Texts: numbers in decimal ("-12", "0.5"; floating point in the shortest form that reads back,
//   "NaN", "Infinity"); CKZLNumeric in plain decimal form ("0.0000001"); dates "YYYY-MM-DD", times
//   "HH:MM:SS", timestamps "YYYY-MM-DD HH:MM:SS[.fffffffff]".
// - A timestamp's fraction part (constructor, getFraction) counts milliseconds, 0 to 999, so that
//   it fits its 16 bits; the text keeps up to nanoseconds.
// - Arithmetic wraps to the width of the class; an integer division by zero raises CXRange
//   "4001"; the most negative value divided by -1 wraps to itself. Results belong to the caller.
// - The flag argument of the text and byte constructors: 1 makes a NULL value, 0 the value given.
// A value is used by one thread at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "vrnk/export.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlstream.h"
#include "vrnk/kzlstring.h"
#include "vrnk/numstorage.h"

class CKZLRecord;
class CKZLLongBuffer;
struct DPVarBuffer;

namespace vrnk::dt {

// Wire codes: the byte that starts each value on the wire. 79 belongs to no class. Kept: each
// class's code and their order, 79 left out, because peers tell a value's class by this byte
// (ValueTypes.TypeTable and ValueWire.LiteralBytes pin them).
enum WireCode : uint8_t {
  kWireBase = 49,
  kWireChar = 69,
  kWireBinary = 70,
  kWireVarBinary = 71,
  kWireLongVarBinary = 72,
  kWireVarChar = 73,
  kWireLongVarChar = 74,
  kWireDate = 75,
  kWireTime = 76,
  kWireTimestamp = 77,
  kWireBigInt = 78,
  kWireDouble = 80,
  kWireFloat = 81,
  kWireInteger = 82,
  kWireNumeric = 83,
  kWireReal = 84,
  kWireSmallInt = 85,
  kWireTinyInt = 86,
  kWireBit = 87,
};

// JDBC type codes (the java.sql.Types numbers). Kept: these numbers, because clients read a
// column's type by them (ValueTypes.TypeTable pins them).
enum JdbcType : int16_t {
  kJdbcBit = -7,
  kJdbcTinyInt = -6,
  kJdbcBigInt = -5,
  kJdbcLongVarBinary = -4,
  kJdbcVarBinary = -3,
  kJdbcBinary = -2,
  kJdbcLongVarChar = -1,
  kJdbcChar = 1,
  kJdbcNumeric = 2,
  kJdbcInteger = 4,
  kJdbcSmallInt = 5,
  kJdbcFloat = 6,
  kJdbcReal = 7,
  kJdbcDouble = 8,
  kJdbcVarChar = 12,
  kJdbcDate = 91,
  kJdbcTime = 92,
  kJdbcTimestamp = 93,
};

// The NULL bit of the flag byte.
inline constexpr unsigned char kNullFlag = 1;
// Largest encoding of one value in a row or reply: with room to spare, it fits a frame that the
// receiving side accepts. A longer non-long value raises CXProtocol "2511" on write.
inline constexpr uint32_t kMaxWireValue = 32000;
// Header of every encoded value: wire code, column (16 bits), flag byte.
inline constexpr uint32_t kWireHeader = 4;

// Raise CXNoSupport "1001" (an operation the class does not offer), CXNoSupport "1002" (stored
// data of a value that has none), CXRange "4001" (integer division by zero) and CXMemory "1502".
[[noreturn]] VRNK_EXPORT void rejectValueOperation();
[[noreturn]] VRNK_EXPORT void rejectStoredData();
[[noreturn]] VRNK_EXPORT void zeroDivisor();
[[noreturn]] VRNK_EXPORT void outOfMemory();
// Raises CXProtocol "2504" for a value header cut short.
[[noreturn]] VRNK_EXPORT void truncatedHeader();

// A new object from the counted allocator, never null.
template <class T>
T* made(T* object) {
  if (!object) outOfMemory();
  return object;
}

// this OP other in T: 8- and 16-bit operands in 32 bits keeping the low bits, wider integers
// wrapping through the unsigned type, floating point as IEEE.
template <class T>
T arithmetic(char op, T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    switch (op) {
      case '+': return a + b;
      case '-': return a - b;
      case '*': return a * b;
      default: return a / b;
    }
  } else {
    using W = std::conditional_t<(sizeof(T) < 4), int32_t, T>;
    using U = std::make_unsigned_t<W>;
    const W x = a, y = b;
    switch (op) {
      case '+': return static_cast<T>(static_cast<W>(U(x) + U(y)));
      case '-': return static_cast<T>(static_cast<W>(U(x) - U(y)));
      case '*': return static_cast<T>(static_cast<W>(U(x) * U(y)));
      default:
        if (y == 0) zeroDivisor();
        if (x == std::numeric_limits<W>::min() && y == -1) return static_cast<T>(x);
        return static_cast<T>(x / y);
    }
  }
}

template <class T>
T negated(T v) {
  if constexpr (std::is_floating_point_v<T>) {
    return -v;
  } else {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(U(0) - U(v));
  }
}

}  // namespace vrnk::dt

// ---------------------------------------------------------------------------------------------
// The root of the value classes.

class VRNK_EXPORT CKZLBaseType : public CKZLObject {
 public:
  CKZLBaseType();
  ~CKZLBaseType() override;

  // Getters, each converting the value to its type (CXNoSupport "1003" here).
  virtual int8_t getTinyInt();
  virtual int16_t getSmallInt();
  virtual int32_t getInteger();
  virtual int64_t getBigInt();
  virtual float getFloat();
  virtual float getReal();
  virtual double getDouble();
  // The value as text in its own type's form.
  virtual CKZLString getString();
  virtual CKZLString getNumeric();
  virtual int8_t getBit();
  virtual CKZLString getChar();
  virtual CKZLString getVarChar();
  virtual CKZLString getDate();
  virtual CKZLString getTime();
  virtual CKZLString getTimestamp();

  virtual void setType(const int16_t& type) { m_type = type; }
  virtual void setLength(const uint32_t& length) { m_length = length; }

  // Setters; here they refuse with CXNoSupport "1001".
  virtual void setData(const void* data, uint32_t length) { vrnk::dt::rejectValueOperation(); }
  virtual void setData(const unsigned char* text) { vrnk::dt::rejectValueOperation(); }
  virtual void setData(const char* text) { vrnk::dt::rejectValueOperation(); }
  virtual void setData(const CKZLString& text) { vrnk::dt::rejectValueOperation(); }
  virtual void setData(const double& v) { vrnk::dt::rejectValueOperation(); }
  virtual void setData(const float& v) { vrnk::dt::rejectValueOperation(); }
  virtual void setData(const int64_t& v) { vrnk::dt::rejectValueOperation(); }
  virtual void setData(const int32_t& v) { vrnk::dt::rejectValueOperation(); }
  virtual void setData(const int16_t& v) { vrnk::dt::rejectValueOperation(); }
  virtual void setData(const int8_t& v) { vrnk::dt::rejectValueOperation(); }

  virtual void setPrecision(const int16_t& precision);
  virtual void setFractionDigits(const int16_t& digits);

  // Text setters: the text converted to the value's type; a valid text clears the NULL flag.
  // CXNoSupport "1001" here.
  virtual void setString(const char* text);
  virtual void setString(const CKZLString& text);

  // Long values: a new handle over the same data with its own read position, owned by the caller
  // (deleting it never frees the value it came from). Null for every other value.
  virtual CKZLBaseType* getLongDataObj();

  // A copy of the same class, owned by the caller.
  virtual CKZLBaseType* clone() const;

  // The wire encoding (one value: wire code, column, flag, body). read consumes one whole value,
  // its code byte first, and returns its column; a body that is truncated, negative in length or
  // invalid raises CXProtocol "2504". write raises CXProtocol "2511", writing nothing, for an
  // encoding longer than kMaxWireValue.
  // Both inline, so that a row reader or writer reaches the class's own part in one call.
  int16_t read(CKZLInputStream& in) {
    // The wire code comes first; the caller chose the class by it. The header is looked at in
    // place and consumed by the part that reads on, so that the stream's position is stored once.
    const char* header = in.peekBytes(int(vrnk::dt::kWireHeader));
    if (!header) [[unlikely]] vrnk::dt::truncatedHeader();
    const auto column = int16_t(uint16_t(static_cast<unsigned char>(header[1]) << 8 |
                                         static_cast<unsigned char>(header[2])));
    const unsigned char flag = static_cast<unsigned char>(header[3]);
    if (flag != 0) [[unlikely]] readNullFlag(in, flag);
    else readValue(in);
    return column;
  }
  int write(CKZLOutputStream& out, const uint16_t& column) { return writeValue(out, column); }

  // The NULL flag: setNull(1) marks the value NULL (and empties it), setNull(0) clears the mark.
  virtual void setNull(unsigned char null);
  virtual unsigned char isFlagSet(const unsigned char& flag) const;
  // Copies the base fields and the value of another value of the same class (CXNoSupport "1003"
  // for another class).
  virtual void copy(const CKZLBaseType& other);

  int16_t getType() const { return m_type; }
  virtual int16_t getProtoType() const { return vrnk::dt::kWireBase; }
  virtual uint32_t getStorageLength() const { return m_length + uint32_t(getFlagLength()); }
  int16_t getFlagLength() const { return 1; }
  void getDriverFormattedData(DPVarBuffer* buffer);
  uint32_t getLength() const { return m_length; }
  virtual int32_t getPrecision() const { return m_precision; }
  virtual int16_t getScale() const { return m_scale; }
  unsigned char isNull() const { return isFlagSet(vrnk::dt::kNullFlag); }
  unsigned char isExternalMemory() const { return m_externalMemory; }

  // The body of the wire encoding; CXNoSupport "1001" here.
  virtual int16_t readData(CKZLInputStream& in) { vrnk::dt::rejectValueOperation(); }
  virtual int16_t writeData(CKZLOutputStream& out) { vrnk::dt::rejectValueOperation(); }
  virtual void transferData(const uint16_t& column, CKZLRecord& record) {
    vrnk::dt::rejectValueOperation();
  }

  virtual int operator==(CKZLBaseType* other) { vrnk::dt::rejectValueOperation(); }
  virtual int operator>(CKZLBaseType* other) { vrnk::dt::rejectValueOperation(); }
  virtual CKZLBaseType* operator+(CKZLBaseType* other) { vrnk::dt::rejectValueOperation(); }
  virtual CKZLBaseType* operator-(CKZLBaseType* other) { vrnk::dt::rejectValueOperation(); }
  virtual CKZLBaseType* operator*(CKZLBaseType* other) { vrnk::dt::rejectValueOperation(); }
  virtual CKZLBaseType* operator/(CKZLBaseType* other) { vrnk::dt::rejectValueOperation(); }
  virtual CKZLBaseType* negate() { vrnk::dt::rejectValueOperation(); }
  // Takes over another value converted to this value's type; nothing here.
  virtual void setDataBRL(CKZLBaseType* other) {}

 protected:
  // Copies only the fields of the base; the classes copy their values through copy().
  CKZLBaseType(const CKZLBaseType& other);
  CKZLBaseType& operator=(const CKZLBaseType& other);

  void* getDataPtr() const { return m_pData; }
  virtual void setExternalMemory(const unsigned char& external) { m_externalMemory = external; }
  // Empties the value (a NULL value reads as 0 or an empty text).
  virtual void clearValue() {}
  // Bytes of the body that writeData writes, and the body itself, big-endian, at `to`.
  virtual uint32_t wireBodyLength() const { return 0; }
  virtual void encodeBody(char* to) const {}
  // Sends the body of encodeBody; the writeData of every class that has a body.
  int16_t sendBody(CKZLOutputStream& out) const;
  // The whole of write. Here through the virtual parts above; the final classes override it with
  // their own parts in one piece.
  virtual int writeValue(CKZLOutputStream& out, uint16_t column);
  // read's part for a header without the NULL flag, the header still in the stream: skips it,
  // reads the body, then clears the flag. Here readData and setNull(0); the final classes
  // override it likewise.
  virtual void readValue(CKZLInputStream& in);
  // read's part for a header with a flag byte other than 0, still in the stream: skips it, then
  // NULL for 1, else CXProtocol "2504".
  void readNullFlag(CKZLInputStream& in, unsigned char flag);
  // CXNoSupport "1003" unless other is of this value's class.
  void requireSameClass(const CKZLBaseType& other) const;

  void* m_pData;
  int16_t m_type;
  uint32_t m_length;
  uint32_t m_flags;  // the flag bits; kNullFlag marks NULL
  unsigned char m_externalMemory;
  int16_t m_precision;
  int16_t m_scale;
};

// ---------------------------------------------------------------------------------------------
// Character values: the text sits in the value buffer with its terminating zero.

class VRNK_EXPORT CKZLCharType : public CKZLBaseType {
 public:
  CKZLCharType();
  CKZLCharType(const CKZLCharType& other);
  CKZLCharType& operator=(const CKZLCharType& other);
  ~CKZLCharType() override;

  int8_t getTinyInt() override;
  int16_t getSmallInt() override;
  int32_t getInteger() override;
  int64_t getBigInt() override;
  float getFloat() override;
  float getReal() override;
  double getDouble() override;
  CKZLString getString() override;
  CKZLString getNumeric() override;
  int8_t getBit() override;
  CKZLString getChar() override;
  CKZLString getVarChar() override;
  CKZLString getDate() override;
  CKZLString getTime() override;
  CKZLString getTimestamp() override;

  // Room for the terminating zero.
  void setLength(const uint32_t& length) override { CKZLBaseType::setLength(length + 1); }

  // Text and bytes as they are; numbers as their text.
  void setData(const void* data, uint32_t length) override;
  void setData(const unsigned char* text) override;
  void setData(const char* text) override;
  void setData(const CKZLString& text) override;
  void setData(const double& v) override;
  void setData(const float& v) override;
  void setData(const int64_t& v) override;
  void setData(const int32_t& v) override;
  void setData(const int16_t& v) override;
  void setData(const int8_t& v) override;
  void setString(const char* text) override;
  void setString(const CKZLString& text) override;
  CKZLBaseType* clone() const override;
  void copy(const CKZLBaseType& other) override;

  int16_t readData(CKZLInputStream& in) override;
  int16_t writeData(CKZLOutputStream& out) override;

  int operator==(CKZLBaseType* other) override { return 0; }
  int operator>(CKZLBaseType* other) override { return 0; }

 protected:
  void clearValue() override;
  uint32_t wireBodyLength() const override;
  void encodeBody(char* to) const override;
  // Stores a text and keeps the buffer pointer and length in step.
  virtual void assignText(const CKZLString& text);
  // The final classes' readValue: a short text that fits the buffer set in line, any other by
  // takeBody, which the fast part calls last, so that it keeps no registers of its own.
  void readBody(CKZLInputStream& in);
  void takeBody(const char* bytes, int32_t length);

  CKZLString m_text;
};

class VRNK_EXPORT CKZLChar final : public CKZLCharType {
 public:
  CKZLChar();
  explicit CKZLChar(const CKZLString& text);
  CKZLChar(const CKZLChar& other);
  CKZLChar& operator=(const CKZLChar& other);
  ~CKZLChar() override;
  CKZLBaseType* clone() const override;

  int16_t getProtoType() const override { return vrnk::dt::kWireChar; }

 protected:
  int writeValue(CKZLOutputStream& out, uint16_t column) override;
  void readValue(CKZLInputStream& in) override;

 public:
  int operator==(CKZLBaseType* other) override { return getChar() == other->getChar() ? 1 : 0; }
  int operator>(CKZLBaseType* other) override { return getChar() > other->getChar() ? 1 : 0; }
  // This text followed by the other value's getChar text.
  CKZLBaseType* operator+(CKZLBaseType* other) override {
    return vrnk::dt::made(new CKZLChar(getChar() + other->getChar()));
  }
  void setDataBRL(CKZLBaseType* other) override { setData(other->getChar()); }
};

class VRNK_EXPORT CKZLVarChar final : public CKZLCharType {
 public:
  CKZLVarChar();
  explicit CKZLVarChar(const CKZLString& text);
  CKZLVarChar(const CKZLVarChar& other);
  CKZLVarChar& operator=(const CKZLVarChar& other);
  ~CKZLVarChar() override;
  CKZLBaseType* clone() const override;

  int16_t getProtoType() const override { return vrnk::dt::kWireVarChar; }

 protected:
  int writeValue(CKZLOutputStream& out, uint16_t column) override;
  void readValue(CKZLInputStream& in) override;

 public:
  int operator==(CKZLBaseType* other) override {
    return getVarChar() == other->getVarChar() ? 1 : 0;
  }
  int operator>(CKZLBaseType* other) override { return getVarChar() > other->getVarChar() ? 1 : 0; }
  CKZLBaseType* operator+(CKZLBaseType* other) override {
    return vrnk::dt::made(new CKZLVarChar(getVarChar() + other->getVarChar()));
  }
  void setDataBRL(CKZLBaseType* other) override { setData(other->getVarChar()); }
};

// A long text: its bytes live in a reference-counted buffer that moves to a smart file once it
// passes the settings' memory limit (BlobMemoryLimit). In a row it carries no data; the data goes
// through the chunk operations.
class VRNK_EXPORT CKZLLongVarChar : public CKZLCharType {
 public:
  CKZLLongVarChar();
  explicit CKZLLongVarChar(const CKZLString& text);
  // A deep copy: the copy's data is its own.
  CKZLLongVarChar(const CKZLLongVarChar& other);
  CKZLLongVarChar& operator=(const CKZLLongVarChar& other);
  ~CKZLLongVarChar() override;
  CKZLBaseType* clone() const override;

  int16_t getProtoType() const override { return vrnk::dt::kWireLongVarChar; }

  CKZLString getString() override;
  CKZLString getChar() override;
  CKZLString getVarChar() override;
  void setNull(unsigned char null) override;
  unsigned char isFlagSet(const unsigned char& flag) const override;
  void copy(const CKZLBaseType& other) override;
  CKZLBaseType* getLongDataObj() override;

  int16_t readData(CKZLInputStream& in) override { return 0; }
  int16_t writeData(CKZLOutputStream& out) override { return 0; }

  // Reads the next chunk into buffer, at most size - 1 text bytes followed by a zero, so the
  // zero always lies inside the buffer. Returns the text bytes read, 0 when nothing is left
  // (or size is 0).
  virtual int32_t readStoredData(void* buffer, const uint32_t& size);
  // Appends length bytes (mode -1; another mode raises CXInvalidArg "4502"). Returns length.
  virtual int32_t writeStoredData(const void* data, const uint32_t& length, const int32_t& mode);
  // Starts reading from the beginning again; returns the data's length.
  virtual int32_t storedDataOperation();

  void resetTotalBytesRead() { m_totalBytesRead = 0; }
  void resetTotalBytesWritten() { m_totalBytesWritten = 0; }
  void setTotalBytesRead(const uint32_t& n) { m_totalBytesRead = n; }
  void setTotalBytesWritten(const uint32_t& n) { m_totalBytesWritten = n; }
  uint32_t getTotalBytesRead() const { return m_totalBytesRead; }
  uint32_t getTotalBytesWritten() const { return m_totalBytesWritten; }
  void setLVCFile(const CKZLString& name) { m_fileName = name; }

 protected:
  void clearValue() override;
  void assignText(const CKZLString& text) override;
  // No body in a row.
  uint32_t wireBodyLength() const override { return 0; }
  void encodeBody(char* to) const override {}

 private:
  struct Sharing {};
  // A handle over the same buffer.
  CKZLLongVarChar(const CKZLLongVarChar& other, Sharing);

  uint32_t m_totalBytesRead;
  uint32_t m_totalBytesWritten;
  CKZLString m_fileName;
  CKZLLongBuffer* m_pBuffer;
};

// ---------------------------------------------------------------------------------------------
// Binary values.

class VRNK_EXPORT CKZLBinaryType : public CKZLBaseType {
 public:
  CKZLBinaryType();
  CKZLBinaryType(const CKZLBinaryType& other);
  CKZLBinaryType& operator=(const CKZLBinaryType& other);
  ~CKZLBinaryType() override;

  // The bytes as a text.
  CKZLString getString() override;
  CKZLString getChar() override;
  CKZLString getVarChar() override;

  using CKZLBaseType::setData;
  void setData(const void* data, uint32_t length) override;
  void setData(const unsigned char* text) override;
  void setData(const char* text) override;
  void setData(const CKZLString& bytes) override;
  void setString(const char* text) override;
  void setString(const CKZLString& bytes) override;
  CKZLBaseType* clone() const override;
  void copy(const CKZLBaseType& other) override;

  int16_t readData(CKZLInputStream& in) override;
  int16_t writeData(CKZLOutputStream& out) override;

  void resetTotalBytesRead() { m_totalBytesRead = 0; }
  void resetTotalBytesWritten() { m_totalBytesWritten = 0; }
  void setTotalBytesRead(const uint32_t& n) { m_totalBytesRead = n; }
  void setTotalBytesWritten(const uint32_t& n) { m_totalBytesWritten = n; }
  uint32_t getTotalBytesRead() const { return m_totalBytesRead; }
  uint32_t getTotalBytesWritten() const { return m_totalBytesWritten; }

  virtual int32_t readStoredData(void* buffer, const uint32_t& size) {
    vrnk::dt::rejectStoredData();
  }
  virtual int32_t writeStoredData(const void* data, const uint32_t& length, const int32_t& mode) {
    vrnk::dt::rejectStoredData();
  }
  // Nothing to do for values held whole; returns 0.
  virtual int32_t storedDataOperation() { return 0; }

 protected:
  void clearValue() override;
  uint32_t wireBodyLength() const override;
  void encodeBody(char* to) const override;
  virtual void assignBytes(const char* data, uint32_t length);

  uint32_t m_totalBytesRead;
  uint32_t m_totalBytesWritten;
  CKZLString m_bytes;
};

class VRNK_EXPORT CKZLBinary : public CKZLBinaryType {
 public:
  CKZLBinary();
  CKZLBinary(const CKZLBinary& other);
  CKZLBinary& operator=(const CKZLBinary& other);
  ~CKZLBinary() override;
  CKZLBaseType* clone() const override;

  int16_t getProtoType() const override { return vrnk::dt::kWireBinary; }
  uint32_t getStorageLength() const override { return CKZLBaseType::getStorageLength() + 1; }
  // The binary copy, then the extra word, then the precision from the low 16 bits of the other
  // value's length.
  void copy(const CKZLBaseType& other) override;

 private:
  uint32_t m_extra;
};

class VRNK_EXPORT CKZLVarBinary : public CKZLBinaryType {
 public:
  CKZLVarBinary();
  CKZLVarBinary(const void* data, const uint32_t& length, const unsigned char& flag);
  CKZLVarBinary(const CKZLVarBinary& other);
  CKZLVarBinary& operator=(const CKZLVarBinary& other);
  ~CKZLVarBinary() override;
  CKZLBaseType* clone() const override;

  int16_t getProtoType() const override { return vrnk::dt::kWireVarBinary; }
};

// A long binary value, held like CKZLLongVarChar.
class VRNK_EXPORT CKZLLongVarBinary : public CKZLBinaryType {
 public:
  CKZLLongVarBinary();
  CKZLLongVarBinary(const void* data, const uint32_t& length, const unsigned char& flag);
  // A deep copy: the copy's data is its own.
  CKZLLongVarBinary(const CKZLLongVarBinary& other);
  CKZLLongVarBinary& operator=(const CKZLLongVarBinary& other);
  ~CKZLLongVarBinary() override;
  CKZLBaseType* clone() const override;

  int16_t getProtoType() const override { return vrnk::dt::kWireLongVarBinary; }

  CKZLString getString() override;
  CKZLString getChar() override;
  CKZLString getVarChar() override;
  void setNull(unsigned char null) override;
  unsigned char isFlagSet(const unsigned char& flag) const override;
  void copy(const CKZLBaseType& other) override;
  CKZLBaseType* getLongDataObj() override;

  int16_t readData(CKZLInputStream& in) override { return 0; }
  int16_t writeData(CKZLOutputStream& out) override { return 0; }

  // Reads the next chunk of at most size bytes; returns the count, 0 when nothing is left.
  int32_t readStoredData(void* buffer, const uint32_t& size) override;
  // Appends length bytes (mode -1; another mode raises CXInvalidArg "4502"). Returns length.
  int32_t writeStoredData(const void* data, const uint32_t& length, const int32_t& mode) override;
  // Starts reading from the beginning again; returns the data's length.
  int32_t storedDataOperation() override;

  void setLVBFile(const CKZLString& name) { m_fileName = name; }

 protected:
  void clearValue() override;
  // No body in a row.
  uint32_t wireBodyLength() const override { return 0; }
  void encodeBody(char* to) const override {}
  void assignBytes(const char* data, uint32_t length) override;

 private:
  struct Sharing {};
  CKZLLongVarBinary(const CKZLLongVarBinary& other, Sharing);

  CKZLString m_fileName;
  CKZLLongBuffer* m_pBuffer;
};

// ---------------------------------------------------------------------------------------------
// Numbers: the raw number sits in the value buffer, read and written through the storage object.

class VRNK_EXPORT CKZLNumberType : public CKZLBaseType {
 public:
  CKZLNumberType();
  ~CKZLNumberType() override;

  int8_t getTinyInt() override;
  int16_t getSmallInt() override;
  int32_t getInteger() override;
  int64_t getBigInt() override;
  float getFloat() override;
  float getReal() override;
  double getDouble() override;
  CKZLString getString() override;
  CKZLString getNumeric() override;
  int8_t getBit() override;
  CKZLString getChar() override;
  CKZLString getVarChar() override;

  // Numbers through the storage object, which converts to the stored width; each clears NULL.
  void setData(const double& v) override { m_pStorage->setFloat64(m_pData, v), setNull(0); }
  void setData(const float& v) override { m_pStorage->setFloat32(m_pData, v), setNull(0); }
  void setData(const int64_t& v) override { m_pStorage->setInt64(m_pData, v), setNull(0); }
  void setData(const int32_t& v) override { m_pStorage->setInt32(m_pData, v), setNull(0); }
  void setData(const int16_t& v) override { m_pStorage->setInt16(m_pData, v), setNull(0); }
  void setData(const int8_t& v) override { m_pStorage->setInt8(m_pData, v), setNull(0); }
  // Texts go to setString.
  void setData(const CKZLString& text) override { setString(text); }
  void setData(const char* text) override { setString(text); }
  void setData(const unsigned char* text) override {
    setString(reinterpret_cast<const char*>(text));
  }
  using CKZLBaseType::setData;
  void setString(const char* text) override;
  void setString(const CKZLString& text) override;
  void copy(const CKZLBaseType& other) override;

  int16_t readData(CKZLInputStream& in) override;
  int16_t writeData(CKZLOutputStream& out) override;

  int operator==(CKZLBaseType* other) override { vrnk::dt::rejectValueOperation(); }
  int operator>(CKZLBaseType* other) override { vrnk::dt::rejectValueOperation(); }

 protected:
  CKZLNumberType(const CKZLNumberType& other) = delete;
  // Length, type, precision, fraction digits, then the storage object of the class.
  void initializeNumber(uint32_t length, int16_t type, int16_t precision, int16_t digits,
                        CKZLNumberStorage* storage);
  void clearValue() override;
  uint32_t wireBodyLength() const override;
  void encodeBody(char* to) const override;
  // writeValue of the fixed-width classes: false when the general way must take the value.
  bool writeFixedInPlace(CKZLOutputStream& out, uint16_t column, int16_t code);
  // readValue of the fixed-width classes.
  void readFixed(CKZLInputStream& in);

  CKZLNumberStorage* m_pStorage;
  // The raw number of the fixed-width classes.
  union {
    int64_t i64;
    double f64;
    unsigned char bytes[8];
  } m_raw;
};

// The classes with a fixed width: comparison, arithmetic and conversion in the type of their own
// getter (C), stored as T.
#define VRNK_NUMBER_COMMON(Class, C, Getter)                                                     \
  Class(const Class& other);                                                                     \
  Class& operator=(const Class& other);                                                          \
  ~Class() override;                                                                             \
  CKZLBaseType* clone() const override;                                                          \
  int writeValue(CKZLOutputStream& out, uint16_t column) override;                              \
  void readValue(CKZLInputStream& in) override;                                                  \
  int operator==(CKZLBaseType* other) override { return Getter() == other->Getter() ? 1 : 0; }   \
  int operator>(CKZLBaseType* other) override { return Getter() > other->Getter() ? 1 : 0; }     \
  CKZLBaseType* operator+(CKZLBaseType* other) override { return result('+', other); }           \
  CKZLBaseType* operator-(CKZLBaseType* other) override { return result('-', other); }           \
  CKZLBaseType* operator*(CKZLBaseType* other) override { return result('*', other); }           \
  CKZLBaseType* operator/(CKZLBaseType* other) override { return result('/', other); }           \
  void setDataBRL(CKZLBaseType* other) override { setData(C(other->Getter())); }                 \
                                                                                                 \
 private:                                                                                        \
  CKZLBaseType* result(char op, CKZLBaseType* other) {                                           \
    return vrnk::dt::made(new Class(vrnk::dt::arithmetic<C>(op, Getter(), other->Getter())));    \
  }                                                                                              \
                                                                                                 \
 public:

// The getter of the class's own stored type reads the raw number itself, as the storage object
// would (the conversion to the same type changes nothing), so that a caller holding the final
// class gets it without a call.
#define VRNK_NUMBER_OWN_GETTER(C, Getter)     \
  C Getter() override {                       \
    C v;                                      \
    std::memcpy(&v, m_raw.bytes, sizeof v);   \
    return v;                                 \
  }

#define VRNK_NUMBER_NEGATE(C, Getter)                       \
  CKZLBaseType* negate() override {                         \
    setData(C(vrnk::dt::negated<C>(Getter())));             \
    return this;                                            \
  }

class VRNK_EXPORT CKZLBit final : public CKZLNumberType {
 public:
  CKZLBit();
  explicit CKZLBit(const int8_t& v);
  int16_t getProtoType() const override { return vrnk::dt::kWireBit; }
  VRNK_NUMBER_COMMON(CKZLBit, int8_t, getBit)
};

class VRNK_EXPORT CKZLTinyInt final : public CKZLNumberType {
 public:
  CKZLTinyInt();
  explicit CKZLTinyInt(const int8_t& v);
  int16_t getProtoType() const override { return vrnk::dt::kWireTinyInt; }
  VRNK_NUMBER_COMMON(CKZLTinyInt, int8_t, getTinyInt)
  VRNK_NUMBER_NEGATE(int8_t, getTinyInt)
  VRNK_NUMBER_OWN_GETTER(int8_t, getTinyInt)
};

class VRNK_EXPORT CKZLSmallInt final : public CKZLNumberType {
 public:
  CKZLSmallInt();
  explicit CKZLSmallInt(const int16_t& v);
  int16_t getProtoType() const override { return vrnk::dt::kWireSmallInt; }
  VRNK_NUMBER_COMMON(CKZLSmallInt, int16_t, getSmallInt)
  VRNK_NUMBER_NEGATE(int16_t, getSmallInt)
  VRNK_NUMBER_OWN_GETTER(int16_t, getSmallInt)
};

class VRNK_EXPORT CKZLInteger final : public CKZLNumberType {
 public:
  CKZLInteger();
  explicit CKZLInteger(const int32_t& v);
  int16_t getProtoType() const override { return vrnk::dt::kWireInteger; }
  VRNK_NUMBER_COMMON(CKZLInteger, int32_t, getInteger)
  VRNK_NUMBER_NEGATE(int32_t, getInteger)
  VRNK_NUMBER_OWN_GETTER(int32_t, getInteger)
};

class VRNK_EXPORT CKZLBigInt final : public CKZLNumberType {
 public:
  CKZLBigInt();
  explicit CKZLBigInt(const int64_t& v);
  int16_t getProtoType() const override { return vrnk::dt::kWireBigInt; }
  VRNK_NUMBER_COMMON(CKZLBigInt, int64_t, getBigInt)
  VRNK_NUMBER_NEGATE(int64_t, getBigInt)
  VRNK_NUMBER_OWN_GETTER(int64_t, getBigInt)
};

class VRNK_EXPORT CKZLReal final : public CKZLNumberType {
 public:
  CKZLReal();
  explicit CKZLReal(const float& v);
  int16_t getProtoType() const override { return vrnk::dt::kWireReal; }
  VRNK_NUMBER_COMMON(CKZLReal, float, getReal)
  VRNK_NUMBER_NEGATE(float, getReal)
  VRNK_NUMBER_OWN_GETTER(float, getReal)
};

class VRNK_EXPORT CKZLFloat final : public CKZLNumberType {
 public:
  CKZLFloat();
  explicit CKZLFloat(const float& v);
  int16_t getProtoType() const override { return vrnk::dt::kWireFloat; }
  VRNK_NUMBER_COMMON(CKZLFloat, float, getFloat)
  VRNK_NUMBER_NEGATE(float, getFloat)
  VRNK_NUMBER_OWN_GETTER(float, getFloat)
};

class VRNK_EXPORT CKZLDouble final : public CKZLNumberType {
 public:
  CKZLDouble();
  explicit CKZLDouble(const double& v);
  int16_t getProtoType() const override { return vrnk::dt::kWireDouble; }
  VRNK_NUMBER_COMMON(CKZLDouble, double, getDouble)
  VRNK_NUMBER_NEGATE(double, getDouble)
  VRNK_NUMBER_OWN_GETTER(double, getDouble)
};

#undef VRNK_NUMBER_COMMON
#undef VRNK_NUMBER_NEGATE
#undef VRNK_NUMBER_OWN_GETTER

// A decimal number kept as its plain decimal text. Comparisons are numeric ("10" > "9",
// "1.0" == "1"); + and - are exact, with the larger scale of the two operands.
class VRNK_EXPORT CKZLNumeric final : public CKZLNumberType {
 public:
  CKZLNumeric();
  explicit CKZLNumeric(const CKZLString& text);
  CKZLNumeric(const char* text, const unsigned char& flag);
  CKZLNumeric(const CKZLNumeric& other);
  CKZLNumeric& operator=(const CKZLNumeric& other);
  ~CKZLNumeric() override;
  CKZLBaseType* clone() const override;

  int16_t getProtoType() const override { return vrnk::dt::kWireNumeric; }

 protected:
  int writeValue(CKZLOutputStream& out, uint16_t column) override;
  void readValue(CKZLInputStream& in) override;

 public:
  CKZLString getNumeric() override;
  void copy(const CKZLBaseType& other) override;
  int16_t readData(CKZLInputStream& in) override;
  int16_t writeData(CKZLOutputStream& out) override;

  int operator==(CKZLBaseType* other) override;
  int operator>(CKZLBaseType* other) override;
  CKZLBaseType* operator+(CKZLBaseType* other) override;
  CKZLBaseType* operator-(CKZLBaseType* other) override;
  void setDataBRL(CKZLBaseType* other) override { setData(other->getNumeric()); }

  // The decimal text.
  virtual CKZLString getNumericText();

 protected:
  void clearValue() override;
  uint32_t wireBodyLength() const override;
  void encodeBody(char* to) const override;

 private:
  CKZLString m_decimal;
};

// ---------------------------------------------------------------------------------------------
// Dates and times: the value is its canonical text.

class VRNK_EXPORT CKZLDateTimeType : public CKZLBaseType {
 public:
  CKZLDateTimeType();
  CKZLDateTimeType(const CKZLDateTimeType& other);
  CKZLDateTimeType& operator=(const CKZLDateTimeType& other);
  ~CKZLDateTimeType() override;

  CKZLString getString() override;
  CKZLString getChar() override;
  CKZLString getVarChar() override;

  // Texts (validated by the class); numbers are refused.
  using CKZLBaseType::setData;
  void setData(const void* data, uint32_t length) override;
  void setData(const unsigned char* text) override;
  void setData(const char* text) override;
  void setData(const CKZLString& text) override;
  void setString(const char* text) override;
  void setString(const CKZLString& text) override;
  CKZLBaseType* clone() const override;
  void copy(const CKZLBaseType& other) override;

  int16_t readData(CKZLInputStream& in) override;
  int16_t writeData(CKZLOutputStream& out) override;

  // The parts of the value; 0 for parts the class does not have, and for a NULL value.
  virtual uint16_t getMonth();
  virtual uint16_t getDay();
  virtual uint16_t getYear();
  virtual uint16_t getHour();
  virtual uint16_t getMinute();
  virtual uint16_t getSecond();
  // Milliseconds.
  virtual uint16_t getFraction();

  double getFormat() const { return m_format; }
  unsigned char getStripDelim() const { return m_stripDelim; }
  // While set, the text getters leave out the delimiters ("20240229" for "2024-02-29").
  void setStripDelim(const unsigned char& strip) {
    m_stripDelim = strip;
    markStale(m_strippedText);
  }
  void resetDateTimeStrings() {
    markStale(m_text);
    markStale(m_strippedText);
  }
  // The two-digit number at position and position + 1 of the value's text; 0 when the text is
  // shorter or either character is no digit.
  uint16_t twoDigitDTValue(int position) const {
    if (position < 0 || position + 1 >= m_text.GetLength()) return 0;
    const char first = m_text[position], second = m_text[position + 1];
    if (first < '0' || first > '9' || second < '0' || second > '9') return 0;
    return uint16_t((first - '0') * 10 + (second - '0'));
  }

  int operator==(CKZLBaseType* other) override { return 0; }
  int operator>(CKZLBaseType* other) override { return 0; }

 protected:
  // The canonical text of a valid text for the class; false when the text is not valid.
  virtual bool canonicalText(const CKZLString& text, CKZLString& canonical) const;
  // Whether a text is valid and already in the canonical form.
  virtual bool isCanonical(const char* text, int length) const { return false; }
  // The value's text as the getters give it (delimiters stripped while asked to).
  CKZLString outputText();
  void assignText(const CKZLString& canonical);
  // The text of a body read, `canonical` telling whether it is valid and canonical already; an
  // invalid one empties the value and raises CXProtocol "2504".
  void takeText(const char* bytes, int32_t length, bool canonical);
  void clearValue() override;
  uint32_t wireBodyLength() const override;
  void encodeBody(char* to) const override;

  // Marks the stripped text for a new value.
  void staleStripped() { markStale(m_strippedText); }

  unsigned char m_stripDelim;
  double m_format;
  CKZLString m_text;
  CKZLString m_strippedText;

 private:
  // Sets a text's first character to a space (an empty text becomes " ").
  static void markStale(CKZLString& text) {
    if (text.IsEmpty()) text = " ";
    else text.SetAt(0, ' ');
  }
};

class VRNK_EXPORT CKZLDate final : public CKZLDateTimeType {
 public:
  CKZLDate();
  CKZLDate(const char* text, const unsigned char& flag);
  // CXInvalidArg "4502" for a day that does not exist.
  CKZLDate(const uint16_t& month, const uint16_t& day, const uint16_t& year);
  CKZLDate(const CKZLDate& other);
  CKZLDate& operator=(const CKZLDate& other);
  ~CKZLDate() override;
  CKZLBaseType* clone() const override;

  int16_t getProtoType() const override { return vrnk::dt::kWireDate; }

 protected:
  int writeValue(CKZLOutputStream& out, uint16_t column) override;
  void readValue(CKZLInputStream& in) override;

 public:
  CKZLString getDate() override;
  CKZLString getTimestamp() override;
  uint16_t getMonth() override;
  uint16_t getDay() override;
  uint16_t getYear() override;

  int operator==(CKZLBaseType* other) override { return getDate() == other->getDate() ? 1 : 0; }
  int operator>(CKZLBaseType* other) override { return getDate() > other->getDate() ? 1 : 0; }
  void setDataBRL(CKZLBaseType* other) override { setData(other->getDate()); }

 protected:
  bool canonicalText(const CKZLString& text, CKZLString& canonical) const override;
  bool isCanonical(const char* text, int length) const override;
};

class VRNK_EXPORT CKZLTime final : public CKZLDateTimeType {
 public:
  CKZLTime();
  CKZLTime(const char* text, const unsigned char& flag);
  // CXInvalidArg "4502" for a time that does not exist.
  CKZLTime(const uint16_t& hour, const uint16_t& minute, const uint16_t& second);
  CKZLTime(const CKZLTime& other);
  CKZLTime& operator=(const CKZLTime& other);
  ~CKZLTime() override;
  CKZLBaseType* clone() const override;

  int16_t getProtoType() const override { return vrnk::dt::kWireTime; }

 protected:
  int writeValue(CKZLOutputStream& out, uint16_t column) override;
  void readValue(CKZLInputStream& in) override;

 public:
  CKZLString getTime() override;
  uint16_t getHour() override;
  uint16_t getMinute() override;
  uint16_t getSecond() override;

  int operator==(CKZLBaseType* other) override { return getTime() == other->getTime() ? 1 : 0; }
  int operator>(CKZLBaseType* other) override { return getTime() > other->getTime() ? 1 : 0; }
  void setDataBRL(CKZLBaseType* other) override { setData(other->getTime()); }

 protected:
  bool canonicalText(const CKZLString& text, CKZLString& canonical) const override;
  bool isCanonical(const char* text, int length) const override;
};

class VRNK_EXPORT CKZLTimestamp final : public CKZLDateTimeType {
 public:
  CKZLTimestamp();
  CKZLTimestamp(const char* text, const unsigned char& flag);
  // fraction in milliseconds; CXInvalidArg "4502" for a moment that does not exist or a fraction
  // above 999.
  CKZLTimestamp(const uint16_t& month, const uint16_t& day, const uint16_t& year,
                const uint16_t& hour, const uint16_t& minute, const uint16_t& second,
                const uint16_t& fraction);
  CKZLTimestamp(const CKZLTimestamp& other);
  CKZLTimestamp& operator=(const CKZLTimestamp& other);
  ~CKZLTimestamp() override;
  CKZLBaseType* clone() const override;

  int16_t getProtoType() const override { return vrnk::dt::kWireTimestamp; }

 protected:
  int writeValue(CKZLOutputStream& out, uint16_t column) override;
  void readValue(CKZLInputStream& in) override;

 public:
  CKZLString getDate() override;
  CKZLString getTime() override;
  CKZLString getTimestamp() override;
  uint16_t getMonth() override;
  uint16_t getDay() override;
  uint16_t getYear() override;
  uint16_t getHour() override;
  uint16_t getMinute() override;
  uint16_t getSecond() override;
  uint16_t getFraction() override;

  int operator==(CKZLBaseType* other) override {
    return getTimestamp() == other->getTimestamp() ? 1 : 0;
  }
  int operator>(CKZLBaseType* other) override {
    return getTimestamp() > other->getTimestamp() ? 1 : 0;
  }
  void setDataBRL(CKZLBaseType* other) override { setData(other->getTimestamp()); }

 protected:
  bool canonicalText(const CKZLString& text, CKZLString& canonical) const override;
  bool isCanonical(const char* text, int length) const override;
};
