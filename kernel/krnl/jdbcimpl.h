// The inner state of the JDBC kernel classes: a connection's core (its engine connection, data
// source and statements), a statement's state (its result sets, parameters and output value), a
// result set's row window, and the column descriptions with the type mapping. Private to
// libvrnkkrnl.so.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dsnfile.h"
#include "engine.h"
#include "vrnk/kzlresultset.h"
#include "vrnk/jdbcmetadata.h"
#include "vrnk/kzlstatement.h"

class CKZLServerSession;

namespace vrnk::krnl {

// The value class a column's values are given in. SmallInt and Integer are the classes of
// catalog columns, whose widths the kernel sets; a table column's integers are always BigInt.
enum class ColClass : uint8_t {
  Bit, BigInt, Double, Numeric, Char, VarChar, LongVarChar, LongVarBinary, Date, Time, Timestamp,
  SmallInt, Integer
};

struct ColumnInfo {
  EngineColumn engine;
  ColClass cls = ColClass::VarChar;
  int16_t jdbcType = 12;
  std::string typeName;
  uint32_t length = 0;  // declared length of CHAR(n)/VARCHAR(n); 0 for none
  uint16_t precision = 0;
  uint16_t scale = 0;
};

// The class of a declared type, by the engine's affinity rules (the first rule that matches):
// INT -> BIGINT; BOOL -> BIT; DATETIME, TIMESTAMP -> TIMESTAMP; DATE; TIME; VARCHAR(n) with
// n <= 8000 -> VARCHAR; CHAR(n) -> CHAR; other CHAR, CLOB, TEXT -> LONGVARCHAR; BLOB or nothing
// -> LONGVARBINARY; REAL, FLOA, DOUB -> DOUBLE; everything else NUMERIC with its (p, s). A column
// without a declared type (an expression) takes the class of `first`, the storage of its value
// in the first row.
ColumnInfo mapColumn(const EngineColumn& column, Storage first);
// Sets a column's class with the JDBC type, type name and precision that go with it.
void setColumnClass(ColumnInfo& column, ColClass cls);

// The state of a connection, shared by copies of the connection object.
struct ConnectionCore {
  CKZLServerSession* session = nullptr;
  DataSource source;
  std::unique_ptr<EngineConnection> engine;
  std::string user;                                // the login, as given
  std::unique_ptr<CJDBCDatabaseMetaData> metaData;  // made at the first request
  bool autoCommit = true;
  bool readOnly = false;
  bool closed = false;
  std::vector<CJDBCStatement*> statements;  // owned

  // CNCT "7002" once closed.
  void checkOpen() const;
  // Opens the transaction that a connection without auto-commit runs its statements in.
  void beginIfNeeded();
  // Passes an executed text, or an engine error's text, to the session's callbacks.
  void reportSQL(const char* sql) const;
  void reportSQL(const EngineStatement& statement) const;
  void reportError(const CXObject& error) const;
};

}  // namespace vrnk::krnl

struct CJDBCConnection::Core : vrnk::krnl::ConnectionCore {};

struct CJDBCResultSetMetaData::Columns {
  std::vector<vrnk::krnl::ColumnInfo> columns;
  // Per column, for the direct encoding of rows (CJDBCResultSet::encodeCurrentRow), worked out
  // on the first row encoded: the values' wire code (0: always built as values) and the storages
  // that fit the column's class (bit 1 << storage). Shared by the result sets of the columns.
  struct DirectColumn {
    int16_t code = 0;
    uint8_t fits = 0;
  };
  std::vector<DirectColumn> direct;
};

// One cached row: each cell's storage, its number, or the place of its bytes in `bytes`.
struct RowCell {
  vrnk::krnl::Storage storage;
  uint32_t length;
  union {
    int64_t i;
    double d;
    uint64_t offset;
  };
};

namespace vrnk::krnl {
// A new value of the class of a JDBC type (VARCHAR for one without a class), NULL.
CKZLBaseType* newValueOfType(int16_t jdbcType);
// Raises RSET "8004" with a detail text.
[[noreturn]] void raiseValue(uint16_t column, const char* what);
}  // namespace vrnk::krnl

struct CJDBCResultSet::Impl {
  // Rows kept behind the newest one read; a jump back past them runs the query again.
  static constexpr int kWindow = 256;
  // Bytes of text and blob values the window holds at most (beyond its newest row), and the
  // capacity a slot keeps for the next row.
  static constexpr size_t kWindowBytes = size_t(8) << 20;
  static constexpr size_t kSlotKeep = size_t(64) << 10;

  struct Row {
    int32_t number = 0;
    std::vector<RowCell> cells;
    std::string bytes;
  };

