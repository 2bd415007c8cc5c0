// The JDBC database metadata of one open connection (CJDBCDatabaseMetaData) and the result sets
// its catalog queries return (CJDBCDatabaseResultSet, built with CJDBCCatalogRows).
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
#include <memory>
#include <vector>

#include "vrnk/export.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlresultset.h"
#include "vrnk/kzlstring.h"
#include "vrnk/superstring.h"

// The result set of a catalog query: a JDBC result set whose rows the kernel computed, read
// through the same cursor, getters and metadata as a query's rows.
class VRNK_EXPORT CJDBCDatabaseResultSet : public CJDBCResultSet {
 public:
  explicit CJDBCDatabaseResultSet(std::shared_ptr<Impl> impl);
  ~CJDBCDatabaseResultSet() override;

 protected:
  void cleanup() override {
    CJDBCResultSet::cleanup();
    finalize();
  }
  // Every computed row is given.
  uint32_t getMaxRow() const override { return 0; }
  void finalize() {}
};

// Builds a catalog result set: the columns, then each row cell by cell in column order. A cell
// past the last column, a cell of the wrong kind, or a row left short raises CXResultSet "8007".
class VRNK_EXPORT CJDBCCatalogRows {
 public:
  enum Kind : int { kText, kBit, kSmallInt, kInteger, kBigInt };
  struct Column {
    const char* label;
    Kind kind;
  };

  explicit CJDBCCatalogRows(std::vector<Column> columns);
  ~CJDBCCatalogRows();
  CJDBCCatalogRows(const CJDBCCatalogRows&) = delete;
  CJDBCCatalogRows& operator=(const CJDBCCatalogRows&) = delete;

  void beginRow();
  void addText(const char* text);  // null: NULL
  void addInt(int64_t value);
  void addBool(bool value);
  void addNull();
  // Sorts the rows by the given columns (1-based), ascending, NULL first, texts in byte order.
  void sortBy(const std::vector<uint16_t>& columns);
  int32_t getRowCount() const;
  // The result set of the rows built (the caller owns it); the builder is empty afterwards.
  CJDBCDatabaseResultSet* release();

 private:
  struct State;
  State* m_state;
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
