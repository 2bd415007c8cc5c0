// Value classes on the wire without a test framework, shared by the value-type tests and the value
// fuzz target: the row reader's factory, a pipe that keeps what is sent, and a string's text.
#pragma once

#include <string>

#include "vrnk/kzlpipe.h"
#include "vrnk/valuetypes.h"

namespace dttest {

// The row reader's factory: a value of the class of a wire code, VarChar for any other code.
inline CKZLBaseType* newValue(int code) {
  switch (code) {
    case 69: return new CKZLChar();
    case 70: return new CKZLBinary();
    case 71: return new CKZLVarBinary();
    case 72: return new CKZLLongVarBinary();
    case 74: return new CKZLLongVarChar();
    case 75: return new CKZLDate();
    case 76: return new CKZLTime();
    case 77: return new CKZLTimestamp();
    case 78: return new CKZLBigInt();
    case 80: return new CKZLDouble();
    case 81: return new CKZLFloat();
    case 82: return new CKZLInteger();
    case 83: return new CKZLNumeric();
    case 84: return new CKZLReal();
    case 85: return new CKZLSmallInt();
    case 86: return new CKZLTinyInt();
    case 87: return new CKZLBit();
    default: return new CKZLVarChar();
  }
}

// A pipe without a socket that keeps the payloads it is asked to send.
class CapturePipe : public CKZLPipe {
 public:
  std::string bytes;
  int Write(int, const char* data, int length) override {
    bytes.append(data, size_t(length));
    return length + kHeaderSize;
  }
  SOCKET Connect() override { return INVALID_SOCKET; }
  void Close() override {}
};

inline std::string str(const CKZLString& s) {
  return std::string(static_cast<const char*>(s), size_t(s.GetLength()));
}

}  // namespace dttest
