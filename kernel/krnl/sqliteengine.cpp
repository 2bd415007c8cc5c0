// The SQLite engine. Every connection is opened the safe way: a plain file path below the data
// directory (never a URI, an in-memory name, a symbolic link or a file outside it), no creation of
// missing files, an authorizer that refuses ATTACH, DETACH and extension loading, defensive mode,
// foreign keys enforced, the WAL journal, and no busy wait: a locked database answers at once with
// an exception, because the kernel is called under the server's request lock, where a wait would
// stall every client while the lock holder could never commit.
#include "sqliteengine.h"
#include "sqlitemetadata.h"

#include <sqlite3.h>
#include <strings.h>
#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "vrnk/exceptions.h"

namespace vrnk::krnl {
namespace {

using Clock = std::chrono::steady_clock;

// The SQL state of an engine result code.
const char* sqlState(int code) {
  switch (code & 0xff) {
    case SQLITE_CONSTRAINT: return "23000";
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "40001";
    case SQLITE_AUTH:
    case SQLITE_PERM: return "42000";
    case SQLITE_ERROR: return "42000";
    case SQLITE_INTERRUPT: return "HY008";
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB: return "08001";
    case SQLITE_READONLY: return "25006";
    case SQLITE_TOOBIG: return "22001";
    case SQLITE_MISMATCH: return "22005";
    case SQLITE_RANGE: return "07009";
    default: return "HY000";
  }
}

// The shared handle of a connection: statements keep it alive, so that the handle is closed only
// after the last of them is finalized, whatever the order of destruction.
struct Db {
  sqlite3* handle = nullptr;
  unsigned timeoutSeconds = 0;
  Clock::time_point deadline{};
  bool timed = false;
  ~Db() {
    if (handle) sqlite3_close_v2(handle);
  }
};

[[noreturn]] void raiseStatement(sqlite3* db, int code, const char* errorCode,
                                 const std::string& detail = "") {
  const int native = db ? sqlite3_extended_errcode(db) : code;
  const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  CXStatement error{CKZLString(errorCode), CKZLString(sqlState(native)), native,
                    CKZLString(message ? message : "")};
  if (!detail.empty()) error.appendMessage(CKZLString(detail.c_str()));
  throw error;
}

int authorize(void*, int action, const char*, const char* b, const char*, const char*) {
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH: return SQLITE_DENY;
    case SQLITE_FUNCTION:
      // The function's name comes second.
      if (b && strcasecmp(b, "load_extension") == 0) return SQLITE_DENY;
      return SQLITE_OK;
    default: return SQLITE_OK;
  }
}

int progress(void* arg) {
  Db* db = static_cast<Db*>(arg);
  return db->timed && Clock::now() > db->deadline ? 1 : 0;
}

// The storage and the number or bytes of an engine value.
inline void read(sqlite3_value* v, EngineValue& out) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      out.storage = Storage::Integer;
      out.i = sqlite3_value_int64(v);
      return;
    case SQLITE_FLOAT:
      out.storage = Storage::Real;
      out.d = sqlite3_value_double(v);
      return;
    case SQLITE_TEXT: {
      out.storage = Storage::Text;
      const unsigned char* t = sqlite3_value_text(v);
      out.bytes = std::string_view(t ? reinterpret_cast<const char*>(t) : "", size_t(sqlite3_value_bytes(v)));
      return;
    }
    case SQLITE_BLOB: {
      out.storage = Storage::Blob;
      const void* b = sqlite3_value_blob(v);
      const int n = sqlite3_value_bytes(v);
      out.bytes = b ? std::string_view(static_cast<const char*>(b), size_t(n)) : std::string_view();
      return;
    }
    default: out.storage = Storage::Null; return;
  }
}

