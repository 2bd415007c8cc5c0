// Numeric storage: stateless strategies that read and write one raw number at an address in the
// width they stand for, converting to and from every width a caller asks for. A number value keeps
// its raw number in its value buffer and one storage object beside it (see valuetypes.h).
//
// Conversions of the fixed-width classes (defined here, so every user inlines them):
//   integer to a wider integer: sign-extended; to a narrower one: the low bits are kept;
//   float or double to an integer: truncated toward zero at 64 bits, then the low bits are kept;
//     NaN gives 0, and values beyond the 64-bit range saturate to its minimum or maximum first;
//   integer to float or double: rounded to nearest; double to float: rounded to nearest, values
//     beyond the float range become infinities.
// Nothing here raises for a value out of range. A null address raises CXMemory "1503" before any
// memory is touched. Text forms and every conversion of CKZLDecimal64Storage live in libvrnkdt.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "vrnk/export.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlstring.h"

namespace vrnk::num {

// NaN to 0, saturation to the 64-bit range, otherwise truncation toward zero.
inline int64_t truncateToInt64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (v < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// A double narrowed to float the IEEE way: beyond the float range it is an infinity.
inline float narrowToFloat(double v) {
  // 0x1.ffffffp+127 lies half-way between the largest float and 2^128: below it a value still
  // rounds to the largest float, from it on (ties to even) to infinity.
  constexpr double kHalfWay = 0x1.ffffffp+127;
  if (v > double(std::numeric_limits<float>::max())) {
    return v < kHalfWay ? std::numeric_limits<float>::max() : std::numeric_limits<float>::infinity();
  }
  if (v < -double(std::numeric_limits<float>::max())) {
    return v > -kHalfWay ? -std::numeric_limits<float>::max()
                         : -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(v);
}

// Converts between the stored widths by the rules above.
template <class To, class From>
inline To convert(From v) {
  if constexpr (std::is_integral_v<To>) {
    if constexpr (std::is_integral_v<From>) {
      return static_cast<To>(v);  // widening sign-extends; narrowing keeps the low bits
    } else {
      return static_cast<To>(truncateToInt64(double(v)));
    }
  } else if constexpr (std::is_same_v<To, float> && std::is_same_v<From, double>) {
    return narrowToFloat(v);
  } else {
    return static_cast<To>(v);
  }
}

}  // namespace vrnk::num

class VRNK_EXPORT CKZLNumberStorage : public CKZLObject {
 public:
  CKZLNumberStorage() = default;
  CKZLNumberStorage(const CKZLNumberStorage&) : CKZLObject() {}
  ~CKZLNumberStorage() override;

  // Every get and set of the base raises CXNoSupport "1002".
  virtual CKZLString getString(void* address);
  virtual int8_t getInt8(void* address);
  virtual int16_t getInt16(void* address);
  virtual int32_t getInt32(void* address);
  virtual int64_t getInt64(void* address);
  virtual float getFloat32(void* address);
  virtual double getFloat64(void* address);
  virtual CKZLString getDecimal64(void* address);
  virtual void setString(void* address, const CKZLString& text);
  virtual void setInt8(void* address, int8_t v);
  virtual void setInt16(void* address, int16_t v);
  virtual void setInt32(void* address, int32_t v);
  virtual void setInt64(void* address, int64_t v);
  virtual void setFloat32(void* address, float v);
  virtual void setFloat64(void* address, double v);
  // Keeps the base's refusal in every class; CKZLDecimal64Storage adds a by-reference form.
  virtual void setDecimal64(void* address, CKZLString text);
  // A new storage object of the same class, owned by the caller; CXMemory "1502" when it cannot
  // be allocated.
  virtual CKZLNumberStorage* clone();

 protected:
  // CXMemory "1503" for a null address.
  static void verify(const void* address);
};

// The six fixed-width classes differ only in the stored type.
#define VRNK_FIXED_STORAGE(Class, Stored)                                                        \
  class VRNK_EXPORT Class : public CKZLNumberStorage {                                           \
   public:                                                                                       \
    using StoredType = Stored;                                                                   \
    Class() = default;                                                                           \
    Class(const Class& other) : CKZLNumberStorage(other) {}                                      \
    ~Class() override;                                                                           \
    CKZLString getString(void* address) override;                                                \
    int8_t getInt8(void* a) override { return get<int8_t>(a); }                                  \
    int16_t getInt16(void* a) override { return get<int16_t>(a); }                               \
    int32_t getInt32(void* a) override { return get<int32_t>(a); }                               \
    int64_t getInt64(void* a) override { return get<int64_t>(a); }                               \
    float getFloat32(void* a) override { return get<float>(a); }                                 \
    double getFloat64(void* a) override { return get<double>(a); }                               \
    CKZLString getDecimal64(void* a) override { return getString(a); }                           \
    void setString(void* address, const CKZLString& text) override;                              \
    void setInt8(void* a, int8_t v) override { set(a, v); }                                      \
    void setInt16(void* a, int16_t v) override { set(a, v); }                                    \
    void setInt32(void* a, int32_t v) override { set(a, v); }                                    \
    void setInt64(void* a, int64_t v) override { set(a, v); }                                    \
    void setFloat32(void* a, float v) override { set(a, v); }                                    \
    void setFloat64(void* a, double v) override { set(a, v); }                                   \
    CKZLNumberStorage* clone() override;                                                         \
                                                                                                 \
   private:                                                                                      \
    template <class T>                                                                           \
    static T get(void* a) {                                                                      \
      verify(a);                                                                                 \
      return vrnk::num::convert<T>(*static_cast<const Stored*>(a));                              \
    }                                                                                            \
    template <class T>                                                                           \
    static void set(void* a, T v) {                                                              \
      verify(a);                                                                                 \
      *static_cast<Stored*>(a) = vrnk::num::convert<Stored>(v);                                  \
    }                                                                                            \
  };

VRNK_FIXED_STORAGE(CKZLInt8Storage, int8_t)
VRNK_FIXED_STORAGE(CKZLInt16Storage, int16_t)
VRNK_FIXED_STORAGE(CKZLInt32Storage, int32_t)
VRNK_FIXED_STORAGE(CKZLInt64Storage, int64_t)
VRNK_FIXED_STORAGE(CKZLFloat32Storage, float)
VRNK_FIXED_STORAGE(CKZLFloat64Storage, double)

#undef VRNK_FIXED_STORAGE

// A decimal number kept as text: the address holds a CKZLString with the number in its plain
// form (no exponent: "-12.50", "0.0000001"). Texts are accepted in the forms of a decimal literal
// with an optional exponent ("1E+3", ".5", "-0.000"); an invalid text raises CXInvalidArg "4502".
// An empty text is the number 0 to the numeric getters. Integer getters truncate toward zero,
// saturate to the 64-bit range and keep the low bits, as the fixed-width classes do.
class VRNK_EXPORT CKZLDecimal64Storage : public CKZLNumberStorage {
 public:
  CKZLDecimal64Storage() = default;
  CKZLDecimal64Storage(const CKZLDecimal64Storage& other) : CKZLNumberStorage(other) {}
  ~CKZLDecimal64Storage() override;

  CKZLString getString(void* address) override;
  int8_t getInt8(void* address) override;
  int16_t getInt16(void* address) override;
  int32_t getInt32(void* address) override;
  int64_t getInt64(void* address) override;
  float getFloat32(void* address) override;
  double getFloat64(void* address) override;
  CKZLString getDecimal64(void* address) override;
  void setString(void* address, const CKZLString& text) override;
  void setInt8(void* address, int8_t v) override;
  void setInt16(void* address, int16_t v) override;
  void setInt32(void* address, int32_t v) override;
  void setInt64(void* address, int64_t v) override;
  void setFloat32(void* address, float v) override;
  // NaN and infinities are no decimal: CXInvalidArg "4502".
  void setFloat64(void* address, double v) override;
  CKZLNumberStorage* clone() override;
  // The decimal text in. It hides the by-value form on purpose: the two could not be told apart
  // in a call, and the by-value form stays the base's refusal when called through a
  // CKZLNumberStorage.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"
  virtual void setDecimal64(void* address, const CKZLString& text);
#pragma GCC diagnostic pop
};
