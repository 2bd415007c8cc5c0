// The database-metadata proxy: the dispatch of its 135 methods and the catalog result sets it
// shares with their result-set proxies.
#include "proxydbmetadata.h"

#include <utility>

// The order of initialization matters: the base class is built before m_shared, so get() reads the
// pointer while the parameter still holds it. The move then leaves the parameter empty. The base
// works on the plain pointer, and m_shared keeps the result set alive behind it.
ProxyJDBCCatalogResultSet::ProxyJDBCCatalogResultSet(
    std::shared_ptr<CJDBCDatabaseResultSet> resultSet)
    : ProxyJDBCResultSet(resultSet.get()), m_shared(std::move(resultSet)) {}

// Gives up this proxy's share only. The result set lives on while the metadata proxy's list still
// holds it.
ProxyJDBCCatalogResultSet::~ProxyJDBCCatalogResultSet() = default;

// Starts without a kernel object, so invoke() hands dispatch() a null pointer.
ProxyJDBCDatabaseMetaData::ProxyJDBCDatabaseMetaData() : m_metaData(nullptr) {}

// Borrows the metadata object, which belongs to the kernel connection; the destructor therefore
// leaves it alone.
ProxyJDBCDatabaseMetaData::ProxyJDBCDatabaseMetaData(CJDBCDatabaseMetaData* metaData)
    : m_metaData(metaData) {}

// Takes the metadata object from the first entry of the list and ignores the integer. A null or
// empty list gives a null pointer. The caller must put a CJDBCDatabaseMetaData at index 0, since
// the cast relies on it, and the object is not owned here either.
ProxyJDBCDatabaseMetaData::ProxyJDBCDatabaseMetaData(int, CKZLPtrArray* objects)
    : m_metaData(objects && objects->GetSize() > 0
                     ? static_cast<CJDBCDatabaseMetaData*>(objects->GetAt(0))
                     : nullptr) {}

// Drops the list's shares in the order the queries were made. A result set whose own proxy still
// exists survives this, and the others are deleted here. m_metaData is not deleted, because the
// connection owns it.
ProxyJDBCDatabaseMetaData::~ProxyJDBCDatabaseMetaData() {
  for (auto& rs : m_resultSets) rs.reset();
  m_resultSets.clear();
}

// Hands dispatch() the kernel object together with the work to do on it. call() makes a reference
// from m_metaData in its first statement, so it must run only while that object exists.
int ProxyJDBCDatabaseMetaData::invoke(int method, WebArgs& args) {
  return dispatch(m_metaData, [&] { call(method, args); });
}

namespace {

// Makes a new kernel string from argument i. Callers check the argument count first, so i is in
// range by the time it is read.
CKZLString textArg(const WebArgs& args, int i) { return CKZLString(args.text(i)); }

// Client integers narrowed to the kernel's 16 bits.
int16_t shortArg(const WebArgs& args, int i) { return int16_t(args.i32(i)); }

}  // namespace

