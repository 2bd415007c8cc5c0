// The JDBC database metadata of one open connection (CJDBCDatabaseMetaData) and the result sets
// its catalog queries return (CJDBCDatabaseResultSet, with CJDBCDBResultSetMetaData describing
// their columns).
//
// A catalog result set holds all of its rows in memory: it is complete when the query returns and
// never touches the connection again, so it stays valid after the connection and the metadata
// object are gone. Rows and columns count from 1.
//
// CJDBCDatabaseMetaData answers every question by raising CXNoSupport "1007"; each engine derives
// the class and gives its own answers (the embedded engine's are in libvrnkkrnl.so). Result sets
// the catalog queries return belong to the caller.
//
// Not locked: one connection's objects are used by one request at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "vrnk/export.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlstring.h"
#include "vrnk/superstring.h"
#include "vrnk/valuetypes.h"

// The column description of a catalog result set, with the answers of the metadata order.
class VRNK_EXPORT CJDBCDBResultSetMetaData : public CKZLObject {
 public:
  struct Column {
    CKZLString name;
    int16_t type;        // java.sql.Types code
    CKZLString typeName;
    int16_t nullable;    // 0 no nulls, 1 nullable
  };

  CJDBCDBResultSetMetaData() = default;
  explicit CJDBCDBResultSetMetaData(std::vector<Column> columns);

  uint16_t getColumnCount() const { return uint16_t(m_columns.size()); }
  // Each question raises CXResultSet "8004" for a column outside 1..count.
  unsigned char isAutoIncrement(const uint16_t& column) const;
  unsigned char isCaseSensitive(const uint16_t& column) const;
  unsigned char isSearchable(const uint16_t& column) const;
  unsigned char isCurrency(const uint16_t& column) const;
  int16_t isNullable(const uint16_t& column) const;
  unsigned char isSigned(const uint16_t& column) const;
  uint32_t getColumnDisplaySize(const uint16_t& column) const;
  CKZLString getColumnLabel(const uint16_t& column) const;
  CKZLString getColumnName(const uint16_t& column) const;
  CKZLString getSchemaName(const uint16_t& column) const;
  uint16_t getPrecision(const uint16_t& column) const;
  uint16_t getScale(const uint16_t& column) const;
  CKZLString getTableName(const uint16_t& column) const;
  CKZLString getCatalogName(const uint16_t& column) const;
  int16_t getColumnType(const uint16_t& column) const;
  CKZLString getColumnTypeName(const uint16_t& column) const;
  unsigned char isReadOnly(const uint16_t& column) const;
  unsigned char isWriteable(const uint16_t& column) const;
  unsigned char isDefinitelyWritable(const uint16_t& column) const;

  // The index of a column label (1-based, ignoring case); 0 when none has it.
  uint16_t findColumn(const CKZLString& label) const;

 private:
  const Column& at(uint16_t column) const;

  std::vector<Column> m_columns;
};

// The rows of a catalog query, in memory, with a cursor. The value objects belong to the result
// set; a cell of NULL is a value of the column's type with its NULL flag set.
class VRNK_EXPORT CJDBCDatabaseResultSet : public CKZLObject {
 public:
  explicit CJDBCDatabaseResultSet(std::vector<CJDBCDBResultSetMetaData::Column> columns);
  ~CJDBCDatabaseResultSet() override;
  CJDBCDatabaseResultSet(const CJDBCDatabaseResultSet&) = delete;
  CJDBCDatabaseResultSet& operator=(const CJDBCDatabaseResultSet&) = delete;

  // Building, before the result set is handed out: a row is begun, then one cell per column in
  // column order (CXResultSet "8007" for a cell past the last column or a row left short).
  void beginRow();
  void addText(const CKZLString& text);
  void addText(const char* text);  // null: NULL
  void addInt(int64_t value);
  void addBool(bool value);
  void addNull();
  // Sorts the rows by the given columns (1-based), ascending, NULL first, texts in byte order.
  void sortBy(const std::vector<uint16_t>& columns);

