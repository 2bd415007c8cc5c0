// Rows, column metadata and cursors of the kernel: a row of column values (CKZLTuple), the column
// metadata interface (CKZLMetaData) with the metadata of a JDBC result set, and the cursor classes
// CKZLView > CKZLRecordSet > CKZLResultSet > CJDBCResultSet. The virtual operations keep their
// order: the proxies call them through it, and the metadata questions 4 to 22 are also the order
// of a view's metadata block on the wire.
//
// Cursor rule: rows count from 1; the current row number starts at 0 (no row) and is set by
// goToTuple, which returns the tuple at the row asked for, or null when there is none. first,
// bnext, prev and goTo answer 1 when a tuple came back, else 0; none of them raises for a row
// that does not exist.
//
// Ownership: tuples returned by a cursor and the values of GetColDataObj stay the kernel's; the
// values that typed getters return (getBytes, the streams, getObject) belong to the caller. A
// result set belongs to the statement that made it until the statement is destroyed; a closed
// result set answers every row and value question with RSET "8002".
#pragma once

#include <cstdint>
#include <memory>

#include "vrnk/exceptions.h"
#include "vrnk/export.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlstring.h"
#include "vrnk/ptrarray.h"

class CKZLBaseType;
class CKZLBinaryType;
class CKZLDBInfo;
class CKZLRecord;

// The kind of per-row data a tuple carries.
enum eTUPDATATYPE : int { TUPDATA_NONE = 0, TUPDATA_ROW = 1, TUPDATA_RECORD = 2 };

// The state of an editable record.
enum eRECORD_STATE : int {
  RECORD_UNCHANGED = 0,
  RECORD_MODIFIED = 1,
  RECORD_NEW = 2,
  RECORD_DELETED = 3,
};

// ---------------------------------------------------------------------------------------------
// Column metadata. Every question takes the 1-based column number. The base refuses every
// question with CXNoSupport "1007"; the implementations answer.

class VRNK_EXPORT CKZLMetaData : public CKZLObject {
 public:
  CKZLMetaData() = default;
  CKZLMetaData(const CKZLMetaData& other) : CKZLObject(other) {}
  CKZLMetaData& operator=(const CKZLMetaData&) { return *this; }
  ~CKZLMetaData() override;

  virtual uint16_t getColumnCount() { refuse(); }
  virtual unsigned char isAutoIncrement(const uint16_t& column) { refuse(); }
  virtual unsigned char isCaseSensitive(const uint16_t& column) { refuse(); }
  virtual unsigned char isSearchable(const uint16_t& column) { refuse(); }
  virtual unsigned char isCurrency(const uint16_t& column) { refuse(); }
  virtual int16_t isNullable(const uint16_t& column) { refuse(); }
  virtual unsigned char isSigned(const uint16_t& column) { refuse(); }
  virtual uint32_t getColumnDisplaySize(const uint16_t& column) { refuse(); }
  virtual CKZLString getColumnLabel(const uint16_t& column) { refuse(); }
  virtual CKZLString getColumnName(const uint16_t& column) { refuse(); }
  virtual CKZLString getSchemaName(const uint16_t& column) { refuse(); }
  virtual uint16_t getPrecision(const uint16_t& column) { refuse(); }
  virtual uint16_t getScale(const uint16_t& column) { refuse(); }
  virtual CKZLString getTableName(const uint16_t& column) { refuse(); }
  virtual CKZLString getCatalogName(const uint16_t& column) { refuse(); }
  virtual int16_t getColumnType(const uint16_t& column) { refuse(); }
  virtual CKZLString getColumnTypeName(const uint16_t& column) { refuse(); }
  virtual unsigned char isReadOnly(const uint16_t& column) { refuse(); }
  virtual unsigned char isWriteable(const uint16_t& column) { refuse(); }
  virtual unsigned char isDefinitelyWritable(const uint16_t& column) { refuse(); }

  // Further questions every implementation answers; the server does not ask them.
  virtual unsigned char isPrimaryKey(const uint16_t& column) = 0;
  virtual unsigned char isUnique(const uint16_t& column) = 0;
  virtual CKZLString getDeclaredType(const uint16_t& column) = 0;
  virtual CKZLString getBaseColumnName(const uint16_t& column) = 0;
  virtual CKZLString getBaseTableName(const uint16_t& column) = 0;
  virtual unsigned char isExpression(const uint16_t& column) = 0;
  virtual uint32_t getColumnStorageLength(const uint16_t& column) = 0;
  virtual CKZLString getCollationName(const uint16_t& column) = 0;
  virtual unsigned char isLongValue(const uint16_t& column) = 0;
  virtual CKZLString getColumnClassName(const uint16_t& column) = 0;

