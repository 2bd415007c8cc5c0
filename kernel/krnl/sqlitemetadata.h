// The database metadata of a connection of the embedded engine: the answers true of the engine as
// this kernel opens its databases (foreign keys enforced, ATTACH refused, so the only catalogs
// are "main" and, once used, "temp"; there are no schemas), and the catalog queries over the
// table-valued pragmas (pragma_table_list, pragma_table_xinfo, pragma_foreign_key_list,
// pragma_index_list, pragma_index_xinfo, pragma_database_list, pragma_function_list).
//
// Names and patterns from the client are bound parameters, never part of the SQL text. The
// connection's authorizer must let these pragmas through. Every result set is complete when it is
// returned and holds no statement of the connection.
//
// Private to libvrnkkrnl.so (exported for the kernel's tests).
#pragma once

#include <sqlite3.h>

#include <functional>

#include "vrnk/jdbcmetadata.h"

namespace vrnk::krnl {

// Answers a client's JDBC questions about the engine, in two kinds: plain values such as flags,
// names and limits, and catalog questions that return their rows as a CJDBCDatabaseResultSet. The
// class adds just two fields, the callable that yields the sqlite3 handle and the login name, so
// it keeps no handle pointer that could go stale. The private helpers are shared groundwork:
// findTables turns a catalog and a name into tables, foreignKeys gives the keys of one table, and
// keyRows turns pairs of the two into a result set.
class VRNK_EXPORT SqliteDatabaseMetaData : public CJDBCDatabaseMetaData {
 public:
  // `handle` gives the connection's open handle (not owned) at each question, or raises once the
  // connection is closed. `user` is the login the connection was opened with.
  SqliteDatabaseMetaData(std::function<sqlite3*()> handle, const CKZLString& user);
  ~SqliteDatabaseMetaData() override;

  // The texts of the driver name and version, and its version numbers.
  static constexpr const char* kDriverName = "Varnisk Server kernel";
  // The text and the two numbers below are separate constants, so a new version must change all
  // three: "1.0" goes with 1 and 0.
  static constexpr const char* kDriverVersion = "1.0";
  static constexpr int16_t kDriverMajor = 1;
  static constexpr int16_t kDriverMinor = 0;

