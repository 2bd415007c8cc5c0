// The information module (libvrnkdm): wrappers over the kernel's engine, server and database
// records (vrnk/dbrecords.h), a driver's description of one column, the kernel's repository object
// and its four-word key record, and the module's own engine records.
//
// A wrapper borrows its record: copies of a wrapper share the record, and no wrapper frees it; the
// record's creator keeps it alive for as long as any wrapper over it is used. Accessors that read
// or write record fields require a record. The text put_ members copy into the record's fixed
// arrays and refuse a text that does not fit (or a null one) with CXInvalidArg "4502", leaving the
// array as it was: a cut user name or password would silently name someone else. The error text
// names the field, never the refused text.
//
// Nothing here locks: a wrapper and its record are used by one thread at a time or under the
// kernel's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vrnk/dbrecords.h"
#include "vrnk/export.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlstring.h"
#include "vrnk/ptrarray.h"
#include "vrnk/sharedobj.h"

class CKZLParamTbl;
class CKZLServerSession;
class CJDBCResultSet;
class CKZLMultiView;

namespace vrnk {
// Copies the zero-terminated `text` into `dest`, an array of `size` bytes. A null text, or one of
// size characters or more, raises CXInvalidArg "4502" naming `field` and leaves dest unchanged.
VRNK_EXPORT void copyRecordText(char* dest, size_t size, const char* text, const char* field);
}  // namespace vrnk

class CKZLSrvrInfo;
class CKZLEngineInfo;

class VRNK_EXPORT CKZLDBInfo : public CKZLObject {
 public:
  explicit CKZLDBInfo(DataBaseInfo* record = nullptr)
      : m_pDBInfo(record), m_pNextCKZLDB(nullptr), m_pCKZLSrvr(nullptr), m_pActiveRequest(nullptr) {}
  CKZLDBInfo(const CKZLDBInfo& other)
      : CKZLObject(other),
        m_pDBInfo(other.m_pDBInfo),
        m_pNextCKZLDB(other.m_pNextCKZLDB),
        m_pCKZLSrvr(other.m_pCKZLSrvr),
        m_pActiveRequest(other.m_pActiveRequest) {}
  CKZLDBInfo& operator=(const CKZLDBInfo& other) {
    m_pDBInfo = other.m_pDBInfo;
    m_pNextCKZLDB = other.m_pNextCKZLDB;
    m_pCKZLSrvr = other.m_pCKZLSrvr;
    m_pActiveRequest = other.m_pActiveRequest;
    return *this;
  }
  // Leaves the record to its creator.
  ~CKZLDBInfo() override;

  DataBaseInfo* get_DBInfo() const { return m_pDBInfo; }
  CKZLDBInfo* get_NextCKZLDB() const { return m_pNextCKZLDB; }
  void put_NextCKZLDB(CKZLDBInfo* next) { m_pNextCKZLDB = next; }
  CKZLSrvrInfo* get_CKZLSrvr() const { return m_pCKZLSrvr; }
  void put_CKZLSrvrInfo(CKZLSrvrInfo* server) { m_pCKZLSrvr = server; }
  void* getActiveRequestHandle() const { return m_pActiveRequest; }
  void setActiveRequestHandle(void* handle) { m_pActiveRequest = handle; }
  void releaseActiveRequestHandle() { m_pActiveRequest = nullptr; }