 private:
  [[noreturn]] static void refuse() { throw CXNoSupport(CKZLString("1007")); }
};

// The metadata of a JDBC result set: the column descriptions are the kernel's, shared by copies.
class VRNK_EXPORT CJDBCResultSetMetaData : public CKZLMetaData {
 public:
  struct Columns;
  explicit CJDBCResultSetMetaData(std::shared_ptr<const Columns> columns = nullptr);
  CJDBCResultSetMetaData(const CJDBCResultSetMetaData& other);
  CJDBCResultSetMetaData& operator=(const CJDBCResultSetMetaData& other);
  ~CJDBCResultSetMetaData() override;

  uint16_t getColumnCount() override;
  unsigned char isAutoIncrement(const uint16_t& column) override;
  unsigned char isCaseSensitive(const uint16_t& column) override;
  unsigned char isSearchable(const uint16_t& column) override;
  unsigned char isCurrency(const uint16_t& column) override;
  int16_t isNullable(const uint16_t& column) override;
  unsigned char isSigned(const uint16_t& column) override;
  uint32_t getColumnDisplaySize(const uint16_t& column) override;
  CKZLString getColumnLabel(const uint16_t& column) override;
  CKZLString getColumnName(const uint16_t& column) override;
  CKZLString getSchemaName(const uint16_t& column) override;
  uint16_t getPrecision(const uint16_t& column) override;
  uint16_t getScale(const uint16_t& column) override;
  CKZLString getTableName(const uint16_t& column) override;
  CKZLString getCatalogName(const uint16_t& column) override;
  int16_t getColumnType(const uint16_t& column) override;
  CKZLString getColumnTypeName(const uint16_t& column) override;
  unsigned char isReadOnly(const uint16_t& column) override;
  unsigned char isWriteable(const uint16_t& column) override;
  unsigned char isDefinitelyWritable(const uint16_t& column) override;
  unsigned char isPrimaryKey(const uint16_t& column) override;
  unsigned char isUnique(const uint16_t& column) override;
  CKZLString getDeclaredType(const uint16_t& column) override;
  CKZLString getBaseColumnName(const uint16_t& column) override;
  CKZLString getBaseTableName(const uint16_t& column) override;
  unsigned char isExpression(const uint16_t& column) override;
  uint32_t getColumnStorageLength(const uint16_t& column) override;
  CKZLString getCollationName(const uint16_t& column) override;
  unsigned char isLongValue(const uint16_t& column) override;
  CKZLString getColumnClassName(const uint16_t& column) override;

  // The column descriptions' identity: the same object, held, for as long as they are unchanged (a
  // prepared statement's result sets share theirs); null without columns. Lets a caller keep
  // what it derives from them.
  std::shared_ptr<const void> columnsHandle() const { return m_columns; }

  virtual CKZLDBInfo* GetDBInfo() const { return m_pDBInfo; }
  virtual void setDBInfo(CKZLDBInfo* info) { m_pDBInfo = info; }
  virtual void* GetCursorHandle() const { return m_pCursorHandle; }
  virtual void setCursorHandle(void* handle) { m_pCursorHandle = handle; }

 protected:
  uint32_t getMaxFieldSize() const { return m_maxFieldSize; }
  void setMaxFieldSize(uint32_t size) { m_maxFieldSize = size; }

 private:
  std::shared_ptr<const Columns> m_columns;
  CKZLDBInfo* m_pDBInfo = nullptr;
  void* m_pCursorHandle = nullptr;
  uint32_t m_word2 = 0;
  uint32_t m_word3 = 0;
  uint16_t m_word4 = 0;
  unsigned char m_block[676] = {};
  uint32_t m_maxFieldSize = 0;
};

// ---------------------------------------------------------------------------------------------
// Rows.

class VRNK_EXPORT CKZLTupleData : public CKZLObject {
 public:
  CKZLTupleData(int32_t type, void* data) : m_type(eTUPDATATYPE(type)), m_pData(data) {}
  ~CKZLTupleData() override;
  eTUPDATATYPE getTupDataType() const { return m_type; }
  void setTupDataType(eTUPDATATYPE type) { m_type = type; }
  void* getDataAddr() const { return m_pData; }
  void* getDBSTR() const { return m_pData; }

 private:
  eTUPDATATYPE m_type;
  void* m_pData;
};

