// The proxy base: the object table, the executor's proxy commands, the argument conversion, the
// lifetime rule and the reply writers.
#include "webproxy.h"

#include <cstring>
#include <memory>
#include <typeinfo>

#include "protorequest.h"
#include "protorow.h"
#include "vrnk/global.h"
#include "vrnk/kzlpipe.h"

namespace {

int tracing() { return WebProtocol::isTracingObjects(); }

void trace(const char* text) {
  if (tracing()) CGlobal::messageLog(MSG_INFO, "%s", text);
}

// A pipe that collects the frames written to it instead of sending them.
class CollectingPipe final : public CKZLPipe {
 public:
  // The string is the caller's and must outlive the pipe.
  explicit CollectingPipe(std::string& bytes) : m_bytes(bytes) {}
  SOCKET Connect() override { return INVALID_SOCKET; }
  void Close() override {}
  // Reports the full length as written, as a send that took everything would.
  int Write(int, const char* data, int length) override {
    m_bytes.append(data, size_t(length));
    return length;
  }

 private:
  std::string& m_bytes;
};

}  // namespace

WebProxy::WebProxy()
    : m_replyStream(nullptr), m_root(nullptr), m_owner(nullptr), m_objectId(-1), m_orphaned(0) {}

// The order matters: the proxy first leaves its own owner, then orphans its dependents, and last
// deletes its table, so no proxy left alive keeps a pointer to this one.
WebProxy::~WebProxy() {
  if (m_owner) m_owner->removeDependent(this);
  m_owner = nullptr;
  // The served object of each dependent belongs to what this proxy served: it is gone now.
  while (m_dependents.GetSize() > 0) {
    auto* dependent = static_cast<WebProxy*>(m_dependents.GetAt(m_dependents.GetSize() - 1));
    m_dependents.RemoveAt(m_dependents.GetSize() - 1);
    // Cleared before the dependent is told, so that its own destructor does not call
    // removeDependent on a proxy that is already destroyed.
    dependent->m_owner = nullptr;
    dependent->orphan();
  }
  // The table, last created first: children were made after their parents.
  for (int i = GetSize() - 1; i >= 0; --i) {
    // With ids 2000, 2001 and 2002 in the table, 2002 is deleted first. Each entry is nulled
    // before its delete, so the table holds no pointer to a proxy under destruction.
    auto* proxy = static_cast<WebProxy*>(GetAt(i));
    SetAt(i, nullptr);
    delete proxy;
  }
}

int WebProxy::invoke(int, WebArgs&) { return 0; }

void WebProxy::ownerGone() {}

void WebProxy::dependentDeleted(WebProxy*) {}

void WebProxy::orphan() {
  if (m_orphaned) return;
  // Set before the calls below, so ownerGone() runs once per proxy even if orphan() is reached
  // again. The dependents keep their m_owner, because this proxy itself is still alive and must be
  // able to drop them from its list later.
  m_orphaned = 1;
  ownerGone();
  // What the dependents serve belonged to the object just freed, too.
  for (int i = 0; i < m_dependents.GetSize(); ++i) static_cast<WebProxy*>(m_dependents.GetAt(i))->orphan();
}

void WebProxy::dependOn(WebProxy* owner) {
  // Without this return, repeating the same owner would needlessly take the proxy out of the list
  // and append it again.
  if (m_owner == owner) return;
  if (m_owner) m_owner->removeDependent(this);
  m_owner = nullptr;
  if (!owner) return;
  // Entered in the owner's list before m_owner is set: if the append raises, the proxy is simply
  // left without an owner.
  owner->m_dependents.Add(this);
  m_owner = owner;
  // An owner that is already orphaned has had its one notice, so a dependent that joins late is
  // told here; otherwise it would go on using a freed object.
  if (owner->m_orphaned) orphan();
}

void WebProxy::removeDependent(WebProxy* dependent) {
  // Walks backwards, so that removing an entry does not shift one that is still to be looked at.
  for (int i = m_dependents.GetSize() - 1; i >= 0; --i)
    if (m_dependents.GetAt(i) == dependent) m_dependents.RemoveAt(i);
}

// ---------------------------------------------------------------------------------------------
// The object table and the executor's commands

WebProxy* WebProxy::findObject(int64_t objectId) const {
  // Id 2003 gives index 3. The 64-bit subtraction keeps a very small id from overflowing into a
  // valid index.
  const int64_t index = objectId - kFirstObjectId;
  if (index < 0 || index >= GetSize()) return nullptr;
  return static_cast<WebProxy*>(GetAt(int(index)));
}

