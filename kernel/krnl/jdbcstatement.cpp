// Statements: plain statements prepare and run each text; prepared statements keep one engine
// statement and a copy of each parameter value, bound by class when they run; callable statements
// run a function call as a query and keep its result as the output parameter. Every run goes
// through the four steps executeSQLCommand, executeSQLStart, executeSQL and executeSQLFinish.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <typeinfo>

#include "jdbcescapes.h"
#include "jdbcimpl.h"
#include "vrnk/valuetypes.h"

using vrnk::krnl::EngineStatement;
using vrnk::krnl::Storage;
using vrnk::dt::made;

namespace {

// Stands in m_updateCount for "no count". Read as a signed 32-bit number it is -1, the value JDBC
// uses when there is no update count.
constexpr uint32_t kNoCount = 0xFFFFFFFFu;

// Always throws, so callers need no return after it and must drop whatever they want dropped
// before calling it.
[[noreturn]] void refuseStatement(const char* code, const char* detail) {
  CXStatement error{CKZLString(code)};
  error.appendMessage(CKZLString(detail));
  throw error;
}

// Copies GetLength() bytes instead of stopping at the first zero byte, so a value with zero bytes
// inside keeps its full length.
std::string text(const CKZLString& s) { return std::string(s, size_t(s.GetLength())); }

// The first keyword of a statement text, upper case.
std::string firstWord(const CKZLString& sql) {
  const char* p = sql;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '(') ++p;
  std::string w;
  while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) w += char(*p >= 'a' ? *p - 32 : *p), ++p;
  return w;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Inner state

CJDBCStatement::Impl::~Impl() {
  // The current result set is also in this list, so it is deleted here and not a second time
  // through current.
  for (CJDBCResultSet* rs : resultSets) delete rs;
  // A value given out by getParm may still sit in its parameter slot. It is passed over here and
  // deleted by the next loop, so that each value is deleted once.
  for (CKZLBaseType* v : parameters)
    if (std::find(handedOut.begin(), handedOut.end(), v) == handedOut.end()) delete v;
  for (CKZLBaseType* v : handedOut) delete v;
  delete outValue;
  delete warnings;
}

// The order matters: core is tested before it is dereferenced, and a connection that is no longer
// open is reported ahead of a closed statement.
void CJDBCStatement::Impl::checkOpen() const {
  if (!core) throw CXConnection(CKZLString("7002"));
  core->checkOpen();
  if (closed) throw CXStatement(CKZLString("7503"));
}

// Closes the result set but does not delete it. The object stays in resultSets, so a pointer the
// caller still holds remains valid until releaseResultSet or the destruction of the inner state.
void CJDBCStatement::Impl::closeCurrent() {
  if (current) current->close();
  current = nullptr;
}

// Builds the result set over an engine statement that is already prepared and bound. The new
// object is owned by resultSets and becomes current; the engine statement is shared with it, so a
// plain statement can drop its own reference afterwards.
CJDBCResultSet* CJDBCStatement::Impl::newResultSet(std::shared_ptr<EngineStatement> statement, uint32_t maxRows,
                                                   uint32_t maxFieldSize) {
  auto r = std::make_shared<CJDBCResultSet::Impl>();
  r->core = core;
  r->statement = statement;
  const int n = statement->columnCount();
  std::shared_ptr<CJDBCResultSetMetaData::Columns> columns;
  bool byFirstRow = false;
  if (columnCache && columnCacheOf == statement.get()) {
    columns = columnCache;
  } else {
    columns = std::make_shared<CJDBCResultSetMetaData::Columns>();
    columns->columns.reserve(size_t(n));
    // Engine columns count from 1 and the vector from 0, so column c is stored at c - 1.
    for (int c = 1; c <= n; ++c) {
      const vrnk::krnl::EngineColumn& e = statement->column(c);
      columns->columns.push_back(vrnk::krnl::mapColumn(e, Storage::Null));
      // With neither a declared type nor an origin the column is an expression, and its class is
      // known only once a row is there. One such column also keeps the whole set out of the cache,
      // since the next run may produce another class.
      if (e.declaredType.empty() && !e.hasOrigin) byFirstRow = true;
    }
    // A prepared statement's columns are those of its one engine statement, run after run.
    if (prepared && !byFirstRow) columnCache = columns, columnCacheOf = statement.get();
  }
  r->columns = columns;
  r->maxRows = maxRows;
  r->maxFieldSize = maxFieldSize;
  if (prepared) {
    // The slots of the statement's last result set, their memory kept; start() empties them.
    if (!spareRows) spareRows = std::make_shared<CJDBCResultSet::Impl::Spare>();
    r->window = std::move(spareRows->window);
    r->engineValues = std::move(spareRows->engineValues);
    r->built = std::move(spareRows->built);
    r->spare = spareRows;
  }
  // Done after the move above, so that the vector has exactly n zero entries whether it came from
  // the spare or is new.
  r->built.assign(size_t(n), 0);
  r->start();
  // Expressions take the class of their first value.
  if (const CJDBCResultSet::Impl::Row* first = byFirstRow ? r->row(1) : nullptr) {
    // The entries are replaced inside the shared Columns object, which r->columns also points to,
    // so the result set and its metadata see the same classes.
    for (int c = 1; c <= n; ++c) {
      const vrnk::krnl::EngineColumn& e = statement->column(c);
      if (e.declaredType.empty() && !e.hasOrigin)
        columns->columns[size_t(c - 1)] = vrnk::krnl::mapColumn(e, first->cells[size_t(c - 1)].storage);
    }
  }
  r->metaData = made(new CJDBCResultSetMetaData(columns));
  CJDBCResultSet* rs = made(new CJDBCResultSet(r));
  rs->setCursor(statement.get());
  resultSets.push_back(rs);
  current = rs;
  return rs;
}