// One row: its column values (owned by the tuple), in column order.
class VRNK_EXPORT CKZLTuple : public virtual CKZLObject {
 public:
  explicit CKZLTuple(uint16_t columns = 1);
  // A deep copy: the copy's values are its own.
  CKZLTuple(const CKZLTuple& other);
  CKZLTuple& operator=(const CKZLTuple& other) = delete;
  ~CKZLTuple() override;

  CKZLBaseType* ElementAt(int i) const { return static_cast<CKZLBaseType*>(m_values.GetAt(i)); }
  CKZLBaseType* GetAt(int i) const { return static_cast<CKZLBaseType*>(m_values.GetAt(i)); }
  int GetNumberOfCols() const { return m_values.GetSize(); }
  uint16_t GetFlagSize() const { return m_flagSize; }
  void SetFlagsSize(uint16_t size) { m_flagSize = size; }
  uint32_t GetTupleSize() const { return m_tupleSize; }
  CKZLTupleData* GetTupleData() const { return m_pTupleData; }
  int32_t getRecordID() const { return m_recordID; }
  void* GetData() const { return m_pTupleData ? m_pTupleData->getDataAddr() : nullptr; }
  virtual void setRecordID(int32_t id) { m_recordID = id; }
  // A new per-row data object (the caller owns it).
  CKZLTupleData* newTupleData(int32_t n) const { return new CKZLTupleData(n, nullptr); }

  // The value of a 1-based column (the tuple's); RSET "8004" for a column outside the tuple.
  CKZLBaseType* GetDataObj(const uint16_t& column) const;
  // Puts a value (taken over) at 0-based position i, deleting the one there.
  void setValue(int i, CKZLBaseType* value);

 protected:
  CKZLPtrArray m_values;
  int32_t m_recordID;
  CKZLTupleData* m_pTupleData;
  uint32_t m_tupleSize;
  uint16_t m_flagSize;
};

// ---------------------------------------------------------------------------------------------
// Cursors.

class VRNK_EXPORT CKZLView : public virtual CKZLObject {
 public:
  CKZLView() : m_currentRow(0), m_trace(0) {}
  CKZLView(const CKZLView& other)
      : CKZLObject(other), m_currentRow(other.m_currentRow), m_type(other.m_type), m_trace(other.m_trace) {}
  CKZLView& operator=(const CKZLView& other) {
    m_currentRow = other.m_currentRow;
    m_type = other.m_type;
    m_trace = other.m_trace;
    return *this;
  }
  ~CKZLView() override;

 protected:
  virtual void cleanup() { finalize(); }

 public:
  virtual CKZLTuple* fetchTuple(int32_t row) = 0;
  virtual unsigned char first() { return firstTuple() ? 1 : 0; }
  virtual unsigned char bnext() { return nextTuple() ? 1 : 0; }
  virtual unsigned char prev() { return prevTuple() ? 1 : 0; }
  virtual unsigned char goTo(int32_t row) { return goToTuple(row) ? 1 : 0; }
  // The tuple at a row number, made current; null (and the current row kept) when there is none.
  virtual CKZLTuple* goToTuple(int32_t row);
  virtual void setType(CKZLString type) { m_type = type; }
  virtual void doTrace() { m_trace = 1; }

  CKZLTuple* firstTuple() { return goToTuple(1); }
  CKZLTuple* nextTuple() { return goToTuple(m_currentRow + 1); }
  CKZLTuple* prevTuple() { return goToTuple(m_currentRow - 1); }
  CKZLTuple* currentTuple() { return goToTuple(m_currentRow); }
  uint16_t GetNumCols() const { return 0; }
  int32_t getCurrentPosition() const { return m_currentRow; }

 protected:
  void finalize() {}

  int32_t m_currentRow;
  CKZLString m_type;
  unsigned char m_trace;
};

// A result set's fetch object: the column shape of the rows it fetches.
class VRNK_EXPORT CKZLFetchObj : public CKZLObject {
 public:
  CKZLFetchObj() : m_flag(0), m_fetchedRowLocked(0), m_maxFieldSize(0) {}
  CKZLFetchObj& operator=(const CKZLFetchObj& other) = delete;
  ~CKZLFetchObj() override;

  virtual uint16_t getNumCols() { return 0; }
  virtual uint32_t getColLength(const uint16_t& column) { return 0; }
  virtual int16_t getColType(const uint16_t& column) { return 0; }
  virtual int16_t saveRow(eRECORD_STATE state, int32_t row, const CKZLTuple& tuple) { return -1; }

  void releaseFetchedRow() {
    m_fetchedRowLocked = 0;
    discardObtainedRow();
  }
  unsigned char isFetchedRowLocked() const { return m_fetchedRowLocked; }
  uint32_t getMaxFieldSize() const { return m_maxFieldSize; }
  void setMaxFieldSize(uint32_t size) { m_maxFieldSize = size; }