  // Record fields.
  ServerInfo* get_SrvrInfo() const { return m_pDBInfo->server; }
  void put_ServerInfo(ServerInfo* server) { m_pDBInfo->server = server; }
  void* get_DBDepStruct() const { return m_pDBInfo->dbDepStruct; }
  void put_DBDepStruct(void* dep) { m_pDBInfo->dbDepStruct = dep; }
  uint16_t get_DBUseCount() const { return m_pDBInfo->useCount; }
  void put_DBUseCount(uint16_t count) { m_pDBInfo->useCount = count; }
  void put_ParamTable(ParamTable* table) { m_pDBInfo->paramTable = table; }
  char* get_DBName() const { return m_pDBInfo->dbName; }
  void put_DBName(const char* name) {
    vrnk::copyRecordText(m_pDBInfo->dbName, sizeof m_pDBInfo->dbName, name, "database name");
  }
  char* get_DBUserName() const { return m_pDBInfo->userName; }
  void put_DBUserName(const char* name) {
    vrnk::copyRecordText(m_pDBInfo->userName, sizeof m_pDBInfo->userName, name, "user name");
  }
  // A secret: never log or show it.
  char* get_DBUserPswd() const { return m_pDBInfo->userPswd; }
  void put_DBUserPswd(const char* password) {
    vrnk::copyRecordText(m_pDBInfo->userPswd, sizeof m_pDBInfo->userPswd, password,
                         "user password");
  }
  char* get_DBLinkName() const { return m_pDBInfo->linkName; }
  void put_DBLinkName(const char* name) {
    vrnk::copyRecordText(m_pDBInfo->linkName, sizeof m_pDBInfo->linkName, name, "link name");
  }
  void* get_DBTranRqst() const { return m_pDBInfo->tranRqst; }
  void put_DBTranRqst(void* request) { m_pDBInfo->tranRqst = request; }
  int16_t get_DBNestedTranCount() const { return m_pDBInfo->nestedTranCount; }
  void put_DBNestedTranCount(int16_t count) { m_pDBInfo->nestedTranCount = count; }
  DataBaseInfo* get_NextDBInfo() const { return m_pDBInfo->next; }
  void put_NextDBInfo(DataBaseInfo* next) { m_pDBInfo->next = next; }
  // The name in the database's server record. Requires: a server record.
  char* get_SrvrName() const { return m_pDBInfo->server->serverName; }

  // 1 when long values of this database need an SQL statement of their own, as the engine of its
  // server says; 0 when it says not, or when the record, server or engine is missing.
  unsigned char IsSeparateSQLReqdForBLOB() const;

 private:
  DataBaseInfo* m_pDBInfo;
  CKZLDBInfo* m_pNextCKZLDB;
  CKZLSrvrInfo* m_pCKZLSrvr;
  void* m_pActiveRequest;
};

class VRNK_EXPORT CKZLSrvrInfo : public CKZLObject {
 public:
  explicit CKZLSrvrInfo(ServerInfo* record = nullptr)
      : m_pSrvrInfo(record), m_pNextCKZLSrvr(nullptr), m_pCKZLEngine(nullptr) {}
  CKZLSrvrInfo(const CKZLSrvrInfo& other)
      : CKZLObject(other),
        m_pSrvrInfo(other.m_pSrvrInfo),
        m_pNextCKZLSrvr(other.m_pNextCKZLSrvr),
        m_pCKZLEngine(other.m_pCKZLEngine) {}
  CKZLSrvrInfo& operator=(const CKZLSrvrInfo& other) {
    m_pSrvrInfo = other.m_pSrvrInfo;
    m_pNextCKZLSrvr = other.m_pNextCKZLSrvr;
    m_pCKZLEngine = other.m_pCKZLEngine;
    return *this;
  }
  // Leaves the record to its creator.
  ~CKZLSrvrInfo() override;

  ServerInfo* get_SrvrInfo() const { return m_pSrvrInfo; }
  CKZLSrvrInfo* get_NextCKZLSrvr() const { return m_pNextCKZLSrvr; }
  void put_NextCKZLSrvr(CKZLSrvrInfo* next) { m_pNextCKZLSrvr = next; }
  CKZLEngineInfo* get_CKZLEngine() const { return m_pCKZLEngine; }
  void put_CKZLEngine(CKZLEngineInfo* engine) { m_pCKZLEngine = engine; }

