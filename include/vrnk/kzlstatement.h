// Statements and connections of the kernel: CJDBCConnection opens a data source's database when it
// is constructed and creates statements; CJDBCStatement runs SQL texts, CJDBCPreparedStatement one
// prepared text with typed parameters, CJDBCCallableStatement adds the output value of a function
// call. CKZLDSNObj resolves a data-source name. The virtual operations keep their order: the
// statement and connection proxies call them through it.
//
// Ownership: a connection owns the statements it creates and destroys them with itself; a
// statement owns its result sets until it is destroyed. Closing keeps the objects: a closed
// connection answers with CNCT "7002", a closed statement with STMT "7503", a closed result set
// with RSET "8002". Copies share the source's kernel state. Parameter and column numbers from a
// client are checked against the statement's real counts before use.
#pragma once

#include <cstdint>
#include <memory>

#include "vrnk/escapesql.h"
#include "vrnk/exceptions.h"
#include "vrnk/export.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlresultset.h"
#include "vrnk/kzlstring.h"
#include "vrnk/ptrarray.h"
#include "vrnk/ptrlist.h"

class CKZLBaseType;
class CKZLBinaryType;
class CKZLDate;
class CKZLDBInfo;
class CKZLLongVarBinary;
class CKZLLongVarChar;
class CKZLNumeric;
class CKZLServerSession;
class CKZLTime;
class CKZLTimestamp;
class CJDBCConnection;
class CJDBCDatabaseMetaData;

// The driver's procedure-parameter header: the number of parameters first.
struct tagPROCPARAMHEADER {
  uint32_t parameterCount;
  uint32_t reserved;
  uint32_t driverInfo;
  uint32_t flags;
};

class VRNK_EXPORT CKZLDriverSQLParamInfo : public CKZLObject {
 public:
  CKZLDriverSQLParamInfo() : m_header{} {}
  CKZLDriverSQLParamInfo(const CKZLDriverSQLParamInfo& other);
  CKZLDriverSQLParamInfo& operator=(const CKZLDriverSQLParamInfo& other) {
    m_header = other.m_header;
    return *this;
  }
  ~CKZLDriverSQLParamInfo() override;

  void setDriverInfo(const tagPROCPARAMHEADER& header) { m_header.driverInfo = header.driverInfo; }
  const tagPROCPARAMHEADER& getDriverParamInfo() const { return m_header; }
  uint32_t getNumberofParameters() const { return m_header.parameterCount; }

 private:
  tagPROCPARAMHEADER m_header;
};

class VRNK_EXPORT CJDBCStatement : public virtual CKZLObject {
 public:
  struct Impl;
  explicit CJDBCStatement(std::shared_ptr<Impl> impl);
  CJDBCStatement(const CJDBCStatement& other) : CKZLObject(other) { memberCopy(other); }
  CJDBCStatement& operator=(const CJDBCStatement& other) {
    memberCopy(other);
    return *this;
  }
  ~CJDBCStatement() override;

 protected:
  virtual void cleanup() { finalize(); }

 public:
  virtual CJDBCResultSet* executeQuery(const CKZLString& sql);
  virtual uint32_t executeUpdate(const CKZLString& sql);
  virtual unsigned char execute(const CKZLString& sql);
  virtual void close();
  virtual uint32_t getMaxFieldSize() { return m_maxFieldSize; }
  virtual void setMaxFieldSize(uint32_t size) { m_maxFieldSize = size; }
  virtual uint32_t getMaxRows() { return m_maxRows; }
  virtual void setMaxRows(uint32_t rows) { m_maxRows = rows; }
  virtual void setEscapeProcessing(unsigned char enable);
  virtual uint16_t getQueryTimeout() { return m_queryTimeout; }
  virtual void setQueryTimeout(uint16_t seconds) { m_queryTimeout = seconds; }
  virtual void cancel();
  virtual CXObject* getWarnings();
  virtual void clearWarnings();
  virtual void setCursorName(const CKZLString& name);
  // Rows changed by the last update; 0xFFFFFFFF while the current result is a result set or
  // there is none.
  virtual uint32_t getUpdateCount() { return m_updateCount; }
  virtual unsigned char getMoreResults();
  virtual CJDBCResultSet* getResultSet();
  virtual CKZLString getCursorName() { return m_cursorName; }
  virtual void* getRequestHandle() { return m_pRequestHandle; }
  // Frees a result set this statement made, once nobody uses it any more (its client deleted it):
  // a statement run again and again holds only the result sets still in use. A result set the
  // statement does not hold is left alone. Never raises.
  void releaseResultSet(CJDBCResultSet* resultSet);
  // The result sets the statement holds: made and not yet released.
  size_t heldResultSets() const;

