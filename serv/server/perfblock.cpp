// The performance-counter block (see perfblock.h). The slot lock of the layout is a process-local
// mutex here: a lock in memory that other processes can write would be theirs to break, so the
// layout's lock bytes stay zero.
#include "perfblock.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/shm.h"
#include "platform/shmowner.h"
#include "vrnk/exceptions.h"
#include "vrnk/global.h"

namespace {

std::mutex g_slotLock;
platform::SharedMapping g_mapping;   // under g_slotLock
KZLPerfCounters* g_block = nullptr;  // this process's view
uint32_t g_usedSlots = 0;            // the true slot mask; mirrored into the block

void logRefusal(int error) {
  CXIO e("3011");
  e.appendMessage(int32_t(error));
  CGlobal::messageLog(MSG_REQUEST_ERROR, "%.1024s", static_cast<const char*>(e.getLogFormattedMessage()));
}

}  // namespace

int createPerfBlock(const char* name) {
  std::lock_guard<std::mutex> guard(g_slotLock);
  if (g_block) return 1;
  pCounterBlock = nullptr;
  platform::SharedMapping mapping;
  if (!name || !platform::sharedMemoryOpen(name, kPerfBlockSize, mapping)) {
    logRefusal(name ? errno : EINVAL);
    return 0;
  }
  if (!platform::sharedMemoryIsOwn(mapping)) {
    const int error = errno;
    platform::sharedMemoryClose(mapping, false);  // not ours to remove
    logRefusal(error);
    return 0;
  }
  auto* block = static_cast<KZLPerfCounters*>(mapping.view);
  vrnk::perfStore(block->firstSlotOffset, kPerfFirstSlotOffset);
  vrnk::perfStore(block->slotCount, kPerfSlotCount);
  vrnk::perfStore(block->usedSlotMask, 0);
  std::memset(block->slotLock, 0, sizeof block->slotLock);
  g_mapping = mapping;
  g_block = block;
  g_usedSlots = 0;
  pCounterBlock = block;
  return 1;
}

void closePerfBlock() {
  std::lock_guard<std::mutex> guard(g_slotLock);
  if (g_mapping.fd < 0 && g_mapping.name.empty()) return;
  platform::SharedMapping handle = g_mapping;
  handle.view = nullptr;  // the view stays mapped
  platform::sharedMemoryClose(handle, true);
  g_mapping.fd = -1;
  g_mapping.name.clear();
}

void unmapPerfBlock() {
  std::lock_guard<std::mutex> guard(g_slotLock);
  pCounterBlock = nullptr;
  g_block = nullptr;
  g_usedSlots = 0;
  platform::sharedMemoryClose(g_mapping, !g_mapping.name.empty());
}

KZLPerfClient* allocPerfSlot(uint32_t connectionId) {
  std::lock_guard<std::mutex> guard(g_slotLock);
  if (!g_block) return nullptr;
  // One above the highest slot in use: freed slots below it wait until every slot above is free.
  uint32_t i = 0;
  while (i < kPerfSlotCount && (g_usedSlots >> i) != 0) ++i;
  if (i == kPerfSlotCount) return nullptr;
  g_usedSlots |= 1u << i;
  KZLPerfClient* slot = &g_block->slots[i];
  vrnk::perfStore(slot->bytesRead, 0);
  vrnk::perfStore(slot->bytesWritten, 0);
  vrnk::perfStore(slot->requests, 0);
  vrnk::perfStore(slot->reserved1[0], 0);
  vrnk::perfStore(slot->reserved1[1], 0);
  vrnk::perfStore(slot->reserved2, 0);
  vrnk::perfStore(slot->connectionId, connectionId);
  vrnk::perfStore(g_block->usedSlotMask, g_usedSlots);
  return slot;
}

void releasePerfSlot(KZLPerfClient* slot) {
  std::lock_guard<std::mutex> guard(g_slotLock);
  if (!g_block || !slot) return;
  for (uint32_t i = 0; i < kPerfSlotCount; ++i) {
    if (slot == &g_block->slots[i]) {
      g_usedSlots &= ~(1u << i);
      vrnk::perfStore(g_block->usedSlotMask, g_usedSlots);
      return;
    }
  }
}

void perfSetConnections(int count) {
  if (KZLPerfCounters* block = pCounterBlock) vrnk::perfStore(block->connections, uint32_t(count));
}

void perfCountRequest(KZLPerfClient* slot, uint32_t connectionRequests) {
  if (KZLPerfCounters* block = pCounterBlock) {
    vrnk::perfAdd(block->requests, 1);
    if (slot) vrnk::perfStore(slot->requests, connectionRequests);
  }
}

void perfCountRows(uint32_t rows) {
  if (KZLPerfCounters* block = pCounterBlock) vrnk::perfAdd(block->rowsWritten, rows);
}