  CJDBCConnection::Core* core = nullptr;
  std::shared_ptr<vrnk::krnl::EngineStatement> statement;  // null once closed
  vrnk::krnl::EngineCursor* cursor = nullptr;                // the statement's, while open
  std::shared_ptr<CJDBCResultSetMetaData::Columns> columns;
  CJDBCResultSetMetaData* metaData = nullptr;  // owned
  CKZLTuple* tuple = nullptr;                  // owned: the values of the current row
  int32_t tupleRow = 0;                        // the row the tuple's values are of
  std::vector<unsigned char> built;            // which of the tuple's values are of tupleRow
  uint32_t maxRows = 0;
  uint32_t maxFieldSize = 0;
  std::vector<Row> window;
  int32_t lastRow = 0;  // the newest row read, 0 for none
  size_t windowBytes = 0;
  bool done = false;
  int32_t current = 0;
  const Row* cur = nullptr;  // the current row in the window, null without one
  bool lastNull = false;
  bool closed = false;
  CKZLString scratch;  // a text value's bytes on their way into a reused value
  // The room a number's text takes at most in a directly encoded row.
  static constexpr size_t kNumberText = 32;
  std::vector<vrnk::krnl::EngineValue> engineValues;  // the row being read, one per column
  CXObject* warnings = nullptr;  // owned chain

  // The row memory the result sets of a prepared statement pass on, one to the next: a result
  // set closing with a few small slots leaves them here, and the next one starts with them.
  static constexpr size_t kSpareRows = 4;
  static constexpr size_t kSpareBytes = size_t(4) << 10;
  struct Spare {
    std::vector<Row> window;
    std::vector<vrnk::krnl::EngineValue> engineValues;
    std::vector<unsigned char> built;
  };
  std::shared_ptr<Spare> spare;  // the statement's, until this result set has closed

  ~Impl();
  // Runs the statement from its start and reads its first row (for the column classes).
  void start();
  void close();
  void checkOpen() const;
  // Reads the next row into the window; false at the end.
  bool fetch();
  // The cached row of a number, null when it is not in the window.
  const Row* row(int32_t number) const;
  // Makes a row current: true when it exists.
  bool moveTo(int32_t number);
  // The current row and a checked column (RSET "8006" without a row, "8004" outside the columns).
  const Row& currentRow() const {
    if (closed) throw CXResultSet(CKZLString("8002"));
    if (!cur) throw CXResultSet(CKZLString("8006"));
    return *cur;
  }
  const vrnk::krnl::ColumnInfo& column(uint16_t column) const {
    if (column < 1 || column > columns->columns.size()) vrnk::krnl::raiseValue(column, "no such column");
    return columns->columns[column - 1u];
  }
  // The bytes of a text or blob cell, a text class's cut to the field size.
  std::string_view bytes(const Row& row, uint16_t column) const {
    const RowCell& cell = row.cells[column - 1u];
    const std::string_view b(row.bytes.data() + cell.offset, cell.length);
    if (maxFieldSize && b.size() > maxFieldSize) [[unlikely]] return cut(b, column);
    return b;
  }
  std::string_view cut(std::string_view bytes, uint16_t column) const;
  // The value of a column of a row, its cell already checked against the column, built in its
  // class; the caller owns it.
  CKZLBaseType* newValue(const Row& row, const vrnk::krnl::ColumnInfo& info, uint16_t column);
  // Puts the column's value of a row (its cell checked) into a value of the column's class made
  // for an earlier row; false for the classes that are made anew for each row.
  bool refill(CKZLBaseType& value, const Row& row, const vrnk::krnl::ColumnInfo& info, uint16_t column);
  CKZLTuple& currentTuple();
};

struct CJDBCStatement::Impl {
  CJDBCConnection::Core* core = nullptr;
  bool closed = false;
  bool prepared = false;
  std::vector<CJDBCResultSet*> resultSets;  // owned until released or the statement is destroyed
  CJDBCResultSet* current = nullptr;
  CXObject* warnings = nullptr;  // owned chain

  // Prepared statements: the engine statement and a value per parameter (client numbering).
  std::shared_ptr<vrnk::krnl::EngineStatement> engine;
  // The column descriptions of the engine statement's results, made at its first run and shared
  // by every later result set, when they do not hang on the first row (no expression columns).
  std::shared_ptr<CJDBCResultSetMetaData::Columns> columnCache;
  const vrnk::krnl::EngineStatement* columnCacheOf = nullptr;
  int parameterCount = 0;
  std::vector<CKZLBaseType*> parameters;    // owned; null while not set
  std::vector<CKZLBaseType*> handedOut;     // values getParm gave out, kept to the end
  // The row memory its result sets pass on (prepared statements).
  std::shared_ptr<CJDBCResultSet::Impl::Spare> spareRows;
  // Per parameter, non-zero while its value is one a number setter made and nothing else has
  // touched: the next setter of the same class sets that value again instead of making one.
  std::vector<unsigned char> settable;
  // Callable statements: "{? = call f(...)}" has an output parameter 1, the function's result.
  bool callable = false;
  bool hasResult = false;
  bool outRegistered = false;
  int16_t outType = 0;
  uint16_t outDigits = 0;
  CKZLBaseType* outValue = nullptr;  // owned
  bool outNull = false;

  ~Impl();
  void checkOpen() const;
  // Closes the current result set (kept until the statement is destroyed).
  void closeCurrent();
  CJDBCResultSet* newResultSet(std::shared_ptr<vrnk::krnl::EngineStatement> statement, uint32_t maxRows,
                               uint32_t maxFieldSize);
  // The engine parameter of a client's parameter index (RANG "4002" outside the parameters).
  int slot(uint16_t index) const;
  void setParameter(uint16_t index, CKZLBaseType* value);
  void bindAll();
};