// Checks a JDBC parameter number and turns it into the engine's number. For {? = call f(?, ?)}
// parameterCount is 3: number 1 is the result and is refused, 2 gives 1 and 3 gives 2. The setters
// call it for the check alone, because the parameters vector is indexed by the JDBC number less
// one.
int CJDBCStatement::Impl::slot(uint16_t index) const {
  if (index < 1 || index > parameterCount) {
    CXRange error{CKZLString("4002")};
    error.appendMessage(CKZLString((" Parameter: " + std::to_string(index)).c_str()));
    throw error;
  }
  if (hasResult) {
    if (index == 1) {
      CXRange error{CKZLString("4002")};
      error.appendMessage(CKZLString(" Parameter 1 is the result of the call"));
      throw error;
    }
    return index - 1;
  }
  return index;
}

// Takes ownership of value and deletes the one it replaces, unless that was handed out; then
// handedOut keeps it alive. The index must already have passed slot().
void CJDBCStatement::Impl::setParameter(uint16_t index, CKZLBaseType* value) {
  CKZLBaseType*& held = parameters[index - 1u];
  if (std::find(handedOut.begin(), handedOut.end(), held) == handedOut.end()) delete held;
  held = value;
  // Clears the mark that lets put() overwrite the value in place, so a copy or a null set here is
  // replaced by the next number, not changed. The size test is needed because settable stays empty
  // until the first number is set.
  if (index <= settable.size()) settable[index - 1u] = 0;
}