int WebProxy::addObject(WebProxy* proxy) {
  // A proxy with an id already belongs to a table; entering it twice would have it deleted twice.
  // A refused proxy stays the caller's.
  if (!proxy || proxy == this || proxy->m_objectId >= 0) throw CXVerification("5501");
  // Ids are ints on the wire.
  if (GetSize() >= 0x7FFFFFFF - kFirstObjectId) throw CXVerification("5501");
  const int index = Add(proxy);
  proxy->m_objectId = index + kFirstObjectId;
  return proxy->m_objectId;
}

int WebProxy::convertArgs(const CKZLPtrArray* params, WebArgs& args) const {
  if (!params) return 0;
  const int n = params->GetSize();
  // Counts what the list already holds, because the arguments are appended to it.
  args.reserve(args.GetSize() + n);
  for (int i = 0; i < n; ++i) {
    auto* parameter = static_cast<WebProtocol*>(params->GetAt(i));
    // A skipped null takes no argument index: of the parameters A, null, B, B becomes argument 1,
    // while the return value is still 3.
    if (!parameter) continue;
    // The request's own classes are told by their type alone; anything else by the casts.
    const std::type_info& type = typeid(*parameter);
    // An exact ProtoField or ProtoString is settled by comparing types, without a dynamic_cast;
    // classes derived from them still get one and are recognised too.
    ProtoField* field = type == typeid(ProtoField) ? static_cast<ProtoField*>(parameter)
                        : type == typeid(ProtoString) ? nullptr
                                                      : dynamic_cast<ProtoField*>(parameter);
    if (field) {
      // Asked before the data and the type, so a field that carries a row is passed as a row
      // whatever its type says.
      if (ProtoRow* row = field->getRow()) {
        args.addRow(row);
        continue;
      }
      const char* data = field->getData();
      if (field->isString()) {
        args.addText(data);
        continue;
      }
      if (!data) {
        // A number without its bytes; raw bytes may be empty.
        switch (field->getType()) {
          case FIELD_INT16: case FIELD_INT32: case FIELD_INT64: case FIELD_FLOAT:
          case FIELD_DOUBLE: case FIELD_OBJECT_ID:
            // The argument keeps its place in the list, and a method that reads it as a number
            // gets "2502" from the accessor.
            args.addNone();
            break;
          default:
            args.addBytes(nullptr, 0);
        }
        continue;
      }
      // The bytes were converted to host order when the field was read; copy them out.
      switch (field->getType()) {
        case FIELD_INT16: {
          int16_t v;
          // Copied with memcpy because the field's bytes need not be aligned for the number's
          // type; the same holds for the cases below.
          std::memcpy(&v, data, sizeof v);
          args.addInt(WebArgs::kInt16, v);
          break;
        }
        case FIELD_INT32: {
          int32_t v;
          std::memcpy(&v, data, sizeof v);
          args.addInt(WebArgs::kInt32, v);
          break;
        }
        case FIELD_INT64: {
          int64_t v;
          std::memcpy(&v, data, sizeof v);
          args.addInt(WebArgs::kInt64, v);
          break;
        }
        case FIELD_FLOAT: {
          float v;
          std::memcpy(&v, data, sizeof v);
          args.addFloat(v);
          break;
        }
        case FIELD_DOUBLE: {
          double v;
          std::memcpy(&v, data, sizeof v);
          args.addDouble(v);
          break;
        }
        case FIELD_OBJECT_ID: {
          int32_t id;
          std::memcpy(&id, data, sizeof id);
          // The id is looked up in this proxy's own table, which is why the conversion is called
          // on the root. A dead id is not an error yet: it is stored with a null proxy, and "2505"
          // is raised if a method asks for the proxy.
          args.addProxy(id, findObject(id));
          break;
        }
        default:
          // The argument points into the field's data, so the field must outlive args.
          args.addBytes(data, field->getLength());
      }
    } else if (auto* text = type == typeid(ProtoString) ? static_cast<ProtoString*>(parameter)
                                                         : dynamic_cast<ProtoString*>(parameter)) {
      args.addText(text->getText());
    } else {
      // A parameter of another class still takes an index, so the arguments after it keep their
      // positions.
      args.addNone();
    }
  }
  return n;
}

WebProxy* WebProxy::makeProxy(const char* className, int option, WebArgs& args) {
  return createProxy(className, option, args);
}