  // Record fields.
  EngineInfo* get_EngineInfo() const { return m_pSrvrInfo->engine; }
  void put_EngineInfo(EngineInfo* engine) { m_pSrvrInfo->engine = engine; }
  void* get_SrvrDepStruct() const { return m_pSrvrInfo->srvrDepStruct; }
  void put_ServerDepStruct(void* dep) { m_pSrvrInfo->srvrDepStruct = dep; }
  uint16_t get_UseCount() const { return m_pSrvrInfo->useCount; }
  void put_UseCount(uint16_t count) { m_pSrvrInfo->useCount = count; }
  char* get_ServerName() const { return m_pSrvrInfo->serverName; }
  void put_ServerName(const char* name) {
    vrnk::copyRecordText(m_pSrvrInfo->serverName, sizeof m_pSrvrInfo->serverName, name,
                         "server name");
  }
  char* get_LoginName() const { return m_pSrvrInfo->loginName; }
  void put_LoginName(const char* name) {
    vrnk::copyRecordText(m_pSrvrInfo->loginName, sizeof m_pSrvrInfo->loginName, name,
                         "login name");
  }
  // A secret: never log or show it.
  char* get_LoginPswd() const { return m_pSrvrInfo->loginPswd; }
  void put_LoginPswd(const char* password) {
    vrnk::copyRecordText(m_pSrvrInfo->loginPswd, sizeof m_pSrvrInfo->loginPswd, password,
                         "login password");
  }
  uint32_t get_ServerFlags() const { return m_pSrvrInfo->serverFlags; }
  void put_ServerFlags(uint32_t flags) { m_pSrvrInfo->serverFlags = flags; }
  ServerInfo* get_NextSrvrInfo() const { return m_pSrvrInfo->next; }
  void put_NextSrvrInfo(ServerInfo* next) { m_pSrvrInfo->next = next; }

 private:
  ServerInfo* m_pSrvrInfo;
  CKZLSrvrInfo* m_pNextCKZLSrvr;
  CKZLEngineInfo* m_pCKZLEngine;
};

class VRNK_EXPORT CKZLEngineInfo : public CKZLObject {
 public:
  // Bytes of the operation mode.
  static constexpr size_t kOpModeSize = 5;

  explicit CKZLEngineInfo(EngineInfo* record = nullptr)
      : m_pEngineInfo(record), m_pNextCKZLEng(nullptr), m_pCKZLParamTbl(nullptr), m_OpMode{} {}
  CKZLEngineInfo(const CKZLEngineInfo& other)
      : CKZLObject(other),
        m_pEngineInfo(other.m_pEngineInfo),
        m_pNextCKZLEng(other.m_pNextCKZLEng),
        m_pCKZLParamTbl(other.m_pCKZLParamTbl) {
    std::memcpy(m_OpMode, other.m_OpMode, kOpModeSize);
  }
  CKZLEngineInfo& operator=(const CKZLEngineInfo& other) {
    m_pEngineInfo = other.m_pEngineInfo;
    m_pNextCKZLEng = other.m_pNextCKZLEng;
    m_pCKZLParamTbl = other.m_pCKZLParamTbl;
    std::memmove(m_OpMode, other.m_OpMode, kOpModeSize);
    return *this;
  }
  // Leaves the record to its creator.
  ~CKZLEngineInfo() override;

  EngineInfo* get_EngineInfo() const { return m_pEngineInfo; }
  CKZLEngineInfo* get_NextCKZLEng() const { return m_pNextCKZLEng; }
  void put_NextCKZLEng(CKZLEngineInfo* next) { m_pNextCKZLEng = next; }
  CKZLParamTbl* get_CKZLParamTable() const { return m_pCKZLParamTbl; }
  void put_CKZLParamTable(CKZLParamTbl* table) { m_pCKZLParamTbl = table; }
  // The kOpModeSize bytes of the operation mode, written through this address.
  char* get_OpMode() { return m_OpMode; }

