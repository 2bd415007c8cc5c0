// The value readers over untrusted rows: every value a reader accepts must never read or write
// out of bounds, and must write and read back to the same class, column, NULL flag and text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>

#include "dtwire.h"
#include "vrnk/exceptions.h"
#include "vrnk/kzlstream.h"
#include "vrnk/valuetypes.h"

namespace {

using dttest::CapturePipe;
using dttest::newValue;

std::string text(CKZLBaseType& v) { return dttest::str(v.getString()); }

void roundTrip(CKZLBaseType& value, int16_t column) {
  CapturePipe pipe;
  {
    CKZLOutputStream out;
    out.attach(1, &pipe);
    try {
      value.write(out, uint16_t(column));
    } catch (CXObject&) {
      // Only a value no frame carries may be refused: a text or bytes past the limit.
      if (text(value).size() + 8 <= vrnk::dt::kMaxWireValue) __builtin_trap();
      return;
    }
    out.flush();
  }
  CKZLInputStream in(1, pipe.bytes.data(), int(pipe.bytes.size()), 0);
  std::unique_ptr<CKZLBaseType> again(newValue(in.peekByte() & 0xFF));
  const int16_t readColumn = again->read(in);
  const CKZLBaseType& read = *again;
  if (readColumn != column || typeid(read) != typeid(value) ||
      again->isNull() != value.isNull() || in.available() != 0 || text(*again) != text(value))
    __builtin_trap();
}

// Getters may refuse a conversion, but only by raising.
void exercise(CKZLBaseType& v) {
  try { v.getBigInt(); } catch (CXObject&) {}
  try { v.getDouble(); } catch (CXObject&) {}
  try { v.getNumeric(); } catch (CXObject&) {}
  try { v.getTimestamp(); } catch (CXObject&) {}
  if (auto* dt = dynamic_cast<CKZLDateTimeType*>(&v)) {
    dt->getYear(), dt->getMonth(), dt->getDay(), dt->getHour(), dt->getFraction();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 40000) return 0;
  std::string payload(reinterpret_cast<const char*>(data), size);
  CKZLInputStream in(1, payload.data(), int(payload.size()), 0);
  for (int values = 0; values < 1000 && in.available() > 0; ++values) {
    std::unique_ptr<CKZLBaseType> value(newValue(in.peekByte() & 0xFF));
    int16_t column;
    try {
      column = value->read(in);
    } catch (CXObject&) {
      break;  // a refused value ends the row
    }
    exercise(*value);
    roundTrip(*value, column);
  }
  return 0;
}
