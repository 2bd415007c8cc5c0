// The few operating-system style names that public signatures and members of the libraries use:
// socket handles, critical sections, registry root keys and an IPv4 endpoint. Declared here, in
// the library's own terms, so that no public header needs the platform layer.
#pragma once

#include <cstdint>
#include <mutex>

#include "vrnk/threadsafety.h"

// A socket handle. -1 means "no socket"; every other value, 0 included, is a live socket.
typedef int SOCKET;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;

// An IPv4 endpoint. Address and port are in network byte order, as they travel.
struct KZLInetAddress {
  uint16_t family = 0;
  uint16_t port = 0;
  uint32_t address = 0;
};

// Critical sections: recursive locks that the owning thread may enter again, standing on
// std::recursive_mutex. Initialisation and deletion are bookkeeping only: the mutex lives as long
// as the object. Each is a lock to clang's thread-safety analysis (vrnk/threadsafety.h).
// A section given a spin count tries that many times, pausing between tries, before its
// thread sleeps: a lock held briefly by many threads then changes hands without a wake-up.
struct VRNK_CAPABILITY("critical section") CRITICAL_SECTION {
  std::recursive_mutex mutex;
  unsigned long spinCount = 0;  // set before the section is shared
};

inline void InitializeCriticalSection(CRITICAL_SECTION*) {}
inline int InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* cs, unsigned long spinCount) {
  cs->spinCount = spinCount;
  return 1;
}
inline void DeleteCriticalSection(CRITICAL_SECTION*) {}
inline void EnterCriticalSection(CRITICAL_SECTION* cs) VRNK_ACQUIRE(cs)
    VRNK_NO_THREAD_SAFETY_ANALYSIS {
  for (unsigned long spin = 0; spin < cs->spinCount; ++spin) {
    if (cs->mutex.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  cs->mutex.lock();
}
inline void LeaveCriticalSection(CRITICAL_SECTION* cs) VRNK_RELEASE(cs)
    VRNK_NO_THREAD_SAFETY_ANALYSIS {
  cs->mutex.unlock();
}
inline bool TryEnterCriticalSection(CRITICAL_SECTION* cs) VRNK_TRY_ACQUIRE(true, cs)
    VRNK_NO_THREAD_SAFETY_ANALYSIS {
  return cs->mutex.try_lock();
}

// Registry keys: an open key is a number; the predefined roots are keys themselves and 0 is never
// a valid key.
using HKEY = uintptr_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;
inline constexpr HKEY HKEY_USERS = 0x80000003;
