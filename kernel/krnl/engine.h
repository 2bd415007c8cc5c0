// The engine interface the kernel classes stand on: an engine opens connections to one data
// source's database; a connection prepares statements and answers catalog questions; a statement
// runs and yields a cursor over its rows. The embedded engine comes first; a client-server engine
// goes behind the same classes later, with no change to the kernel classes above them.
// Private to libvrnkkrnl.so. Every call raises a CXObject (engine errors as CXSQL with the SQL
// state, the native code and the native message) and never returns a failure status.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dsnfile.h"

class CJDBCDatabaseMetaData;

namespace vrnk::krnl {

// How a value of a result row is stored by the engine.
enum class Storage : uint8_t { Null, Integer, Real, Text, Blob };

// What the engine knows of a result column when the statement is prepared.
struct EngineColumn {
  std::string label;         // the column's name in the result
  std::string name;          // the table column it comes from; empty for an expression
  std::string table;         // the table of that column; empty for an expression
  std::string declaredType;  // as declared ("VARCHAR(10)"); empty for an expression
  bool hasOrigin = false;    // a plain table column (not an expression)
  bool notNull = false;
  bool primaryKey = false;
  bool autoIncrement = false;
};

// One value of a result row: its storage, and its number or its bytes (a number's text is not
// made). The bytes stay valid until the cursor moves.
struct EngineValue {
  Storage storage = Storage::Null;
  int64_t i = 0;
  double d = 0;
  std::string_view bytes;
};

// A forward cursor over a statement's result rows. Column numbers count from 1 and are checked
// by the caller. The reads answer for the current row; texts and bytes stay valid until the
// cursor moves.
class EngineCursor {
 public:
  virtual ~EngineCursor();
  // Moves to the next row; false after the last one (and on every later call).
  virtual bool next() = 0;
  virtual int columnCount() const = 0;
  virtual std::string columnLabel(int column) const = 0;
  virtual bool isNull(int column) const = 0;
  // The value of the current row's column as text (empty for NULL).
  virtual std::string text(int column) const = 0;
  virtual Storage storage(int column) const = 0;
  virtual int64_t int64(int column) const = 0;
  virtual double real(int column) const = 0;
  // The bytes of a text or blob value (a number as its text).
  virtual std::string_view bytes(int column) const = 0;
  // The whole value of a column in one call, for reading rows fast.
  virtual void value(int column, EngineValue& out) const = 0;
  // The values of columns 1 to count of the current row (count at most the column count) in
  // one call, out[0] the first.
  virtual void values(int count, EngineValue* out) const;
};

// A prepared statement. Parameters count from 1; bindings stay until replaced or cleared.
class EngineStatement {
 public:
  virtual ~EngineStatement();
  virtual int parameterCount() const = 0;
  virtual void bindNull(int parameter) = 0;
  virtual void bindText(int parameter, const std::string& text) = 0;
  virtual void bindInt64(int parameter, int64_t value) = 0;
  virtual void bindDouble(int parameter, double value) = 0;
  virtual void bindBytes(int parameter, const void* bytes, int length) = 0;
  virtual void clearBindings() = 0;
  // Runs the statement from its start; the cursor stays valid until the statement runs again,
  // is reset or is destroyed.
  virtual EngineCursor& execute() = 0;
  // Ends a run, releasing what the engine holds for it (locks, a read snapshot).
  virtual void reset() = 0;
  // Rows the last run inserted, changed or deleted itself (0 for DDL and statements that change
  // none, and without the rows of triggers).
  virtual int64_t changedRows() const = 0;
  virtual std::string sql() const = 0;
  // The same text as the engine keeps it, valid while the statement lives; null when it keeps
  // none (sql() then makes it).
  virtual const char* sqlText() const { return nullptr; }
  // Result columns, known from the prepare: 0 for statements that return no rows.
  virtual int columnCount() const = 0;
  virtual const EngineColumn& column(int column) const = 0;
};

// Catalog questions about the connection's database. Names are bound, never spliced into SQL.
class EngineCatalog {
 public:
  virtual ~EngineCatalog();
  // The primary-key columns of a table, in key order; empty without a key.
  virtual std::vector<std::string> primaryKey(const std::string& table) = 0;
  virtual bool isView(const std::string& name) = 0;
};

// One open connection to a data source's database.
class EngineConnection {
 public:
  virtual ~EngineConnection();
  // Refuses (CXStatement "7509") a text holding more than one statement.
  virtual std::unique_ptr<EngineStatement> prepare(const std::string& sql) = 0;
  virtual EngineCatalog& catalog() = 0;
  virtual void begin() = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
  // Whether a transaction is open (begun and not yet committed or rolled back).
  virtual bool inTransaction() const = 0;
  // Refuses every change to the database while on.
  virtual void setReadOnly(bool readOnly) = 0;
  // A statement running longer than this many seconds is interrupted; 0 for no limit.
  virtual void setTimeout(unsigned seconds) = 0;
  // Interrupts a running statement.
  virtual void interrupt() = 0;
  virtual void close() = 0;
  virtual bool isClosed() const = 0;
  // The connection's database metadata in the engine's own answers, for the login `user`; owned
  // by the caller, and refusing every question with CNCT "7002" once the connection is closed.
  virtual std::unique_ptr<CJDBCDatabaseMetaData> metaData(const std::string& user) = 0;
};

// An engine: opens connections to the databases of its data sources.
class Engine {
 public:
  virtual ~Engine();
  // The name data sources give in their Engine key, compared ignoring case.
  virtual const char* name() const = 0;
  // Opens the data source's database, its file found below `dataDir`.
  virtual std::unique_ptr<EngineConnection> connect(const DataSource& source,
                                                    const std::string& dataDir) = 0;
};

// The engine of a name, ignoring case; null for a name no engine has.
Engine* findEngine(const std::string& name);

}  // namespace vrnk::krnl
