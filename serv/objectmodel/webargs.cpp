// The checked accessors of a call's arguments.
#include "webargs.h"

#include <limits>

#include "webproxy.h"

namespace {

// Both bounds are inclusive and are compared before the cast: for int16_t, 32767 passes and 32768
// raises "4001" instead of wrapping to -32768.
template <class T>
T narrow(int64_t v) {
  if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) throw CXRange("4001");
  return T(v);
}

bool isInteger(WebArgs::Kind k) {
  return k == WebArgs::kInt16 || k == WebArgs::kInt32 || k == WebArgs::kInt64;
}

}  // namespace

// Up to four arguments are read from m_inline; from the fifth on, m_more holds the whole list, so
// index i means the same argument in either place.
const WebArgs::Arg& WebArgs::at(int i) const {
  if (i < 0 || i >= GetSize()) throw CXVerification("5501");
  return m_count <= kInline ? m_inline[i] : m_more[size_t(i)];
}

void WebArgs::push(const Arg& arg) {
  if (m_count < kInline) {
    m_inline[m_count++] = arg;
    return;
  }
  // The fifth argument moves the list: the four inline ones are copied to m_more first, so that
  // the new one lands at index 4. Later calls skip the copy.
  if (m_count == kInline) m_more.insert(m_more.begin(), m_inline, m_inline + kInline);
  m_more.push_back(arg);
  ++m_count;
}

void WebArgs::throwKind(int i) {
  CXProtocol error{CKZLString("2502")};
  CKZLString detail;
  detail.Format(" Argument: %d", i);
  error.appendMessage(detail);
  throw error;
}

const char* WebArgs::text(int i) const {
  const Arg& a = at(i);
  if (a.kind != kText) throwKind(i);
  return a.data;
}

const char* WebArgs::bytes(int i, int& length) const {
  const Arg& a = at(i);
  if (a.kind != kBytes) throwKind(i);
  length = a.length;
  return a.data;
}

int64_t WebArgs::i64(int i) const {
  const Arg& a = at(i);
  if (!isInteger(a.kind)) throwKind(i);
  return a.integer;
}

int32_t WebArgs::i32(int i) const { return narrow<int32_t>(i64(i)); }

int16_t WebArgs::i16(int i) const { return narrow<int16_t>(i64(i)); }

unsigned char WebArgs::byte(int i) const {
  const Arg& a = at(i);
  if (a.kind == kBytes) {
    if (a.length < 1) throwKind(i);
    return static_cast<unsigned char>(a.data[0]);
  }
  if (!isInteger(a.kind)) throwKind(i);
  if (a.integer < -128 || a.integer > 255) throw CXRange("4001");
  // The low byte serves signed and unsigned senders alike: -1 and 255 both give 0xFF, -128 and 128
  // both give 0x80.
  return static_cast<unsigned char>(a.integer & 0xFF);
}

float WebArgs::f32(int i) const {
  const Arg& a = at(i);
  // A double is refused here rather than rounded; f64 accepts both kinds, since widening a float
  // loses nothing.
  if (a.kind != kFloat) throwKind(i);
  return float(a.real);
}

double WebArgs::f64(int i) const {
  const Arg& a = at(i);
  if (a.kind != kDouble && a.kind != kFloat) throwKind(i);
  return a.real;
}

WebProxy* WebArgs::proxy(int i) const {
  const Arg& a = at(i);
  if (a.kind != kProxy) throwKind(i);
  // The kind is right, but the id named no live proxy at conversion, so the error carries the id
  // the client sent.
  if (!a.proxy) {
    CXProtocol error{CKZLString("2505")};
    CKZLString detail;
    detail.Format(" Object id: %d", int(a.integer));
    error.appendMessage(detail);
    throw error;
  }
  return a.proxy;
}

ProtoRow* WebArgs::row(int i) const {
  const Arg& a = at(i);
  if (a.kind != kRow || !a.row) throwKind(i);
  return a.row;
}

// Reads the number and not the pointer, so it also answers for an id without a live proxy.
int32_t WebArgs::objectId(int i) const {
  const Arg& a = at(i);
  if (a.kind != kProxy) throwKind(i);
  return int32_t(a.integer);
}

void WebArgs::addText(const char* text) {
  // A null text becomes kNone, so text() raises "2502" for it and does not hand out a null
  // pointer.
  if (!text) return addNone();
  push(Arg{kText, text, 0, 0, 0.0, nullptr, nullptr});
}

void WebArgs::addBytes(const char* data, int length) {
  static const char kEmpty[1] = {0};
  // Null data becomes an empty run with a valid pointer; byte() still refuses it for its length 0.
  push(Arg{kBytes, data ? data : kEmpty, data ? length : 0, 0, 0.0, nullptr, nullptr});
}

void WebArgs::addInt(Kind kind, int64_t value) {
  if (!isInteger(kind)) throw CXVerification("5501");
  push(Arg{kind, nullptr, 0, value, 0.0, nullptr, nullptr});
}

void WebArgs::addFloat(float value) {
  push(Arg{kFloat, nullptr, 0, 0, double(value), nullptr, nullptr});
}

void WebArgs::addDouble(double value) {
  push(Arg{kDouble, nullptr, 0, 0, value, nullptr, nullptr});
}

void WebArgs::addProxy(int32_t objectId, WebProxy* proxy) {
  push(Arg{kProxy, nullptr, 0, objectId, 0.0, proxy, nullptr});
}

void WebArgs::addRow(ProtoRow* row) {
  if (!row) return addNone();
  push(Arg{kRow, nullptr, 0, 0, 0.0, nullptr, row});
}

void WebArgs::addNone() { push(Arg{kNone, nullptr, 0, 0, 0.0, nullptr, nullptr}); }