class SqliteStatement final : public EngineStatement, public EngineCursor {
 public:
  SqliteStatement(std::shared_ptr<Db> db, sqlite3_stmt* stmt) : m_db(std::move(db)), m_stmt(stmt) {
    const int n = sqlite3_column_count(m_stmt);
    m_columns.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
      EngineColumn& c = m_columns[size_t(i)];
      const char* label = sqlite3_column_name(m_stmt, i);
      const char* decl = sqlite3_column_decltype(m_stmt, i);
      const char* origin = sqlite3_column_origin_name(m_stmt, i);
      const char* table = sqlite3_column_table_name(m_stmt, i);
      const char* schema = sqlite3_column_database_name(m_stmt, i);
      c.label = label ? label : "";
      c.declaredType = decl ? decl : "";
      if (origin && table) {
        c.hasOrigin = true;
        c.name = origin;
        c.table = table;
        int notNull = 0, pk = 0, autoInc = 0;
        if (sqlite3_table_column_metadata(m_db->handle, schema, table, origin, nullptr, nullptr,
                                          &notNull, &pk, &autoInc) == SQLITE_OK) {
          c.notNull = notNull != 0;
          c.primaryKey = pk != 0;
          c.autoIncrement = autoInc != 0;
        }
      }
    }
  }
  ~SqliteStatement() override { sqlite3_finalize(m_stmt); }

  // The statement.
  int parameterCount() const override { return sqlite3_bind_parameter_count(m_stmt); }
  void bindNull(int p) override { check(sqlite3_bind_null(m_stmt, p)); }
  void bindText(int p, const std::string& text) override {
    check(sqlite3_bind_text64(m_stmt, p, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  }
  void bindInt64(int p, int64_t v) override { check(sqlite3_bind_int64(m_stmt, p, v)); }
  void bindDouble(int p, double v) override { check(sqlite3_bind_double(m_stmt, p, v)); }
  void bindBytes(int p, const void* bytes, int length) override {
    check(sqlite3_bind_blob(m_stmt, p, length ? bytes : "", length, SQLITE_TRANSIENT));
  }
  void clearBindings() override { sqlite3_clear_bindings(m_stmt); }

  EngineCursor& execute() override {
    reset();
    m_before = sqlite3_total_changes64(m_db->handle);
    m_changed = 0;
    m_done = false;
    m_db->timed = m_db->timeoutSeconds > 0;
    if (m_db->timed) m_db->deadline = Clock::now() + std::chrono::seconds(m_db->timeoutSeconds);
    if (m_columns.empty()) {
      while (step()) {
      }
    }
    return *this;
  }
  void reset() override {
    sqlite3_reset(m_stmt);
    m_done = true;
  }
  int64_t changedRows() const override { return m_changed; }
  std::string sql() const override { return sqlite3_sql(m_stmt); }
  const char* sqlText() const override { return sqlite3_sql(m_stmt); }
  int columnCount() const override { return int(m_columns.size()); }
  const EngineColumn& column(int c) const override { return m_columns[size_t(c - 1)]; }

  // The cursor.
  bool next() override { return !m_done && step(); }
  std::string columnLabel(int c) const override { return m_columns[size_t(c - 1)].label; }
  bool isNull(int c) const override { return sqlite3_column_type(m_stmt, c - 1) == SQLITE_NULL; }
  std::string text(int c) const override { return std::string(bytes(c)); }
  Storage storage(int c) const override {
    switch (sqlite3_column_type(m_stmt, c - 1)) {
      case SQLITE_INTEGER: return Storage::Integer;
      case SQLITE_FLOAT: return Storage::Real;
      case SQLITE_TEXT: return Storage::Text;
      case SQLITE_BLOB: return Storage::Blob;
      default: return Storage::Null;
    }
  }
  int64_t int64(int c) const override { return sqlite3_column_int64(m_stmt, c - 1); }
  double real(int c) const override { return sqlite3_column_double(m_stmt, c - 1); }
  // Through the row's value object: one column call, then the value reads, which take no lock.
  // The connection is opened without a mutex of its own, so the value object needs no protection.
  void value(int c, EngineValue& out) const override { read(sqlite3_column_value(m_stmt, c - 1), out); }
  void values(int count, EngineValue* out) const override {
    for (int c = 0; c < count; ++c) read(sqlite3_column_value(m_stmt, c), out[c]);
  }
  std::string_view bytes(int c) const override {
    const int type = sqlite3_column_type(m_stmt, c - 1);
    if (type == SQLITE_NULL) return {};
    const void* data = type == SQLITE_BLOB ? sqlite3_column_blob(m_stmt, c - 1)
                                           : static_cast<const void*>(sqlite3_column_text(m_stmt, c - 1));
    const int n = sqlite3_column_bytes(m_stmt, c - 1);
    return data ? std::string_view(static_cast<const char*>(data), size_t(n)) : std::string_view();
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) raiseStatement(m_db->handle, rc, "7509");
  }
  // One step: true on a row; false, with the changed-row count taken, when the run is done.
  bool step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
      // The time limit covers the run up to its first row, not a client's reading of the rows.
      m_db->timed = false;
      return true;
    }
    m_done = true;
    m_db->timed = false;
    if (rc == SQLITE_DONE) {
      // The count of the last change survives statements that change nothing (DDL among them):
      // it is this statement's only when the total moved during its run.
      if (sqlite3_total_changes64(m_db->handle) != m_before) m_changed = sqlite3_changes64(m_db->handle);
      return false;
    }
    // The error of the step, taken before the reset that ends the run.
    const int native = sqlite3_extended_errcode(m_db->handle);
    const std::string message = sqlite3_errmsg(m_db->handle);
    sqlite3_reset(m_stmt);
    CXStatement error{CKZLString("7509"), CKZLString(sqlState(native)), native,
                      CKZLString(message.c_str())};
    throw error;
  }

  std::shared_ptr<Db> m_db;
  sqlite3_stmt* m_stmt;
  std::vector<EngineColumn> m_columns;
  sqlite3_int64 m_before = 0;
  int64_t m_changed = 0;
  bool m_done = true;
};

