// The performance-counter block: a 4096-byte record in named shared memory that an outside monitor
// reads, so its layout is an external format. All fields are 32-bit little-endian; counters wrap.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "vrnk/export.h"

struct KZLPerfClient {
  uint32_t bytesRead;     // bytes received on this connection
  uint32_t bytesWritten;  // bytes sent on this connection
  uint32_t requests;      // the connection's request count
  uint32_t reserved1[2];
  uint32_t connectionId;
  uint32_t reserved2;
};

struct KZLPerfCounters {
  uint32_t firstSlotOffset;  // always 68
  uint32_t slotCount;        // always 32
  uint32_t usedSlotMask;     // bit i set while slot i belongs to a connection
  uint8_t slotLock[24];      // the creator's slot lock in the original layout; kept zero here
  uint32_t connections;
  uint32_t bytesRead;
  uint32_t bytesWritten;
  uint32_t heapBytes;
  uint32_t requests;
  uint32_t reserved1[2];
  uint32_t rowsWritten;
  KZLPerfClient slots[32];
  uint8_t reserved2[3132];
};

static_assert(sizeof(KZLPerfClient) == 28);
static_assert(offsetof(KZLPerfClient, requests) == 8);
static_assert(offsetof(KZLPerfClient, connectionId) == 20);
static_assert(sizeof(KZLPerfCounters) == 4096);
static_assert(offsetof(KZLPerfCounters, slotCount) == 4);
static_assert(offsetof(KZLPerfCounters, usedSlotMask) == 8);
static_assert(offsetof(KZLPerfCounters, slotLock) == 12);
static_assert(offsetof(KZLPerfCounters, connections) == 36);
static_assert(offsetof(KZLPerfCounters, bytesRead) == 40);
static_assert(offsetof(KZLPerfCounters, bytesWritten) == 44);
static_assert(offsetof(KZLPerfCounters, heapBytes) == 48);
static_assert(offsetof(KZLPerfCounters, requests) == 52);
static_assert(offsetof(KZLPerfCounters, rowsWritten) == 64);
static_assert(offsetof(KZLPerfCounters, slots) == 68);
static_assert(offsetof(KZLPerfCounters, reserved2) == 964);

// The published block, null until the server publishes one. Set on the start-up thread before any
// other thread runs; every writer tests it for null before each update.
extern "C" VRNK_EXPORT KZLPerfCounters* pCounterBlock;

namespace vrnk {

// Relaxed atomic updates of a counter field: many threads update the block without a lock, and
// 32-bit lock-free atomics work across processes in shared memory.
inline void perfAdd(uint32_t& field, uint32_t n) {
  std::atomic_ref<uint32_t>(field).fetch_add(n, std::memory_order_relaxed);
}
inline void perfStore(uint32_t& field, uint32_t value) {
  std::atomic_ref<uint32_t>(field).store(value, std::memory_order_relaxed);
}

}  // namespace vrnk
