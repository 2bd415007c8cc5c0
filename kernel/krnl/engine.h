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
#include <vector>

#include "dsnfile.h"

namespace vrnk::krnl {

// A forward cursor over a statement's result rows. Column numbers count from 1.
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
};

// A prepared statement. Parameters count from 1.
class EngineStatement {
 public:
  virtual ~EngineStatement();
  virtual int parameterCount() const = 0;
  virtual void bindNull(int parameter) = 0;
  virtual void bindText(int parameter, const std::string& text) = 0;
  virtual void bindInt64(int parameter, int64_t value) = 0;
  virtual void bindDouble(int parameter, double value) = 0;
  virtual void bindBytes(int parameter, const void* bytes, int length) = 0;
  // Runs the statement; the cursor stays valid until the statement runs again or is destroyed.
  virtual EngineCursor& execute() = 0;
  // Rows the last run inserted, changed or deleted (0 for statements that change none).
  virtual int64_t changedRows() const = 0;
  virtual std::string sql() const = 0;
};

// Catalog questions about the connection's database.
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
  virtual std::unique_ptr<EngineStatement> prepare(const std::string& sql) = 0;
  virtual EngineCatalog& catalog() = 0;
  virtual void begin() = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
  virtual void close() = 0;
  virtual bool isClosed() const = 0;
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

}  // namespace vrnk::krnl