class SqliteCatalog final : public EngineCatalog {
 public:
  explicit SqliteCatalog(std::shared_ptr<Db> db) : m_db(std::move(db)) {}
  std::vector<std::string> primaryKey(const std::string& table) override {
    std::vector<std::string> key;
    SqliteStatement s(m_db, prepareRaw("SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk"));
    s.bindText(1, table);
    EngineCursor& c = s.execute();
    while (c.next()) key.push_back(c.text(1));
    return key;
  }
  bool isView(const std::string& name) override {
    SqliteStatement s(m_db, prepareRaw("SELECT 1 FROM sqlite_schema WHERE type = 'view' AND name = ?"));
    s.bindText(1, name);
    return s.execute().next();
  }

 private:
  sqlite3_stmt* prepareRaw(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(m_db->handle, sql, -1, &stmt, nullptr);
    if (rc != SQLITE_OK) raiseStatement(m_db->handle, rc, "7506");
    return stmt;
  }
  std::shared_ptr<Db> m_db;
};

// True when the text holds nothing but blanks, ";" and comments.
bool onlyTrailer(const char* p) {
  while (*p) {
    if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == ';' || *p == '\f') {
      ++p;
    } else if (p[0] == '-' && p[1] == '-') {
      while (*p && *p != '\n') ++p;
    } else if (p[0] == '/' && p[1] == '*') {
      const char* end = std::strstr(p + 2, "*/");
      if (!end) return true;
      p = end + 2;
    } else {
      return false;
    }
  }
  return true;
}

class SqliteConnection final : public EngineConnection {
 public:
  explicit SqliteConnection(std::shared_ptr<Db> db) : m_db(std::move(db)), m_catalog(m_db) {}
  ~SqliteConnection() override = default;

  std::unique_ptr<EngineStatement> prepare(const std::string& sql) override {
    sqlite3* h = handle();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(h, sql.c_str(), int(sql.size()) + 1, 0, &stmt, &tail);
    if (rc != SQLITE_OK) raiseStatement(h, rc, "7509");
    if (!stmt) {
      CXStatement error{CKZLString("7509")};
      error.appendMessage(CKZLString(" The text holds no statement"));
      throw error;
    }
    if (tail && !onlyTrailer(tail)) {
      sqlite3_finalize(stmt);
      CXStatement error{CKZLString("7509")};
      error.appendMessage(CKZLString(" Multiple statements are not supported"));
      throw error;
    }
    return std::make_unique<SqliteStatement>(m_db, stmt);
  }
  EngineCatalog& catalog() override { return m_catalog; }
  void begin() override { exec("BEGIN", "7508"); }
  void commit() override {
    if (inTransaction()) exec("COMMIT", "7504");
  }
  void rollback() override {
    if (inTransaction()) exec("ROLLBACK", "7505");
  }
  bool inTransaction() const override { return m_open && sqlite3_get_autocommit(m_db->handle) == 0; }
  void setReadOnly(bool readOnly) override {
    exec(readOnly ? "PRAGMA query_only = 1" : "PRAGMA query_only = 0", "7509");
  }
  void setTimeout(unsigned seconds) override { m_db->timeoutSeconds = seconds; }
  void interrupt() override {
    if (m_open) sqlite3_interrupt(m_db->handle);
  }
  void close() override {
    if (!m_open) return;
    if (inTransaction()) sqlite3_exec(m_db->handle, "ROLLBACK", nullptr, nullptr, nullptr);
    m_open = false;
  }
  bool isClosed() const override { return !m_open; }
  std::unique_ptr<CJDBCDatabaseMetaData> metaData(const std::string& user) override {
    // The metadata asks for the handle at each question, so that it never uses a closed one.
    return std::make_unique<SqliteDatabaseMetaData>([this] { return handle(); },
                                                    CKZLString(user.c_str()));
  }

