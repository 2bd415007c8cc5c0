// The embedded engine's database metadata: fixed answers and catalog queries (see
// sqlitemetadata.h).
#include "sqlitemetadata.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sqlitetypes.h"
#include "vrnk/exceptions.h"
#include "vrnk/valuetypes.h"

namespace vrnk::krnl {

namespace {

using Column = CJDBCCatalogRows::Column;

// The engine's answers to the JDBC constants of java.sql.DatabaseMetaData and Connection.
constexpr int kTransactionSerializable = 8;
// These numbers go out as they are in UPDATE_RULE and DELETE_RULE, where a JDBC client compares
// them with its own constants, so they are fixed by JDBC and cannot be renumbered. ruleCode picks
// among the first five.
constexpr int kImportedKeyCascade = 0;
constexpr int kImportedKeyRestrict = 1;
constexpr int kImportedKeySetNull = 2;
constexpr int kImportedKeyNoAction = 3;
constexpr int kImportedKeySetDefault = 4;
constexpr int kImportedKeyNotDeferrable = 7;
// The TYPE value getIndexInfo gives its rows. JDBC keeps the smaller numbers for statistics,
// clustered and hashed entries.
constexpr int kTableIndexOther = 3;
// The scopes are ordered from short to long, which lets getBestRowIdentifier compare them with >
// and <=. A caller asking for scope 2 cannot be served by an identifier that holds for scope 1.
constexpr int kBestRowTransaction = 1;
constexpr int kBestRowSession = 2;
constexpr int kBestRowNotPseudo = 1;
constexpr int kBestRowPseudo = 2;
constexpr int kColumnNoNulls = 0;
constexpr int kColumnNullable = 1;
// A fully searchable type works with every WHERE predicate; the basic one works with every
// predicate but LIKE. getTypeInfo chooses between the two by the searchable flag of its table.
constexpr int kTypeSearchable = 3;
constexpr int kTypePredBasic = 2;
// The engine joins at most this many tables in one SELECT.
constexpr int kMaxJoinTables = 64;
// The engine's version numbers from which DROP COLUMN and FULL OUTER JOIN work.
constexpr int kDropColumnVersion = 3035000;
// The library encodes a version as major * 1000000 + minor * 1000 + patch, so 3.39.0 is 3039000.
// That makes a plain integer comparison enough.
constexpr int kFullJoinVersion = 3039000;

// These five helpers only shorten the column lists below. The place of a column in such a list is
// its contract: rows are filled by position, and sortBy names columns by their number counted from
// 1.
Column text(const char* name) { return {name, CJDBCCatalogRows::kText}; }
Column smallint(const char* name) { return {name, CJDBCCatalogRows::kSmallInt}; }
Column integer(const char* name) { return {name, CJDBCCatalogRows::kInteger}; }
Column bigint(const char* name) { return {name, CJDBCCatalogRows::kBigInt}; }
Column boolean(const char* name) { return {name, CJDBCCatalogRows::kBit}; }

// The rows stay owned by the unique_ptr while a method fills them, so an exception from a Query on
// the way frees them. release() at the end gives the raw pointer to the caller.
std::unique_ptr<CJDBCCatalogRows> newResultSet(std::vector<Column> columns) {
  return std::make_unique<CJDBCCatalogRows>(std::move(columns));
}

// Compares byte by byte. The cast to unsigned char is needed because tolower is undefined for
// negative values, which a plain char of a UTF-8 name can have.
bool equalNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Takes its argument by value and changes that copy, so the caller's string stays as it was. It
// works on single bytes, which is enough for the keywords and foreign key rules passed to it.
std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A JDBC pattern for LIKE: empty matches every name.
std::string likePattern(const CKZLString& pattern) {
  // So getTables with an empty table pattern lists all tables rather than those with an empty
  // name. Only pattern arguments pass through here; an exact name that is empty stays empty and
  // finds nothing.
  return pattern.GetLength() ? std::string(pattern) : std::string("%");
}

// One statement over the connection; every failure raises CXMetaData "8501" with the engine's
// state, code and message.
class Query {
 public:
  // When the prepare fails, the constructor throws and the destructor does not run. Nothing leaks,
  // because SQLite leaves the statement pointer null on an error.
  Query(sqlite3* db, const char* sql) : m_conn(db), m_stmt(nullptr) {
    if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) fail();
  }
  ~Query() { sqlite3_finalize(m_stmt); }
  // A copy would hold the same statement pointer, and the two destructors would finalize it twice.
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  // Parameters count from 1, while the result columns read below count from 0. SQLITE_TRANSIENT
  // makes SQLite take its own copy, so callers may pass a temporary such as likePattern(name).
  // Returning the query lets binds be chained.
  Query& bind(int i, const std::string& value) {
    if (sqlite3_bind_text(m_stmt, i, value.data(), int(value.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK) {
      fail();
    }
    return *this;
  }
  // Separate from the text overload because SQLite does not treat the text '2' and the number 2 as
  // equal without an affinity to convert them. The key position compared with pk in foreignKeys
  // goes through here.
  Query& bind(int i, int64_t value) {
    if (sqlite3_bind_int64(m_stmt, i, value) != SQLITE_OK) fail();
    return *this;
  }
  // Returns true while a row is ready and false once at the end; any other result throws, so a
  // loop over step() cannot mistake a failure for the end of the rows. Do not call it again after
  // false: SQLite would start the statement over.
  bool step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) fail();
    return false;
  }
  // Needed wherever NULL and an empty string mean different things, since text() gives "" for
  // both. Examples are a column without a default and a foreign key that names no parent column.
  bool isNull(int c) const { return sqlite3_column_type(m_stmt, c) == SQLITE_NULL; }
  std::string text(int c) const {
    const unsigned char* t = sqlite3_column_text(m_stmt, c);
    // The text is fetched before the byte count, because sqlite3_column_bytes then gives the
    // length of that UTF-8 form. Taking the length explicitly keeps a value with an embedded zero
    // byte whole.
    return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(m_stmt, c)))
             : std::string();
  }
  int64_t integer(int c) const { return sqlite3_column_int64(m_stmt, c); }

 private:
  [[noreturn]] void fail() const {
    // Reads code and message from the connection, which remembers just its latest failure. It must
    // therefore run right after the failing call, before another SQLite call on the same
    // connection. The SQL state is the same for every failure; the engine's extended code travels
    // as the native number.
    throw CXMetaData("8501", "HY000", sqlite3_extended_errcode(m_conn), sqlite3_errmsg(m_conn));
  }

  // Borrowed, not owned: the destructor finalizes the statement and leaves the connection open.
  sqlite3* m_conn;
  sqlite3_stmt* m_stmt;
};

// The Open Group CLI function names of the JDBC escape clause, by group; a name is listed when
// the engine has a function of that name.
const char* const kNumericFunctions[] = {
    "ABS",   "ACOS", "ASIN",    "ATAN", "ATAN2", "CEILING", "COS",  "COT",   "DEGREES",
    "EXP",   "FLOOR", "LOG",    "LOG10", "MOD",  "PI",      "POWER", "RADIANS", "RAND",
    "ROUND", "SIGN", "SIN",     "SQRT", "TAN",   "TRUNCATE", nullptr};
// The closing nullptr is what stops the loop in functionList, so it has to stay last in each of
// these arrays.
const char* const kStringFunctions[] = {
    "ASCII", "CHAR",  "CONCAT", "DIFFERENCE", "INSERT",  "LCASE", "LEFT",      "LENGTH",
    "LOCATE", "LTRIM", "REPEAT", "REPLACE",   "RIGHT",   "RTRIM", "SOUNDEX",   "SPACE",
    "SUBSTRING", "UCASE", nullptr};
const char* const kSystemFunctions[] = {"DATABASE", "IFNULL", "USER", nullptr};
const char* const kTimeDateFunctions[] = {
    "CURDATE", "CURTIME", "DAYNAME", "DAYOFMONTH", "DAYOFWEEK", "DAYOFYEAR", "HOUR",
    "MINUTE",  "MONTH",   "MONTHNAME", "NOW",      "QUARTER",   "SECOND",    "TIMESTAMPADD",
    "TIMESTAMPDIFF", "WEEK", "YEAR", nullptr};

