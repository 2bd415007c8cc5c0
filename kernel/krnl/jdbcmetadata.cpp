// The catalog result sets (rows the kernel computed, read as a JDBC result set reads a query's)
// and the database-metadata base whose every answer is a refusal: each engine derives it with
// its own answers.
#include "vrnk/jdbcmetadata.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "enginerows.h"
#include "jdbcimpl.h"
#include "vrnk/exceptions.h"
#include "vrnk/valuetypes.h"

namespace vrnk::krnl {

// Replays rows that were computed beforehand through the same statement and cursor interface a
// query uses, so the result set code needs no special case for them. Both lists are taken over by
// move, and the cells stay here for the object's whole life, because bytes() and value() hand out
// views into them.
EngineRows::EngineRows(std::vector<EngineColumn> columns, std::vector<Row> rows)
    : m_columns(std::move(columns)), m_rows(std::move(rows)) {}

EngineRows::~EngineRows() = default;

namespace {
// Computed rows have no statement parameters, so whatever index a bind call names is out of range.
// Marked noreturn because it leaves only by the exception.
[[noreturn]] void noParameter() { throw CXRange("4002"); }
}  // namespace

// The bind calls are refused instead of ignored, so a caller that tries to filter these rows by a
// parameter gets an error and not the unfiltered rows.
void EngineRows::bindNull(int) { noParameter(); }
void EngineRows::bindText(int, const std::string&) { noParameter(); }
void EngineRows::bindInt64(int, int64_t) { noParameter(); }
void EngineRows::bindDouble(int, double) { noParameter(); }
void EngineRows::bindBytes(int, const void*, int) { noParameter(); }

// The object is its own cursor, so a second call rewinds the cursor handed out earlier.
// Impl::start relies on this when a move goes back before the window: the rows are still held here
// and come out again in the same order.
EngineCursor& EngineRows::execute() {
  m_current = 0;
  // Without this flag next() could not tell "before row 0" from "on row 0", as m_current is 0 in
  // both.
  m_started = false;
  return *this;
}

// The first call after execute() stands on row 0 and later calls step by one. With two rows the
// answers are true, true, false, and m_current then rests at 2, so further calls keep answering
// false without counting on. With no rows the first call already answers false.
bool EngineRows::next() {
  if (!m_started) {
    m_started = true;
    m_current = 0;
  } else if (m_current < m_rows.size()) {
    ++m_current;
  }
  return m_current < m_rows.size();
}

// A NULL and an empty text both come back as an empty string; a caller that must tell them apart
// has to look at the storage. Integers are written in decimal.
std::string EngineRows::text(int column) const {
  const Cell& c = cell(column);
  switch (c.storage) {
    case Storage::Null: return std::string();
    case Storage::Integer: return std::to_string(c.integer);
    default: return c.text;
  }
}

// The view points into the cell's own string and is valid only as long as the rows are. An integer
// cell gives an empty view, because its decimal text would be a temporary; text() makes that one.
std::string_view EngineRows::bytes(int column) const {
  const Cell& c = cell(column);
  return c.storage == Storage::Text ? std::string_view(c.text) : std::string_view();
}

// Fills every field whatever the storage, so an EngineValue reused from row to row keeps nothing
// of the cell before. The bytes are a view into the row, not a copy; Impl::fetch copies them into
// its window.
void EngineRows::value(int column, EngineValue& out) const {
  const Cell& c = cell(column);
  out.storage = c.storage;
  out.i = c.integer;
  out.d = double(c.integer);
  out.bytes = c.storage == Storage::Text ? std::string_view(c.text) : std::string_view();
}

}  // namespace vrnk::krnl

using vrnk::krnl::ColClass;
using vrnk::krnl::EngineRows;
using vrnk::krnl::Storage;

// --- CJDBCDatabaseResultSet ---------------------------------------------------------------------

CJDBCDatabaseResultSet::CJDBCDatabaseResultSet(std::shared_ptr<Impl> impl)
    : CJDBCResultSet(std::move(impl)) {}

CJDBCDatabaseResultSet::~CJDBCDatabaseResultSet() = default;

// --- CJDBCCatalogRows ---------------------------------------------------------------------------