 protected:
  virtual unsigned char isDDLCommand(const CKZLString& sql);
  virtual unsigned char isDMLCommand(const CKZLString& sql);
  virtual CJDBCResultSet* getNextResultSet();
  virtual CJDBCResultSet* createResultSet(void* cursor);
  virtual int16_t doBeginTransaction();
  virtual void* executeSQLCommand(const CKZLString& sql);
  virtual void executeSQLStart(unsigned char& hasResult);
  virtual void* executeSQL(int16_t& status);
  virtual void executeSQLFinish(int16_t status, unsigned char hasResult);

 public:
  unsigned char isEscProcessingEnabled() const { return m_escapeProcessing; }
  CKZLString getSQL() const { return m_sql; }
  void setSQL(const CKZLString& sql) { m_sql = sql; }
  uint16_t getSQLStatementType() const { return m_statementType; }
  void setSQLStatementType(uint16_t type) { m_statementType = type; }

 protected:
  // CXInvalidArg "4501" for an empty text; a text of blanks passes.
  void assertSQL(const CKZLString& sql) const {
    if (sql.IsEmpty()) throw CXInvalidArg(CKZLString("4501"));
  }
  void finalize() {}
  Impl& impl() const { return *m_impl; }

  std::shared_ptr<Impl> m_impl;
  uint32_t m_word2 = 0;
  uint32_t m_word3 = 0;
  void* m_pRequestHandle = nullptr;
  uint32_t m_word4 = 0;
  CKZLPtrList m_list;
  unsigned char m_escapeProcessing = 1;
  unsigned char m_flag2 = 0;
  unsigned char m_flag3 = 0;
  unsigned char m_flag4 = 0;
  uint16_t m_queryTimeout = 0;
  uint32_t m_maxFieldSize = 0;
  uint32_t m_maxRows = 0;
  uint32_t m_updateCount = 0xFFFFFFFFu;
  CKZLString m_cursorName;
  CKZLString m_sql;
  uint16_t m_statementType = 0;

 private:
  void memberCopy(const CJDBCStatement& other) {
    m_impl = other.m_impl;
    m_word2 = other.m_word2;
    m_word3 = other.m_word3;
    m_pRequestHandle = other.m_pRequestHandle;
    m_word4 = other.m_word4;
    m_list.RemoveAll();
    m_list.AddTail(other.m_list);
    m_escapeProcessing = other.m_escapeProcessing;
    m_flag2 = other.m_flag2;
    m_flag3 = other.m_flag3;
    m_flag4 = other.m_flag4;
    m_queryTimeout = other.m_queryTimeout;
    m_maxFieldSize = other.m_maxFieldSize;
    m_maxRows = other.m_maxRows;
    m_updateCount = other.m_updateCount;
    m_cursorName = other.m_cursorName;
    m_sql = other.m_sql;
    m_statementType = other.m_statementType;
  }
};