int WebProxy::newObject(const char* className, int option, const CKZLPtrArray* params,
                        CKZLOutputStream* stream) {
  setReplyStream(stream);
  WebArgs args;
  convertArgs(params, args);
  // Holds the proxy until the table takes it: if makeRoom or addObject raises, the proxy is
  // destroyed here.
  std::unique_ptr<WebProxy> proxy(makeProxy(className, option, args));
  if (!proxy) {
    CXCommunication error{CKZLString("2001")};
    CGlobal::messageLog(MSG_REQUEST_ERROR, "%.1024s", (const char*)error.getLogFormattedMessage());
    // No proxy can have this id, as ids start at 2000.
    replyInt(-1);
    return 0;
  }
  // Nothing is written when the reply cannot be: the table takes the proxy only with its reply.
  this->stream().makeRoom(7);
  const int id = addObject(proxy.get());
  // Released only after addObject has returned, since from then on the table deletes the proxy.
  proxy.release();
  replyInt(id);
  return 1;
}

void WebProxy::invokeObject(int objectId, int method, const CKZLPtrArray* params,
                            CKZLOutputStream* stream) {
  setReplyStream(stream);
  const int64_t index = int64_t(objectId) - kFirstObjectId;
  WebProxy* target = nullptr;
  // Only an id outside the table is logged. A deleted one passes the check and yields the null
  // entry, which gives the empty list in silence.
  if (index < 0 || index >= GetSize()) {
    CXProtocol error{CKZLString("2505")};
    CGlobal::messageLog(MSG_REQUEST_ERROR, "%.1024s", (const char*)error.getLogFormattedMessage());
  } else {
    target = static_cast<WebProxy*>(GetAt(int(index)));
  }
  // Written before the arguments are converted and the method runs, so the items the method writes
  // follow it directly.
  WebProtocol::writeLIST(this->stream());
  if (target) {
    WebArgs args;
    convertArgs(params, args);
    target->setReplyStream(stream);
    // Set on each call before invoke: replyObject enters new proxies in this root's table, and
    // without a root the target would enter them in its own, where the client's ids do not reach.
    target->setRoot(this);
    target->invoke(method, args);
  }
  WebProtocol::writeEOT(this->stream(), nullptr);
}

void WebProxy::deleteObject(int objectId) {
  const int64_t index = int64_t(objectId) - kFirstObjectId;
  if (index < 0 || index >= GetSize()) return;
  auto* proxy = static_cast<WebProxy*>(GetAt(int(index)));
  if (!proxy) return;
  // The entry is nulled and not removed, since removal would shift the later indexes and so change
  // the ids clients hold.
  SetAt(int(index), nullptr);
  // The owner is told while the proxy is still whole and can be examined. The delete that follows
  // takes the proxy out of the owner's list through its destructor.
  if (proxy->m_owner) proxy->m_owner->dependentDeleted(proxy);
  delete proxy;
}

// ---------------------------------------------------------------------------------------------
// The dispatch frame's errors

void WebProxy::requireArgs(const WebArgs& args, int count) {
  // Counts converted arguments, so null parameters that convertArgs skipped are not included.
  if (args.GetSize() != count) throw CXProtocol("2501");
}

void WebProxy::unknownMethod(int method) {
  CXProtocol error{CKZLString("2503")};
  CKZLString detail;
  detail.Format(" Method: %d", method);
  error.appendMessage(detail);
  throw error;
}

void WebProxy::throwNotServing() {
  CXVerification error{CKZLString("5501")};
  error.appendMessage(" " + error.getMessage());
  throw error;
}

// ---------------------------------------------------------------------------------------------
// Reply writers

CKZLOutputStream& WebProxy::stream() const {
  if (!m_replyStream) throw CXVerification("5501");
  return *m_replyStream;
}

bool WebProxy::replyKeptMetaData(const std::shared_ptr<const void>& handle) {
  // Comparing the handles as pointers is enough: the kept block holds a share of its descriptions,
  // so their address cannot pass to another object while the block exists.
  if (!m_keptMetaData || m_keptMetaData->handle != handle || tracing()) return false;
  CKZLOutputStream& out = stream();
  const std::string& bytes = m_keptMetaData->bytes;
  // A block larger than the free room is left to the encoder, which replyMetaData then runs as if
  // nothing had been kept.
  if (int(bytes.size()) > out.available()) return false;
  out.writeBytes(bytes.data(), int(bytes.size()));
  return true;
}

void WebProxy::keepMetaData(std::shared_ptr<const void> handle, void (*encode)(CKZLOutputStream&, void*),
                            void* meta) {
  if (tracing()) return;
  // Built aside and stored at the end, so an exception from the encoder leaves the earlier block
  // and its handle in place.
  auto kept = std::make_unique<KeptMetaData>();
  {
    CollectingPipe pipe(kept->bytes);
    CKZLOutputStream out(CKZLPipe::kMaxWritePayload);
    out.attach(0, &pipe);
    encode(out, meta);
    // Moves what is still buffered into the pipe; without it the kept block would lack its end.
    out.flush();
  }
  kept->handle = std::move(handle);
  m_keptMetaData = std::move(kept);
}