struct CJDBCCatalogRows::State {
  // Fixed at construction. Their number is the cell count a row must reach, and their order
  // decides which kind the next cell is checked against.
  std::vector<Column> columns;
  // The last row is the one being filled; the rows before it are known to be complete, because
  // beginRow checks the last one before it adds another.
  std::vector<EngineRows::Row> rows;
};

// The state is a plain owning pointer, freed in the destructor. A result set made by release()
// does not depend on it, since release() moves the rows out and copies the labels.
CJDBCCatalogRows::CJDBCCatalogRows(std::vector<Column> columns) : m_state(new State) {
  m_state->columns = std::move(columns);
}

CJDBCCatalogRows::~CJDBCCatalogRows() { delete m_state; }

namespace {

// Checks only the last row, which is enough because each earlier one was checked when its
// successor was begun. In practice it catches short rows, as nextKind already refuses a cell too
// many: with three columns, a last row of two cells raises 8007. No rows at all passes.
void finishRow(const std::vector<CJDBCCatalogRows::Column>& columns,
               const std::vector<EngineRows::Row>& rows) {
  if (!rows.empty() && rows.back().size() != columns.size()) throw CXResultSet("8007");
}

}  // namespace

void CJDBCCatalogRows::beginRow() {
  // Must run before the new row is added; afterwards back() would be the new empty row and the
  // short one would go unnoticed.
  finishRow(m_state->columns, m_state->rows);
  m_state->rows.emplace_back();
  m_state->rows.back().reserve(m_state->columns.size());
}

namespace {

// The kind of the column the next cell of the row being built goes to.
CJDBCCatalogRows::Kind nextKind(const std::vector<CJDBCCatalogRows::Column>& columns,
                                const std::vector<EngineRows::Row>& rows) {
  // The cells already in the row give the index of the next column: with two cells present the
  // next one belongs to columns[2]. Emptiness is tested first because back() on an empty list is
  // undefined; it means a cell was added before beginRow.
  if (rows.empty() || rows.back().size() >= columns.size()) throw CXResultSet("8007");
  return columns[rows.back().size()].kind;
}

}  // namespace

// A null pointer becomes a NULL cell, while an empty string stays a text of length 0. The text is
// copied up to its terminating zero, so the caller may free it afterwards.
void CJDBCCatalogRows::addText(const char* text) {
  if (!text) {
    addNull();
    return;
  }
  if (nextKind(m_state->columns, m_state->rows) != kText) throw CXResultSet("8007");
  EngineRows::Cell c;
  c.storage = Storage::Text;
  c.text = text;
  m_state->rows.back().push_back(std::move(c));
}

// Every kind but text takes an integer and stores it the same way; the difference between bit,
// small and big columns is made only in release(), through the column's class.
void CJDBCCatalogRows::addInt(int64_t value) {
  if (nextKind(m_state->columns, m_state->rows) == kText) throw CXResultSet("8007");
  EngineRows::Cell c;
  c.storage = Storage::Integer;
  c.integer = value;
  m_state->rows.back().push_back(std::move(c));
}

void CJDBCCatalogRows::addBool(bool value) { addInt(value ? 1 : 0); }

// Any column takes a NULL, so nextKind is called only for its checks that a row is open and has
// room; the kind it returns is dropped.
void CJDBCCatalogRows::addNull() {
  nextKind(m_state->columns, m_state->rows);
  m_state->rows.back().emplace_back();
}

// Counts the row still being filled as well, and is 0 again after release().
int32_t CJDBCCatalogRows::getRowCount() const { return int32_t(m_state->rows.size()); }

namespace {

// NULL first, numbers by value, texts in unsigned byte order.
int compareCells(const EngineRows::Cell& a, const EngineRows::Cell& b) {
  const bool an = a.storage == Storage::Null, bn = b.storage == Storage::Null;
  // With only a NULL this is 0 - 1 = -1, which puts a first; with only b NULL it is 1, and with
  // both NULL 0, so two NULLs count as equal.
  if (an || bn) return int(bn) - int(an);
  // Looking at a's storage is enough: addText and addInt keep each column to one storage besides
  // NULL, and both cells come from the same column.
  if (a.storage == Storage::Integer) return a.integer < b.integer ? -1 : a.integer > b.integer;
  return a.text.compare(b.text) < 0 ? -1 : a.text.compare(b.text) > 0;
}

}  // namespace

