// The out-of-line half of the numeric storage classes: the base's refusals, the text forms of the
// fixed-width classes and every conversion of the decimal class.
#include "vrnk/numstorage.h"

#include <charconv>
#include <string>

#include "decimal.h"
#include "vrnk/exceptions.h"

namespace {

// Raised by the base-class conversions, so a storage class offers a conversion only if it
// overrides the base version.
[[noreturn]] void notSupported() { throw CXNoSupport("1002"); }
[[noreturn]] void invalidText() { throw CXInvalidArg("4502"); }

std::string_view view(const CKZLString& s) { return {static_cast<const char*>(s), size_t(s.GetLength())}; }

// S is taken from the static type of the argument, so a class gets a full copy only if its own
// clone passes its own this. The caller owns the returned object.
template <class S>
CKZLNumberStorage* cloneOf(S* self) {
  S* copy = new S(*self);
  if (!copy) throw CXMemory("1502");
  return copy;
}

// Integer widths take any decimal text ("300", "2.9", "1E+3"): truncated toward zero at 64 bits,
// then the stored width's low bits.
template <class T>
void setIntegerText(void* address, const CKZLString& text) {
  // The canonical text is built in a local first, so a refused text leaves the number at the
  // address as it was.
  std::string canonical;
  // Traced for int8_t: "300" becomes 300 at 64 bits (0x12C) and its low byte 0x2C is stored as 44.
  // A value outside the width therefore wraps without an error; only text that is no decimal
  // raises one.
  if (!vrnk::dt::canonicalDecimal(view(text), canonical)) invalidText();
  *static_cast<T*>(address) = static_cast<T>(vrnk::dt::decimalToInt64(canonical));
}

// Goes through the 64-bit formatter, so an int8_t comes out as a number and not as a character,
// with its sign kept.
template <class T>
CKZLString integerText(const void* address) {
  return CKZLString(vrnk::dt::decimalFromInt64(*static_cast<const T*>(address)).c_str());
}

// For the decimal class the address must point to a constructed CKZLString, not to raw number
// bytes. CKZLNumeric meets this by pointing m_pData at m_decimal. The reference lets the setters
// assign in place.
CKZLString& decimalAt(void* address) { return *static_cast<CKZLString*>(address); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// CKZLNumberStorage

CKZLNumberStorage::~CKZLNumberStorage() = default;

// Checks for null and nothing else. The address has no type, so the caller must pair it with the
// storage class whose type really lies there, or the casts read the wrong bytes.
void CKZLNumberStorage::verify(const void* address) {
  if (!address) throw CXMemory("1503");
}

// These refusals ignore the address, so even a null one gives "1002" and not the "1503" of verify.
CKZLString CKZLNumberStorage::getString(void*) { notSupported(); }
int8_t CKZLNumberStorage::getInt8(void*) { notSupported(); }
int16_t CKZLNumberStorage::getInt16(void*) { notSupported(); }
int32_t CKZLNumberStorage::getInt32(void*) { notSupported(); }
int64_t CKZLNumberStorage::getInt64(void*) { notSupported(); }
float CKZLNumberStorage::getFloat32(void*) { notSupported(); }
double CKZLNumberStorage::getFloat64(void*) { notSupported(); }
CKZLString CKZLNumberStorage::getDecimal64(void*) { notSupported(); }
// A refused setter leaves the value alone. CKZLNumberType::setString clears the NULL flag after
// this call returns, so a throw here keeps the flag too.
void CKZLNumberStorage::setString(void*, const CKZLString&) { notSupported(); }
void CKZLNumberStorage::setInt8(void*, int8_t) { notSupported(); }
void CKZLNumberStorage::setInt16(void*, int16_t) { notSupported(); }
void CKZLNumberStorage::setInt32(void*, int32_t) { notSupported(); }
void CKZLNumberStorage::setInt64(void*, int64_t) { notSupported(); }
void CKZLNumberStorage::setFloat32(void*, float) { notSupported(); }
void CKZLNumberStorage::setFloat64(void*, double) { notSupported(); }
void CKZLNumberStorage::setDecimal64(void*, CKZLString) { notSupported(); }
// Copies just the base part. A derived class that did not override clone would yield a plain base
// object, whose conversions refuse.
CKZLNumberStorage* CKZLNumberStorage::clone() { return cloneOf(this); }

// ---------------------------------------------------------------------------------------------
// The fixed-width classes: text forms and clone.

#define VRNK_INTEGER_STORAGE_TEXT(Class, T)                                               \
  Class::~Class() = default;                                                              \
  CKZLNumberStorage* Class::clone() { return cloneOf(this); }                             \
  CKZLString Class::getString(void* address) {                                            \
    verify(address);                                                                      \
    return integerText<T>(address);                                                       \
  }                                                                                       \
  void Class::setString(void* address, const CKZLString& text) {                          \
    verify(address);                                                                      \
    setIntegerText<T>(address, text);                                                     \
  }

// T must be the type that the value class keeps in its raw buffer. CKZLBit and CKZLTinyInt both
// use the 8-bit class, so text set on either is cut to one byte in the same way.
VRNK_INTEGER_STORAGE_TEXT(CKZLInt8Storage, int8_t)
VRNK_INTEGER_STORAGE_TEXT(CKZLInt16Storage, int16_t)
VRNK_INTEGER_STORAGE_TEXT(CKZLInt32Storage, int32_t)
VRNK_INTEGER_STORAGE_TEXT(CKZLInt64Storage, int64_t)

#undef VRNK_INTEGER_STORAGE_TEXT

CKZLFloat32Storage::~CKZLFloat32Storage() = default;
CKZLNumberStorage* CKZLFloat32Storage::clone() { return cloneOf(this); }

// Has its own formatter apart from the double one: 0.1f widened to double is 0.10000000149011612,
// digits that a float does not carry.
CKZLString CKZLFloat32Storage::getString(void* address) {
  verify(address);
  return CKZLString(vrnk::dt::floatText(*static_cast<const float*>(address)).c_str());
}

// Unlike the integer classes, the text goes straight to the float parser, without a canonical
// decimal in between.
void CKZLFloat32Storage::setString(void* address, const CKZLString& text) {
  verify(address);
  // Without a value until the parser succeeds; it is stored after that check, so a refused text
  // leaves the old number in place.
  float v;
  if (!vrnk::dt::parseFloatText(view(text), v)) invalidText();
  *static_cast<float*>(address) = v;
}

CKZLFloat64Storage::~CKZLFloat64Storage() = default;
CKZLNumberStorage* CKZLFloat64Storage::clone() { return cloneOf(this); }

CKZLString CKZLFloat64Storage::getString(void* address) {
  verify(address);
  return CKZLString(vrnk::dt::doubleText(*static_cast<const double*>(address)).c_str());
}

// Same order as for float: address check, parse into a local, then store, so a failure changes
// nothing.
void CKZLFloat64Storage::setString(void* address, const CKZLString& text) {
  verify(address);
  double v;
  if (!vrnk::dt::parseDoubleText(view(text), v)) invalidText();
  *static_cast<double*>(address) = v;
}

// ---------------------------------------------------------------------------------------------
// CKZLDecimal64Storage: the address holds a CKZLString in plain decimal form.

CKZLDecimal64Storage::~CKZLDecimal64Storage() = default;
// The decimal text lives at the address passed to each call, not in this object, so a clone
// carries no value with it.
CKZLNumberStorage* CKZLDecimal64Storage::clone() { return cloneOf(this); }

// Returns a copy of the stored text without formatting it again; the setters below have already
// put it into canonical form.
CKZLString CKZLDecimal64Storage::getString(void* address) {
  verify(address);
  return decimalAt(address);
}

CKZLString CKZLDecimal64Storage::getDecimal64(void* address) { return getString(address); }

// The narrow getters take the 64-bit result and keep its low bits: "300.7" gives 300, then 44 as
// int8_t. The null check happens in getInt64.
int8_t CKZLDecimal64Storage::getInt8(void* address) { return int8_t(getInt64(address)); }
int16_t CKZLDecimal64Storage::getInt16(void* address) { return int16_t(getInt64(address)); }
int32_t CKZLDecimal64Storage::getInt32(void* address) { return int32_t(getInt64(address)); }

int64_t CKZLDecimal64Storage::getInt64(void* address) {
  verify(address);
  return vrnk::dt::decimalToInt64(view(decimalAt(address)));
}

// Converts from the text itself; going through getFloat64 would round twice.
float CKZLDecimal64Storage::getFloat32(void* address) {
  verify(address);
  return vrnk::dt::decimalToFloat(view(decimalAt(address)));
}

double CKZLDecimal64Storage::getFloat64(void* address) {
  verify(address);
  return vrnk::dt::decimalToDouble(view(decimalAt(address)));
}

// Keeps the rule the getters rely on: they read the text at the address without checking its form,
// so it has to be a valid decimal before it is stored.
void CKZLDecimal64Storage::setString(void* address, const CKZLString& text) {
  verify(address);
  std::string canonical;
  if (!vrnk::dt::canonicalDecimal(view(text), canonical)) invalidText();
  decimalAt(address) = canonical.c_str();
}

void CKZLDecimal64Storage::setDecimal64(void* address, const CKZLString& text) {
  setString(address, text);
}

// Widening to 64 bits loses nothing and keeps the sign, so the three narrow setters can share
// setInt64.
void CKZLDecimal64Storage::setInt8(void* address, int8_t v) { setInt64(address, v); }
void CKZLDecimal64Storage::setInt16(void* address, int16_t v) { setInt64(address, v); }
void CKZLDecimal64Storage::setInt32(void* address, int32_t v) { setInt64(address, v); }

void CKZLDecimal64Storage::setInt64(void* address, int64_t v) {
  verify(address);
  decimalAt(address) = vrnk::dt::decimalFromInt64(v).c_str();
}

// NaN and the infinities have no decimal form and raise "4502"; the old text then stays. The float
// is not passed on to setFloat64, since widening could bring in digits that it does not hold.
void CKZLDecimal64Storage::setFloat32(void* address, float v) {
  verify(address);
  std::string text;
  if (!vrnk::dt::decimalFromFloat(v, text)) invalidText();
  decimalAt(address) = text.c_str();
}

void CKZLDecimal64Storage::setFloat64(void* address, double v) {
  verify(address);
  std::string text;
  if (!vrnk::dt::decimalFromDouble(v, text)) invalidText();
  decimalAt(address) = text.c_str();
}
