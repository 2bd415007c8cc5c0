// WebProxy: the base of every remote object a client names, and the root of each connection, whose
// array is the connection's object table. The root creates proxies by class name ("new"), routes
// numbered calls to them ("invoke") and deletes them ("delete"); proxies answer through the reply
// writers below, which write typed objects on the request's reply stream.
//
// Object ids: a proxy's index in the root's table plus 2000. Entries are never moved or reused; a
// deleted proxy leaves a null entry, so an id names one object for the life of the connection.
//
// Lifetimes. The table owns its proxies; the root deletes what is left in reverse order of
// creation, so a proxy always dies before the proxies it was made from. A client may delete in any
// order, though, and many proxies serve a kernel object that belongs to the kernel object of the
// proxy that made them (a statement belongs to its connection). Such a proxy is made dependent on
// that owner (replyObject's owner, or dependOn): when the owner is destroyed, every dependent, and
// theirs in turn, is told with ownerGone(), drops its pointer to the freed object and from then on
// answers every call with CXVerification "5501" (the null check of the dispatch frame).
//
// Not locked: every call runs under the server's request lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vrnk/exceptions.h"
#include "vrnk/export.h"
#include "vrnk/kzlstream.h"
#include "vrnk/kzlstring.h"
#include "vrnk/ptrarray.h"
#include "vrnk/valuetypes.h"
#include "vrnk/webprotocol.h"
#include "protorow.h"
#include "webargs.h"

class VRNK_EXPORT WebProxy : public CKZLPtrArray, public WebProtocol {
 public:
  static constexpr int kFirstObjectId = 2000;

  WebProxy();
  // Destroys every proxy left in the table (last created first) and tells the dependents that
  // their owner is gone. Never raises.
  ~WebProxy() override;
  WebProxy(const WebProxy&) = delete;
  WebProxy& operator=(const WebProxy&) = delete;

  // The proxy's method table; the base has no methods and answers every number with 0 and no
  // output. The arguments are valid for the call only.
  virtual int invoke(int method, WebArgs& args);

  // The executor's commands, called on the root.
  // "new": converts the parameters, makes a proxy of the class named, enters it in the table and
  // replies its id (DATA int); an unknown name logs COMM "2001" and replies -1. Returns 1 when a
  // proxy was made. An exception from the proxy's making leaves with nothing written or added.
  int newObject(const char* className, int option, const CKZLPtrArray* params,
                CKZLOutputStream* stream);
  // "invoke": LIST, the items the method writes, EOT. An id outside the table logs PROT "2505";
  // an unknown or deleted id gets the empty list. An exception leaving the target's invoke leaves
  // this call after the LIST header.
  void invokeObject(int objectId, int method, const CKZLPtrArray* params, CKZLOutputStream* stream);
  // "delete": destroys the proxy of the id; unknown and deleted ids change nothing.
  void deleteObject(int objectId);

  // The live proxy of an id; null outside the table or for a deleted entry.
  WebProxy* findObject(int64_t objectId) const;
  // Appends one argument per parameter object (WebProtocol*, as ProtoRequest holds them; null
  // elements are skipped) and returns the number of elements examined.
  int convertArgs(const CKZLPtrArray* params, WebArgs& args) const;
  // Enters a proxy (owned from here on) at the end of the table; returns its object id.
  int addObject(WebProxy* proxy);
  // The id the proxy has in its root's table; -1 while it is in none.
  int getObjectId() const { return m_objectId; }

  void setReplyStream(CKZLOutputStream* stream) { m_replyStream = stream; }
  void setRoot(WebProxy* root) { m_root = root; }
  CKZLOutputStream* getReplyStream() const { return m_replyStream; }
  WebProxy* getRoot() const { return m_root; }

  // Lifetimes (see above). Makes this proxy a dependent of `owner` (null: none); a proxy depends
  // on one owner at most.
  void dependOn(WebProxy* owner);
  // Whether the owner of the served object is gone.
  int isOrphaned() const { return m_orphaned; }