// Column numbers count from 1 and the first listed weighs most: {2, 1} orders by the second column
// and uses the first to break ties. Rows equal in all listed columns keep the order they were
// added in, so an empty list changes nothing.
void CJDBCCatalogRows::sortBy(const std::vector<uint16_t>& columns) {
  // The comparison indexes every row without a bounds check, so a short last row must be refused
  // here. After sorting it might no longer be the last, and finishRow would miss it.
  finishRow(m_state->columns, m_state->rows);
  for (uint16_t c : columns) {
    // All numbers are checked before the sort starts, so the comparison itself never meets a bad
    // one and a refusal leaves the rows in their old order.
    if (c < 1 || c > m_state->columns.size()) throw CXResultSet("8004");
  }
  std::stable_sort(m_state->rows.begin(), m_state->rows.end(),
                   [&](const EngineRows::Row& a, const EngineRows::Row& b) {
                     for (uint16_t c : columns) {
                       const int r = compareCells(a[c - 1], b[c - 1]);
                       if (r) return r < 0;
                     }
                     // Equal rows must answer false both ways round, as std::stable_sort requires
                     // a strict ordering.
                     return false;
                   });
}

// Describes the columns, moves the rows into an EngineRows and wires a result set around it, which
// passes to the caller. The text widths are measured from the rows, so that loop has to come
// before the move. The column list is only read, so the builder can be filled again afterwards,
// starting from no rows.
CJDBCDatabaseResultSet* CJDBCCatalogRows::release() {
  finishRow(m_state->columns, m_state->rows);
  const size_t n = m_state->columns.size();
  auto columns = std::make_shared<CJDBCResultSetMetaData::Columns>();
  std::vector<vrnk::krnl::EngineColumn> engineColumns;
  for (size_t i = 0; i < n; ++i) {
    vrnk::krnl::EngineColumn e;
    e.label = m_state->columns[i].label;
    vrnk::krnl::ColumnInfo info;
    info.engine = e;
    switch (m_state->columns[i].kind) {
      case kText: {
        // A text column is as wide as its longest value.
        size_t longest = 1;
        // Counts bytes, not characters. A NULL cell has an empty text and adds nothing, and the
        // start value of 1 keeps a column without rows or with only empty values from having width
        // 0.
        for (const auto& row : m_state->rows) longest = std::max(longest, row[i].text.size());
        vrnk::krnl::setColumnClass(info, ColClass::VarChar);
        // Precision has 16 bits, so the width is capped first: a text of 70000 bytes is described
        // as 65535, where a bare cast would give 4464. Only the description is capped; the stored
        // text keeps its length.
        info.length = uint32_t(std::min<size_t>(longest, 0xFFFF));
        info.precision = uint16_t(info.length);
        break;
      }
      // The number kinds need no measuring, because setColumnClass gives each a fixed precision.
      case kBit: vrnk::krnl::setColumnClass(info, ColClass::Bit); break;
      case kSmallInt: vrnk::krnl::setColumnClass(info, ColClass::SmallInt); break;
      case kInteger: vrnk::krnl::setColumnClass(info, ColClass::Integer); break;
      case kBigInt: vrnk::krnl::setColumnClass(info, ColClass::BigInt); break;
    }
    // Both lists grow in the same pass, so entry i of the metadata and entry i of the engine's
    // columns describe the same cell of a row.
    columns->columns.push_back(info);
    engineColumns.push_back(e);
  }
  auto statement = std::make_shared<EngineRows>(std::move(engineColumns), std::move(m_state->rows));
  // A moved-from vector is valid but its content is unspecified; clearing it makes getRowCount 0
  // and lets the next beginRow pass finishRow.
  m_state->rows.clear();
  auto impl = std::make_shared<CJDBCResultSet::Impl>();
  impl->statement = statement;
  impl->columns = columns;
  // One flag per column, telling whether the tuple already holds the current row's value; 0 means
  // still to be built.
  impl->built.assign(n, 0);
  // Runs the statement and reads the first row into the window, so statement and columns must be
  // set by now. No row is current yet; that takes the first next().
  impl->start();
  // Has to be set before the result set is constructed, because that constructor copies the
  // pointer. Impl owns the object and deletes it.
  impl->metaData = vrnk::dt::made(new CJDBCResultSetMetaData(columns));
  CJDBCDatabaseResultSet* rs = vrnk::dt::made(new CJDBCDatabaseResultSet(impl));
  // The result set gets a plain pointer here; ownership stays with impl->statement.
  rs->setCursor(statement.get());
  return rs;
}