// The reserved words of SQL:2003; getSQLKeywords lists the engine's keywords outside them.
const char* const kSql2003Keywords[] = {
    "ABS", "ALL", "ALLOCATE", "ALTER", "AND", "ANY", "ARE", "ARRAY", "AS", "ASENSITIVE",
    "ASYMMETRIC", "AT", "ATOMIC", "AUTHORIZATION", "AVG", "BEGIN", "BETWEEN", "BIGINT", "BINARY",
    "BLOB", "BOOLEAN", "BOTH", "BY", "CALL", "CALLED", "CARDINALITY", "CASCADED", "CASE", "CAST",
    "CEIL", "CEILING", "CHAR", "CHARACTER", "CHARACTER_LENGTH", "CHAR_LENGTH", "CHECK", "CLOB",
    "CLOSE", "COALESCE", "COLLATE", "COLLECT", "COLUMN", "COMMIT", "CONDITION", "CONNECT",
    "CONSTRAINT", "CONVERT", "CORR", "CORRESPONDING", "COUNT", "COVAR_POP", "COVAR_SAMP",
    "CREATE", "CROSS", "CUBE", "CUME_DIST", "CURRENT", "CURRENT_DATE",
    "CURRENT_DEFAULT_TRANSFORM_GROUP", "CURRENT_PATH", "CURRENT_ROLE", "CURRENT_TIME",
    "CURRENT_TIMESTAMP", "CURRENT_TRANSFORM_GROUP_FOR_TYPE", "CURRENT_USER", "CURSOR", "CYCLE",
    "DATE", "DAY", "DEALLOCATE", "DEC", "DECIMAL", "DECLARE", "DEFAULT", "DELETE", "DENSE_RANK",
    "DEREF", "DESCRIBE", "DETERMINISTIC", "DISCONNECT", "DISTINCT", "DOUBLE", "DROP", "DYNAMIC",
    "EACH", "ELEMENT", "ELSE", "END", "END-EXEC", "ESCAPE", "EVERY", "EXCEPT", "EXEC", "EXECUTE",
    "EXISTS", "EXP", "EXTERNAL", "EXTRACT", "FALSE", "FETCH", "FILTER", "FLOAT", "FLOOR", "FOR",
    "FOREIGN", "FREE", "FROM", "FULL", "FUNCTION", "FUSION", "GET", "GLOBAL", "GRANT", "GROUP",
    "GROUPING", "HAVING", "HOLD", "HOUR", "IDENTITY", "IN", "INDICATOR", "INNER", "INOUT",
    "INSENSITIVE", "INSERT", "INT", "INTEGER", "INTERSECT", "INTERSECTION", "INTERVAL", "INTO",
    "IS", "JOIN", "LANGUAGE", "LARGE", "LATERAL", "LEADING", "LEFT", "LIKE", "LN", "LOCAL",
    "LOCALTIME", "LOCALTIMESTAMP", "LOWER", "MATCH", "MAX", "MEMBER", "MERGE", "METHOD", "MIN",
    "MINUTE", "MOD", "MODIFIES", "MODULE", "MONTH", "MULTISET", "NATIONAL", "NATURAL", "NCHAR",
    "NCLOB", "NEW", "NO", "NONE", "NORMALIZE", "NOT", "NULL", "NULLIF", "NUMERIC",
    "OCTET_LENGTH", "OF", "OLD", "ON", "ONLY", "OPEN", "OR", "ORDER", "OUT", "OUTER", "OVER",
    "OVERLAPS", "OVERLAY", "PARAMETER", "PARTITION", "PERCENTILE_CONT", "PERCENTILE_DISC",
    "PERCENT_RANK", "POSITION", "POWER", "PRECISION", "PREPARE", "PRIMARY", "PROCEDURE", "RANGE",
    "RANK", "READS", "REAL", "RECURSIVE", "REF", "REFERENCES", "REFERENCING", "REGR_AVGX",
    "REGR_AVGY", "REGR_COUNT", "REGR_INTERCEPT", "REGR_R2", "REGR_SLOPE", "REGR_SXX",
    "REGR_SXY", "REGR_SYY", "RELEASE", "RESULT", "RETURN", "RETURNS", "REVOKE", "RIGHT",
    "ROLLBACK", "ROLLUP", "ROW", "ROWS", "ROW_NUMBER", "SAVEPOINT", "SCOPE", "SCROLL", "SEARCH",
    "SECOND", "SELECT", "SENSITIVE", "SESSION_USER", "SET", "SIMILAR", "SMALLINT", "SOME",
    "SPECIFIC", "SPECIFICTYPE", "SQL", "SQLEXCEPTION", "SQLSTATE", "SQLWARNING", "SQRT", "START",
    "STATIC", "STDDEV_POP", "STDDEV_SAMP", "SUBMULTISET", "SUBSTRING", "SUM", "SYMMETRIC",
    "SYSTEM", "SYSTEM_USER", "TABLE", "TABLESAMPLE", "THEN", "TIME", "TIMESTAMP",
    "TIMEZONE_HOUR", "TIMEZONE_MINUTE", "TO", "TRAILING", "TRANSLATE", "TRANSLATION", "TREAT",
    "TRIGGER", "TRIM", "TRUE", "UESCAPE", "UNION", "UNIQUE", "UNKNOWN", "UNNEST", "UPDATE",
    "UPPER", "USER", "USING", "VALUE", "VALUES", "VARCHAR", "VARYING", "VAR_POP", "VAR_SAMP",
    "WHEN", "WHENEVER", "WHERE", "WIDTH_BUCKET", "WINDOW", "WITH", "WITHIN", "WITHOUT", "YEAR",
    nullptr};

// Joins with a bare comma and no blank, the list form JDBC uses for keywords and functions. An
// empty vector gives an empty string.
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ',';
    out += n;
  }
  return out;
}

int ruleCode(const std::string& rule) {
  const std::string r = upper(rule);
  if (r == "CASCADE") return kImportedKeyCascade;
  if (r == "RESTRICT") return kImportedKeyRestrict;
  if (r == "SET NULL") return kImportedKeySetNull;
  if (r == "SET DEFAULT") return kImportedKeySetDefault;
  return kImportedKeyNoAction;
}

// The fourteen columns shared by imported, exported and cross-reference answers. keyRows adds its
// values in exactly this order and sorts by these positions, so a change here must be made there
// too.
std::vector<Column> keyColumns() {
  return {text("PKTABLE_CAT"),   text("PKTABLE_SCHEM"),
          text("PKTABLE_NAME"), text("PKCOLUMN_NAME"),
          text("FKTABLE_CAT"),   text("FKTABLE_SCHEM"),
          text("FKTABLE_NAME"), text("FKCOLUMN_NAME"),
          smallint("KEY_SEQ"),  smallint("UPDATE_RULE"),
          smallint("DELETE_RULE"), text("FK_NAME"),
          text("PK_NAME"),       smallint("DEFERRABILITY")};
}

// Shared by getBestRowIdentifier, which adds its eight values in this order, and
// getVersionColumns, which returns the columns without rows.
std::vector<Column> rowIdColumns() {
  return {smallint("SCOPE"),          text("COLUMN_NAME"),
          integer("DATA_TYPE"), text("TYPE_NAME"),
          integer("COLUMN_SIZE"),     integer("BUFFER_LENGTH"),
          smallint("DECIMAL_DIGITS"), smallint("PSEUDO_COLUMN")};
}

}  // namespace

// A table or view found in the catalog.
struct SqliteDatabaseMetaData::Table {
  std::string schema;  // "main" or "temp": the JDBC catalog
  std::string name;
  std::string type;    // pragma_table_list's: table, view, virtual, shadow
  bool withoutRowid;
};

// One column pair of a foreign key, the parent's column resolved.
struct SqliteDatabaseMetaData::ForeignKey {
  // Equal for the column pairs of one foreign key. A key over two columns gives two entries with
  // the same id and with seq 0 and 1.
  int64_t id;
  int64_t seq;
  std::string parent;        // the parent table's name as stored when it exists
  std::string parentColumn;  // the named column, or the parent's key column at this place
  std::string column;
  std::string onUpdate;
  std::string onDelete;
};

// Keeps a function instead of a handle, so each question asks again for the current one. The
// function that SqliteConnection passes points back to the connection: it throws CXConnection
// "7002" once the connection is closed, and the connection object must outlive this one.
SqliteDatabaseMetaData::SqliteDatabaseMetaData(std::function<sqlite3*()> handle,
                                               const CKZLString& user)
    : m_handle(std::move(handle)), m_user(user) {}

SqliteDatabaseMetaData::~SqliteDatabaseMetaData() = default;

// --- Fixed answers ------------------------------------------------------------------------------

