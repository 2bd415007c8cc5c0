// The database-metadata proxy over a recording kernel object: every method number reaches the
// kernel member of its name and replies its kind, argument counts are checked before the kernel is
// asked, and catalog result sets stay readable through their proxies whatever is deleted first.
#include "objectmodel/proxydbmetadata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "objectmodel/protorequest.h"
#include "objtest.h"
#include "testutil.h"

namespace {

using namespace objtest;

using S = const CKZLString&;

// Records the member asked and its arguments; answers 1 to every yes-no question, 7 to every
// number, the member's own name to every text question, and for catalog queries a one-row
// result set (or none while `noResult` is set).
class RecordingMetaData : public CJDBCDatabaseMetaData {
 public:
  // Tests that must show the kernel was not asked clear this first and expect it still empty after
  // the call, since a recording replaces it and nothing here resets it between calls.
  std::string called;
  // Holds the arguments of the last recorded call only, comma-joined in parameter order. An empty
  // argument after the first leaves two commas together, as in "main,,a%b_".
  std::string arguments;
  bool noResult = false;
  // This and the next field start at 7, the number the generated members give, so the loop over
  // all methods can expect one value; the sign test overwrites both.
  int16_t driverMajor = 7;
  uint16_t maxColumnNameLength = 7;

// The comma operator runs the recording first and then yields the answer. Taking the recorded name
// from the macro argument keeps it identical to the member that was overridden.
#define VRNK_BOOL(name) \
  unsigned char name() override { return note(#name), 1; }
// Answering with its own name makes each text reply show which member produced it, so two swapped
// text methods would be noticed in the reply as well as in the record.
#define VRNK_TEXT(name) \
  CKZLString name() override { return note(#name), CKZLString(#name); }
// The return type is a parameter because the kernel members differ in width and signedness, and
// each override has to match its base declaration exactly.
#define VRNK_INT(type, name) \
  type name() override { return note(#name), type(7); }
  // Every entry is an override, so a name or type that the base class does not declare fails to
  // compile. Two numeric members are absent because they are written out below with answers a test
  // can set, and supportsConvert here is the form without arguments.
  VRNK_BOOL(allProceduresAreCallable) VRNK_BOOL(allTablesAreSelectable) VRNK_TEXT(getURL)
  VRNK_TEXT(getUserName) VRNK_BOOL(isReadOnly) VRNK_BOOL(nullsAreSortedHigh)
  VRNK_BOOL(nullsAreSortedLow) VRNK_BOOL(nullsAreSortedAtStart) VRNK_BOOL(nullsAreSortedAtEnd)
  VRNK_TEXT(getDatabaseProductName) VRNK_TEXT(getDatabaseProductVersion) VRNK_TEXT(getDriverName)
  VRNK_TEXT(getDriverVersion) VRNK_INT(int16_t, getDriverMinorVersion)
  VRNK_BOOL(usesLocalFiles) VRNK_BOOL(usesLocalFilePerTable) VRNK_BOOL(supportsMixedCaseIdentifiers)
  VRNK_BOOL(storesUpperCaseIdentifiers) VRNK_BOOL(storesLowerCaseIdentifiers)
  VRNK_BOOL(storesMixedCaseIdentifiers) VRNK_BOOL(supportsMixedCaseQuotedIdentifiers)
  VRNK_BOOL(storesUpperCaseQuotedIdentifiers) VRNK_BOOL(storesLowerCaseQuotedIdentifiers)
  VRNK_BOOL(storesMixedCaseQuotedIdentifiers) VRNK_TEXT(getIdentifierQuoteString)
  VRNK_TEXT(getSQLKeywords) VRNK_TEXT(getNumericFunctions) VRNK_TEXT(getStringFunctions)
  VRNK_TEXT(getSystemFunctions) VRNK_TEXT(getTimeDateFunctions) VRNK_TEXT(getSearchStringEscape)
  VRNK_TEXT(getExtraNameCharacters) VRNK_BOOL(supportsAlterTableWithAddColumn)
  VRNK_BOOL(supportsAlterTableWithDropColumn) VRNK_BOOL(supportsColumnAliasing)
  VRNK_BOOL(nullPlusNonNullIsNull) VRNK_BOOL(supportsConvert)
  VRNK_BOOL(supportsTableCorrelationNames) VRNK_BOOL(supportsDifferentTableCorrelationNames)
  VRNK_BOOL(supportsExpressionsInOrderBy) VRNK_BOOL(supportsOrderByUnrelated)
  VRNK_BOOL(supportsGroupBy) VRNK_BOOL(supportsGroupByUnrelated)
  VRNK_BOOL(supportsGroupByBeyondSelect) VRNK_BOOL(supportsLikeEscapeClause)
  VRNK_BOOL(supportsMultipleResultSets) VRNK_BOOL(supportsMultipleTransactions)
  VRNK_BOOL(supportsNonNullableColumns) VRNK_BOOL(supportsMinimumSQLGrammar)
  VRNK_BOOL(supportsCoreSQLGrammar) VRNK_BOOL(supportsExtendedSQLGrammar)
  VRNK_BOOL(supportsIntegrityEnhancementFacility) VRNK_BOOL(supportsOuterJoins)
  VRNK_BOOL(supportsFullOuterJoins) VRNK_BOOL(supportsLimitedOuterJoins) VRNK_TEXT(getSchemaTerm)
  VRNK_TEXT(getProcedureTerm) VRNK_TEXT(getCatalogTerm) VRNK_BOOL(isCatalogAtStart)
  VRNK_TEXT(getCatalogSeparator) VRNK_BOOL(supportsSchemasInDataManipulation)
  VRNK_BOOL(supportsSchemasInProcedureCalls) VRNK_BOOL(supportsSchemasInTableDefinitions)
  VRNK_BOOL(supportsSchemasInIndexDefinitions) VRNK_BOOL(supportsSchemasInPrivilegeDefinitions)
  VRNK_BOOL(supportsCatalogsInDataManipulation) VRNK_BOOL(supportsCatalogsInProcedureCalls)
  VRNK_BOOL(supportsCatalogsInTableDefinitions) VRNK_BOOL(supportsCatalogsInIndexDefinitions)
  VRNK_BOOL(supportsCatalogsInPrivilegeDefinitions) VRNK_BOOL(supportsPositionedDelete)
  VRNK_BOOL(supportsPositionedUpdate) VRNK_BOOL(supportsSelectForUpdate)
  VRNK_BOOL(supportsStoredProcedures) VRNK_BOOL(supportsSubqueriesInComparisons)
  VRNK_BOOL(supportsSubqueriesInExists) VRNK_BOOL(supportsSubqueriesInIns)
  VRNK_BOOL(supportsSubqueriesInQuantifieds) VRNK_BOOL(supportsCorrelatedSubqueries)
  VRNK_BOOL(supportsUnion) VRNK_BOOL(supportsUnionAll) VRNK_BOOL(supportsOpenCursorsAcrossCommit)
  VRNK_BOOL(supportsOpenCursorsAcrossRollback) VRNK_BOOL(supportsOpenStatementsAcrossCommit)
  VRNK_BOOL(supportsOpenStatementsAcrossRollback) VRNK_INT(int32_t, getMaxBinaryLiteralLength)
  VRNK_INT(int32_t, getMaxCharLiteralLength) VRNK_INT(uint16_t, getMaxColumnsInGroupBy)
  VRNK_INT(uint16_t, getMaxColumnsInIndex) VRNK_INT(uint16_t, getMaxColumnsInOrderBy)
  VRNK_INT(uint16_t, getMaxColumnsInSelect) VRNK_INT(uint16_t, getMaxColumnsInTable)
  VRNK_INT(uint16_t, getMaxConnections) VRNK_INT(uint16_t, getMaxCursorNameLength)
  VRNK_INT(uint16_t, getMaxIndexLength) VRNK_INT(uint16_t, getMaxSchemaNameLength)
  VRNK_INT(uint16_t, getMaxProcedureNameLength) VRNK_INT(uint16_t, getMaxCatalogNameLength)
  VRNK_INT(uint16_t, getMaxRowSize) VRNK_BOOL(doesMaxRowSizeIncludeBlobs)
  VRNK_INT(uint16_t, getMaxStatementLength) VRNK_INT(uint16_t, getMaxStatements)
  VRNK_INT(uint16_t, getMaxTableNameLength) VRNK_INT(uint16_t, getMaxTablesInSelect)
  VRNK_INT(uint16_t, getMaxUserNameLength) VRNK_INT(int32_t, getDefaultTransactionIsolation)
  VRNK_BOOL(supportsTransactions) VRNK_BOOL(supportsDataDefinitionAndDataManipulationTransactions)
  VRNK_BOOL(supportsDataManipulationTransactionsOnly)
  VRNK_BOOL(dataDefinitionCausesTransactionCommit) VRNK_BOOL(dataDefinitionIgnoredInTransactions)
  VRNK_BOOL(supportsANSI92EntryLevelSQL) VRNK_BOOL(supportsANSI92IntermediateLevelSQL)
  VRNK_BOOL(supportsANSI92FullLevelSQL)
#undef VRNK_BOOL
#undef VRNK_TEXT
#undef VRNK_INT

  int16_t getDriverMajorVersion() override { return note("getDriverMajorVersion"), driverMajor; }
  // The unsigned return type matters: 65535 has to survive as a positive number, whereas the same
  // 16 bits read as signed would be -1.
  uint16_t getMaxColumnNameLength() override {
    return note("getMaxColumnNameLength"), maxColumnNameLength;
  }
  // Records the same name as the overload without arguments, so only the argument text tells
  // methods 37 and 38 apart.
  unsigned char supportsConvert(int16_t from, int16_t to) override {
    note("supportsConvert", {std::to_string(from), std::to_string(to)});
    return 1;
  }
  // The parameter is already 16 bits wide here, so what is recorded is the value after the proxy
  // has narrowed the 32-bit request field.
  unsigned char supportsTransactionIsolationLevel(int16_t level) override {
    note("supportsTransactionIsolationLevel", {std::to_string(level)});
    return 1;
  }

  CJDBCDatabaseResultSet* getProcedures(S a, S b, S c) override {
    return result("getProcedures", {a, b, c});
  }
  CJDBCDatabaseResultSet* getProcedureColumns(S a, S b, S c, S d) override {
    return result("getProcedureColumns", {a, b, c, d});
  }
  // The type list is appended to the three names, so types VIEW and TABLE give
  // "main,,a%b_,VIEW,TABLE" and an empty list leaves just the three. This cannot go through
  // result(), which takes a fixed list of strings.
  CJDBCDatabaseResultSet* getTables(S a, S b, S c, const CKZLSuperstring& types) override {
    std::vector<std::string> all = {std::string(a), std::string(b), std::string(c)};
    // Strings in the list are numbered from 1, hence the start at 1 and the inclusive end; with a
    // count of zero the body never runs.
    for (unsigned short i = 1; i <= types.GetStringCount(); ++i) {
      all.push_back(reinterpret_cast<const char*>(types.GetStringPtr(i)));
    }
    note("getTables", all);
    return makeResult();
  }
  CJDBCDatabaseResultSet* getSchemas() override { return result("getSchemas", {}); }
  CJDBCDatabaseResultSet* getCatalogs() override { return result("getCatalogs", {}); }
  CJDBCDatabaseResultSet* getTableTypes() override { return result("getTableTypes", {}); }
  CJDBCDatabaseResultSet* getColumns(S a, S b, S c, S d) override {
    return result("getColumns", {a, b, c, d});
  }
  CJDBCDatabaseResultSet* getColumnPrivileges(S a, S b, S c, S d) override {
    return result("getColumnPrivileges", {a, b, c, d});
  }
  CJDBCDatabaseResultSet* getTablePrivileges(S a, S b, S c) override {
    return result("getTablePrivileges", {a, b, c});
  }
  CJDBCDatabaseResultSet* getBestRowIdentifier(S a, S b, S c, int16_t scope,
                                               unsigned char nullable) override {
    // std::to_string promotes the unsigned char to int, so a flag of 1 is recorded as the digit
    // "1" and not as a control character.
    note("getBestRowIdentifier", {std::string(a), std::string(b), std::string(c),
                                  std::to_string(scope), std::to_string(nullable)});
    return makeResult();
  }
  CJDBCDatabaseResultSet* getVersionColumns(S a, S b, S c) override {
    return result("getVersionColumns", {a, b, c});
  }
  CJDBCDatabaseResultSet* getPrimaryKeys(S a, S b, S c) override {
    return result("getPrimaryKeys", {a, b, c});
  }
  CJDBCDatabaseResultSet* getImportedKeys(S a, S b, S c) override {
    return result("getImportedKeys", {a, b, c});
  }
  CJDBCDatabaseResultSet* getExportedKeys(S a, S b, S c) override {
    return result("getExportedKeys", {a, b, c});
  }
  CJDBCDatabaseResultSet* getCrossReference(S a, S b, S c, S d, S e, S f) override {
    return result("getCrossReference", {a, b, c, d, e, f});
  }
  CJDBCDatabaseResultSet* getTypeInfo() override { return result("getTypeInfo", {}); }
  CJDBCDatabaseResultSet* getIndexInfo(S a, S b, S c, unsigned char unique,
                                       unsigned char approximate) override {
    note("getIndexInfo", {std::string(a), std::string(b), std::string(c), std::to_string(unique),
                          std::to_string(approximate)});
    return makeResult();
  }

 private:
  // The default empty list also clears the arguments of an earlier call, so a member without
  // parameters is recorded with empty text.
  void note(const char* name, const std::vector<std::string>& args = {}) {
    called = name;
    arguments.clear();
    // A comma is written only once some text is present, so the first argument has to be non-empty
    // for its place to show; the cases below start with "main" or a number for that reason.
    for (const std::string& a : args) arguments += (arguments.empty() ? "" : ",") + a;
  }
  // Shared path of the catalog queries whose parameters are all strings: it converts them, records
  // the call and then builds the answer. Queries with flags or a type list do these steps
  // themselves.
  CJDBCDatabaseResultSet* result(const char* name, std::initializer_list<CKZLString> args) {
    std::vector<std::string> all;
    for (const CKZLString& a : args) all.emplace_back(a);
    note(name, all);
    return makeResult();
  }
  // Callers record before they come here, so a query is noted even when it yields no result set.
  // Otherwise each call builds a fresh set, which lets a test hold several at once and delete them
  // independently.
  CJDBCDatabaseResultSet* makeResult() {
    if (noResult) return nullptr;
    // One text column and one row are enough to check both the column description in the reply and
    // a later read of the value "people".
    CJDBCCatalogRows rows({{"TABLE_NAME", CJDBCCatalogRows::kText}});
    rows.beginRow();
    rows.addText("people");
    return rows.release();
  }
};

// The proxy of a connection: it owns the metadata object, as a kernel connection does.
class OwnerProxy : public WebProxy {
 public:
  explicit OwnerProxy(CJDBCDatabaseMetaData* meta) : m_meta(meta) {}
  // Deleting this proxy frees the metadata object while the metadata proxy may still be
  // registered. That is the situation the dependency set up in the fixture has to cover.
  ~OwnerProxy() override { delete m_meta; }

 private:
  CJDBCDatabaseMetaData* m_meta;
};

// A yes answer travels as a data item holding the single byte 1, not the character '1' and not a
// four-byte int.
const std::string kBoolTrue = dataItem(std::string(1, '\1'));
// The tests compare this with exactly seven bytes of a reply, so a change to its length needs the
// same change in their substr calls.
const std::string kExceptionStart = header(68, 4) + "EXC{";

class MetaDataProxyTest : public ::testing::Test {
 protected:
  // The order of the two addObject calls fixes the ids 2000 and 2001 that the tests use as
  // literals. The deletion test calls this again by hand after replacing the root, so it must
  // build everything from scratch.
  void SetUp() override {
    meta = new RecordingMetaData;
    auto* owner = new OwnerProxy(meta);
    root->addObject(owner);  // 2000, the connection
    auto* proxy = new ProxyJDBCDatabaseMetaData(meta);
    root->addObject(proxy);  // 2001
    // Ties the metadata proxy to the connection's life: once the owner is deleted, calls on 2001
    // end in error 5501 and do not touch the freed metadata object.
    proxy->dependOn(owner);
  }

  // The unchecked cast relies on the fixture having put this type at 2001. Use it only while that
  // object is still registered.
  ProxyJDBCDatabaseMetaData* proxy() const {
    return static_cast<ProxyJDBCDatabaseMetaData*>(root->findObject(2001));
  }

  // The reply of a method, with the request's parameter fields.
  std::string invoke(int id, int method, const std::string& fields = "") {
    // The parameters are written in wire form and parsed back, so a test covers the reading of
    // request fields as well as the call itself. The id and method are also passed directly, since
    // invokeObject takes them separately.
    ProtoRequest params;
    std::string wire = request("proxy,invoke," + std::to_string(id) + "," + std::to_string(method),
                               fields);
    auto in = input(wire);
    params.read(*in);
    Reply reply;
    // An error the proxy does not turn into a reply leaves here as an exception, which is why some
    // tests wrap invoke in errorCodeOf and others look for an exception item in the reply.
    root->invokeObject(id, method, &params, &reply.out);
    return reply.sent();
  }
  // The items of a reply between LIST and EOT.
  std::string items(int method, const std::string& fields = "") {
    const std::string r = invoke(2001, method, fields);
    // EXPECT is used because a gtest ASSERT needs a void function. A reply with another start is
    // reported, and the caller's own checks still run.
    EXPECT_EQ(r.substr(0, 3), kLIST);
    // Drops three bytes at each end, so it expects a reply of at least six bytes; a reply shorter
    // than three would make substr throw.
    return r.substr(3, r.size() - 6);
  }

  // Destroying the root at the end of a test takes down the proxies left in it, and the owner
  // among them frees the metadata object.
  std::unique_ptr<WebProxy> root = std::make_unique<WebProxy>();
  // Not owned here, and dangling once object 2000 is deleted or the root is replaced, until SetUp
  // assigns it again.
  RecordingMetaData* meta = nullptr;  // the owner proxy's
};

// The methods in their numbers, as clients call them.
const char* const kNames[ProxyJDBCDatabaseMetaData::kMethodCount] = {
    "allProceduresAreCallable", "allTablesAreSelectable", "getURL", "getUserName", "isReadOnly",
    "nullsAreSortedHigh", "nullsAreSortedLow", "nullsAreSortedAtStart", "nullsAreSortedAtEnd",
    "getDatabaseProductName", "getDatabaseProductVersion", "getDriverName", "getDriverVersion",
    "getDriverMajorVersion", "getDriverMinorVersion", "usesLocalFiles", "usesLocalFilePerTable",
    "supportsMixedCaseIdentifiers", "storesUpperCaseIdentifiers", "storesLowerCaseIdentifiers",
    "storesMixedCaseIdentifiers", "supportsMixedCaseQuotedIdentifiers",
    "storesUpperCaseQuotedIdentifiers", "storesLowerCaseQuotedIdentifiers",
    "storesMixedCaseQuotedIdentifiers", "getIdentifierQuoteString", "getSQLKeywords",
    "getNumericFunctions", "getStringFunctions", "getSystemFunctions", "getTimeDateFunctions",
    "getSearchStringEscape", "getExtraNameCharacters", "supportsAlterTableWithAddColumn",
    "supportsAlterTableWithDropColumn", "supportsColumnAliasing", "nullPlusNonNullIsNull",
    "supportsConvert", "supportsConvert", "supportsTableCorrelationNames",
    "supportsDifferentTableCorrelationNames", "supportsExpressionsInOrderBy",
    "supportsOrderByUnrelated", "supportsGroupBy", "supportsGroupByUnrelated",
    "supportsGroupByBeyondSelect", "supportsLikeEscapeClause", "supportsMultipleResultSets",
    "supportsMultipleTransactions", "supportsNonNullableColumns", "supportsMinimumSQLGrammar",
    "supportsCoreSQLGrammar", "supportsExtendedSQLGrammar", "supportsIntegrityEnhancementFacility",
    "supportsOuterJoins", "supportsFullOuterJoins", "supportsLimitedOuterJoins", "getSchemaTerm",
    "getProcedureTerm", "getCatalogTerm", "isCatalogAtStart", "getCatalogSeparator",
    "supportsSchemasInDataManipulation", "supportsSchemasInProcedureCalls",
    "supportsSchemasInTableDefinitions", "supportsSchemasInIndexDefinitions",
    "supportsSchemasInPrivilegeDefinitions", "supportsCatalogsInDataManipulation",
    "supportsCatalogsInProcedureCalls", "supportsCatalogsInTableDefinitions",
    "supportsCatalogsInIndexDefinitions", "supportsCatalogsInPrivilegeDefinitions",
    "supportsPositionedDelete", "supportsPositionedUpdate", "supportsSelectForUpdate",
    "supportsStoredProcedures", "supportsSubqueriesInComparisons", "supportsSubqueriesInExists",
    "supportsSubqueriesInIns", "supportsSubqueriesInQuantifieds", "supportsCorrelatedSubqueries",
    "supportsUnion", "supportsUnionAll", "supportsOpenCursorsAcrossCommit",
    "supportsOpenCursorsAcrossRollback", "supportsOpenStatementsAcrossCommit",
    "supportsOpenStatementsAcrossRollback", "getMaxBinaryLiteralLength", "getMaxCharLiteralLength",
    "getMaxColumnNameLength", "getMaxColumnsInGroupBy", "getMaxColumnsInIndex",
    "getMaxColumnsInOrderBy", "getMaxColumnsInSelect", "getMaxColumnsInTable", "getMaxConnections",
    "getMaxCursorNameLength", "getMaxIndexLength", "getMaxSchemaNameLength",
    "getMaxProcedureNameLength", "getMaxCatalogNameLength", "getMaxRowSize",
    "doesMaxRowSizeIncludeBlobs", "getMaxStatementLength", "getMaxStatements",
    "getMaxTableNameLength", "getMaxTablesInSelect", "getMaxUserNameLength",
    "getDefaultTransactionIsolation", "supportsTransactions", "supportsTransactionIsolationLevel",
    "supportsDataDefinitionAndDataManipulationTransactions",
    "supportsDataManipulationTransactionsOnly", "dataDefinitionCausesTransactionCommit",
    "dataDefinitionIgnoredInTransactions", "getProcedures", "getProcedureColumns", "getTables",
    "getSchemas", "getCatalogs", "getTableTypes", "getColumns", "getColumnPrivileges",
    "getTablePrivileges", "getBestRowIdentifier", "getVersionColumns", "getPrimaryKeys",
    "getImportedKeys", "getExportedKeys", "getCrossReference", "getTypeInfo", "getIndexInfo",
    "supportsANSI92EntryLevelSQL", "supportsANSI92IntermediateLevelSQL",
    "supportsANSI92FullLevelSQL"};

// Each method reaches its member and replies the member's kind: texts their text, numbers as
// DATA ints, yes-no answers as one DATA byte, catalog queries a result-set proxy id.
TEST_F(MetaDataProxyTest, EveryNumberReachesItsMemberWithItsReplyKind) {
  // Arguments are chosen by method number first, since a wrong count would be refused before the
  // kernel is reached. The expected reply kind is then derived from the number or the name.
  for (int n = 0; n < ProxyJDBCDatabaseMetaData::kMethodCount; ++n) {
    SCOPED_TRACE(n);
    std::string fields;
    if (n == 38) fields = intField(0, 1) + intField(1, 2);
    if (n == 110) fields = intField(0, 8);
    // Gives the number of string parameters: three, four or six for the catalog queries that take
    // only strings. The others get 0, among them 118 to 120 and 130, which take nothing.
    const int texts = n == 115 || n == 123 || (n >= 125 && n <= 128) || n == 117 ? 3
                      : n == 116 || n == 121 || n == 122                          ? 4
                      : n == 129                                                  ? 6
                                                                                  : 0;
    for (int t = 0; t < texts; ++t) fields += stringField(t, "x");
    // These two take three strings followed by two ints, so their fields are built whole; the
    // string count above is 0 for both.
    if (n == 124 || n == 131) {
      fields = stringField(0, "c") + stringField(1, "s") + stringField(2, "t") + intField(3, 1) +
               intField(4, 0);
    }
    // Without this, method 2 would still show the name recorded by method 1.
    meta->called.clear();
    const std::string got = items(n, fields);
    if (n == 2) {
      EXPECT_EQ(meta->called, "");  // the kernel is not asked
      EXPECT_EQ(hex(got), hex(str("")));
      continue;
    }
    // Numbers 37 and 38 share one name in the table, so this check cannot tell them apart; the
    // argument test does.
    EXPECT_EQ(meta->called, kNames[n]);
    const std::string name = kNames[n];
    if (n >= 115 && n <= 131) {
      // Assumes ids are given out in sequence with nothing deleted, so the newest object has the
      // highest id. After the first query the root holds 3 objects, giving 3 - 1 + 2000 = 2002.
      // Only seven bytes are compared because the column description follows.
      EXPECT_EQ(got.substr(0, 7), dataInt(root->GetSize() - 1 + WebProxy::kFirstObjectId));
    } else if (n == 13 || n == 14 || (n >= 87 && n <= 101 && n != 102) || (n >= 103 && n <= 108)) {
      // This branch has to come before the "get" test, as these names start with "get" too. Number
      // 102 lies between the two ranges but is a yes-no question, so it falls through to the last
      // branch.
      EXPECT_EQ(hex(got), hex(dataInt(7)));
    } else if (name.rfind("get", 0) == 0) {
      // rfind with position 0 is a prefix test. What reaches it with "get" is a text method, whose
      // answer is its own name.
      EXPECT_EQ(hex(got), hex(str(name)));
    } else {
      EXPECT_EQ(hex(got), hex(kBoolTrue));
    }
  }
  // One result set and one result-set proxy per catalog query.
  EXPECT_EQ(proxy()->getResultSets().size(), 17u);
  // The two objects of the fixture plus one proxy for each of the 17 queries, 115 to 131.
  EXPECT_EQ(root->GetSize(), 2 + 17);
}

TEST_F(MetaDataProxyTest, SixteenBitAnswersWidenBySign) {
  meta->driverMajor = -1;
  meta->maxColumnNameLength = 65535;
  // A signed 16-bit -1 must become a 32-bit -1; widening it as unsigned would send 65535.
  EXPECT_EQ(hex(items(13)), hex(dataInt(-1)));
  // The opposite case: the member is unsigned, so passing the value through a signed 16-bit type
  // on the way would send -1.
  EXPECT_EQ(hex(items(89)), hex(dataInt(65535)));
}

TEST_F(MetaDataProxyTest, ArgumentsReachTheKernelNarrowedAndInOrder) {
  // The empty second string shows that an empty argument keeps its place, and "%" and "_" show
  // that pattern characters arrive unchanged.
  const std::string c = stringField(0, "main"), sp = stringField(1, ""), t = stringField(2, "a%b_");
  const struct {
    // Ints lose their upper 16 bits where the kernel takes a short: 65537 becomes 1, 0x10008
    // becomes 8, and 70000 becomes 70000 - 65536 = 4464, while -1 stays -1. For getTables, strings
    // beyond the third become the type list.
    int method;
    std::string fields;
    const char* called;
    const char* arguments;
  } cases[] = {
      {38, intField(0, 65537) + intField(1, -1), "supportsConvert", "1,-1"},
      {110, intField(0, 0x10008), "supportsTransactionIsolationLevel", "8"},
      {117, c + sp + t, "getTables", "main,,a%b_"},
      {117, c + sp + t + stringField(3, "VIEW") + stringField(4, "TABLE"), "getTables",
       "main,,a%b_,VIEW,TABLE"},
      {124, c + sp + t + intField(3, 70000) + intField(4, 1), "getBestRowIdentifier",
       "main,,a%b_,4464,1"},
      {131, c + sp + t + intField(3, 0) + intField(4, 1), "getIndexInfo", "main,,a%b_,0,1"},
      {129, c + sp + t + stringField(3, "temp") + stringField(4, "") + stringField(5, "x'y"),
       "getCrossReference", "main,,a%b_,temp,,x'y"},
      // No arguments: whatever is sent is ignored.
      {37, intField(0, 1), "supportsConvert", ""},
      {130, c + sp, "getTypeInfo", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.method);
    meta->called.clear();
    items(k.method, k.fields);
    // Checked together with the arguments, since an argument text left by an earlier case would
    // mean nothing if the member had not been reached.
    EXPECT_EQ(meta->called, k.called);
    EXPECT_EQ(meta->arguments, k.arguments);
  }
}

TEST_F(MetaDataProxyTest, WrongArgumentCountsAndNumbersAreExceptionRepliesBeforeTheKernel) {
  // The same field is repeated to reach a given count, so these cases are about how many
  // parameters arrive, not about their values.
  const std::string s = stringField(0, "x");
  const struct {
    // Counts are tried both too low and too high: four are needed for 121 and five are sent, five
    // for 131 and six are sent. For 117 only too few is wrong, as extra strings are types. Number
    // 135 is the first past the table, and -1 and 1000 lie outside it on either side.
    int method;
    std::string fields;
    const char* code;
  } cases[] = {
      {38, intField(0, 1), "2501"},
      {110, "", "2501"},
      {115, s + s, "2501"},
      {116, s + s + s, "2501"},
      {117, s + s, "2501"},
      {121, s + s + s + s + s, "2501"},
      {124, s + s + s + intField(3, 1), "2501"},
      {129, s + s + s + s + s, "2501"},
      {131, s + s + s + intField(3, 1) + intField(4, 1) + s, "2501"},
      {135, "", "2503"},
      {-1, "", "2503"},
      {1000, "", "2503"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.method);
    meta->called.clear();
    LogRecorder log;
    // items() also expects the normal start of a list, so the error must arrive as an item inside
    // a complete reply and not as a broken one.
    const std::string got = items(k.method, k.fields);
    EXPECT_EQ(got.substr(0, 7), kExceptionStart);
    EXPECT_NE(got.find(k.code), std::string::npos);
    EXPECT_EQ(meta->called, "");
  }
  // A refused query must not leave an entry behind, not even a null one.
  EXPECT_TRUE(proxy()->getResultSets().empty());
}

TEST_F(MetaDataProxyTest, KernelFailuresAreExceptionReplies) {
  // The plain base class stands in for a kernel that supports nothing; asking it supportsGroupBy,
  // number 43, gives error 1007.
  auto* refusing = new CJDBCDatabaseMetaData;  // answers nothing
  // Added to the root so that the refusing object is freed at teardown.
  auto* owner = new OwnerProxy(refusing);
  root->addObject(owner);  // 2002
  root->addObject(new ProxyJDBCDatabaseMetaData(0, nullptr));  // 2003, serving nothing
  CKZLPtrArray objects;
  objects.Add(refusing);
  root->addObject(new ProxyJDBCDatabaseMetaData(0, &objects));  // 2004
  LogRecorder log;
  const std::string r = invoke(2004, 43);
  // invoke() returns the whole reply, so the three bytes of the list start are skipped before the
  // comparison.
  EXPECT_EQ(r.substr(3, 7), kExceptionStart);
  EXPECT_NE(r.find("1007"), std::string::npos);
  // Having no metadata object is treated differently from a failing one: error 5501 is thrown out
  // of the call, while 1007 above is sent as a reply.
  EXPECT_EQ(errorCodeOf([&] { invoke(2003, 43); }), "5501");
}

TEST_F(MetaDataProxyTest, ACatalogQueryWithoutResultRepliesOneVoidItem) {
  meta->noResult = true;
  // The comparison covers all items, so it also shows that no column description follows the zero
  // id.
  EXPECT_EQ(hex(items(119)), hex(dataInt(0)));
  ASSERT_EQ(proxy()->getResultSets().size(), 1u);
  // The query still takes a slot in the list, holding null, so code that walks the result sets has
  // to expect null entries.
  EXPECT_EQ(proxy()->getResultSets()[0], nullptr);
  // No proxy is registered for a missing result set; only the connection and the metadata proxy
  // remain.
  EXPECT_EQ(root->GetSize(), 2);
}

TEST_F(MetaDataProxyTest, ACatalogResultSetRepliesItsProxyAndMetadataBlock) {
  const std::string got = items(119);
  // Twelve bytes: seven for the id item, three literal bytes and two for the 16-bit number. The id
  // is 2002 because this is the first query after the fixture's two objects.
  EXPECT_EQ(hex(got.substr(0, 12)), hex(dataInt(2002) + bytes({0x40, 0x00, 0x02}) + be16(1)));
  EXPECT_NE(got.find(str("TABLE_NAME")), std::string::npos);
  // 12 is the JDBC type code for VARCHAR, and it must stand directly before the type name.
  EXPECT_NE(got.find(be16(12) + str("VARCHAR")), std::string::npos);
  // A dynamic cast is used because the type of the registered object is itself under test.
  auto* rsProxy = dynamic_cast<ProxyJDBCCatalogResultSet*>(root->findObject(2002));
  ASSERT_NE(rsProxy, nullptr);
  // Both must refer to the same result set, not to a copy, so a row position set through one is
  // seen through the other.
  EXPECT_EQ(rsProxy->getResultSet(), proxy()->getResultSets()[0].get());
}

// The metadata proxy (2001) depends on the connection (2000); queries make result-set proxies 2002
// and 2003. In every order of deleting them the metadata proxy answers 5501 once the connection is
// gone, and each result set stays readable through its proxy until that proxy is deleted (ASan
// reports a read of freed memory otherwise).
TEST_F(MetaDataProxyTest, DeletesInAnyOrderLeaveCatalogResultSetsReadable) {
  // The list starts sorted because next_permutation ends when it wraps back to sorted order; from
  // here it visits all 24 orders.
  std::vector<int> order = {2000, 2001, 2002, 2003};
  do {
    SCOPED_TRACE(::testing::PrintToString(order));
    // Each order needs untouched objects and ids starting at 2000 again. The old tree goes with
    // this assignment, and meta points to freed memory until SetUp runs.
    root = std::make_unique<WebProxy>();
    SetUp();
    // The two queries must run in this place, straight after the setup, to receive ids 2002 and
    // 2003.
    items(119);
    items(130);
    ASSERT_EQ(root->GetSize(), 4);
    std::vector<int> gone;
    for (int id : order) {
      root->deleteObject(id);
      gone.push_back(id);
      auto isGone = [&](int x) { return std::count(gone.begin(), gone.end(), x) > 0; };
      if (!isGone(2001)) {
        if (isGone(2000)) {
          // Object 2001 is still registered at this point but its metadata object has been freed,
          // so the call has to fail cleanly instead of reaching it.
          EXPECT_EQ(errorCodeOf([&] { invoke(2001, 43); }), "5501");
        } else {
          EXPECT_EQ(hex(items(43)), hex(kBoolTrue));
        }
      }
      // Both sets are read after every single deletion, so a set freed too early shows up at the
      // step that caused it. With 2000 and 2001 gone, the result-set proxy alone has to keep its
      // set alive.
      for (int rs : {2002, 2003}) {
        if (isGone(rs)) continue;
        auto* p = static_cast<ProxyJDBCCatalogResultSet*>(root->findObject(rs));
        ASSERT_NE(p, nullptr);
        CJDBCResultSet* r = p->getResultSet();
        // Moves to the first row before the value is read; rows and columns both count from 1.
        ASSERT_EQ(r->goTo(1), 1);
        EXPECT_EQ(std::string(r->GetColDataObj(1)->getString()), "people");
      }
    }
    // A connection's end with proxies left.
    root = std::make_unique<WebProxy>();
    SetUp();
    items(119);
    // Only one query ran in this round, so 2003 does not exist. The orders that begin with it
    // therefore also check that deleting an unknown id does no harm.
    root->deleteObject(order[0]);
    // The remaining proxies are now destroyed in the root's own order, not one chosen by the test,
    // and that must work after any first deletion.
    root.reset();
  } while (std::next_permutation(order.begin(), order.end()));
}

}  // namespace
