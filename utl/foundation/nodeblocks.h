// Blocks of list nodes and map entries: one allocation holds a link to the previous block and then
// `count` records. Lists and maps keep their blocks chained and free them all at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "arraystore.h"
#include "vrnk/kzlmem.h"

namespace vrnk {

struct NodeBlock {
  NodeBlock* next;

  // The first record of the block, aligned like a pointer (every record holds pointers).
  void* records() { return this + 1; }

  // A new zeroed block of count records of the given size in front of the chain at head.
  // Raises CXMemory "1502" when it cannot be had.
  static NodeBlock* create(void*& head, int count, size_t recordSize) {
    const size_t bytes = sizeof(NodeBlock) + size_t(count) * recordSize;
    if (bytes > UINT32_MAX) throwNoMemory();
    auto* block = static_cast<NodeBlock*>(KZLmemAlloc(uint32_t(bytes)));
    if (!block) throwNoMemory();
    block->next = static_cast<NodeBlock*>(head);
    head = block;
    return block;
  }

  static void freeChain(void*& head) {
    for (auto* block = static_cast<NodeBlock*>(head); block;) {
      NodeBlock* next = block->next;
      KZLmemFree(block);
      block = next;
    }
    head = nullptr;
  }
};

static_assert(sizeof(NodeBlock) % alignof(void*) == 0);

}  // namespace vrnk