class VRNK_EXPORT CJDBCPreparedStatement : public CJDBCStatement {
 public:
  explicit CJDBCPreparedStatement(std::shared_ptr<Impl> impl);
  CJDBCPreparedStatement(const CJDBCPreparedStatement& other)
      : CKZLObject(other),
        CJDBCStatement(other),
        m_parameters(other.m_parameters),
        m_flag5(other.m_flag5),
        m_paramInfo(other.m_paramInfo),
        m_flag6(other.m_flag6),
        m_analysis(other.m_analysis),
        m_prepared(other.m_prepared),
        m_textPtrReqd(other.m_textPtrReqd) {}
  CJDBCPreparedStatement& operator=(const CJDBCPreparedStatement& other) {
    CJDBCStatement::operator=(other);
    m_parameters.RemoveAll();
    m_parameters += other.m_parameters;
    m_flag5 = other.m_flag5;
    m_paramInfo = other.m_paramInfo;
    m_flag6 = other.m_flag6;
    m_analysis = other.m_analysis;
    m_prepared = other.m_prepared;
    m_textPtrReqd = other.m_textPtrReqd;
    return *this;
  }
  ~CJDBCPreparedStatement() override;

 protected:
  void cleanup() override {
    finalize();
    CJDBCStatement::cleanup();
  }

 public:
  void close() override;

 protected:
  void* executeSQLCommand(const CKZLString& sql) override;
  void executeSQLStart(unsigned char& hasResult) override;
  void* executeSQL(int16_t& status) override;
  void executeSQLFinish(int16_t status, unsigned char hasResult) override;

 public:
  // Parameters count from 1; an index outside the statement's parameters raises RANG "4002".
  // Values are copied: the caller keeps what it passed.
  virtual void setNull(const uint16_t& index, const int16_t& sqlType);
  virtual void setBoolean(const uint16_t& index, const signed char& value);
  virtual void setByte(const uint16_t& index, const signed char& value);
  virtual void setShort(const uint16_t& index, const int16_t& value);
  virtual void setInt(const uint16_t& index, const int32_t& value);
  virtual void setLong(const uint16_t& index, const int64_t& value);
  virtual void setFloat(const uint16_t& index, const float& value);
  virtual void setDouble(const uint16_t& index, const double& value);
  virtual void setNumeric(const uint16_t& index, const CKZLNumeric& value);
  virtual void setString(const uint16_t& index, const CKZLString& value, const int16_t& sqlType);
  virtual void setBytes(const uint16_t& index, const CKZLBinaryType& value);
  virtual void setDate(const uint16_t& index, const CKZLDate& value);
  virtual void setTime(const uint16_t& index, const CKZLTime& value);
  virtual void setTimestamp(const uint16_t& index, const CKZLTimestamp& value);
  // The index-only stream setters make an empty long value that getParm returns for filling.
  virtual void setAsciiStream(const uint16_t& index);
  virtual void setAsciiStream(const uint16_t& index, const CKZLLongVarChar& value, const int32_t& length);
  virtual void setUnicodeStream(const uint16_t& index, const CKZLLongVarChar& value,
                                const int32_t& length);
  virtual void setBinaryStream(const uint16_t& index);
  virtual void setBinaryStream(const uint16_t& index, const CKZLLongVarBinary& value,
                               const int32_t& length);
  virtual void setObject(const uint16_t& index, const CKZLBaseType& value);
  // The value of a parameter, the statement's (valid until the statement is destroyed); null for
  // a parameter not set.
  virtual CKZLBaseType* getParm(const uint16_t& index);
  virtual CJDBCResultSet* executeQuery();
  virtual uint32_t executeUpdate();
  virtual unsigned char execute();
  virtual void clearParameters();
  virtual uint32_t countParametersSet() const;

  using CJDBCStatement::execute;
  using CJDBCStatement::executeQuery;
  using CJDBCStatement::executeUpdate;