// Maps each method number to one kernel question and one reply. The numbers come from the client,
// so they are fixed by the protocol: renumbering a case would answer a different question without
// any error. The kind of reply is part of that contract too. Cases 0 to 114 and 132 to 134 are
// answered here, 118 in all, and the 17 numbers between them go to catalogQuery(), which makes
// 135.
void ProxyJDBCDatabaseMetaData::call(int method, WebArgs& args) {
  CJDBCDatabaseMetaData& m = *m_metaData;
  switch (method) {
    case 0: replyBoolean(m.allProceduresAreCallable()); break;
    case 1: replyBoolean(m.allTablesAreSelectable()); break;
    // The URL is the one the client connected with; the server does not ask the kernel.
    case 2: replyString(""); break;
    case 3: replyString(m.getUserName()); break;
    case 4: replyBoolean(m.isReadOnly()); break;
    case 5: replyBoolean(m.nullsAreSortedHigh()); break;
    case 6: replyBoolean(m.nullsAreSortedLow()); break;
    case 7: replyBoolean(m.nullsAreSortedAtStart()); break;
    case 8: replyBoolean(m.nullsAreSortedAtEnd()); break;
    case 9: replyString(m.getDatabaseProductName()); break;
    case 10: replyString(m.getDatabaseProductVersion()); break;
    case 11: replyString(m.getDriverName()); break;
    case 12: replyString(m.getDriverVersion()); break;
    case 13: replyInt(m.getDriverMajorVersion()); break;
    case 14: replyInt(m.getDriverMinorVersion()); break;
    case 15: replyBoolean(m.usesLocalFiles()); break;
    case 16: replyBoolean(m.usesLocalFilePerTable()); break;
    case 17: replyBoolean(m.supportsMixedCaseIdentifiers()); break;
    case 18: replyBoolean(m.storesUpperCaseIdentifiers()); break;
    case 19: replyBoolean(m.storesLowerCaseIdentifiers()); break;
    case 20: replyBoolean(m.storesMixedCaseIdentifiers()); break;
    case 21: replyBoolean(m.supportsMixedCaseQuotedIdentifiers()); break;
    case 22: replyBoolean(m.storesUpperCaseQuotedIdentifiers()); break;
    case 23: replyBoolean(m.storesLowerCaseQuotedIdentifiers()); break;
    case 24: replyBoolean(m.storesMixedCaseQuotedIdentifiers()); break;
    case 25: replyString(m.getIdentifierQuoteString()); break;
    case 26: replyString(m.getSQLKeywords()); break;
    case 27: replyString(m.getNumericFunctions()); break;
    case 28: replyString(m.getStringFunctions()); break;
    case 29: replyString(m.getSystemFunctions()); break;
    case 30: replyString(m.getTimeDateFunctions()); break;
    case 31: replyString(m.getSearchStringEscape()); break;
    case 32: replyString(m.getExtraNameCharacters()); break;
    case 33: replyBoolean(m.supportsAlterTableWithAddColumn()); break;
    case 34: replyBoolean(m.supportsAlterTableWithDropColumn()); break;
    case 35: replyBoolean(m.supportsColumnAliasing()); break;
    case 36: replyBoolean(m.nullPlusNonNullIsNull()); break;
    // Methods 37 and 38 reach two overloads of the same kernel method: this one without arguments,
    // the next one for a given pair of types.
    case 37: replyBoolean(m.supportsConvert()); break;
    case 38:
      requireArgs(args, 2);
      // The count was checked just above, so both reads are in range. shortArg() keeps the low 16
      // bits, so a client value of 65537 reaches the kernel as 1.
      replyBoolean(m.supportsConvert(shortArg(args, 0), shortArg(args, 1)));
      break;
    case 39: replyBoolean(m.supportsTableCorrelationNames()); break;
    case 40: replyBoolean(m.supportsDifferentTableCorrelationNames()); break;
    case 41: replyBoolean(m.supportsExpressionsInOrderBy()); break;
    case 42: replyBoolean(m.supportsOrderByUnrelated()); break;
    case 43: replyBoolean(m.supportsGroupBy()); break;
    case 44: replyBoolean(m.supportsGroupByUnrelated()); break;
    case 45: replyBoolean(m.supportsGroupByBeyondSelect()); break;
    case 46: replyBoolean(m.supportsLikeEscapeClause()); break;
    case 47: replyBoolean(m.supportsMultipleResultSets()); break;
    case 48: replyBoolean(m.supportsMultipleTransactions()); break;
    case 49: replyBoolean(m.supportsNonNullableColumns()); break;
    case 50: replyBoolean(m.supportsMinimumSQLGrammar()); break;
    case 51: replyBoolean(m.supportsCoreSQLGrammar()); break;
    case 52: replyBoolean(m.supportsExtendedSQLGrammar()); break;
    case 53: replyBoolean(m.supportsIntegrityEnhancementFacility()); break;
    case 54: replyBoolean(m.supportsOuterJoins()); break;
    case 55: replyBoolean(m.supportsFullOuterJoins()); break;
    case 56: replyBoolean(m.supportsLimitedOuterJoins()); break;
    case 57: replyString(m.getSchemaTerm()); break;
    case 58: replyString(m.getProcedureTerm()); break;
    case 59: replyString(m.getCatalogTerm()); break;
    case 60: replyBoolean(m.isCatalogAtStart()); break;
    case 61: replyString(m.getCatalogSeparator()); break;
    case 62: replyBoolean(m.supportsSchemasInDataManipulation()); break;
    case 63: replyBoolean(m.supportsSchemasInProcedureCalls()); break;
    case 64: replyBoolean(m.supportsSchemasInTableDefinitions()); break;
    case 65: replyBoolean(m.supportsSchemasInIndexDefinitions()); break;
    case 66: replyBoolean(m.supportsSchemasInPrivilegeDefinitions()); break;
    case 67: replyBoolean(m.supportsCatalogsInDataManipulation()); break;
    case 68: replyBoolean(m.supportsCatalogsInProcedureCalls()); break;
    case 69: replyBoolean(m.supportsCatalogsInTableDefinitions()); break;
    case 70: replyBoolean(m.supportsCatalogsInIndexDefinitions()); break;
    case 71: replyBoolean(m.supportsCatalogsInPrivilegeDefinitions()); break;
    case 72: replyBoolean(m.supportsPositionedDelete()); break;
    case 73: replyBoolean(m.supportsPositionedUpdate()); break;
    case 74: replyBoolean(m.supportsSelectForUpdate()); break;
    case 75: replyBoolean(m.supportsStoredProcedures()); break;
    case 76: replyBoolean(m.supportsSubqueriesInComparisons()); break;
    case 77: replyBoolean(m.supportsSubqueriesInExists()); break;
    case 78: replyBoolean(m.supportsSubqueriesInIns()); break;
    case 79: replyBoolean(m.supportsSubqueriesInQuantifieds()); break;
    case 80: replyBoolean(m.supportsCorrelatedSubqueries()); break;
    case 81: replyBoolean(m.supportsUnion()); break;
    case 82: replyBoolean(m.supportsUnionAll()); break;
    case 83: replyBoolean(m.supportsOpenCursorsAcrossCommit()); break;
    case 84: replyBoolean(m.supportsOpenCursorsAcrossRollback()); break;
    case 85: replyBoolean(m.supportsOpenStatementsAcrossCommit()); break;
    case 86: replyBoolean(m.supportsOpenStatementsAcrossRollback()); break;
    case 87: replyInt(m.getMaxBinaryLiteralLength()); break;
    case 88: replyInt(m.getMaxCharLiteralLength()); break;
    case 89: replyInt(m.getMaxColumnNameLength()); break;
    case 90: replyInt(m.getMaxColumnsInGroupBy()); break;
    case 91: replyInt(m.getMaxColumnsInIndex()); break;
    case 92: replyInt(m.getMaxColumnsInOrderBy()); break;
    case 93: replyInt(m.getMaxColumnsInSelect()); break;
    case 94: replyInt(m.getMaxColumnsInTable()); break;
    case 95: replyInt(m.getMaxConnections()); break;
    case 96: replyInt(m.getMaxCursorNameLength()); break;
    case 97: replyInt(m.getMaxIndexLength()); break;
    case 98: replyInt(m.getMaxSchemaNameLength()); break;
    case 99: replyInt(m.getMaxProcedureNameLength()); break;
    case 100: replyInt(m.getMaxCatalogNameLength()); break;
    case 101: replyInt(m.getMaxRowSize()); break;
    // The one boolean among the limits 87 to 107, so it needs replyBoolean() where its neighbours
    // use replyInt().
    case 102: replyBoolean(m.doesMaxRowSizeIncludeBlobs()); break;
    case 103: replyInt(m.getMaxStatementLength()); break;
    case 104: replyInt(m.getMaxStatements()); break;
    case 105: replyInt(m.getMaxTableNameLength()); break;
    case 106: replyInt(m.getMaxTablesInSelect()); break;
    case 107: replyInt(m.getMaxUserNameLength()); break;
    case 108: replyInt(m.getDefaultTransactionIsolation()); break;
    case 109: replyBoolean(m.supportsTransactions()); break;
    case 110:
      requireArgs(args, 1);
      replyBoolean(m.supportsTransactionIsolationLevel(shortArg(args, 0)));
      break;
    case 111: replyBoolean(m.supportsDataDefinitionAndDataManipulationTransactions()); break;
    case 112: replyBoolean(m.supportsDataManipulationTransactionsOnly()); break;
    case 113: replyBoolean(m.dataDefinitionCausesTransactionCommit()); break;
    case 114: replyBoolean(m.dataDefinitionIgnoredInTransactions()); break;
    // The numbering jumps from 114 to 132 because the catalog queries in between are picked out
    // under default.
    case 132: replyBoolean(m.supportsANSI92EntryLevelSQL()); break;
    case 133: replyBoolean(m.supportsANSI92IntermediateLevelSQL()); break;
    case 134: replyBoolean(m.supportsANSI92FullLevelSQL()); break;
    default:
      // This range must match the cases of catalogQuery(), which has no default of its own: a
      // number let through without a case there would get no reply. So 115 and 131 are passed on,
      // while 135 or -1 is answered as an unknown method.
      if (method >= 115 && method <= 131) {
        catalogQuery(method, args);
        break;
      }
      unknownMethod(method);
  }
}

