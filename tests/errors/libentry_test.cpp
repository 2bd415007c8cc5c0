// The library entry: it creates the error catalog when the library loads and deletes it when the
// library unloads; a catalog that cannot be created fails the load.
#include "errors/libentry.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "vrnk/ehresource.h"
#include "vrnk/kzlmem.h"

namespace {

TEST(LibraryEntry, ThreadReasonsLeaveTheCatalogAlone) {
  CEHResource* before = CEHResource::getInstance();
  void* module = KZLgetModuleHandle();
  ASSERT_NE(before, nullptr);
  EXPECT_NE(module, nullptr) << "the library's load stores its module handle";
  EXPECT_EQ(DllMain(nullptr, DLL_THREAD_ATTACH, nullptr), 1);
  EXPECT_EQ(DllMain(nullptr, DLL_THREAD_DETACH, nullptr), 1);
  EXPECT_EQ(CEHResource::getInstance(), before);
  EXPECT_EQ(KZLgetModuleHandle(), module);
}

// Run in a child process: they unload and reload the catalog.
TEST(LibraryEntryDeathTest, DetachDeletesTheCatalogForGood) {
  EXPECT_EXIT(
      {
        if (DllMain(KZLgetModuleHandle(), DLL_PROCESS_DETACH, nullptr) != 1) std::_Exit(2);
        if (CEHResource::getInstance() != nullptr) std::_Exit(3);  // nothing re-creates it
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(LibraryEntryDeathTest, AFailedCatalogMakesTheLoadFail) {
  EXPECT_EXIT(
      {
        DllMain(KZLgetModuleHandle(), DLL_PROCESS_DETACH, nullptr);
        vrnk::testing::failAllocationsAfter(0);
        const int attached = DllMain(KZLgetModuleHandle(), DLL_PROCESS_ATTACH, nullptr);
        vrnk::testing::failAllocationsAfter(-1);
        if (attached != 0) std::_Exit(2);
        // With memory back, attaching again creates a working catalog.
        CEHResourceItem item;
        if (DllMain(KZLgetModuleHandle(), DLL_PROCESS_ATTACH, nullptr) != 1) std::_Exit(3);
        if (CEHResource::getInstance()->lookup("COMM2001", item) != 1) std::_Exit(4);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_DEATH(
      {
        DllMain(KZLgetModuleHandle(), DLL_PROCESS_DETACH, nullptr);
        vrnk::testing::failAllocationsAfter(0);
        vrnkutlLoad();
      },
      "error catalog cannot be created");
}

}  // namespace
