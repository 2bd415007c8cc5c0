// The module's engine records: the embedded engine found by name, its texts, and the function
// table's allocation and release entries over the counted allocator.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>

#include "vrnk/dbinfo.h"
#include "vrnk/kzlmem.h"

namespace {

TEST(Engines, EmbeddedEngineIsFirstAndFoundByName) {
  EngineInfo* sqlite = DMGetEngineList();
  ASSERT_NE(sqlite, nullptr);
  EXPECT_STREQ(sqlite->engineName, "sqlite");
  // Compares pointers: the search must return the very record in the list, not a copy of it.
  EXPECT_EQ(DMFindEngine("sqlite"), sqlite);
  EXPECT_EQ(DMFindEngine("SQLite"), sqlite);
  // "sqlite3" and "sqlit" are near misses on either side, so a match on a prefix would fail; only
  // letter case may differ.
  for (const char* name : {"", "sqlite3", "sqlit", "pgsql"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(DMFindEngine(name), nullptr);
  }
  EXPECT_EQ(DMFindEngine(nullptr), nullptr);
}

TEST(Engines, EmbeddedEngineTextsAreAllPresent) {
  CKZLEngineInfo engine(DMFindEngine("sqlite"));
  EXPECT_EQ(engine.get_ActiveFlag(), 1);
  // The expected text is the macro from the SQLite header this test was compiled with, so the
  // module has to be built against the same header.
  EXPECT_STREQ(engine.get_DriverVersion(), SQLITE_VERSION);
  // Callers read these without checking for null.
  for (const char* text : {engine.get_EngineInitFuncName(), engine.get_DriverDLLName(),
                           engine.get_TrelkDir(), engine.get_ServerLabel(),
                           engine.get_DatabaseLabel(), engine.get_JDBCDriverName(),
                           engine.get_JDBCMajorVersion(), engine.get_JDBCMinorVersion()})
    EXPECT_NE(text, nullptr);
  EXPECT_STREQ(engine.get_JDBCMajorVersion(), "1");
  EXPECT_STREQ(engine.get_JDBCMinorVersion(), "0");
  // Its databases take long values in the statements that carry them.
  EXPECT_EQ(engine.get_EngineMiscFlags() & DM_ENGINE_SEPARATE_BLOB_SQL, 0u);
}

TEST(Engines, FunctionTableAllocatesZeroedCountedBlocks) {
  FunctionTable* table = CKZLEngineInfo(DMGetEngineList()).get_FunctionTable();
  ASSERT_NE(table, nullptr);
  ASSERT_NE(table->pfnAlloc, nullptr);
  ASSERT_NE(table->pfnFree, nullptr);

  // The final comparison wants exactly this number back, so nothing else may hold on to counted
  // memory between here and the release.
  const uint32_t before = KZLmemBytesInUse();
  void* block = nullptr;
  ASSERT_EQ(table->pfnAlloc(&block, 64), 0);
  ASSERT_NE(block, nullptr);
  EXPECT_GT(KZLmemBytesInUse(), before);
  const unsigned char zeros[64] = {};
  EXPECT_EQ(std::memcmp(block, zeros, sizeof zeros), 0);
  table->pfnFree(block);
  EXPECT_EQ(KZLmemBytesInUse(), before);
  table->pfnFree(nullptr);
}

TEST(Engines, FunctionTableAllocationFailuresLeaveNoBlock) {
  FunctionTable* table = DMGetEngineList()->functionTable;
  // A junk address that is not null, so finding null afterwards proves that the failed call itself
  // cleared the pointer.
  void* block = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(table->pfnAlloc(&block, -1), DM_ALLOC_FAILED);
  EXPECT_EQ(block, nullptr);
  // With nowhere to store the block, the call must report failure instead of writing through the
  // null pointer.
  EXPECT_EQ(table->pfnAlloc(nullptr, 8), DM_ALLOC_FAILED);

  block = reinterpret_cast<void*>(0x1);
  vrnk::testing::failAllocationsAfter(0);
  // The status is kept in a variable so that the forced failure is switched off again before any
  // check runs.
  const int16_t status = table->pfnAlloc(&block, 8);
  vrnk::testing::failAllocationsAfter(-1);
  EXPECT_EQ(status, DM_ALLOC_FAILED);
  EXPECT_EQ(block, nullptr);
}

}  // namespace