 private:
  sqlite3* handle() const {
    if (!m_open) throw CXConnection("7002");
    return m_db->handle;
  }
  void exec(const char* sql, const char* code) {
    sqlite3* h = handle();
    const int rc = sqlite3_exec(h, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) raiseStatement(h, rc, code);
  }

  std::shared_ptr<Db> m_db;
  SqliteCatalog m_catalog;
  bool m_open = true;
};

class SqliteEngine final : public Engine {
 public:
  const char* name() const override { return "sqlite"; }
  std::unique_ptr<EngineConnection> connect(const DataSource& source,
                                            const std::string& dataDir) override {
    static std::once_flag once;
    // File names are never URIs, whatever the library was built with.
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_URI, 0); });
    const std::string path = sqliteDatabasePath(source, dataDir);
    auto db = std::make_shared<Db>();
    const int rc = sqlite3_open_v2(path.c_str(), &db->handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW |
                                       SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
                                   nullptr);
    if (rc != SQLITE_OK) refuse(source, db->handle, rc);
    sqlite3* h = db->handle;
    sqlite3_extended_result_codes(h, 1);
    sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(h, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_limit(h, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_busy_timeout(h, 0);
    sqlite3_progress_handler(h, 1000, &progress, db.get());
    int r = sqlite3_exec(h, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    // WAL lets readers go on while a writer works; a database that cannot switch (it is busy,
    // or read-only) keeps its journal.
    if (r == SQLITE_OK) sqlite3_exec(h, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    if (r == SQLITE_OK) r = sqlite3_set_authorizer(h, &authorize, nullptr);
    // A file that is no database answers on its first read.
    if (r == SQLITE_OK) r = sqlite3_exec(h, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    if (r != SQLITE_OK) refuse(source, h, r);
    return std::make_unique<SqliteConnection>(std::move(db));
  }

 private:
  [[noreturn]] static void refuse(const DataSource& source, sqlite3* h, int rc) {
    const int native = h ? sqlite3_extended_errcode(h) : rc;
    const char* message = h ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
    CXConnection error{CKZLString("7001"), CKZLString(sqlState(native)), native,
                       CKZLString(message ? message : "")};
    error.appendMessage(CKZLString((" Data source: " + source.name).c_str()));
    throw error;
  }
};

[[noreturn]] void refusePath(const DataSource& source, const char* why) {
  CXConnection error{CKZLString("7001")};
  error.appendMessage(CKZLString((" Data source: " + source.name + " (" + why + ")").c_str()));
  throw error;
}

}  // namespace

Engine& sqliteEngine() {
  static SqliteEngine engine;
  return engine;
}

std::string sqliteDatabasePath(const DataSource& source, const std::string& dataDir) {
  if (!isPlainRelativePath(source.database)) refusePath(source, "database is not a plain relative path");
  char* real = ::realpath(dataDir.c_str(), nullptr);
  if (!real) refusePath(source, "no data directory");
  std::string path = real;
  std::free(real);
  // Each component below the data directory must be a real directory (the last a regular
  // file), never a symbolic link that could lead out of it.
  size_t start = 0;
  while (true) {
    const size_t end = source.database.find('/', start);
    const bool last = end == std::string::npos;
    path += "/" + source.database.substr(start, last ? std::string::npos : end - start);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) refusePath(source, "database file not found");
    if (S_ISLNK(st.st_mode)) refusePath(source, "database path holds a symbolic link");
    if (last) {
      if (!S_ISREG(st.st_mode)) refusePath(source, "database is not a regular file");
      return path;
    }
    if (!S_ISDIR(st.st_mode)) refusePath(source, "database path holds a non-directory");
    start = end + 1;
  }
}

}  // namespace vrnk::krnl