  CJDBCDBResultSetMetaData* getMetaData() { return &m_metaData; }
  int32_t getRowCount() const { return int32_t(m_rows.size()); }

  // Cursor: rows from 1; 0 before the first. next moves on (false past the last row, which it
  // stays after); goTo makes a row current (false, and no row current, outside 1..count).
  unsigned char next();
  unsigned char goTo(int32_t row);
  int32_t getRowNumber() const { return m_current; }
  // The value of a column of the current row (the result set's): CXResultSet "8006" without a
  // current row, "8004" for a column outside 1..count, "8002" once closed.
  CKZLBaseType* GetColDataObj(const uint16_t& column);
  // Whether the last value GetColDataObj gave was NULL.
  unsigned char wasNull() const { return m_wasNull; }
  // Frees the rows; the column description stays. Later cursor moves answer false.
  void close();
  unsigned char isClosed() const { return m_closed; }

 private:
  void finishRow();
  // The column the next cell of the row being built goes to (CXResultSet "8007" when none).
  uint16_t nextColumn() const;
  void addValue(CKZLBaseType* value);
  CKZLBaseType* newValue(int16_t type) const;

  CJDBCDBResultSetMetaData m_metaData;
  std::vector<std::vector<CKZLBaseType*>> m_rows;  // owned
  int32_t m_current = 0;
  unsigned char m_wasNull = 0;
  unsigned char m_closed = 0;
};

class VRNK_EXPORT CJDBCDatabaseMetaData : public virtual CKZLObject {
 public:
  CJDBCDatabaseMetaData();
  ~CJDBCDatabaseMetaData() override;
  CJDBCDatabaseMetaData(const CJDBCDatabaseMetaData&) = delete;
  CJDBCDatabaseMetaData& operator=(const CJDBCDatabaseMetaData&) = delete;

  void assertDatabase() const {}

