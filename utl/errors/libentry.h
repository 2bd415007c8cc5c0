// The entry of the utility library: run when the library is loaded into a process and when it is
// unloaded. Loading stores the module handle and creates the error catalog; unloading deletes it.
#pragma once

#include <cstdint>

// Reasons the entry is called for.
constexpr uint32_t DLL_PROCESS_DETACH = 0;
constexpr uint32_t DLL_PROCESS_ATTACH = 1;
constexpr uint32_t DLL_THREAD_ATTACH = 2;
constexpr uint32_t DLL_THREAD_DETACH = 3;

// Runs dllProcessAttach or dllProcessDetach for the process reasons; thread reasons return 1 at
// once. Returns 1 on success, 0 on failure (a failed attach means the library must not load).
extern "C" int DllMain(void* module, uint32_t reason, void* reserved);

// The module handle stored by the last process attach; null before the library has loaded.
void* KZLgetModuleHandle();

// What the library's load does: the process attach, ending the process with a message on the
// standard error stream when it fails (a loaded library cannot refuse its load otherwise).
void vrnkutlLoad();