// Expects a method from 115 to 131, as call() ensures. Each case asks the kernel for a result set
// and gives the pointer straight to replyCatalog(), which takes ownership and writes the reply.
void ProxyJDBCDatabaseMetaData::catalogQuery(int method, WebArgs& args) {
  CJDBCDatabaseMetaData& m = *m_metaData;
  // The argument count is checked before the kernel is asked.
  auto t = [&](int i) { return textArg(args, i); };
  switch (method) {
    case 115:
      requireArgs(args, 3);
      replyCatalog(m.getProcedures(t(0), t(1), t(2)));
      break;
    case 116:
      requireArgs(args, 4);
      replyCatalog(m.getProcedureColumns(t(0), t(1), t(2), t(3)));
      break;
    case 117: {
      // Three is a minimum here, not an exact count: the arguments from index 3 on are a list of
      // table types of any length. Five arguments give two types, and exactly three give an empty
      // list.
      if (args.GetSize() < 3) throw CXProtocol("2501");
      CKZLSuperstring types;
      for (int i = 3; i < args.GetSize(); ++i) {
        // A nonzero result from Add() means the text was not added. It is raised as an error, so
        // the query never runs with a shortened list of types.
        if (types.Add(reinterpret_cast<const unsigned char*>(args.text(i)))) {
          throw CXMemory("1502");
        }
      }
      replyCatalog(m.getTables(t(0), t(1), t(2), types));
      break;
    }
    // This query and methods 119, 120 and 130 take no parameters, so they make no count check and
    // ignore extra arguments.
    case 118: replyCatalog(m.getSchemas()); break;
    case 119: replyCatalog(m.getCatalogs()); break;
    case 120: replyCatalog(m.getTableTypes()); break;
    case 121:
      requireArgs(args, 4);
      replyCatalog(m.getColumns(t(0), t(1), t(2), t(3)));
      break;
    case 122:
      requireArgs(args, 4);
      replyCatalog(m.getColumnPrivileges(t(0), t(1), t(2), t(3)));
      break;
    case 123:
      requireArgs(args, 3);
      replyCatalog(m.getTablePrivileges(t(0), t(1), t(2)));
      break;
    case 124:
      requireArgs(args, 5);
      // The arguments are three texts, an integer narrowed to 16 bits and a single byte, so each
      // position needs its own reader. A new parameter must also change the count checked above.
      replyCatalog(m.getBestRowIdentifier(t(0), t(1), t(2), shortArg(args, 3), args.byte(4)));
      break;
    case 125:
      requireArgs(args, 3);
      replyCatalog(m.getVersionColumns(t(0), t(1), t(2)));
      break;
    case 126:
      requireArgs(args, 3);
      replyCatalog(m.getPrimaryKeys(t(0), t(1), t(2)));
      break;
    case 127:
      requireArgs(args, 3);
      replyCatalog(m.getImportedKeys(t(0), t(1), t(2)));
      break;
    case 128:
      requireArgs(args, 3);
      replyCatalog(m.getExportedKeys(t(0), t(1), t(2)));
      break;
    case 129:
      requireArgs(args, 6);
      replyCatalog(m.getCrossReference(t(0), t(1), t(2), t(3), t(4), t(5)));
      break;
    case 130: replyCatalog(m.getTypeInfo()); break;
    case 131:
      requireArgs(args, 5);
      // Unlike method 124, both trailing arguments are read as bytes, with no 16-bit integer
      // before them.
      replyCatalog(m.getIndexInfo(t(0), t(1), t(2), args.byte(3), args.byte(4)));
      break;
  }
}

