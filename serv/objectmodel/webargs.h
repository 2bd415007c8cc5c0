// The arguments of one remote call, converted from the request's parameter objects. Each argument
// keeps its kind (text, bytes with their length, a number of a given width, a proxy, a row), and
// every accessor checks the kind and the width before it hands anything out: a client chooses the
// types and lengths it sends, so no argument is ever read as something it is not.
//
// Accessor errors: an index outside the list raises CXVerification "5501"; an argument of another
// kind raises CXProtocol "2502"; a number too large for the width asked for raises CXRange "4001";
// an object id that names no live proxy raises CXProtocol "2505".
#pragma once

#include <cstdint>
#include <vector>

#include "vrnk/exceptions.h"
#include "vrnk/export.h"

class ProtoRow;
class WebProxy;

class VRNK_EXPORT WebArgs {
 public:
  enum Kind : int {
    kText,    // a zero-terminated text (string field or string parameter)
    kBytes,   // raw bytes of a binary field, with their length
    kInt16,   // field type 100
    kInt32,   // field type 101
    kInt64,   // field type 103
    kFloat,   // field type 105
    kDouble,  // field type 106
    kProxy,   // field type 107: an object id, resolved (null when it names no live proxy)
    kRow,     // a row parameter
    kNone,    // a typed field without its data, or a parameter no method reads
  };

  WebArgs() = default;

  int GetSize() const { return m_count; }
  Kind kind(int i) const { return at(i).kind; }

  const char* text(int i) const;
  // The bytes and their count.
  const char* bytes(int i, int& length) const;
  // Integers are widened from narrower kinds; narrowing checks the range first.
  int64_t i64(int i) const;
  int32_t i32(int i) const;
  int16_t i16(int i) const;
  // A byte: an integer from -128 to 255 (its low byte), or the first of at least one raw byte.
  unsigned char byte(int i) const;
  float f32(int i) const;
  // A double, or a float widened.
  double f64(int i) const;
  // The live proxy an object id names.
  WebProxy* proxy(int i) const;
  // The proxy, which must be of class T (CXProtocol "2502" otherwise).
  template <class T>
  T* proxyOf(int i) const {
    T* p = dynamic_cast<T*>(proxy(i));
    if (!p) throwKind(i);
    return p;
  }
  ProtoRow* row(int i) const;
  // The object id the client sent for a proxy argument.
  int32_t objectId(int i) const;

  // Room for n arguments, so that appending them allocates once.
  void reserve(int n) {
    if (n > kInline) m_more.reserve(size_t(n));
  }
  // Appending, for the conversion of a request's parameters.
  void addText(const char* text);
  void addBytes(const char* data, int length);
  void addInt(Kind kind, int64_t value);
  void addFloat(float value);
  void addDouble(double value);
  void addProxy(int32_t objectId, WebProxy* proxy);
  void addRow(ProtoRow* row);
  void addNone();

 private:
  struct Arg {
    Kind kind;
    const char* data;  // text or bytes; the request's, not owned
    int length;
    int64_t integer;   // integers and object ids
    double real;       // float and double
    WebProxy* proxy;
    ProtoRow* row;
  };

  // Calls take a few arguments: up to kInline stay in the object, more go to m_more (all of
  // them, once there are more).
  static constexpr int kInline = 4;

  const Arg& at(int i) const;
  void push(const Arg& arg);
  [[noreturn]] static void throwKind(int i);

  int m_count = 0;
  Arg m_inline[kInline] = {};
  std::vector<Arg> m_more;
};