 protected:
  unsigned char isSQLPrepared() const { return m_prepared; }
  void setSQLPrepared(unsigned char prepared) { m_prepared = prepared; }
  unsigned char isTextPtrReqd() const { return m_textPtrReqd; }
  void setTextPtrReqd(unsigned char required) { m_textPtrReqd = required; }
  void finalize() {}

  CKZLPtrArray m_parameters;
  unsigned char m_flag5 = 0;
  CKZLDriverSQLParamInfo m_paramInfo;
  unsigned char m_flag6 = 0;
  CKZLParseEscapeSQL m_analysis;
  unsigned char m_prepared = 0;
  unsigned char m_textPtrReqd = 0;
};

class VRNK_EXPORT CJDBCCallableStatement : public CJDBCPreparedStatement {
 public:
  explicit CJDBCCallableStatement(std::shared_ptr<Impl> impl);
  CJDBCCallableStatement(const CJDBCCallableStatement& other)
      : CKZLObject(other), CJDBCPreparedStatement(other), m_outValues(other.m_outValues), m_flag7(other.m_flag7) {}
  CJDBCCallableStatement& operator=(const CJDBCCallableStatement& other) {
    CJDBCPreparedStatement::operator=(other);
    m_outValues.RemoveAll();
    m_outValues += other.m_outValues;
    m_flag7 = other.m_flag7;
    return *this;
  }
  ~CJDBCCallableStatement() override;

 protected:
  void cleanup() override {
    CJDBCPreparedStatement::cleanup();
    finalize();
  }
  void executeSQLStart(unsigned char& hasResult) override;
  void executeSQLFinish(int16_t status, unsigned char hasResult) override;

 public:
  void clearParameters() override;
  uint32_t countParametersSet() const override;
  virtual unsigned char wasNull();
  // Only the result of a "{? = call f(...)}" call, parameter 1, is an output parameter; any
  // other index raises STMT "7512".
  virtual void registerOutParameter(const uint16_t& index, const int16_t& sqlType, const uint16_t& digits);

  // The output value after execute: RANG "4003" for a parameter not registered. The values of
  // getNumeric, getBytes, the dates and times and getObject belong to the caller.
  signed char getBoolean(const uint16_t& index);
  signed char getByte(const uint16_t& index);
  int16_t getShort(const uint16_t& index);
  int32_t getInt(const uint16_t& index);
  int64_t getLong(const uint16_t& index);
  float getFloat(const uint16_t& index);
  double getDouble(const uint16_t& index);
  CKZLNumeric* getNumeric(const uint16_t& index, const uint16_t& digits);
  CKZLString getString(const uint16_t& index);
  CKZLBinaryType* getBytes(const uint16_t& index);
  CKZLDate* getDate(const uint16_t& index);
  CKZLTime* getTime(const uint16_t& index);
  CKZLTimestamp* getTimestamp(const uint16_t& index);
  CKZLBaseType* getObject(const uint16_t& index);

 protected:
  void finalize() {}

  CKZLPtrArray m_outValues;
  unsigned char m_flag7 = 0;

 private:
  CKZLBaseType& outValue(uint16_t index);
};

class VRNK_EXPORT CJDBCConnection : public virtual CKZLObject {
 public:
  // The java.sql isolation levels.
  enum ETransactionLevel : int32_t {
    TRANSACTION_NONE = 0,
    TRANSACTION_READ_UNCOMMITTED = 1,
    TRANSACTION_READ_COMMITTED = 2,
    TRANSACTION_REPEATABLE_READ = 4,
    TRANSACTION_SERIALIZABLE = 8,
  };
  struct Core;