  // Reply writers; each writes one item on the reply stream (CXVerification "5501" when none is
  // set). Bodies longer than a 16-bit length or a frame can carry are refused with CXProtocol
  // "2511" before anything is written.
  void replyVoid();
  void replyInt(int32_t v);
  void replyLong(int64_t v);
  void replyBoolean(unsigned char v);
  void replyShort(int16_t v);
  void replyFloat(float v);
  void replyDouble(double v);
  void replyString(const char* text);
  void replyString(const CKZLString& text);
  void replyData(const char* data, int length);
  // Enters the proxy (owned from here on, also when this raises, unless it is in a table already:
  // CXVerification "5501") in the root's table, makes it a
  // dependent of `owner` (the proxy whose kernel object owns the object it serves; null when it
  // owns what it serves) and replies its id.
  void replyObject(WebProxy* proxy, WebProxy* owner);
  // A value with its column (CXVerification "5501" for null).
  void replyValue(CKZLBaseType* value, int column);
  // The metadata block of a column metadata object (a view's entity or a result set's metadata):
  // the header and the column count, then per column its 19 answers in the metadata order; a
  // null object gives the header and a count of 0 alone.
  // Metadata that tells its column descriptions' identity (columnsHandle) has its block kept by
  // this proxy and copied into later replies while the descriptions are the same object: a
  // prepared statement's result sets share theirs. The copy goes only where the encoder would
  // have written the same bytes in the same frames (the block fits the free buffer, no tracing).
  template <class Meta>
  void replyMetaData(Meta* m) {
    if constexpr (requires { m->columnsHandle(); }) {
      if (m) {
        std::shared_ptr<const void> handle = m->columnsHandle();
        if (handle && replyKeptMetaData(handle)) return;
        writeMetaData(stream(), m);
        if (handle)
          keepMetaData(std::move(handle), [](CKZLOutputStream& out, void* meta) {
            writeMetaData(out, static_cast<Meta*>(meta));
          }, m);
        return;
      }
    }
    writeMetaData(stream(), m);
  }
  template <class Meta>
  static void writeMetaData(CKZLOutputStream& out, Meta* m) {
    WebProtocol::writeHeader(out, PROTO_ENTITY, 2, nullptr);
    if (!m) {
      out.writeShort(0);
      return;
    }
    const uint16_t count = m->getColumnCount();
    out.writeShort(int16_t(count));
    WebProtocol::writeLIST(out);
    for (uint32_t i = 1; i <= count; ++i) {
      const unsigned short c = static_cast<unsigned short>(i);
      WebProtocol::writeHeader(out, PROTO_ATTRIBUTE, 0, nullptr);
      WebProtocol::writeLIST(out);
      out.writeByte(char(m->isAutoIncrement(c)));
      out.writeByte(char(m->isCaseSensitive(c)));
      out.writeByte(char(m->isSearchable(c)));
      out.writeByte(char(m->isCurrency(c)));
      out.writeShort(int16_t(m->isNullable(c)));
      out.writeByte(char(m->isSigned(c)));
      out.writeInt(int32_t(m->getColumnDisplaySize(c)));
      WebProtocol::writeSTRING(out, m->getColumnLabel(c));
      WebProtocol::writeSTRING(out, m->getColumnName(c));
      WebProtocol::writeSTRING(out, m->getSchemaName(c));
      out.writeInt(int32_t(m->getPrecision(c)));
      out.writeInt(int32_t(m->getScale(c)));
      WebProtocol::writeSTRING(out, m->getTableName(c));
      WebProtocol::writeSTRING(out, m->getCatalogName(c));
      out.writeShort(int16_t(m->getColumnType(c)));
      WebProtocol::writeSTRING(out, m->getColumnTypeName(c));
      out.writeByte(char(m->isReadOnly(c)));
      out.writeByte(char(m->isWriteable(c)));
      out.writeByte(char(m->isDefinitelyWritable(c)));
      WebProtocol::writeEOT(out, nullptr);
    }
    WebProtocol::writeEOT(out, nullptr);
  }
  // A row (kind ROW_END writes no values).
  void replyRow(ProtoRow& row);
  // The row a result set stands on: its column values 1 to its metadata's column count (they
  // stay the result set's); none for kind ROW_END. A null result set raises CXVerification "5501".
  template <class ResultSet>
  void replyResultSetRow(ResultSet* resultSet, int kind, int number) {
    if (!resultSet) throw CXVerification("5501");
    ProtoRow row(kind, number);
    if (kind != ROW_END) {
      auto* meta = resultSet->getMetaData();
      if (!meta) throw CXVerification("5501");
      const uint32_t count = meta->getColumnCount();
      for (uint32_t i = 1; i <= count; ++i) {
        const unsigned short c = static_cast<unsigned short>(i);
        row.addValue(resultSet->GetColDataObj(c));
      }
    }
    replyRow(row);
  }
  // The current record of a relational view: its values for the columns of the view's metadata;
  // none for kind ROW_END. A null view, or no current record, raises CXVerification "5501".
  template <class RelView>
  void replyRow(RelView* view, int kind, int number) {
    if (!view) throw CXVerification("5501");
    ProtoRow row(kind, number);
    if (kind != ROW_END) {
      auto* meta = view->getMetaData();
      auto* record = view->currentRecord();
      if (!meta || !record) throw CXVerification("5501");
      const uint32_t count = meta->getColumnCount();
      for (uint32_t i = 1; i <= count; ++i) {
        const unsigned short c = static_cast<unsigned short>(i);
        row.addValue(record->GetDataObj(c));
      }
    }
    replyRow(row);
  }
  // A long value's bytes as DATA items of at most min(buffer size, 32,000) bytes. With repeat
  // non-zero, items until the value is exhausted; with repeat 0, the whole value in one item, and
  // a value larger than one item raises CXResultSet "8004" before anything is written.
  void replyBinaryStream(CKZLBinaryType* value, int repeat);
  // The error form (warnings' low byte 0): the exception reply of the error and its chain. The
  // warnings form: one warning object per chained error, nothing logged.
  void replyException(const CXObject* error, int warnings);