  unsigned char allProceduresAreCallable() override;
  unsigned char allTablesAreSelectable() override;
  CKZLString getURL() override;
  CKZLString getUserName() override;
  unsigned char isReadOnly() override;
  // High and Low follow the sort direction, AtStart and AtEnd do not, so at most one of the four
  // can be true. SQLite takes NULL as smaller than any value: by default it comes first in
  // ascending order and last in descending order.
  unsigned char nullsAreSortedHigh() override;
  unsigned char nullsAreSortedLow() override;
  unsigned char nullsAreSortedAtStart() override;
  unsigned char nullsAreSortedAtEnd() override;
  CKZLString getDatabaseProductName() override;
  CKZLString getDatabaseProductVersion() override;
  CKZLString getDriverName() override;
  CKZLString getDriverVersion() override;
  int16_t getDriverMajorVersion() override;
  int16_t getDriverMinorVersion() override;
  unsigned char usesLocalFiles() override;
  unsigned char usesLocalFilePerTable() override;
  // In JDBC a true answer means that names are case sensitive, not merely that mixed case is
  // accepted. SQLite keeps a name as written but compares ASCII letters without case.
  unsigned char supportsMixedCaseIdentifiers() override;
  unsigned char storesUpperCaseIdentifiers() override;
  unsigned char storesLowerCaseIdentifiers() override;
  unsigned char storesMixedCaseIdentifiers() override;
  // Quoting does not change the comparison in SQLite: "Foo" and "foo" name the same table.
  unsigned char supportsMixedCaseQuotedIdentifiers() override;
  unsigned char storesUpperCaseQuotedIdentifiers() override;
  unsigned char storesLowerCaseQuotedIdentifiers() override;
  unsigned char storesMixedCaseQuotedIdentifiers() override;
  CKZLString getIdentifierQuoteString() override;
  CKZLString getSQLKeywords() override;
  CKZLString getNumericFunctions() override;
  CKZLString getStringFunctions() override;
  CKZLString getSystemFunctions() override;
  CKZLString getTimeDateFunctions() override;
  // SQLite's LIKE has no escape character by default, so the string given here works only in a
  // LIKE that names it in an ESCAPE clause.
  CKZLString getSearchStringEscape() override;
  CKZLString getExtraNameCharacters() override;
  unsigned char supportsAlterTableWithAddColumn() override;
  // Even where DROP COLUMN exists, SQLite refuses it for some columns, such as one in the primary
  // key or in an index.
  unsigned char supportsAlterTableWithDropColumn() override;
  unsigned char supportsColumnAliasing() override;
  unsigned char nullPlusNonNullIsNull() override;
  unsigned char supportsConvert() override;
  // The codes are java.sql.Types values. This answer and the one without arguments must agree: no
  // pair may be supported when the general answer is no.
  unsigned char supportsConvert(int16_t fromType, int16_t toType) override;
  unsigned char supportsTableCorrelationNames() override;
  unsigned char supportsDifferentTableCorrelationNames() override;
  unsigned char supportsExpressionsInOrderBy() override;
  unsigned char supportsOrderByUnrelated() override;
  unsigned char supportsGroupBy() override;
  unsigned char supportsGroupByUnrelated() override;
  unsigned char supportsGroupByBeyondSelect() override;
  unsigned char supportsLikeEscapeClause() override;
  unsigned char supportsMultipleResultSets() override;
  unsigned char supportsMultipleTransactions() override;
  unsigned char supportsNonNullableColumns() override;
  unsigned char supportsMinimumSQLGrammar() override;
  unsigned char supportsCoreSQLGrammar() override;
  unsigned char supportsExtendedSQLGrammar() override;
  unsigned char supportsIntegrityEnhancementFacility() override;
  unsigned char supportsOuterJoins() override;
  unsigned char supportsFullOuterJoins() override;
  // JDBC expects this to be true whenever full outer joins are supported.
  unsigned char supportsLimitedOuterJoins() override;
  CKZLString getSchemaTerm() override;
  CKZLString getProcedureTerm() override;
  CKZLString getCatalogTerm() override;
  unsigned char isCatalogAtStart() override;
  // SQLite writes the catalog first and joins it with a dot, as in main.t, so this text and
  // isCatalogAtStart must describe the same form.
  CKZLString getCatalogSeparator() override;
  unsigned char supportsSchemasInDataManipulation() override;
  unsigned char supportsSchemasInProcedureCalls() override;
  unsigned char supportsSchemasInTableDefinitions() override;
  unsigned char supportsSchemasInIndexDefinitions() override;
  unsigned char supportsSchemasInPrivilegeDefinitions() override;
  unsigned char supportsCatalogsInDataManipulation() override;
  unsigned char supportsCatalogsInProcedureCalls() override;
  unsigned char supportsCatalogsInTableDefinitions() override;
  unsigned char supportsCatalogsInIndexDefinitions() override;
  unsigned char supportsCatalogsInPrivilegeDefinitions() override;
  unsigned char supportsPositionedDelete() override;
  unsigned char supportsPositionedUpdate() override;
  unsigned char supportsSelectForUpdate() override;
  unsigned char supportsStoredProcedures() override;
  unsigned char supportsSubqueriesInComparisons() override;
  unsigned char supportsSubqueriesInExists() override;
  unsigned char supportsSubqueriesInIns() override;
  // This asks about comparisons with ANY or ALL, which SQLite's grammar lacks; IN and EXISTS have
  // their own questions above.
  unsigned char supportsSubqueriesInQuantifieds() override;
  unsigned char supportsCorrelatedSubqueries() override;
  unsigned char supportsUnion() override;
  unsigned char supportsUnionAll() override;
  unsigned char supportsOpenCursorsAcrossCommit() override;
  unsigned char supportsOpenCursorsAcrossRollback() override;
  // An SQLite prepared statement belongs to its connection and not to a transaction, so it can be
  // run again after a commit or rollback.
  unsigned char supportsOpenStatementsAcrossCommit() override;
  unsigned char supportsOpenStatementsAcrossRollback() override;
  // For the getMax questions JDBC reads 0 as no limit or an unknown one, so 0 must not be used to
  // say that nothing is allowed.
  int32_t getMaxBinaryLiteralLength() override;
  int32_t getMaxCharLiteralLength() override;
  uint16_t getMaxColumnNameLength() override;
  uint16_t getMaxColumnsInGroupBy() override;
  uint16_t getMaxColumnsInIndex() override;
  uint16_t getMaxColumnsInOrderBy() override;
  uint16_t getMaxColumnsInSelect() override;
  uint16_t getMaxColumnsInTable() override;
  uint16_t getMaxConnections() override;
  uint16_t getMaxCursorNameLength() override;
  uint16_t getMaxIndexLength() override;
  uint16_t getMaxSchemaNameLength() override;
  uint16_t getMaxProcedureNameLength() override;
  uint16_t getMaxCatalogNameLength() override;
  uint16_t getMaxRowSize() override;
  unsigned char doesMaxRowSizeIncludeBlobs() override;
  uint16_t getMaxStatementLength() override;
  uint16_t getMaxStatements() override;
  uint16_t getMaxTableNameLength() override;
  uint16_t getMaxTablesInSelect() override;
  uint16_t getMaxUserNameLength() override;
  // The JDBC level codes are 0, 1, 2, 4 and 8, so they fit both this 32-bit result and the 16-bit
  // argument of supportsTransactionIsolationLevel.
  int32_t getDefaultTransactionIsolation() override;
  unsigned char supportsTransactions() override;
  unsigned char supportsTransactionIsolationLevel(int16_t level) override;
  // These four answers describe one behaviour and must not contradict each other. In SQLite a
  // CREATE TABLE inside a transaction is part of it and is undone by a rollback; it neither
  // commits the transaction nor is ignored.
  unsigned char supportsDataDefinitionAndDataManipulationTransactions() override;
  unsigned char supportsDataManipulationTransactionsOnly() override;
  unsigned char dataDefinitionCausesTransactionCommit() override;
  unsigned char dataDefinitionIgnoredInTransactions() override;

