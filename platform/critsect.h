// Critical sections: recursive locks that the owning thread may enter again.
// The library's code names them as the operating system did; here they stand on std::recursive_mutex.
#pragma once

#include <mutex>

struct CRITICAL_SECTION {
  std::recursive_mutex mutex;
};

// Initialisation and deletion are bookkeeping only: the mutex lives as long as the object.
inline void InitializeCriticalSection(CRITICAL_SECTION*) {}
inline void DeleteCriticalSection(CRITICAL_SECTION*) {}
inline void EnterCriticalSection(CRITICAL_SECTION* cs) { cs->mutex.lock(); }
inline void LeaveCriticalSection(CRITICAL_SECTION* cs) { cs->mutex.unlock(); }
inline bool TryEnterCriticalSection(CRITICAL_SECTION* cs) { return cs->mutex.try_lock(); }