// Binds each value by its class just before a run. An empty slot stops the run with 7501 and the
// JDBC number of the parameter, while a value that is null is bound as null.
void CJDBCStatement::Impl::bindAll() {
  engine->clearBindings();
  // With a result, slot 0 is never filled, so the loop starts at JDBC number 2, which is the
  // engine's parameter 1.
  for (int index = hasResult ? 2 : 1; index <= parameterCount; ++index) {
    CKZLBaseType* v = parameters[size_t(index - 1)];
    const int p = hasResult ? index - 1 : index;
    if (!v) {
      CXStatement error{CKZLString("7501")};
      error.appendMessage(CKZLString((" Parameter: " + std::to_string(index)).c_str()));
      throw error;
    }
    if (v->isNull()) {
      engine->bindNull(p);
      continue;
    }
    switch (v->getProtoType()) {
      case vrnk::dt::kWireBit:
      case vrnk::dt::kWireTinyInt:
      case vrnk::dt::kWireSmallInt:
      case vrnk::dt::kWireInteger:
      case vrnk::dt::kWireBigInt: engine->bindInt64(p, v->getBigInt()); break;
      case vrnk::dt::kWireReal:
      case vrnk::dt::kWireFloat:
      case vrnk::dt::kWireDouble: engine->bindDouble(p, v->getDouble()); break;
      // Passed as text to keep the decimal digits; a double holds only about 15 to 17 significant
      // ones and would round longer numbers.
      case vrnk::dt::kWireNumeric: engine->bindText(p, text(v->getNumeric())); break;
      case vrnk::dt::kWireBinary:
      case vrnk::dt::kWireVarBinary:
      case vrnk::dt::kWireLongVarBinary: {
        // The length is passed along with the pointer because binary data may contain zero bytes.
        const CKZLString bytes = v->getString();
        engine->bindBytes(p, static_cast<const char*>(bytes), bytes.GetLength());
        break;
      }
      default: engine->bindText(p, text(v->getString())); break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// CJDBCStatement

CJDBCStatement::CJDBCStatement(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {
  // Reads m_impl, not the argument, which has been moved from by now.
  m_pRequestHandle = m_impl.get();
}

CJDBCStatement::~CJDBCStatement() {
  // The list is reached through the inner state, so this must happen here, before the members are
  // destroyed. It is left alone when there is no connection or when someone else still shares the
  // inner state.
  if (!m_impl || m_impl.use_count() != 1 || !m_impl->core) return;
  // A statement destroyed before its connection leaves the connection's list.
  auto& list = m_impl->core->statements;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// Prepares first and looks at the column count before anything runs, so a text without a result
// set is refused with no transaction begun and no row changed. A prepared statement keeps its
// engine statement through the refusal and can be used again.
CJDBCResultSet* CJDBCStatement::executeQuery(const CKZLString& sql) {
  assertSQL(sql);
  impl().checkOpen();
  executeSQLCommand(sql);
  if (impl().engine->columnCount() == 0) {
    if (!impl().prepared) impl().engine.reset();
    refuseStatement("7509", " The statement returns no result set");
  }
  unsigned char hasResult = 0;
  executeSQLStart(hasResult);
  int16_t status = 0;
  void* result = executeSQL(status);
  executeSQLFinish(status, hasResult);
  // The cast is sound because executeSQL turned a CJDBCResultSet pointer, and no other type, into
  // the void pointer.
  return static_cast<CJDBCResultSet*>(result);
}

// The mirror of executeQuery: a text with columns is refused before it runs. The count returned is
// the one executeSQLFinish stored.
uint32_t CJDBCStatement::executeUpdate(const CKZLString& sql) {
  assertSQL(sql);
  impl().checkOpen();
  executeSQLCommand(sql);
  if (impl().engine->columnCount() != 0) {
    if (!impl().prepared) impl().engine.reset();
    refuseStatement("7509", " The statement returns a result set");
  }
  unsigned char hasResult = 0;
  executeSQLStart(hasResult);
  int16_t status = 0;
  executeSQL(status);
  executeSQLFinish(status, hasResult);
  return m_updateCount;
}

unsigned char CJDBCStatement::execute(const CKZLString& sql) {
  assertSQL(sql);
  impl().checkOpen();
  executeSQLCommand(sql);
  unsigned char hasResult = 0;
  executeSQLStart(hasResult);
  int16_t status = 0;
  executeSQL(status);
  executeSQLFinish(status, hasResult);
  // Asks for the current result set after the last step, not for hasResult: a call has closed its
  // result set by then and so answers 0.
  return impl().current ? 1 : 0;
}

// A second call does nothing. Result sets are closed but not deleted, and parameter values stay
// until the inner state is destroyed.
void CJDBCStatement::close() {
  Impl& d = impl();
  if (d.closed) return;
  d.closeCurrent();
  // Covers earlier result sets too, since each holds its own reference to an engine statement.
  for (CJDBCResultSet* rs : d.resultSets) rs->close();
  // The engine statement goes at once, so that the database can be let go of.
  if (d.engine) d.engine->reset();
  // Drops only this object's reference. A result set may still hold another, which is why the
  // engine statement itself was reset first.
  d.engine.reset();
  d.closed = true;
}

// Takes effect at the next prepare. A prepared statement is not prepared again, so its text is
// unaffected.
void CJDBCStatement::setEscapeProcessing(unsigned char enable) {
  impl().checkOpen();
  m_escapeProcessing = enable;
}

// The interrupt goes to the connection's engine object, which the other statements of that
// connection share, not to this statement's own engine statement.
void CJDBCStatement::cancel() {
  impl().checkOpen();
  impl().core->engine->interrupt();
}

// The statement keeps ownership of the object, and clearWarnings deletes it, so the pointer must
// not be used after that call.
CXObject* CJDBCStatement::getWarnings() {
  impl().checkOpen();
  return impl().warnings;
}

void CJDBCStatement::clearWarnings() {
  impl().checkOpen();
  delete impl().warnings;
  impl().warnings = nullptr;
}

void CJDBCStatement::setCursorName(const CKZLString& name) {
  impl().checkOpen();
  m_cursorName = name;
}

// A run has at most one result. Closing it, setting no count and returning 0 together tell a JDBC
// caller that nothing more follows.
unsigned char CJDBCStatement::getMoreResults() {
  impl().checkOpen();
  impl().closeCurrent();
  m_updateCount = kNoCount;
  return 0;
}

CJDBCResultSet* CJDBCStatement::getResultSet() {
  impl().checkOpen();
  return impl().current;
}

// Frees a result set ahead of the statement. Only addresses are compared, so a pointer that is
// null or not in the list is ignored without being dereferenced.
void CJDBCStatement::releaseResultSet(CJDBCResultSet* resultSet) {
  if (!m_impl || !resultSet) return;
  Impl& d = impl();
  const auto it = std::find(d.resultSets.begin(), d.resultSets.end(), resultSet);
  if (it == d.resultSets.end()) return;
  if (d.current == resultSet) d.current = nullptr;
  // Taken off the list before it is closed and deleted, so the destructor of the inner state
  // cannot delete it again.
  d.resultSets.erase(it);
  try {
    // Closing first lets go of the engine statement's run, as a close does.
    resultSet->close();
  } catch (...) {
  }
  delete resultSet;
}

// Counts closed result sets as well, until they are released.
size_t CJDBCStatement::heldResultSets() const { return m_impl ? m_impl->resultSets.size() : 0; }

unsigned char CJDBCStatement::isDDLCommand(const CKZLString& sql) {
  const std::string w = firstWord(sql);
  return w == "CREATE" || w == "DROP" || w == "ALTER";
}

unsigned char CJDBCStatement::isDMLCommand(const CKZLString& sql) {
  const std::string w = firstWord(sql);
  return w == "INSERT" || w == "UPDATE" || w == "DELETE" || w == "REPLACE";
}

CJDBCResultSet* CJDBCStatement::getNextResultSet() { return nullptr; }

// Accepts only the engine statement now held, so a cursor kept from an earlier text gives null.
// The row and field limits in force at this moment go into the result set.
CJDBCResultSet* CJDBCStatement::createResultSet(void* cursor) {
  if (!cursor || cursor != impl().engine.get()) return nullptr;
  return impl().newResultSet(impl().engine, m_maxRows, m_maxFieldSize);
}

int16_t CJDBCStatement::doBeginTransaction() {
  impl().core->beginIfNeeded();
  return 0;
}

// If the prepare throws, neither the engine statement nor m_sql is replaced; the text is recorded
// only after it was accepted.
void* CJDBCStatement::executeSQLCommand(const CKZLString& sql) {
  Impl& d = impl();
  d.closeCurrent();
  try {
    d.engine = d.core->engine->prepare(m_escapeProcessing ? vrnk::krnl::translateEscapes(text(sql)) : text(sql));
  } catch (CXObject& error) {
    d.core->reportError(error);
    throw;
  }
  m_sql = sql;
  return d.engine.get();
}

// Makes the engine ready for a run: the old result is closed, the count cleared, this statement's
// timeout put on the shared engine, and a transaction begun if one is needed. An error here goes
// to the connection's report before it reaches the caller.
void CJDBCStatement::executeSQLStart(unsigned char& hasResult) {
  Impl& d = impl();
  d.closeCurrent();
  hasResult = d.engine->columnCount() > 0 ? 1 : 0;
  m_updateCount = kNoCount;
  d.core->engine->setTimeout(m_queryTimeout);
  d.core->reportSQL(*d.engine);
  try {
    doBeginTransaction();
  } catch (CXObject& error) {
    d.core->reportError(error);
    throw;
  }
}

// With columns, the result set is built and started, and rows are fetched as they are asked for;
// without, the engine statement is executed here. After a failure a plain statement drops its
// engine statement, while a prepared one keeps it for the next run.
void* CJDBCStatement::executeSQL(int16_t& status) {
  Impl& d = impl();
  try {
    if (d.engine->columnCount() > 0) {
      status = 1;
      return createResultSet(d.engine.get());
    }
    d.engine->execute();
    status = 0;
    return nullptr;
  } catch (CXObject& error) {
    d.core->reportError(error);
    if (!d.prepared) d.engine.reset();
    throw;
  }
}

void CJDBCStatement::executeSQLFinish(int16_t status, unsigned char hasResult) {
  Impl& d = impl();
  if (!hasResult) {
    // The count is read before the engine statement is reset. It is capped at 2147483647, so
    // 3000000000 changed rows are stored as that number and cannot be mistaken for kNoCount.
    const int64_t changed = d.engine->changedRows();
    m_updateCount = uint32_t(std::min<int64_t>(changed, 0x7FFFFFFF));
    d.engine->reset();
  }
  // A plain statement's engine statement now belongs to its result set, if any.
  if (!d.prepared) d.engine.reset();
}

// ---------------------------------------------------------------------------------------------
// CJDBCPreparedStatement

CJDBCPreparedStatement::CJDBCPreparedStatement(std::shared_ptr<Impl> impl) : CJDBCStatement(std::move(impl)) {
  m_prepared = 1;
}

CJDBCPreparedStatement::~CJDBCPreparedStatement() = default;

void CJDBCPreparedStatement::close() { CJDBCStatement::close(); }

void* CJDBCPreparedStatement::executeSQLCommand(const CKZLString& sql) {
  // A prepared statement runs only the text it was prepared with.
  if (std::strcmp(sql, m_sql) != 0) refuseStatement("7509", " A prepared statement runs its own text only");
  impl().closeCurrent();
  return impl().engine.get();
}

void CJDBCPreparedStatement::executeSQLStart(unsigned char& hasResult) {
  // The last result set shares the one engine statement, so it is closed before new values are
  // bound to it.
  impl().closeCurrent();
  // Comes ahead of the base step for two reasons: the SQL is reported with its values already
  // bound, and an unset parameter stops the run before a transaction begins.
  impl().bindAll();
  CJDBCStatement::executeSQLStart(hasResult);
}

void* CJDBCPreparedStatement::executeSQL(int16_t& status) { return CJDBCStatement::executeSQL(status); }

void CJDBCPreparedStatement::executeSQLFinish(int16_t status, unsigned char hasResult) {
  CJDBCStatement::executeSQLFinish(status, hasResult);
}

namespace {
// Builds a value of class V for the parameter. The checks come first, so a bad index allocates
// nothing and leaves the old value in place.
template <class V, class... A>
void put(CJDBCStatement::Impl& d, uint16_t index, A&&... args) {
  d.checkOpen();
  d.slot(index);
  if constexpr (std::is_base_of_v<CKZLNumberType, V> && sizeof...(A) == 1) {
    // A number set again in the class it has: the value made for it last time takes the new
    // number (it is then just what a new one would be), unless it was handed out since.
    if (d.settable.size() != d.parameters.size()) d.settable.assign(d.parameters.size(), 0);
    CKZLBaseType* held = d.parameters[index - 1u];
    // The class must match exactly: setInt(1, 5) and then setInt(1, 7) use one object, while
    // setLong(1, 7) makes a new one. A slot emptied by clearParameters is caught by the test of
    // held, as its mark may still be 1.
    if (d.settable[index - 1u] && held && typeid(*held) == typeid(V) &&
        std::find(d.handedOut.begin(), d.handedOut.end(), held) == d.handedOut.end()) {
      static_cast<V*>(held)->setData(std::forward<A>(args)...);
      return;
    }
    d.setParameter(index, made(new V(std::forward<A>(args)...)));
    // Must follow setParameter, which clears the mark.
    d.settable[index - 1u] = 1;
  } else {
    d.setParameter(index, made(new V(std::forward<A>(args)...)));
  }
}
void putCopy(CJDBCStatement::Impl& d, uint16_t index, const CKZLBaseType& value) {
  d.checkOpen();
  d.slot(index);
  // The clone is made before the old value is deleted, so if cloning throws, the parameter keeps
  // what it had.
  d.setParameter(index, made(value.clone()));
}
}  // namespace

// Puts an object in the slot, so bindAll does not take the parameter for one that was never set.
void CJDBCPreparedStatement::setNull(const uint16_t& index, const int16_t& sqlType) {
  impl().checkOpen();
  impl().slot(index);
  impl().setParameter(index, vrnk::krnl::newValueOfType(sqlType));
}
void CJDBCPreparedStatement::setBoolean(const uint16_t& index, const signed char& v) {
  // Any value but 0 is stored as 1, so 5 becomes 1.
  put<CKZLBit>(impl(), index, int8_t(v ? 1 : 0));
}
void CJDBCPreparedStatement::setByte(const uint16_t& index, const signed char& v) { put<CKZLTinyInt>(impl(), index, int8_t(v)); }
void CJDBCPreparedStatement::setShort(const uint16_t& index, const int16_t& v) { put<CKZLSmallInt>(impl(), index, v); }
void CJDBCPreparedStatement::setInt(const uint16_t& index, const int32_t& v) { put<CKZLInteger>(impl(), index, v); }
void CJDBCPreparedStatement::setLong(const uint16_t& index, const int64_t& v) { put<CKZLBigInt>(impl(), index, v); }
void CJDBCPreparedStatement::setFloat(const uint16_t& index, const float& v) { put<CKZLReal>(impl(), index, v); }
void CJDBCPreparedStatement::setDouble(const uint16_t& index, const double& v) { put<CKZLDouble>(impl(), index, v); }
void CJDBCPreparedStatement::setNumeric(const uint16_t& index, const CKZLNumeric& v) { putCopy(impl(), index, v); }
// Every type code except LONGVARCHAR is stored as VARCHAR. "12" given with an integer code is
// therefore still bound as text.
void CJDBCPreparedStatement::setString(const uint16_t& index, const CKZLString& v, const int16_t& sqlType) {
  if (sqlType == vrnk::dt::kJdbcLongVarChar) put<CKZLLongVarChar>(impl(), index, v);
  else put<CKZLVarChar>(impl(), index, v);
}
void CJDBCPreparedStatement::setBytes(const uint16_t& index, const CKZLBinaryType& v) { putCopy(impl(), index, v); }
void CJDBCPreparedStatement::setDate(const uint16_t& index, const CKZLDate& v) { putCopy(impl(), index, v); }
void CJDBCPreparedStatement::setTime(const uint16_t& index, const CKZLTime& v) { putCopy(impl(), index, v); }
void CJDBCPreparedStatement::setTimestamp(const uint16_t& index, const CKZLTimestamp& v) { putCopy(impl(), index, v); }
// Makes an empty value for the caller to fill through getParm. The overload with a value copies it
// and does not read the length argument.
void CJDBCPreparedStatement::setAsciiStream(const uint16_t& index) { put<CKZLLongVarChar>(impl(), index); }
void CJDBCPreparedStatement::setAsciiStream(const uint16_t& index, const CKZLLongVarChar& v, const int32_t&) {
  putCopy(impl(), index, v);
}
void CJDBCPreparedStatement::setUnicodeStream(const uint16_t& index, const CKZLLongVarChar& v, const int32_t&) {
  putCopy(impl(), index, v);
}
void CJDBCPreparedStatement::setBinaryStream(const uint16_t& index) { put<CKZLLongVarBinary>(impl(), index); }
void CJDBCPreparedStatement::setBinaryStream(const uint16_t& index, const CKZLLongVarBinary& v, const int32_t&) {
  putCopy(impl(), index, v);
}
void CJDBCPreparedStatement::setObject(const uint16_t& index, const CKZLBaseType& v) { putCopy(impl(), index, v); }

// Returns the value held in the slot, or null if none is set. Once recorded as handed out, it is
// neither overwritten by put() nor deleted by setParameter or clearParameters, so the caller may
// go on filling it.
CKZLBaseType* CJDBCPreparedStatement::getParm(const uint16_t& index) {
  Impl& d = impl();
  d.checkOpen();
  d.slot(index);
  CKZLBaseType* v = d.parameters[index - 1u];
  // A value handed out (to a stream that fills it) lives until the statement is destroyed.
  if (v && std::find(d.handedOut.begin(), d.handedOut.end(), v) == d.handedOut.end()) d.handedOut.push_back(v);
  return v;
}

CJDBCResultSet* CJDBCPreparedStatement::executeQuery() {
  if (impl().callable) {
    // Comes first so that a closed statement is reported as closed and not as a misused call.
    impl().checkOpen();
    refuseStatement("7509", " A call returns no result set");
  }
  return CJDBCStatement::executeQuery(m_sql);
}

uint32_t CJDBCPreparedStatement::executeUpdate() {
  if (impl().callable) {
    execute();
    // The last step of a call leaves kNoCount; it is replaced by 0 so that the stored count agrees
    // with the one returned.
    m_updateCount = 0;
    return 0;
  }
  return CJDBCStatement::executeUpdate(m_sql);
}

unsigned char CJDBCPreparedStatement::execute() { return CJDBCStatement::execute(m_sql); }

// Empties the slots and leaves the registration of the output parameter as it is. A value that was
// handed out only leaves its slot.
void CJDBCPreparedStatement::clearParameters() {
  Impl& d = impl();
  d.checkOpen();
  for (CKZLBaseType*& v : d.parameters) {
    if (std::find(d.handedOut.begin(), d.handedOut.end(), v) == d.handedOut.end()) delete v;
    v = nullptr;
  }
}

uint32_t CJDBCPreparedStatement::countParametersSet() const {
  const Impl& d = impl();
  return uint32_t(std::count_if(d.parameters.begin(), d.parameters.end(), [](CKZLBaseType* v) { return v != nullptr; }));
}

// ---------------------------------------------------------------------------------------------
// CJDBCCallableStatement

CJDBCCallableStatement::CJDBCCallableStatement(std::shared_ptr<Impl> impl) : CJDBCPreparedStatement(std::move(impl)) {}
CJDBCCallableStatement::~CJDBCCallableStatement() = default;

void CJDBCCallableStatement::executeSQLStart(unsigned char& hasResult) {
  Impl& d = impl();
  if (d.hasResult && !d.outRegistered) {
    CXStatement error{CKZLString("7501")};
    error.appendMessage(CKZLString(" Parameter 1 is not registered"));
    throw error;
  }
  // The old output goes before the run starts, so after a failed run the getters report that the
  // call has not run, instead of returning the previous result.
  delete d.outValue;
  d.outValue = nullptr;
  CJDBCPreparedStatement::executeSQLStart(hasResult);
}

void CJDBCCallableStatement::executeSQLFinish(int16_t status, unsigned char hasResult) {
  Impl& d = impl();
  // The base step leaves the result set open because the call has columns, so its row can still be
  // read below.
  CJDBCPreparedStatement::executeSQLFinish(status, hasResult);
  // The call's one row holds the result; it becomes the output value in the registered class.
  CJDBCResultSet* rs = d.current;
  // Made in the class registered by now; a later registration does not convert it. A call without
  // "? =" gets a VARCHAR, which outValue() then refuses to give out.
  CKZLBaseType* out = vrnk::krnl::newValueOfType(d.hasResult ? d.outType : int16_t(vrnk::dt::kJdbcVarChar));
  try {
    if (rs && rs->goTo(1)) {
      CKZLBaseType* v = rs->GetColDataObj(1);
      if (!v->isNull()) out->setDataBRL(v);
      if (v->isNull()) out->setNull(1);
    }
  } catch (...) {
    delete out;
    d.closeCurrent();
    throw;
  }
  d.outValue = out;
  // The value read belongs to the result set, so closing has to wait until out has been filled
  // from it.
  d.closeCurrent();
  m_updateCount = kNoCount;
}

void CJDBCCallableStatement::clearParameters() { CJDBCPreparedStatement::clearParameters(); }

uint32_t CJDBCCallableStatement::countParametersSet() const {
  return CJDBCPreparedStatement::countParametersSet() + (impl().outRegistered ? 1u : 0u);
}

// Reports on the value last fetched by a getter, not on the run: outValue() sets the flag at each
// access.
unsigned char CJDBCCallableStatement::wasNull() { return impl().outNull ? 1 : 0; }

void CJDBCCallableStatement::registerOutParameter(const uint16_t& index, const int16_t& sqlType, const uint16_t& digits) {
  Impl& d = impl();
  d.checkOpen();
  if (!d.hasResult || index != 1) {
    CXStatement error{CKZLString("7512")};
    error.appendMessage(CKZLString((" Parameter " + std::to_string(index) +
                                    " cannot be an output parameter: only the result of {? = call f(...)} is")
                                       .c_str()));
    throw error;
  }
  d.outRegistered = true;
  d.outType = sqlType;
  d.outDigits = digits;
}

// The way in for all the getters. A number outside the parameters gives 4002, one that is not the
// registered output 4003, and a call without a result so far 7509. The reference lasts until the
// next run deletes the value.
CKZLBaseType& CJDBCCallableStatement::outValue(uint16_t index) {
  Impl& d = impl();
  d.checkOpen();
  if (index < 1 || index > d.parameterCount) {
    CXRange error{CKZLString("4002")};
    error.appendMessage(CKZLString((" Parameter: " + std::to_string(index)).c_str()));
    throw error;
  }
  if (!d.hasResult || index != 1 || !d.outRegistered) {
    CXRange error{CKZLString("4003")};
    error.appendMessage(CKZLString((" Parameter: " + std::to_string(index)).c_str()));
    throw error;
  }
  if (!d.outValue) refuseStatement("7509", " The call has not run");
  d.outNull = d.outValue->isNull() != 0;
  return *d.outValue;
}

// Goes through the widest integer, so 256 gives 1 although its low byte is 0.
signed char CJDBCCallableStatement::getBoolean(const uint16_t& index) { return outValue(index).getBigInt() != 0 ? 1 : 0; }
signed char CJDBCCallableStatement::getByte(const uint16_t& index) { return outValue(index).getTinyInt(); }
int16_t CJDBCCallableStatement::getShort(const uint16_t& index) { return outValue(index).getSmallInt(); }
int32_t CJDBCCallableStatement::getInt(const uint16_t& index) { return outValue(index).getInteger(); }
int64_t CJDBCCallableStatement::getLong(const uint16_t& index) { return outValue(index).getBigInt(); }
float CJDBCCallableStatement::getFloat(const uint16_t& index) { return outValue(index).getReal(); }
double CJDBCCallableStatement::getDouble(const uint16_t& index) { return outValue(index).getDouble(); }
CKZLString CJDBCCallableStatement::getString(const uint16_t& index) { return outValue(index).getString(); }

// Returns a new object that nothing here keeps, so the caller must delete it. The digits are set
// on that copy and the stored output stays unchanged.
CKZLNumeric* CJDBCCallableStatement::getNumeric(const uint16_t& index, const uint16_t& digits) {
  CKZLBaseType& v = outValue(index);
  if (v.isNull()) return made(new CKZLNumeric("", 1));
  CKZLNumeric* n = made(new CKZLNumeric(v.getNumeric()));
  n->setFractionDigits(int16_t(digits));
  return n;
}

CKZLBinaryType* CJDBCCallableStatement::getBytes(const uint16_t& index) {
  CKZLBaseType& v = outValue(index);
  const CKZLString bytes = v.isNull() ? CKZLString("") : v.getString();
  const uint32_t n = uint32_t(bytes.GetLength());
  const unsigned char null = v.isNull() ? 1 : 0;
  // 255 bytes still fit a VARBINARY value; 256 give a LONGVARBINARY. A null has length 0 and so
  // comes back as a null VARBINARY.
  if (n > 255) return made(new CKZLLongVarBinary(static_cast<const char*>(bytes), n, null));
  return made(new CKZLVarBinary(static_cast<const char*>(bytes), n, null));
}

namespace {
// Shared by the three getters below. The value is converted to text by the given getter and T is
// built from that text; a null skips the conversion. The local text hides the function of that
// name and keeps the characters alive while T is built.
template <class T>
T* dateValue(CKZLBaseType& v, CKZLString (CKZLBaseType::*getter)()) {
  if (v.isNull()) return made(new T("", 1));
  const CKZLString text = (v.*getter)();
  return made(new T(static_cast<const char*>(text), 0));
}
}  // namespace

CKZLDate* CJDBCCallableStatement::getDate(const uint16_t& index) { return dateValue<CKZLDate>(outValue(index), &CKZLBaseType::getDate); }
CKZLTime* CJDBCCallableStatement::getTime(const uint16_t& index) { return dateValue<CKZLTime>(outValue(index), &CKZLBaseType::getTime); }
CKZLTimestamp* CJDBCCallableStatement::getTimestamp(const uint16_t& index) {
  return dateValue<CKZLTimestamp>(outValue(index), &CKZLBaseType::getTimestamp);
}
// A clone, because the next run deletes the stored value while the caller may still hold this one.
CKZLBaseType* CJDBCCallableStatement::getObject(const uint16_t& index) { return made(outValue(index).clone()); }

CKZLDriverSQLParamInfo::CKZLDriverSQLParamInfo(const CKZLDriverSQLParamInfo& other)
    : CKZLObject(other), m_header(other.m_header) {}
CKZLDriverSQLParamInfo::~CKZLDriverSQLParamInfo() = default;