unsigned char SqliteDatabaseMetaData::allProceduresAreCallable() { return 1; }  // there are none
unsigned char SqliteDatabaseMetaData::allTablesAreSelectable() { return 1; }
// The URL is the client's own; the kernel has none to give.
CKZLString SqliteDatabaseMetaData::getURL() { return CKZLString(); }
// The engine knows no users, so this is the name given at construction and not an answer from the
// database.
CKZLString SqliteDatabaseMetaData::getUserName() { return m_user; }

// Read-only has two independent sources. The file itself may be open read-only, which
// sqlite3_db_readonly tells, or a writable file may have been restricted with setReadOnly, which
// sets query_only. Either one is enough for 1.
unsigned char SqliteDatabaseMetaData::isReadOnly() {
  if (sqlite3_db_readonly(db(), "main") == 1) return 1;
  Query q(db(), "SELECT query_only FROM pragma_query_only");
  return q.step() && q.integer(0) ? 1 : 0;
}

// NULL is smaller than every value: first in ascending order, last in descending order.
unsigned char SqliteDatabaseMetaData::nullsAreSortedHigh() { return 0; }
unsigned char SqliteDatabaseMetaData::nullsAreSortedLow() { return 1; }
// In JDBC these two mean that NULLs keep their end whatever the sort direction. Here they change
// ends with the direction, so both are 0.
unsigned char SqliteDatabaseMetaData::nullsAreSortedAtStart() { return 0; }
unsigned char SqliteDatabaseMetaData::nullsAreSortedAtEnd() { return 0; }
CKZLString SqliteDatabaseMetaData::getDatabaseProductName() { return "SQLite"; }
// The version of the library loaded at run time, not that of the header this was compiled against.
CKZLString SqliteDatabaseMetaData::getDatabaseProductVersion() { return sqlite3_libversion(); }
CKZLString SqliteDatabaseMetaData::getDriverName() { return kDriverName; }
CKZLString SqliteDatabaseMetaData::getDriverVersion() { return kDriverVersion; }
int16_t SqliteDatabaseMetaData::getDriverMajorVersion() { return kDriverMajor; }
int16_t SqliteDatabaseMetaData::getDriverMinorVersion() { return kDriverMinor; }
// One file holds the whole database.
unsigned char SqliteDatabaseMetaData::usesLocalFiles() { return 1; }
unsigned char SqliteDatabaseMetaData::usesLocalFilePerTable() { return 0; }
// Identifiers, quoted or not, compare ignoring case and are kept as written.
unsigned char SqliteDatabaseMetaData::supportsMixedCaseIdentifiers() { return 0; }
unsigned char SqliteDatabaseMetaData::storesUpperCaseIdentifiers() { return 0; }
unsigned char SqliteDatabaseMetaData::storesLowerCaseIdentifiers() { return 0; }
unsigned char SqliteDatabaseMetaData::storesMixedCaseIdentifiers() { return 1; }
unsigned char SqliteDatabaseMetaData::supportsMixedCaseQuotedIdentifiers() { return 0; }
unsigned char SqliteDatabaseMetaData::storesUpperCaseQuotedIdentifiers() { return 0; }
unsigned char SqliteDatabaseMetaData::storesLowerCaseQuotedIdentifiers() { return 0; }
unsigned char SqliteDatabaseMetaData::storesMixedCaseQuotedIdentifiers() { return 1; }
CKZLString SqliteDatabaseMetaData::getIdentifierQuoteString() { return "\""; }

// Takes the engine's own keyword list and drops the words that are in kSql2003Keywords. ABORT
// stays, for example, while SELECT goes. The result is sorted, so it does not depend on the order
// in which the library numbers its keywords.
CKZLString SqliteDatabaseMetaData::getSQLKeywords() {
  std::set<std::string> standard;
  for (const char* const* k = kSql2003Keywords; *k; ++k) standard.insert(*k);
  std::vector<std::string> own;
  const int count = sqlite3_keyword_count();
  for (int i = 0; i < count; ++i) {
    const char* name = nullptr;
    int length = 0;
    // The name comes back as a pointer into a larger text without a closing zero, so the length
    // has to be used to cut it out.
    if (sqlite3_keyword_name(i, &name, &length) != SQLITE_OK) continue;
    const std::string k = upper(std::string(name, size_t(length)));
    if (!standard.count(k)) own.push_back(k);
  }
  std::sort(own.begin(), own.end());
  return joined(own).c_str();
}

// Keeps the names of the given list that the connected library really has, in the order of the
// list. This way the answer follows the functions the library was built with, such as its optional
// math functions.
CKZLString SqliteDatabaseMetaData::functionList(const char* const* names) const {
  std::vector<std::string> found;
  for (const char* const* n = names; *n; ++n) {
    // The engine lists its built-in functions in lower case while the tables above hold upper
    // case, so ABS is looked up as abs. A function has one row per argument count and encoding;
    // LIMIT 1 stops at the first.
    Query one(db(), "SELECT 1 FROM pragma_function_list WHERE name = lower(?1) LIMIT 1");
    one.bind(1, *n);
    if (one.step()) found.push_back(*n);
  }
  return joined(found).c_str();
}

CKZLString SqliteDatabaseMetaData::getNumericFunctions() { return functionList(kNumericFunctions); }
CKZLString SqliteDatabaseMetaData::getStringFunctions() { return functionList(kStringFunctions); }
CKZLString SqliteDatabaseMetaData::getSystemFunctions() { return functionList(kSystemFunctions); }
CKZLString SqliteDatabaseMetaData::getTimeDateFunctions() {
  return functionList(kTimeDateFunctions);
}
// The same character as in the ESCAPE clauses of the catalog queries below, and the two must
// change together. A client sends order\_item to match the underscore itself; without the escape
// it would match any one character.
CKZLString SqliteDatabaseMetaData::getSearchStringEscape() { return "\\"; }
// Unquoted identifiers take "$" after their first character besides letters, digits and "_".
CKZLString SqliteDatabaseMetaData::getExtraNameCharacters() { return "$"; }
unsigned char SqliteDatabaseMetaData::supportsAlterTableWithAddColumn() { return 1; }
unsigned char SqliteDatabaseMetaData::supportsAlterTableWithDropColumn() {
  // Asks the loaded library, not the compile-time constant, so the answer stays right when a
  // different SQLite library is installed.
  return sqlite3_libversion_number() >= kDropColumnVersion ? 1 : 0;
}
unsigned char SqliteDatabaseMetaData::supportsColumnAliasing() { return 1; }
unsigned char SqliteDatabaseMetaData::nullPlusNonNullIsNull() { return 1; }
// The escape clause's CONVERT is not translated; the engine knows only CAST.
unsigned char SqliteDatabaseMetaData::supportsConvert() { return 0; }
unsigned char SqliteDatabaseMetaData::supportsConvert(int16_t, int16_t) { return 0; }
unsigned char SqliteDatabaseMetaData::supportsTableCorrelationNames() { return 1; }
unsigned char SqliteDatabaseMetaData::supportsDifferentTableCorrelationNames() { return 1; }
unsigned char SqliteDatabaseMetaData::supportsExpressionsInOrderBy() { return 1; }
unsigned char SqliteDatabaseMetaData::supportsOrderByUnrelated() { return 1; }
unsigned char SqliteDatabaseMetaData::supportsGroupBy() { return 1; }
unsigned char SqliteDatabaseMetaData::supportsGroupByUnrelated() { return 1; }
unsigned char SqliteDatabaseMetaData::supportsGroupByBeyondSelect() { return 1; }
unsigned char SqliteDatabaseMetaData::supportsLikeEscapeClause() { return 1; }
unsigned char SqliteDatabaseMetaData::supportsMultipleResultSets() { return 0; }
unsigned char SqliteDatabaseMetaData::supportsMultipleTransactions() { return 1; }
unsigned char SqliteDatabaseMetaData::supportsNonNullableColumns() { return 1; }
unsigned char SqliteDatabaseMetaData::supportsMinimumSQLGrammar() { return 1; }
unsigned char SqliteDatabaseMetaData::supportsCoreSQLGrammar() { return 1; }
unsigned char SqliteDatabaseMetaData::supportsExtendedSQLGrammar() { return 0; }
// Foreign keys are enforced on every connection the kernel opens; CHECK constraints always.
unsigned char SqliteDatabaseMetaData::supportsIntegrityEnhancementFacility() { return 1; }
unsigned char SqliteDatabaseMetaData::supportsOuterJoins() { return 1; }
unsigned char SqliteDatabaseMetaData::supportsFullOuterJoins() {
  return sqlite3_libversion_number() >= kFullJoinVersion ? 1 : 0;
}
unsigned char SqliteDatabaseMetaData::supportsLimitedOuterJoins() { return 1; }
CKZLString SqliteDatabaseMetaData::getSchemaTerm() { return "schema"; }
CKZLString SqliteDatabaseMetaData::getProcedureTerm() { return "procedure"; }
CKZLString SqliteDatabaseMetaData::getCatalogTerm() { return "database"; }
// Tables are qualified by their database: main.orders.
unsigned char SqliteDatabaseMetaData::isCatalogAtStart() { return 1; }
CKZLString SqliteDatabaseMetaData::getCatalogSeparator() { return "."; }
// The engine's databases, main and temp, are presented as JDBC catalogs, and there is no schema
// level below them. Hence the schema answers are 0, while the catalog answers are 1 wherever a
// statement can qualify a name.
unsigned char SqliteDatabaseMetaData::supportsSchemasInDataManipulation() { return 0; }
unsigned char SqliteDatabaseMetaData::supportsSchemasInProcedureCalls() { return 0; }
unsigned char SqliteDatabaseMetaData::supportsSchemasInTableDefinitions() { return 0; }
unsigned char SqliteDatabaseMetaData::supportsSchemasInIndexDefinitions() { return 0; }
unsigned char SqliteDatabaseMetaData::supportsSchemasInPrivilegeDefinitions() { return 0; }
unsigned char SqliteDatabaseMetaData::supportsCatalogsInDataManipulation() { return 1; }
unsigned char SqliteDatabaseMetaData::supportsCatalogsInProcedureCalls() { return 0; }
unsigned char SqliteDatabaseMetaData::supportsCatalogsInTableDefinitions() { return 1; }
unsigned char SqliteDatabaseMetaData::supportsCatalogsInIndexDefinitions() { return 1; }
unsigned char SqliteDatabaseMetaData::supportsCatalogsInPrivilegeDefinitions() { return 0; }
unsigned char SqliteDatabaseMetaData::supportsPositionedDelete() { return 0; }
unsigned char SqliteDatabaseMetaData::supportsPositionedUpdate() { return 0; }
unsigned char SqliteDatabaseMetaData::supportsSelectForUpdate() { return 0; }
unsigned char SqliteDatabaseMetaData::supportsStoredProcedures() { return 0; }
unsigned char SqliteDatabaseMetaData::supportsSubqueriesInComparisons() { return 1; }
unsigned char SqliteDatabaseMetaData::supportsSubqueriesInExists() { return 1; }
unsigned char SqliteDatabaseMetaData::supportsSubqueriesInIns() { return 1; }
// No ANY, SOME or ALL before a subquery.
unsigned char SqliteDatabaseMetaData::supportsSubqueriesInQuantifieds() { return 0; }
unsigned char SqliteDatabaseMetaData::supportsCorrelatedSubqueries() { return 1; }
unsigned char SqliteDatabaseMetaData::supportsUnion() { return 1; }
unsigned char SqliteDatabaseMetaData::supportsUnionAll() { return 1; }
// A COMMIT leaves running reads alone; a ROLLBACK may abort them.
unsigned char SqliteDatabaseMetaData::supportsOpenCursorsAcrossCommit() { return 1; }
unsigned char SqliteDatabaseMetaData::supportsOpenCursorsAcrossRollback() { return 0; }
unsigned char SqliteDatabaseMetaData::supportsOpenStatementsAcrossCommit() { return 1; }
unsigned char SqliteDatabaseMetaData::supportsOpenStatementsAcrossRollback() { return 1; }

