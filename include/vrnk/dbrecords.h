// The kernel's information records: EngineInfo describes a database engine the kernel can drive,
// ServerInfo a database server it knows, DataBaseInfo a database it has open; each kind is a
// singly linked list. They are plain C records so that driver modules and the utility library can
// read them without linking the information module: the driver INI functions of the utility
// library take an EngineInfo and reach the kernel's allocator through its function table.
//
// Ownership: records belong to whoever created them (the kernel, or the information module for
// its engine records); wrappers and drivers only borrow them. Every text an EngineInfo points to
// is owned by the record's creator and outlives the record. The login texts of ServerInfo and
// DataBaseInfo are secrets: nothing may log them, and whoever releases a record wipes them first.
#pragma once

#include <cstddef>
#include <cstdint>

// The kernel's parameter table; only pointers to it pass through these records.
struct ParamTable;

extern "C" {

// The entries of an engine's function table that the library calls.
struct FunctionTable {
  // Allocation entry: *block = a new zero-filled block of `size` bytes. Returns 0 on success; any
  // other status leaves *block null.
  int16_t (*pfnAlloc)(void** block, int32_t size);
  // Release entry: frees a block of the allocation entry; null is ignored.
  void (*pfnFree)(void* block);
};

// Sizes of the text arrays of ServerInfo and DataBaseInfo, terminator included.
enum : int {
  DM_NAME_SIZE = 131,   // database, link and server names: 130 characters
  DM_LOGIN_SIZE = 129,  // user and login names and passwords: 128 characters
};

// Bits of EngineInfo::engineMiscFlags.
enum : uint32_t {
  // Long values of this engine's databases need an SQL statement of their own.
  DM_ENGINE_SEPARATE_BLOB_SQL = 0x00000001u,
};

struct EngineInfo {
  uint16_t idNumber;
  uint16_t mapNumber;
  int16_t activeFlag;
  const char* engineName;
  const char* engineInitFuncName;
  FunctionTable* functionTable;
  ParamTable* paramTable;
  const char* driverDLLName;
  void* driverHandle;
  uint16_t engineUseCount;
  void* engineDepStruct;
  uint32_t reserved1;
  uint32_t engineMiscFlags;  // DM_ENGINE_ bits
  uint32_t driverIniFlags;
  const char* driverVersion;
  const char* trelkDir;  // borrowed: the record stores the pointer it is given
  int16_t iServerBox;
  const char* serverLabel;
  int16_t iDBBox;
  const char* databaseLabel;
  const char* jdbcDriverName;
  const char* jdbcMajorVersion;
  const char* jdbcMinorVersion;
  EngineInfo* next;
};

// The first seven fields of ServerInfo sit where those of DataBaseInfo do (the server name and the
// two login texts at the places of the database name, user name and user password), so code that
// reads one of those places reads the same field of either record. The field without accessor in
// fourth place is pointer-sized for that reason. Kept: this shared layout, because driver
// modules read either record at these places (the static_asserts below pin it).
struct ServerInfo {
  EngineInfo* engine;
  void* srvrDepStruct;
  uint16_t useCount;
  void* reserved1;
  char serverName[DM_NAME_SIZE];
  char loginName[DM_LOGIN_SIZE];
  char loginPswd[DM_LOGIN_SIZE];
  unsigned char reserved2[3];
  uint32_t serverFlags;
  unsigned char reserved3[8];
  ServerInfo* next;
};

struct DataBaseInfo {
  ServerInfo* server;
  void* dbDepStruct;
  uint16_t useCount;
  ParamTable* paramTable;
  char dbName[DM_NAME_SIZE];
  char userName[DM_LOGIN_SIZE];
  char userPswd[DM_LOGIN_SIZE];
  char linkName[DM_NAME_SIZE];
  void* tranRqst;
  int16_t nestedTranCount;
  unsigned char reserved1[10];
  DataBaseInfo* next;
};

}  // extern "C"

static_assert(offsetof(ServerInfo, srvrDepStruct) == offsetof(DataBaseInfo, dbDepStruct));
static_assert(offsetof(ServerInfo, useCount) == offsetof(DataBaseInfo, useCount));
static_assert(offsetof(ServerInfo, serverName) == offsetof(DataBaseInfo, dbName));
static_assert(offsetof(ServerInfo, loginName) == offsetof(DataBaseInfo, userName));
static_assert(offsetof(ServerInfo, loginPswd) == offsetof(DataBaseInfo, userPswd));
