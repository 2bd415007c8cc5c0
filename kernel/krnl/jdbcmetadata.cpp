// The catalog result set held in memory, its column description, and the database-metadata base
// whose every answer is a refusal: each engine derives it with its own answers.
#include "vrnk/jdbcmetadata.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "vrnk/exceptions.h"

namespace {

// java.sql.Types codes of the cell kinds a catalog result set holds.
constexpr int16_t kTypeBit = -7;
constexpr int16_t kTypeBigInt = -5;
constexpr int16_t kTypeInteger = 4;
constexpr int16_t kTypeSmallInt = 5;

bool isNumber(int16_t type) {
  return type == kTypeBit || type == kTypeBigInt || type == kTypeInteger || type == kTypeSmallInt;
}

}  // namespace

// --- CJDBCDBResultSetMetaData ------------------------------------------------------------------

CJDBCDBResultSetMetaData::CJDBCDBResultSetMetaData(std::vector<Column> columns)
    : m_columns(std::move(columns)) {}

const CJDBCDBResultSetMetaData::Column& CJDBCDBResultSetMetaData::at(uint16_t column) const {
  if (column < 1 || column > m_columns.size()) throw CXResultSet("8004");
  return m_columns[column - 1];
}

unsigned char CJDBCDBResultSetMetaData::isAutoIncrement(const uint16_t& column) const {
  at(column);
  return 0;
}
unsigned char CJDBCDBResultSetMetaData::isCaseSensitive(const uint16_t& column) const {
  return isNumber(at(column).type) ? 0 : 1;
}
unsigned char CJDBCDBResultSetMetaData::isSearchable(const uint16_t& column) const {
  at(column);
  return 0;
}
unsigned char CJDBCDBResultSetMetaData::isCurrency(const uint16_t& column) const {
  at(column);
  return 0;
}
int16_t CJDBCDBResultSetMetaData::isNullable(const uint16_t& column) const {
  return at(column).nullable;
}
unsigned char CJDBCDBResultSetMetaData::isSigned(const uint16_t& column) const {
  const int16_t type = at(column).type;
  return type != kTypeBit && isNumber(type) ? 1 : 0;
}
uint32_t CJDBCDBResultSetMetaData::getColumnDisplaySize(const uint16_t& column) const {
  switch (at(column).type) {
    case kTypeBit: return 1;
    case kTypeSmallInt: return 6;
    case kTypeInteger: return 11;
    case kTypeBigInt: return 20;
    default: return 128;
  }
}
CKZLString CJDBCDBResultSetMetaData::getColumnLabel(const uint16_t& column) const {
  return at(column).name;
}
CKZLString CJDBCDBResultSetMetaData::getColumnName(const uint16_t& column) const {
  return at(column).name;
}
CKZLString CJDBCDBResultSetMetaData::getSchemaName(const uint16_t& column) const {
  at(column);
  return CKZLString();
}
uint16_t CJDBCDBResultSetMetaData::getPrecision(const uint16_t& column) const {
  switch (at(column).type) {
    case kTypeBit: return 1;
    case kTypeSmallInt: return 5;
    case kTypeInteger: return 10;
    case kTypeBigInt: return 19;
    default: return 128;
  }
}
uint16_t CJDBCDBResultSetMetaData::getScale(const uint16_t& column) const {
  at(column);
  return 0;
}
CKZLString CJDBCDBResultSetMetaData::getTableName(const uint16_t& column) const {
  at(column);
  return CKZLString();
}
CKZLString CJDBCDBResultSetMetaData::getCatalogName(const uint16_t& column) const {
  at(column);
  return CKZLString();
}
int16_t CJDBCDBResultSetMetaData::getColumnType(const uint16_t& column) const {
  return at(column).type;
}
CKZLString CJDBCDBResultSetMetaData::getColumnTypeName(const uint16_t& column) const {
  return at(column).typeName;
}
unsigned char CJDBCDBResultSetMetaData::isReadOnly(const uint16_t& column) const {
  at(column);
  return 1;
}
unsigned char CJDBCDBResultSetMetaData::isWriteable(const uint16_t& column) const {
  at(column);
  return 0;
}
unsigned char CJDBCDBResultSetMetaData::isDefinitelyWritable(const uint16_t& column) const {
  at(column);
  return 0;
}

uint16_t CJDBCDBResultSetMetaData::findColumn(const CKZLString& label) const {
  for (size_t i = 0; i < m_columns.size(); ++i) {
    if (m_columns[i].name.CompareNoCase(label) == 0) return uint16_t(i + 1);
  }
  return 0;
}

// --- CJDBCDatabaseResultSet --------------------------------------------------------------------

CJDBCDatabaseResultSet::CJDBCDatabaseResultSet(
    std::vector<CJDBCDBResultSetMetaData::Column> columns)
    : m_metaData(std::move(columns)) {}

CJDBCDatabaseResultSet::~CJDBCDatabaseResultSet() { close(); }

void CJDBCDatabaseResultSet::finishRow() {
  if (!m_rows.empty() && m_rows.back().size() != m_metaData.getColumnCount()) {
    throw CXResultSet("8007");
  }
}

