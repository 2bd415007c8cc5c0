// The engine records of the information module and their function table. The embedded engine
// "sqlite" is built into the kernel: it has no driver library to load and no initialisation entry,
// and its databases take long values in the statements that carry them.
#include <sqlite3.h>

#include <cstdint>

#include "vrnk/dbinfo.h"
#include "vrnk/kzlmem.h"
#include "vrnk/strfuncs.h"

namespace {

FunctionTable g_sqliteFunctions = {DMEngineAlloc, DMEngineFree};

// Texts of the records are literals: they outlive every record and every wrapper.
EngineInfo g_sqliteEngine = {
    /*idNumber*/ 1,
    /*mapNumber*/ 1,
    /*activeFlag*/ 1,
    /*engineName*/ "sqlite",
    /*engineInitFuncName*/ "",
    /*functionTable*/ &g_sqliteFunctions,
    /*paramTable*/ nullptr,
    /*driverDLLName*/ "",
    /*driverHandle*/ nullptr,
    /*engineUseCount*/ 0,
    /*engineDepStruct*/ nullptr,
    /*reserved1*/ 0,
    /*engineMiscFlags*/ 0,
    /*driverIniFlags*/ 0,
    /*driverVersion*/ SQLITE_VERSION,
    /*trelkDir*/ "",
    /*iServerBox*/ 0,
    /*serverLabel*/ "Server",
    /*iDBBox*/ 0,
    /*databaseLabel*/ "Database file",
    /*jdbcDriverName*/ "Varnisk Server SQLite engine",
    /*jdbcMajorVersion*/ "1",
    /*jdbcMinorVersion*/ "0",
    /*next*/ nullptr,
};

}  // namespace

int16_t DMEngineAlloc(void** block, int32_t size) {
  if (!block) return DM_ALLOC_FAILED;
  *block = size < 0 ? nullptr : KZLmemAlloc(uint32_t(size));
  return *block ? 0 : DM_ALLOC_FAILED;
}

void DMEngineFree(void* block) { KZLmemFree(block); }

EngineInfo* DMGetEngineList(void) { return &g_sqliteEngine; }

EngineInfo* DMFindEngine(const char* name) {
  if (!name) return nullptr;
  for (EngineInfo* engine = DMGetEngineList(); engine; engine = engine->next) {
    if (strcmpi(reinterpret_cast<const unsigned char*>(name), engine->engineName) == 0)
      return engine;
  }
  return nullptr;
}