  // The exception reply the executor writes too: EXCEPTION, one ERROR per error of the chain
  // (each logged at severity 3), EOT.
  static void writeExceptionReply(CKZLOutputStream& s, const CXObject& error);

  // Item size limit of the binary stream: a frame holds an item of this size whatever the
  // stream's buffer.
  static constexpr int kMaxStreamChunk = 32000;

 protected:
  // Makes the proxy of a class name for "new"; the default is createProxy. The root of a test
  // connection overrides it to add classes of its own.
  virtual WebProxy* makeProxy(const char* className, int option, WebArgs& args);
  // Told once, when the owner of the served object is destroyed: the object is freed, so the
  // proxy drops its pointer to it and must not touch or delete it. The base does nothing.
  virtual void ownerGone();
  // Told when the client deletes a dependent of this proxy, just before the dependent is
  // destroyed: an owner that keeps the kernel object of its dependents may free what the
  // dependent served (the dependent's destructor must not touch it). The base does nothing.
  virtual void dependentDeleted(WebProxy* dependent);
  // The live dependents of this proxy.
  int getDependentCount() const { return m_dependents.GetSize(); }
  WebProxy* getDependent(int i) const { return static_cast<WebProxy*>(m_dependents.GetAt(i)); }

  // The dispatch frame of a proxy serving `served`: a null object or a gone owner raises
  // CXVerification "5501" (out of the call, so the executor answers it); otherwise the body runs,
  // and an exception it raises becomes an exception reply after the items already written.
  template <class Body>
  int dispatch(const void* served, Body&& body) {
    if (!served || m_orphaned) throwNotServing();
    try {
      body();
    } catch (CXObject& e) {
      replyException(&e, 0);
    }
    return 0;
  }
  // CXProtocol "2501" unless there are exactly `count` arguments.
  static void requireArgs(const WebArgs& args, int count);
  // CXProtocol "2503".
  [[noreturn]] static void unknownMethod(int method);
  [[noreturn]] static void throwNotServing();

 private:
  // The kept metadata block: the descriptions it was made of (held) and its bytes.
  struct KeptMetaData {
    std::shared_ptr<const void> handle;
    std::string bytes;
  };
  // Copies the kept block when it was made of `handle` and the copy is allowed; false otherwise.
  bool replyKeptMetaData(const std::shared_ptr<const void>& handle);
  // Encodes a block again, into a buffer, and keeps it for `handle`.
  void keepMetaData(std::shared_ptr<const void> handle, void (*encode)(CKZLOutputStream&, void*),
                    void* meta);

  CKZLOutputStream& stream() const;
  void orphan();
  void removeDependent(WebProxy* dependent);

  CKZLOutputStream* m_replyStream;  // not owned
  WebProxy* m_root;                 // not owned
  WebProxy* m_owner;                // not owned; null when this owns what it serves
  CKZLPtrArray m_dependents;        // WebProxy*, not owned
  int m_objectId;
  int m_orphaned;
  std::unique_ptr<KeptMetaData> m_keptMetaData;
};

// The proxy factory by class name: an exact, case-sensitive match. The four wrapping classes
// ("VOKTAConnection", "VOKTAStatement", "VOKTAResultSet", "VOKTAResultSetMetaData") never wrap an
// argument and raise CXVerification "5501"; a name of no class built yet, or unknown, gives null.
VRNK_EXPORT WebProxy* createProxy(const char* className, int option, WebArgs& args);
