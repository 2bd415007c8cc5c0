// CKZLObject: the root class of nearly every class of both libraries. Objects of derived classes
// live in the counted allocator (zero-filled); new returns null on exhaustion instead of throwing.
#pragma once

#include <cstddef>
#include <new>

#include "vrnk/export.h"
#include "vrnk/kzlmem.h"

class VRNK_EXPORT CKZLObject {
 public:
  CKZLObject() = default;
  // The root holds no data: a copy copies nothing.
  CKZLObject(const CKZLObject&) {}
  CKZLObject& operator=(const CKZLObject&) { return *this; }
  virtual ~CKZLObject() = default;

  // Validity check of an object; empty in the root.
  virtual void assertValid() const {}

  // Raw storage for classes that manage their own buffers (strings, collections).
  static void* malloc(size_t size);
  static void free(void* block);
  static void* realloc(void* block, size_t size);

  // Class-level allocation over the counted allocator. A failed allocation yields a null
  // new-expression result and runs no constructor.
  static void* operator new(size_t size) noexcept { return malloc(size); }
  static void* operator new[](size_t size) noexcept { return malloc(size); }
  static void* operator new(size_t, void* where) noexcept { return where; }
  static void operator delete(void* block) noexcept { free(block); }
  static void operator delete[](void* block) noexcept { free(block); }
  static void operator delete(void* block, size_t) noexcept { free(block); }
  static void operator delete[](void* block, size_t) noexcept { free(block); }
  static void operator delete(void*, void*) noexcept {}
};