// A literal is bounded by the longest value and the longest statement.
int32_t SqliteDatabaseMetaData::getMaxBinaryLiteralLength() {
  // A new limit of -1 makes sqlite3_limit return the current value without changing it. The
  // smaller one wins, because a literal must fit both into a value and into the statement text
  // that carries it.
  return std::min(sqlite3_limit(db(), SQLITE_LIMIT_LENGTH, -1),
                  sqlite3_limit(db(), SQLITE_LIMIT_SQL_LENGTH, -1));
}
int32_t SqliteDatabaseMetaData::getMaxCharLiteralLength() { return getMaxBinaryLiteralLength(); }

// A limit the 16-bit answer cannot hold reads as none.
uint16_t SqliteDatabaseMetaData::limit16(int id) const {
  // Passing -1 only reads the limit.
  const int v = sqlite3_limit(db(), id, -1);
  // A column limit of 2000 is returned as 2000. A length limit of 1000000000 is above 65535 and
  // gives 0, which in JDBC means no limit or an unknown one; cutting it to 16 bits would instead
  // report a false small limit.
  return v > 0 && v <= 0xFFFF ? uint16_t(v) : 0;
}

// Here and in the other fixed zeros below, 0 is the JDBC answer for no limit or none known.
uint16_t SqliteDatabaseMetaData::getMaxColumnNameLength() { return 0; }
uint16_t SqliteDatabaseMetaData::getMaxColumnsInGroupBy() { return limit16(SQLITE_LIMIT_COLUMN); }
uint16_t SqliteDatabaseMetaData::getMaxColumnsInIndex() { return limit16(SQLITE_LIMIT_COLUMN); }
uint16_t SqliteDatabaseMetaData::getMaxColumnsInOrderBy() { return limit16(SQLITE_LIMIT_COLUMN); }
uint16_t SqliteDatabaseMetaData::getMaxColumnsInSelect() { return limit16(SQLITE_LIMIT_COLUMN); }
uint16_t SqliteDatabaseMetaData::getMaxColumnsInTable() { return limit16(SQLITE_LIMIT_COLUMN); }
uint16_t SqliteDatabaseMetaData::getMaxConnections() { return 0; }
uint16_t SqliteDatabaseMetaData::getMaxCursorNameLength() { return 0; }
uint16_t SqliteDatabaseMetaData::getMaxIndexLength() { return 0; }
uint16_t SqliteDatabaseMetaData::getMaxSchemaNameLength() { return 0; }
uint16_t SqliteDatabaseMetaData::getMaxProcedureNameLength() { return 0; }
uint16_t SqliteDatabaseMetaData::getMaxCatalogNameLength() { return 0; }
uint16_t SqliteDatabaseMetaData::getMaxRowSize() { return limit16(SQLITE_LIMIT_LENGTH); }
unsigned char SqliteDatabaseMetaData::doesMaxRowSizeIncludeBlobs() { return 1; }
uint16_t SqliteDatabaseMetaData::getMaxStatementLength() {
  // Reports a number only when the limit has been lowered to 65535 or less; otherwise limit16
  // gives 0.
  return limit16(SQLITE_LIMIT_SQL_LENGTH);
}
uint16_t SqliteDatabaseMetaData::getMaxStatements() { return 0; }
uint16_t SqliteDatabaseMetaData::getMaxTableNameLength() { return 0; }
uint16_t SqliteDatabaseMetaData::getMaxTablesInSelect() { return kMaxJoinTables; }
uint16_t SqliteDatabaseMetaData::getMaxUserNameLength() { return 0; }

// Transactions of separate connections are serialized: one writer at a time, and a reader keeps
// the snapshot it began with.
int32_t SqliteDatabaseMetaData::getDefaultTransactionIsolation() {
  return kTransactionSerializable;
}
unsigned char SqliteDatabaseMetaData::supportsTransactions() { return 1; }
unsigned char SqliteDatabaseMetaData::supportsTransactionIsolationLevel(int16_t level) {
  // Takes the JDBC level numbers, of which just serializable (8) is accepted. Read committed (2),
  // for instance, gives 0.
  return level == kTransactionSerializable ? 1 : 0;
}
// Schema changes are part of the transaction and roll back with it.
unsigned char SqliteDatabaseMetaData::supportsDataDefinitionAndDataManipulationTransactions() {
  return 1;
}
unsigned char SqliteDatabaseMetaData::supportsDataManipulationTransactionsOnly() { return 0; }
unsigned char SqliteDatabaseMetaData::dataDefinitionCausesTransactionCommit() { return 0; }
unsigned char SqliteDatabaseMetaData::dataDefinitionIgnoredInTransactions() { return 0; }
unsigned char SqliteDatabaseMetaData::supportsANSI92EntryLevelSQL() { return 1; }
unsigned char SqliteDatabaseMetaData::supportsANSI92IntermediateLevelSQL() { return 0; }
unsigned char SqliteDatabaseMetaData::supportsANSI92FullLevelSQL() { return 0; }

// --- Catalog look-ups ---------------------------------------------------------------------------

