// Rows, cursors and the JDBC result set with its metadata. A result set reads its statement's rows
// forward into a bounded window (so a million-row result holds no more than the window); a move
// back before the window runs the query again and reads forward to the row. Typed getters read the
// cached cells directly; GetColDataObj and the tuple build value objects in the column's class.
// A stored value that does not fit its column (a text in an INTEGER column) raises RSET "8004"
// with the column named, never a silent 0.
#include <strings.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "jdbcimpl.h"
#include "vrnk/kzlstream.h"
#include "vrnk/valuetypes.h"

using vrnk::krnl::ColClass;
using vrnk::krnl::ColumnInfo;
using vrnk::krnl::Storage;

namespace vrnk::krnl {

namespace {

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

bool has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// The numbers of "(p)" or "(p, s)" in a declared type; false without them.
bool sizeOf(const std::string& decl, uint32_t& first, uint32_t& second) {
  const size_t open = decl.find('(');
  if (open == std::string::npos) return false;
  const char* p = decl.c_str() + open + 1;
  char* end = nullptr;
  const unsigned long a = std::strtoul(p, &end, 10);
  if (end == p) return false;
  first = uint32_t(std::min<unsigned long>(a, 0xFFFFFFFFul));
  second = 0;
  while (*end == ' ') ++end;
  if (*end == ',') {
    const unsigned long b = std::strtoul(end + 1, &end, 10);
    second = uint32_t(std::min<unsigned long>(b, 0xFFFFul));
  }
  return true;
}

}  // namespace

void setColumnClass(ColumnInfo& c, ColClass cls) {
  c.cls = cls;
  switch (cls) {
    case ColClass::Bit: c.jdbcType = dt::kJdbcBit, c.typeName = "BIT", c.precision = 1; break;
    case ColClass::BigInt: c.jdbcType = dt::kJdbcBigInt, c.typeName = "BIGINT", c.precision = 19; break;
    case ColClass::Double: c.jdbcType = dt::kJdbcDouble, c.typeName = "DOUBLE", c.precision = 15; break;
    case ColClass::Numeric: c.jdbcType = dt::kJdbcNumeric, c.typeName = "NUMERIC"; break;
    case ColClass::Char: c.jdbcType = dt::kJdbcChar, c.typeName = "CHAR"; break;
    case ColClass::VarChar: c.jdbcType = dt::kJdbcVarChar, c.typeName = "VARCHAR"; break;
    case ColClass::LongVarChar: c.jdbcType = dt::kJdbcLongVarChar, c.typeName = "LONGVARCHAR"; break;
    case ColClass::LongVarBinary: c.jdbcType = dt::kJdbcLongVarBinary, c.typeName = "LONGVARBINARY"; break;
    case ColClass::Date: c.jdbcType = dt::kJdbcDate, c.typeName = "DATE", c.precision = 10; break;
    case ColClass::Time: c.jdbcType = dt::kJdbcTime, c.typeName = "TIME", c.precision = 8; break;
    case ColClass::Timestamp: c.jdbcType = dt::kJdbcTimestamp, c.typeName = "TIMESTAMP", c.precision = 29; break;
    case ColClass::SmallInt: c.jdbcType = dt::kJdbcSmallInt, c.typeName = "SMALLINT", c.precision = 5; break;
    case ColClass::Integer: c.jdbcType = dt::kJdbcInteger, c.typeName = "INTEGER", c.precision = 10; break;
  }
}

namespace {
void setClass(ColumnInfo& c, ColClass cls) { setColumnClass(c, cls); }
}  // namespace

ColumnInfo mapColumn(const EngineColumn& column, Storage first) {
  ColumnInfo c;
  c.engine = column;
  const std::string decl = upper(column.declaredType);
  uint32_t a = 0, b = 0;
  const bool sized = sizeOf(decl, a, b);
  if (decl.empty()) {
    if (column.hasOrigin) {
      setClass(c, ColClass::LongVarBinary);
    } else {
      switch (first) {
        case Storage::Integer: setClass(c, ColClass::BigInt); break;
        case Storage::Real: setClass(c, ColClass::Double); break;
        case Storage::Blob: setClass(c, ColClass::LongVarBinary); break;
        default: setClass(c, ColClass::VarChar); break;
      }
    }
    return c;
  }
  if (has(decl, "INT")) setClass(c, ColClass::BigInt);
  else if (has(decl, "BOOL")) setClass(c, ColClass::Bit);
  else if (has(decl, "DATETIME") || has(decl, "TIMESTAMP")) setClass(c, ColClass::Timestamp);
  else if (has(decl, "DATE")) setClass(c, ColClass::Date);
  else if (has(decl, "TIME")) setClass(c, ColClass::Time);
  else if (has(decl, "VARCHAR") && sized && a <= 8000) setClass(c, ColClass::VarChar), c.length = a;
  else if (has(decl, "CHAR") && !has(decl, "VARCHAR") && sized && a <= 8000) setClass(c, ColClass::Char), c.length = a;
  else if (has(decl, "CHAR") || has(decl, "CLOB") || has(decl, "TEXT")) setClass(c, ColClass::LongVarChar);
  else if (has(decl, "BLOB")) setClass(c, ColClass::LongVarBinary);
  else if (has(decl, "REAL") || has(decl, "FLOA") || has(decl, "DOUB")) setClass(c, ColClass::Double);
  else {
    setClass(c, ColClass::Numeric);
    if (sized) c.precision = uint16_t(std::min<uint32_t>(a, 0xFFFF)), c.scale = uint16_t(b);
  }
  if (c.length) c.precision = uint16_t(std::min<uint32_t>(c.length, 0xFFFF));
  c.typeName = column.declaredType;
  return c;
}

void raiseValue(uint16_t column, const char* what) {
  CXResultSet error{CKZLString("8004")};
  error.appendMessage(CKZLString((" Column " + std::to_string(column) + ": " + what).c_str()));
  throw error;
}

CKZLBaseType* newValueOfType(int16_t type) {
  CKZLBaseType* v = nullptr;
  switch (type) {
    case dt::kJdbcBit: v = new CKZLBit(); break;
    case dt::kJdbcTinyInt: v = new CKZLTinyInt(); break;
    case dt::kJdbcSmallInt: v = new CKZLSmallInt(); break;
    case dt::kJdbcInteger: v = new CKZLInteger(); break;
    case dt::kJdbcBigInt: v = new CKZLBigInt(); break;
    case dt::kJdbcReal: v = new CKZLReal(); break;
    case dt::kJdbcFloat: v = new CKZLFloat(); break;
    case dt::kJdbcDouble: v = new CKZLDouble(); break;
    case dt::kJdbcNumeric: v = new CKZLNumeric(); break;
    case dt::kJdbcChar: v = new CKZLChar(); break;
    case dt::kJdbcLongVarChar: v = new CKZLLongVarChar(); break;
    case dt::kJdbcBinary:
    case dt::kJdbcVarBinary: v = new CKZLVarBinary(); break;
    case dt::kJdbcLongVarBinary: v = new CKZLLongVarBinary(); break;
    case dt::kJdbcDate: v = new CKZLDate(); break;
    case dt::kJdbcTime: v = new CKZLTime(); break;
    case dt::kJdbcTimestamp: v = new CKZLTimestamp(); break;
    default: v = new CKZLVarChar(); break;
  }
  dt::made(v)->setNull(1);
  return v;
}

}  // namespace vrnk::krnl