 protected:
  virtual void discardObtainedRow() {}

  unsigned char m_flag;
  unsigned char m_fetchedRowLocked;
  CKZLTuple m_tuple;
  uint32_t m_maxFieldSize;
};

class VRNK_EXPORT CKZLRecordSet : public CKZLView {
 public:
  CKZLRecordSet() : m_word(0), m_pCurrentTuple(nullptr), m_pFetchObj(nullptr), m_flag(0), m_closed(0) {}
  // Shares the source's tuple and fetch object (the copy owns neither).
  CKZLRecordSet(const CKZLRecordSet& other)
      : CKZLObject(other),
        CKZLView(other),
        m_word(other.m_word),
        m_pCurrentTuple(other.m_pCurrentTuple),
        m_pFetchObj(other.m_pFetchObj),
        m_flag(other.m_flag),
        m_closed(other.m_closed) {}
  CKZLRecordSet& operator=(const CKZLRecordSet& other) {
    CKZLView::operator=(other);
    m_word = other.m_word;
    m_pCurrentTuple = other.m_pCurrentTuple;
    m_pFetchObj = other.m_pFetchObj;
    m_flag = other.m_flag;
    m_closed = other.m_closed;
    return *this;
  }
  ~CKZLRecordSet() override;

 protected:
  void cleanup() override {
    CKZLView::cleanup();
    finalize();
  }

 public:
  CKZLTuple* fetchTuple(int32_t row) override { return GetRow(row) == 1 ? getCurrentTuple() : nullptr; }
  // Makes a row the current tuple: 1 when it exists, else 0. None here.
  virtual unsigned char GetRow(int32_t row) { return 0; }
  virtual CKZLTuple* getCurrentTuple() { return m_pCurrentTuple; }

 protected:
  // A new tuple copied from the source, owned by the caller.
  virtual CKZLTuple* newTuple(const CKZLTuple& source) { return new CKZLTuple(source); }

 public:
  // Saving: record sets of the JDBC kind keep no changes and refuse (CXNoSupport "1002").
  virtual int16_t saveRecord(int32_t row, const CKZLRecord& record);
  virtual void saveChanges(eRECORD_STATE state);
  virtual void commitChanges();
  virtual void undoChanges();

  uint16_t GetNumCols() const { return m_pFetchObj ? m_pFetchObj->getNumCols() : 0; }
  uint32_t GetKZLColLength(const uint16_t& column) const {
    return m_pFetchObj ? m_pFetchObj->getColLength(column) : 0;
  }
  int16_t GetKZLColType(const uint16_t& column) const {
    return m_pFetchObj ? m_pFetchObj->getColType(column) : 0;
  }
  unsigned char isClosed() const { return m_closed; }
  void SetFetchObj(CKZLFetchObj* fetch) { m_pFetchObj = fetch; }

 protected:
  void setClosed(unsigned char closed) { m_closed = closed; }
  void finalize() {}

  uint32_t m_word;
  CKZLTuple* m_pCurrentTuple;
  CKZLFetchObj* m_pFetchObj;
  unsigned char m_flag;
  unsigned char m_closed;
};

class VRNK_EXPORT CKZLResultSet : public CKZLRecordSet {
 public:
  CKZLResultSet() : m_pCursor(nullptr), m_pDBInfo(nullptr) {}
  CKZLResultSet(const CKZLResultSet& other)
      : CKZLObject(other), CKZLRecordSet(other), m_pCursor(other.m_pCursor), m_pDBInfo(other.m_pDBInfo) {}
  CKZLResultSet& operator=(const CKZLResultSet& other) {
    CKZLRecordSet::operator=(other);
    m_pCursor = other.m_pCursor;
    m_pDBInfo = other.m_pDBInfo;
    return *this;
  }
  ~CKZLResultSet() override;

  void* getCursor() const { return m_pCursor; }
  void setCursor(void* cursor) { m_pCursor = cursor; }
  CKZLDBInfo* getDBInfo() const { return m_pDBInfo; }
  void setDBInfo(CKZLDBInfo* info) { m_pDBInfo = info; }

 protected:
  void cleanup() override {
    CKZLRecordSet::cleanup();
    finalize();
  }
  // The fetch object of the result's rows; the result set's own (null here).
  virtual CKZLFetchObj* createFetchObj(uint32_t maxFieldSize) { return nullptr; }
  void finalize() {}

  void* m_pCursor;
  CKZLDBInfo* m_pDBInfo;
};