// No table has a schema: a schema argument restricts nothing when empty, and otherwise only lets
// through what it matches of the empty name ("%" does, "main" does not).
bool SqliteDatabaseMetaData::schemaMatches(const CKZLString& schema, bool pattern) const {
  // With an empty argument the caller did not restrict the schema, so the look-up goes on.
  if (!schema.GetLength()) return true;
  // An exact schema name that is not empty can never equal the missing schema, so the callers
  // return no rows.
  if (!pattern) return false;
  // The match is left to SQLite so that wildcards and the escape work just as they do for table
  // names. '' LIKE '%' is 1, while '' LIKE '_' is 0 because the underscore needs one character.
  Query q(db(), "SELECT '' LIKE ?1 ESCAPE '\\'");
  q.bind(1, std::string(schema));
  return q.step() && q.integer(0);
}

// The common entry of the catalog methods. With pattern set, the name is a LIKE pattern, which
// ignores the case of ASCII letters; otherwise it is compared as stored. An empty catalog searches
// every database in use, so one name may give two tables, one in main and one in temp.
std::vector<SqliteDatabaseMetaData::Table> SqliteDatabaseMetaData::findTables(
    const CKZLString& catalog, const CKZLString& name, bool pattern) const {
  // Only the databases in use: the temporary one exists once something was put in it.
  Query q(db(), pattern ? "SELECT schema, name, type, wr FROM pragma_table_list "
                          "WHERE name LIKE ?1 ESCAPE '\\' AND (?2 = '' OR schema = ?2 COLLATE NOCASE) "
                          "AND schema IN (SELECT name FROM pragma_database_list)"
                        : "SELECT schema, name, type, wr FROM pragma_table_list "
                          "WHERE name = ?1 AND (?2 = '' OR schema = ?2 COLLATE NOCASE) "
                          "AND schema IN (SELECT name FROM pragma_database_list)");
  // An empty pattern turns into "%", but an empty exact name is bound as it is and matches no
  // table.
  q.bind(1, pattern ? likePattern(name) : std::string(name));
  // Bound once although the statement uses ?2 twice: a numbered parameter has a single value.
  q.bind(2, std::string(catalog));
  std::vector<Table> tables;
  while (q.step()) tables.push_back({q.text(0), q.text(1), q.text(2), q.integer(3) != 0});
  // The rows are copied out before the return, so callers can run further queries for each table.
  // No order is promised here; the callers sort their result sets.
  return tables;
}

namespace {

// Gives the JDBC table type. The order of the tests matters: a view in temp is still a VIEW, and
// the engine's own tables in temp are SYSTEM TABLE and not LOCAL TEMPORARY.
std::string tableType(const std::string& schema, const std::string& name,
                      const std::string& type) {
  if (type == "view") return "VIEW";
  // The prefix sqlite_ is seven bytes long and is reserved by the engine for its own tables, so
  // sqlite_schema is a SYSTEM TABLE. Shadow tables hold the inner data of a virtual table; the
  // virtual table itself falls through to the tests below.
  if (type == "shadow" || (name.size() > 7 && equalNoCase(name.substr(0, 7), "sqlite_"))) {
    return "SYSTEM TABLE";
  }
  // Reached by ordinary and virtual tables that are not the engine's own.
  if (schema == "temp") return "LOCAL TEMPORARY";
  return "TABLE";
}

}  // namespace

// Finds the tables and views by name first and filters by type afterwards, because the JDBC type
// is worked out by tableType and is not stored in the catalog.
CJDBCDatabaseResultSet* SqliteDatabaseMetaData::getTables(const CKZLString& catalog,
                                                          const CKZLString& schemaPattern,
                                                          const CKZLString& tablePattern,
                                                          const CKZLSuperstring& types) {
  auto rs = newResultSet({text("TABLE_CAT"), text("TABLE_SCHEM"), text("TABLE_NAME"),
                          text("TABLE_TYPE"), text("REMARKS"), text("TYPE_CAT"),
                          text("TYPE_SCHEM"), text("TYPE_NAME"),
                          text("SELF_REFERENCING_COL_NAME"), text("REF_GENERATION")});
  // A schema that does not match still yields a result set with all its columns and no rows, never
  // a null pointer.
  if (schemaMatches(schemaPattern, true)) {
    for (const Table& t : findTables(catalog, tablePattern, true)) {
      const std::string type = tableType(t.schema, t.name, t.type);
      // An empty type list asks for every type.
      bool wanted = types.GetStringCount() == 0;
      for (unsigned short i = 1; !wanted && i <= types.GetStringCount(); ++i) {
        // The strings of the list count from 1. The loop stops at the first match, so a type given
        // twice does not give a table twice.
        wanted = equalNoCase(reinterpret_cast<const char*>(types.GetStringPtr(i)), type);
      }
      if (!wanted) continue;
      rs->beginRow();
      rs->addText(t.schema.c_str());
      rs->addNull();
      rs->addText(t.name.c_str());
      rs->addText(type.c_str());
      // Fills REMARKS to REF_GENERATION. Together with the four values above, the row has its ten
      // columns.
      for (int i = 0; i < 6; ++i) rs->addNull();
    }
  }
  // The order JDBC asks for: type, catalog, schema, name.
  rs->sortBy({4, 1, 2, 3});
  return rs->release();
}

CJDBCDatabaseResultSet* SqliteDatabaseMetaData::getSchemas() {
  // Empty on purpose, in agreement with schemaMatches and with the NULL that the other methods put
  // into TABLE_SCHEM.
  return newResultSet({text("TABLE_SCHEM"), text("TABLE_CATALOG")})->release();
}

CJDBCDatabaseResultSet* SqliteDatabaseMetaData::getCatalogs() {
  auto rs = newResultSet({text("TABLE_CAT")});
  // Gives main, and temp once something was put in it. These names can be passed back as the
  // catalog argument of the other methods.
  Query q(db(), "SELECT name FROM pragma_database_list");
  while (q.step()) {
    rs->beginRow();
    rs->addText(q.text(0).c_str());
  }
  rs->sortBy({1});
  return rs->release();
}

CJDBCDatabaseResultSet* SqliteDatabaseMetaData::getTableTypes() {
  auto rs = newResultSet({text("TABLE_TYPE")});
  // Exactly the strings that tableType can return. They are written in alphabetical order, which
  // is why no sort follows; a new type has to be added in both places.
  for (const char* t : {"LOCAL TEMPORARY", "SYSTEM TABLE", "TABLE", "VIEW"}) {
    rs->beginRow();
    rs->addText(t);
  }
  return rs->release();
}

namespace {

// Whether a table's column is the alias of its rowid: the table's only key column, declared
// exactly INTEGER, in a table with a rowid.
struct KeyShape {
  // Counted over the whole table while its columns are read. The name and type are those of the
  // last key column seen, so they describe the key only when the count is 1.
  int keyColumns = 0;
  std::string keyName;
  std::string keyType;
};

}  // namespace