  // Opens the database of the data source that names this engine and database, checking the
  // login: CNCT "7001" for an unknown engine or database, a wrong user or password, or a
  // database that cannot be opened safely. The server name is not used by the embedded engine.
  CJDBCConnection(CKZLServerSession* session, const CKZLString& engine, const CKZLString& server,
                  const CKZLString& database, const CKZLString& user, const CKZLString& password,
                  unsigned char open);
  CJDBCConnection(const CJDBCConnection& other)
      : CKZLObject(other),
        m_core(other.m_core),
        m_pDBInfo(other.m_pDBInfo),
        m_word2(other.m_word2),
        m_word3(other.m_word3),
        m_flag1(other.m_flag1),
        m_flag2(other.m_flag2),
        m_flag3(other.m_flag3),
        m_word4(other.m_word4),
        m_flag4(other.m_flag4) {
    m_statements.AddTail(other.m_statements);
  }
  CJDBCConnection& operator=(const CJDBCConnection& other) {
    m_core = other.m_core;
    m_pDBInfo = other.m_pDBInfo;
    m_word2 = other.m_word2;
    m_word3 = other.m_word3;
    m_statements.RemoveAll();
    m_statements.AddTail(other.m_statements);
    m_flag1 = other.m_flag1;
    m_flag2 = other.m_flag2;
    m_flag3 = other.m_flag3;
    m_word4 = other.m_word4;
    m_flag4 = other.m_flag4;
    return *this;
  }
  ~CJDBCConnection() override;

 protected:
  virtual void cleanup() { finalize(); }

 public:
  virtual CJDBCStatement* createStatement();
  virtual CJDBCPreparedStatement* prepareStatement(const CKZLString& sql);
  virtual CJDBCCallableStatement* prepareCall(const CKZLString& sql);
  virtual unsigned char isClosed();

  // The text with its JDBC escape clauses ({d '...'}, {t}, {ts}, {fn f(...)}, {oj ...},
  // {escape 'c'}) in plain SQL, as statements with escape processing on run it.
  CKZLString nativeSQL(const CKZLString& sql);
  void setAutoCommit(unsigned char autoCommit);
  unsigned char getAutoCommit();
  void commit();
  void rollback();
  // Closes the statements, then the database connection; the objects stay.
  void close();
  void setReadOnly(unsigned char readOnly);
  unsigned char isReadOnly();
  // The one catalog of the embedded engine, "main"; another name raises CXInvalidArg "4505".
  void setCatalog(const CKZLString& catalog);
  CKZLString getCatalog();
  // Every java.sql level but NONE is accepted; transactions are always serializable.
  void setTransactionIsolation(ETransactionLevel level);
  int16_t getTransactionIsolation();
  CXObject* getWarnings();
  void clearWarnings();
  // The connection's database metadata, made at the first call and the connection's; CNCT "7002"
  // once the connection is closed (and from each question asked after that).
  CJDBCDatabaseMetaData* getMetaData();

  unsigned char IsSeparateSQLReqdForBLOB() const;

 protected:
  void assertSQL(const CKZLString& sql) const {
    if (sql.IsEmpty()) throw CXInvalidArg(CKZLString("4501"));
  }
  void finalize() {}

  std::shared_ptr<Core> m_core;
  CKZLDBInfo* m_pDBInfo = nullptr;
  uint32_t m_word2 = 0;
  uint32_t m_word3 = 0;
  CKZLPtrList m_statements;
  unsigned char m_flag1 = 0;
  unsigned char m_flag2 = 0;
  unsigned char m_flag3 = 0;
  uint32_t m_word4 = 0;
  unsigned char m_flag4 = 0;
};

// Resolves a data-source name of the server session's data-source file.
class VRNK_EXPORT CKZLDSNObj : public CKZLObject {
 public:
  explicit CKZLDSNObj(CKZLServerSession* session);
  ~CKZLDSNObj() override;
  // Fills engine, server and database of the named data source (ignoring case) and its user;
  // the password is left empty, since the data source keeps only a hash of it. CNCT "7001"
  // naming the data source for a name the file does not hold.
  void resolveDSN(const CKZLString& name, CKZLString& engine, CKZLString& server,
                  CKZLString& database, CKZLString& user, CKZLString& password);

 private:
  CKZLServerSession* m_pSession;
};