  virtual unsigned char allProceduresAreCallable();
  virtual unsigned char allTablesAreSelectable();
  virtual CKZLString getURL();
  virtual CKZLString getUserName();
  virtual unsigned char isReadOnly();
  virtual unsigned char nullsAreSortedHigh();
  virtual unsigned char nullsAreSortedLow();
  virtual unsigned char nullsAreSortedAtStart();
  virtual unsigned char nullsAreSortedAtEnd();
  virtual CKZLString getDatabaseProductName();
  virtual CKZLString getDatabaseProductVersion();
  virtual CKZLString getDriverName();
  virtual CKZLString getDriverVersion();
  virtual int16_t getDriverMajorVersion();
  virtual int16_t getDriverMinorVersion();
  virtual unsigned char usesLocalFiles();
  virtual unsigned char usesLocalFilePerTable();
  virtual unsigned char supportsMixedCaseIdentifiers();
  virtual unsigned char storesUpperCaseIdentifiers();
  virtual unsigned char storesLowerCaseIdentifiers();
  virtual unsigned char storesMixedCaseIdentifiers();
  virtual unsigned char supportsMixedCaseQuotedIdentifiers();
  virtual unsigned char storesUpperCaseQuotedIdentifiers();
  virtual unsigned char storesLowerCaseQuotedIdentifiers();
  virtual unsigned char storesMixedCaseQuotedIdentifiers();
  virtual CKZLString getIdentifierQuoteString();
  virtual CKZLString getSQLKeywords();
  virtual CKZLString getNumericFunctions();
  virtual CKZLString getStringFunctions();
  virtual CKZLString getSystemFunctions();
  virtual CKZLString getTimeDateFunctions();
  virtual CKZLString getSearchStringEscape();
  virtual CKZLString getExtraNameCharacters();
  virtual unsigned char supportsAlterTableWithAddColumn();
  virtual unsigned char supportsAlterTableWithDropColumn();
  virtual unsigned char supportsColumnAliasing();
  virtual unsigned char nullPlusNonNullIsNull();
  virtual unsigned char supportsConvert();
  virtual unsigned char supportsConvert(int16_t fromType, int16_t toType);
  virtual unsigned char supportsTableCorrelationNames();
  virtual unsigned char supportsDifferentTableCorrelationNames();
  virtual unsigned char supportsExpressionsInOrderBy();
  virtual unsigned char supportsOrderByUnrelated();
  virtual unsigned char supportsGroupBy();
  virtual unsigned char supportsGroupByUnrelated();
  virtual unsigned char supportsGroupByBeyondSelect();
  virtual unsigned char supportsLikeEscapeClause();
  virtual unsigned char supportsMultipleResultSets();
  virtual unsigned char supportsMultipleTransactions();
  virtual unsigned char supportsNonNullableColumns();
  virtual unsigned char supportsMinimumSQLGrammar();
  virtual unsigned char supportsCoreSQLGrammar();
  virtual unsigned char supportsExtendedSQLGrammar();
  virtual unsigned char supportsIntegrityEnhancementFacility();
  virtual unsigned char supportsOuterJoins();
  virtual unsigned char supportsFullOuterJoins();
  virtual unsigned char supportsLimitedOuterJoins();
  virtual CKZLString getSchemaTerm();
  virtual CKZLString getProcedureTerm();
  virtual CKZLString getCatalogTerm();
  virtual unsigned char isCatalogAtStart();
  virtual CKZLString getCatalogSeparator();
  virtual unsigned char supportsSchemasInDataManipulation();
  virtual unsigned char supportsSchemasInProcedureCalls();
  virtual unsigned char supportsSchemasInTableDefinitions();
  virtual unsigned char supportsSchemasInIndexDefinitions();
  virtual unsigned char supportsSchemasInPrivilegeDefinitions();
  virtual unsigned char supportsCatalogsInDataManipulation();
  virtual unsigned char supportsCatalogsInProcedureCalls();
  virtual unsigned char supportsCatalogsInTableDefinitions();
  virtual unsigned char supportsCatalogsInIndexDefinitions();
  virtual unsigned char supportsCatalogsInPrivilegeDefinitions();
  virtual unsigned char supportsPositionedDelete();
  virtual unsigned char supportsPositionedUpdate();
  virtual unsigned char supportsSelectForUpdate();
  virtual unsigned char supportsStoredProcedures();
  virtual unsigned char supportsSubqueriesInComparisons();
  virtual unsigned char supportsSubqueriesInExists();
  virtual unsigned char supportsSubqueriesInIns();
  virtual unsigned char supportsSubqueriesInQuantifieds();
  virtual unsigned char supportsCorrelatedSubqueries();
  virtual unsigned char supportsUnion();
  virtual unsigned char supportsUnionAll();
  virtual unsigned char supportsOpenCursorsAcrossCommit();
  virtual unsigned char supportsOpenCursorsAcrossRollback();
  virtual unsigned char supportsOpenStatementsAcrossCommit();
  virtual unsigned char supportsOpenStatementsAcrossRollback();
  virtual int32_t getMaxBinaryLiteralLength();
  virtual int32_t getMaxCharLiteralLength();
  // The 16-bit limits: 0 means no limit or none known.
  virtual uint16_t getMaxColumnNameLength();
  virtual uint16_t getMaxColumnsInGroupBy();
  virtual uint16_t getMaxColumnsInIndex();
  virtual uint16_t getMaxColumnsInOrderBy();
  virtual uint16_t getMaxColumnsInSelect();
  virtual uint16_t getMaxColumnsInTable();
  virtual uint16_t getMaxConnections();
  virtual uint16_t getMaxCursorNameLength();
  virtual uint16_t getMaxIndexLength();
  virtual uint16_t getMaxSchemaNameLength();
  virtual uint16_t getMaxProcedureNameLength();
  virtual uint16_t getMaxCatalogNameLength();
  virtual uint16_t getMaxRowSize();
  virtual unsigned char doesMaxRowSizeIncludeBlobs();
  virtual uint16_t getMaxStatementLength();
  virtual uint16_t getMaxStatements();
  virtual uint16_t getMaxTableNameLength();
  virtual uint16_t getMaxTablesInSelect();
  virtual uint16_t getMaxUserNameLength();
  virtual int32_t getDefaultTransactionIsolation();
  virtual unsigned char supportsTransactions();
  virtual unsigned char supportsTransactionIsolationLevel(int16_t level);
  virtual unsigned char supportsDataDefinitionAndDataManipulationTransactions();
  virtual unsigned char supportsDataManipulationTransactionsOnly();
  virtual unsigned char dataDefinitionCausesTransactionCommit();
  virtual unsigned char dataDefinitionIgnoredInTransactions();

