// The library entry of vrnkutl. A static object of this unit runs the process attach while the
// library loads and the process detach while it unloads. It is built after the error vocabulary
// (included below), and the catalog it creates builds its table on first use, so the order in
// which the library's units are initialised does not matter.
#include "errors/libentry.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "vrnk/ehdefs.h"
#include "vrnk/ehresource.h"

namespace {

std::atomic<void*> moduleHandle{nullptr};

// Stands for the library image: its address is the module handle the entry is given.
const char moduleToken = 0;

}  // namespace

int dllProcessAttach(void* module) {
  moduleHandle.store(module, std::memory_order_release);
  CEHResource::m_bClosed.store(false, std::memory_order_release);
  try {
    return CEHResource::getInstance() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int dllProcessDetach() {
  // Closed first, so that nothing creates a new catalog once this one is gone.
  CEHResource::m_bClosed.store(true, std::memory_order_release);
  delete CEHResource::m_pInstance.load(std::memory_order_acquire);
  return 1;
}

extern "C" int DllMain(void* module, uint32_t reason, void* reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      return dllProcessAttach(module);
    case DLL_PROCESS_DETACH:
      return dllProcessDetach();
    default:
      return 1;
  }
}

void* KZLgetModuleHandle() { return moduleHandle.load(std::memory_order_acquire); }

void vrnkutlLoad() {
  if (DllMain(const_cast<char*>(&moduleToken), DLL_PROCESS_ATTACH, nullptr)) return;
  std::fputs("vrnkutl: the error catalog cannot be created; the library cannot be loaded\n", stderr);
  std::abort();
}

namespace {

struct LibraryEntry {
  LibraryEntry() { vrnkutlLoad(); }
  ~LibraryEntry() { DllMain(const_cast<char*>(&moduleToken), DLL_PROCESS_DETACH, nullptr); }
};

const LibraryEntry libraryEntry;

}  // namespace