void WebProxy::replyVoid() {
  // A void method still answers with one item, a DATA without a value.
  trace("Reply void. \n");
  WebProtocol::writeDATA(stream());
}

void WebProxy::replyInt(int32_t v) {
  if (tracing()) CGlobal::messageLog(MSG_INFO, "Reply int: %d\n", v);
  WebProtocol::writeDATA(stream(), int(v));
}

void WebProxy::replyLong(int64_t v) { WebProtocol::writeDATA(stream(), v); }

void WebProxy::replyBoolean(unsigned char v) {
  if (tracing()) CGlobal::messageLog(MSG_INFO, "Reply boolean: %c\n", v);
  WebProtocol::writeDATA(stream(), v);
}

void WebProxy::replyShort(int16_t v) {
  if (tracing()) CGlobal::messageLog(MSG_INFO, "Reply short: %i\n", v);
  WebProtocol::writeDATA(stream(), short(v));
}

void WebProxy::replyFloat(float v) {
  if (tracing()) CGlobal::messageLog(MSG_INFO, "Reply float: %f\n", double(v));
  WebProtocol::writeDATA(stream(), v);
}

void WebProxy::replyDouble(double v) {
  if (tracing()) CGlobal::messageLog(MSG_INFO, "Reply double: %lf\n", v);
  WebProtocol::writeDATA(stream(), v);
}

void WebProxy::replyString(const char* text) {
  // The empty text and the limit of 1024 characters apply to the log line only; the reply gets the
  // pointer and the text as given.
  if (tracing()) CGlobal::messageLog(MSG_INFO, "Reply string: <%.1024s>\n", text ? text : "");
  WebProtocol::writeSTRING(stream(), text);
}

void WebProxy::replyString(const CKZLString& text) { replyString(static_cast<const char*>(text)); }

void WebProxy::replyData(const char* data, int length) {
  WebProtocol::writeDATA(stream(), data, length);
}

void WebProxy::replyObject(WebProxy* proxy, WebProxy* owner) {
  // A proxy already in a table stays with it; any other is owned from here on.
  if (!proxy || proxy->m_objectId >= 0) throw CXVerification("5501");
  // Taken over only after the check above, so a proxy that already belongs to a table is not
  // destroyed by the refusal.
  std::unique_ptr<WebProxy> guard(proxy);
  // A proxy without a root, such as the root itself, enters the new object in its own table.
  WebProxy* root = m_root ? m_root : this;
  CKZLOutputStream& out = stream();
  trace("(ObjReference) ");
  // Room for the id is made before the table changes, so a failure here destroys the new proxy and
  // leaves no entry whose id the client was never told.
  out.makeRoom(7);
  const int id = root->addObject(proxy);
  guard.release();
  // Done after the proxy has its place in the table. If the owner is already orphaned, the new
  // proxy is orphaned at once, and its later calls raise "5501".
  proxy->dependOn(owner);
  replyInt(id);
}

void WebProxy::replyValue(CKZLBaseType* value, int column) {
  if (!value) throw CXVerification("5501");
  // The column travels in 16 bits: 65535 passes, 65536 raises "4001" where the cast below would
  // turn it into 0.
  if (column < 0 || column > 0xFFFF) throw CXRange("4001");
  const uint16_t c = uint16_t(column);
  value->write(stream(), c);
}

void WebProxy::replyRow(ProtoRow& row) { row.write(stream()); }

