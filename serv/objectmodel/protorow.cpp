// Rows received as parameters and rows written in replies; the value factory.
#include "protorow.h"

#include <cstring>

#include "vrnk/exceptions.h"
#include "vrnk/perfcounters.h"

ProtoProj::ProtoProj(CKZLBaseType* value, int column) : m_column(column), m_value(value) {}

ProtoProj::~ProtoProj() { delete m_value; }

ProtoRow::ProtoRow() : m_kind(0), m_rowNumber(0) {}

ProtoRow::ProtoRow(int kind, int rowNumber) : m_kind(kind), m_rowNumber(rowNumber) {}

ProtoRow::~ProtoRow() = default;

CKZLBaseType* ProtoRow::newValue(int code) {
  using namespace vrnk::dt;
  CKZLBaseType* value = nullptr;
  switch (code) {
    case kWireChar: value = new CKZLChar; break;
    case kWireBinary: value = new CKZLBinary; break;
    case kWireVarBinary: value = new CKZLVarBinary; break;
    case kWireLongVarBinary: value = new CKZLLongVarBinary; break;
    case kWireLongVarChar: value = new CKZLLongVarChar; break;
    case kWireDate: value = new CKZLDate; break;
    case kWireTime: value = new CKZLTime; break;
    case kWireTimestamp: value = new CKZLTimestamp; break;
    case kWireBigInt: value = new CKZLBigInt; break;
    case kWireDouble: value = new CKZLDouble; break;
    case kWireFloat: value = new CKZLFloat; break;
    case kWireInteger: value = new CKZLInteger; break;
    case kWireNumeric: value = new CKZLNumeric; break;
    case kWireReal: value = new CKZLReal; break;
    case kWireSmallInt: value = new CKZLSmallInt; break;
    case kWireTinyInt: value = new CKZLTinyInt; break;
    case kWireBit: value = new CKZLBit; break;
    default: value = new CKZLVarChar; break;  // 73, 79 and every unknown code
  }
  if (!value) throw CXMemory("1502");
  return value;
}

int ProtoRow::read(CKZLInputStream& s) {
  if (WebProtocol::readHeader(s, PROTO_ROW, 1, nullptr) < 0) return 0;
  m_kind = s.readByte();
  m_rowNumber = s.readInt();
  m_received.clear();
  while (true) {
    const int next = s.peekByte();
    if (next == PROTO_EOT || next == -1) break;
    const int before = s.available();
    std::unique_ptr<CKZLBaseType> value(newValue(next));
    const int column = value->read(s);
    std::unique_ptr<ProtoProj> proj(new ProtoProj(value.get(), column));
    if (!proj) throw CXMemory("1502");
    value.release();
    m_received.push_back(std::move(proj));
    if (s.available() >= before) break;
  }
  WebProtocol::readEOT(s);
  return 1;
}

void ProtoRow::addValue(CKZLBaseType* value) {
  if (!value) throw CXVerification("5501");
  m_values.push_back(value);
}

void ProtoRow::write(CKZLOutputStream& s) {
  const bool values = m_kind != ROW_END;
  const size_t count = values ? m_values.size() : 0;
  // The count and the column numbers are 16-bit on the wire.
  if (count > 0x7FFF) throw CXProtocol("2511");
  WebProtocol::writeHeader(s, PROTO_ROW, 1, nullptr);
  s.writeByte(char(m_kind));
  s.writeInt(m_rowNumber);
  s.writeShort(int16_t(count));
  for (size_t i = 0; i < count; ++i) {
    const uint16_t column = uint16_t(i + 1);
    m_values[i]->write(s, column);
  }
  if (KZLPerfCounters* block = pCounterBlock) vrnk::perfAdd(block->rowsWritten, 1);
}

namespace {

// The length of the value encoding at `p` (as the result set encodes them): the header, then a
// fixed-width body or a counted one, none when NULL.
uint32_t encodedLength(const char* p) {
  using namespace vrnk::dt;
  if (p[3]) return kWireHeader;
  switch (static_cast<unsigned char>(p[0])) {
    case kWireBit: return kWireHeader + 1;
    case kWireSmallInt: return kWireHeader + 2;
    case kWireInteger: return kWireHeader + 4;
    case kWireBigInt:
    case kWireDouble: return kWireHeader + 8;
    default: {
      uint32_t n;
      std::memcpy(&n, p + kWireHeader, 4);
      return kWireHeader + 4 + vrnk::transport::wireOrder(n);
    }
  }
}

}  // namespace

// The row goes into the stream in the same pieces as a row of values: the header's fields, then
// each value whole. A row that fits the buffer's free space takes one claim; otherwise each piece
// goes through the stream's writer, which sends the buffer where the general way would.
bool ProtoRow::writeResultSetRow(CKZLOutputStream& s, CJDBCResultSet& resultSet, int kind, int rowNumber) {
  // Traced objects are traced value by value, by the general way.
  if (kind == ROW_END || WebProtocol::isTracingObjects()) return false;
  CJDBCResultSetMetaData* meta = resultSet.getMetaData();
  if (!meta) return false;
  const uint16_t count = meta->getColumnCount();
  if (count > 0x7FFF) return false;
  uint32_t length = 0;
  const char* values = resultSet.encodeCurrentRow(length);
  if (!values) return false;
  constexpr uint32_t kHeader = 10;
  using vrnk::transport::storeUnaligned;
  using vrnk::transport::wireOrder;
  if (char* at = s.claimBytes(int(kHeader + length))) [[likely]] {
    at[0] = char(PROTO_ROW);
    storeUnaligned(at + 1, wireOrder(uint16_t(1)));
    at[3] = char(kind);
    storeUnaligned(at + 4, wireOrder(uint32_t(rowNumber)));
    storeUnaligned(at + 8, wireOrder(uint16_t(count)));
    if (length) std::memcpy(at + kHeader, values, length);
  } else {
    WebProtocol::writeHeader(s, PROTO_ROW, 1, nullptr);
    s.writeByte(char(kind));
    s.writeInt(rowNumber);
    s.writeShort(int16_t(count));
    for (uint32_t at = 0; at < length;) {
      const uint32_t n = encodedLength(values + at);
      s.writeBytes(values + at, int(n));
      at += n;
    }
  }
  if (KZLPerfCounters* block = pCounterBlock) vrnk::perfAdd(block->rowsWritten, 1);
  return true;
}