// Reads each table completely before writing its rows, since whether one column is the rowid's
// alias depends on how many key columns the table has.
CJDBCDatabaseResultSet* SqliteDatabaseMetaData::getColumns(const CKZLString& catalog,
                                                           const CKZLString& schemaPattern,
                                                           const CKZLString& tablePattern,
                                                           const CKZLString& columnPattern) {
  // Twenty-four columns; each row below adds its values in this order, with NULL for those the
  // engine has no answer to.
  auto rs = newResultSet(
      {text("TABLE_CAT"), text("TABLE_SCHEM"), text("TABLE_NAME"), text("COLUMN_NAME"),
       integer("DATA_TYPE"), text("TYPE_NAME"), integer("COLUMN_SIZE"),
       integer("BUFFER_LENGTH"), integer("DECIMAL_DIGITS"), integer("NUM_PREC_RADIX"),
       integer("NULLABLE"), text("REMARKS"), text("COLUMN_DEF"), integer("SQL_DATA_TYPE"),
       integer("SQL_DATETIME_SUB"), integer("CHAR_OCTET_LENGTH"),
       integer("ORDINAL_POSITION"), text("IS_NULLABLE"), text("SCOPE_CATALOG"),
       text("SCOPE_SCHEMA"), text("SCOPE_TABLE"), smallint("SOURCE_DATA_TYPE"),
       text("IS_AUTOINCREMENT"), text("IS_GENERATEDCOLUMN")});
  if (schemaMatches(schemaPattern, true)) {
    const std::string pattern = likePattern(columnPattern);
    for (const Table& t : findTables(catalog, tablePattern, true)) {
      Query q(db(),
              "SELECT name, type, \"notnull\", dflt_value, pk, hidden, name LIKE ?3 ESCAPE '\\' "
              "FROM pragma_table_xinfo(?1, ?2) WHERE hidden <> 1 ORDER BY cid");
      q.bind(1, t.name).bind(2, t.schema).bind(3, pattern);
      struct Col {
        std::string name, type, def;
        bool notNull, hasDefault, generated, matches;
        int64_t pk;
      };
      std::vector<Col> cols;
      KeyShape key;
      while (q.step()) {
        // The struct's order differs from the query's: the default (3) comes before the NOT NULL
        // flag (2), and pk (4) comes last. The four flags are all bool, so swapping two of them
        // would compile unnoticed. A hidden value of 2 or 3 marks a generated column.
        cols.push_back({q.text(0), q.text(1), q.text(3), q.integer(2) != 0, !q.isNull(3),
                        q.integer(5) >= 2, q.integer(6) != 0, q.integer(4)});
        // Done before the pattern is looked at: a request for one column of a two-column key must
        // still see both key columns.
        if (cols.back().pk > 0) {
          ++key.keyColumns;
          key.keyName = cols.back().name;
          key.keyType = cols.back().type;
        }
      }
      // For id INTEGER PRIMARY KEY the column is the rowid itself. With id INT PRIMARY KEY it is
      // an ordinary column beside the rowid, so the declared type has to be compared as a whole
      // word and not through mapDeclaredType.
      const bool rowidAlias = t.type == "table" && !t.withoutRowid && key.keyColumns == 1 &&
                              equalNoCase(key.keyType, "INTEGER");
      int ordinal = 0;
      for (const Col& c : cols) {
        // Raised before the skip, so the number is the column's place in the table. With columns
        // id, name, price and the pattern "price", the single row has ordinal 3.
        ++ordinal;
        if (!c.matches) continue;
        const SqlType st = mapDeclaredType(c.type);
        const bool alias = rowidAlias && c.pk > 0;
        // A key column of a table without rowid never holds NULL, nor does the rowid's alias.
        const bool notNull = c.notNull || alias || (t.withoutRowid && c.pk > 0);
        // Decides whether CHAR_OCTET_LENGTH is given below; for types other than text it is NULL.
        const bool isText = st.type == dt::kJdbcChar || st.type == dt::kJdbcVarChar ||
                            st.type == dt::kJdbcLongVarChar;
        rs->beginRow();
        rs->addText(t.schema.c_str());
        rs->addNull();
        rs->addText(t.name.c_str());
        rs->addText(c.name.c_str());
        rs->addInt(st.type);
        rs->addText(st.name.c_str());
        rs->addInt(st.size);
        rs->addNull();
        // A negative scale stands for a type without one and goes out as NULL, since 0 would mean
        // a type with no decimal places. The radix works the same way, with 0 as its mark for
        // none.
        if (st.scale >= 0) rs->addInt(st.scale); else rs->addNull();
        if (st.radix) rs->addInt(st.radix); else rs->addNull();
        rs->addInt(notNull ? kColumnNoNulls : kColumnNullable);
        rs->addNull();
        // The default is the SQL text of the table definition, so DEFAULT 'x' is given with its
        // quotes. A column without a default passes a null pointer and not the empty string read
        // for it.
        rs->addText(c.hasDefault ? c.def.c_str() : nullptr);
        rs->addNull();
        rs->addNull();
        if (isText) rs->addInt(st.size); else rs->addNull();
        rs->addInt(ordinal);
        // Must agree with NULLABLE above, so both are taken from the same computed flag and not
        // from the declaration alone.
        rs->addText(notNull ? "NO" : "YES");
        rs->addNull();
        rs->addNull();
        rs->addNull();
        rs->addNull();
        // Inserting NULL into the rowid's alias, or leaving it out, makes the engine choose a new
        // value, with or without the AUTOINCREMENT word.
        rs->addText(alias ? "YES" : "NO");
        rs->addText(c.generated ? "YES" : "NO");
      }
    }
  }
  // By table and then by column 17, the ordinal, so the columns come in the order of the table.
  rs->sortBy({1, 2, 3, 17});
  return rs->release();
}

CJDBCDatabaseResultSet* SqliteDatabaseMetaData::getPrimaryKeys(const CKZLString& catalog,
                                                               const CKZLString& schema,
                                                               const CKZLString& table) {
  auto rs = newResultSet({text("TABLE_CAT"), text("TABLE_SCHEM"), text("TABLE_NAME"),
                          text("COLUMN_NAME"), smallint("KEY_SEQ"), text("PK_NAME")});
  if (schemaMatches(schema, false)) {
    for (const Table& t : findTables(catalog, table, false)) {
      // pk is 0 for a column outside the key and otherwise its place in the key counted from 1,
      // which is just what KEY_SEQ needs. Views and tables without a declared key give no rows.
      Query q(db(), "SELECT name, pk FROM pragma_table_info(?1, ?2) WHERE pk > 0");
      q.bind(1, t.name).bind(2, t.schema);
      while (q.step()) {
        rs->beginRow();
        rs->addText(t.schema.c_str());
        rs->addNull();
        rs->addText(t.name.c_str());
        rs->addText(q.text(0).c_str());
        rs->addInt(q.integer(1));
        rs->addNull();
      }
    }
  }
  // JDBC wants the rows by column name, not by key order. PRIMARY KEY (b, a) gives a with KEY_SEQ
  // 2 first, then b with KEY_SEQ 1.
  rs->sortBy({4});
  return rs->release();
}

// Returns one entry per column pair of the keys declared in the given child table. It first reads
// them all and then resolves parent names and unnamed parent columns with further queries.
std::vector<SqliteDatabaseMetaData::ForeignKey> SqliteDatabaseMetaData::foreignKeys(
    const Table& table) const {
  std::vector<ForeignKey> keys;
  Query q(db(),
          "SELECT id, seq, \"table\", \"from\", \"to\", on_update, on_delete "
          "FROM pragma_foreign_key_list(?1, ?2) ORDER BY id, seq");
  q.bind(1, table.name).bind(2, table.schema);
  // Runs parallel to keys, one flag per entry, and remembers which pairs named no parent column.
  std::vector<bool> toNull;
  while (q.step()) {
    // The parent's column ("to", 4) comes before the child's ("from", 3) in the struct. Both are
    // strings, so the compiler would not notice a swap.
    keys.push_back({q.integer(0), q.integer(1), q.text(2), q.isNull(4) ? "" : q.text(4),
                    q.text(3), q.text(5), q.text(6)});
    toNull.push_back(q.isNull(4));
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    ForeignKey& k = keys[i];
    // A parent lives in the child's database; its name is given as stored when it exists.
    Query p(db(),
            "SELECT name FROM pragma_table_list WHERE name = ?1 COLLATE NOCASE AND schema = ?2");
    // With REFERENCES Orders and a table stored as orders, the entry gets the name orders.
    // getExportedKeys and getCrossReference compare parent names exactly and rely on this.
    p.bind(1, k.parent).bind(2, table.schema);
    // A key may name a parent that does not exist; the name then stays as written in the
    // declaration.
    if (p.step()) k.parent = p.text(0);
    if (toNull[i]) {
      // Without named columns the key refers to the parent's primary key, column by column.
      Query c(db(), "SELECT name FROM pragma_table_info(?1, ?2) WHERE pk = ?3");
      // seq counts from 0 and pk from 1. For FOREIGN KEY (a, b) REFERENCES p, the pair of b has
      // seq 1 and takes the parent's key column with pk 2.
      c.bind(1, k.parent).bind(2, table.schema).bind(3, k.seq + 1);
      // Without such a key column, or without the parent table, the parent column stays empty.
      if (c.step()) k.parentColumn = c.text(0);
    }
  }
  return keys;
}

// Builds the result set of all three foreign key methods. Each pair holds the child table and one
// column pair of its key. The flag only chooses the sort order.
CJDBCDatabaseResultSet* SqliteDatabaseMetaData::keyRows(
    const std::vector<std::pair<Table, ForeignKey>>& keys, bool byForeignTable) const {
  auto rs = newResultSet(keyColumns());
  for (const auto& [t, k] : keys) {
    rs->beginRow();
    // The child's database serves for the parent too, because a foreign key cannot reach into
    // another database.
    rs->addText(t.schema.c_str());
    rs->addNull();
    rs->addText(k.parent.c_str());
    rs->addText(k.parentColumn.c_str());
    rs->addText(t.schema.c_str());
    rs->addNull();
    rs->addText(t.name.c_str());
    rs->addText(k.column.c_str());
    // From the engine's count from 0 to the JDBC count from 1.
    rs->addInt(k.seq + 1);
    rs->addInt(ruleCode(k.onUpdate));
    rs->addInt(ruleCode(k.onDelete));
    rs->addNull();
    rs->addNull();
    rs->addInt(kImportedKeyNotDeferrable);
  }
  if (byForeignTable) {
    // By the child table and KEY_SEQ, for callers that start from the parent. The other branch
    // sorts by the parent table, for getImportedKeys, which starts from the child.
    rs->sortBy({5, 6, 7, 9});
  } else {
    rs->sortBy({1, 2, 3, 9});
  }
  return rs->release();
}