  // Catalog queries. An empty catalog or schema means no restriction; an empty pattern matches
  // every name. Patterns take "%" and "_", with "\" escaping the next character.
  virtual CJDBCDatabaseResultSet* getProcedures(const CKZLString& catalog,
                                                const CKZLString& schemaPattern,
                                                const CKZLString& procedurePattern);
  virtual CJDBCDatabaseResultSet* getProcedureColumns(const CKZLString& catalog,
                                                      const CKZLString& schemaPattern,
                                                      const CKZLString& procedurePattern,
                                                      const CKZLString& columnPattern);
  // An empty type list means every type.
  virtual CJDBCDatabaseResultSet* getTables(const CKZLString& catalog,
                                            const CKZLString& schemaPattern,
                                            const CKZLString& tablePattern,
                                            const CKZLSuperstring& types);
  virtual CJDBCDatabaseResultSet* getSchemas();
  virtual CJDBCDatabaseResultSet* getCatalogs();
  virtual CJDBCDatabaseResultSet* getTableTypes();
  virtual CJDBCDatabaseResultSet* getColumns(const CKZLString& catalog,
                                             const CKZLString& schemaPattern,
                                             const CKZLString& tablePattern,
                                             const CKZLString& columnPattern);
  virtual CJDBCDatabaseResultSet* getColumnPrivileges(const CKZLString& catalog,
                                                      const CKZLString& schema,
                                                      const CKZLString& table,
                                                      const CKZLString& columnPattern);
  virtual CJDBCDatabaseResultSet* getTablePrivileges(const CKZLString& catalog,
                                                     const CKZLString& schemaPattern,
                                                     const CKZLString& tablePattern);
  virtual CJDBCDatabaseResultSet* getBestRowIdentifier(const CKZLString& catalog,
                                                       const CKZLString& schema,
                                                       const CKZLString& table, int16_t scope,
                                                       unsigned char nullable);
  virtual CJDBCDatabaseResultSet* getVersionColumns(const CKZLString& catalog,
                                                    const CKZLString& schema,
                                                    const CKZLString& table);
  virtual CJDBCDatabaseResultSet* getPrimaryKeys(const CKZLString& catalog,
                                                 const CKZLString& schema,
                                                 const CKZLString& table);
  virtual CJDBCDatabaseResultSet* getImportedKeys(const CKZLString& catalog,
                                                  const CKZLString& schema,
                                                  const CKZLString& table);
  virtual CJDBCDatabaseResultSet* getExportedKeys(const CKZLString& catalog,
                                                  const CKZLString& schema,
                                                  const CKZLString& table);
  virtual CJDBCDatabaseResultSet* getCrossReference(
      const CKZLString& primaryCatalog, const CKZLString& primarySchema,
      const CKZLString& primaryTable, const CKZLString& foreignCatalog,
      const CKZLString& foreignSchema, const CKZLString& foreignTable);
  virtual CJDBCDatabaseResultSet* getTypeInfo();
  virtual CJDBCDatabaseResultSet* getIndexInfo(const CKZLString& catalog,
                                               const CKZLString& schema,
                                               const CKZLString& table, unsigned char unique,
                                               unsigned char approximate);

  virtual unsigned char supportsANSI92EntryLevelSQL();
  virtual unsigned char supportsANSI92IntermediateLevelSQL();
  virtual unsigned char supportsANSI92FullLevelSQL();
};