// Takes ownership of a result set from the kernel and replies with a proxy for it, followed by its
// metadata. Afterwards the list and the result-set proxy each hold a share, so whichever lets go
// last deletes the result set.
void ProxyJDBCDatabaseMetaData::replyCatalog(CJDBCDatabaseResultSet* resultSet) {
  // Kept before anything is written, so that a reply that fails part-way loses nothing.
  std::shared_ptr<CJDBCDatabaseResultSet> shared(resultSet);
  // The entry stays until the destructor clears the list, so the result set lives at least as long
  // as this proxy, even if the client drops its result-set proxy earlier. A null result is stored
  // as well, which does no harm because resetting an empty pointer does nothing.
  m_resultSets.push_back(shared);
  // A kernel that returns no result set gives the client a void reply, with neither a proxy nor
  // metadata after it.
  if (!shared) {
    replyVoid();
    return;
  }
  // The result-set proxy shares the result set and depends on nobody: it keeps reading it after
  // this proxy or the connection is gone.
  replyObject(new ProxyJDBCCatalogResultSet(shared), nullptr);
  // Comes second, so the client receives the result-set object before the description of its
  // columns. `shared` is still needed here, which is why the proxy above was given a copy and not
  // the pointer itself by move.
  replyMetaData(shared->getMetaData());
}