void CJDBCDatabaseResultSet::beginRow() {
  finishRow();
  m_rows.emplace_back();
  m_rows.back().reserve(m_metaData.getColumnCount());
}

CKZLBaseType* CJDBCDatabaseResultSet::newValue(int16_t type) const {
  switch (type) {
    case kTypeBit: return new CKZLBit();
    case kTypeSmallInt: return new CKZLSmallInt();
    case kTypeInteger: return new CKZLInteger();
    case kTypeBigInt: return new CKZLBigInt();
    default: return new CKZLVarChar();
  }
}

uint16_t CJDBCDatabaseResultSet::nextColumn() const {
  if (m_rows.empty() || m_rows.back().size() >= m_metaData.getColumnCount()) {
    throw CXResultSet("8007");
  }
  return uint16_t(m_rows.back().size() + 1);
}

void CJDBCDatabaseResultSet::addValue(CKZLBaseType* value) {
  std::unique_ptr<CKZLBaseType> owned(value);
  if (!value) throw CXMemory("1502");
  nextColumn();
  m_rows.back().push_back(owned.release());
}

void CJDBCDatabaseResultSet::addText(const CKZLString& text) {
  if (isNumber(m_metaData.getColumnType(nextColumn()))) throw CXResultSet("8007");
  addValue(new CKZLVarChar(text));
}

void CJDBCDatabaseResultSet::addText(const char* text) {
  if (!text) {
    addNull();
    return;
  }
  addText(CKZLString(text));
}

void CJDBCDatabaseResultSet::addInt(int64_t value) {
  switch (m_metaData.getColumnType(nextColumn())) {
    case kTypeBit: addValue(new CKZLBit(int8_t(value != 0))); break;
    case kTypeSmallInt: addValue(new CKZLSmallInt(int16_t(value))); break;
    case kTypeInteger: addValue(new CKZLInteger(int32_t(value))); break;
    case kTypeBigInt: addValue(new CKZLBigInt(value)); break;
    default: throw CXResultSet("8007");
  }
}

void CJDBCDatabaseResultSet::addBool(bool value) { addInt(value ? 1 : 0); }

void CJDBCDatabaseResultSet::addNull() {
  std::unique_ptr<CKZLBaseType> value(newValue(m_metaData.getColumnType(nextColumn())));
  if (!value) throw CXMemory("1502");
  value->setNull(1);
  addValue(value.release());
}

namespace {

// NULL first, numbers by value, texts in unsigned byte order.
int compareCells(CKZLBaseType* a, CKZLBaseType* b, int16_t type) {
  const bool an = a->isNull(), bn = b->isNull();
  if (an || bn) return int(bn) - int(an);
  if (isNumber(type)) {
    const int64_t x = a->getBigInt(), y = b->getBigInt();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  const CKZLString x = a->getString(), y = b->getString();
  return std::strcmp(x, y) < 0 ? -1 : std::strcmp(x, y) > 0 ? 1 : 0;
}

}  // namespace

void CJDBCDatabaseResultSet::sortBy(const std::vector<uint16_t>& columns) {
  finishRow();
  for (uint16_t c : columns) m_metaData.getColumnType(c);  // each must name a column
  std::stable_sort(m_rows.begin(), m_rows.end(),
                   [&](const std::vector<CKZLBaseType*>& a, const std::vector<CKZLBaseType*>& b) {
                     for (uint16_t c : columns) {
                       const int r = compareCells(a[c - 1], b[c - 1], m_metaData.getColumnType(c));
                       if (r) return r < 0;
                     }
                     return false;
                   });
}

unsigned char CJDBCDatabaseResultSet::next() {
  if (m_closed) return 0;
  if (m_current <= getRowCount()) ++m_current;
  return m_current <= getRowCount() ? 1 : 0;
}

unsigned char CJDBCDatabaseResultSet::goTo(int32_t row) {
  if (m_closed || row < 1 || row > getRowCount()) {
    m_current = 0;
    return 0;
  }
  m_current = row;
  return 1;
}

CKZLBaseType* CJDBCDatabaseResultSet::GetColDataObj(const uint16_t& column) {
  if (m_closed) throw CXResultSet("8002");
  if (m_current < 1 || m_current > getRowCount()) throw CXResultSet("8006");
  if (column < 1 || column > m_metaData.getColumnCount()) throw CXResultSet("8004");
  CKZLBaseType* value = m_rows[size_t(m_current - 1)][column - 1];
  m_wasNull = value->isNull();
  return value;
}

void CJDBCDatabaseResultSet::close() {
  for (auto& row : m_rows) {
    for (CKZLBaseType* value : row) delete value;
  }
  m_rows.clear();
  m_current = 0;
  m_closed = 1;
}

// --- CJDBCDatabaseMetaData: the refusing base ---------------------------------------------------

CJDBCDatabaseMetaData::CJDBCDatabaseMetaData() = default;
CJDBCDatabaseMetaData::~CJDBCDatabaseMetaData() = default;

namespace {
[[noreturn]] void refuse() { throw CXNoSupport("1007"); }
}  // namespace

#define VRNK_REFUSE(Result, Name) \
  Result CJDBCDatabaseMetaData::Name() { refuse(); }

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