  // Record fields.
  uint16_t get_IDNumber() const { return m_pEngineInfo->idNumber; }
  void put_IDNumber(uint16_t id) { m_pEngineInfo->idNumber = id; }
  uint16_t get_MapNumber() const { return m_pEngineInfo->mapNumber; }
  void put_MapNumber(uint16_t map) { m_pEngineInfo->mapNumber = map; }
  int16_t get_ActiveFlag() const { return m_pEngineInfo->activeFlag; }
  void put_ActiveFlag(int16_t flag) { m_pEngineInfo->activeFlag = flag; }
  const char* get_EngineName() const { return m_pEngineInfo->engineName; }
  const char* get_EngineInitFuncName() const { return m_pEngineInfo->engineInitFuncName; }
  FunctionTable* get_FunctionTable() const { return m_pEngineInfo->functionTable; }
  void put_FunctionTable(FunctionTable* table) { m_pEngineInfo->functionTable = table; }
  ParamTable* get_ParamTable() const { return m_pEngineInfo->paramTable; }
  void put_ParamTable(ParamTable* table) { m_pEngineInfo->paramTable = table; }
  const char* get_DriverDLLName() const { return m_pEngineInfo->driverDLLName; }
  void* get_DriverHandle() const { return m_pEngineInfo->driverHandle; }
  void put_DriverHandle(void* handle) { m_pEngineInfo->driverHandle = handle; }
  uint16_t get_EngineUseCount() const { return m_pEngineInfo->engineUseCount; }
  void put_EngineUseCount(uint16_t count) { m_pEngineInfo->engineUseCount = count; }
  void* get_EngineDepStruct() const { return m_pEngineInfo->engineDepStruct; }
  void put_EngineDepStruct(void* dep) { m_pEngineInfo->engineDepStruct = dep; }
  uint32_t get_EngineMiscFlags() const { return m_pEngineInfo->engineMiscFlags; }
  void put_EngineMiscFlags(uint32_t flags) { m_pEngineInfo->engineMiscFlags = flags; }
  uint32_t get_DriverIniFlags() const { return m_pEngineInfo->driverIniFlags; }
  void put_DriverIniFlags(uint32_t flags) { m_pEngineInfo->driverIniFlags = flags; }
  const char* get_DriverVersion() const { return m_pEngineInfo->driverVersion; }
  const char* get_TrelkDir() const { return m_pEngineInfo->trelkDir; }
  // Stores the pointer, not a copy: the text must outlive the record.
  void put_TrelkDir(const char* dir) { m_pEngineInfo->trelkDir = dir; }
  int16_t get_iServerBox() const { return m_pEngineInfo->iServerBox; }
  void put_iServerBox(int16_t index) { m_pEngineInfo->iServerBox = index; }
  const char* get_ServerLabel() const { return m_pEngineInfo->serverLabel; }
  int16_t get_iDBBox() const { return m_pEngineInfo->iDBBox; }
  void put_iDBBox(int16_t index) { m_pEngineInfo->iDBBox = index; }
  const char* get_DatabaseLabel() const { return m_pEngineInfo->databaseLabel; }
  const char* get_JDBCDriverName() const { return m_pEngineInfo->jdbcDriverName; }
  const char* get_JDBCMajorVersion() const { return m_pEngineInfo->jdbcMajorVersion; }
  const char* get_JDBCMinorVersion() const { return m_pEngineInfo->jdbcMinorVersion; }
  EngineInfo* get_NextEngInfo() const { return m_pEngineInfo->next; }
  void put_NextEngInfo(EngineInfo* next) { m_pEngineInfo->next = next; }

 private:
  EngineInfo* m_pEngineInfo;
  CKZLEngineInfo* m_pNextCKZLEng;
  CKZLParamTbl* m_pCKZLParamTbl;
  char m_OpMode[kOpModeSize];
};

// The driver engine's description of a column.
struct DEColInfo {
  uint16_t reserved;
  uint16_t length;
  uint16_t flags;
  int16_t precision;
  int16_t scale;  // fraction digits
};

// The description of a column as the remote side sees it.
struct RMColInfo {
  uint16_t type;
  uint16_t length;
  uint16_t flags;
  int16_t precision;
  int16_t scale;  // fraction digits
};

// A driver's description of one column: its owner, table and name, and the two descriptions.
class VRNK_EXPORT CDEDriverColInfo : public CKZLObject {
 public:
  // Empty names and zeroed descriptions.
  CDEDriverColInfo() : m_deColInfo{}, m_rmColInfo{} {}
  CDEDriverColInfo(const CDEDriverColInfo& other) = default;
  CDEDriverColInfo& operator=(const CDEDriverColInfo& other) = default;
  ~CDEDriverColInfo() override;

