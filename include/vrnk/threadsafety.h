// Lock annotations for clang's thread-safety analysis (-Wthread-safety): which data a lock
// guards, which functions take, release or need it. Other compilers see nothing.
#pragma once

#if defined(__clang__)
#define VRNK_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VRNK_THREAD_ANNOTATION(x)
#endif

// A type whose objects are locks.
#define VRNK_CAPABILITY(name) VRNK_THREAD_ANNOTATION(capability(name))
// A guard object that holds a lock for its lifetime.
#define VRNK_SCOPED_CAPABILITY VRNK_THREAD_ANNOTATION(scoped_lockable)
// Data read or written only while the lock is held.
#define VRNK_GUARDED_BY(lock) VRNK_THREAD_ANNOTATION(guarded_by(lock))
// A function called only while the caller holds the lock.
#define VRNK_REQUIRES(...) VRNK_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function that takes the lock, releases it, or takes it when it returns `result`.
#define VRNK_ACQUIRE(...) VRNK_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define VRNK_RELEASE(...) VRNK_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define VRNK_TRY_ACQUIRE(result, ...) \
  VRNK_THREAD_ANNOTATION(try_acquire_capability(result, __VA_ARGS__))
// The lock primitives themselves, which the analysis cannot see into.
#define VRNK_NO_THREAD_SAFETY_ANALYSIS VRNK_THREAD_ANNOTATION(no_thread_safety_analysis)