CJDBCDatabaseResultSet* SqliteDatabaseMetaData::getImportedKeys(const CKZLString& catalog,
                                                                const CKZLString& schema,
                                                                const CKZLString& table) {
  std::vector<std::pair<Table, ForeignKey>> keys;
  if (schemaMatches(schema, false)) {
    // The named table is the child here, so its own key list is enough and no other table has to
    // be searched.
    for (const Table& t : findTables(catalog, table, false)) {
      for (const ForeignKey& k : foreignKeys(t)) keys.emplace_back(t, k);
    }
  }
  return keyRows(keys, false);
}

// The engine lists foreign keys only from the child's side. The method therefore goes through
// every table of the parent's database and keeps the keys that point to the parent, at a cost that
// grows with the number of tables.
CJDBCDatabaseResultSet* SqliteDatabaseMetaData::getExportedKeys(const CKZLString& catalog,
                                                                const CKZLString& schema,
                                                                const CKZLString& table) {
  std::vector<std::pair<Table, ForeignKey>> keys;
  if (schemaMatches(schema, false)) {
    for (const Table& parent : findTables(catalog, table, false)) {
      // An empty name with pattern set matches every table. The search stays in the parent's own
      // database, where alone a child can lie. The parent is among the tables found, so a key that
      // refers to its own table is reported as well.
      for (const Table& t : findTables(CKZLString(parent.schema.c_str()), "", true)) {
        // Leaves out views, virtual tables and shadow tables, which brings no foreign keys and
        // would only cost queries.
        if (t.type != "table") continue;
        for (const ForeignKey& k : foreignKeys(t)) {
          // An exact comparison is enough, since foreignKeys has already replaced the parent's
          // name with the stored one.
          if (k.parent == parent.name) keys.emplace_back(t, k);
        }
      }
    }
  }
  return keyRows(keys, true);
}

CJDBCDatabaseResultSet* SqliteDatabaseMetaData::getCrossReference(
    const CKZLString& primaryCatalog, const CKZLString& primarySchema,
    const CKZLString& primaryTable, const CKZLString& foreignCatalog,
    const CKZLString& foreignSchema, const CKZLString& foreignTable) {
  std::vector<std::pair<Table, ForeignKey>> keys;
  if (schemaMatches(primarySchema, false) && schemaMatches(foreignSchema, false)) {
    for (const Table& parent : findTables(primaryCatalog, primaryTable, false)) {
      for (const Table& t : findTables(foreignCatalog, foreignTable, false)) {
        // With empty catalogs both searches can return tables of main and of temp. A child in temp
        // cannot refer to a parent in main, even when the names agree, so mixed pairs are dropped.
        if (t.schema != parent.schema) continue;
        for (const ForeignKey& k : foreignKeys(t)) {
          if (k.parent == parent.name) keys.emplace_back(t, k);
        }
      }
    }
  }
  return keyRows(keys, true);
}

// Goes from the tables to their indexes and from each index to its columns, and writes one row per
// index column. An INTEGER PRIMARY KEY that is the rowid has no index of its own and so does not
// appear.
CJDBCDatabaseResultSet* SqliteDatabaseMetaData::getIndexInfo(const CKZLString& catalog,
                                                             const CKZLString& schema,
                                                             const CKZLString& table,
                                                             unsigned char unique,
                                                             unsigned char /*approximate*/) {
  auto rs = newResultSet({text("TABLE_CAT"), text("TABLE_SCHEM"), text("TABLE_NAME"),
                          boolean("NON_UNIQUE"), text("INDEX_QUALIFIER"), text("INDEX_NAME"),
                          smallint("TYPE"), smallint("ORDINAL_POSITION"),
                          text("COLUMN_NAME"), text("ASC_OR_DESC"), bigint("CARDINALITY"),
                          bigint("PAGES"), text("FILTER_CONDITION")});
  if (schemaMatches(schema, false)) {
    for (const Table& t : findTables(catalog, table, false)) {
      Query list(db(), "SELECT name, \"unique\" FROM pragma_index_list(?1, ?2)");
      list.bind(1, t.name).bind(2, t.schema);
      while (list.step()) {
        const std::string index = list.text(0);
        const bool isUnique = list.integer(1) != 0;
        // The argument asks for unique indexes only when it is set; when it is 0, both kinds are
        // listed.
        if (unique && !isUnique) continue;
        Query cols(db(),
                   "SELECT seqno, cid, name, \"desc\" FROM pragma_index_xinfo(?1, ?2) "
                   "WHERE key = 1 ORDER BY seqno");
        cols.bind(1, index).bind(2, t.schema);
        while (cols.step()) {
          rs->beginRow();
          rs->addText(t.schema.c_str());
          rs->addNull();
          rs->addText(t.name.c_str());
          // The JDBC column asks the opposite of what the engine reports, hence the negation.
          rs->addBool(!isUnique);
          rs->addText(t.schema.c_str());
          rs->addText(index.c_str());
          rs->addInt(kTableIndexOther);
          rs->addInt(cols.integer(0) + 1);
          // An expression column has no name.
          rs->addText(cols.isNull(2) ? nullptr : cols.text(2).c_str());
          rs->addText(cols.integer(3) ? "D" : "A");
          // CARDINALITY and PAGES are constants here, not measured values.
          rs->addInt(0);
          rs->addInt(0);
          rs->addNull();
        }
      }
    }
  }
  // By NON_UNIQUE, TYPE, INDEX_NAME and ORDINAL_POSITION, as JDBC asks: unique indexes come first,
  // and the columns of one index stay together in their order.
  rs->sortBy({4, 7, 6, 8});
  return rs->release();
}

// Prefers the primary key and falls back to the rowid. For t(code TEXT PRIMARY KEY) with nullable
// 0, the key may hold NULL and is not usable: a scope of 0 or 1 gives the rowid, a scope of 2
// gives no row. With nullable 1 the column code is returned.
CJDBCDatabaseResultSet* SqliteDatabaseMetaData::getBestRowIdentifier(const CKZLString& catalog,
                                                                     const CKZLString& schema,
                                                                     const CKZLString& table,
                                                                     int16_t scope,
                                                                     unsigned char nullable) {
  auto rs = newResultSet(rowIdColumns());
  if (!schemaMatches(schema, false)) return rs->release();
  for (const Table& t : findTables(catalog, table, false)) {
    // Views and virtual tables get no row, as neither the key nor the rowid rule below is meant
    // for them.
    if (t.type != "table") continue;
    Query q(db(), "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1, ?2) "
                  "WHERE pk > 0 ORDER BY pk");
    q.bind(1, t.name).bind(2, t.schema);
    struct Key {
      std::string name, type;
      bool notNull;
    };
    std::vector<Key> key;
    while (q.step()) key.push_back({q.text(0), q.text(1), q.integer(2) != 0});
    // The size is tested first, so key[0] is not read for a table without a key.
    const bool alias = !t.withoutRowid && key.size() == 1 && equalNoCase(key[0].type, "INTEGER");
    // Starts from whether there is a key at all. A table without rowid always has one, and its
    // columns cannot hold NULL, so the check below is skipped for it, as it is for the rowid's
    // alias.
    bool keyUsable = !key.empty();
    if (!t.withoutRowid && !alias) {
      // A key of a rowid table may hold NULLs unless its columns are declared NOT NULL.
      for (const Key& k : key) keyUsable = keyUsable && (k.notNull || nullable);
    }
    // A usable key ends the search: if the scope asked for is longer than a session, the table
    // gives no row, and the rowid is not tried in its place.
    if (keyUsable) {
      // The key's values stay with their rows for the whole session.
      if (scope > kBestRowSession) continue;
      // The columns identify the row only together, so a key of two columns gives two rows, in key
      // order.
      for (const Key& k : key) {
        const SqlType st = mapDeclaredType(k.type);
        rs->beginRow();
        rs->addInt(kBestRowSession);
        rs->addText(k.name.c_str());
        rs->addInt(st.type);
        rs->addText(st.name.c_str());
        rs->addInt(st.size);
        rs->addNull();
        if (st.scale >= 0) rs->addInt(st.scale); else rs->addNull();
        rs->addInt(kBestRowNotPseudo);
      }
    } else if (!t.withoutRowid && scope <= kBestRowTransaction) {
      // The rowid of a table without an alias for it may change when the database is vacuumed,
      // never inside a transaction.
      rs->beginRow();
      rs->addInt(kBestRowTransaction);
      rs->addText("rowid");
      rs->addInt(dt::kJdbcBigInt);
      rs->addText("INTEGER");
      // The number of decimal digits of the largest 64-bit integer, 9223372036854775807.
      rs->addInt(19);
      rs->addNull();
      rs->addInt(0);
      // Marks the rowid as a column that SELECT * does not show; the client has to name it.
      rs->addInt(kBestRowPseudo);
    }
  }
  return rs->release();
}