  CJDBCDatabaseResultSet* getProcedures(const CKZLString& catalog, const CKZLString& schemaPattern,
                                        const CKZLString& procedurePattern) override;
  CJDBCDatabaseResultSet* getProcedureColumns(const CKZLString& catalog,
                                              const CKZLString& schemaPattern,
                                              const CKZLString& procedurePattern,
                                              const CKZLString& columnPattern) override;
  // In a JDBC pattern % stands for any text and _ for one character, so my_tab also finds myxtab
  // unless the underscore is escaped.
  CJDBCDatabaseResultSet* getTables(const CKZLString& catalog, const CKZLString& schemaPattern,
                                    const CKZLString& tablePattern,
                                    const CKZLSuperstring& types) override;
  CJDBCDatabaseResultSet* getSchemas() override;
  CJDBCDatabaseResultSet* getCatalogs() override;
  CJDBCDatabaseResultSet* getTableTypes() override;
  CJDBCDatabaseResultSet* getColumns(const CKZLString& catalog, const CKZLString& schemaPattern,
                                     const CKZLString& tablePattern,
                                     const CKZLString& columnPattern) override;
  CJDBCDatabaseResultSet* getColumnPrivileges(const CKZLString& catalog, const CKZLString& schema,
                                              const CKZLString& table,
                                              const CKZLString& columnPattern) override;
  CJDBCDatabaseResultSet* getTablePrivileges(const CKZLString& catalog,
                                             const CKZLString& schemaPattern,
                                             const CKZLString& tablePattern) override;
  // The nullable flag matters here because SQLite lets most primary key columns of an ordinary
  // table hold NULL, unless they are declared NOT NULL.
  CJDBCDatabaseResultSet* getBestRowIdentifier(const CKZLString& catalog, const CKZLString& schema,
                                               const CKZLString& table, int16_t scope,
                                               unsigned char nullable) override;
  CJDBCDatabaseResultSet* getVersionColumns(const CKZLString& catalog, const CKZLString& schema,
                                            const CKZLString& table) override;
  CJDBCDatabaseResultSet* getPrimaryKeys(const CKZLString& catalog, const CKZLString& schema,
                                         const CKZLString& table) override;
  CJDBCDatabaseResultSet* getImportedKeys(const CKZLString& catalog, const CKZLString& schema,
                                          const CKZLString& table) override;
  // SQLite lists a foreign key under the table that declares it, so keys pointing at a table are
  // found only by going through the tables that may refer to it.
  CJDBCDatabaseResultSet* getExportedKeys(const CKZLString& catalog, const CKZLString& schema,
                                          const CKZLString& table) override;
  CJDBCDatabaseResultSet* getCrossReference(const CKZLString& primaryCatalog,
                                            const CKZLString& primarySchema,
                                            const CKZLString& primaryTable,
                                            const CKZLString& foreignCatalog,
                                            const CKZLString& foreignSchema,
                                            const CKZLString& foreignTable) override;
  CJDBCDatabaseResultSet* getTypeInfo() override;
  // An INTEGER PRIMARY KEY of an ordinary table is the rowid itself and has no index in SQLite's
  // list. An index on an expression has no column name for that part.
  CJDBCDatabaseResultSet* getIndexInfo(const CKZLString& catalog, const CKZLString& schema,
                                       const CKZLString& table, unsigned char unique,
                                       unsigned char approximate) override;