namespace {

using Impl = CJDBCResultSet::Impl;

// The shortest text of a double that reads back to it.
std::string realText(double d) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

bool parseInt(std::string_view s, int64_t& out) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool parseReal(std::string_view s, double& out) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool isIntegral(ColClass c) {
  return c == ColClass::BigInt || c == ColClass::Bit || c == ColClass::SmallInt || c == ColClass::Integer;
}
bool isTextual(ColClass c) {
  return c == ColClass::Char || c == ColClass::VarChar || c == ColClass::LongVarChar ||
         c == ColClass::LongVarBinary;
}
bool isDateTime(ColClass c) { return c == ColClass::Date || c == ColClass::Time || c == ColClass::Timestamp; }

// Raises the refusal of a stored value of one storage in a column of another class.
[[gnu::cold, gnu::noinline, noreturn]] void refuseFit(const ColumnInfo& info, const char* storage, uint16_t column) {
  vrnk::krnl::raiseValue(column, (std::string(storage) + " value in a " + info.typeName + " column").c_str());
}

// Null when a stored value fits its column's class; otherwise the words of its refusal.
inline const char* misfit(const ColumnInfo& info, const RowCell& cell) {
  switch (cell.storage) {
    case Storage::Null: return nullptr;
    case Storage::Integer:
      return isDateTime(info.cls) ? "an integer" : nullptr;
    case Storage::Real:
      if (isIntegral(info.cls) && (std::trunc(cell.d) != cell.d || std::fabs(cell.d) >= 9.2e18))
        return "a fractional";
      return isDateTime(info.cls) ? "a real" : nullptr;
    case Storage::Text:
      return isIntegral(info.cls) || info.cls == ColClass::Double ? "a text" : nullptr;
    case Storage::Blob:
      return isTextual(info.cls) ? nullptr : "a blob";
  }
  return nullptr;
}

// Refuses a stored value that does not fit its column's class.
inline void checkFit(const ColumnInfo& info, const RowCell& cell, uint16_t column) {
  if (const char* words = misfit(info, cell)) [[unlikely]] refuseFit(info, words, column);
}

// Whether a text is a decimal in the plain form the decimal class keeps unchanged:
// [-](0|[1-9][0-9]*)[.[0-9]+], not a negative zero, at most 400 characters.
bool plainDecimal(std::string_view text) {
  if (text.empty() || text.size() > 400) return false;
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = *p == '-';
  if (negative) ++p;
  if (p == end || *p < '0' || *p > '9') return false;
  const char* const digits = p;
  if (*p++ != '0')
    while (p < end && *p >= '0' && *p <= '9') ++p;
  if (p < end) {
    if (*p != '.' || ++p == end) return false;
    while (p < end && *p >= '0' && *p <= '9') ++p;
    if (p != end) return false;
  }
  if (!negative) return true;
  for (p = digits; p < end; ++p)
    if (*p != '0' && *p != '.') return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Metadata

CKZLMetaData::~CKZLMetaData() = default;

CJDBCResultSetMetaData::CJDBCResultSetMetaData(std::shared_ptr<const Columns> columns)
    : m_columns(std::move(columns)) {}
CJDBCResultSetMetaData::CJDBCResultSetMetaData(const CJDBCResultSetMetaData& other)
    : CKZLMetaData(other),
      m_columns(other.m_columns),
      m_pDBInfo(other.m_pDBInfo),
      m_pCursorHandle(other.m_pCursorHandle),
      m_word2(other.m_word2),
      m_word3(other.m_word3),
      m_word4(other.m_word4),
      m_maxFieldSize(other.m_maxFieldSize) {
  std::memcpy(m_block, other.m_block, sizeof m_block);
}
CJDBCResultSetMetaData& CJDBCResultSetMetaData::operator=(const CJDBCResultSetMetaData& other) {
  m_columns = other.m_columns;
  m_pDBInfo = other.m_pDBInfo;
  m_pCursorHandle = other.m_pCursorHandle;
  m_word2 = other.m_word2;
  m_word3 = other.m_word3;
  m_word4 = other.m_word4;
  std::memcpy(m_block, other.m_block, sizeof m_block);
  m_maxFieldSize = other.m_maxFieldSize;
  return *this;
}
CJDBCResultSetMetaData::~CJDBCResultSetMetaData() = default;

namespace {
const ColumnInfo& infoOf(const std::shared_ptr<const CJDBCResultSetMetaData::Columns>& columns, uint16_t column) {
  if (!columns || column < 1 || column > columns->columns.size()) {
    CXRange error{CKZLString("4001")};
    error.appendMessage(CKZLString((" Column: " + std::to_string(column)).c_str()));
    throw error;
  }
  return columns->columns[column - 1u];
}
CKZLString str(const std::string& s) { return CKZLString(s.c_str(), int(s.size())); }
}  // namespace

#define VRNK_INFO infoOf(m_columns, column)

uint16_t CJDBCResultSetMetaData::getColumnCount() { return m_columns ? uint16_t(m_columns->columns.size()) : 0; }
unsigned char CJDBCResultSetMetaData::isAutoIncrement(const uint16_t& column) { return VRNK_INFO.engine.autoIncrement; }
unsigned char CJDBCResultSetMetaData::isCaseSensitive(const uint16_t& column) {
  const ColClass c = VRNK_INFO.cls;
  return c == ColClass::Char || c == ColClass::VarChar || c == ColClass::LongVarChar;
}
unsigned char CJDBCResultSetMetaData::isSearchable(const uint16_t& column) { return (void)VRNK_INFO, 1; }
unsigned char CJDBCResultSetMetaData::isCurrency(const uint16_t& column) { return (void)VRNK_INFO, 0; }
int16_t CJDBCResultSetMetaData::isNullable(const uint16_t& column) {
  const ColumnInfo& c = VRNK_INFO;
  if (!c.engine.hasOrigin) return 2;
  return c.engine.notNull ? 0 : 1;
}
unsigned char CJDBCResultSetMetaData::isSigned(const uint16_t& column) {
  const ColClass c = VRNK_INFO.cls;
  return c == ColClass::BigInt || c == ColClass::Double || c == ColClass::Numeric || c == ColClass::SmallInt ||
         c == ColClass::Integer;
}
uint32_t CJDBCResultSetMetaData::getColumnDisplaySize(const uint16_t& column) {
  const ColumnInfo& c = VRNK_INFO;
  switch (c.cls) {
    case ColClass::Bit: return 1;
    case ColClass::BigInt: return 20;
    case ColClass::SmallInt: return 6;
    case ColClass::Integer: return 11;
    case ColClass::Double: return 24;
    case ColClass::Numeric: return c.precision ? c.precision + 2u : 40u;
    case ColClass::Char:
    case ColClass::VarChar: return c.length;
    case ColClass::Date: return 10;
    case ColClass::Time: return 8;
    case ColClass::Timestamp: return 29;
    default: return 0x7FFFFFFFu;
  }
}
CKZLString CJDBCResultSetMetaData::getColumnLabel(const uint16_t& column) { return str(VRNK_INFO.engine.label); }
CKZLString CJDBCResultSetMetaData::getColumnName(const uint16_t& column) {
  const ColumnInfo& c = VRNK_INFO;
  return str(c.engine.hasOrigin ? c.engine.name : c.engine.label);
}
CKZLString CJDBCResultSetMetaData::getSchemaName(const uint16_t& column) { return (void)VRNK_INFO, CKZLString(""); }
uint16_t CJDBCResultSetMetaData::getPrecision(const uint16_t& column) { return VRNK_INFO.precision; }
uint16_t CJDBCResultSetMetaData::getScale(const uint16_t& column) { return VRNK_INFO.scale; }
CKZLString CJDBCResultSetMetaData::getTableName(const uint16_t& column) { return str(VRNK_INFO.engine.table); }
CKZLString CJDBCResultSetMetaData::getCatalogName(const uint16_t& column) {
  return CKZLString(VRNK_INFO.engine.hasOrigin ? "main" : "");
}
int16_t CJDBCResultSetMetaData::getColumnType(const uint16_t& column) { return VRNK_INFO.jdbcType; }
CKZLString CJDBCResultSetMetaData::getColumnTypeName(const uint16_t& column) { return str(VRNK_INFO.typeName); }
unsigned char CJDBCResultSetMetaData::isReadOnly(const uint16_t& column) { return !VRNK_INFO.engine.hasOrigin; }
unsigned char CJDBCResultSetMetaData::isWriteable(const uint16_t& column) { return VRNK_INFO.engine.hasOrigin; }
unsigned char CJDBCResultSetMetaData::isDefinitelyWritable(const uint16_t& column) { return (void)VRNK_INFO, 0; }
unsigned char CJDBCResultSetMetaData::isPrimaryKey(const uint16_t& column) { return VRNK_INFO.engine.primaryKey; }
unsigned char CJDBCResultSetMetaData::isUnique(const uint16_t& column) { return VRNK_INFO.engine.primaryKey; }
CKZLString CJDBCResultSetMetaData::getDeclaredType(const uint16_t& column) { return str(VRNK_INFO.engine.declaredType); }
CKZLString CJDBCResultSetMetaData::getBaseColumnName(const uint16_t& column) { return str(VRNK_INFO.engine.name); }
CKZLString CJDBCResultSetMetaData::getBaseTableName(const uint16_t& column) { return str(VRNK_INFO.engine.table); }
unsigned char CJDBCResultSetMetaData::isExpression(const uint16_t& column) { return !VRNK_INFO.engine.hasOrigin; }
uint32_t CJDBCResultSetMetaData::getColumnStorageLength(const uint16_t& column) { return getColumnDisplaySize(column); }
CKZLString CJDBCResultSetMetaData::getCollationName(const uint16_t& column) { return (void)VRNK_INFO, CKZLString("BINARY"); }
unsigned char CJDBCResultSetMetaData::isLongValue(const uint16_t& column) {
  const ColClass c = VRNK_INFO.cls;
  return c == ColClass::LongVarChar || c == ColClass::LongVarBinary;
}
CKZLString CJDBCResultSetMetaData::getColumnClassName(const uint16_t& column) {
  static const char* const names[] = {"CKZLBit", "CKZLBigInt", "CKZLDouble", "CKZLNumeric",
                                      "CKZLChar", "CKZLVarChar", "CKZLLongVarChar", "CKZLLongVarBinary",
                                      "CKZLDate", "CKZLTime", "CKZLTimestamp",
                                      "CKZLSmallInt", "CKZLInteger"};
  return CKZLString(names[int(VRNK_INFO.cls)]);
}

#undef VRNK_INFO

// ---------------------------------------------------------------------------------------------
// Rows and the cursor bases

CKZLTupleData::~CKZLTupleData() = default;

CKZLTuple::CKZLTuple(uint16_t columns) : m_recordID(0), m_pTupleData(nullptr), m_tupleSize(0), m_flagSize(0) {
  m_values.SetSize(columns);
  for (int i = 0; i < columns; ++i) m_values.SetAt(i, nullptr);
}

CKZLTuple::CKZLTuple(const CKZLTuple& other)
    : CKZLObject(other),
      m_recordID(other.m_recordID),
      m_pTupleData(nullptr),
      m_tupleSize(other.m_tupleSize),
      m_flagSize(other.m_flagSize) {
  const int n = other.m_values.GetSize();
  m_values.SetSize(n);
  for (int i = 0; i < n; ++i) {
    const CKZLBaseType* v = other.GetAt(i);
    m_values.SetAt(i, v ? v->clone() : nullptr);
  }
}

CKZLTuple::~CKZLTuple() {
  for (int i = 0; i < m_values.GetSize(); ++i) delete GetAt(i);
  delete m_pTupleData;
}

CKZLBaseType* CKZLTuple::GetDataObj(const uint16_t& column) const {
  if (column < 1 || column > GetNumberOfCols()) vrnk::krnl::raiseValue(column, "no such column");
  return GetAt(column - 1);
}

void CKZLTuple::setValue(int i, CKZLBaseType* value) {
  delete GetAt(i);
  m_values.SetAt(i, value);
}

CKZLView::~CKZLView() = default;

CKZLTuple* CKZLView::goToTuple(int32_t row) {
  if (row < 1) return nullptr;
  CKZLTuple* tuple = fetchTuple(row);
  if (tuple) m_currentRow = row;
  return tuple;
}

CKZLFetchObj::~CKZLFetchObj() = default;
CKZLRecordSet::~CKZLRecordSet() = default;
int16_t CKZLRecordSet::saveRecord(int32_t, const CKZLRecord&) { throw CXNoSupport(CKZLString("1002")); }
void CKZLRecordSet::saveChanges(eRECORD_STATE) { throw CXNoSupport(CKZLString("1002")); }
void CKZLRecordSet::commitChanges() { throw CXNoSupport(CKZLString("1002")); }
void CKZLRecordSet::undoChanges() { throw CXNoSupport(CKZLString("1002")); }
CKZLResultSet::~CKZLResultSet() = default;

// ---------------------------------------------------------------------------------------------
// The result set's inner work

Impl::~Impl() {
  close();
  delete metaData;
  delete tuple;
  delete warnings;
}

void Impl::close() {
  if (statement) statement->reset();
  statement.reset();
  if (spare) {
    const auto small = [](const Row& r) { return r.bytes.capacity() <= kSpareBytes; };
    if (window.size() <= kSpareRows && std::all_of(window.begin(), window.end(), small)) {
      spare->window = std::move(window);
      spare->engineValues = std::move(engineValues);
      spare->built = std::move(built);
    }
    spare.reset();
  }
  window.clear();
  window.shrink_to_fit();
  closed = true;
  current = 0;
  cur = nullptr;
}

void Impl::checkOpen() const {
  if (closed) throw CXResultSet(CKZLString("8002"));
}

void Impl::start() {
  cursor = &statement->execute();
  cur = nullptr;
  lastRow = 0;
  // Row numbers start again: the tuple's values are of the earlier run.
  tupleRow = 0;
  windowBytes = 0;
  for (Row& r : window) r.number = 0;
  done = false;
  fetch();
}

bool Impl::fetch() {
  if (done) return false;
  if ((maxRows && uint32_t(lastRow) >= maxRows) || !cursor->next()) {
    // The end: the engine lets go of the run (its locks and read snapshot) at once.
    done = true;
    statement->reset();
    return false;
  }
  // The window grows with the rows read, up to its size: a short result never makes it whole.
  const size_t slot = size_t(lastRow % kWindow);
  if (slot >= window.size()) window.resize(slot + 1);
  Row& r = window[slot];
  const int n = int(columns->columns.size());
  if (r.cells.size() != size_t(n)) r.cells.resize(size_t(n));
  if (r.number) windowBytes -= r.bytes.size();
  r.bytes.clear();
  // A slot that once held a large row gives its memory back.
  if (r.bytes.capacity() > kSlotKeep) std::string().swap(r.bytes);
  // The row's engine values in one call.
  if (engineValues.size() < size_t(n)) engineValues.resize(size_t(n));
  cursor->values(n, engineValues.data());
  for (int c = 1; c <= n; ++c) {
    RowCell& cell = r.cells[size_t(c - 1)];
    const vrnk::krnl::EngineValue& v = engineValues[size_t(c - 1)];
    cell.storage = v.storage;
    switch (v.storage) {
      case Storage::Integer: cell.i = v.i; break;
      case Storage::Real: cell.d = v.d; break;
      case Storage::Text:
      case Storage::Blob:
        cell.offset = r.bytes.size();
        cell.length = uint32_t(v.bytes.size());
        r.bytes.append(v.bytes);
        break;
      case Storage::Null: break;
    }
  }
  r.number = ++lastRow;
  windowBytes += r.bytes.size();
  // The window also stays within a byte budget: the oldest rows leave it first, the newest
  // never.
  for (int32_t old = lastRow - kWindow + 1; windowBytes > kWindowBytes && old < lastRow; ++old) {
    if (old < 1) continue;
    Row& o = window[size_t((old - 1) % kWindow)];
    if (o.number != old) continue;
    windowBytes -= o.bytes.size();
    o.number = 0;
    std::string().swap(o.bytes);
  }
  return true;
}

const Impl::Row* Impl::row(int32_t number) const {
  if (number < 1 || number > lastRow || number <= lastRow - kWindow) return nullptr;
  const Row& r = window[size_t((number - 1) % kWindow)];
  return r.number == number ? &r : nullptr;
}

bool Impl::moveTo(int32_t number) {
  checkOpen();
  if (number < 1) return false;
  if (number <= lastRow && !row(number)) {
    // Before the window: read the result again from its start.
    if (!statement) return false;
    start();
  }
  while (lastRow < number && fetch()) {
  }
  const Row* r = row(number);
  if (!r) {
    // Reading forward may have moved the current row out of the window.
    cur = row(current);
    return false;
  }
  current = number;
  cur = r;
  lastNull = false;
  return true;
}

std::string_view Impl::cut(std::string_view b, uint16_t column) const {
  return isTextual(columns->columns[column - 1u].cls) ? b.substr(0, maxFieldSize) : b;
}

CKZLBaseType* Impl::newValue(const Row& r, const ColumnInfo& info, uint16_t col) {
  const RowCell& cell = r.cells[col - 1u];
  using vrnk::dt::made;
  if (cell.storage == Storage::Null) return vrnk::krnl::newValueOfType(info.jdbcType);
  // A stored number in a number class (a real in an integral one is whole, by checkFit).
  const auto whole = [&cell] { return cell.storage == Storage::Integer ? cell.i : int64_t(cell.d); };
  switch (info.cls) {
    case ColClass::Bit:
      return made(new CKZLBit(int8_t((cell.storage == Storage::Integer ? cell.i != 0 : cell.d != 0) ? 1 : 0)));
    case ColClass::BigInt: return made(new CKZLBigInt(whole()));
    case ColClass::SmallInt: return made(new CKZLSmallInt(int16_t(whole())));
    case ColClass::Integer: return made(new CKZLInteger(int32_t(whole())));
    case ColClass::Double: return made(new CKZLDouble(cell.storage == Storage::Integer ? double(cell.i) : cell.d));
    default: break;
  }
  // The other classes are made from the value's bytes, a number's as its text.
  std::string text;
  std::string_view b;
  switch (cell.storage) {
    case Storage::Integer: text = std::to_string(cell.i), b = text; break;
    case Storage::Real: text = realText(cell.d), b = text; break;
    default: b = bytes(r, col); break;
  }
  const auto asText = [b] { return CKZLString(b.data(), int(b.size())); };
  try {
    switch (info.cls) {
      case ColClass::Numeric:
        if (cell.storage == Storage::Blob) vrnk::krnl::raiseValue(col, "a blob value in a NUMERIC column");
        return made(new CKZLNumeric(asText()));
      case ColClass::Char: return made(new CKZLChar(asText()));
      case ColClass::VarChar: return made(new CKZLVarChar(asText()));
      case ColClass::LongVarChar: {
        // The bytes go straight into the value's buffer, without a text in between.
        std::unique_ptr<CKZLLongVarChar> v(made(new CKZLLongVarChar()));
        v->writeStoredData(b.data(), uint32_t(b.size()), -1);
        v->resetTotalBytesWritten();
        return v.release();
      }
      case ColClass::LongVarBinary: return made(new CKZLLongVarBinary(b.data(), uint32_t(b.size()), 0));
      case ColClass::Date: return made(new CKZLDate(std::string(b).c_str(), 0));
      case ColClass::Time: return made(new CKZLTime(std::string(b).c_str(), 0));
      case ColClass::Timestamp: return made(new CKZLTimestamp(std::string(b).c_str(), 0));
      default: break;
    }
  } catch (CXInvalidArg&) {
    vrnk::krnl::raiseValue(col, ("a value that is no valid " + info.typeName).c_str());
  }
  vrnk::krnl::raiseValue(col, "no value class");
}

bool Impl::refill(CKZLBaseType& value, const Row& r, const ColumnInfo& info, uint16_t col) {
  // Long values may be shared with a stream that reads them: they are made anew for each row.
  if (info.cls == ColClass::LongVarChar || info.cls == ColClass::LongVarBinary) return false;
  const RowCell& cell = r.cells[col - 1u];
  if (cell.storage == Storage::Null) {
    value.setNull(1);
    return true;
  }
  try {
    switch (info.cls) {
      case ColClass::Bit:
        value.setData(int8_t((cell.storage == Storage::Integer ? cell.i != 0 : cell.d != 0) ? 1 : 0));
        return true;
      case ColClass::BigInt:
        value.setData(cell.storage == Storage::Integer ? cell.i : int64_t(cell.d));
        return true;
      case ColClass::Double:
        value.setData(cell.storage == Storage::Integer ? double(cell.i) : cell.d);
        return true;
      case ColClass::Char:
      case ColClass::VarChar:
        if (cell.storage == Storage::Integer || cell.storage == Storage::Real) return false;
        {
          // Through the scratch text, whose buffer outlives the row: the value copies it into its
          // own buffer, so neither allocates once both are large enough.
          const std::string_view b = bytes(r, col);
          char* to = scratch.GetBufferSetLength(int(b.size()));
          if (!b.empty()) std::memcpy(to, b.data(), b.size());
          value.setData(scratch);
          if (scratch.GetAllocLength() > int(kSlotKeep)) scratch.Empty();
        }
        return true;
      default: return false;
    }
  } catch (CXInvalidArg&) {
    vrnk::krnl::raiseValue(col, ("a value that is no valid " + info.typeName).c_str());
  }
}

CKZLTuple& Impl::currentTuple() {
  const Row& r = currentRow();
  const uint16_t n = uint16_t(columns->columns.size());
  if (!tuple) tuple = vrnk::dt::made(new CKZLTuple(n));
  if (tupleRow != r.number) {
    tupleRow = r.number;
    std::fill(built.begin(), built.end(), 0);
  }
  return *tuple;
}

// ---------------------------------------------------------------------------------------------
// CJDBCResultSet

CJDBCResultSet::CJDBCResultSet(std::shared_ptr<Impl> impl)
    : m_impl(std::move(impl)), m_pMetaData(nullptr), m_rowNumber(0), m_word1(0), m_word2(0), m_word3(0) {
  m_pMetaData = m_impl->metaData;
}

CJDBCResultSet::CJDBCResultSet(const CJDBCResultSet& other)
    : CKZLObject(other),
      CKZLResultSet(other),
      m_impl(other.m_impl),
      m_pMetaData(other.m_pMetaData),
      m_rowNumber(other.m_rowNumber),
      m_word1(other.m_word1),
      m_word2(other.m_word2),
      m_cursorName(other.m_cursorName),
      m_word3(other.m_word3) {}

CJDBCResultSet& CJDBCResultSet::operator=(const CJDBCResultSet& other) {
  CKZLResultSet::operator=(other);
  m_impl = other.m_impl;
  m_pMetaData = other.m_pMetaData;
  m_rowNumber = other.m_rowNumber;
  m_word1 = other.m_word1;
  m_word2 = other.m_word2;
  m_cursorName = other.m_cursorName;
  m_word3 = other.m_word3;
  return *this;
}

CJDBCResultSet::~CJDBCResultSet() = default;

CKZLTuple* CJDBCResultSet::goToTuple(int32_t row) {
  if (!m_impl->moveTo(row)) return nullptr;
  m_currentRow = row;
  m_rowNumber = uint32_t(row);
  return getCurrentTuple();
}

unsigned char CJDBCResultSet::GetRow(int32_t row) {
  if (!m_impl->moveTo(row)) return 0;
  m_currentRow = row;
  m_rowNumber = uint32_t(row);
  return 1;
}

CKZLTuple* CJDBCResultSet::getCurrentTuple() {
  Impl& d = *m_impl;
  if (d.closed || !d.cur) return nullptr;
  CKZLTuple& t = d.currentTuple();
  for (uint16_t c = 1; c <= d.columns->columns.size(); ++c) GetColDataObj(c);
  m_pCurrentTuple = &t;
  return &t;
}

unsigned char CJDBCResultSet::next() {
  Impl& d = *m_impl;
  const int32_t target = d.current + 1;
  if (!d.moveTo(target)) {
    // Past the last row: no current row any more.
    d.current = d.lastRow + 1;
    d.cur = nullptr;
    m_rowNumber = 0;
    return 0;
  }
  m_currentRow = target;
  m_rowNumber = uint32_t(target);
  return 1;
}

CKZLBaseType* CJDBCResultSet::GetColDataObj(const uint16_t& column) {
  Impl& d = *m_impl;
  const Impl::Row& r = d.currentRow();
  const ColumnInfo& info = d.column(column);
  CKZLTuple& t = d.currentTuple();
  if (d.built.size() != d.columns->columns.size()) d.built.assign(d.columns->columns.size(), 0);
  if (!d.built[column - 1u]) {
    checkFit(info, r.cells[column - 1u], column);
    CKZLBaseType* held = t.GetAt(column - 1);
    if (!held || !d.refill(*held, r, info, column)) t.setValue(column - 1, d.newValue(r, info, column));
    d.built[column - 1u] = 1;
  }
  CKZLBaseType* v = t.GetAt(column - 1);
  d.lastNull = v->isNull() != 0;
  return v;
}

namespace {

// The wire code of a column class's values; 0 for the classes that are always built as values.
int16_t directCode(ColClass c) {
  switch (c) {
    case ColClass::Bit: return vrnk::dt::kWireBit;
    case ColClass::BigInt: return vrnk::dt::kWireBigInt;
    case ColClass::SmallInt: return vrnk::dt::kWireSmallInt;
    case ColClass::Integer: return vrnk::dt::kWireInteger;
    case ColClass::Double: return vrnk::dt::kWireDouble;
    case ColClass::Numeric: return vrnk::dt::kWireNumeric;
    case ColClass::Char: return vrnk::dt::kWireChar;
    case ColClass::VarChar: return vrnk::dt::kWireVarChar;
    default: return 0;
  }
}

// The plain decimal text of a real that has a short exact decimal form: the fewest fraction
// digits s for which an integer m below 10^15 gives m / 10^s == d. The division of two exact
// doubles is rounded once, as reading the text "m with s fraction digits" is, so the text reads
// back to d; the digits are those of the shortest text of the real, whose plain form in the
// decimal class is the text made here. False for other reals (their texts are made the long way).
//
// The search: at the largest scale s0 that keeps |d| * 10^s0 below 10^15, at most one integer
// lies within the real's rounding interval (they are 10^-s0 apart, more than 4 units of its last
// place), and the product is off by less than 0.11 from it, so rounding the product finds it when
// there is one. Every scale below s0 that works gives the same number with fewer trailing zeros,
// so the fewest fraction digits are s0 less the trailing zeros of m. The same holds at any scale
// below s0 that works: the column's declared scale, which most of its values do not exceed, is
// tried first.
bool shortDecimalText(double d, int declaredScale, char* to, uint8_t& length) {
  static constexpr double kPowers[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const double magnitude = std::fabs(d);
  if (!(magnitude < 1e15)) return false;
  // m at a scale, when |d| * 10^scale stays below 10^15 and m / 10^scale == d.
  const auto at = [d](int scale, int64_t& m) {
    const double scaled = d * kPowers[scale];
    if (!(std::fabs(scaled) < 1e15)) return false;
    // To the nearest integer by the conversion, which |scaled| < 10^15 fits.
    m = int64_t(scaled + (scaled < 0 ? -0.5 : 0.5));
    return double(m) / kPowers[scale] == d;
  };
  int scale = declaredScale;
  int64_t rounded = 0;
  if (scale < 0 || scale > 15 || !at(scale, rounded)) {
    int whole = 0;  // digits before the point: magnitude < 10^whole
    while (whole < 15 && magnitude >= kPowers[whole]) ++whole;
    scale = 15 - whole;
    if (!at(scale, rounded)) return false;
  }
  uint64_t u = rounded < 0 ? uint64_t(-rounded) : uint64_t(rounded);
  if (scale >= 8 && u % 100000000 == 0) u /= 100000000, scale -= 8;
  if (scale >= 4 && u % 10000 == 0) u /= 10000, scale -= 4;
  if (scale >= 2 && u % 100 == 0) u /= 100, scale -= 2;
  if (scale >= 1 && u % 10 == 0) u /= 10, scale -= 1;
  if (u == 0) scale = 0;
  // The digits, last first, two at a time.
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char digits[20];
  int n = 0;
  while (u >= 100) {
    const unsigned pair = unsigned(u % 100);
    u /= 100;
    digits[n++] = kPairs[2 * pair + 1];
    digits[n++] = kPairs[2 * pair];
  }
  if (u >= 10) {
    digits[n++] = kPairs[2 * u + 1];
    digits[n++] = kPairs[2 * u];
  } else {
    digits[n++] = char('0' + u);
  }
  char* p = to;
  // Zero has no sign (a negative zero among them).
  if (rounded < 0) *p++ = '-';
  if (n <= scale) {
    *p++ = '0';
    *p++ = '.';
    for (int z = n; z < scale; ++z) *p++ = '0';
    while (n) *p++ = digits[--n];
  } else {
    while (n > scale) *p++ = digits[--n];
    if (scale) {
      *p++ = '.';
      while (n) *p++ = digits[--n];
    }
  }
  length = uint8_t(p - to);
  return true;
}

template <class T>
inline char* putNumber(char* at, T v) {
  vrnk::transport::storeUnaligned(at, vrnk::transport::wireOrder(v));
  return at + sizeof v;
}

}  // namespace

// One pass over the row builds the encodings in the calling thread's scratch buffer, checking
// each value on the way (every value GetColDataObj would refuse, or build through a class of its
// own, sends the row the general way).
const char* CJDBCResultSet::encodeCurrentRow(uint32_t& length) {
  Impl& d = *m_impl;
  if (d.closed || !d.cur) return nullptr;
  const Impl::Row& r = *d.cur;
  CJDBCResultSetMetaData::Columns& columns = *d.columns;
  const std::vector<ColumnInfo>& cols = columns.columns;
  const size_t n = cols.size();
  using vrnk::dt::kWireHeader;
  // Room for a fixed-width value or a number's text; a longer text makes more first.
  constexpr size_t kValueRoom = kWireHeader + 4 + Impl::kNumberText;
  // One buffer per thread serves every result set: each row's bytes are copied out before the
  // next row is encoded. One grown for a long row is given back at the next row.
  constexpr size_t kBuffer = 4096, kKept = size_t(64) << 10;
  thread_local std::unique_ptr<char[]> t_buffer;
  thread_local size_t t_size = 0;
  if (!t_buffer || t_size > kKept) t_buffer.reset(new char[t_size = kBuffer]);
  char* p = t_buffer.get();
  char* limit = p + t_size;
  const auto grow = [&](size_t k) {
    const size_t at = size_t(p - t_buffer.get());
    const size_t size = std::max(2 * t_size, at + k + 1024);
    std::unique_ptr<char[]> bigger(new char[size]);
    std::memcpy(bigger.get(), t_buffer.get(), at);
    t_buffer = std::move(bigger);
    t_size = size;
    p = t_buffer.get() + at;
    limit = t_buffer.get() + t_size;
  };
  const auto room = [&](size_t k) {
    if (size_t(limit - p) < k) [[unlikely]] grow(k);
  };
  if (columns.direct.size() != n) {
    // What each column takes directly: its code, and the storages that fit its class whatever
    // the value (a real in an integral class is checked value by value).
    columns.direct.resize(n);
    for (size_t c = 0; c < n; ++c) {
      CJDBCResultSetMetaData::Columns::DirectColumn& k = columns.direct[c];
      k.code = directCode(cols[c].cls);
      k.fits = 0;
      for (const Storage storage : {Storage::Null, Storage::Integer, Storage::Real, Storage::Text, Storage::Blob}) {
        RowCell probe{};
        probe.storage = storage;
        if (!misfit(cols[c], probe)) k.fits = uint8_t(k.fits | 1u << unsigned(storage));
      }
    }
  }
  for (size_t c = 0; c < n; ++c) {
    const ColumnInfo& info = cols[c];
    const RowCell& cell = r.cells[c];
    const CJDBCResultSetMetaData::Columns::DirectColumn& k = columns.direct[c];
    if (!k.code || !(k.fits >> unsigned(cell.storage) & 1)) return nullptr;
    room(kValueRoom);
    const bool null = cell.storage == Storage::Null;
    p[0] = char(k.code);
    vrnk::transport::storeUnaligned(p + 1, vrnk::transport::wireOrder(uint16_t(c + 1)));
    p[3] = char(null ? 1 : 0);
    p += kWireHeader;
    if (null) continue;
    const bool integer = cell.storage == Storage::Integer;
    // A real in an integral class must be whole and within range.
    if (!integer && isIntegral(info.cls) && cell.storage == Storage::Real && misfit(info, cell)) return nullptr;
    const int64_t whole = integer ? cell.i : int64_t(cell.d);
    switch (info.cls) {
      case ColClass::Bit: *p++ = char((integer ? cell.i != 0 : cell.d != 0) ? 1 : 0); break;
      case ColClass::SmallInt: p = putNumber(p, uint16_t(int16_t(whole))); break;
      case ColClass::Integer: p = putNumber(p, uint32_t(int32_t(whole))); break;
      case ColClass::BigInt: p = putNumber(p, uint64_t(whole)); break;
      case ColClass::Double: p = putNumber(p, std::bit_cast<uint64_t>(integer ? double(cell.i) : cell.d)); break;
      default: {
        // Numeric, Char, VarChar: a counted text. A number's is made in place.
        char* const text = p + 4;
        size_t length;
        // Whether the text still needs the check of a decimal's form: the texts of integers and
        // the short form of reals are plain.
        bool plain = true;
        if (integer || cell.storage == Storage::Real) {
          uint8_t made = 0;
          // A decimal's real goes in its plain form, the short way when it has one.
          if (info.cls != ColClass::Numeric || integer || !shortDecimalText(cell.d, info.scale, text, made)) {
            const auto to = integer ? std::to_chars(text, text + Impl::kNumberText, cell.i)
                                    : std::to_chars(text, text + Impl::kNumberText, cell.d);
            made = uint8_t(to.ptr - text);
            plain = integer;
          }
          length = made;
        } else {
          plain = false;
          if (info.cls == ColClass::Numeric && cell.storage == Storage::Blob) return nullptr;
          const std::string_view bytes = d.bytes(r, uint16_t(c + 1));
          length = bytes.size();
          // A value too long for one encoding is refused by the general way, after the values
          // before it.
          if (kWireHeader + 4 + length > vrnk::dt::kMaxWireValue) return nullptr;
          room(4 + length);
          if (length) std::memcpy(p + 4, bytes.data(), length);
        }
        // A decimal's text goes as it is only when it is in the form its class keeps.
        if (info.cls == ColClass::Numeric && !plain && !plainDecimal(std::string_view(p + 4, length))) return nullptr;
        p = putNumber(p, uint32_t(length));
        p += length;
        break;
      }
    }
  }
  length = uint32_t(p - t_buffer.get());
  // As after GetColDataObj of the last column.
  if (n > 0) d.lastNull = r.cells[n - 1].storage == Storage::Null;
  return t_buffer.get();
}

void CJDBCResultSet::close() {
  m_impl->close();
  setClosed(1);
}

uint32_t CJDBCResultSet::getMaxRow() const { return m_impl->maxRows; }

CXObject* CJDBCResultSet::getWarnings() { return m_impl->warnings; }
void CJDBCResultSet::clearWarnings() {
  delete m_impl->warnings;
  m_impl->warnings = nullptr;
}
CKZLString CJDBCResultSet::getCursorName() { return m_cursorName; }
unsigned char CJDBCResultSet::wasNull() { return m_impl->lastNull ? 1 : 0; }

int32_t CJDBCResultSet::findColumn(const CKZLString& name) {
  const auto& cols = m_impl->columns->columns;
  for (size_t i = 0; i < cols.size(); ++i)
    if (strcasecmp(cols[i].engine.label.c_str(), static_cast<const char*>(name)) == 0) return int32_t(i + 1);
  CXInvalidArg error{CKZLString("4503")};
  error.appendMessage(CKZLString(" Column: ") + name);
  throw error;
}

// The typed getters read the cached cell: numbers as they are stored, texts converted, every
// value first checked against its column's class.
namespace {

struct CellRead {
  const Impl::Row* row;
  const RowCell* cell;
  const ColumnInfo* info;
};

// Inlined into every getter: the checks are a few instructions, the call would cost as much.
[[gnu::always_inline]] inline CellRead readCell(Impl& d, uint16_t column) {
  const Impl::Row& r = d.currentRow();
  const ColumnInfo& info = d.column(column);
  const RowCell& cell = r.cells[column - 1u];
  checkFit(info, cell, column);
  d.lastNull = cell.storage == Storage::Null;
  return {&r, &cell, &info};
}

inline int64_t readInt(Impl& d, uint16_t column, int64_t low, int64_t high) {
  const CellRead c = readCell(d, column);
  int64_t v = 0;
  switch (c.cell->storage) {
    case Storage::Null: return 0;
    case Storage::Integer: v = c.cell->i; break;
    case Storage::Real:
      if (!(c.cell->d >= -9.2233720368547758e18 && c.cell->d < 9.2233720368547758e18))
        vrnk::krnl::raiseValue(column, "a value out of range");
      v = int64_t(c.cell->d);
      break;
    default: {
      const std::string_view b = d.bytes(*c.row, column);
      double r = 0;
      if (!parseInt(b, v)) {
        if (!parseReal(b, r) || !(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18))
          vrnk::krnl::raiseValue(column, "a value that is no number");
        v = int64_t(r);
      }
    }
  }
  if (v < low || v > high) vrnk::krnl::raiseValue(column, "a value out of range");
  return v;
}

inline double readReal(Impl& d, uint16_t column) {
  const CellRead c = readCell(d, column);
  switch (c.cell->storage) {
    case Storage::Null: return 0;
    case Storage::Integer: return double(c.cell->i);
    case Storage::Real: return c.cell->d;
    default: {
      double r = 0;
      if (!parseReal(d.bytes(*c.row, column), r)) vrnk::krnl::raiseValue(column, "a value that is no number");
      return r;
    }
  }
}

CKZLString readText(Impl& d, uint16_t column) {
  const CellRead c = readCell(d, column);
  switch (c.cell->storage) {
    case Storage::Null: return CKZLString("");
    case Storage::Integer: return str(std::to_string(c.cell->i));
    case Storage::Real: return str(realText(c.cell->d));
    default: {
      const std::string_view b = d.bytes(*c.row, column);
      return CKZLString(b.data(), int(b.size()));
    }
  }
}

}  // namespace

CKZLString CJDBCResultSet::getString(const uint16_t& column) { return readText(*m_impl, column); }
signed char CJDBCResultSet::getBoolean(const uint16_t& column) {
  const CellRead c = readCell(*m_impl, column);
  switch (c.cell->storage) {
    case Storage::Null: return 0;
    case Storage::Integer: return c.cell->i != 0 ? 1 : 0;
    case Storage::Real: return c.cell->d != 0 ? 1 : 0;
    default: {
      const std::string_view b = m_impl->bytes(*c.row, column);
      if (b.size() == 4 && strncasecmp(b.data(), "true", 4) == 0) return 1;
      if (b.size() == 5 && strncasecmp(b.data(), "false", 5) == 0) return 0;
      return readReal(*m_impl, column) != 0 ? 1 : 0;
    }
  }
}
signed char CJDBCResultSet::getByte(const uint16_t& column) { return int8_t(readInt(*m_impl, column, INT8_MIN, INT8_MAX)); }
int16_t CJDBCResultSet::getShort(const uint16_t& column) { return int16_t(readInt(*m_impl, column, INT16_MIN, INT16_MAX)); }
int32_t CJDBCResultSet::getInt(const uint16_t& column) { return int32_t(readInt(*m_impl, column, INT32_MIN, INT32_MAX)); }
int64_t CJDBCResultSet::getLong(const uint16_t& column) { return readInt(*m_impl, column, INT64_MIN, INT64_MAX); }
float CJDBCResultSet::getFloat(const uint16_t& column) { return float(readReal(*m_impl, column)); }
double CJDBCResultSet::getDouble(const uint16_t& column) { return readReal(*m_impl, column); }
CKZLString CJDBCResultSet::getNumeric(const uint16_t& column) {
  const CellRead c = readCell(*m_impl, column);
  if (c.cell->storage == Storage::Null) return CKZLString("");
  if (c.cell->storage == Storage::Blob) vrnk::krnl::raiseValue(column, "a blob value read as a number");
  const CKZLString text = readText(*m_impl, column);
  try {
    CKZLNumeric v(text);
    return v.getNumeric();
  } catch (CXInvalidArg&) {
    vrnk::krnl::raiseValue(column, "a value that is no number");
  }
}
CKZLBinaryType* CJDBCResultSet::getBytes(const uint16_t& column) {
  const CellRead c = readCell(*m_impl, column);
  std::string text;
  std::string_view b;
  if (c.cell->storage == Storage::Integer) text = std::to_string(c.cell->i), b = text;
  else if (c.cell->storage == Storage::Real) text = realText(c.cell->d), b = text;
  else if (c.cell->storage != Storage::Null) b = m_impl->bytes(*c.row, column);
  const unsigned char null = c.cell->storage == Storage::Null ? 1 : 0;
  if (b.size() > 255) return vrnk::dt::made(new CKZLLongVarBinary(b.data(), uint32_t(b.size()), null));
  return vrnk::dt::made(new CKZLVarBinary(b.data(), uint32_t(b.size()), null));
}
namespace {
template <class T>
CKZLString dateText(Impl& d, uint16_t column, CKZLString (CKZLBaseType::*getter)()) {
  const CKZLString text = readText(d, column);
  if (d.lastNull) return CKZLString("");
  try {
    T v(static_cast<const char*>(text), 0);
    return (v.*getter)();
  } catch (CXObject&) {
    vrnk::krnl::raiseValue(column, "a value that is no valid date or time");
  }
}
}  // namespace
CKZLString CJDBCResultSet::getDate(const uint16_t& column) {
  if (m_impl->column(column).cls == ColClass::Timestamp) return dateText<CKZLTimestamp>(*m_impl, column, &CKZLBaseType::getDate);
  return dateText<CKZLDate>(*m_impl, column, &CKZLBaseType::getDate);
}
CKZLString CJDBCResultSet::getTime(const uint16_t& column) {
  if (m_impl->column(column).cls == ColClass::Timestamp) return dateText<CKZLTimestamp>(*m_impl, column, &CKZLBaseType::getTime);
  return dateText<CKZLTime>(*m_impl, column, &CKZLBaseType::getTime);
}
CKZLString CJDBCResultSet::getTimestamp(const uint16_t& column) {
  if (m_impl->column(column).cls == ColClass::Date) return dateText<CKZLDate>(*m_impl, column, &CKZLBaseType::getTimestamp);
  return dateText<CKZLTimestamp>(*m_impl, column, &CKZLBaseType::getTimestamp);
}
CKZLBinaryType* CJDBCResultSet::getAsciiStream(const uint16_t& column) { return getBinaryStream(column); }
CKZLBinaryType* CJDBCResultSet::getUnicodeStream(const uint16_t& column) { return getBinaryStream(column); }
CKZLBinaryType* CJDBCResultSet::getBinaryStream(const uint16_t& column) {
  const CellRead c = readCell(*m_impl, column);
  std::string_view b;
  std::string text;
  if (c.cell->storage == Storage::Integer) text = std::to_string(c.cell->i), b = text;
  else if (c.cell->storage == Storage::Real) text = realText(c.cell->d), b = text;
  else if (c.cell->storage != Storage::Null) b = m_impl->bytes(*c.row, column);
  return vrnk::dt::made(new CKZLLongVarBinary(b.data(), uint32_t(b.size()), c.cell->storage == Storage::Null ? 1 : 0));
}
CKZLBaseType* CJDBCResultSet::getObject(const uint16_t& column) { return GetColDataObj(column)->clone(); }

#define VRNK_BY_NAME(Type, Name) \
  Type CJDBCResultSet::Name(const CKZLString& name) { return Name(uint16_t(findColumn(name))); }
VRNK_BY_NAME(CKZLString, getString)
VRNK_BY_NAME(signed char, getBoolean)
VRNK_BY_NAME(signed char, getByte)
VRNK_BY_NAME(int16_t, getShort)
VRNK_BY_NAME(int32_t, getInt)
VRNK_BY_NAME(int64_t, getLong)
VRNK_BY_NAME(float, getFloat)
VRNK_BY_NAME(double, getDouble)
VRNK_BY_NAME(CKZLString, getNumeric)
VRNK_BY_NAME(CKZLBinaryType*, getBytes)
VRNK_BY_NAME(CKZLString, getDate)
VRNK_BY_NAME(CKZLString, getTime)
VRNK_BY_NAME(CKZLString, getTimestamp)
VRNK_BY_NAME(CKZLBinaryType*, getAsciiStream)
VRNK_BY_NAME(CKZLBinaryType*, getUnicodeStream)
VRNK_BY_NAME(CKZLBinaryType*, getBinaryStream)
VRNK_BY_NAME(CKZLBaseType*, getObject)
#undef VRNK_BY_NAME
