// Hostile request payloads: a request with its parameters is read as the connection reads it,
// its parameters are converted into call arguments by a root whose table holds a few proxies
// (some deleted), and every accessor is asked for every argument, as a method might. Protocol
// errors are fine; a crash, a leak, a read out of bounds or an argument handed out as something
// it is not are not.
#include <cstdint>
#include <cstdlib>

#include "objectmodel/protorequest.h"
#include "objectmodel/protorow.h"
#include "objectmodel/webproxy.h"
#include "vrnk/exceptions.h"
#include "vrnk/kzlstream.h"

namespace {

class Probe : public WebProxy {};

// A view of four columns over rows 1 to 3 whose record keeps copies of what is stored.
struct View {
  struct Meta {
    uint16_t getColumnCount() { return 4; }
  } meta;
  int current = 0;
  int stored = 0;
  Meta* getMetaData() { return &meta; }
  int goTo(int row) { return current = (row >= 1 && row <= 3) ? row : 0; }
  View* currentRecord() { return current ? this : nullptr; }
  void setObject(const unsigned short& column, CKZLBaseType* value) {
    if (column < 1 || column > 4 || !value) abort();
    CKZLBaseType* copy = value->clone();
    delete copy;
    ++stored;
  }
};

template <class F>
void quietly(F&& f) {
  try {
    f();
  } catch (CXObject&) {
  }
}

void askEverything(const WebArgs& args) {
  for (int i = -1; i <= args.GetSize(); ++i) {
    quietly([&] { (void)args.kind(i); });
    quietly([&] {
      const char* t = args.text(i);
      volatile size_t n = 0;
      while (t[n]) n = n + 1;  // a text always ends inside its buffer
    });
    quietly([&] {
      int n = 0;
      const char* b = args.bytes(i, n);
      volatile char sum = 0;
      for (int k = 0; k < n; ++k) sum = char(sum + b[k]);
    });
    quietly([&] { (void)args.i64(i); });
    quietly([&] { (void)args.i32(i); });
    quietly([&] { (void)args.i16(i); });
    quietly([&] { (void)args.byte(i); });
    quietly([&] { (void)args.f32(i); });
    quietly([&] { (void)args.f64(i); });
    quietly([&] { (void)args.proxyOf<Probe>(i)->getObjectId(); });
    quietly([&] {
      ProtoRow* row = args.row(i);
      CKZLOutputStream out(32762);
      for (int k = 0; k < row->getReceivedCount(); ++k) {
        quietly([&] { row->getReceived(k).getValue()->write(out, uint16_t(row->getReceived(k).getColumn())); });
        out.flush();
      }
      View view;
      row->applyTo(&view);
    });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65535) return 0;
  WebProxy root;
  for (int i = 0; i < 4; ++i) root.addObject(new Probe);
  root.deleteObject(2001);

  CKZLInputStream in(0, reinterpret_cast<char*>(const_cast<uint8_t*>(data)), int(size), 1);
  ProtoRequest request;
  quietly([&] { request.read(in); });
  for (int i = 0; i <= request.getMemberCount(); ++i) (void)request.getMember(i);

  WebArgs args;
  quietly([&] { root.convertArgs(&request, args); });
  askEverything(args);
  return 0;
}