  unsigned char supportsANSI92EntryLevelSQL() override;
  unsigned char supportsANSI92IntermediateLevelSQL() override;
  unsigned char supportsANSI92FullLevelSQL() override;

 private:
  // Both structs are incomplete here, which is enough for the declarations below; they must be
  // defined before code that creates or reads their vectors.
  struct Table;
  struct ForeignKey;

  // A limit above 65535 does not fit the result: a plain cast of 1000000 would give 16960.
  uint16_t limit16(int id) const;
  // The names come without a count, so the array itself has to mark its end.
  CKZLString functionList(const char* const* names) const;
  // The flag matters even for an empty schema name: as a pattern % matches the empty text, as a
  // plain name it does not.
  bool schemaMatches(const CKZLString& schema, bool pattern) const;
  // The tables (and views) whose catalog is `catalog` (empty: any) and whose name matches the
  // pattern (pattern true) or equals `name`.
  std::vector<Table> findTables(const CKZLString& catalog, const CKZLString& name,
                                bool pattern) const;
  // A key declared without target columns, as in REFERENCES parent, has a null target in SQLite's
  // list and means the parent's primary key.
  std::vector<ForeignKey> foreignKeys(const Table& table) const;
  // JDBC orders imported keys by the primary table, but exported keys and cross references by the
  // foreign table.
  CJDBCDatabaseResultSet* keyRows(const std::vector<std::pair<Table, ForeignKey>>& keys,
                                  bool byForeignTable) const;

  // Calls the callable anew each time, so its exception for a closed connection passes through to
  // the caller. Do not keep the pointer beyond the question being answered.
  sqlite3* db() const { return m_handle(); }

  // Must not be empty, since calling an empty std::function throws std::bad_function_call.
  // Whatever it refers to has to outlive this object.
  std::function<sqlite3*()> m_handle;
  CKZLString m_user;
};

}  // namespace vrnk::krnl
