// The array algorithms shared by CKZLPtrArray and CKZLByteArray, over the four fields each class
// holds: a slot array from the counted allocator, the slots in use and allocated, and the growth
// step. Sizes are checked in 64 bits before any allocation, so no element count or byte size wraps.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vrnk/exceptions.h"
#include "vrnk/kzlmem.h"

namespace vrnk {

[[noreturn]] inline void throwVerification() { throw CXVerification(EH_CODE_5501); }
[[noreturn]] inline void throwNoMemory() { throw CXMemory(EH_CODE_1502); }

// A view of one array's fields; it owns nothing.
template <class T>
struct ArrayStore {
  static_assert(std::is_trivially_copyable_v<T>);
  // Most slots an array holds: the byte size must fit the allocator's 32 bits.
  static constexpr int64_t kMaxSlots = std::min<int64_t>(INT_MAX, UINT32_MAX / sizeof(T));

  T*& data;
  int& size;
  int& maxSize;
  int& growBy;  // 0: an eighth of the size, between 4 and 1024

  static T* allocate(int64_t slots) {
    auto* block = static_cast<T*>(KZLmemAlloc(uint32_t(slots * int64_t(sizeof(T)))));
    if (!block) throwNoMemory();
    return block;
  }

  void checkIndex(int index) const {
    if (index < 0 || index >= size) throwVerification();
  }

  void setGrowBy(int step) {
    if (step != -1) growBy = step < 0 ? 0 : step;
  }

  // The growth rule. A failed allocation raises CXMemory "1502" and leaves the array as it was.
  void setSize(int64_t n) {
    if (n < 0) throwVerification();
    if (n > kMaxSlots) throwNoMemory();
    if (n == 0) {
      KZLmemFree(data);
      data = nullptr;
      size = maxSize = 0;
      return;
    }
    if (!data) {
      data = allocate(n);
      size = maxSize = int(n);
      return;
    }
    if (n <= maxSize) {
      if (n > size) std::memset(static_cast<void*>(data + size), 0, size_t(n - size) * sizeof(T));
      size = int(n);
      return;
    }
    const int64_t step = growBy ? growBy : std::clamp(size / 8, 4, 1024);
    const int64_t newMax = std::min(std::max<int64_t>(int64_t(maxSize) + step, n), kMaxSlots);
    T* grown = allocate(newMax);  // zero-filled beyond the copied elements
    std::memcpy(static_cast<void*>(grown), data, size_t(size) * sizeof(T));
    KZLmemFree(data);
    data = grown;
    maxSize = int(newMax);
    size = int(n);
  }

  void freeExtra() {
    if (size == maxSize) return;
    if (size == 0) {
      KZLmemFree(data);
      data = nullptr;
      maxSize = 0;
      return;
    }
    // Only a saving: when no exact block is to be had, the larger one stays.
    auto* exact = static_cast<T*>(KZLmemAlloc(uint32_t(size_t(size) * sizeof(T))));
    if (!exact) return;
    std::memcpy(static_cast<void*>(exact), data, size_t(size) * sizeof(T));
    KZLmemFree(data);
    data = exact;
    maxSize = size;
  }

  void setAtGrow(int index, T element) {
    if (index < 0) throwVerification();
    if (index >= size) setSize(int64_t(index) + 1);
    data[index] = element;
  }

  // count copies of element before index; past the end the array first grows to index + count.
  void insertAt(int index, T element, int count) {
    if (index < 0 || count < 0) throwVerification();
    if (index >= size) {
      setSize(int64_t(index) + count);
    } else {
      const int old = size;
      setSize(int64_t(size) + count);
      std::memmove(static_cast<void*>(data + index + count), data + index,
                   size_t(old - index) * sizeof(T));
    }
    std::fill(data + index, data + index + count, element);
  }

  // The n elements at src before index. src may be this array's own storage.
  void insertAt(int index, const T* src, int n) {
    if (index < 0 || n < 0) throwVerification();
    if (n == 0) return;
    if (src == data) {
      // Inserting an array into itself: insert a snapshot.
      T* snapshot = allocate(n);
      std::memcpy(static_cast<void*>(snapshot), src, size_t(n) * sizeof(T));
      try {
        insertAt(index, snapshot, n);
      } catch (...) {
        KZLmemFree(snapshot);
        throw;
      }
      KZLmemFree(snapshot);
      return;
    }
    insertAt(index, src[0], n);
    std::memcpy(static_cast<void*>(data + index), src, size_t(n) * sizeof(T));
  }

  void removeAt(int index, int count) {
    if (index < 0 || count < 0 || int64_t(index) + count > size) throwVerification();
    std::memmove(static_cast<void*>(data + index), data + index + count,
                 size_t(size - index - count) * sizeof(T));
    size -= count;
  }

  // Appends the n elements at src, which may be this array's own storage; returns the old size.
  int append(const T* src, int n) {
    const int old = size;
    if (n <= 0) return old;
    const bool own = src == data;
    setSize(int64_t(old) + n);
    if (own) src = data;  // the storage may have moved; its first n elements are the same
    std::memcpy(static_cast<void*>(data + old), src, size_t(n) * sizeof(T));
    return old;
  }

  // Becomes a copy of the n elements at src.
  void copy(const T* src, int n) {
    if (src == data && n == size) return;
    setSize(n);
    if (n) std::memcpy(static_cast<void*>(data), src, size_t(n) * sizeof(T));
  }
};

}  // namespace vrnk