// Nothing the engine keeps changes by itself when a row changes.
CJDBCDatabaseResultSet* SqliteDatabaseMetaData::getVersionColumns(const CKZLString&,
                                                                  const CKZLString&,
                                                                  const CKZLString&) {
  // Has the same columns as getBestRowIdentifier, as JDBC defines them for both methods.
  return newResultSet(rowIdColumns())->release();
}

// The engine has no procedures and no privileges: empty result sets of the right columns.
CJDBCDatabaseResultSet* SqliteDatabaseMetaData::getProcedures(const CKZLString&,
                                                              const CKZLString&,
                                                              const CKZLString&) {
  return newResultSet({text("PROCEDURE_CAT"), text("PROCEDURE_SCHEM"),
                       text("PROCEDURE_NAME"), text("RESERVED1"), text("RESERVED2"),
                       text("RESERVED3"), text("REMARKS"), smallint("PROCEDURE_TYPE"),
                       text("SPECIFIC_NAME")})
      ->release();
}

CJDBCDatabaseResultSet* SqliteDatabaseMetaData::getProcedureColumns(const CKZLString&,
                                                                    const CKZLString&,
                                                                    const CKZLString&,
                                                                    const CKZLString&) {
  return newResultSet(
             {text("PROCEDURE_CAT"), text("PROCEDURE_SCHEM"), text("PROCEDURE_NAME"),
              text("COLUMN_NAME"), smallint("COLUMN_TYPE"), integer("DATA_TYPE"),
              text("TYPE_NAME"), integer("PRECISION"), integer("LENGTH"), smallint("SCALE"),
              smallint("RADIX"), smallint("NULLABLE"), text("REMARKS"), text("COLUMN_DEF"),
              integer("SQL_DATA_TYPE"), integer("SQL_DATETIME_SUB"),
              integer("CHAR_OCTET_LENGTH"), integer("ORDINAL_POSITION"),
              text("IS_NULLABLE"), text("SPECIFIC_NAME")})
      ->release();
}

CJDBCDatabaseResultSet* SqliteDatabaseMetaData::getColumnPrivileges(const CKZLString&,
                                                                    const CKZLString&,
                                                                    const CKZLString&,
                                                                    const CKZLString&) {
  return newResultSet({text("TABLE_CAT"), text("TABLE_SCHEM"), text("TABLE_NAME"),
                       text("COLUMN_NAME"), text("GRANTOR"), text("GRANTEE"),
                       text("PRIVILEGE"), text("IS_GRANTABLE")})
      ->release();
}

CJDBCDatabaseResultSet* SqliteDatabaseMetaData::getTablePrivileges(const CKZLString&,
                                                                   const CKZLString&,
                                                                   const CKZLString&) {
  return newResultSet({text("TABLE_CAT"), text("TABLE_SCHEM"), text("TABLE_NAME"),
                       text("GRANTOR"), text("GRANTEE"), text("PRIVILEGE"),
                       text("IS_GRANTABLE")})
      ->release();
}

// Answers from a fixed table without asking the database, so it needs no open connection.
CJDBCDatabaseResultSet* SqliteDatabaseMetaData::getTypeInfo() {
  auto rs = newResultSet(
      {text("TYPE_NAME"), integer("DATA_TYPE"), integer("PRECISION"),
       text("LITERAL_PREFIX"), text("LITERAL_SUFFIX"), text("CREATE_PARAMS"),
       smallint("NULLABLE"), boolean("CASE_SENSITIVE"), smallint("SEARCHABLE"),
       boolean("UNSIGNED_ATTRIBUTE"), boolean("FIXED_PREC_SCALE"), boolean("AUTO_INCREMENT"),
       text("LOCAL_TYPE_NAME"), smallint("MINIMUM_SCALE"), smallint("MAXIMUM_SCALE"),
       integer("SQL_DATA_TYPE"), integer("SQL_DATETIME_SUB"), integer("NUM_PREC_RADIX")});
  struct Type {
    const char* name;
    int16_t type;
    int32_t precision;
    // Prefix and suffix are what a client puts around a literal: a blob is written X'...' and text
    // '...'. Types written bare, such as numbers, have neither.
    const char* prefix;
    const char* suffix;
    // The words a client has to fill in after the name, for instance VARCHAR(length) or
    // NUMERIC(precision,scale).
    const char* params;
    bool caseSensitive;
    bool searchable;  // full WHERE support; bytes compare only as a whole
    bool autoIncrement;
    // 10 for numbers; 0 marks a type without a radix and goes out as NULL below.
    int radix;
  };
  // The names the column mapping gives each JDBC type, ordered by type; a name that maps to a
  // type is listed under it, the closest first.
  const Type types[] = {
      {"BOOLEAN", dt::kJdbcBit, 1, nullptr, nullptr, nullptr, false, true, false, 0},
      {"INTEGER", dt::kJdbcBigInt, 19, nullptr, nullptr, nullptr, false, true, true, 10},
      {"BLOB", dt::kJdbcLongVarBinary, INT32_MAX, "X'", "'", nullptr, false, false, false, 0},
      {"TEXT", dt::kJdbcLongVarChar, INT32_MAX, "'", "'", nullptr, true, true, false, 0},
      {"CHAR", dt::kJdbcChar, kMaxShortText, "'", "'", "length", true, true, false, 0},
      {"NUMERIC", dt::kJdbcNumeric, kDoubleDigits, nullptr, nullptr, "precision,scale", false,
       true, false, 10},
      {"REAL", dt::kJdbcDouble, kDoubleDigits, nullptr, nullptr, nullptr, false, true, false, 10},
      {"VARCHAR", dt::kJdbcVarChar, kMaxShortText, "'", "'", "length", true, true, false, 0},
      {"DATE", dt::kJdbcDate, 10, "'", "'", nullptr, false, true, false, 0},
      {"TIME", dt::kJdbcTime, 8, "'", "'", nullptr, false, true, false, 0},
      {"TIMESTAMP", dt::kJdbcTimestamp, 29, "'", "'", nullptr, false, true, false, 0},
      {"DATETIME", dt::kJdbcTimestamp, 29, "'", "'", nullptr, false, true, false, 0},
  };
  // The rows go out in the order of the table and are not sorted afterwards, so a new entry must
  // be put at its place by type number. The precisions of date and time types are text lengths: 10
  // for yyyy-mm-dd, 8 for hh:mm:ss, and 29 for both with a blank, a point and nine fraction digits
  // (10 + 1 + 8 + 1 + 9).
  for (const Type& t : types) {
    rs->beginRow();
    rs->addText(t.name);
    rs->addInt(t.type);
    rs->addInt(t.precision);
    rs->addText(t.prefix);
    rs->addText(t.suffix);
    rs->addText(t.params);
    rs->addInt(kColumnNullable);
    rs->addBool(t.caseSensitive);
    // Blobs are the one entry that is not fully searchable.
    rs->addInt(t.searchable ? kTypeSearchable : kTypePredBasic);
    rs->addBool(false);
    rs->addBool(false);
    rs->addBool(t.autoIncrement);
    rs->addNull();
    rs->addInt(0);
    // NUMERIC alone takes a scale, which can use up all its digits; the other types have 0 as both
    // smallest and largest scale.
    if (t.type == dt::kJdbcNumeric) rs->addInt(kDoubleDigits); else rs->addInt(0);
    rs->addNull();
    rs->addNull();
    if (t.radix) rs->addInt(t.radix); else rs->addNull();
  }
  return rs->release();
}

}  // namespace vrnk::krnl
