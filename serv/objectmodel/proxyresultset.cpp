// Result sets, their metadata and long-value streams for remote clients.
#include "proxyresultset.h"

#include <cstring>
#include <limits>
#include <memory>

#include "protorow.h"

// ---------------------------------------------------------------------------------------------
// Client numbers

uint16_t unsigned16(int64_t value, const char* code) {
  // The test is made on all 64 bits, before the cast. Narrowed first, 65541 would turn into 5 and
  // address another column or parameter without an error. 0 passes here, so a callee that counts
  // from 1 has to refuse it itself.
  if (value < 0 || value > 0xFFFF) {
    CXRange error{CKZLString(code)};
    CKZLString detail;
    // The refused number is added to the error text, so the client sees what it sent, as in "
    // Index: -1".
    detail.Format(" Index: %lld", static_cast<long long>(value));
    error.appendMessage(detail);
    throw error;
  }
  return uint16_t(value);
}

uint16_t columnArg(const WebArgs& args, int i) { return unsigned16(args.i64(i), "4001"); }

uint16_t parameterArg(const WebArgs& args, int i) { return unsigned16(args.i64(i), "4002"); }

namespace {

// A row range of a block: rows first .. first + count - 1, within the kernel's row numbers.
int64_t blockEnd(int32_t count, int32_t first) {
  // A count of zero or less gives an end equal to the start, so the callers' loops do not run and
  // the block replies no rows.
  if (count <= 0) return first;
  const int64_t end = int64_t(first) + count;
  // The limit is one past the highest int32_t row number. With first 2147483640 and count 100, the
  // plain end of 2147483740 becomes 2147483648, and the last row asked for is 2147483647, which
  // the callers' casts back to int32_t keep intact.
  const int64_t limit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
  return end > limit ? limit : end;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reply writers

void replyResultSet(WebProxy& self, CJDBCResultSet* resultSet, WebProxy* owner) {
  if (!resultSet) {
    self.replyVoid();
    return;
  }
  // One result set can be handed out several times, each time under a new proxy. A statement proxy
  // passed as the owner counts those proxies in dependentDeleted before it releases the result
  // set.
  self.replyObject(new ProxyJDBCResultSet(resultSet), owner);
  self.replyMetaData(resultSet->getMetaData());
}

// ---------------------------------------------------------------------------------------------
// ProxyJDBCResultSet

ProxyJDBCResultSet::ProxyJDBCResultSet(CJDBCResultSet* resultSet) : m_resultSet(resultSet) {}

int ProxyJDBCResultSet::invoke(int method, WebArgs& args) {
  return dispatch(m_resultSet, [&] {
    switch (method) {
      case 0:
        openColumnStream(args);
        break;
      case 1:
        fetchRows(args);
        break;
      case 2:
        m_resultSet->close();
        replyVoid();
        break;
      case 3:
        // Without a warning no item is written here, so the client has to take the missing item as
        // "no warnings".
        if (const CXObject* warnings = m_resultSet->getWarnings()) replyException(warnings, 1);
        break;
      case 4:
        m_resultSet->clearWarnings();
        break;
      case 5:
        replyString(m_resultSet->getCursorName());
        break;
      case 6: {
        CJDBCResultSetMetaData* meta = m_resultSet->getMetaData();
        if (!meta) throw CXResultSet("8004");
        // The metadata belongs to the result set, so its proxy is made dependent on this one and
        // loses its pointer when this proxy goes.
        replyObject(new ProxyJDBCResultSetMetaData(meta), this);
        break;
      }
      case 7:
        probeRows(args);
        break;
      default:
        unknownMethod(method);
    }
  });
}

// Moves the result set to the row, takes the column's value and wraps that value's long-data
// handle in a stream. The result set stays on that row afterwards.
void ProxyJDBCResultSet::openColumnStream(WebArgs& args) {
  requireArgs(args, 2);
  const int32_t row = args.i32(0);
  // Both arguments are read before the move, so a refused column number leaves the current row as
  // it was.
  const uint16_t column = columnArg(args, 1);
  // A stream of a row that is not there would read whichever row was current before.
  if (!m_resultSet->goTo(row)) throw CXResultSet("8006");
  // The two nulls are told apart for the client: "8004" when the column gives no value object,
  // "8005" when the value has no long-data handle.
  CKZLBaseType* value = m_resultSet->GetColDataObj(column);
  if (!value) throw CXResultSet("8004");
  CKZLBaseType* handle = value->getLongDataObj();
  if (!handle) throw CXResultSet("8005");
  // The stream owns the handle and deletes it, so it is given no owner and does not lose its value
  // when this proxy is deleted.
  replyObject(new ProxyBinaryStream(handle, 1), nullptr);
}

// Replies the rows in order and adds ROW_END only on meeting a row that is not there. For a result
// of 10 rows, count 5 from row 1 gives five rows and no end mark, count 5 from row 8 gives rows 8
// to 10 and then ROW_END, and a start at row 11 gives ROW_END alone.
void ProxyJDBCResultSet::fetchRows(WebArgs& args) {
  requireArgs(args, 2);
  const int32_t count = args.i32(0);
  const int32_t first = args.i32(1);
  const int64_t end = blockEnd(count, first);
  // The rows are moved to without building their values: each is encoded straight from the
  // result set's row, or, where it cannot be, written from its values (which raise as they
  // would have on the move).
  CKZLOutputStream* out = getReplyStream();
  // The counter has 64 bits because the end may be 2147483648, which an int32_t counter could not
  // reach without overflowing.
  for (int64_t row = first; row < end; ++row) {
    if (m_resultSet->GetRow(int32_t(row))) {
      if (!out || !ProtoRow::writeResultSetRow(*out, *m_resultSet, ROW_VALUES, 1))
        replyResultSetRow(m_resultSet, ROW_VALUES, 1);
    } else {
      replyResultSetRow(m_resultSet, ROW_END, 0);
      break;
    }
  }
}

// Replies one boolean a row and stops after the first 0. For a result of 10 rows, count 5 from row
// 8 replies 1, 1, 1, 0. As goTo is used, the current row moves with the probe.
void ProxyJDBCResultSet::probeRows(WebArgs& args) {
  requireArgs(args, 2);
  const int32_t count = args.i32(0);
  const int32_t first = args.i32(1);
  if (first == 1) m_resultSet->next();
  const int64_t end = blockEnd(count, first);
  for (int64_t row = first; row < end; ++row) {
    const unsigned char present = m_resultSet->goTo(int32_t(row)) ? 1 : 0;
    replyBoolean(present);
    if (!present) break;
  }
}

// ---------------------------------------------------------------------------------------------
// ProxyJDBCResultSetMetaData

ProxyJDBCResultSetMetaData::ProxyJDBCResultSetMetaData(CJDBCResultSetMetaData* metaData)
    : m_metaData(metaData) {}

int ProxyJDBCResultSetMetaData::invoke(int method, WebArgs& args) {
  return dispatch(m_metaData, [&] {
    // Checked before the column is read, so an unknown number is reported as such even when its
    // argument is bad too. It also lets the switch do without a default.
    if (method < 0 || method > 19) unknownMethod(method);
    // The column is checked for method 0 as well, though the count does not use it: an argument
    // outside 0-65535 fails that call too.
    const uint16_t c = args.GetSize() > 0 ? columnArg(args, 0) : uint16_t(1);
    CJDBCResultSetMetaData* m = m_metaData;
    switch (method) {
      // Going through uint16_t keeps a count above 32767 positive when it is widened.
      case 0: replyInt(int32_t(uint16_t(m->getColumnCount()))); break;
      case 1: replyBoolean(m->isAutoIncrement(c)); break;
      case 2: replyBoolean(m->isCaseSensitive(c)); break;
      case 3: replyBoolean(m->isSearchable(c)); break;
      case 4: replyBoolean(m->isCurrency(c)); break;
      case 5: replyInt(int32_t(int16_t(m->isNullable(c)))); break;
      case 6: replyBoolean(m->isSigned(c)); break;
      case 7: replyInt(int32_t(m->getColumnDisplaySize(c))); break;
      case 8: replyString(m->getColumnLabel(c)); break;
      case 9: replyString(m->getColumnName(c)); break;
      case 10: replyString(m->getSchemaName(c)); break;
      case 11: replyInt(int32_t(uint16_t(m->getPrecision(c)))); break;
      case 12: replyInt(int32_t(uint16_t(m->getScale(c)))); break;
      case 13: replyString(m->getTableName(c)); break;
      case 14: replyString(m->getCatalogName(c)); break;
      // Type codes are signed, and JDBC gives several types negative ones: the 16 bits 0xFFFB must
      // reply as -5 (BIGINT), not as 65531.
      case 15: replyInt(int32_t(int16_t(m->getColumnType(c)))); break;
      case 16: replyString(m->getColumnTypeName(c)); break;
      case 17: replyBoolean(m->isReadOnly(c)); break;
      case 18: replyBoolean(m->isWriteable(c)); break;
      case 19: replyBoolean(m->isDefinitelyWritable(c)); break;
    }
  });
}

// ---------------------------------------------------------------------------------------------
// ProxyBinaryStream

ProxyBinaryStream::ProxyBinaryStream(CKZLBaseType* value, unsigned char owning)
    : m_value(value), m_owning(owning) {}

ProxyBinaryStream::~ProxyBinaryStream() {
  // With owning zero the value is a prepared statement's parameter and has to outlive the stream.
  if (m_value && m_owning) delete m_value;
  m_value = nullptr;
  m_owning = 0;
}

void ProxyBinaryStream::ownerGone() {
  // An owned value is the stream's own; one it does not own went with its owner.
  if (!m_owning) m_value = nullptr;
}

int ProxyBinaryStream::invoke(int method, WebArgs& args) {
  return dispatch(m_value, [&] {
    CKZLBaseType* value = m_value;
    // Past the check below, exactly one of the two pointers is set. The chunk methods rely on this
    // and take a null text to mean binary.
    auto* text = dynamic_cast<CKZLLongVarChar*>(value);
    auto* binary = text ? nullptr : dynamic_cast<CKZLLongVarBinary*>(value);
    if (!text && !binary) throw CXProtocol("2502");
    switch (method) {
      case 0:
        readChunk(text, binary);
        break;
      case 1:
        writeChunk(args, text, binary);
        break;
      case 2:
        if (text) text->storedDataOperation();
        else binary->storedDataOperation();
        replyVoid();
        break;
      case 3:
        value->setNull(1);
        replyVoid();
        break;
      default:
        unknownMethod(method);
    }
  });
}

void ProxyBinaryStream::readChunk(CKZLLongVarChar* text, CKZLLongVarBinary* binary) {
  // A text chunk ends with a zero inside the buffer: one byte more keeps 4,000 bytes of text.
  char buffer[kChunkSize + 1];
  // A null value leaves this at 0, so the client gets a chunk of zero bytes, the same as when a
  // read returns nothing.
  int32_t n = 0;
  if (text) {
    if (!text->isNull()) n = text->readStoredData(buffer, uint32_t(kChunkSize + 1));
  } else if (!binary->isNull()) {
    n = binary->readStoredData(buffer, uint32_t(kChunkSize));
  }
  if (n < 0) n = 0;
  // A text read may report up to 4001 bytes; the cap replies 4000 of them and leaves the last
  // buffer byte out.
  if (n > kChunkSize) n = kChunkSize;
  replyData(buffer, n);
}

void ProxyBinaryStream::writeChunk(WebArgs& args, CKZLLongVarChar* text, CKZLLongVarBinary* binary) {
  const int32_t length = args.i32(0);
  int received = 0;
  const char* data;
  if (args.kind(1) == WebArgs::kText) {
    data = args.text(1);
    // The text comes without a count, so it is measured up to its first zero byte, while bytes()
    // reports its own count.
    received = int(std::strlen(data));
  } else {
    data = args.bytes(1, received);
  }
  // The bytes that arrived are all there is: a length that differs from them is refused.
  if (length != received) {
    CXProtocol error{CKZLString("2502")};
    CKZLString detail;
    detail.Format(" Length %d, %d bytes received.", int(length), received);
    error.appendMessage(detail);
    throw error;
  }
  const uint32_t n = uint32_t(received);
  const int32_t mode = -1;
  if (text) text->writeStoredData(data, n, mode);
  else binary->writeStoredData(data, n, mode);
  replyVoid();
}
