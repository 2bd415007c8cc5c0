// The proxies of a query's result: ProxyJDBCResultSet (rows in blocks, row probes, column
// streams), ProxyJDBCResultSetMetaData (the column questions one by one) and ProxyBinaryStream
// (a long value read or written in chunks), with the reply writers that hand a result set out.
//
// None of them owns its kernel object except a column stream, which owns the long-value handle it
// was made with. A result-set proxy depends on the proxy of the statement its result set belongs
// to, a metadata proxy on its result-set proxy, a parameter stream on its prepared statement's
// proxy: once the owner is deleted they answer CXVerification "5501".
#pragma once

#include <cstdint>

#include "vrnk/kernel.h"
#include "webproxy.h"

class VRNK_EXPORT ProxyJDBCResultSet : public WebProxy {
 public:
  explicit ProxyJDBCResultSet(CJDBCResultSet* resultSet);
  // Methods 0-7: openColumnStream, fetchRows, close, getWarnings, clearWarnings, getCursorName,
  // getMetaData, probeRows.
  int invoke(int method, WebArgs& args) override;

  CJDBCResultSet* getResultSet() const { return m_resultSet; }

 protected:
  void ownerGone() override { m_resultSet = nullptr; }

 private:
  void openColumnStream(WebArgs& args);
  void fetchRows(WebArgs& args);
  void probeRows(WebArgs& args);

  CJDBCResultSet* m_resultSet;  // the statement's
};

class VRNK_EXPORT ProxyJDBCResultSetMetaData : public WebProxy {
 public:
  explicit ProxyJDBCResultSetMetaData(CJDBCResultSetMetaData* metaData);
  // Methods 0-19: the column count, then the 19 column questions in the metadata order, each of
  // argument 0's column (1 when no argument came).
  int invoke(int method, WebArgs& args) override;

 protected:
  void ownerGone() override { m_metaData = nullptr; }

 private:
  CJDBCResultSetMetaData* m_metaData;  // the result set's
};

class VRNK_EXPORT ProxyBinaryStream : public WebProxy {
 public:
  // Bytes a chunk read carries.
  static constexpr int kChunkSize = 4000;

  // A stream over a long value (CKZLLongVarChar or CKZLLongVarBinary); with owning non-zero the
  // stream deletes the value when it is deleted.
  ProxyBinaryStream(CKZLBaseType* value, unsigned char owning);
  ~ProxyBinaryStream() override;
  // Methods 0-3: readChunk, writeChunk (length, bytes), rewind (the value's storedDataOperation),
  // setNull. A value of another class answers CXProtocol "2502" to each.
  int invoke(int method, WebArgs& args) override;

 protected:
  void ownerGone() override;

 private:
  void readChunk(CKZLLongVarChar* text, CKZLLongVarBinary* binary);
  void writeChunk(WebArgs& args, CKZLLongVarChar* text, CKZLLongVarBinary* binary);

  CKZLBaseType* m_value;
  unsigned char m_owning;
};

// The reply writer of result sets, for any proxy (`self`) that hands one out.
// A null result set replies void; otherwise a new ProxyJDBCResultSet, dependent on `owner` (the
// proxy of the object the result set belongs to), then the result set's metadata block.
VRNK_EXPORT void replyResultSet(WebProxy& self, CJDBCResultSet* resultSet, WebProxy* owner);

// Client numbers narrowed to the kernel's unsigned 16 bits, refused outside 0-65535 (never cut):
// a column with CXRange "4001", a statement parameter with CXRange "4002".
VRNK_EXPORT uint16_t columnArg(const WebArgs& args, int i);
VRNK_EXPORT uint16_t parameterArg(const WebArgs& args, int i);
VRNK_EXPORT uint16_t unsigned16(int64_t value, const char* code);