// --- CJDBCDatabaseMetaData: the refusing base ---------------------------------------------------

CJDBCDatabaseMetaData::CJDBCDatabaseMetaData() = default;
CJDBCDatabaseMetaData::~CJDBCDatabaseMetaData() = default;

namespace {
// Being noreturn, it lets the functions below have a result type without a return statement.
[[noreturn]] void refuse() { throw CXNoSupport("1007"); }
}  // namespace

// Makes only functions without parameters, so the overloads that take arguments are written out by
// hand between the entries and after the list.
#define VRNK_REFUSE(Result, Name) \
  Result CJDBCDatabaseMetaData::Name() { refuse(); }

// A derived class that leaves one of these out gets an exception at the call, not a 0 or an empty
// string that would pass for a real answer.
VRNK_REFUSE(unsigned char, allProceduresAreCallable)
VRNK_REFUSE(unsigned char, allTablesAreSelectable)
VRNK_REFUSE(CKZLString, getURL)
VRNK_REFUSE(CKZLString, getUserName)
VRNK_REFUSE(unsigned char, isReadOnly)
VRNK_REFUSE(unsigned char, nullsAreSortedHigh)
VRNK_REFUSE(unsigned char, nullsAreSortedLow)
VRNK_REFUSE(unsigned char, nullsAreSortedAtStart)
VRNK_REFUSE(unsigned char, nullsAreSortedAtEnd)
VRNK_REFUSE(CKZLString, getDatabaseProductName)
VRNK_REFUSE(CKZLString, getDatabaseProductVersion)
VRNK_REFUSE(CKZLString, getDriverName)
VRNK_REFUSE(CKZLString, getDriverVersion)
VRNK_REFUSE(int16_t, getDriverMajorVersion)
VRNK_REFUSE(int16_t, getDriverMinorVersion)
VRNK_REFUSE(unsigned char, usesLocalFiles)
VRNK_REFUSE(unsigned char, usesLocalFilePerTable)
VRNK_REFUSE(unsigned char, supportsMixedCaseIdentifiers)
VRNK_REFUSE(unsigned char, storesUpperCaseIdentifiers)
VRNK_REFUSE(unsigned char, storesLowerCaseIdentifiers)
VRNK_REFUSE(unsigned char, storesMixedCaseIdentifiers)
VRNK_REFUSE(unsigned char, supportsMixedCaseQuotedIdentifiers)
VRNK_REFUSE(unsigned char, storesUpperCaseQuotedIdentifiers)
VRNK_REFUSE(unsigned char, storesLowerCaseQuotedIdentifiers)
VRNK_REFUSE(unsigned char, storesMixedCaseQuotedIdentifiers)
VRNK_REFUSE(CKZLString, getIdentifierQuoteString)
VRNK_REFUSE(CKZLString, getSQLKeywords)
VRNK_REFUSE(CKZLString, getNumericFunctions)
VRNK_REFUSE(CKZLString, getStringFunctions)
VRNK_REFUSE(CKZLString, getSystemFunctions)
VRNK_REFUSE(CKZLString, getTimeDateFunctions)
VRNK_REFUSE(CKZLString, getSearchStringEscape)
VRNK_REFUSE(CKZLString, getExtraNameCharacters)
VRNK_REFUSE(unsigned char, supportsAlterTableWithAddColumn)
VRNK_REFUSE(unsigned char, supportsAlterTableWithDropColumn)
VRNK_REFUSE(unsigned char, supportsColumnAliasing)
VRNK_REFUSE(unsigned char, nullPlusNonNullIsNull)
VRNK_REFUSE(unsigned char, supportsConvert)
unsigned char CJDBCDatabaseMetaData::supportsConvert(int16_t, int16_t) { refuse(); }
VRNK_REFUSE(unsigned char, supportsTableCorrelationNames)
VRNK_REFUSE(unsigned char, supportsDifferentTableCorrelationNames)
VRNK_REFUSE(unsigned char, supportsExpressionsInOrderBy)
VRNK_REFUSE(unsigned char, supportsOrderByUnrelated)
VRNK_REFUSE(unsigned char, supportsGroupBy)
VRNK_REFUSE(unsigned char, supportsGroupByUnrelated)
VRNK_REFUSE(unsigned char, supportsGroupByBeyondSelect)
VRNK_REFUSE(unsigned char, supportsLikeEscapeClause)
VRNK_REFUSE(unsigned char, supportsMultipleResultSets)
VRNK_REFUSE(unsigned char, supportsMultipleTransactions)
VRNK_REFUSE(unsigned char, supportsNonNullableColumns)
VRNK_REFUSE(unsigned char, supportsMinimumSQLGrammar)
VRNK_REFUSE(unsigned char, supportsCoreSQLGrammar)
VRNK_REFUSE(unsigned char, supportsExtendedSQLGrammar)
VRNK_REFUSE(unsigned char, supportsIntegrityEnhancementFacility)
VRNK_REFUSE(unsigned char, supportsOuterJoins)
VRNK_REFUSE(unsigned char, supportsFullOuterJoins)
VRNK_REFUSE(unsigned char, supportsLimitedOuterJoins)
VRNK_REFUSE(CKZLString, getSchemaTerm)
VRNK_REFUSE(CKZLString, getProcedureTerm)
VRNK_REFUSE(CKZLString, getCatalogTerm)
VRNK_REFUSE(unsigned char, isCatalogAtStart)
VRNK_REFUSE(CKZLString, getCatalogSeparator)
VRNK_REFUSE(unsigned char, supportsSchemasInDataManipulation)
VRNK_REFUSE(unsigned char, supportsSchemasInProcedureCalls)
VRNK_REFUSE(unsigned char, supportsSchemasInTableDefinitions)
VRNK_REFUSE(unsigned char, supportsSchemasInIndexDefinitions)
VRNK_REFUSE(unsigned char, supportsSchemasInPrivilegeDefinitions)
VRNK_REFUSE(unsigned char, supportsCatalogsInDataManipulation)
VRNK_REFUSE(unsigned char, supportsCatalogsInProcedureCalls)
VRNK_REFUSE(unsigned char, supportsCatalogsInTableDefinitions)
VRNK_REFUSE(unsigned char, supportsCatalogsInIndexDefinitions)
VRNK_REFUSE(unsigned char, supportsCatalogsInPrivilegeDefinitions)
VRNK_REFUSE(unsigned char, supportsPositionedDelete)
VRNK_REFUSE(unsigned char, supportsPositionedUpdate)
VRNK_REFUSE(unsigned char, supportsSelectForUpdate)
VRNK_REFUSE(unsigned char, supportsStoredProcedures)
VRNK_REFUSE(unsigned char, supportsSubqueriesInComparisons)
VRNK_REFUSE(unsigned char, supportsSubqueriesInExists)
VRNK_REFUSE(unsigned char, supportsSubqueriesInIns)
VRNK_REFUSE(unsigned char, supportsSubqueriesInQuantifieds)
VRNK_REFUSE(unsigned char, supportsCorrelatedSubqueries)
VRNK_REFUSE(unsigned char, supportsUnion)
VRNK_REFUSE(unsigned char, supportsUnionAll)
VRNK_REFUSE(unsigned char, supportsOpenCursorsAcrossCommit)
VRNK_REFUSE(unsigned char, supportsOpenCursorsAcrossRollback)
VRNK_REFUSE(unsigned char, supportsOpenStatementsAcrossCommit)
VRNK_REFUSE(unsigned char, supportsOpenStatementsAcrossRollback)
VRNK_REFUSE(int32_t, getMaxBinaryLiteralLength)
VRNK_REFUSE(int32_t, getMaxCharLiteralLength)
VRNK_REFUSE(uint16_t, getMaxColumnNameLength)
VRNK_REFUSE(uint16_t, getMaxColumnsInGroupBy)
VRNK_REFUSE(uint16_t, getMaxColumnsInIndex)
VRNK_REFUSE(uint16_t, getMaxColumnsInOrderBy)
VRNK_REFUSE(uint16_t, getMaxColumnsInSelect)
VRNK_REFUSE(uint16_t, getMaxColumnsInTable)
VRNK_REFUSE(uint16_t, getMaxConnections)
VRNK_REFUSE(uint16_t, getMaxCursorNameLength)
VRNK_REFUSE(uint16_t, getMaxIndexLength)
VRNK_REFUSE(uint16_t, getMaxSchemaNameLength)
VRNK_REFUSE(uint16_t, getMaxProcedureNameLength)
VRNK_REFUSE(uint16_t, getMaxCatalogNameLength)
VRNK_REFUSE(uint16_t, getMaxRowSize)
VRNK_REFUSE(unsigned char, doesMaxRowSizeIncludeBlobs)
VRNK_REFUSE(uint16_t, getMaxStatementLength)
VRNK_REFUSE(uint16_t, getMaxStatements)
VRNK_REFUSE(uint16_t, getMaxTableNameLength)
VRNK_REFUSE(uint16_t, getMaxTablesInSelect)
VRNK_REFUSE(uint16_t, getMaxUserNameLength)
VRNK_REFUSE(int32_t, getDefaultTransactionIsolation)
VRNK_REFUSE(unsigned char, supportsTransactions)
unsigned char CJDBCDatabaseMetaData::supportsTransactionIsolationLevel(int16_t) { refuse(); }
VRNK_REFUSE(unsigned char, supportsDataDefinitionAndDataManipulationTransactions)
VRNK_REFUSE(unsigned char, supportsDataManipulationTransactionsOnly)
VRNK_REFUSE(unsigned char, dataDefinitionCausesTransactionCommit)
VRNK_REFUSE(unsigned char, dataDefinitionIgnoredInTransactions)
VRNK_REFUSE(unsigned char, supportsANSI92EntryLevelSQL)
VRNK_REFUSE(unsigned char, supportsANSI92IntermediateLevelSQL)
VRNK_REFUSE(unsigned char, supportsANSI92FullLevelSQL)
VRNK_REFUSE(CJDBCDatabaseResultSet*, getSchemas)
VRNK_REFUSE(CJDBCDatabaseResultSet*, getCatalogs)
VRNK_REFUSE(CJDBCDatabaseResultSet*, getTableTypes)
VRNK_REFUSE(CJDBCDatabaseResultSet*, getTypeInfo)