void WebProxy::replyBinaryStream(CKZLBinaryType* value, int repeat) {
  if (!value) throw CXVerification("5501");
  CKZLOutputStream& out = stream();
  trace("Reply Binary...\n");
  // The item size follows the stream's buffer within limits: a buffer of 8192 bytes gives items of
  // 8192, one of 65536 gives 32000, and the size is at least 1.
  int chunk = out.getBufferSize();
  if (chunk > kMaxStreamChunk) chunk = kMaxStreamChunk;
  if (chunk < 1) chunk = 1;
  // One byte beyond the chunk: with repeat 0 it tells a value that does not fit one item.
  std::unique_ptr<char, void (*)(void*)> buffer(static_cast<char*>(CKZLObject::malloc(size_t(chunk) + 1)),
                                               &CKZLObject::free);
  if (!buffer) throw CXMemory("1502");
  int64_t total = 0;
  if (repeat) {
    while (true) {
      // Each read goes on where the one before it stopped, and a count of 0 or less ends the loop.
      // An empty value therefore writes no item at all.
      const int32_t n = value->readStoredData(buffer.get(), uint32_t(chunk));
      if (n <= 0) break;
      replyData(buffer.get(), n > chunk ? chunk : n);
      total += n;
    }
  } else {
    int32_t n = value->readStoredData(buffer.get(), uint32_t(chunk));
    if (n > 0 && n >= chunk) {
      // A full first read does not tell whether the value ends there, so one more byte is tried.
      // With a chunk of 32000, a value of 32000 bytes finds nothing more and goes out as one item,
      // while one of 32001 raises "8004". A shorter first read needs no trial.
      if (value->readStoredData(buffer.get() + chunk, 1) > 0) {
        // Cutting the value would hand the client less than it asked for without a word.
        CXResultSet error{CKZLString("8004")};
        CKZLString detail;
        detail.Format(" Value longer than %d bytes.", chunk);
        error.appendMessage(detail);
        throw error;
      }
      n = chunk;
    }
    if (n > 0) {
      replyData(buffer.get(), n);
      total = n;
    }
  }
  if (tracing()) CGlobal::messageLog(MSG_INFO, "  ... binary complete (%d bytes).\n", int(total));
}

void WebProxy::replyException(const CXObject* error, int warnings) {
  if (!error) throw CXVerification("5501");
  CKZLOutputStream& out = stream();
  // Only the low byte chooses the form: 1 gives warnings, 256 gives the error form.
  if (warnings & 0xFF) {
    for (const CXObject* e = error; e; e = e->getNext()) {
      WebProtocol::writeHeader(out, PROTO_WARNING, 0, "WRN{");
      WebProtocol::writeSTRING(out, e->getClientFormattedMessage());
      WebProtocol::writeSTRING(out, e->getSQLState());
      WebProtocol::writeSTRING(out, int(e->getNativeErrorCode()));
      WebProtocol::writeEOT(out, nullptr);
    }
    return;
  }
  CGlobal::messageLog(MSG_INFO, "%.1024s", (const char*)error->getLogFormattedMessage());
  writeExceptionReply(out, *error);
}

void WebProxy::writeExceptionReply(CKZLOutputStream& s, const CXObject& error) {
  WebProtocol::writeEXCEPTION(s);
  // Starts with the error passed in and follows getNext(), so the client receives the errors in
  // chain order inside one EXCEPTION.
  for (const CXObject* e = &error; e; e = e->getNext()) {
    CGlobal::messageLog(MSG_REQUEST_ERROR, "%.1024s", (const char*)e->getLogFormattedMessage());
    WebProtocol::writeERROR(s, e->getNativeErrorCode(), e->getClientFormattedMessage(),
                            e->getSQLState(), int(e->getType()));
  }
  WebProtocol::writeEOT(s, nullptr);
}

// ---------------------------------------------------------------------------------------------
// The factory by class name

namespace {

using Maker = WebProxy* (*)(int option, WebArgs& args);

}  // namespace

// The driver (proxyconnection.cpp).
WebProxy* makeJDBCDriver(int option, WebArgs& args);

namespace {
// A wrapping class made by name would take its kernel object from argument 0, which holds client
// data or a proxy, never a kernel object: it is refused as if no argument had been given.
WebProxy* refuseWrap(int, WebArgs&) { throw CXVerification("5501"); }

// One entry of the factory's table. The name is compared exactly, and the maker receives the
// option and the converted arguments unchanged.
struct ProxyClass {
  const char* name;
  Maker make;  // null: the class is not built into this server
};

// The driver is the one class a client can create by name. A null maker gives the same result as a
// name that is not listed: createProxy returns null, and newObject logs "2001" and replies -1. A
// wrapping class raises instead, so newObject writes no reply for it.
const ProxyClass kProxyClasses[] = {
    {"VOKTADriver", &makeJDBCDriver},
    {"VOKTAConnection", &refuseWrap},
    {"VOKTAStatement", &refuseWrap},
    {"VOKTAResultSet", &refuseWrap},
    {"VOKTAResultSetMetaData", &refuseWrap},
    {"CKZLClientSession", nullptr},
};

}  // namespace

// Searches the table in order and takes the first match. The caller owns the proxy returned; a
// null name gives null, as an unknown one does.
WebProxy* createProxy(const char* className, int option, WebArgs& args) {
  if (!className) return nullptr;
  for (const ProxyClass& c : kProxyClasses)
    if (std::strcmp(c.name, className) == 0) return c.make ? c.make(option, args) : nullptr;
  return nullptr;
}