  const CKZLString& getOwnerName() const { return m_ownerName; }
  const CKZLString& getTableName() const { return m_tableName; }
  const CKZLString& getColName() const { return m_colName; }
  const DEColInfo& getDEColInfo() const { return m_deColInfo; }
  const RMColInfo& getRMColInfo() const { return m_rmColInfo; }

  void setOwnerName(const CKZLString& name) { m_ownerName = name; }
  void setTableName(const CKZLString& name) { m_tableName = name; }
  void setColumnName(const CKZLString& name) { m_colName = name; }
  void setDELength(uint16_t length) { m_deColInfo.length = length; }
  void setDEFlags(uint16_t flags) { m_deColInfo.flags = flags; }
  void setDEPrecision(int16_t precision) { m_deColInfo.precision = precision; }
  void setDEScale(int16_t scale) { m_deColInfo.scale = scale; }
  void setRMType(uint16_t type) { m_rmColInfo.type = type; }
  void setRMLength(uint16_t length) { m_rmColInfo.length = length; }
  void setRMFlags(uint16_t flags) { m_rmColInfo.flags = flags; }
  void setRMPrecision(int16_t precision) { m_rmColInfo.precision = precision; }
  void setRMScale(int16_t scale) { m_rmColInfo.scale = scale; }

 private:
  CKZLString m_ownerName;
  CKZLString m_tableName;
  CKZLString m_colName;
  DEColInfo m_deColInfo;
  RMColInfo m_rmColInfo;
};

// The kernel's repository, shared by reference count: the server session it belongs to and two
// pointer arrays the kernel keeps. The arrays never own what they point to; copies share it.
class VRNK_EXPORT CKZLRepository : public CKZLSharedObj {
 public:
  explicit CKZLRepository(CKZLServerSession* session = nullptr) : m_pSession(session) {}
  CKZLRepository(const CKZLRepository& other)
      : CKZLObject(other),
        CKZLSharedObj(other),
        m_pSession(other.m_pSession),
        m_array1(other.m_array1),
        m_array2(other.m_array2) {}
  CKZLRepository& operator=(const CKZLRepository& other) {
    CKZLSharedObj::operator=(other);
    m_pSession = other.m_pSession;
    m_array1 = other.m_array1;
    m_array2 = other.m_array2;
    return *this;
  }
  ~CKZLRepository() override;

  // 0 only for this very repository: a repository equals itself and no other.
  int compare(const CKZLSharedObj& other) const override;

  CKZLServerSession* getSession() const { return m_pSession; }
  // A multi view over the result set; the kernel module defines it.
  CKZLMultiView* getMultiView(CJDBCResultSet* resultSet, unsigned char mode);

 private:
  CKZLServerSession* m_pSession;
  CKZLPtrArray m_array1;
  CKZLPtrArray m_array2;
};

// A four-word key record; the third word holds the scan position.
struct DE_Key {
  uint32_t words[4];

  DE_Key& operator=(const DE_Key& other) = default;
  // Starts the scan again: the third word becomes 0, the others stay.
  void ResetScan() { words[2] = 0; }
};

extern "C" {

// The allocation and release entries of the module's engine records: blocks of the library's
// counted allocator, zero-filled. The allocation entry returns DM_ALLOC_FAILED (with *block null
// when block is not null) for a null block address, a negative size, or exhausted memory.
enum : int16_t { DM_ALLOC_FAILED = -1 };
VRNK_EXPORT int16_t DMEngineAlloc(void** block, int32_t size);
VRNK_EXPORT void DMEngineFree(void* block);

// The engine records of this module, linked by next; the first is the embedded engine "sqlite".
// The records live as long as the process; the kernel updates their counters and handles under
// its own lock.
VRNK_EXPORT EngineInfo* DMGetEngineList(void);
// The engine record whose name matches `name` (ASCII letters in either case); null when none does.
VRNK_EXPORT EngineInfo* DMFindEngine(const char* name);

}  // extern "C"