#undef VRNK_REFUSE

using S = const CKZLString&;
// The parameters are unnamed because nothing looks at them: any pattern, even one that would match
// no procedure, gets the same 1007 and not an empty result set.
CJDBCDatabaseResultSet* CJDBCDatabaseMetaData::getProcedures(S, S, S) { refuse(); }
CJDBCDatabaseResultSet* CJDBCDatabaseMetaData::getProcedureColumns(S, S, S, S) { refuse(); }
CJDBCDatabaseResultSet* CJDBCDatabaseMetaData::getTables(S, S, S, const CKZLSuperstring&) {
  refuse();
}
CJDBCDatabaseResultSet* CJDBCDatabaseMetaData::getColumns(S, S, S, S) { refuse(); }
CJDBCDatabaseResultSet* CJDBCDatabaseMetaData::getColumnPrivileges(S, S, S, S) { refuse(); }
CJDBCDatabaseResultSet* CJDBCDatabaseMetaData::getTablePrivileges(S, S, S) { refuse(); }
CJDBCDatabaseResultSet* CJDBCDatabaseMetaData::getBestRowIdentifier(S, S, S, int16_t,
                                                                    unsigned char) {
  refuse();
}
CJDBCDatabaseResultSet* CJDBCDatabaseMetaData::getVersionColumns(S, S, S) { refuse(); }
CJDBCDatabaseResultSet* CJDBCDatabaseMetaData::getPrimaryKeys(S, S, S) { refuse(); }
CJDBCDatabaseResultSet* CJDBCDatabaseMetaData::getImportedKeys(S, S, S) { refuse(); }
CJDBCDatabaseResultSet* CJDBCDatabaseMetaData::getExportedKeys(S, S, S) { refuse(); }
CJDBCDatabaseResultSet* CJDBCDatabaseMetaData::getCrossReference(S, S, S, S, S, S) { refuse(); }
CJDBCDatabaseResultSet* CJDBCDatabaseMetaData::getIndexInfo(S, S, S, unsigned char,
                                                            unsigned char) {
  refuse();
}