// A JDBC result set over a statement's rows. Reading forward keeps a bounded window of rows; a
// move back before the window runs the query again. Copies share the source's rows and state.
class VRNK_EXPORT CJDBCResultSet : public CKZLResultSet {
 public:
  struct Impl;
  explicit CJDBCResultSet(std::shared_ptr<Impl> impl);
  CJDBCResultSet(const CJDBCResultSet& other);
  CJDBCResultSet& operator=(const CJDBCResultSet& other);
  ~CJDBCResultSet() override;

  CKZLTuple* goToTuple(int32_t row) override;
  unsigned char GetRow(int32_t row) override;
  CKZLTuple* getCurrentTuple() override;

  virtual unsigned char wasNull();
  virtual CKZLString getString(const CKZLString& name);
  virtual CKZLString getString(const uint16_t& column);
  virtual signed char getBoolean(const CKZLString& name);
  virtual signed char getBoolean(const uint16_t& column);
  virtual signed char getByte(const CKZLString& name);
  virtual signed char getByte(const uint16_t& column);
  virtual int16_t getShort(const CKZLString& name);
  virtual int16_t getShort(const uint16_t& column);
  virtual int32_t getInt(const CKZLString& name);
  virtual int32_t getInt(const uint16_t& column);
  virtual int64_t getLong(const CKZLString& name);
  virtual int64_t getLong(const uint16_t& column);
  virtual float getFloat(const CKZLString& name);
  virtual float getFloat(const uint16_t& column);
  virtual double getDouble(const CKZLString& name);
  virtual double getDouble(const uint16_t& column);
  virtual CKZLString getNumeric(const CKZLString& name);
  virtual CKZLString getNumeric(const uint16_t& column);
  virtual CKZLBinaryType* getBytes(const CKZLString& name);
  virtual CKZLBinaryType* getBytes(const uint16_t& column);
  virtual CKZLString getDate(const CKZLString& name);
  virtual CKZLString getDate(const uint16_t& column);
  virtual CKZLString getTime(const CKZLString& name);
  virtual CKZLString getTime(const uint16_t& column);
  virtual CKZLString getTimestamp(const CKZLString& name);
  virtual CKZLString getTimestamp(const uint16_t& column);
  virtual CKZLBinaryType* getAsciiStream(const CKZLString& name);
  virtual CKZLBinaryType* getAsciiStream(const uint16_t& column);
  virtual CKZLBinaryType* getUnicodeStream(const CKZLString& name);
  virtual CKZLBinaryType* getUnicodeStream(const uint16_t& column);
  virtual CKZLBinaryType* getBinaryStream(const CKZLString& name);
  virtual CKZLBinaryType* getBinaryStream(const uint16_t& column);
  virtual CKZLBaseType* getObject(const CKZLString& name);
  virtual CKZLBaseType* getObject(const uint16_t& column);

  virtual CXObject* getWarnings();
  virtual CKZLString getCursorName();
  virtual void clearWarnings();
  virtual unsigned char next();
  virtual void close();
  virtual CJDBCResultSetMetaData* getMetaData() { return m_pMetaData; }
  // The column number of a label, ignoring case (CXInvalidArg "4503" for none).
  virtual int32_t findColumn(const CKZLString& name);
  virtual uint32_t getRowNumber() { return m_rowNumber; }
  // The value of a column of the current row; it stays the result set's, valid until the row
  // changes. RSET "8006" without a current row, "8004" for a column outside the result or a
  // stored value that does not fit its column.
  virtual CKZLBaseType* GetColDataObj(const uint16_t& column);
  // The current row's values in their wire encodings, columns 1 to the column count one after
  // the other, byte for byte as GetColDataObj's values write them, built straight from the row in
  // a buffer of the calling thread's (valid until its next call of this on any result set).
  // Returns the bytes with their count
  // in `length`, or null when the row takes the general way: no current row, or a value
  // GetColDataObj would refuse or that is built in a class of its own (long values, dates and
  // times, decimals not already in plain form, texts too long for one encoding).
  const char* encodeCurrentRow(uint32_t& length);

 protected:
  // The most rows the result set gives (0 for no limit).
  virtual uint32_t getMaxRow() const;
  void cleanup() override {
    CKZLResultSet::cleanup();
    finalize();
  }
  void finalize() {}

 private:
  std::shared_ptr<Impl> m_impl;
  CJDBCResultSetMetaData* m_pMetaData;
  uint32_t m_rowNumber;
  uint32_t m_word1;
  uint16_t m_word2;
  CKZLString m_cursorName;
  uint32_t m_word3;
};
